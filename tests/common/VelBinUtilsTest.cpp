// Bit tests on flag words (runs natively and under Wine).
#include "common/VelBinUtils.h"

#include <gtest/gtest.h>

// A zero mask requires no bit, so it holds for any value, zero included. 0x7FFFFFFF against
// 0x80000000 checks the top bit alone.
TEST(HasAllBits, EveryMaskBitMustBeSet) {
  const struct {
    uint32_t Value, Mask;
    bool Result;
  } Cases[] = {
      {0x0F, 0x05, true},  {0x0F, 0x10, false},        {0x0F, 0x11, false},  // one of two missing
      {0, 0, true},        {0x1234, 0, true},          {0xFFFFFFFF, 0x80000001, true},
      {0x7FFFFFFF, 0x80000000, false},
  };
  for (const auto& C : Cases) EXPECT_EQ(HasAllBits(C.Value, C.Mask), C.Result) << C.Value << " " << C.Mask;
}

TEST(BitCount, CountsSetBits) {
  const struct {
    uint32_t Value;
    int Count;
  } Cases[] = {{0, 0}, {1, 1}, {0x80000000, 1}, {0xF0F0, 8}, {0xFFFFFFFF, 32}, {0x12345678, 13}};
  for (const auto& C : Cases) EXPECT_EQ(BitCount(C.Value), C.Count) << C.Value;
}
