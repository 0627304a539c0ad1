// The program's message loop.
#include "shell/MessageLoop.h"

#include "shell/UiLibBinding.h"

int RunMessageLoop(const TUiLibBinding& Library) {
  MSG Msg{};
  BOOL Got;
  while ((Got = GetMessageA(&Msg, nullptr, 0, 0)) != 0) {
    if (Got == -1) return static_cast<int>(GetLastError());
    // Asked afresh each time: the library comes and goes with its windows.
    if (Library.PreTranslate(Msg)) continue;
    TranslateMessage(&Msg);
    DispatchMessageA(&Msg);
  }
  return static_cast<int>(Msg.wParam);
}
