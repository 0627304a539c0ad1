// Bit tests on 32-bit flag words.
#pragma once

#include <cstdint>

// True when every bit of Mask is set in Value (an empty Mask is always contained).
bool HasAllBits(uint32_t Value, uint32_t Mask);
// Number of set bits in Value.
int BitCount(uint32_t Value);
