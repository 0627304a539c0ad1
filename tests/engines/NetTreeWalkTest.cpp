// The network tree scanner's walk of the scripted neighbourhood: record order, parents
// and notifications, and containers it cannot or must not walk.
#include "NetTreeFixture.h"

namespace {

using namespace NetTreeTests;

// ---- The walk ----

TEST_F(NetTreeTest, SmallNeighbourhoodGivesSixRecordsInWalkOrderWithParentsAndNotifications) {
  TSmallNet N(Hood);
  TNetTree* Engine = Make("");
  TRecorder Window;
  ASSERT_TRUE(RunToEnd(Engine, Window));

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
  EXPECT_EQ(Show(First->Next->Next->Comment), "\"first\"");
  EXPECT_EQ(Show(First->Next->Next->Next->Comment), "\"documents\"");
  EXPECT_EQ(First->Next->Next->InfoTexts, nullptr);

  EXPECT_EQ(Window.Trace(), (std::vector<std::string>{"-1", "Fake Network<", "WORKGROUP<Fake Network",
                                                      "\\\\ONE<WORKGROUP", "\\\\ONE\\docs<\\\\ONE",
                                                      "\\\\TWO<WORKGROUP", "\\\\TWO\\printer<\\\\TWO", "-2"}));
  EXPECT_EQ(Log(), (std::vector<std::string>{"Network scan started.", "Net container: \"Fake Network\".",
                                             "Workgroup/domain: \"WORKGROUP\".", " Host: \"\\\\ONE\".",
                                             " Host: \"\\\\TWO\".", "Network scan stopped."}));
  EXPECT_EQ(Hood.OpenHandles(), 0u);
  EXPECT_EQ(Engine->HeldRecords(), 6u);
}

// Containers that cannot be read, or must not be entered, are logged with 1051 and
// skipped; the walk goes on with what follows them.
TEST_F(NetTreeTest, ContainersItCannotOrMustNotWalkAreLoggedAndSkipped) {
  const std::string Top = "ERROR: Can't scan container \"";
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
         H.SetOpenError(TFakeNeighbourhood::kTop, ERROR_NO_NETWORK);
       },
       {},
       {Error("", ERROR_NO_NETWORK)}},
      {"a container inside itself",
       [](TFakeNeighbourhood& H) {
         const TNodeId Net = H.AddNetwork("Net");
         const TNodeId Group = H.AddDomain(Net, "LOOP");
         H.Add(Group, RESOURCETYPE_ANY, RESOURCEDISPLAYTYPE_DOMAIN, RESOURCEUSAGE_CONTAINER, "loop", "", "", "Net");
         H.AddServer(H.AddDomain(Net, "NEXT"), "\\\\AFTER");
       },
       {"Net", "LOOP", "loop", "NEXT", "\\\\AFTER"},
       {Error("loop", NetTreeErrorContainerLoop)}},
      {"a provider asking for no more room than it has",
       [](TFakeNeighbourhood& H) {
         const TNodeId Net = H.AddNetwork("Net");
         H.SetMoreData(H.AddDomain(Net, "STUCK"), 16384);
         H.AddDomain(Net, "NEXT");
       },
       {"Net", "STUCK", "NEXT"},
       {Error("STUCK", ERROR_MORE_DATA)}},
      {"a provider asking for an oversized buffer",
       [](TFakeNeighbourhood& H) {
         const TNodeId Net = H.AddNetwork("Net");
         H.SetMoreData(H.AddDomain(Net, "HUGE"), 2 * 1024 * 1024);
       },
       {"Net", "HUGE"},
       {Error("HUGE", ERROR_MORE_DATA)}},
      {"an entry larger than the first buffer is read after growing",
       [](TFakeNeighbourhood& H) {
         const TNodeId Net = H.AddNetwork("Net");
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
         H.SetEnumError(Group, ERROR_ACCESS_DENIED, 1);
       },
       {"Net", "HALF", "\\\\SEEN"},
       {Error("HALF", ERROR_ACCESS_DENIED)}},
      {"a host's share list failing after one share",
       [](TFakeNeighbourhood& H) {
         const TNodeId Host = H.AddServer(H.AddDomain(H.AddNetwork("Net"), "WG"), "\\\\HOST");
         H.AddShare(Host, "seen");
         H.AddShare(Host, "unseen");
         H.SetEnumError(Host, ERROR_NETNAME_DELETED, 1);
       },
       {"Net", "WG", "\\\\HOST", "\\\\HOST\\seen"},
       {Error("\\\\HOST", ERROR_NETNAME_DELETED)}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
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
  for (int Level = 2; Level <= 18; ++Level)
    Parent = Hood.Add(Parent, RESOURCETYPE_ANY, RESOURCEDISPLAYTYPE_GENERIC, RESOURCEUSAGE_CONTAINER,
                      "L" + std::to_string(Level));
  TNetTree* Engine = Make("");
  TRecorder Window;
  ASSERT_TRUE(RunToEnd(Engine, Window));
  const auto Listed = Names(Rows(Engine->GetNodeList()));
  ASSERT_EQ(Listed.size(), 17u);  // L1 .. L17: the sixteenth level's contents are listed, no more
  EXPECT_EQ(Listed.back(), "L17");
  const auto Lines = Log();
  EXPECT_NE(std::find(Lines.begin(), Lines.end(),
                      "ERROR: Can't scan container \"L17\". Code: " + std::to_string(NetTreeErrorTooDeep) +
                          ". Description: " + GetSysErrorText(NetTreeErrorTooDeep)),
            Lines.end());
}

}  // namespace
