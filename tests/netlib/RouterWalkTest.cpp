// The system's network router serving the test provider (run by
// with-test-provider.sh in the provider's own prefix): plain WNet calls first, then
// the network layer's share listing through it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeNetProvider.h"
#include "NetTestSupport.h"
#include "common/DatShare.h"
#include "engines/NetTree.h"
#include "support/TaskPtr.h"
#include "support/TestSupport.h"

namespace {

constexpr DWORD kBufferSize = 16384;
constexpr DWORD kAllEntries = 0xFFFFFFFF;

struct TSeen {
  int Depth;
  std::string RemoteName;
  std::string Provider;
  DWORD DisplayType;
  DWORD Usage;
  size_t CommentLength;
};

struct TEnumCall {
  DWORD Result;
  DWORD Entries;
  DWORD Needed;
};

std::string Text(const char* S) { return S ? S : ""; }

// A depth-first walk as a caller of the router makes it, recording every entry and
// every enumeration call; the entry equal to its own container is not entered.
class TRouterWalk {
 public:
  std::vector<TSeen> Seen;
  std::vector<TEnumCall> Calls;
  std::vector<DWORD> OpenFailures;

  void Walk(const NETRESOURCEA* Container, int Depth) {
    HANDLE Enum = nullptr;
    const DWORD Opened = WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, const_cast<NETRESOURCEA*>(Container),
                                       &Enum);
    if (Opened != NO_ERROR) {
      OpenFailures.push_back(Opened);
      return;
    }
    DWORD Size = kBufferSize;
    auto Buffer = std::make_unique<BYTE[]>(Size);
    for (int Guard = 0; Guard < 1000; ++Guard) {
      DWORD Entries = kAllEntries;
      DWORD Needed = Size;
      const DWORD R = WNetEnumResourceA(Enum, &Entries, Buffer.get(), &Needed);
      Calls.push_back({R, R == NO_ERROR ? Entries : 0, Needed});
      if (R == ERROR_MORE_DATA && Needed > Size && Needed < (1u << 20)) {
        Size = Needed;
        Buffer = std::make_unique<BYTE[]>(Size);
        continue;
      }
      if (R != NO_ERROR || Entries == 0) break;
      const auto* Res = reinterpret_cast<const NETRESOURCEA*>(Buffer.get());
      for (DWORD i = 0; i < Entries; ++i) {
        const NETRESOURCEA& E = Res[i];
        Seen.push_back({Depth, Text(E.lpRemoteName), Text(E.lpProvider), E.dwDisplayType, E.dwUsage,
                        Text(E.lpComment).size()});
        const bool Loops = Container && Text(Container->lpRemoteName) == Text(E.lpRemoteName);
        if ((E.dwUsage & RESOURCEUSAGE_CONTAINER) && !Loops) {
          NETRESOURCEA Copy = E;  // the buffer is reused below
          std::string Remote = Text(E.lpRemoteName), Provider = Text(E.lpProvider);
          Copy.lpRemoteName = Remote.data();
          Copy.lpProvider = Provider.data();
          Copy.lpLocalName = nullptr;
          Copy.lpComment = nullptr;
          Walk(&Copy, Depth + 1);
        }
      }
    }
    WNetCloseEnum(Enum);
  }
};

TEST(RouterWalkTest, TopLevelServesTheProviderAndEveryContainerEntryByEntry) {
  TRouterWalk W;
  W.Walk(nullptr, 0);
  EXPECT_TRUE(W.OpenFailures.empty()) << "first failed open: " << (W.OpenFailures.empty() ? 0 : W.OpenFailures[0]);

  const struct {
    int Depth;
    const char* RemoteName;
    DWORD DisplayType;
  } Expected[] = {
      {0, kTestProviderNameA, RESOURCEDISPLAYTYPE_NETWORK},
      {1, "LUMIDEXNET", RESOURCEDISPLAYTYPE_DOMAIN},
      {2, "\\\\localhost", RESOURCEDISPLAYTYPE_SERVER},
      {3, "\\\\localhost\\Public", RESOURCEDISPLAYTYPE_SHARE},
      {2, "\\\\127.0.0.2", RESOURCEDISPLAYTYPE_SERVER},
      {3, "\\\\127.0.0.2\\Docs", RESOURCEDISPLAYTYPE_SHARE},
      {3, "\\\\127.0.0.2\\Printer", RESOURCEDISPLAYTYPE_SHARE},
      {2, "Loop", RESOURCEDISPLAYTYPE_GENERIC},
      {3, "Loop", RESOURCEDISPLAYTYPE_GENERIC},
  };
  std::string Dump;
  for (const TSeen& S : W.Seen) Dump += std::to_string(S.Depth) + " " + S.RemoteName + "\n";
  ASSERT_GE(W.Seen.size(), std::size(Expected)) << Dump;
  for (size_t i = 0; i < std::size(Expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(W.Seen[i].Depth, Expected[i].Depth);
    EXPECT_EQ(W.Seen[i].RemoteName, Expected[i].RemoteName);
    EXPECT_EQ(W.Seen[i].DisplayType, Expected[i].DisplayType);
    EXPECT_EQ(W.Seen[i].Provider, kTestProviderNameA);
  }

  // However many entries were asked for, each call brings one.
  size_t Refused = 0;
  for (const TEnumCall& C : W.Calls) {
    if (C.Result == NO_ERROR) {
      EXPECT_LE(C.Entries, 1u);
    }
    if (C.Result == ERROR_MORE_DATA) ++Refused;
  }
  // The entry larger than the buffer is refused with ERROR_MORE_DATA. A router that
  // reports the size it needs has it delivered whole after the growth; one that does
  // not (Wine's, which leaves the size as it was) ends the container there.
  ASSERT_EQ(Refused, 1u);
  if (W.Seen.size() > std::size(Expected)) {
    ASSERT_EQ(W.Seen.size(), std::size(Expected) + 1) << Dump;
    EXPECT_EQ(W.Seen.back().RemoteName, kTestOversizedName);
    EXPECT_EQ(W.Seen.back().CommentLength, kTestOversizedCommentChars);
  }
}

TEST(RouterWalkTest, UnknownContainerIsRefusedAtOpen) {
  NETRESOURCEA Net{};
  Net.dwScope = RESOURCE_GLOBALNET;
  Net.dwUsage = RESOURCEUSAGE_CONTAINER;
  char Remote[] = "NOSUCHGROUP";
  char Provider[] = "Lumidex Test Network";
  Net.lpRemoteName = Remote;
  Net.lpProvider = Provider;
  HANDLE Enum = nullptr;
  const DWORD R = WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, &Net, &Enum);
  EXPECT_NE(R, static_cast<DWORD>(NO_ERROR));
  if (R == NO_ERROR) WNetCloseEnum(Enum);
}

// The engine's walk through the router: records with their parents in walk order,
// each announced once, hosts with their loopback addresses, and the container that
// lists itself shown but not entered.
TEST(RouterWalkTest, EngineWalksTheProvidersNeighbourhood) {
  constexpr DWORD WalkMs = 60000;
  TTempDir Dir;
  Dir.Write("Lumidex.ini", "[NetworkTree]\r\nGetHostIP=1\r\n");
  TTaskPtr<TNetTree> Engine(new TNetTree);
  Engine->SetIniFileName(Dir.File("Lumidex.ini").c_str());
  ASSERT_TRUE(Engine->LoadSettings());
  TNotifySink Window(WM_MODULE_NOTIFY);
  Engine->NotifyWnd = Window.Wnd();
  Engine->SetState(tsRunning);
  ASSERT_TRUE(PumpUntil([&] { return Window.Count(0, MN_RUN_ENDED) == 1 && Engine->GetState() == tsStopped; },
                        WalkMs));

  struct TRecord {
    std::string Name;
    std::string ParentName;  // "" for none
    int32_t DisplayType;
    std::string Ip;
  };
  std::vector<const TNetNode*> Nodes;
  for (const TNetNode* N = Engine->GetNodeList(); N; N = N->Next) Nodes.push_back(N);
  std::vector<TRecord> Got;
  std::string Dump;
  for (const TNetNode* N : Nodes) {
    Got.push_back({Text(N->RemoteName), N->Parent ? Text(N->Parent->RemoteName) : "", N->DisplayType,
                   N->InfoMask == 1 && N->InfoTexts ? Text(N->InfoTexts[0]) : "-"});
    Dump += Got.back().Name + " <- " + Got.back().ParentName + "\n";
  }
  // Shares of a host come from a second enumeration that names no provider: the
  // router may hand on only its first batch, so the second share is optional.
  const std::string Optional = "\\\\127.0.0.2\\Printer";
  const std::vector<TRecord> Expected = {
      {kTestProviderNameA, "", RESOURCEDISPLAYTYPE_NETWORK, "-"},
      {"LUMIDEXNET", kTestProviderNameA, RESOURCEDISPLAYTYPE_DOMAIN, "-"},
      {"\\\\localhost", "LUMIDEXNET", RESOURCEDISPLAYTYPE_SERVER, "127.0.0.1"},
      {"\\\\localhost\\Public", "\\\\localhost", RESOURCEDISPLAYTYPE_SHARE, "-"},
      {"\\\\127.0.0.2", "LUMIDEXNET", RESOURCEDISPLAYTYPE_SERVER, "127.0.0.2"},
      {"\\\\127.0.0.2\\Docs", "\\\\127.0.0.2", RESOURCEDISPLAYTYPE_SHARE, "-"},
      {Optional, "\\\\127.0.0.2", RESOURCEDISPLAYTYPE_SHARE, "-"},
      {"Loop", "LUMIDEXNET", RESOURCEDISPLAYTYPE_GENERIC, "-"},
      {"Loop", "Loop", RESOURCEDISPLAYTYPE_GENERIC, "-"},
  };
  size_t g = 0;
  for (const TRecord& E : Expected) {
    SCOPED_TRACE(E.Name);
    if (E.Name == Optional && (g >= Got.size() || Got[g].Name != Optional)) continue;
    ASSERT_LT(g, Got.size()) << Dump;
    EXPECT_EQ(Got[g].Name, E.Name) << Dump;
    EXPECT_EQ(Got[g].ParentName, E.ParentName) << Dump;
    EXPECT_EQ(Got[g].DisplayType, static_cast<int32_t>(E.DisplayType));
    EXPECT_EQ(Got[g].Ip, E.Ip);
    ++g;
  }
  ASSERT_GE(g, 2u);
  EXPECT_EQ(Nodes[g - 1]->Parent, Nodes[g - 2]) << "the inner Loop lies in the outer one";
  // The oversized entry, when the router can hand it on, ends the list.
  if (g < Got.size()) {
    EXPECT_EQ(Got[g].Name, kTestOversizedName) << Dump;
    EXPECT_EQ(g + 1, Got.size()) << Dump;
  }

  // Every record announced once, in list order, between the run's start and end.
  const auto& Notes = Window.Messages();
  ASSERT_EQ(Notes.size(), Got.size() + 2);
  EXPECT_EQ(Notes.front().LParam, MN_RUN_STARTED);
  EXPECT_EQ(Notes.back().LParam, MN_RUN_ENDED);
  for (size_t i = 0; i < Nodes.size(); ++i) {
    EXPECT_EQ(Notes[i + 1].WParam, reinterpret_cast<WPARAM>(Nodes[i])) << i;
    EXPECT_EQ(Notes[i + 1].LParam, reinterpret_cast<LPARAM>(Nodes[i]->Parent)) << i;
  }
}

}  // namespace
