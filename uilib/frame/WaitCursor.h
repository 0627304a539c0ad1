// TWaitCursor: the hourglass for the scope of a call into an engine.
#pragma once

#include <windows.h>

class TWaitCursor {
 public:
  TWaitCursor() : FOld(SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32514)))) {}  // IDC_WAIT
  ~TWaitCursor() { SetCursor(FOld ? FOld : LoadCursorA(nullptr, MAKEINTRESOURCEA(32512))); }  // IDC_ARROW
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;

 private:
  HCURSOR FOld;
};
