// The TCP/UDP connections window's fixture: the window through the built library with a
// scripted module, the addresses the rows use and numbered rows.
// In a named namespace: each test file's fixture must be the same class.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "DpiProbe.h"
#include "HostSNMPConnWindow.h"
#include "NetTreeWindow.h"
#include "ScriptedConns.h"
#include "ScriptedWindowTest.h"
#include "common/ListText.h"
#include "common/VelWinShell.h"
#include "netlib/VelNetUtils.h"
#include "support/SaveDialogAnswer.h"
#include "support/TaskPtr.h"
#include "support/TestSupport.h"
#include "uilib/images/TreeImages.h"

namespace HostSNMPConnFmTests {

using TRow = TConnWindow::TRow;
using TRows = std::vector<TRow>;
using TRecords = std::vector<TConnInfo>;

inline const uint32_t Loopback = ConnAddr(127, 0, 0, 1);
inline const uint32_t Any = ConnAddr(0, 0, 0, 0);
inline const uint32_t Lan = ConnAddr(192, 168, 1, 20);

class HostSNMPConnFmTest : public TScriptedWindowTest<TScriptedConns, TConnWindow> {
 protected:
  // Count rows of TCP connections with distinct local ports from FirstPort.
  static TRecords Numbered(int Count, int FirstPort = 1000) {
    TRecords Out;
    for (int i = 0; i < Count; ++i) Out.push_back(TcpConn(Loopback, FirstPort + i, Lan, 80, 5));
    return Out;
  }
  // HighlightChanges in the settings file, before the window opens (or is told).
  void SetHighlight(bool On) {
    ASSERT_TRUE(WriteWholeFile(Settings.Path, std::string("[HostSNMPConn]\r\nHighlightChanges=") + (On ? "1" : "0") +
                                                  "\r\n"));
  }
  std::vector<COLORREF> RowColors() const {
    std::vector<COLORREF> Out;
    for (int i = 0; i < W.RowCount(); ++i) Out.push_back(W.RowColor(i));
    return Out;
  }
};

}  // namespace HostSNMPConnFmTests
