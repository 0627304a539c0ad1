// The network tree window's commands: the scan button, the window without a module, the
// popup menu and "Open", languages.
#include "NetTreeFmFixture.h"

namespace {

using namespace NetTreeFmTests;

TEST_F(NetTreeFmTest, ScanButtonStopsARunOrClearsTheTreeAndStartsOne) {
  OpenWindow();
  Module->StartRun();
  ScriptNeighbourhood();
  Module->AnnounceAll();
  W.Pump();
  ASSERT_EQ(W.Nodes().size(), 10u);

  // Running: a click only stops; the nodes stay.
  W.ClickScan();
  EXPECT_EQ(Module->StateRequests, (std::vector<int>{tsStopped}));
  EXPECT_EQ(W.Nodes().size(), 10u);
  Module->EndRun();
  W.Pump();
  EXPECT_EQ(W.ButtonImage(IdNetTreeScan), imgTreeScanStart);
  EXPECT_EQ(W.Hint(IdNetTreeScan), "Start scanning");
  EXPECT_EQ(W.StatusText(NetTreePanelState), "Scanning stopped");

  // Stopped: the tree empties, the settings are read again and a run starts.
  Module->StateRequests.clear();
  W.ClickScan();
  EXPECT_TRUE(W.Nodes().empty());
  EXPECT_EQ(Module->SettingsLoads, 1);
  EXPECT_EQ(Module->StateRequests, (std::vector<int>{tsRunning}));
  EXPECT_EQ(W.ButtonImage(IdNetTreeScan), imgTreeScanStop);
  // Accepted, but the run has not begun: the last run's worker may still be on its way
  // out, and its end may still come.
  EXPECT_EQ(W.StatusText(NetTreePanelState), "Starting...");
  PostMessageA(W.Form, WM_MODULE_NOTIFY, 0, MN_RUN_ENDED);
  W.Pump();
  EXPECT_EQ(W.ButtonImage(IdNetTreeScan), imgTreeScanStop);
  EXPECT_EQ(W.StatusText(NetTreePanelState), "Starting...");
  Module->StartRun();
  W.Pump();
  EXPECT_EQ(W.StatusText(NetTreePanelState), "Scanning in progress...");

  // A start the module refuses shows why.
  Module->State = tsStopped;
  Module->StartError = ERROR_NOT_ENOUGH_MEMORY;
  W.ClickScan();
  EXPECT_EQ(W.ButtonImage(IdNetTreeScan), imgTreeScanStart);
  EXPECT_EQ(W.StatusText(NetTreePanelState), GetSysErrorText(ERROR_NOT_ENOUGH_MEMORY));
}

TEST_F(NetTreeFmTest, WithoutModuleTheWindowStaysEmptyAndTheButtonDoesNothing) {
  ASSERT_TRUE(W.Open(nullptr));
  EXPECT_EQ(TNetTreeWindow::Text(W.Form), "Network tree - Lumidex");
  EXPECT_EQ(W.Sections(), (TSections{{"Remote name", 230, -1}, {"Comment", 150, -1}}));
  EXPECT_EQ(W.ButtonImage(IdNetTreeScan), imgTreeScanStop);  // the layout's image
  EXPECT_EQ(W.Hint(IdNetTreeScan), "");
  EXPECT_EQ(W.ButtonImage(IdNetTreeConnClose), imgConnClose);
  EXPECT_FALSE(W.ButtonEnabled(IdNetTreeConnClose));
  EXPECT_EQ(W.StatusText(NetTreePanelHosts), "Hosts");
  EXPECT_EQ(W.StatusText(NetTreePanelState), "");
  W.ClickScan();
  TNetNode* Host = Module->Add(nullptr, 2, "\\\\H");
  SendMessageA(W.Form, WM_MODULE_NOTIFY, 0, MN_RUN_STARTED);
  SendMessageA(W.Form, WM_MODULE_NOTIFY, reinterpret_cast<WPARAM>(Host), 0);
  EXPECT_TRUE(W.Nodes().empty());
  EXPECT_TRUE(Module->StateRequests.empty());
  EXPECT_EQ(Module->ListRequests, 0);
}

TEST_F(NetTreeFmTest, RightClickSelectsAndOffersTheMenuOnlyForHostsAndShares) {
  OpenWindow();
  Module->StartRun();
  ScriptNeighbourhood();
  Module->AnnounceAll();
  W.Pump();
  struct TCase {
    const char* Name;
    bool Menu;
  };
  const TCase Cases[] = {
      {"\\\\ALPHA", true}, {"\\\\ALPHA\\DOCS", true}, {"WORKGROUP", false}, {"Microsoft Windows Network", false},
      {"CORP", false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    HTREEITEM Item = nullptr;
    for (const auto& N : W.Nodes())
      if (std::strcmp(reinterpret_cast<const TNetNode*>(N.Data)->RemoteName, Case.Name) == 0) Item = N.Item;
    ASSERT_NE(Item, nullptr);
    SendMessageA(W.Tree, TVM_SELECTITEM, TVGN_CARET, 0);
    TPopupMenuWatch Watch;
    W.RightClick(Item);  // a shown menu is closed by the watch before this returns
    Watch.Stop();
    EXPECT_EQ(reinterpret_cast<HTREEITEM>(SendMessageA(W.Tree, TVM_GETNEXTITEM, TVGN_CARET, 0)), Item);
    EXPECT_EQ(Watch.Seen, Case.Menu);
    if (Case.Menu) {
      EXPECT_EQ(Watch.Items, (std::vector<std::string>{Case.Name, "-", "Open", "-", "Copy\tCtrl+C", "-",
                                                        "Save list...\tCtrl+S"}));
      EXPECT_EQ(Watch.Enabled, (std::vector<bool>{false, false, true, false, true, false, true}));
      EXPECT_TRUE(Watch.FirstHasBitmap);
    }
  }
  // Below the last node: the list commands alone.
  RECT Client{};
  GetClientRect(W.Tree, &Client);
  POINT Empty{Client.right / 2, Client.bottom - 2};
  ClientToScreen(W.Tree, &Empty);
  TPopupMenuWatch Watch;
  SendMessageA(W.Tree, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(W.Tree), MAKELPARAM(Empty.x, Empty.y));
  Watch.Stop();
  ASSERT_TRUE(Watch.Seen);
  EXPECT_EQ(Watch.Items, (std::vector<std::string>{"Copy\tCtrl+C", "-", "Save list...\tCtrl+S"}));
}

TEST_F(NetTreeFmTest, OpenRefusesANameThatIsNotAServerOrShare) {
  const char* const Names[] = {
      "HOST",          "\\\\",         "\\\\a\\b\\c", "\\\\a/b",  "\\\\a:b",   "\\\\.",
      "\\\\..",        "\\\\a\\..",    "\\\\a\\.",    "\\\\a\\",  "\\\\\\a",   "C:\\temp",
      "\\\\a\\b:c",    "\\host",
  };
  for (const char* Name : Names) EXPECT_FALSE(IsOpenableNetName(Name)) << Name;
  EXPECT_TRUE(IsOpenableNetName("\\\\host"));
  EXPECT_TRUE(IsOpenableNetName("\\\\host\\share$"));
  EXPECT_TRUE(IsOpenableNetName("\\\\127.0.0.1\\a.b"));

  // Through the window: the menu's name is kept, and a refused one says why.
  OpenWindow();
  Module->StartRun();
  std::vector<TNetNode*> Hosts;
  for (const char* Name : {"HOST", "\\\\a\\b\\c", "\\\\a/b", "\\\\..", "C:\\temp"})
    Hosts.push_back(Module->Add(nullptr, 2, Name));
  Module->AnnounceAll();
  W.Pump();
  const std::string Reason = GetSysErrorText(ERROR_BAD_NETPATH);
  for (TNetNode* Host : Hosts) {
    SCOPED_TRACE(Host->RemoteName);
    {
      TPopupMenuWatch Watch;
      W.RightClick(W.ItemOf(Host));
      Watch.Stop();
      ASSERT_TRUE(Watch.Seen);
    }
    TMessageBoxAnswer Box(IDOK);
    SendMessageA(W.Form, WM_COMMAND, MAKEWPARAM(IdNetTreeOpen, 0), 0);
    Box.Stop();
    ASSERT_TRUE(Box.Seen);
    EXPECT_EQ(Box.Caption, "Network tree - Lumidex");
    EXPECT_EQ(Box.Owner, W.Form);
    EXPECT_TRUE(Box.HasIcon);
    // The box shows the name, then the reason on a line of its own.
    EXPECT_NE(Box.Text.find(Host->RemoteName), std::string::npos) << Box.Text;
    EXPECT_NE(Box.Text.find(Reason), std::string::npos) << Box.Text;
    // The window is active again before the next menu: a late activation would close it.
    PumpUntil([&] { return GetForegroundWindow() == W.Form && GetActiveWindow() == W.Form; }, 5000);
  }
}

TEST_F(NetTreeFmTest, PopupKeepsItsOwnCopyOfTheName) {
  OpenWindow();
  Module->StartRun();
  TNetNode* Host = Module->Add(nullptr, 2, "C:\\kept");
  Module->AnnounceAll();
  W.Pump();
  {
    TPopupMenuWatch Watch;
    W.RightClick(W.ItemOf(Host));
  }
  // The next run lets the record go before "Open" is clicked.
  Module->StartRun();
  W.Pump();
  ASSERT_EQ(Module->FreedRuns, 1);
  TMessageBoxAnswer Box(IDOK);
  SendMessageA(W.Form, WM_COMMAND, MAKEWPARAM(IdNetTreeOpen, 0), 0);
  Box.Stop();
  ASSERT_TRUE(Box.Seen);
  EXPECT_NE(Box.Text.find("C:\\kept"), std::string::npos) << Box.Text;
}

TEST_F(NetTreeFmTest, LanguageChangesTitlesAtOnceAndStateTextsAtTheNextUpdate) {
  Module->HostInfoMask = 15;
  OpenWindow();
  Module->StartRun();
  TNetNode* Host = Module->Add(nullptr, 2, "\\\\H");
  Module->AnnounceAll();
  Module->EndRun();
  W.Pump();
  ASSERT_EQ(W.StatusText(NetTreePanelState), "Scanning stopped");

  UseLanguage(GetProgramDir() + "Deutsch.ini");
  SendMessageA(W.Form, WM_WINDOW_NOTIFY, 0, 2);
  EXPECT_EQ(TNetTreeWindow::Text(W.Form), "Netzwerkbaum - Lumidex");
  std::vector<std::string> Titles;
  for (const auto& S : W.Sections()) Titles.push_back(S.Title);
  EXPECT_EQ(Titles, (std::vector<std::string>{"Remote-Name", "Kommentar", "IP-Adresse", "MAC-Adresse",
                                               "Betriebssystem", "Angemeldete Benutzer"}));
  EXPECT_EQ(W.StatusText(NetTreePanelState), "Scanning stopped");
  {
    TPopupMenuWatch Watch;
    W.RightClick(W.ItemOf(Host));
    Watch.Stop();
    ASSERT_EQ(Watch.Items.size(), 7u);
    EXPECT_EQ(Watch.Items[2], "Öffnen");
    EXPECT_EQ(Watch.Items[4], "Kopieren\tCtrl+C");
  }
  Module->EndRun();
  W.Pump();
  EXPECT_EQ(W.StatusText(NetTreePanelState), "Suche beendet");
  EXPECT_EQ(W.StatusText(NetTreePanelHosts), "Hosts: 1");
  EXPECT_EQ(W.Hint(IdNetTreeScan), "Suche starten");
}

}  // namespace
