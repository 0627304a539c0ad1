// IP Helper's tables beyond the plain IPv4 ones, where the system has them: the IPv6
// sockets, the owning process ids (the extended tables); and the image names of the
// owning processes.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/ConnValues.h"

// The reads, as iphlpapi.dll exports them: the extended tables (rows with their owners)
// and the plain IPv6 tables.
using TExtendedTcpRead = DWORD(WINAPI*)(PVOID Table, PDWORD Size, BOOL Order, ULONG Family, TCP_TABLE_CLASS Class,
                                        ULONG Reserved);
using TExtendedUdpRead = DWORD(WINAPI*)(PVOID Table, PDWORD Size, BOOL Order, ULONG Family, UDP_TABLE_CLASS Class,
                                        ULONG Reserved);
using TTcp6Read = ULONG(WINAPI*)(PMIB_TCP6TABLE Table, PULONG Size, BOOL Order);
using TUdp6Read = ULONG(WINAPI*)(PMIB_UDP6TABLE Table, PULONG Size, BOOL Order);
struct TExtendedReaders {
  TExtendedTcpRead Tcp;  // GetExtendedTcpTable
  TExtendedUdpRead Udp;  // GetExtendedUdpTable
  TTcp6Read Tcp6;        // GetTcp6Table
  TUdp6Read Udp6;        // GetUdp6Table
};

// True when all four reads are at hand. They are looked up in iphlpapi.dll at run time:
// a system without them lists no owners and no IPv6 rows, and nothing else changes.
bool ExtendedTablesAvailable();
// Test seam: nil gives back the system's reads; nils play a system without them.
void ConnTablesSetReaders(const TExtendedReaders* Readers);

// Reads a table through Read(buffer or nil, size), as IP Helper's table functions answer:
// the size first, then the rows, asked again with room to spare while the table outgrows
// the buffer. 0 or the reader's error; ERROR_NO_DATA counts as an empty table.
DWORD ReadSizedTable(const std::function<DWORD(void*, ULONG*)>& Read, size_t RowSize, std::vector<DWORD>& Buffer);

// The rows of a table ReadSizedTable read into Buffer, never more than the buffer holds.
template <class TTable>
auto SizedTableRows(const std::vector<DWORD>& Buffer) {
  using TRow = std::remove_reference_t<decltype(std::declval<TTable>().table[0])>;
  const size_t Bytes = Buffer.size() * sizeof(DWORD);
  if (Bytes < offsetof(TTable, table)) return std::span<const TRow>();
  const auto* Table = reinterpret_cast<const TTable*>(Buffer.data());
  const size_t Room = (Bytes - offsetof(TTable, table)) / sizeof(TRow);
  return std::span<const TRow>(Table->table, std::min<size_t>(Table->dwNumEntries, Room));
}

// The IPv4 tables with their owners, as read: 0, the read's error, or ERROR_PROC_NOT_FOUND
// without the extended reads.
DWORD ReadOwnedTcp4(std::vector<DWORD>& Buffer);  // MIB_TCPTABLE_OWNER_PID
DWORD ReadOwnedUdp4(std::vector<DWORD>& Buffer);  // MIB_UDPTABLE_OWNER_PID
// The IPv6 rows of one table (Kind ckTcp or ckUdp) as connection values: Family cfIPv6,
// addresses in network order, scope ids of link-local addresses only (else 0), ports in
// host order, states as tcpConnState numbers (the system's are the same 1-12), a
// listener's remote end and a UDP row's all zero; WithOwners reads the extended table and
// gives each row its owner in ProcessId, else the plain one (ProcessId 0). Errors as above.
DWORD ReadConns6(int32_t Kind, bool WithOwners, std::vector<TConnRow>& Rows);

// The owner of an IPv4 row, by the row's key (a listener's remote end zero).
struct TConnOwner {
  int32_t Kind;
  uint32_t LocalAddr;  // network order, as in the records
  int32_t LocalPort;
  uint32_t RemoteAddr;
  int32_t RemotePort;
  uint32_t ProcessId;
};
// The owners the two IPv4 tables read into the buffers list (either buffer may be empty).
std::vector<TConnOwner> OwnersOf(const std::vector<DWORD>& Tcp4, const std::vector<DWORD>& Udp4);
// Sets the ProcessId of each IPv4 row of Rows from Owners (sorted here); a row nobody
// owns gets 0.
void AttachOwners(std::vector<TConnRow>& Rows, std::vector<TConnOwner>& Owners);

// A listener's remote end is not defined (the system may leave anything in its port): the
// rows of every source clear it, so that they match.
inline bool ClearsRemoteEnd(DWORD State) { return State == MIB_TCP_STATE_LISTEN; }
// A port field of IP Helper's rows (network order in the low 16 bits) in host order.
inline int32_t HostPortOf(DWORD NetworkPort) {
  return static_cast<int32_t>(((NetworkPort & 0xFF) << 8) | ((NetworkPort >> 8) & 0xFF));
}

// The file name of process ProcessId's image (UTF-8): empty for pid 0 and for a process
// that cannot be opened or named, except the kernel's own (pid 4), which is "System".
std::string ProcessImageName(uint32_t ProcessId);
