// The network tree window's fixtures: the window through the built library with a
// scripted module, a neighbourhood most tests use, and one whose columns sort by kind.
// In a named namespace: each test file's fixture must be the same class.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DpiProbe.h"
#include "NetTreeWindow.h"
#include "ScriptedNetTree.h"
#include "ScriptedWindowTest.h"
#include "common/ListText.h"
#include "common/VelFileUtils.h"
#include "common/VelWinShell.h"
#include "support/MessageBoxAnswer.h"
#include "support/SaveDialogAnswer.h"
#include "support/TestSupport.h"
#include "uilib/frame/Dpi.h"
#include "uilib/images/ImageCanvas.h"
#include "uilib/windows/nettree/NetTreeNodes.h"
#include "uilib/images/TreeImages.h"

namespace NetTreeFmTests {

using TSections = std::vector<TNetTreeWindow::TSection>;
using TLines = std::vector<std::string>;
using TInfo = TScriptedNetTree::TInfo;

class NetTreeFmTest : public TScriptedWindowTest<TScriptedNetTree, TNetTreeWindow> {
 protected:

  // The neighbourhood of most tests: a network with a workgroup of two hosts, one with
  // a share of every kind, and a domain.
  void ScriptNeighbourhood() {
    Net = Module->Add(nullptr, 6, "Microsoft Windows Network");
    Group = Module->Add(Net, 5, "WORKGROUP");
    Alpha = Module->Add(Group, 2, "\\\\ALPHA", "File server", skUnknown, 1, {{"10.0.0.1"}});
    Module->Add(Alpha, 3, "\\\\ALPHA\\DOCS", "Documents", skDisk);
    Module->Add(Alpha, 3, "\\\\ALPHA\\LaserJet", nullptr, skPrint);
    Module->Add(Alpha, 3, "\\\\ALPHA\\IPC$", "Remote IPC", skIPC);
    Module->Add(Alpha, 3, "\\\\ALPHA\\odd", nullptr, skUnknown);
    Module->Add(Alpha, 3, "\\\\ALPHA\\dev", nullptr, skDevice);
    Beta = Module->Add(Group, 2, "\\\\BETA", nullptr, skUnknown, 1, {TScriptedNetTree::NilInfo});
    Module->Add(Net, 1, "CORP");
  }
  const TLines NeighbourhoodOutline{
      "Microsoft Windows Network/6+",
      "  WORKGROUP/5+",
      "    ALPHA/2",
      "      DOCS/3",
      "      LaserJet/13",
      "      IPC$/14",
      "      odd/12",
      "      dev/0",
      "    BETA/2",
      "  CORP/1",
  };

  TNetNode* Net = nullptr;
  TNetNode* Group = nullptr;
  TNetNode* Alpha = nullptr;
  TNetNode* Network = nullptr;
  TNetNode* Beta = nullptr;
};

// A neighbourhood whose columns sort by kind: names as text without regard to case with
// numbers in them as numbers, addresses by value (IPv4 first), empty cells last.
class NetTreeSortTest : public NetTreeFmTest {
 protected:
  void ScriptSortable() {
    Network = Module->Add(nullptr, 6, "Network");
    Beta = Module->Add(Network, 5, "beta-group");
    Module->Add(Beta, 2, "\\\\host10", "b", skUnknown, 1, {{"10.0.0.10"}});
    Module->Add(Beta, 2, "\\\\Host9", nullptr, skUnknown, 1, {{"10.0.0.9"}});
    Module->Add(Beta, 2, "\\\\host2", "a", skUnknown, 1, {TScriptedNetTree::NilInfo});
    Module->Add(Beta, 2, "\\\\h-v6", "c", skUnknown, 1, {{"fe80::1"}});
    TNetNode* Alpha = Module->Add(Network, 5, "Alpha");
    TNetNode* Zeta = Module->Add(Alpha, 2, "\\\\zeta", "z", skUnknown, 1, {{"192.168.1.1"}});
    Module->Add(Zeta, 3, "\\\\zeta\\DOCS", "x", skDisk);
    Module->Add(Zeta, 3, "\\\\zeta\\alpha", nullptr, skDisk);
  }
  void OpenSortable() {
    Module->HostInfoMask = 1;
    OpenWindow();
    Module->StartRun();
    ScriptSortable();
    Module->AnnounceAll();
    W.Pump();
  }
  TNetNode* Network = nullptr;
  TNetNode* Beta = nullptr;
};

}  // namespace NetTreeFmTests
