// Engine records that the window library reads directly: both deliverables
// compile this one declaration, so field order and widths cannot differ.
#pragma once

#include <cstddef>
#include <cstdint>

// Share and resource kinds (TNetNode.Kind).
constexpr int32_t skUnknown = 0;
constexpr int32_t skDisk = 1;
constexpr int32_t skPrint = 2;
constexpr int32_t skIPC = 3;
constexpr int32_t skDevice = 4;

// Host detail flags (HostInfoMask, TNetNode.InfoMask).
constexpr int32_t hiIP = 1;
constexpr int32_t hiMAC = 2;
constexpr int32_t hiOS = 4;
constexpr int32_t hiUsers = 8;

// One thing found by the network tree scanner.
struct TNetNode {
  int32_t Kind;
  int32_t DisplayType;
  uint32_t Usage;
  char* RemoteName;
  char* Comment;
  char* LocalName;
  TNetNode* Next;
  TNetNode* Parent;
  int32_t InfoMask;
  char** InfoTexts;  // one text per bit of InfoMask, in increasing bit order
  int32_t Reserved;
};

struct TSessionEntry {
  uint8_t Seen;
  char* ClientName;
  uint32_t Time;
  uint32_t IdleTime;
  TSessionEntry* Next;
};

struct TFileEntry {
  uint8_t Seen;
  uint32_t FileId;
  uint32_t Permissions;
  uint32_t NumLocks;
  char* PathName;
  TFileEntry* Next;
};

struct TUserEntry {
  char* UserName;
  TSessionEntry* Sessions;
  TFileEntry* Files;
  TUserEntry* Next;
};

// Connection kinds: the MIB-II group numbers.
constexpr int32_t ckTcp = 6;
constexpr int32_t ckUdp = 7;

struct TConnInfo {
  int32_t Kind;
  uint32_t LocalAddr;  // network byte order: byte 0 is the first dotted number
  int32_t LocalPort;
  uint32_t RemoteAddr;
  int32_t RemotePort;
  int32_t ConnState;
  TConnInfo* Next;
  int32_t Seen;
  // Added after the fixed fields, which keep their order and widths. A source that
  // tells none of this (the system's SNMP agent) leaves them all zero.
  int32_t Family;            // cfIPv4 (0): the addresses are the fields above; cfIPv6: the two below
  uint8_t LocalAddr6[16];    // IPv6 address in network order; the IPv4 fields are then 0
  uint8_t RemoteAddr6[16];   // all zero for UDP
  uint32_t LocalScope;       // IPv6 scope id (link-local addresses), else 0
  uint32_t RemoteScope;
  uint32_t ProcessId;        // owning process; 0 when the source does not tell
  char* ProcessName;         // its image file name (UTF-8, engine-owned, freed with the record); nil unknown
};

// Address families of a connection record (TConnInfo.Family).
constexpr int32_t cfIPv4 = 0;
constexpr int32_t cfIPv6 = 1;

// Port scanner progress values.
constexpr int32_t psReady = 0;
constexpr int32_t psStarted = 1;
constexpr int32_t psScanned = 0x1FFFF;
// Below 0: the host's scan ended before every port was probed, on the system error
// -Progress (a name that does not resolve, no sockets to be had); a new run tries it again.

struct TScanHost {
  char* Name;
  char* IP;
  int32_t Progress;
  uint32_t PortCount;
  uint32_t* Ports;
  char** Services;
  TScanHost* Next;
};
