// TPollFailure: the status bar's text of failing polls.
#include "uilib/frame/PollFailure.h"

#include <cstdio>

#include "common/VelStrUtils.h"
#include "common/VelWinShell.h"

// Returns at once while a series is active, so FSince keeps the time of the first failure until
// Clear empties it.
void TPollFailure::Failed() {
  if (Active()) return;
  SYSTEMTIME Now{};
  GetLocalTime(&Now);
  char Time[16];
  std::snprintf(Time, sizeof(Time), "%02u:%02u:%02u", static_cast<unsigned>(Now.wHour),
                static_cast<unsigned>(Now.wMinute), static_cast<unsigned>(Now.wSecond));
  FSince = Time;
}

std::string TPollFailure::Text(const std::string& Format, DWORD Code) const {
  const std::string Error = GetSysErrorText(Code);
  // With no active series the plain error text comes back and Format goes unused.
  return Active() ? FormatMsg(Format, {Error, FSince}) : Error;
}
