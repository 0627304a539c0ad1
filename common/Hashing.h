// The program's hash mixing, in one place: every table keyed by what the system
// reported (connections, sessions, files) spreads its keys the same way.
#pragma once

#include <cstddef>
#include <cstdint>

// splitmix64's finaliser: every input bit reaches the low bits the buckets use.
constexpr uint64_t HashMix(uint64_t H) {
  H = (H ^ (H >> 30)) * 0xBF58476D1CE4E5B9ull;
  H = (H ^ (H >> 27)) * 0x94D049BB133111EBull;
  return H ^ (H >> 31);
}

// Seed with Value folded in; the order of the values matters.
constexpr size_t HashCombine(size_t Seed, size_t Value) {
  return static_cast<size_t>(HashMix(static_cast<uint64_t>(Seed) ^ (static_cast<uint64_t>(Value) + 0x9E3779B97F4A7C15ull)));
}
