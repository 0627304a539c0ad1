// TPollingTask: the monitors' poll loop, their failure turns and their interval setting.
#include "engines/PollingTask.h"

#include "common/Settings.h"
#include "common/VelIniFiles.h"

TPollingTask::TPollingTask(int32_t DefaultInterval)
    : UpdateInterval(DefaultInterval), FDefaultInterval(DefaultInterval) {}

void TPollingTask::RunPolls() {
  FPacer.Reset();
  while (Checkpoint()) {
    const TPollOutcome Outcome = PollOnce();
    if (Outcome == TPollOutcome::Stopped || !Checkpoint()) break;
    if (Outcome == TPollOutcome::Failed)
      SendNotify(static_cast<WPARAM>(FPollCode), MN_POLL_FAILED);
    else
      SendNotify(PolledList(), 0);
    if (!FPacer.Wait(UpdateInterval, WaitStep, [this] { return Checkpoint(); })) break;
  }
}

void TPollingTask::NotePoll(DWORD Code) {
  FPollCode = Code;
  switch (FPacer.Polled(Code)) {
    case TPollPacer::TTurn::Failing:
      WriteLog(PollFailedLogLine(Code));
      break;
    case TPollPacer::TTurn::Recovered:
      WriteLog(PollResumedLogLine());
      break;
    default:
      break;
  }
}

void TPollingTask::ReadUpdateInterval(const TIniFile& Ini, const char* Section) {
  const int32_t Interval = Ini.ReadInteger(Section, KeyUpdateTimeInterval, FDefaultInterval);
  if (Interval > 0)
    UpdateInterval = Interval;
  else if (State.load() != tsStopped)
    SetState(tsStopped);  // a running monitor ends, and says so
}
