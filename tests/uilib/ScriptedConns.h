// A connections monitor without threads or tables: the test writes the records of a
// poll and sends them to the window as the engine does after each poll (a synchronous
// WM_MODULE_NOTIFY with the first record); the module records what the window asks.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <vector>

#include "common/DatShare.h"
#include "ScriptedModule.h"

// An IPv4 address as the records hold it: byte 0 is the first dotted number.
inline uint32_t ConnAddr(uint8_t A, uint8_t B, uint8_t C, uint8_t D) {
  const uint8_t Bytes[4] = {A, B, C, D};
  uint32_t Addr = 0;
  std::memcpy(&Addr, Bytes, sizeof(Addr));
  return Addr;
}

// A record of any kind with its fixed fields; what the monitor adds after them is 0.
inline TConnInfo RawConn(int32_t Kind, uint32_t Local, int32_t LocalPort, uint32_t Remote, int32_t RemotePort,
                         int32_t State) {
  TConnInfo Conn{};
  Conn.Kind = Kind;
  Conn.LocalAddr = Local;
  Conn.LocalPort = LocalPort;
  Conn.RemoteAddr = Remote;
  Conn.RemotePort = RemotePort;
  Conn.ConnState = State;
  return Conn;
}
inline TConnInfo TcpConn(uint32_t Local, int32_t LocalPort, uint32_t Remote, int32_t RemotePort, int32_t State) {
  return RawConn(ckTcp, Local, LocalPort, Remote, RemotePort, State);
}
inline TConnInfo UdpConn(uint32_t Local, int32_t LocalPort) {
  return RawConn(ckUdp, Local, LocalPort, 0, 0, 0);
}

// An IPv6 address from its groups before and after "::" ({}, {1} is ::1).
struct TConnAddr6 {
  uint8_t Bytes[16] = {};
  TConnAddr6(std::initializer_list<uint16_t> Head, std::initializer_list<uint16_t> Tail = {}) {
    size_t Group = 0;
    for (const uint16_t G : Head) Set(Group++, G);
    Group = 8 - Tail.size();
    for (const uint16_t G : Tail) Set(Group++, G);
  }

 private:
  void Set(size_t Group, uint16_t Value) {
    Bytes[2 * Group] = static_cast<uint8_t>(Value >> 8);
    Bytes[2 * Group + 1] = static_cast<uint8_t>(Value & 0xFF);
  }
};

inline TConnAddr6 Ip6(std::initializer_list<uint16_t> Head, std::initializer_list<uint16_t> Tail = {}) {
  return TConnAddr6(Head, Tail);
}

inline TConnInfo Tcp6Conn(const TConnAddr6& Local, int32_t LocalPort, const TConnAddr6& Remote, int32_t RemotePort,
                          int32_t State, uint32_t LocalScope = 0) {
  TConnInfo Conn = RawConn(ckTcp, 0, LocalPort, 0, RemotePort, State);
  Conn.Family = cfIPv6;
  std::memcpy(Conn.LocalAddr6, Local.Bytes, sizeof(Conn.LocalAddr6));
  std::memcpy(Conn.RemoteAddr6, Remote.Bytes, sizeof(Conn.RemoteAddr6));
  Conn.LocalScope = LocalScope;
  Conn.RemoteScope = LocalScope;
  return Conn;
}
inline TConnInfo Udp6Conn(const TConnAddr6& Local, int32_t LocalPort) {
  TConnInfo Conn = RawConn(ckUdp, 0, LocalPort, 0, 0, 0);
  Conn.Family = cfIPv6;
  std::memcpy(Conn.LocalAddr6, Local.Bytes, sizeof(Conn.LocalAddr6));
  return Conn;
}

// The record with an owning process; Name stays the caller's (the window copies it).
inline TConnInfo Owned(TConnInfo Conn, uint32_t Pid, const char* Name) {
  Conn.ProcessId = Pid;
  Conn.ProcessName = const_cast<char*>(Name);
  return Conn;
}

class TScriptedConns : public TScriptedModule<IHostSNMPConn> {
 public:
  // Links the records in their order and sends the first (nil for none) as a poll's
  // list; the records stay the caller's.
  static TConnInfo* Link(std::vector<TConnInfo>& Records) {
    for (size_t i = 0; i < Records.size(); ++i) Records[i].Next = i + 1 < Records.size() ? &Records[i + 1] : nullptr;
    return Records.empty() ? nullptr : Records.data();
  }
  LRESULT Send(std::vector<TConnInfo>& Records) const {
    return SendMessageA(NotifyWnd.load(), WM_MODULE_NOTIFY, reinterpret_cast<WPARAM>(Link(Records)), 0);
  }
  void Notify(WPARAM WParam, LPARAM LParam) const { SendMessageA(NotifyWnd.load(), WM_MODULE_NOTIFY, WParam, LParam); }

  // What the window asked.
  int ListRequests = 0;

  TConnInfo* STDMETHODCALLTYPE GetConnectionList() override {
    ++ListRequests;
    return nullptr;
  }
};
