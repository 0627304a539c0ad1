// The network tree scanner against the scripted neighbourhood, the fake network
// management library and a scripted name lookup: record order, parents and
// notifications, host details and shares, containers it cannot or must not walk,
// stops during details, the lifetime of a run's records, a window opened mid-run,
// and the same results whatever the size of the detail pool.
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
#include "netlib/VelNetUtils.h"
#include "support/TaskPtr.h"
#include "support/TestSupport.h"

namespace {

constexpr DWORD RunMs = 60000;  // bound of any one run in these tests
// Bound on waiting for one event or condition inside a run, such as a held query being reached or
// a run's end notice arriving; kept at half of RunMs.
constexpr DWORD WaitMs = 30000;

using TEngine = TTaskPtr<TNetTree>;
using TNodeId = TFakeNeighbourhood::TNodeId;

// Returns the text in quotes, or "nil" for a null pointer, so that a missing detail ("nil") and an
// empty one ("\"\"") compare differently in expected rows.
std::string Show(const char* S) {
  return S ? "\"" + std::string(S) + "\"" : std::string("nil");
}

// Copies each char into one wchar_t unchanged, which matches the plain ASCII host names the tests
// script.
std::wstring Wide(const std::string& S) {
  return std::wstring(S.begin(), S.end());
}

// ---- Name lookup: scripted names, nothing ever asked of the network ----

std::mutex LookupLock;
// Maps a host name to a dotted address; guarded by LookupLock because the engine's threads look
// names up while the fixture may be scripting them.
std::map<std::string, std::string> LookupNames;

hostent* WSAAPI ScriptedLookup(const char* Name) {
  thread_local hostent Entry;
  thread_local in_addr Address;
  thread_local char* List[2];
  std::lock_guard<std::mutex> G(LookupLock);
  // A null name is looked up as the empty string, like any other unscripted key.
  const auto It = LookupNames.find(Name ? Name : "");
  if (It == LookupNames.end()) {
    WSASetLastError(WSAHOST_NOT_FOUND);
    return nullptr;
  }
  // inet_addr gives the address in network byte order, which is what h_addr_list entries hold; the
  // list's second slot ends it.
  Address.s_addr = inet_addr(It->second.c_str());
  List[0] = reinterpret_cast<char*>(&Address);
  List[1] = nullptr;
  // Cleared on each hit so that nothing left from an earlier lookup on this thread survives in the
  // entry.
  Entry = hostent{};
  Entry.h_addrtype = AF_INET;
  Entry.h_length = 4;
  Entry.h_addr_list = List;
  return &Entry;
}

// ---- The engine's host queries, watched: the network layer's own behind a gate ----

struct TWatch {
  // Guards every container field below; Returned is atomic and the two events are signalled
  // without it.
  std::mutex Lock;
  std::map<std::string, DWORD> DelayMs;  // "OS:\\host" -> delay before the call
  std::string BlockAt;                   // "Users:\\host": waits for Release
  // Both events are manual-reset: once Release is set, the held call and any later call at BlockAt
  // pass straight through until Reset.
  THandle Entered{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  THandle Release{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  // Ids of every thread that made any query, used to tell whether details ran off the walking
  // thread.
  std::set<DWORD> Threads;
  // Hosts in the order their adapter queries began.
  std::vector<std::string> MacOrder;
  // Calls of each kind in flight now; MaxActive keeps the peak, so a value above 1 means calls of
  // that kind overlapped.
  std::map<std::string, int> Active;
  std::map<std::string, int> MaxActive;
  // Count of calls that have finished, kept after Active is lowered.
  std::atomic<int> Returned{0};

  // Called from SetUp: Watch is a global shared by every test, so delays, blocks, counts and
  // signalled events would otherwise carry into the next case.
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
TWatch Watch;

// Each query: noted, delayed or held as scripted, then done by the network layer.
template <class F>
auto Watched(const char* What, const std::string& Host, F Call) {
  // Key has the same form as the DelayMs and BlockAt keys, the kind, a colon, then the host as the
  // engine passed it.
  const std::string Key = std::string(What) + ":" + Host;
  DWORD Delay = 0;
  bool Block = false;
  {
    std::lock_guard<std::mutex> G(Watch.Lock);
    Watch.Threads.insert(GetCurrentThreadId());
    if (std::string(What) == "MAC") Watch.MacOrder.push_back(Host);
    // Raised under the lock together with the peak, so two OS calls in flight at once leave
    // MaxActive["OS"] at 2.
    int& Now = ++Watch.Active[What];
    Watch.MaxActive[What] = std::max(Watch.MaxActive[What], Now);
    const auto It = Watch.DelayMs.find(Key);
    if (It != Watch.DelayMs.end()) Delay = It->second;
    Block = Watch.BlockAt == Key;
  }
  if (Delay) Sleep(Delay);  // a slow host, not a synchronisation
  // Entered tells the test the call has arrived; the wait is unbounded, which is why TearDown sets
  // Release before anything else.
  if (Block) {
    SetEvent(Watch.Entered.Get());
    WaitForSingleObject(Watch.Release.Get(), INFINITE);
  }
  // The real call runs outside the lock, so a slow or held call does not stop other queries from
  // being noted.
  auto Result = Call();
  {
    std::lock_guard<std::mutex> G(Watch.Lock);
    --Watch.Active[What];
  }
  ++Watch.Returned;
  return Result;
}

// Narrows by truncating each wchar_t to char; a null pointer gives an empty string. This lets
// Users keys match the narrow keys of the other kinds.
std::string HostOf(const wchar_t* W) {
  std::string S;
  for (; W && *W; ++W) S += static_cast<char>(*W);
  return S;
}

// Aggregate-initialised, so the entries must stay in TNetTreeQueries' field order: IP, MAC, OS,
// Users, Shares, NetShares. Each forwards to NetLibQueries through Watched; Make installs this
// table in every engine.
const TNetTreeQueries WatchedQueries = {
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
  // For a run notice this is its code; for a record notice the receiver overwrites it with 1.
  LPARAM LParam = 0;
  std::string Name;    // of the record, as it was when the window handled it
  std::string Parent;  // the parent's name, from lParam
  // The record's detail mask as it stood when the window handled the notice, not when the notice
  // was posted.
  int32_t InfoMask = 0;
};

// Collects, in arrival order, every notice the engine posts to a message-only sink, reading each
// record at the moment the message is pumped.
class TRecorder {
 public:
  TRecorder() {
    // A nonzero WParam is a record notice: WParam points at the record and LParam at its parent,
    // null for the top container. A zero WParam is a run notice whose code is in LParam.
    FSink.OnReceive = [this](WPARAM WParam, LPARAM LParam) {
      TNote N;
      N.LParam = LParam;
      if (WParam) {
        const auto* Node = reinterpret_cast<const TNetNode*>(WParam);
        N.Name = Node->RemoteName ? Node->RemoteName : "";
        N.InfoMask = Node->InfoMask;
        const auto* Parent = reinterpret_cast<const TNetNode*>(LParam);
        N.Parent = Parent && Parent->RemoteName ? Parent->RemoteName : "";
        // The parent pointer is no longer needed, so LParam becomes 1 to mark a record note; Trace
        // and the mid-run test rely on that marker.
        N.LParam = 1;
      }
      // Name and InfoMask are read here, so the record must still be alive when the window handles
      // its notice, which the lifetime test checks.
      Notes.push_back(N);
      if (OnNote) OnNote(WParam, LParam);
    };
  }
  HWND Wnd() const { return FSink.Wnd(); }
  // Counts run notices with the given code; record notes carry a name and LParam 1, so they are
  // not counted for run codes.
  int Count(LPARAM LParam) const {
    return static_cast<int>(std::count_if(Notes.begin(), Notes.end(), [&](const TNote& N) {
      return N.Name.empty() && N.LParam == LParam;
    }));
  }
  // "-1", "name<parent", ..., "-2"
  std::vector<std::string> Trace() const {
    // Run notices show as their codes, a start as "-1" and an end as "-2" in these traces; records
    // show as "name<parent".
    std::vector<std::string> T;
    for (const TNote& N : Notes)
      T.push_back(N.LParam == 1 ? N.Name + "<" + N.Parent : std::to_string(static_cast<long long>(N.LParam)));
    return T;
  }

  std::vector<TNote> Notes;
  std::function<void(WPARAM, LPARAM)> OnNote;

 private:
  TNotifySink FSink;
};

// One list record flattened into plain values; the defaulted == compares every field, texts
// included, so one row mismatch fails the whole list.
struct TRow {
  std::string Name;
  std::string Parent;
  int32_t Kind;
  int32_t DisplayType;
  uint32_t Usage;
  int32_t InfoMask;
  // One shown text per bit set in InfoMask, in the order the record holds them.
  std::vector<std::string> Texts;
  bool operator==(const TRow&) const = default;
};

// Walks the list through Next, each link read through Observe; the top record's parent name is
// empty.
std::vector<TRow> Rows(const TNetNode* List) {
  std::vector<TRow> R;
  for (const TNetNode* N = List; N; N = Observe(N->Next)) {
    TRow Row{N->RemoteName ? N->RemoteName : "", N->Parent && N->Parent->RemoteName ? N->Parent->RemoteName : "",
             N->Kind, N->DisplayType, N->Usage, N->InfoMask, {}};
    // The number of texts equals the number of mask bits, so hiIP | hiMAC reads two texts; a null
    // InfoTexts reads none whatever the mask.
    for (int i = 0; N->InfoTexts && i < __builtin_popcount(static_cast<unsigned>(N->InfoMask)); ++i)
      Row.Texts.push_back(Show(N->InfoTexts[i]));
    R.push_back(Row);
  }
  return R;
}

std::vector<std::string> Names(const std::vector<TRow>& R) {
  std::vector<std::string> N;
  for (const TRow& Row : R) N.push_back(Row.Name);
  return N;
}

// Log lines without their time stamps ("DD.MM.YYYY HH:MM:SS  ").
std::vector<std::string> LogLines(const TTempDir& Dir) {
  // Only text ended by CRLF is taken, so a line still being written without its ending is left
  // out.
  std::vector<std::string> Lines;
  const std::string Text = Dir.Read("tree.log");
  size_t Pos = 0;
  for (size_t End; (End = Text.find("\r\n", Pos)) != std::string::npos; Pos = End + 2)
    Lines.push_back(Text.substr(Pos, End - Pos).substr(std::min<size_t>(21, End - Pos)));
  return Lines;
}

// Writes an ini that sends the log to the temp folder and appends Keys to the [NetworkTree]
// section, then loads it; true when LoadSettings reports nonzero.
bool Configure(TNetTree* Engine, const TTempDir& Dir, const std::string& Keys) {
  std::string Folder = Dir.Path();
  // Path() is taken to end in a separator, which is dropped before it goes into the ini.
  Folder.pop_back();
  Dir.Write("Lumidex.ini", "[Common]\r\nLogFilesPath=" + Folder +
                               "\r\n[NetworkTree]\r\nLogEnabled=1\r\nLogFileName=tree.log\r\n" + Keys);
  Engine->SetIniFileName(Dir.File("Lumidex.ini").c_str());
  return Engine->LoadSettings() != 0;
}

bool RunToEnd(TNetTree* Engine, TRecorder& Window, DWORD Ms = RunMs) {
  Engine->NotifyWnd = Window.Wnd();
  // Ends seen before this run are counted first, so a window reused across runs waits for a new
  // end and not an old one.
  const int Ended = Window.Count(MN_RUN_ENDED);
  Engine->SetState(tsRunning);
  // Waits for both the new end notice and the stopped state, pumping messages so the recorder sees
  // every notice.
  return PumpUntil([&] { return Window.Count(MN_RUN_ENDED) > Ended && Engine->GetState() == tsStopped; }, Ms);
}

// Waits for the run's worker without taking any message (a window that does not pump).
bool WorkerEnded(TNetTree* Engine, DWORD Ms = RunMs) {
  // Waits on the worker's thread handle only; queued notices stay unhandled because nothing pumps.
  return WaitForSingleObject(Engine->ThreadHandle.Get(), Ms) == WAIT_OBJECT_0;
}

// ---- Fixture: the fake library bound, the neighbourhood and the lookup scripted ----

class NetTreeTest : public ::testing::Test {
 public:
  // Binds the management calls to the fake library and resets its script, clears scripted names,
  // swaps in the scripted lookup and resets Watch. Table tests call it again for each case to
  // start from a clean script.
  void SetUp() override {
    NetApiSetLibraryName(kFakeNetApiDll);
    ASSERT_TRUE(FFake.Loaded());
    FFake.Proc<TFakeNetReset>("FakeNetReset")();
    {
      std::lock_guard<std::mutex> G(LookupLock);
      LookupNames.clear();
    }
    // Starts from the current WinSock table and replaces only gethostbyname; the table installed
    // is FLookup itself, so it has to live as long as the fixture.
    FLookup = WinSockApi();
    FLookup.gethostbyname = &ScriptedLookup;
    SetWinSockApi(&FLookup);
    Watch.Reset();
  }
  // Release is set first so that any query still held in Watched returns before the default tables
  // come back.
  void TearDown() override {
    SetEvent(Watch.Release.Get());
    SetWinSockApi(nullptr);
    NetApiSetLibraryName(nullptr);
  }

  // reset destroys the previous engine before the new one is built, so only one engine exists at a
  // time.
  TNetTree* Make(const std::string& Keys) {
    FEngine.reset(new TNetTree);
    FEngine->Queries = WatchedQueries;
    // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function that
    // returns a value.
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
  // Declared last, so by member destruction order the engine goes before the temp folder, the
  // lookup table, the neighbourhood and the fake library it uses.
  TEngine FEngine;
};

// One network, one workgroup, two hosts with one share each.
struct TSmallNet {
  // Adds a network, one workgroup and two hosts; ONE has a comment and a disk share with a
  // comment, TWO has only a print share.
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

// ---- The walk ----

TEST_F(NetTreeTest, SmallNeighbourhoodGivesSixRecordsInWalkOrderWithParentsAndNotifications) {
  TSmallNet N(Hood);
  TNetTree* Engine = Make("");
  TRecorder Window;
  ASSERT_TRUE(RunToEnd(Engine, Window));

  // Containers have skUnknown kind; shares take skDisk or skPrint from their resource type; no
  // details were asked, so every mask is 0.
  const std::vector<TRow> Expected = {
      {"Fake Network", "", skUnknown, RESOURCEDISPLAYTYPE_NETWORK, RESOURCEUSAGE_CONTAINER, 0, {}},
      {"WORKGROUP", "Fake Network", skUnknown, RESOURCEDISPLAYTYPE_DOMAIN, RESOURCEUSAGE_CONTAINER, 0, {}},
      {"\\\\ONE", "WORKGROUP", skUnknown, RESOURCEDISPLAYTYPE_SERVER, RESOURCEUSAGE_CONTAINER, 0, {}},
      {"\\\\ONE\\docs", "\\\\ONE", skDisk, RESOURCEDISPLAYTYPE_SHARE, RESOURCEUSAGE_CONNECTABLE, 0, {}},
      {"\\\\TWO", "WORKGROUP", skUnknown, RESOURCEDISPLAYTYPE_SERVER, RESOURCEUSAGE_CONTAINER, 0, {}},
      {"\\\\TWO\\printer", "\\\\TWO", skPrint, RESOURCEDISPLAYTYPE_SHARE, RESOURCEUSAGE_CONNECTABLE, 0, {}},
  };
  EXPECT_EQ(Rows(Engine->GetNodeList()), Expected);
  const TNetNode* First = Engine->GetNodeList();
  // Comments come across from the neighbourhood: the host's third record and the share's fourth.
  EXPECT_EQ(Show(First->Next->Next->Comment), "\"first\"");
  EXPECT_EQ(Show(First->Next->Next->Next->Comment), "\"documents\"");
  // With no detail asked, the host carries no text array at all.
  EXPECT_EQ(First->Next->Next->InfoTexts, nullptr);

  // Walk order is depth first: each host is followed by its share before the next host. The
  // network's parent is empty.
  EXPECT_EQ(Window.Trace(), (std::vector<std::string>{"-1", "Fake Network<", "WORKGROUP<Fake Network",
                                                      "\\\\ONE<WORKGROUP", "\\\\ONE\\docs<\\\\ONE",
                                                      "\\\\TWO<WORKGROUP", "\\\\TWO\\printer<\\\\TWO", "-2"}));
  // Only containers and hosts are logged, hosts with a leading space; shares do not appear.
  EXPECT_EQ(Log(), (std::vector<std::string>{"Network scan started.", "Net container: \"Fake Network\".",
                                             "Workgroup/domain: \"WORKGROUP\".", " Host: \"\\\\ONE\".",
                                             " Host: \"\\\\TWO\".", "Network scan stopped."}));
  // Every enumeration handle the walk opened has been closed.
  EXPECT_EQ(Hood.OpenHandles(), 0u);
  // The run's six records are all the engine holds.
  EXPECT_EQ(Engine->HeldRecords(), 6u);
}

// Containers that cannot be read, or must not be entered, are logged with 1051 and
// skipped; the walk goes on with what follows them.
TEST_F(NetTreeTest, ContainersItCannotOrMustNotWalkAreLoggedAndSkipped) {
  const std::string Top = "ERROR: Can't scan container \"";
  // Builds the expected error line: the container's name, the code in decimal and the system's
  // text for that code.
  auto Error = [&](const std::string& Name, DWORD Code) {
    return Top + Name + "\". Code: " + std::to_string(Code) + ". Description: " + GetSysErrorText(Code);
  };
  const struct {
    const char* Name;
    std::function<void(TFakeNeighbourhood&)> Script;
    std::vector<std::string> Records;
    std::vector<std::string> Errors;  // 1051 lines, in order
  } Cases[] = {
      {"the top level cannot be opened",
       [](TFakeNeighbourhood& H) {
         H.AddNetwork("Net");
         // The top level fails to open, so nothing is listed and the error names an empty
         // container.
         H.SetOpenError(TFakeNeighbourhood::kTop, ERROR_NO_NETWORK);
       },
       {},
       {Error("", ERROR_NO_NETWORK)}},
      {"a container inside itself",
       [](TFakeNeighbourhood& H) {
         const TNodeId Net = H.AddNetwork("Net");
         const TNodeId Group = H.AddDomain(Net, "LOOP");
         // The loop entry is listed but not entered; the walk then goes on to NEXT and its host.
         H.Add(Group, RESOURCETYPE_ANY, RESOURCEDISPLAYTYPE_DOMAIN, RESOURCEUSAGE_CONTAINER, "loop", "", "", "Net");
         H.AddServer(H.AddDomain(Net, "NEXT"), "\\\\AFTER");
       },
       {"Net", "LOOP", "loop", "NEXT", "\\\\AFTER"},
       {Error("loop", NetTreeErrorContainerLoop)}},
      {"a provider asking for no more room than it has",
       [](TFakeNeighbourhood& H) {
         const TNodeId Net = H.AddNetwork("Net");
         // 16384 is the least buffer size this test accepts from any call, so the provider asks
         // for no more than it already has; STUCK is listed with ERROR_MORE_DATA and NEXT is still
         // walked.
         H.SetMoreData(H.AddDomain(Net, "STUCK"), 16384);
         H.AddDomain(Net, "NEXT");
       },
       {"Net", "STUCK", "NEXT"},
       {Error("STUCK", ERROR_MORE_DATA)}},
      {"a provider asking for an oversized buffer",
       [](TFakeNeighbourhood& H) {
         const TNodeId Net = H.AddNetwork("Net");
         // A 2 MiB request is not met: HUGE is listed and left with ERROR_MORE_DATA.
         H.SetMoreData(H.AddDomain(Net, "HUGE"), 2 * 1024 * 1024);
       },
       {"Net", "HUGE"},
       {Error("HUGE", ERROR_MORE_DATA)}},
      {"an entry larger than the first buffer is read after growing",
       [](TFakeNeighbourhood& H) {
         const TNodeId Net = H.AddNetwork("Net");
         // A 40000-character comment does not fit a 16384-byte buffer; the buffer grows and the
         // host is read with no error.
         H.AddServer(H.AddDomain(Net, "WIDE"), "\\\\BIG", std::string(40000, 'c'));
       },
       {"Net", "WIDE", "\\\\BIG"},
       {}},
      {"an enumeration failing after one entry",
       [](TFakeNeighbourhood& H) {
         const TNodeId Net = H.AddNetwork("Net");
         const TNodeId Group = H.AddDomain(Net, "HALF");
         H.AddServer(Group, "\\\\SEEN");
         H.AddServer(Group, "\\\\UNSEEN");
         // The enumeration fails after one entry, so SEEN is kept, UNSEEN never appears, and the
         // error names the workgroup.
         H.SetEnumError(Group, ERROR_ACCESS_DENIED, 1);
       },
       {"Net", "HALF", "\\\\SEEN"},
       {Error("HALF", ERROR_ACCESS_DENIED)}},
      {"a host's share list failing after one share",
       [](TFakeNeighbourhood& H) {
         const TNodeId Host = H.AddServer(H.AddDomain(H.AddNetwork("Net"), "WG"), "\\\\HOST");
         H.AddShare(Host, "seen");
         H.AddShare(Host, "unseen");
         // The host's share list fails after one share: that share is kept and the error names the
         // host.
         H.SetEnumError(Host, ERROR_NETNAME_DELETED, 1);
       },
       {"Net", "WG", "\\\\HOST", "\\\\HOST\\seen"},
       {Error("\\\\HOST", ERROR_NETNAME_DELETED)}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Each case scripts its own neighbourhood, so cases cannot see one another's containers.
    TFakeNeighbourhood Local;  // replaces the fixture's for this case
    C.Script(Local);
    TNetTree* Engine = Make("");
    TRecorder Window;
    ASSERT_TRUE(RunToEnd(Engine, Window));
    EXPECT_EQ(Names(Rows(Engine->GetNodeList())), C.Records);
    std::vector<std::string> Errors;
    for (const std::string& Line : Log())
      if (Line.rfind(Top, 0) == 0) Errors.push_back(Line);
    EXPECT_EQ(Errors, C.Errors);
    EXPECT_EQ(Local.OpenHandles(), 0u);
    // Every call is handed the buffer's real size, and it never shrinks.
    for (DWORD Size : Local.BufferSizes()) EXPECT_GE(Size, 16384u);
  }
}

TEST_F(NetTreeTest, NestingDeeperThanSixteenLevelsIsNotEntered) {
  TNodeId Parent = Hood.AddNetwork("L1");
  // Seventeen more levels under L1 give a chain L1..L18, each inside the one before.
  for (int Level = 2; Level <= 18; ++Level)
    Parent = Hood.Add(Parent, RESOURCETYPE_ANY, RESOURCEDISPLAYTYPE_GENERIC, RESOURCEUSAGE_CONTAINER,
                      "L" + std::to_string(Level));
  TNetTree* Engine = Make("");
  TRecorder Window;
  ASSERT_TRUE(RunToEnd(Engine, Window));
  const auto Listed = Names(Rows(Engine->GetNodeList()));
  // L17 is the content of L16 and is listed; L17 itself is not entered, so L18 never appears.
  ASSERT_EQ(Listed.size(), 17u);  // L1 .. L17: the sixteenth level's contents are listed, no more
  EXPECT_EQ(Listed.back(), "L17");
  const auto Lines = Log();
  EXPECT_NE(std::find(Lines.begin(), Lines.end(),
                      "ERROR: Can't scan container \"L17\". Code: " + std::to_string(NetTreeErrorTooDeep) +
                          ". Description: " + GetSysErrorText(NetTreeErrorTooDeep)),
            Lines.end());
}

// ---- Host details and shares ----

TEST_F(NetTreeTest, HostDetailsAsTheSettingsAsk) {
  const FakeWkstaUser TwoUsers[] = {{L"ann", L"DOM", L"", L"\\\\DC"}, {L"bob", L"DOM", L"", L"\\\\DC"}};
  const FakeServerInfo Xp = {500, 5, 1, 0x1003, nullptr};
  // Shown as two uppercase hex digits per byte separated by spaces, as in "00 0C 29 4F 8E 1A".
  const BYTE Mac[6] = {0x00, 0x0C, 0x29, 0x4F, 0x8E, 0x1A};
  const struct {
    const char* Name;
    const char* Keys;
    std::function<void(NetTreeTest&)> Script;
    int32_t InfoMask;
    std::vector<std::string> Texts;
    const char* Params;  // the 1006 line's details
  } Cases[] = {
      {"a name that does not resolve, nobody answering the adapter query", "GetHostIP=1\r\nGetHostMAC=1\r\n",
       [](NetTreeTest&) {}, hiIP | hiMAC, {"nil", "nil"}, "IP - \"\", MAC - \"\", OS - \"\", Users - \"\""},
      {"address and adapter found", "GetHostIP=1\r\nGetHostMAC=1\r\n",
       [&](NetTreeTest& T) {
         T.Resolves("HOST", "127.0.0.5");
         T.Fake<TFakeNetbiosSetAdapter>("FakeNetbiosSetAdapter")("HOST", Mac);
       },
       hiIP | hiMAC, {"\"127.0.0.5\"", "\"00 0C 29 4F 8E 1A\""},
       "IP - \"127.0.0.5\", MAC - \"00 0C 29 4F 8E 1A\", OS - \"\", Users - \"\""},
      {"nobody logged on", "GetHostCurUsers=1\r\n",
       [](NetTreeTest& T) { T.Fake<TFakeNetSetWkstaUsers>("FakeNetSetWkstaUsers")(L"HOST", nullptr, 0); }, 0, {},
       "IP - \"\", MAC - \"\", OS - \"\", Users - \"\""},
      {"two users", "GetHostCurUsers=1\r\n",
       [&](NetTreeTest& T) { T.Fake<TFakeNetSetWkstaUsers>("FakeNetSetWkstaUsers")(L"HOST", TwoUsers, 2); },
       hiUsers, {"\"ann; bob; \""}, "IP - \"\", MAC - \"\", OS - \"\", Users - \"ann; bob; \""},
      {"the operating system refused", "GetHostOS=1\r\nGetHostCurUsers=1\r\n",
       [&](NetTreeTest& T) {
         T.Fake<TFakeNetSetStatus>("FakeNetSetStatus")(L"HOST", "NetServerGetInfo", ERROR_ACCESS_DENIED);
         T.Fake<TFakeNetSetWkstaUsers>("FakeNetSetWkstaUsers")(L"HOST", TwoUsers, 1);
       },
       hiUsers, {"\"ann; \""}, "IP - \"\", MAC - \"\", OS - \"\", Users - \"ann; \""},
      {"everything", "GetHostIP=1\r\nGetHostMAC=1\r\nGetHostOS=1\r\nGetHostCurUsers=1\r\n",
       [&](NetTreeTest& T) {
         T.Resolves("HOST", "127.0.0.5");
         T.Fake<TFakeNetSetServerInfo>("FakeNetSetServerInfo")(L"HOST", &Xp);
         T.Fake<TFakeNetSetWkstaUsers>("FakeNetSetWkstaUsers")(L"HOST", TwoUsers, 2);
       },
       hiIP | hiMAC | hiOS | hiUsers, {"\"127.0.0.5\"", "nil", "\"Windows NT 5.1\"", "\"ann; bob; \""},
       "IP - \"127.0.0.5\", MAC - \"\", OS - \"Windows NT 5.1\", Users - \"ann; bob; \""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Clears the fake library's script and the names left by the previous case.
    SetUp();
    TFakeNeighbourhood Local;
    Local.AddServer(Local.AddDomain(Local.AddNetwork("Net"), "WG"), "\\\\HOST");
    C.Script(*this);
    TNetTree* Engine = Make(C.Keys);
    TRecorder Window;
    ASSERT_TRUE(RunToEnd(Engine, Window));
    const auto R = Rows(Engine->GetNodeList());
    ASSERT_EQ(R.size(), 3u);
    EXPECT_EQ(R[2].InfoMask, C.InfoMask);
    EXPECT_EQ(R[2].Texts, C.Texts);
    // The text array exists exactly when at least one detail bit is set.
    EXPECT_EQ(Engine->GetNodeList()->Next->Next->InfoTexts == nullptr, C.InfoMask == 0);
    // Details are complete when the window hears of the host.
    EXPECT_EQ(Window.Notes[3].InfoMask, C.InfoMask);
    const auto Lines = Log();
    // Started, net, workgroup, host, params and stopped: the params line is written even when no
    // detail was found.
    ASSERT_EQ(Lines.size(), 6u);
    EXPECT_EQ(Lines[3], " Host: \"\\\\HOST\".");
    EXPECT_EQ(Lines[4], std::string(" Host \"\\\\HOST\" params: ") + C.Params + ".");
  }
}

// Names and details come from the network: a line break in one must not forge a line
// of the log.
TEST_F(NetTreeTest, ControlCharactersInNamesAndDetailsNeverReachTheLogRaw) {
  // A user name that holds CRLF and text shaped like a stamped log line.
  const FakeWkstaUser Users[] = {{L"ann\r\n01.01.2026 00:00:00  Network scan stopped.", L"DOM", L"", L"\\\\DC"}};
  TFakeNeighbourhood Local;
  // Names holding CR, LF and DEL at each level of the tree.
  Local.AddServer(Local.AddDomain(Local.AddNetwork("Net\r\nForged"), "WG\nX\x7F"), "\\\\HO\rST");
  Fake<TFakeNetSetWkstaUsers>("FakeNetSetWkstaUsers")(L"HO\rST", Users, 1);
  TNetTree* Engine = Make("GetHostCurUsers=1\r\n");
  TRecorder Window;
  ASSERT_TRUE(RunToEnd(Engine, Window));
  ASSERT_EQ(Rows(Engine->GetNodeList()).size(), 3u);
  EXPECT_EQ(Log(), (std::vector<std::string>{
                       "Network scan started.", "Net container: \"Net??Forged\".", "Workgroup/domain: \"WG?X?\".",
                       " Host: \"\\\\HO?ST\".",
                       " Host \"\\\\HO?ST\" params: IP - \"\", MAC - \"\", OS - \"\", Users - \"ann??01.01.2026 "
                       "00:00:00  Network scan stopped.; \".",
                       "Network scan stopped."}));
}

TEST_F(NetTreeTest, SharesFromTheManagementLibraryOrTheNeighbourhood) {
  const FakeShare Shares[] = {{L"ADMIN$", 0x80000000, L"Remote Admin"}, {L"data", 0, L"files"}};
  const struct {
    const char* Name;
    const char* Keys;
    bool Refused;
    std::vector<TRow> Expected;
  } Cases[] = {
      {"hidden shares asked and listed", "GetHiddenShares=1\r\n", false,
       {{"\\\\HOST\\ADMIN$", "\\\\HOST", skUnknown, 3, 1, 0, {}}, {"\\\\HOST\\data", "\\\\HOST", skDisk, 3, 1, 0, {}}}},
      {"hidden shares refused: the neighbourhood's instead", "GetHiddenShares=1\r\n", true,
       {{"\\\\HOST\\pub", "\\\\HOST", skDisk, 3, 1, 0, {}}}},
      {"hidden shares not asked", "", false, {{"\\\\HOST\\pub", "\\\\HOST", skDisk, 3, 1, 0, {}}}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    SetUp();
    TFakeNeighbourhood Local;
    Local.AddShare(Local.AddServer(Local.AddDomain(Local.AddNetwork("Net"), "WG"), "\\\\HOST"), "pub");
    // The management library has two shares scripted for HOST, while the neighbourhood has only
    // "pub".
    Fake<TFakeNetSetShares>("FakeNetSetShares")(L"HOST", Shares, 2);
    // With the library's share listing refused, the neighbourhood's share is listed instead.
    if (C.Refused) Fake<TFakeNetSetStatus>("FakeNetSetStatus")(L"HOST", "NetShareEnum", ERROR_ACCESS_DENIED);
    TNetTree* Engine = Make(C.Keys);
    TRecorder Window;
    ASSERT_TRUE(RunToEnd(Engine, Window));
    auto R = Rows(Engine->GetNodeList());
    ASSERT_GE(R.size(), 3u);
    // The rows after the network, workgroup and host are the host's shares.
    EXPECT_EQ(std::vector<TRow>(R.begin() + 3, R.end()), C.Expected);
    // Every buffer the fake library handed out has been freed.
    EXPECT_EQ(Fake<TFakeNetOutstandingBuffers>("FakeNetOutstandingBuffers")(), 0);
  }
}

// The system's own library, under whatever runs these tests: the operating system of
// this computer, asked by its name.
TEST_F(NetTreeTest, TheComputersOwnOperatingSystemFromTheSystemLibrary) {
  // Puts the system's own management library in place of the fake for this test.
  NetApiSetLibraryName(nullptr);
  const char* Own = LocalComputerName();
  ASSERT_TRUE(Own && *Own);
  Hood.AddServer(Hood.AddDomain(Hood.AddNetwork("Net"), "WG"), std::string("\\\\") + Own);
  TNetTree* Engine = Make("GetHostOS=1\r\n");
  TRecorder Window;
  ASSERT_TRUE(RunToEnd(Engine, Window));
  const auto R = Rows(Engine->GetNodeList());
  ASSERT_EQ(R.size(), 3u);
  ASSERT_EQ(R[2].InfoMask, hiOS);
  // Only the prefix is checked, because the version depends on the machine running the tests.
  EXPECT_EQ(R[2].Texts[0].rfind("\"Windows NT ", 0), 0u) << R[2].Texts[0];
}

// ---- The pool ----

// A neighbourhood where hosts finish in another order than they were found: slow,
// refused and unknown hosts among quick ones, in two workgroups.
void ScriptMixedNet(TFakeNeighbourhood& Hood, NetTreeTest& T, std::vector<std::string>& Hosts) {
  // Two workgroups of seven hosts: H00..H06 and H10..H16.
  const TNodeId Net = Hood.AddNetwork("Net");
  const FakeWkstaUser User[] = {{L"eve", L"D", L"", L""}};
  for (int G = 0; G < 2; ++G) {
    const TNodeId Group = Hood.AddDomain(Net, "WG" + std::to_string(G));
    for (int i = 0; i < 7; ++i) {
      const std::string Name = "H" + std::to_string(G) + std::to_string(i);
      const TNodeId Host = Hood.AddServer(Group, "\\\\" + Name);
      Hosts.push_back("\\\\" + Name);
      // Hosts with i % 3 == 2 (i = 2 and 5) get no share, address or user; the other five in each
      // group get all three.
      if (i % 3 != 2) {
        Hood.AddShare(Host, "s" + std::to_string(i));
        // For example, H13 resolves to 127.0.1.13.
        T.Resolves(Name, "127.0.1." + std::to_string(G * 10 + i));
        T.Fake<TFakeNetSetWkstaUsers>("FakeNetSetWkstaUsers")(Wide(Name).c_str(), User, 1);
      }
      // H04 and H14 cannot be opened, so their shares are not listed: 4 shares per group, 8 in
      // all.
      if (i == 4) Hood.SetOpenError(Host, ERROR_BAD_NETPATH);
      // Early hosts slowest, so that later ones finish first.
      std::lock_guard<std::mutex> L(Watch.Lock);
      // OS delay falls with i, from 28 ms for H00 to 4 ms for H06, so later hosts finish their OS
      // query first; odd hosts also wait 10 ms for users.
      Watch.DelayMs["OS:\\\\" + Name] = static_cast<DWORD>((7 - i) * 4);
      Watch.DelayMs["Users:\\\\" + Name] = static_cast<DWORD>((i % 2) * 10);
    }
  }
}

TEST_F(NetTreeTest, OnePoolThreadOrManyGiveTheSameListNotificationsAndLog) {
  struct TResult {
    std::vector<TRow> List;
    std::vector<std::string> Trace;
    std::vector<std::string> Log;
    std::vector<std::string> MacOrder;
    int MaxMac = 0;
    int MaxOS = 0;
    bool OffTheWalk = false;
  };
  std::vector<std::string> Hosts;
  // Each call resets the fixture and scripts a fresh neighbourhood, so both runs see the same
  // script.
  auto RunWith = [&](int Threads) {
    SetUp();
    TFakeNeighbourhood Local;
    Hosts.clear();
    ScriptMixedNet(Local, *this, Hosts);
    TNetTree* Engine =
        Make("GetHostIP=1\r\nGetHostMAC=1\r\nGetHostOS=1\r\nGetHostCurUsers=1\r\nHostInfoThreads=" +
             std::to_string(Threads) + "\r\n");
    TRecorder Window;
    DWORD Walker = 0;
    // The walker's id is taken when the start notice is handled, while ThreadId still names this
    // run's worker.
    Window.OnNote = [&](WPARAM, LPARAM L) {
      if (L == MN_RUN_STARTED) Walker = Engine->ThreadId;
    };
    TResult R;
    EXPECT_TRUE(RunToEnd(Engine, Window));
    R.List = Rows(Engine->GetNodeList());
    R.Trace = Window.Trace();
    R.Log = Log();
    std::lock_guard<std::mutex> G(Watch.Lock);
    R.MacOrder = Watch.MacOrder;
    R.MaxMac = Watch.MaxActive["MAC"];
    R.MaxOS = Watch.MaxActive["OS"];
    // True only when at least one query ran and none of them ran on the walking thread.
    R.OffTheWalk = Walker != 0 && !Watch.Threads.empty() && Watch.Threads.count(Walker) == 0;
    return R;
  };
  const TResult Serial = RunWith(1);
  const TResult Pooled = RunWith(16);
  // One network, two workgroups, fourteen hosts and eight shares give 25 rows.
  EXPECT_EQ(Serial.List.size(), 1u + 2u + 14u + 8u);
  EXPECT_EQ(Pooled.List, Serial.List);
  EXPECT_EQ(Pooled.Trace, Serial.Trace);
  EXPECT_EQ(Pooled.Log, Serial.Log);
  // Adapter queries one at a time and in walk order, the rest side by side.
  EXPECT_EQ(Pooled.MacOrder, Hosts);
  EXPECT_EQ(Pooled.MaxMac, 1);
  EXPECT_EQ(Serial.MaxOS, 1);
  EXPECT_GT(Pooled.MaxOS, 1);
  EXPECT_TRUE(Serial.OffTheWalk);
  EXPECT_TRUE(Pooled.OffTheWalk);
}

// A stop while a host's details are collected: that host is announced with the details
// done so far and without shares, nothing after it; the call in flight finishes later
// and its result is dropped.
TEST_F(NetTreeTest, StopDuringDetailsAnnouncesTheHostWaitedForAndNothingAfter) {
  // Both cases cover a single detail thread and a pool of 16.
  for (int Threads : {1, 16}) {
    SCOPED_TRACE(Threads);
    SetUp();
    TFakeNeighbourhood Local;
    const TNodeId Group = Local.AddDomain(Local.AddNetwork("Net"), "WG");
    for (const char* Name : {"A", "B", "C", "D"}) {
      Local.AddShare(Local.AddServer(Group, std::string("\\\\") + Name), "share");
      // Every host resolves to the same address, so the IP text is known for whichever host is
      // stopped.
      Resolves(Name, "127.0.0.9");
    }
    {
      std::lock_guard<std::mutex> G(Watch.Lock);
      // B's OS query is held until Release.
      Watch.BlockAt = "OS:\\\\B";
    }
    TNetTree* Engine =
        Make("GetHostIP=1\r\nGetHostOS=1\r\nGetHostCurUsers=1\r\nHostInfoThreads=" + std::to_string(Threads) + "\r\n");
    TRecorder Window;
    Engine->NotifyWnd = Window.Wnd();
    // Baseline for the workers left running when a stop stops waiting for them.
    const int AbandonedBefore = TLumidexTask::AbandonedWorkers();
    Engine->SetState(tsRunning);
    // B's OS query has arrived and is now held.
    ASSERT_EQ(WaitForSingleObject(Watch.Entered.Get(), WaitMs), WAIT_OBJECT_0);
    // The host before it is done with, so the one waited for is B.
    ASSERT_TRUE(PumpUntil([&] { return Window.Notes.size() >= 5; }, WaitMs));
    const ULONGLONG Start = GetTickCount64();
    // Stops while B's OS query is still held.
    Engine->SetState(tsStopped);
    // Far below the engine's stop timeout: nobody waited for the call in flight.
    EXPECT_LT(GetTickCount64() - Start, NetTreeStopTimeout / 2);
    // The end notice still arrives after the stop.
    ASSERT_TRUE(PumpUntil([&] { return Window.Count(MN_RUN_ENDED) == 1; }, WaitMs));

    const auto R = Rows(Engine->GetNodeList());
    // B is listed without its share, and C and D are absent.
    ASSERT_EQ(Names(R), (std::vector<std::string>{"Net", "WG", "\\\\A", "\\\\A\\share", "\\\\B"}));
    // Only the IP is set: OS was held, and users were never asked.
    EXPECT_EQ(R[4].InfoMask, hiIP);
    EXPECT_EQ(R[4].Texts, std::vector<std::string>{"\"127.0.0.9\""});
    EXPECT_EQ(Window.Trace().back(), "-2");
    // B is the last record announced before the end notice.
    EXPECT_EQ(Window.Trace()[Window.Trace().size() - 2], "\\\\B<WG");
    const auto Lines = Log();
    ASSERT_GE(Lines.size(), 3u);
    EXPECT_EQ(Lines[Lines.size() - 3], " Host: \"\\\\B\".");
    EXPECT_EQ(Lines[Lines.size() - 2], " Host \"\\\\B\" params: IP - \"127.0.0.9\", MAC - \"\", OS - \"\", Users - \"\".");
    EXPECT_EQ(Lines.back(), "Network scan stopped.");

    // The call in flight ends, its pool thread lets go and is no longer counted.
    SetEvent(Watch.Release.Get());
    // After Release the held call returns and the abandoned-worker count goes back to its
    // baseline.
    EXPECT_TRUE(PumpUntil([&] { return TLumidexTask::AbandonedWorkers() == AbandonedBefore; }, WaitMs));
    // The dropped result added no record.
    EXPECT_EQ(Engine->HeldRecords(), R.size());
    FEngine.reset();
    // Once the engine is destroyed, the buffer from the dropped call has been freed as well.
    EXPECT_EQ(Fake<TFakeNetOutstandingBuffers>("FakeNetOutstandingBuffers")(), 0);
  }
}

// ---- Record lifetime ----

// A window that has not pumped yet still holds notifications naming the old run's
// records when the next run starts: they stay readable until it handles that start.
TEST_F(NetTreeTest, RecordsOfTheLastRunLiveUntilTheWindowHandlesTheNextStart) {
  TSmallNet N(Hood);
  TNetTree* Engine = Make("");
  TRecorder Window;
  Engine->NotifyWnd = Window.Wnd();
  // Runs while nothing pumps, so every notice of this run is still queued.
  Engine->SetState(tsRunning);
  ASSERT_TRUE(WorkerEnded(Engine));
  EXPECT_EQ(Engine->HeldRecords(), 6u);
  // A second run while the first run's notices are unhandled keeps the old list: 6 + 6 = 12 held.
  Engine->SetState(tsRunning);
  ASSERT_TRUE(WorkerEnded(Engine));
  EXPECT_EQ(Engine->HeldRecords(), 12u);

  // Handled as the window does: at each start it empties its tree and looks again.
  std::vector<size_t> HeldAtStart;
  // Records the count when each start is handled, then asks for the list the way the window would.
  Window.OnNote = [&](WPARAM, LPARAM L) {
    if (L != MN_RUN_STARTED) return;
    HeldAtStart.push_back(Engine->HeldRecords());
    Engine->GetNodeList();
  };
  ASSERT_TRUE(PumpUntil([&] { return Window.Count(MN_RUN_ENDED) == 2; }, WaitMs));
  // Both starts still find 12 records; only after the second start and its records are handled
  // does the count fall to this run's 6.
  EXPECT_EQ(HeldAtStart, (std::vector<size_t>{12, 12}));
  EXPECT_EQ(Engine->HeldRecords(), 6u);
  // Every record was read as the window handled its notification, the old run's too.
  const auto Trace = Window.Trace();
  // The printer is read once for each run, including from the old run's records.
  EXPECT_EQ(std::count(Trace.begin(), Trace.end(), "\\\\TWO\\printer<\\\\TWO"), 2);

  // With no window, nobody can hold them: the old list goes at once.
  Engine->NotifyWnd = nullptr;
  Engine->SetState(tsRunning);
  ASSERT_TRUE(WorkerEnded(Engine));
  EXPECT_EQ(Engine->HeldRecords(), 6u);
}

// The main window suspends the run, the new window reads the list, then hears of the
// rest: no host is both in the list it read and announced to it afterwards.
TEST_F(NetTreeTest, WindowOpenedMidRunSeesEveryRecordOnce) {
  for (int Threads : {1, 16}) {
    SCOPED_TRACE(Threads);
    SetUp();
    TFakeNeighbourhood Local;
    const TNodeId Group = Local.AddDomain(Local.AddNetwork("Net"), "WG");
    // Eight hosts, each with one share.
    for (int i = 0; i < 8; ++i) Local.AddShare(Local.AddServer(Group, "\\\\H" + std::to_string(i)), "s");
    {
      std::lock_guard<std::mutex> G(Watch.Lock);
      // H3's user query is held, so the run is caught partway through the hosts.
      Watch.BlockAt = "Users:\\\\H3";
    }
    TNetTree* Engine = Make("GetHostCurUsers=1\r\nHostInfoThreads=" + std::to_string(Threads) + "\r\n");
    Engine->SetState(tsRunning);
    ASSERT_EQ(WaitForSingleObject(Watch.Entered.Get(), WaitMs), WAIT_OBJECT_0);

    // Suspends the run so the list read next and the notices that follow split cleanly.
    Engine->SetState(tsSuspended);
    const std::vector<std::string> Read = Names(Rows(Engine->GetNodeList()));
    TRecorder Window;
    // The new window is attached only after the list has been read, so it hears only of records
    // added later.
    Engine->NotifyWnd = Window.Wnd();
    Engine->SetState(tsRunning);
    // Lets H3's held query finish now that the run is resumed.
    SetEvent(Watch.Release.Get());
    ASSERT_TRUE(PumpUntil([&] { return Window.Count(MN_RUN_ENDED) == 1; }, RunMs));

    std::vector<std::string> Seen = Read;
    for (const TNote& Note : Window.Notes)
      if (Note.LParam == 1) Seen.push_back(Note.Name);
    // The list read plus the records heard afterwards gives the final list exactly, in order, with
    // no repeats or gaps.
    EXPECT_EQ(Seen, Names(Rows(Engine->GetNodeList())));
    // Two containers, eight hosts and eight shares.
    EXPECT_EQ(Seen.size(), 2u + 16u);
  }
}

// ---- A start right after a stop that gave up on a blocked walk ----

// The router's enumeration behind a gate: while armed, an open waits until released.
struct TWNetGate {
  // Inner is the neighbourhood's routing table; Table is the copy installed, with only the open
  // call replaced.
  TWNetApi Inner{};
  TWNetApi Table{};
  std::atomic<bool> Armed{false};
  THandle Entered{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  THandle Release{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
} WNetGate;

DWORD WINAPI GatedOpenEnum(DWORD Scope, DWORD Type, DWORD Usage, LPNETRESOURCEA Resource, LPHANDLE Enum) {
  // exchange clears Armed, so only the first open after arming is held; later opens go straight
  // through.
  if (WNetGate.Armed.exchange(false)) {
    SetEvent(WNetGate.Entered.Get());
    // Waits at most RunMs, so a gate never released cannot hold the worker forever.
    WaitForSingleObject(WNetGate.Release.Get(), RunMs);
  }
  return WNetGate.Inner.WNetOpenEnumA(Scope, Type, Usage, Resource, Enum);
}

TEST_F(NetTreeTest, AStartRightAfterAStopThatGaveUpBeginsOnceTheBlockedEnumerationReturns) {
  struct TOpenAtEnd {
    // Sets Release on every exit from the test, even a failed assertion, so the held worker can
    // finish.
    ~TOpenAtEnd() { SetEvent(WNetGate.Release.Get()); }
  } OpenAtEnd;
  TSmallNet N(Hood);
  WNetGate.Inner = WNetApi();  // the scripted neighbourhood's
  WNetGate.Table = WNetGate.Inner;
  WNetGate.Table.WNetOpenEnumA = &GatedOpenEnum;
  ResetEvent(WNetGate.Entered.Get());
  ResetEvent(WNetGate.Release.Get());
  WNetGate.Armed = true;
  SetWNetApi(&WNetGate.Table);
  TNetTree* Engine = Make("");
  TRecorder Window;
  Engine->NotifyWnd = Window.Wnd();
  // A short timeout, so the stop gives up on the held worker quickly.
  Engine->StopTimeout = 300;
  Engine->SetState(tsRunning);
  // The worker is now inside the first enumeration open, held by the gate.
  ASSERT_EQ(WaitForSingleObject(WNetGate.Entered.Get(), WaitMs), WAIT_OBJECT_0);
  Engine->SetState(tsStopped);  // gives up on the worker inside the enumeration
  // The end notice for the first run arrives even though its worker is still held.
  ASSERT_TRUE(PumpUntil([&] { return Window.Count(MN_RUN_ENDED) == 1; }, WaitMs));

  Engine->StopTimeout = WaitMs;  // what a start that waited for the old worker would wait
  const ULONGLONG Start = GetTickCount64();
  Engine->SetState(tsRunning);
  // The start returns within WaitMs / 4, 7500 ms, instead of waiting out the 30000 ms timeout.
  EXPECT_LT(GetTickCount64() - Start, WaitMs / 4);
  // The start is accepted: the state is running and no error is recorded.
  EXPECT_EQ(Engine->GetState(), tsRunning);
  EXPECT_EQ(Engine->GetLastErrorCode(), 0);
  // Pumps for 100 ms; only the first start notice has arrived, so the new run has not announced
  // itself while the old worker is held.
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(Window.Count(MN_RUN_STARTED), 1);

  // Releases the held enumeration, letting the old worker return and the new run proceed.
  SetEvent(WNetGate.Release.Get());
  ASSERT_TRUE(PumpUntil([&] { return Window.Count(MN_RUN_ENDED) == 2; }, RunMs));
  EXPECT_EQ(Window.Count(MN_RUN_STARTED), 2);
  // The second run lists the full small network.
  EXPECT_EQ(Names(Rows(Engine->GetNodeList())),
            (std::vector<std::string>{"Fake Network", "WORKGROUP", "\\\\ONE", "\\\\ONE\\docs", "\\\\TWO",
                                      "\\\\TWO\\printer"}));
  const std::vector<std::string> Trace = Window.Trace();
  ASSERT_GE(Trace.size(), 3u);
  // The first run announced no records between its start and end; the second start follows that
  // end.
  EXPECT_EQ(std::vector<std::string>(Trace.begin(), Trace.begin() + 3), (std::vector<std::string>{"-1", "-2", "-1"}));
  EXPECT_EQ(Trace.back(), "-2");
  // Puts back the default routing table; OpenAtEnd still sets Release as the test ends.
  SetWNetApi(nullptr);
}

}  // namespace
