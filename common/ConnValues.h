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

  bool operator==(const TConnRow&) const = default;
  // The same connection (its state may differ).
  bool SameConnection(const TConnRow& Other) const {
    return Kind == Other.Kind && LocalAddr == Other.LocalAddr && LocalPort == Other.LocalPort &&
           RemoteAddr == Other.RemoteAddr && RemotePort == Other.RemotePort;
  }
};

inline TConnRow ConnRowOf(const TConnInfo& Conn) {
  return {Conn.Kind, Conn.LocalAddr, Conn.LocalPort, Conn.RemoteAddr, Conn.RemotePort, Conn.ConnState};
}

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
