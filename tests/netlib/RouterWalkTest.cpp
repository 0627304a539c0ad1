// The system's network router serving the test provider (run by
// with-test-provider.sh in the provider's own prefix): plain WNet calls first, then
// the network layer's share listing through it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeNetProvider.h"
#include "common/DatShare.h"
#include "NetTestSupport.h"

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

}  // namespace
