// TListeners: TCP listeners on loopback addresses that never accept, so the system
// completes the connects made to them (an open port for a scan).
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class TListeners {
 public:
  // Where ListenBlock looks: below the system's range of source ports, so that no
  // connect of the test itself takes one of them.
  static constexpr uint32_t BlockLow = 20000;
  static constexpr uint32_t BlockHigh = 32000;

  // Address: where every listener of this set listens (numeric IPv4, or IPv6 such as "::1").
  explicit TListeners(std::string Address = "127.0.0.1") : FAddress(std::move(Address)) {}
  ~TListeners() { Close(); }
  TListeners(const TListeners&) = delete;
  TListeners& operator=(const TListeners&) = delete;

  // Port 0 lets the system choose; the port listened on, or 0 when it is taken.
  uint32_t Listen(uint32_t Port, int Backlog = SOMAXCONN) {
    sockaddr_storage A{};
    int Len = sizeof(sockaddr_in);
    if (FAddress.find(':') != std::string::npos) {
      auto& A6 = reinterpret_cast<sockaddr_in6&>(A);
      A6.sin6_family = AF_INET6;
      if (inet_pton(AF_INET6, FAddress.c_str(), &A6.sin6_addr) != 1) return 0;
      A6.sin6_port = htons(static_cast<u_short>(Port));
      Len = sizeof(sockaddr_in6);
    } else {
      auto& A4 = reinterpret_cast<sockaddr_in&>(A);
      A4.sin_family = AF_INET;
      A4.sin_addr.s_addr = inet_addr(FAddress.c_str());
      A4.sin_port = htons(static_cast<u_short>(Port));
    }
    SOCKET S = socket(A.ss_family, SOCK_STREAM, IPPROTO_TCP);
    if (S == INVALID_SOCKET) return 0;
    const int BindLen = Len;
    if (bind(S, reinterpret_cast<sockaddr*>(&A), BindLen) != 0 || listen(S, Backlog) != 0 ||
        getsockname(S, reinterpret_cast<sockaddr*>(&A), &Len) != 0) {
      closesocket(S);
      return 0;
    }
    FSockets.push_back(S);
    // The port is at the same place in both families' addresses.
    FPorts.push_back(ntohs(reinterpret_cast<sockaddr_in&>(A).sin_port));
    return FPorts.back();
  }

  // Listeners at Base + each offset, for a Base of this process's choosing whose block
  // of Span ports is free; 0 when none was found.
  uint32_t ListenBlock(const std::vector<uint32_t>& Offsets, uint32_t Span) {
    const uint32_t Slots = (BlockHigh - BlockLow) / Span;
    uint32_t Slot = (GetCurrentProcessId() * 7919u + GetTickCount()) % Slots;
    for (int Attempt = 0; Attempt < 50; ++Attempt, Slot = (Slot + 1) % Slots) {
      const uint32_t Base = BlockLow + Slot * Span;
      bool All = true;
      for (uint32_t Offset : Offsets) All = All && Listen(Base + Offset) != 0;
      if (All) return Base;
      Close();
    }
    return 0;
  }

  const std::string& Address() const { return FAddress; }
  // The listener on Port; INVALID_SOCKET when there is none.
  SOCKET SocketOf(uint32_t Port) const {
    for (size_t i = 0; i < FPorts.size(); ++i)
      if (FPorts[i] == Port) return FSockets[i];
    return INVALID_SOCKET;
  }

  // In ascending order.
  std::vector<uint32_t> Ports() const {
    std::vector<uint32_t> P = FPorts;
    std::sort(P.begin(), P.end());
    return P;
  }

  void Close() {
    for (SOCKET S : FSockets) closesocket(S);
    FSockets.clear();
    FPorts.clear();
  }

 private:
  std::string FAddress;
  std::vector<SOCKET> FSockets;
  std::vector<uint32_t> FPorts;
};

// A listener whose one-place queue a connect of the test fills: the system drops the
// next connects unanswered until the test makes room.
class TSilentListener {
 public:
  TSilentListener(TListeners& Listeners, uint32_t Port) {
    if (!Listeners.Listen(Port, 0)) return;
    FListener = Listeners.SocketOf(Port);
    FFiller = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in Target{};
    Target.sin_family = AF_INET;
    Target.sin_addr.s_addr = inet_addr(Listeners.Address().c_str());
    Target.sin_port = htons(static_cast<u_short>(Port));
    FReady = connect(FFiller, reinterpret_cast<sockaddr*>(&Target), sizeof(Target)) == 0;
  }
  ~TSilentListener() { MakeRoom(); }
  TSilentListener(const TSilentListener&) = delete;
  TSilentListener& operator=(const TSilentListener&) = delete;
  bool Ready() const { return FReady; }
  void MakeRoom() {
    if (FFiller == INVALID_SOCKET) return;
    closesocket(accept(FListener, nullptr, nullptr));
    closesocket(FFiller);
    FFiller = INVALID_SOCKET;
  }

 private:
  SOCKET FListener = INVALID_SOCKET;
  SOCKET FFiller = INVALID_SOCKET;
  bool FReady = false;
};

// An address of 127.0.0.0/8 for this process alone (Host picks one of 255 beside each
// other), so that other programs' listeners on 127.0.0.1 never show up in a scan;
// every one refuses each port nobody listens on.
inline std::string PrivateLoopback(int Host = 1) {
  const DWORD Pid = GetCurrentProcessId();
  return "127." + std::to_string(100 + Pid % 100) + "." + std::to_string((Pid / 100) % 250) + "." +
         std::to_string(Host);
}

// The socket library for the whole test program: LUMIDEX_WINSOCK_ENVIRONMENT; in one
// test source file.
class TWinSockEnv : public ::testing::Environment {
 public:
  void SetUp() override {
    WSADATA Data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &Data), 0);
  }
  void TearDown() override { WSACleanup(); }
};
#define LUMIDEX_WINSOCK_ENVIRONMENT \
  [[maybe_unused]] ::testing::Environment* const WinSockEnv = ::testing::AddGlobalTestEnvironment(new TWinSockEnv)
