// TScriptedNet: a port prober's sockets layer with a clock of its own, answering each
// try as a test's script says. Used by one thread at a time.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "engines/PortProber.h"

constexpr uint64_t UsPerMs = 1000;

// What a try at a port meets.
struct TAnswer {
  enum { Open, Refused, Silent } Kind;
  uint64_t DelayUs = 0;
};

// A sockets layer with a clock of its own: each try is answered (or not) as the test's
// script says, after the delay it says; only waits and pauses move the clock.
class TScriptedNet final : public IProbeNet {
 public:
  // Try: how many connects this port had before.
  std::function<TAnswer(uint32_t Port, uint32_t Try)> Script;
  std::map<uint32_t, std::vector<uint64_t>> Sent;  // each port's connect times
  std::vector<uint32_t> InFlightAtConnect;          // the window's shape, connect by connect
  uint64_t Clock = 1000 * UsPerMs;
  // Sockets to be made before every further one fails as if the system had none left.
  uint64_t OpensLeft = UINT64_MAX;

  SOCKET Open(int& Code) override {
    if (OpensLeft == 0) {
      Code = WSAENOBUFS;
      return INVALID_SOCKET;
    }
    --OpensLeft;
    return FNext++;
  }
  int Connect(SOCKET Socket, const sockaddr_in& Target) override {
    const uint32_t Port = ntohs(Target.sin_port);
    std::vector<uint64_t>& Times = Sent[Port];
    const TAnswer A = Script(Port, static_cast<uint32_t>(Times.size()));
    Times.push_back(Clock);
    FSockets[Socket] = {Clock + A.DelayUs, A.Kind == TAnswer::Open ? 0 : WSAECONNREFUSED, A.Kind != TAnswer::Silent};
    InFlightAtConnect.push_back(static_cast<uint32_t>(FSockets.size()));
    return WSAEWOULDBLOCK;
  }
  int Wait(const SOCKET* Sockets, size_t Count, uint64_t Us, std::vector<SOCKET>& Ready) override {
    Ready.clear();
    uint64_t First = UINT64_MAX;
    for (size_t i = 0; i < Count; ++i) {
      const TSocket& S = FSockets.at(Sockets[i]);
      if (S.Answers) First = std::min(First, S.Due);
    }
    if (First > Clock + Us) {
      Clock += Us;
      return 0;
    }
    Clock = std::max(Clock, First);
    for (size_t i = 0; i < Count; ++i) {
      const TSocket& S = FSockets.at(Sockets[i]);
      if (S.Answers && S.Due <= Clock) Ready.push_back(Sockets[i]);
    }
    std::sort(Ready.begin(), Ready.end());
    return 0;
  }
  int Outcome(SOCKET Socket, int& Code, bool& ToItself) override {
    Code = FSockets.at(Socket).Code;
    ToItself = false;
    return 0;
  }
  void Close(SOCKET Socket, bool) override { FSockets.erase(Socket); }
  uint64_t NowUs() override { return Clock; }
  void Pause(uint64_t Us) override { Clock += Us; }

  size_t Open() const { return FSockets.size(); }
  uint32_t Tries(uint32_t Port) const {
    const auto It = Sent.find(Port);
    return It == Sent.end() ? 0 : static_cast<uint32_t>(It->second.size());
  }

 private:
  struct TSocket {
    uint64_t Due;
    int Code;
    bool Answers;
  };
  std::map<SOCKET, TSocket> FSockets;
  SOCKET FNext = 100;
};

