// A connections monitor without threads or tables: the test writes the records of a
// poll and sends them to the window as the engine does after each poll (a synchronous
// WM_MODULE_NOTIFY with the first record); the module records what the window asks.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <deque>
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

inline TConnInfo TcpConn(uint32_t Local, int32_t LocalPort, uint32_t Remote, int32_t RemotePort, int32_t State) {
  return {ckTcp, Local, LocalPort, Remote, RemotePort, State, nullptr, 0};
}
inline TConnInfo UdpConn(uint32_t Local, int32_t LocalPort) {
  return {ckUdp, Local, LocalPort, 0, 0, 0, nullptr, 0};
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
