// Fails a test within seconds when a dialog box that it did not ask for appears in the
// test program or in a program the test started: such a box waits for a click that
// never comes, and the test would otherwise hang until CTest's limit with no word of
// the cause. The guard reads the box's texts into the failure and closes it.
#pragma once

#include <windows.h>

// While one of these lives a test expects a dialog box (the answering helpers hold
// one), and the guard leaves every box alone.
class TDialogExpected {
 public:
  TDialogExpected();
  ~TDialogExpected();
  TDialogExpected(const TDialogExpected&) = delete;
  TDialogExpected& operator=(const TDialogExpected&) = delete;
};

namespace DialogGuard {

// A box a helper has answered: it may take a moment to close, and is not reported.
void Answered(HWND Box);
// A program the test started, whose boxes are watched as well.
void Watch(DWORD ProcessId);
// Starts the watcher for this test program (once); the programs that show windows
// start it before their first test.
void Start();

}  // namespace DialogGuard
