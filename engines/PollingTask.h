// TPollingTask: a monitor's run: poll, log the turns to failing and back, hand the
// window the list or the failure, and wait in steps, backing off after failed polls.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "common/LmTask.h"
#include "common/PollPacer.h"

class TIniFile;

class TPollingTask : public TLumidexTask {
 public:
  enum class TPollOutcome { Done, Failed, Stopped };

  explicit TPollingTask(int32_t DefaultInterval);

  std::atomic<int32_t> UpdateInterval;
  // One step of the wait between polls; nil sleeps TPollPacer::StepMs. Set while stopped.
  std::function<void()> WaitStep;

 protected:
  // Worker: polls until the run ends. A failed poll keeps the list and the run: it is
  // taken again, less often. After each poll the window is sent the list (it copies the
  // list while the worker waits; no lock is held) or the failure's code.
  void RunPolls();
  // One poll; Failed only after NotePoll with the failure's code.
  virtual TPollOutcome PollOnce() = 0;
  // The first record of the list the window is sent after a good poll.
  virtual WPARAM PolledList() = 0;
  // The log lines of a turn to failing polls and back.
  virtual std::string PollFailedLogLine(DWORD Code) = 0;
  virtual std::string PollResumedLogLine() = 0;

  // For the poll, where its turn belongs in the log: its code (0: it worked), a turn
  // logged once.
  void NotePoll(DWORD Code);
  // The interval of Section: a positive one is taken, any other stops a run.
  void ReadUpdateInterval(const TIniFile& Ini, const char* Section);

  TPollPacer FPacer;

 private:
  const int32_t FDefaultInterval;
  DWORD FPollCode = 0;  // the last poll's, for the window (worker)
};
