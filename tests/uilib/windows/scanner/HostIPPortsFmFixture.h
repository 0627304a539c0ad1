// The IP ports scanner window's fixture: the window through the built library with a
// scripted module, read back through the controls' own messages; the grids' columns.
// In a named namespace: each test file's fixture must be the same class.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DpiProbe.h"
#include "ScannerWindow.h"
#include "ScriptedScanner.h"
#include "ScriptedWindowTest.h"
#include "NetTreeWindow.h"
#include "common/Handles.h"
#include "common/ListText.h"
#include "common/VelFileUtils.h"
#include "common/VelIniFiles.h"
#include "common/VelWinShell.h"
#include "engines/HostIPPorts.h"
#include "support/SaveDialogAnswer.h"
#include "support/TaskPtr.h"
#include "support/TestSupport.h"

namespace IPPortsFmTests {

using TPorts = std::vector<TScriptedScanner::TPort>;

class HostIPPortsFmTest : public TScriptedWindowTest<TScriptedScanner, TScannerWindow> {
 protected:
  std::vector<std::string> Column(HWND Grid, int Col) const {
    std::vector<std::string> Out;
    for (int Row = 1; Row < TScannerWindow::RowCount(Grid); ++Row) Out.push_back(TScannerWindow::Cell(Grid, Col, Row));
    return Out;
  }
};

// The host names in the order the host grid shows them.
inline std::vector<std::string> HostNames(HWND Hosts) {
  std::vector<std::string> Out;
  for (int Row = 1; Row < TScannerWindow::RowCount(Hosts); ++Row) {
    const std::string Cell = TScannerWindow::Cell(Hosts, 0, Row);
    Out.push_back(Cell.substr(0, Cell.rfind("\r\n")));
  }
  return Out;
}

inline std::vector<std::string> PortColumn(HWND Ports) {
  std::vector<std::string> Out;
  for (int Row = 1; Row < TScannerWindow::RowCount(Ports); ++Row) Out.push_back(TScannerWindow::Cell(Ports, 0, Row));
  return Out;
}

}  // namespace IPPortsFmTests
