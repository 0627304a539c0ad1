// Scripted connection tables behind ConnTablesSetReaders: rows with owners for both
// families (the plain IPv6 reads answer the same rows without them), an error per read,
// the completed reads per read and a hook run in each. While one exists the program reads
// these instead of the system's; TNoConnTables plays a system without them.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "netlib/ConnTables.h"

class TScriptedConnTables {
 public:
  // The reads: the four extended ones (with owners), then the two plain IPv6 ones.
  enum TTable { Tcp4, Udp4, Tcp6, Udp6, Tcp6Plain, Udp6Plain, TableCount };

  TScriptedConnTables() {
    Current() = this;
    const TExtendedReaders Readers{&ReadTcp, &ReadUdp, &ReadTcp6, &ReadUdp6};
    ConnTablesSetReaders(&Readers);
  }
  ~TScriptedConnTables() {
    ConnTablesSetReaders(nullptr);
    Current() = nullptr;
  }
  TScriptedConnTables(const TScriptedConnTables&) = delete;
  TScriptedConnTables& operator=(const TScriptedConnTables&) = delete;

  int ReadsOf(TTable Table) const { return Reads[Table].load(); }

  // Held by every read: take it to change the rows while a worker may read.
  std::mutex Lock;
  std::vector<MIB_TCPROW_OWNER_PID> Tcp4Rows;
  std::vector<MIB_UDPROW_OWNER_PID> Udp4Rows;
  std::vector<MIB_TCP6ROW_OWNER_PID> Tcp6Rows;
  std::vector<MIB_UDP6ROW_OWNER_PID> Udp6Rows;
  DWORD Error[TableCount] = {};  // answered to every read of the table when set
  std::atomic<int> Reads[TableCount] = {};
  std::function<void(TTable)> OnRead;  // run in each completed read, under the lock

 private:
  static TScriptedConnTables*& Current() {
    static TScriptedConnTables* Tables = nullptr;
    return Tables;
  }

  // Like IP Helper: a buffer too small gets the size needed and ERROR_INSUFFICIENT_BUFFER.
  template <class TTableType, class TRow>
  DWORD Answer(TTable Which, const std::vector<TRow>& Rows, PVOID Buffer, PDWORD Size) {
    if (Error[Which] != NO_ERROR) return Error[Which];
    const DWORD Needed = static_cast<DWORD>(offsetof(TTableType, table) + Rows.size() * sizeof(TRow));
    if (!Size) return ERROR_INVALID_PARAMETER;
    if (!Buffer || *Size < Needed) {
      *Size = Needed;
      return ERROR_INSUFFICIENT_BUFFER;
    }
    auto* Table = static_cast<TTableType*>(Buffer);
    Table->dwNumEntries = static_cast<DWORD>(Rows.size());
    std::copy(Rows.begin(), Rows.end(), Table->table);
    ++Reads[Which];
    if (OnRead) OnRead(Which);
    return NO_ERROR;
  }

  static DWORD WINAPI ReadTcp(PVOID Buffer, PDWORD Size, BOOL, ULONG Family, TCP_TABLE_CLASS Class, ULONG) {
    TScriptedConnTables& T = *Current();
    std::lock_guard<std::mutex> Guard(T.Lock);
    if (Class != TCP_TABLE_OWNER_PID_ALL) return ERROR_INVALID_PARAMETER;
    if (Family == AF_INET) return T.Answer<MIB_TCPTABLE_OWNER_PID>(Tcp4, T.Tcp4Rows, Buffer, Size);
    if (Family == AF_INET6) return T.Answer<MIB_TCP6TABLE_OWNER_PID>(Tcp6, T.Tcp6Rows, Buffer, Size);
    return ERROR_INVALID_PARAMETER;
  }
  static DWORD WINAPI ReadUdp(PVOID Buffer, PDWORD Size, BOOL, ULONG Family, UDP_TABLE_CLASS Class, ULONG) {
    TScriptedConnTables& T = *Current();
    std::lock_guard<std::mutex> Guard(T.Lock);
    if (Class != UDP_TABLE_OWNER_PID) return ERROR_INVALID_PARAMETER;
    if (Family == AF_INET) return T.Answer<MIB_UDPTABLE_OWNER_PID>(Udp4, T.Udp4Rows, Buffer, Size);
    if (Family == AF_INET6) return T.Answer<MIB_UDP6TABLE_OWNER_PID>(Udp6, T.Udp6Rows, Buffer, Size);
    return ERROR_INVALID_PARAMETER;
  }
  static ULONG WINAPI ReadTcp6(PMIB_TCP6TABLE Buffer, PULONG Size, BOOL) {
    TScriptedConnTables& T = *Current();
    std::lock_guard<std::mutex> Guard(T.Lock);
    std::vector<MIB_TCP6ROW> Rows;
    for (const MIB_TCP6ROW_OWNER_PID& R : T.Tcp6Rows) {
      MIB_TCP6ROW& P = Rows.emplace_back();
      P.State = static_cast<MIB_TCP_STATE>(R.dwState);
      std::memcpy(&P.LocalAddr, R.ucLocalAddr, 16);
      P.dwLocalScopeId = R.dwLocalScopeId;
      P.dwLocalPort = R.dwLocalPort;
      std::memcpy(&P.RemoteAddr, R.ucRemoteAddr, 16);
      P.dwRemoteScopeId = R.dwRemoteScopeId;
      P.dwRemotePort = R.dwRemotePort;
    }
    return T.Answer<MIB_TCP6TABLE>(Tcp6Plain, Rows, Buffer, Size);
  }
  static ULONG WINAPI ReadUdp6(PMIB_UDP6TABLE Buffer, PULONG Size, BOOL) {
    TScriptedConnTables& T = *Current();
    std::lock_guard<std::mutex> Guard(T.Lock);
    std::vector<MIB_UDP6ROW> Rows;
    for (const MIB_UDP6ROW_OWNER_PID& R : T.Udp6Rows) {
      MIB_UDP6ROW& P = Rows.emplace_back();
      std::memcpy(&P.dwLocalAddr, R.ucLocalAddr, 16);
      P.dwLocalScopeId = R.dwLocalScopeId;
      P.dwLocalPort = R.dwLocalPort;
    }
    return T.Answer<MIB_UDP6TABLE>(Udp6Plain, Rows, Buffer, Size);
  }
};

// A system without the extended tables, for the scope.
class TNoConnTables {
 public:
  TNoConnTables() {
    const TExtendedReaders None{nullptr, nullptr, nullptr, nullptr};
    ConnTablesSetReaders(&None);
  }
  ~TNoConnTables() { ConnTablesSetReaders(nullptr); }
  TNoConnTables(const TNoConnTables&) = delete;
  TNoConnTables& operator=(const TNoConnTables&) = delete;
};

// ---- Rows as the system gives them: addresses and ports in network order ----

inline DWORD ScriptedNetPort(UINT Port) { return ((Port & 0xFF) << 8) | ((Port >> 8) & 0xFF); }

// A numeric IPv6 address ("::1", "fe80::1") in network order.
inline void ScriptedAddr6(const char* Text, UCHAR (&Addr)[16]) {
  in6_addr A{};
  inet_pton(AF_INET6, Text, &A);
  std::memcpy(Addr, &A, 16);
}

inline MIB_TCPROW_OWNER_PID ScriptedTcp4(DWORD State, DWORD LocalAddr, UINT LocalPort, DWORD RemoteAddr,
                                         UINT RemotePort, DWORD Pid) {
  return {State, LocalAddr, ScriptedNetPort(LocalPort), RemoteAddr, ScriptedNetPort(RemotePort), Pid};
}

inline MIB_UDPROW_OWNER_PID ScriptedUdp4(DWORD LocalAddr, UINT LocalPort, DWORD Pid) {
  return {LocalAddr, ScriptedNetPort(LocalPort), Pid};
}

inline MIB_TCP6ROW_OWNER_PID ScriptedTcp6(DWORD State, const char* Local, DWORD LocalScope, UINT LocalPort,
                                          const char* Remote, DWORD RemoteScope, UINT RemotePort, DWORD Pid) {
  MIB_TCP6ROW_OWNER_PID R{};
  ScriptedAddr6(Local, R.ucLocalAddr);
  R.dwLocalScopeId = LocalScope;
  R.dwLocalPort = ScriptedNetPort(LocalPort);
  ScriptedAddr6(Remote, R.ucRemoteAddr);
  R.dwRemoteScopeId = RemoteScope;
  R.dwRemotePort = ScriptedNetPort(RemotePort);
  R.dwState = State;
  R.dwOwningPid = Pid;
  return R;
}

inline MIB_UDP6ROW_OWNER_PID ScriptedUdp6(const char* Local, DWORD LocalScope, UINT LocalPort, DWORD Pid) {
  MIB_UDP6ROW_OWNER_PID R{};
  ScriptedAddr6(Local, R.ucLocalAddr);
  R.dwLocalScopeId = LocalScope;
  R.dwLocalPort = ScriptedNetPort(LocalPort);
  R.dwOwningPid = Pid;
  return R;
}
