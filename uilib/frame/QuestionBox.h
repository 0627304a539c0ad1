// A Yes/No question in a message box captioned with the program's name, whose default
// answer is No and which Escape answers with No too (a plain Yes/No box ignores it).
#pragma once

#include <windows.h>

#include <string>

// True only for Yes.
bool AskYesNo(HWND Owner, const std::string& Text);
