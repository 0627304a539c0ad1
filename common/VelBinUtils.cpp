// Bit tests on 32-bit flag words.
#include "common/VelBinUtils.h"

#include <bit>

bool HasAllBits(uint32_t Value, uint32_t Mask) { return (Value & Mask) == Mask; }

int BitCount(uint32_t Value) { return std::popcount(Value); }
