// The port prober against listeners on a loopback address of this process: the outcome
// of each connect result, exact results across windows, local failures retried rather
// than taken for silence, the retry pass, and a connect budget shared by two probers.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engines/PortProber.h"
#include "support/Listeners.h"
#include "support/ScriptedProbeNet.h"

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

// Fills the silent listener's queue for the first try at its port; the second try finds room.
TSilentListener* SilentOne = nullptr;
uint32_t SilentPort = 0;
std::atomic<int> SilentTries{0};
int WSAAPI ConnectMakingRoomOnSecondTry(SOCKET S, const sockaddr* Name, int Len) {
  if (ntohs(reinterpret_cast<const sockaddr_in*>(Name)->sin_port) == SilentPort && ++SilentTries == 2)
    SilentOne->MakeRoom();
  return connect(S, Name, Len);
}

TEST(PortProber, SilentPortIsTriedAgainAtItsTurnAndHandedOverInOrder) {
  TListeners Listeners(PrivateLoopback(7));
  const uint32_t Base = Listeners.ListenBlock({10, 30}, 200);
  ASSERT_NE(Base, 0u);
  TSilentListener Silent(Listeners, Base);
  ASSERT_TRUE(Silent.Ready());
  SilentOne = &Silent;
  SilentPort = Base;
  SilentTries = 0;
  TOwner Owner;
  TConnectBudget Budget(64);
  TProbeSettings Settings = Window(16);
  Settings.Connect = &ConnectMakingRoomOnSecondTry;
  TPortProber Prober(Owner, Budget, Address(PrivateLoopback(7)), Settings);
  const TProbeResult Result = Prober.Scan(Base, Base + 199);
  EXPECT_TRUE(Result.Complete);
  EXPECT_EQ(SilentTries.load(), 2);
  EXPECT_EQ(Owner.Ports, (std::vector<uint32_t>{Base, Base + 10, Base + 30})) << "nothing above it handed over first";
  EXPECT_EQ(Prober.Timing().Losses, 1u);
  SilentOne = nullptr;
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

// ---- Timing against a scripted network ----

struct TScriptedScan {
  TScriptedNet Net;
  TOwner Owner;
  TConnectBudget Budget{4096};
  TProbeResult Result;
  TProbeTiming Timing{};

  TScriptedScan(TProbeSettings Settings, uint32_t First, uint32_t Last,
                std::function<TAnswer(uint32_t, uint32_t)> Script) {
    Net.Script = std::move(Script);
    Settings.Net = &Net;
    TPortProber Prober(Owner, Budget, Address("10.0.0.1"), Settings);
    Result = Prober.Scan(First, Last);
    Timing = Prober.Timing();
  }
};

TProbeSettings Scripted(uint32_t Window, uint32_t Retries = 2, bool Adaptive = true) {
  TProbeSettings S;
  S.Window = Window;
  S.ProbeRetries = Retries;
  S.Adaptive = Adaptive;
  return S;
}

// Ports 1..N of which every 97th listens; the others refuse after Rtt, or stay silent.
std::function<TAnswer(uint32_t, uint32_t)> Host(uint64_t RttUs, bool Filtered) {
  return [=](uint32_t Port, uint32_t) -> TAnswer {
    if (Port % 97 == 0) return {TAnswer::Open, RttUs};
    return Filtered ? TAnswer{TAnswer::Silent} : TAnswer{TAnswer::Refused, RttUs};
  };
}

std::vector<uint32_t> Multiples(uint32_t Of, uint32_t Last) {
  std::vector<uint32_t> P;
  for (uint32_t Port = Of; Port <= Last; Port += Of) P.push_back(Port);
  return P;
}

TEST(ProbeTiming, LimitFollowsTheRoundTripWithinTheFloorAndTheSetting) {
  const struct {
    const char* Name;
    uint64_t RttUs;
    bool Filtered;
    bool Adaptive;
    uint64_t Least, Most;  // the limit at the end
  } Cases[] = {
      {"a near host: the floor", 2 * UsPerMs, false, true, 50 * UsPerMs, 50 * UsPerMs},
      {"a far host: about twice its round trip", 200 * UsPerMs, false, true, 400 * UsPerMs, 420 * UsPerMs},
      {"farther than the setting allows: the setting", 700 * UsPerMs, false, true, 1000 * UsPerMs, 1000 * UsPerMs},
      {"filtered: learnt from the few open ports", 20 * UsPerMs, true, true, 50 * UsPerMs, 80 * UsPerMs},
      {"adaptation off: the setting", 2 * UsPerMs, false, false, 1000 * UsPerMs, 1000 * UsPerMs},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TScriptedScan Scan(Scripted(64, 2, C.Adaptive), 1, 2000, Host(C.RttUs, C.Filtered));
    EXPECT_TRUE(Scan.Result.Complete);
    EXPECT_EQ(Scan.Owner.Ports, Multiples(97, 2000));
    EXPECT_GE(Scan.Timing.LimitUs, C.Least);
    EXPECT_LE(Scan.Timing.LimitUs, C.Most);
    // A silent try is given up when the limit runs out, not later.
    for (const auto& [Port, Times] : Scan.Net.Sent)
      for (size_t i = 1; i < Times.size(); ++i) EXPECT_LE(Times[i] - Times[i - 1], 1000 * UsPerMs + 100 * UsPerMs) << Port;
  }
}

TEST(ProbeTiming, UntilTheFirstAnswerAProbeWaitsTheSetting) {
  TProbeSettings Settings = Scripted(4, 0);
  Settings.ProbeTimeoutMs = 300;
  // Nothing answers at all: each of 8 ports waits the setting, four at a time.
  TScriptedScan Silent(Settings, 1, 8, [](uint32_t, uint32_t) { return TAnswer{TAnswer::Silent}; });
  EXPECT_TRUE(Silent.Result.Complete);
  EXPECT_EQ(Silent.Timing.LimitUs, 300 * UsPerMs);
  EXPECT_EQ(Silent.Net.Sent.at(5).front() - Silent.Net.Sent.at(1).front(), 300 * UsPerMs);
  // The first answer comes at 10 ms (port 9 takes its place): the probes already
  // waiting are given up at the floor, not at the setting.
  TScriptedScan Late(Scripted(8, 0), 1, 16, [](uint32_t Port, uint32_t) {
    return Port == 1 ? TAnswer{TAnswer::Refused, 10 * UsPerMs} : TAnswer{TAnswer::Silent};
  });
  EXPECT_EQ(Late.Net.Sent.at(9).front() - Late.Net.Sent.at(2).front(), 10 * UsPerMs);
  EXPECT_EQ(Late.Net.Sent.at(10).front() - Late.Net.Sent.at(2).front(), 50 * UsPerMs);
}

TEST(ProbeTiming, RetriesFollowWhatTheyFind) {
  // The first try at every 10th port is lost, and the first two at every 100th above 1000.
  auto Lossy = [](uint32_t Port, uint32_t Try) -> TAnswer {
    if (Try == 0 && Port % 10 == 3) return {TAnswer::Silent};
    if (Try < 2 && Port > 1000 && Port % 100 == 77) return {TAnswer::Silent};
    return {Port % 97 == 0 || Port % 100 == 77 || Port % 10 == 3 ? TAnswer::Open : TAnswer::Refused, 5 * UsPerMs};
  };
  std::vector<uint32_t> LossyOpen;
  for (uint32_t Port = 1; Port <= 3000; ++Port)
    if (Port % 97 == 0 || Port % 100 == 77 || Port % 10 == 3) LossyOpen.push_back(Port);
  const struct {
    const char* Name;
    TProbeSettings Settings;
    std::function<TAnswer(uint32_t, uint32_t)> Script;
    std::vector<uint32_t> Open;
    uint32_t SilentTries;   // tries at a port that never answers (0: no such port)
    uint32_t FinalRetries;  // what the prober allows at the end
  } Cases[] = {
      {"filtered: one retry is enough", Scripted(64, 2), Host(5 * UsPerMs, true), Multiples(97, 3000), 2, 1},
      {"lossy: retries that find answers go on", Scripted(64, 2), Lossy, LossyOpen, 0, 2},
      {"no retries asked", Scripted(64, 0), Host(5 * UsPerMs, true), Multiples(97, 3000), 1, 0},
      {"fixed: every silent port gets them all", Scripted(64, 3, false), Host(5 * UsPerMs, true), Multiples(97, 3000), 4,
       3},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TScriptedScan Scan(C.Settings, 1, 3000, C.Script);
    EXPECT_TRUE(Scan.Result.Complete);
    EXPECT_EQ(Scan.Owner.Ports, C.Open) << "every open port once, in order";
    EXPECT_EQ(Scan.Timing.Retries, C.FinalRetries);
    EXPECT_EQ(Scan.Net.Open(), 0u) << "every socket closed";
    if (C.SilentTries) {
      EXPECT_EQ(Scan.Net.Tries(1), C.SilentTries);
    }
    for (uint32_t Port : C.Open) EXPECT_LE(Scan.Net.Tries(Port), C.Settings.ProbeRetries + 1) << Port;
  }
}

TEST(ProbeTiming, WindowShrinksWhileAnswersAreLostAndGrowsBack) {
  // Ports 2001-3000 cross a congested link that loses a third of the answers; 1% loss
  // elsewhere is background loss and leaves the window alone.
  TScriptedScan Scan(Scripted(64), 1, 6000, [](uint32_t Port, uint32_t Try) -> TAnswer {
    const bool Congested = Port > 2000 && Port <= 3000 && Port % 3 == 0;
    if (Try == 0 && (Congested || Port % 100 == 50)) return {TAnswer::Silent};
    return {Port % 97 == 0 ? TAnswer::Open : TAnswer::Refused, 5 * UsPerMs};
  });
  EXPECT_TRUE(Scan.Result.Complete);
  EXPECT_EQ(Scan.Owner.Ports, Multiples(97, 6000));
  // Where each port's first try went out, the window then.
  const auto& InFlight = Scan.Net.InFlightAtConnect;
  uint32_t Before = 0, During = UINT32_MAX, After = 0;
  size_t Connect = 0;
  std::vector<std::pair<uint64_t, uint32_t>> Order;  // (time, port) of every connect
  for (const auto& [Port, Times] : Scan.Net.Sent)
    for (uint64_t T : Times) Order.push_back({T, Port});
  std::stable_sort(Order.begin(), Order.end(), [](const auto& A, const auto& B) { return A.first < B.first; });
  ASSERT_EQ(Order.size(), InFlight.size());
  for (; Connect < Order.size(); ++Connect) {
    const uint32_t Port = Order[Connect].second;
    if (Port > 200 && Port <= 2000) Before = std::max(Before, InFlight[Connect]);
    if (Port > 2600 && Port <= 3000) During = std::min(During, InFlight[Connect]);
    if (Port > 5000) After = std::max(After, InFlight[Connect]);
  }
  EXPECT_EQ(Before, 64u) << "1% loss is no congestion";
  EXPECT_LE(During, 16u) << "halved while a third is lost";
  EXPECT_EQ(After, 64u) << "grown back once the loss is gone";
  EXPECT_GE(During, 1u);
}

TEST(ProbeTiming, RandomLossOfAPercentNeverLosesAnOpenPort) {
  // 20 seeds of a host whose every answer is lost with 1% chance, 250 open ports in 8192.
  for (uint32_t Seed = 1; Seed <= 20; ++Seed) {
    SCOPED_TRACE(Seed);
    std::mt19937 Random(Seed);
    std::set<uint32_t> Open;
    while (Open.size() < 250) Open.insert(1 + Random() % 8192);
    TScriptedScan Scan(TProbeSettings{}, 1, 8192, [&](uint32_t Port, uint32_t) -> TAnswer {
      if (Random() % 100 == 0) return {TAnswer::Silent};
      return {Open.count(Port) ? TAnswer::Open : TAnswer::Refused, 20 * UsPerMs + Random() % (5 * UsPerMs)};
    });
    EXPECT_EQ(Scan.Owner.Ports, std::vector<uint32_t>(Open.begin(), Open.end()));
  }
}

TEST(ProbeTiming, EachHostHoldsAnEvenShareOfTheConnectBudget) {
  TConnectBudget Budget(64);
  for (int Other = 0; Other < 3; ++Other) Budget.Join();  // three more hosts in scan
  TScriptedNet Net;
  Net.Script = Host(5 * UsPerMs, false);
  TOwner Owner;
  TProbeSettings Settings = Scripted(256);
  Settings.Net = &Net;
  {
    TPortProber Prober(Owner, Budget, Address("10.0.0.1"), Settings);
    EXPECT_TRUE(Prober.Scan(1, 2000).Complete);
    EXPECT_EQ(Budget.Share(), 16u);
  }
  EXPECT_EQ(*std::max_element(Net.InFlightAtConnect.begin(), Net.InFlightAtConnect.end()), 16u);
  EXPECT_EQ(Owner.Ports, Multiples(97, 2000));
  EXPECT_EQ(Budget.Share(), 21u) << "the three left";
  for (int Other = 0; Other < 3; ++Other) Budget.Leave();
  EXPECT_EQ(Budget.Share(), 64u);
  EXPECT_EQ(Budget.InUse(), 0u);
}

}  // namespace
