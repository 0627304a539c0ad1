// The port prober against listeners on a loopback address of this process: the outcome
// of each connect result, exact results across windows, local failures retried rather
// than taken for silence, the retry pass, and a connect budget shared by two probers.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engines/PortProber.h"
#include "support/Listeners.h"

namespace {

constexpr ULONGLONG GiveUpMs = 60000;  // bound of any one scan in these tests

LUMIDEX_WINSOCK_ENVIRONMENT;

uint32_t Address(const std::string& Text) {
  return inet_addr(Text.c_str());
}

std::string ServiceName(uint32_t Port) {
  const servent* S = getservbyport(htons(static_cast<u_short>(Port)), nullptr);
  return S ? S->s_name : "";
}

// Records what the prober hands over; OnPublish runs on the prober's thread.
class TOwner : public IProbeOwner {
 public:
  struct TCall {
    std::vector<uint32_t> Ports;
    uint32_t NextPort;
    bool Notify;
  };

  bool GoOn() override { return !Stop && GetTickCount64() - FStart < GiveUpMs; }
  bool Publish(std::vector<TFoundPort>& Found, uint32_t NextPort, bool Notify) override {
    TCall Call{{}, NextPort, Notify};
    for (TFoundPort& F : Found) {
      Call.Ports.push_back(F.Port);
      Ports.push_back(F.Port);
      Services.push_back(F.Service ? F.Service : "");
      StrFree(F.Service);
    }
    Found.clear();
    Calls.push_back(Call);
    if (OnPublish) OnPublish(Call);
    return !Stop;
  }

  std::vector<TCall> Calls;
  std::vector<uint32_t> Ports;  // every port handed over, in the order handed
  std::vector<std::string> Services;
  std::function<void(const TCall&)> OnPublish;
  bool Stop = false;

 private:
  ULONGLONG FStart = GetTickCount64();
};

TProbeSettings Window(uint32_t Size) {
  TProbeSettings S;
  S.Window = Size;
  return S;
}

// ---- Outcome of one connect ----

TEST(ProbeOutcome, OnlyAConnectionIsOpenAndOnlyARefusalIsClosed) {
  const struct {
    int Code;
    bool Self;
    TProbeOutcome Expected;
  } Cases[] = {
      {0, false, TProbeOutcome::Open},
      {0, true, TProbeOutcome::Closed},  // joined to itself: nothing listens there
      {WSAECONNREFUSED, false, TProbeOutcome::Closed},
      {WSAETIMEDOUT, false, TProbeOutcome::Silent},
      {WSAEHOSTUNREACH, false, TProbeOutcome::Silent},
      {WSAENETUNREACH, false, TProbeOutcome::Silent},
      {WSAENETDOWN, false, TProbeOutcome::Silent},
      {WSAEHOSTDOWN, false, TProbeOutcome::Silent},
      {WSAECONNRESET, false, TProbeOutcome::Silent},
      {WSAENOBUFS, false, TProbeOutcome::LocalFailure},
      {WSAEMFILE, false, TProbeOutcome::LocalFailure},
      {WSAEADDRINUSE, false, TProbeOutcome::LocalFailure},
      {WSAEADDRNOTAVAIL, false, TProbeOutcome::LocalFailure},
      {WSA_NOT_ENOUGH_MEMORY, false, TProbeOutcome::LocalFailure},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(static_cast<int>(ClassifyProbe(C.Code, C.Self)), static_cast<int>(C.Expected))
        << "code " << C.Code << (C.Self ? " joined to itself" : "");
}

TEST(ProbeOutcome, ConnectionToItselfIsRecognised) {
  TListeners Listeners;
  const uint32_t Base = Listeners.ListenBlock({0}, 2);
  ASSERT_NE(Base, 0u);
  sockaddr_in Target{};
  Target.sin_family = AF_INET;
  Target.sin_addr.s_addr = inet_addr("127.0.0.1");

  SOCKET ToListener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  Target.sin_port = htons(static_cast<u_short>(Base));
  ASSERT_EQ(connect(ToListener, reinterpret_cast<sockaddr*>(&Target), sizeof(Target)), 0);
  EXPECT_FALSE(ConnectedToItself(ToListener));
  closesocket(ToListener);

  // Bound to the port it connects to: TCP's simultaneous open joins it to itself.
  SOCKET Self = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  Target.sin_port = htons(static_cast<u_short>(Base + 1));
  ASSERT_EQ(bind(Self, reinterpret_cast<sockaddr*>(&Target), sizeof(Target)), 0);
  ASSERT_EQ(connect(Self, reinterpret_cast<sockaddr*>(&Target), sizeof(Target)), 0) << WSAGetLastError();
  EXPECT_TRUE(ConnectedToItself(Self));
  closesocket(Self);
}

// ---- Scans ----

TEST(PortProber, FindsExactlyTheListeningPortsInAscendingOrder) {
  const struct {
    const char* Name;
    uint32_t Span;
    std::vector<uint32_t> Open;  // offsets from the range's first port
    uint32_t Window;
  } Cases[] = {
      {"a range across many windows", 1600, {0, 1, 63, 64, 65, 127, 500, 777, 1023, 1024, 1598, 1599}, 64},
      {"one probe at a time", 40, {3, 39}, 1},
      {"a window wider than the range", 300, {0, 150, 299}, ProbeMaxWindow},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TListeners Listeners(PrivateLoopback(7));
    const uint32_t Base = Listeners.ListenBlock(C.Open, C.Span);
    ASSERT_NE(Base, 0u);
    TOwner Owner;
    TConnectBudget Budget(4096);
    TProbeSettings Settings = Window(C.Window);
    Settings.ProbeTimeoutMs = 10 * 60 * 1000;  // loopback answers every connect: none may wait this out
    TPortProber Prober(Owner, Budget, Address(PrivateLoopback(7)), Settings);
    const TProbeResult Result = Prober.Scan(Base, Base + C.Span - 1);
    EXPECT_TRUE(Result.Complete);
    EXPECT_EQ(Result.Error, 0);
    EXPECT_EQ(Owner.Ports, Listeners.Ports()) << "handed over exactly once each, in ascending order";
    for (size_t i = 0; i < Owner.Ports.size(); ++i)
      EXPECT_EQ(Owner.Services[i], ServiceName(Owner.Ports[i])) << Owner.Ports[i];
    EXPECT_EQ(Budget.InUse(), 0u) << "every connect given back";
    EXPECT_LE(Budget.Peak(), C.Window);
    // A word to the window at most every 64 ports, with the range's next port.
    uint32_t Notified = 0;
    for (const auto& Call : Owner.Calls) {
      if (!Call.Notify) continue;
      ++Notified;
      EXPECT_GT(Call.NextPort, Base);
      EXPECT_LE(Call.NextPort, Base + C.Span);
    }
    EXPECT_LE(Notified, C.Span / 64);
    EXPECT_GE(Notified, C.Span >= 64 ? 1u : 0u);
  }
}

TEST(PortProber, EmptyRangeProbesNothing) {
  TOwner Owner;
  TConnectBudget Budget(8);
  TPortProber Prober(Owner, Budget, Address(PrivateLoopback(7)), Window(64));
  const TProbeResult Result = Prober.Scan(30010, 30000);
  EXPECT_TRUE(Result.Complete);
  EXPECT_TRUE(Owner.Calls.empty());
  EXPECT_EQ(Budget.Peak(), 0u);
}

// Fails each port's first connect, as a system out of source ports or buffers does.
std::set<u_short> ConnectsFailedOnce;
int LocalFailureCode = WSAEADDRINUSE;
int WSAAPI ConnectFailingFirst(SOCKET S, const sockaddr* Name, int Len) {
  const u_short Port = ntohs(reinterpret_cast<const sockaddr_in*>(Name)->sin_port);
  if (ConnectsFailedOnce.insert(Port).second) {
    WSASetLastError(LocalFailureCode);
    return SOCKET_ERROR;
  }
  return connect(S, Name, Len);
}

// Refuses every other socket.
std::atomic<int> SocketCalls{0};
SOCKET WSAAPI SocketFailingEveryOther(int Af, int Type, int Protocol) {
  if (SocketCalls++ % 2 == 0) {
    WSASetLastError(WSAENOBUFS);
    return INVALID_SOCKET;
  }
  return socket(Af, Type, Protocol);
}

SOCKET WSAAPI SocketNeverMade(int, int, int) {
  WSASetLastError(WSAEMFILE);
  return INVALID_SOCKET;
}

TEST(PortProber, PortsWhoseAttemptFailedHereAreTriedAgainNotTakenForSilence) {
  for (int Code : {WSAEADDRINUSE, WSAENOBUFS, WSAEADDRNOTAVAIL}) {
    SCOPED_TRACE(Code);
    TListeners Listeners(PrivateLoopback(7));
    const uint32_t Base = Listeners.ListenBlock({2, 30, 59}, 60);
    ASSERT_NE(Base, 0u);
    ConnectsFailedOnce.clear();
    LocalFailureCode = Code;
    SocketCalls = 0;
    TOwner Owner;
    TConnectBudget Budget(4096);
    TProbeSettings Settings = Window(64);
    Settings.Connect = &ConnectFailingFirst;
    Settings.Socket = &SocketFailingEveryOther;
    // Every port fails once: taken for silence, none would be tried again (silence
    // being the rule) and nothing found.
    TPortProber Prober(Owner, Budget, Address(PrivateLoopback(7)), Settings);
    const TProbeResult Result = Prober.Scan(Base, Base + 59);
    EXPECT_TRUE(Result.Complete);
    EXPECT_EQ(Owner.Ports, Listeners.Ports());
    EXPECT_EQ(ConnectsFailedOnce.size(), 60u);
    EXPECT_EQ(Budget.InUse(), 0u);
  }
}

TEST(PortProber, NoSocketForLongEndsTheScanWithTheErrorAndNothingCountedAsProbed) {
  TOwner Owner;
  TConnectBudget Budget(64);
  TProbeSettings Settings = Window(64);
  Settings.Socket = &SocketNeverMade;
  Settings.LocalFailureLimitMs = 300;
  TPortProber Prober(Owner, Budget, Address(PrivateLoopback(7)), Settings);
  const TProbeResult Result = Prober.Scan(20000, 20100);
  EXPECT_FALSE(Result.Complete);
  EXPECT_EQ(Result.Error, WSAEMFILE) << "not ended by the limit of this test's owner";
  for (const auto& Call : Owner.Calls) EXPECT_FALSE(Call.Notify) << "no port was probed";
  EXPECT_EQ(Budget.InUse(), 0u);
}

TEST(PortProber, OwnerEndingTheScanStillGetsWhatWasFound) {
  TListeners Listeners(PrivateLoopback(7));
  const uint32_t Base = Listeners.ListenBlock({1, 100}, 3000);
  ASSERT_NE(Base, 0u);
  TOwner Owner;
  // Ends at the first word to the window: port Base + 1 was found by then, Base + 100 is
  // in a later window.
  Owner.OnPublish = [&](const TOwner::TCall& Call) {
    if (Call.Notify) Owner.Stop = true;
  };
  TConnectBudget Budget(64);
  TPortProber Prober(Owner, Budget, Address(PrivateLoopback(7)), Window(1));
  const TProbeResult Result = Prober.Scan(Base, Base + 2999);
  EXPECT_FALSE(Result.Complete);
  EXPECT_EQ(Result.Error, 0);
  EXPECT_EQ(Owner.Ports, std::vector<uint32_t>{Base + 1});
  EXPECT_EQ(Budget.InUse(), 0u);
}

TEST(PortProber, SilentPortIsTriedAgainAndHandedOverBelowThoseFoundBefore) {
  TListeners Listeners(PrivateLoopback(7));
  const uint32_t Base = Listeners.ListenBlock({10, 30}, 200);
  ASSERT_NE(Base, 0u);
  TSilentListener Silent(Listeners, Base);
  ASSERT_TRUE(Silent.Ready());
  TOwner Owner;
  // The first pass has decided the silent port once the ports above it are handed over.
  Owner.OnPublish = [&](const TOwner::TCall& Call) {
    if (!Call.Ports.empty() && Call.Ports.front() == Base + 10) Silent.MakeRoom();
  };
  TConnectBudget Budget(64);
  TPortProber Prober(Owner, Budget, Address(PrivateLoopback(7)), Window(16));
  const TProbeResult Result = Prober.Scan(Base, Base + 199);
  EXPECT_TRUE(Result.Complete);
  EXPECT_EQ(Owner.Ports, (std::vector<uint32_t>{Base + 10, Base + 30, Base})) << "the retry pass found it last";
}

TEST(PortProber, BudgetSharedByTwoProbersCapsTheirConnectsInFlight) {
  constexpr uint32_t Cap = 8;
  TListeners Listeners(PrivateLoopback(7));
  const uint32_t Base = Listeners.ListenBlock({5, 300, 599}, 600);
  ASSERT_NE(Base, 0u);
  TConnectBudget Budget(Cap);
  TOwner Owners[2];
  TProbeResult Results[2];
  auto Scan = [&](int i) {
    TPortProber Prober(Owners[i], Budget, Address(PrivateLoopback(7)), Window(64));
    Results[i] = Prober.Scan(Base, Base + 599);
  };
  std::thread Other(Scan, 1);
  Scan(0);
  Other.join();
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(Results[i].Complete) << i;
    EXPECT_EQ(Owners[i].Ports, Listeners.Ports()) << i;
  }
  EXPECT_LE(Budget.Peak(), Cap);
  EXPECT_EQ(Budget.InUse(), 0u);
}

}  // namespace
