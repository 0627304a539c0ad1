// One TCP/UDP connection's values and the MIB-II labels of its states, as the
// connections monitor and its window both read them.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>

#include "common/DatShare.h"
#include "common/VelStrUtils.h"

// The values of a connection record without its list links: what a walk reads before
// the merge, and what the window keeps (the records may be freed under it).
struct TConnRow {
  int32_t Kind;
  uint32_t LocalAddr;
  int32_t LocalPort;
  uint32_t RemoteAddr;
  int32_t RemotePort;
  int32_t ConnState;
  // The record's additions (all zero or empty where the source tells none of them).
  int32_t Family = cfIPv4;
  uint8_t LocalAddr6[16] = {};
  uint8_t RemoteAddr6[16] = {};
  uint32_t LocalScope = 0;
  uint32_t RemoteScope = 0;
  uint32_t ProcessId = 0;
  std::string ProcessName{};

  bool operator==(const TConnRow&) const = default;
  // The same connection (its state and owner may differ).
  bool SameConnection(const TConnRow& Other) const;
};

TConnRow ConnRowOf(const TConnInfo& Conn);

// A hash over what SameConnection compares: the monitor's index and the window's
// change detection key their tables by it.
size_t ConnKeyHash(const TConnRow& Row);
struct TConnKeyHash {
  size_t operator()(const TConnRow& Row) const { return ConnKeyHash(Row); }
};
struct TConnKeyEqual {
  bool operator()(const TConnRow& A, const TConnRow& B) const { return A.SameConnection(B); }
};

// An address as the window shows it: IPv4 dotted; IPv6 in its shortest text form
// (RFC 5952) with "%scope" when the scope id is not 0.
std::string ConnAddrText(const TConnRow& Row, bool Local);
// An end as the log writes it: "address:port", IPv6 addresses in brackets.
std::string ConnEndText(const TConnRow& Row, bool Local);

// tcpConnState labels, by state 1 to 12.
inline constexpr const char* ConnStateNames[] = {
    "closed",   "listen",    "synSent", "synReceived", "established", "finWait1",
    "finWait2", "closeWait", "lastAck", "closing",     "timeWait",    "deleteTCB",
};

// The label of a tcpConnState value; a value outside 1-12 as its number.
inline std::string ConnStateText(int32_t State) {
  if (State >= 1 && State <= static_cast<int32_t>(std::size(ConnStateNames))) return ConnStateNames[State - 1];
  return NumToStr(State);
}
