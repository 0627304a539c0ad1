// The connected users window's fixture: the window through the built library with a
// scripted module, and the office list most tests show.
// In a named namespace: each test file's fixture must be the same class.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "DpiProbe.h"
#include "HostSsnFilesWindow.h"
#include "ScriptedSessions.h"
#include "ScriptedWindowTest.h"
#include "common/ListText.h"
#include "common/VelWinShell.h"
#include "support/MessageBoxAnswer.h"
#include "support/SaveDialogAnswer.h"
#include "support/TaskPtr.h"
#include "support/TestSupport.h"
#include "uilib/frame/Dpi.h"
#include "uilib/windows/sessions/SessionRows.h"

namespace HostSsnFilesFmTests {

using TLines = std::vector<std::string>;
using TList = TScriptedSessions::TList;
using TUser = TScriptedSessions::TUser;
using TClose = TScriptedSessions::TClose;

// Two named users and one without a name: alice with two sessions and two files (one
// identifier above the signed range), bob with a session only, the nameless one with a
// file only.
inline TList Office() {
  return {
      {"alice",
       {{"\\\\PC1", 5, 1}, {"\\\\PC2", 3725, 90061}},
       {{7, "C:\\docs\\a.txt", 3, 0}, {3000000000u, "D:\\big.bin", 5, 2}}},
      {"bob", {{"PC3", 59, 60}}, {}},
      {"", {}, {{9, "E:\\x", 0, 1}}, true},
  };
}
inline const TLines OfficeOutline{
    "alice/0+",
    "  Sessions (2)/1+",
    "    \\\\PC1|00:00:05|00:00:01/2",
    "    \\\\PC2|01:02:05|1 d. 01:01:01/2",
    "  Files (2)/3+",
    "    C:\\docs\\a.txt|7|Read/Exec; Write|0/4",
    "    D:\\big.bin|3000000000|Read/Exec; Create/Write|2/4",
    "bob/0+",
    "  Sessions (1)/1+",
    "    PC3|00:00:59|00:01:00/2",
    "<Unnamed>/0+",
    "  Files (1)/3+",
    "    E:\\x|9||1/4",
};

class HostSsnFilesFmTest : public TScriptedWindowTest<TScriptedSessions, THostSsnFilesWindow> {
 protected:
  void OpenRunning(const TList& List) {
    Module->State = tsRunning;
    Module->SetHost("\\\\SERVER");
    OpenWindow();
    Module->Show(List);
  }
  // Clicks the close button and answers the question; FollowUp expects a message box after.
  void CloseAnswering(TQuestionAnswer& Answer) {
    W.ClickButton(IdSsnConnClose);
    Answer.Stop();
    ASSERT_TRUE(Answer.Seen);
  }
};

}  // namespace HostSsnFilesFmTests
