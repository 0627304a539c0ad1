// The monitors' wait between polls: whole steps, the back-off after failed polls and
// its cap, the turns that are logged, and a wake that ends the wait at once.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "common/PollPacer.h"

namespace {

TEST(PollPacerTest, FailedPollsDoubleTheWaitUpToItsCapAndAGoodOneEndsTheBackOff) {
  struct TCase {
    int32_t Interval;
    std::vector<DWORD> Waits;  // after 0, 1, 2 ... failed polls in a row
  };
  const TCase Cases[] = {
      {400, {400, 800, 1600, 3200, 6400, 12800, 25600, 30000, 30000}},
      {50, {100, 200, 400}},
      {0, {100, 200}},
      {250, {300, 600}},
      // An interval beyond the cap is never shortened.
      {45000, {45000, 45000}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Interval);
    TPollPacer Pacer;
    for (size_t Failures = 0; Failures < C.Waits.size(); ++Failures) {
      EXPECT_EQ(Pacer.WaitMs(C.Interval), C.Waits[Failures]) << Failures << " failures";
      Pacer.Polled(ERROR_BAD_NETPATH);
    }
    // Many more failures neither overflow nor pass the cap.
    for (int i = 0; i < 100; ++i) Pacer.Polled(ERROR_BAD_NETPATH);
    EXPECT_EQ(Pacer.WaitMs(C.Interval), C.Interval > 30000 ? static_cast<DWORD>(C.Interval) : 30000u);
    Pacer.Polled(0);
    EXPECT_EQ(Pacer.WaitMs(C.Interval), C.Waits[0]);
  }
}

TEST(PollPacerTest, AFailureIsTurnedToOnceAndSoIsTheRecovery) {
  using T = TPollPacer::TTurn;
  TPollPacer Pacer;
  const struct {
    DWORD Code;
    T Turn;
  } Polls[] = {{0, T::None},
               {ERROR_BAD_NETPATH, T::Failing},
               {ERROR_BAD_NETPATH, T::None},
               {ERROR_BAD_NETPATH, T::None},
               // Another fault is news of its own.
               {ERROR_ACCESS_DENIED, T::Failing},
               {0, T::Recovered},
               {0, T::None}};
  for (const auto& P : Polls) EXPECT_EQ(Pacer.Polled(P.Code), P.Turn) << P.Code;
  Pacer.Polled(ERROR_BAD_NETPATH);
  Pacer.Reset();
  EXPECT_FALSE(Pacer.Failing());
  EXPECT_EQ(Pacer.Polled(0), T::None);
}

TEST(PollPacerTest, TheWaitTakesWholeStepsEndsOnAStopAndAtOnceWhenWoken) {
  TPollPacer Pacer;
  std::atomic<int32_t> Interval{400};
  int Steps = 0;
  const auto Step = [&] { ++Steps; };
  EXPECT_TRUE(Pacer.Wait(Interval, Step, [] { return true; }));
  EXPECT_EQ(Steps, 4);
  // The back-off after three failures: eight times the interval.
  for (int i = 0; i < 3; ++i) Pacer.Polled(ERROR_BAD_NETPATH);
  Steps = 0;
  EXPECT_TRUE(Pacer.Wait(Interval, Step, [] { return true; }));
  EXPECT_EQ(Steps, 32);
  // A stop is seen after the step it came in.
  Steps = 0;
  EXPECT_FALSE(Pacer.Wait(Interval, Step, [&] { return Steps < 5; }));
  EXPECT_EQ(Steps, 5);
  // A wake during a step ends the wait after it; one before the wait skips it.
  Steps = 0;
  EXPECT_TRUE(Pacer.Wait(Interval, [&] {
    if (++Steps == 3) Pacer.Wake();
  }, [] { return true; }));
  EXPECT_EQ(Steps, 3);
  Steps = 0;
  Pacer.Wake();
  EXPECT_TRUE(Pacer.Wait(Interval, Step, [] { return true; }));
  EXPECT_EQ(Steps, 0);
  // The interval is read anew at each step: a shorter one from the settings counts.
  Pacer.Polled(0);
  Steps = 0;
  EXPECT_TRUE(Pacer.Wait(Interval, [&] {
    if (++Steps == 1) Interval = 100;
  }, [] { return true; }));
  EXPECT_EQ(Steps, 1);
}

}  // namespace
