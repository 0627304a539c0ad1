// The program's message loop, which lets the window library handle keyboard
// navigation of its windows before a message is translated and dispatched.
#pragma once

#include <windows.h>

class TUiLibBinding;

// Runs until the quit message arrives; its wParam is the result (or the system's code
// when the loop itself fails).
int RunMessageLoop(const TUiLibBinding& Library);
