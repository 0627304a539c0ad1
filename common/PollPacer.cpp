// TPollPacer: the wait between polls with its back-off, and failure turns.
#include "common/PollPacer.h"

#include "common/VelWinShell.h"

TPollPacer::TTurn TPollPacer::Polled(DWORD Code) {
  if (Code == 0) {
    const bool Was = FFailures > 0;
    FFailures = 0;
    FCode = 0;
    return Was ? TTurn::Recovered : TTurn::None;
  }
  const bool New = FFailures == 0 || Code != FCode;
  if (FFailures < 32) ++FFailures;
  FCode = Code;
  return New ? TTurn::Failing : TTurn::None;
}

void TPollPacer::Reset() {
  FFailures = 0;
  FCode = 0;
}

DWORD TPollPacer::WaitMs(int32_t Interval) const {
  const DWORD Steps = Interval <= 0 ? 1 : (static_cast<DWORD>(Interval) + StepMs - 1) / StepMs;
  const DWORD Base = Steps * StepMs;
  if (FFailures == 0 || Base >= MaxBackoffMs) return Base;
  DWORD Wait = Base;
  for (unsigned i = 0; i < FFailures && Wait < MaxBackoffMs; ++i) Wait *= 2;
  return Wait < MaxBackoffMs ? Wait : MaxBackoffMs;
}

bool TPollPacer::Wait(const std::atomic<int32_t>& Interval, const std::function<void()>& Step,
                      const std::function<bool()>& GoOn) {
  DWORD Waited = 0;
  while (!FWake.exchange(false)) {
    if (Step)
      Step();
    else
      Sleep(StepMs);
    Waited += StepMs;
    if (!GoOn()) return false;
    if (Waited >= WaitMs(Interval.load())) return true;
  }
  return GoOn();
}

std::string ErrorLogText(DWORD Code) {
  std::string Text = GetSysErrorText(Code);
  for (char& C : Text)
    if (static_cast<unsigned char>(C) < 0x20 || C == 0x7F) C = ' ';
  while (!Text.empty() && Text.back() == ' ') Text.pop_back();
  return Text;
}
