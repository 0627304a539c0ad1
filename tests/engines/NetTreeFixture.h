// What the network tree scanner's test files share: the scripted name lookup, the
// engine's host queries watched behind a gate, what the window saw and what the list
// holds, the run to its end, and the fixture with the fake library bound.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "FakeApi.h"
#include "FakeNeighbourhood.h"
#include "common/Published.h"
#include "common/VelWinShell.h"
#include "engines/NetTree.h"
#include "netlib/VelNetLib.h"
#include "support/TaskPtr.h"
#include "support/TestSupport.h"

// Named, not anonymous: the tests of one fixture, in several files, share its one class.
namespace NetTreeTests {

// Upper bound for one whole run to reach its end; WaitMs below bounds a single wait for an event
// or a note.
inline constexpr DWORD RunMs = 60000;  // bound of any one run in these tests
inline constexpr DWORD WaitMs = 30000;

using TEngine = TTaskPtr<TNetTree>;
using TNodeId = TFakeNeighbourhood::TNodeId;

// Quotes a text, or gives "nil" for a null one, so expected lists can tell a missing text from an
// empty one: Show(nullptr) is nil, while Show("docs") is "\"docs\"".
inline std::string Show(const char* S) {
  return S ? "\"" + std::string(S) + "\"" : std::string("nil");
}

// ---- Name lookup: scripted names, nothing ever asked of the network ----

inline std::mutex LookupLock;
// Host name to dotted address, filled by Resolves and read by ScriptedLookup from the engine's
// threads, hence LookupLock around every access.
inline std::map<std::string, std::string> LookupNames;

// Stands in for gethostbyname: only scripted names answer, anything else sets WSAHOST_NOT_FOUND
// and returns null. The answer lives in thread_local storage, so each calling thread's pointer
// stays valid until that same thread looks up again.
inline hostent* WSAAPI ScriptedLookup(const char* Name) {
  thread_local hostent Entry;
  thread_local in_addr Address;
  thread_local char* List[2];
  std::lock_guard<std::mutex> G(LookupLock);
  // A null name never reaches the std::string constructor.
  const auto It = LookupNames.find(Name ? Name : "");
  if (It == LookupNames.end()) {
    WSASetLastError(WSAHOST_NOT_FOUND);
    return nullptr;
  }
  // The one address sits in List[0]; List[1] is null to end the address list.
  Address.s_addr = inet_addr(It->second.c_str());
  List[0] = reinterpret_cast<char*>(&Address);
  List[1] = nullptr;
  // Cleared on every call so no field of an earlier answer on this thread carries over.
  Entry = hostent{};
  Entry.h_addrtype = AF_INET;
  Entry.h_length = 4;
  Entry.h_addr_list = List;
  return &Entry;
}

// ---- The engine's host queries, watched: the network layer's own behind a gate ----

struct TWatch {
  // Guards every member except the two events and Returned.
  std::mutex Lock;
  std::map<std::string, DWORD> DelayMs;  // "OS:\\host" -> delay before the call
  // One query key; that query sets Entered and then waits for Release before calling through.
  std::string BlockAt;                   // "Users:\\host": waits for Release
  // Manual-reset events stay set once set, so a test that waits on Entered late still sees it, and
  // TearDown's SetEvent on Release also frees queries that reach the gate afterwards.
  THandle Entered{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  THandle Release{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  // Ids of every thread that made a watched query, compared by tests with the walk thread's id.
  std::set<DWORD> Threads;
  std::vector<std::string> MacOrder;
  // Queries of each kind in flight now; MaxActive keeps the peak, so a test can tell one at a time
  // (peak 1) from side by side (peak above 1).
  std::map<std::string, int> Active;
  std::map<std::string, int> MaxActive;
  // Atomic because it is counted after the lock is left.
  std::atomic<int> Returned{0};

  // Called from SetUp before each case, so delays, a block or counts from one case never leak into
  // the next.
  void Reset() {
    std::lock_guard<std::mutex> G(Lock);
    DelayMs.clear();
    BlockAt.clear();
    ResetEvent(Entered.Get());
    ResetEvent(Release.Get());
    Threads.clear();
    MacOrder.clear();
    Active.clear();
    MaxActive.clear();
    Returned = 0;
  }
};
// Global so the capture-free lambdas of WatchedQueries can reach it.
inline TWatch Watch;

// Each query: noted, delayed or held as scripted, then done by the network layer.
template <class F>
auto Watched(const char* What, const std::string& Host, F Call) {
  // For example "OS" and "\\\\ONE" give "OS:\\\\ONE", the form DelayMs and BlockAt are keyed by.
  const std::string Key = std::string(What) + ":" + Host;
  DWORD Delay = 0;
  bool Block = false;
  {
    std::lock_guard<std::mutex> G(Watch.Lock);
    Watch.Threads.insert(GetCurrentThreadId());
    if (std::string(What) == "MAC") Watch.MacOrder.push_back(Host);
    // Counted before any delay or block, so held queries are in flight too: two OS queries
    // sleeping together give MaxActive["OS"] of 2.
    int& Now = ++Watch.Active[What];
    Watch.MaxActive[What] = std::max(Watch.MaxActive[What], Now);
    const auto It = Watch.DelayMs.find(Key);
    if (It != Watch.DelayMs.end()) Delay = It->second;
    Block = Watch.BlockAt == Key;
  }
  if (Delay) Sleep(Delay);  // a slow host, not a synchronisation
  // Entered is set before the wait so the test knows the query is held; the lock is already
  // released, so other queries go on meanwhile.
  if (Block) {
    SetEvent(Watch.Entered.Get());
    WaitForSingleObject(Watch.Release.Get(), INFINITE);
  }
  // Only after any delay or hold, so a slow host's answer really arrives late.
  auto Result = Call();
  {
    std::lock_guard<std::mutex> G(Watch.Lock);
    // A held query stays counted as active until its call returns.
    --Watch.Active[What];
  }
  ++Watch.Returned;
  return Result;
}

// Narrows each wide character by plain truncation, enough for the ASCII names these tests use; a
// null pointer gives an empty string.
inline std::string HostOf(const wchar_t* W) {
  std::string S;
  for (; W && *W; ++W) S += static_cast<char>(*W);
  return S;
}

// Each entry wraps the matching NetLibQueries member under its kind: IP, MAC, OS, Users, Shares,
// NetShares. Users narrows the host only for the key and passes the wide name on unchanged.
inline const TNetTreeQueries WatchedQueries = {
    [](const char* H) { return Watched("IP", H, [&] { return NetLibQueries.ResolveHostIP(H); }); },
    [](const char* H) { return Watched("MAC", H, [&] { return NetLibQueries.QueryAdapterMAC(H); }); },
    [](const char* H, PChar* OS, PChar* Type) {
      return Watched("OS", H, [&] { return NetLibQueries.QueryServerInfo(H, OS, Type); });
    },
    [](const wchar_t* H, TLoggedUser*& U, int32_t& C) {
      return Watched("Users", HostOf(H), [&] { return NetLibQueries.EnumLoggedUsers(H, U, C); });
    },
    [](const char* H, TShareInfo*& S, int32_t& C) {
      return Watched("Shares", H, [&] { return NetLibQueries.EnumServerShares(H, S, C); });
    },
    [](const char* H, TShareInfo*& S, int32_t& C) {
      return Watched("NetShares", H, [&] { return NetLibQueries.EnumNetShares(H, S, C); });
    },
};

// ---- What the window saw, and what the list holds ----

struct TNote {
  // The note's code, replaced by 1 when a record is attached, so Count and Trace tell records from
  // run notes.
  LPARAM LParam = 0;
  std::string Name;    // of the record, as it was when the window handled it
  std::string Parent;  // the parent's name, from lParam
  int32_t InfoMask = 0;
};

class TRecorder {
 public:
  TRecorder() {
    // A non-null WParam is a record: its name, mask and parent name are copied while the note is
    // handled, since the record may change or go later.
    FSink.OnReceive = [this](WPARAM WParam, LPARAM LParam) {
      TNote N;
      N.LParam = LParam;
      if (WParam) {
        const auto* Node = reinterpret_cast<const TNetNode*>(WParam);
        N.Name = Node->RemoteName ? Node->RemoteName : "";
        N.InfoMask = Node->InfoMask;
        const auto* Parent = reinterpret_cast<const TNetNode*>(LParam);
        N.Parent = Parent && Parent->RemoteName ? Parent->RemoteName : "";
        // Set only after the parent pointer in LParam was read; Trace then prints the note as
        // "name<parent".
        N.LParam = 1;
      }
      Notes.push_back(N);
      // Runs after the note is stored, so the hook already sees it counted.
      if (OnNote) OnNote(WParam, LParam);
    };
  }
  HWND Wnd() const { return FSink.Wnd(); }
  // Counts run notes with this code only; a record note never matches, since its LParam became 1
  // and it normally has a name.
  int Count(LPARAM LParam) const {
    return static_cast<int>(std::count_if(Notes.begin(), Notes.end(), [&](const TNote& N) {
      return N.Name.empty() && N.LParam == LParam;
    }));
  }
  // "-1", "name<parent", ..., "-2"
  std::vector<std::string> Trace() const {
    std::vector<std::string> T;
    for (const TNote& N : Notes)
      T.push_back(N.LParam == 1 ? N.Name + "<" + N.Parent : std::to_string(static_cast<long long>(N.LParam)));
    return T;
  }

  std::vector<TNote> Notes;
  std::function<void(WPARAM, LPARAM)> OnNote;

 private:
  // Owns the window that receives notes; Wnd hands its handle to the engine.
  TNotifySink FSink;
};

// One record copied into plain values, so lists from separate runs compare with == after the
// engine's own records are gone.
struct TRow {
  std::string Name;
  std::string Parent;
  int32_t Kind;
  int32_t DisplayType;
  uint32_t Usage;
  int32_t InfoMask;
  std::vector<std::string> Texts;
  bool operator==(const TRow&) const = default;
};

inline std::vector<TRow> Rows(const TNetNode* List) {
  std::vector<TRow> R;
  for (const TNetNode* N = List; N; N = Observe(N->Next)) {
    TRow Row{N->RemoteName ? N->RemoteName : "", N->Parent && N->Parent->RemoteName ? N->Parent->RemoteName : "",
             N->Kind, N->DisplayType, N->Usage, N->InfoMask, {}};
    // One text per set bit of InfoMask: hiIP | hiMAC gives two. A record without InfoTexts gets
    // none.
    for (int i = 0; N->InfoTexts && i < __builtin_popcount(static_cast<unsigned>(N->InfoMask)); ++i)
      Row.Texts.push_back(Show(N->InfoTexts[i]));
    R.push_back(Row);
  }
  return R;
}

inline std::vector<std::string> Names(const std::vector<TRow>& R) {
  std::vector<std::string> N;
  for (const TRow& Row : R) N.push_back(Row.Name);
  return N;
}

// Log lines without their time stamps ("DD.MM.YYYY HH:MM:SS  ").
inline std::vector<std::string> LogLines(const TTempDir& Dir) {
  std::vector<std::string> Lines;
  const std::string Text = Dir.Read("tree.log");
  size_t Pos = 0;
  for (size_t End; (End = Text.find("\r\n", Pos)) != std::string::npos; Pos = End + 2)
    Lines.push_back(Text.substr(Pos, End - Pos).substr(std::min<size_t>(21, End - Pos)));
  return Lines;
}

inline bool Configure(TNetTree* Engine, const TTempDir& Dir, const std::string& Keys) {
  std::string Folder = Dir.Path();
  Folder.pop_back();
  // Keys are appended last, so they land in the [NetworkTree] section; the log is enabled and
  // written to tree.log in the temp folder.
  Dir.Write("Lumidex.ini", "[Common]\r\nLogFilesPath=" + Folder +
                               "\r\n[NetworkTree]\r\nLogEnabled=1\r\nLogFileName=tree.log\r\n" + Keys);
  Engine->SetIniFileName(Dir.File("Lumidex.ini").c_str());
  return Engine->LoadSettings() != 0;
}

inline bool RunToEnd(TNetTree* Engine, TRecorder& Window, DWORD Ms = RunMs) {
  Engine->NotifyWnd = Window.Wnd();
  // Counted before the start, so an end note left by an earlier run in the same window is not
  // taken for this one.
  const int Ended = Window.Count(MN_RUN_ENDED);
  Engine->SetState(tsRunning);
  // Needs both the end note and the stopped state; pumping delivers the notes to the window
  // meanwhile.
  return PumpUntil([&] { return Window.Count(MN_RUN_ENDED) > Ended && Engine->GetState() == tsStopped; }, Ms);
}

// ---- Fixture: the fake library bound, the neighbourhood and the lookup scripted ----

class NetTreeTest : public ::testing::Test {
 public:
  void SetUp() override {
    // Tests that loop over cases call this again for each case: the fake library is rebound and
    // reset, lookups cleared, the scripted lookup installed into a copy of the WinSock table, and
    // Watch reset.
    NetApiSetLibraryName(kFakeNetApiDll);
    ASSERT_TRUE(FFake.Loaded());
    FFake.Proc<TFakeNetReset>("FakeNetReset")();
    {
      std::lock_guard<std::mutex> G(LookupLock);
      LookupNames.clear();
    }
    FLookup = WinSockApi();
    FLookup.gethostbyname = &ScriptedLookup;
    SetWinSockApi(&FLookup);
    Watch.Reset();
  }
  void TearDown() override {
    // Release is set first so a query still held at the gate can finish before its tables are
    // unbound.
    SetEvent(Watch.Release.Get());
    SetWinSockApi(nullptr);
    NetApiSetLibraryName(nullptr);
  }

  TNetTree* Make(const std::string& Keys) {
    // The previous engine is destroyed before the new one is made.
    FEngine.reset(new TNetTree);
    // The watched queries are in place before settings load and before any run.
    FEngine->Queries = WatchedQueries;
    EXPECT_TRUE(Configure(FEngine.get(), FDir, Keys));
    return FEngine.get();
  }
  void Resolves(const std::string& Host, const std::string& IP) {
    std::lock_guard<std::mutex> G(LookupLock);
    LookupNames[Host] = IP;
  }
  template <class F>
  F Fake(const char* Name) {
    return FFake.Proc<F>(Name);
  }
  std::vector<std::string> Log() const { return LogLines(FDir); }

  TFakeLib FFake{kFakeNetApiDll};
  TFakeNeighbourhood Hood;
  TWinSockApi FLookup{};
  TTempDir FDir;
  TEngine FEngine;
};

// One network, one workgroup, two hosts with one share each.
struct TSmallNet {
  explicit TSmallNet(TFakeNeighbourhood& Hood) {
    Net = Hood.AddNetwork("Fake Network");
    Group = Hood.AddDomain(Net, "WORKGROUP");
    Host1 = Hood.AddServer(Group, "\\\\ONE", "first");
    Hood.AddShare(Host1, "docs", RESOURCETYPE_DISK, "documents");
    Host2 = Hood.AddServer(Group, "\\\\TWO");
    Hood.AddShare(Host2, "printer", RESOURCETYPE_PRINT);
  }
  TNodeId Net, Group, Host1, Host2;
};

}  // namespace NetTreeTests
