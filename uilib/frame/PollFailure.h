// TPollFailure: a monitor window's note of failing polls, for its status bar: the
// error with the local time the failures began.
#pragma once

#include <windows.h>

#include <string>

class TPollFailure {
 public:
  // A failed poll: the first of a series notes the time.
  void Failed();
  // A good poll, or a run's start or end.
  void Clear() { FSince.clear(); }
  bool Active() const { return !FSince.empty(); }
  // Code's text; while polls fail, put into Format with the time they began
  // (Format: error text, then time).
  std::string Text(const std::string& Format, DWORD Code) const;

 private:
  std::string FSince;
};
