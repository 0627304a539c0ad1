// TPollPacer: a monitor's wait between polls, backing off after failed polls, and the
// turns from good polls to failed ones and back that the monitor logs once each.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

class TPollPacer {
 public:
  // The wait is taken in steps of this length, the run state looked at after each.
  static constexpr DWORD StepMs = 100;
  // The longest wait after failed polls (a longer interval of the settings stays).
  static constexpr DWORD MaxBackoffMs = 30000;

  enum class TTurn { None, Failing, Recovered };

  // One poll's code (0: it worked). Failing when a failure begins or its code changes;
  // Recovered at the first good poll after failed ones. Worker only.
  TTurn Polled(DWORD Code);
  // Forgets the failures without a turn (a new run, another host). Worker only.
  void Reset();
  bool Failing() const { return FFailures > 0; }

  // The wait before the next poll: the interval taken up to whole steps (at least one),
  // doubled for each failed poll in a row up to MaxBackoffMs.
  DWORD WaitMs(int32_t Interval) const;
  // Waits WaitMs in steps (Step, or a sleep of StepMs when nil), asking GoOn after each
  // and reading Interval anew, so that a change of the settings counts at once. Ends
  // early when woken. False when GoOn said no.
  bool Wait(const std::atomic<int32_t>& Interval, const std::function<void()>& Step,
            const std::function<bool()>& GoOn);
  // Any thread: the wait under way, or else the next one, ends at once.
  void Wake() { FWake = true; }

 private:
  std::atomic<bool> FWake{false};
  unsigned FFailures = 0;
  DWORD FCode = 0;
};

// A system error's text as one log line: line breaks and other control characters
// become blanks.
std::string ErrorLogText(DWORD Code);
