// TIPPorts' host record behind each TScanHost, and the arrays it retired. Private to
// the engine's own source files.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "common/DatShare.h"
#include "engines/HostIPPorts.h"

// A retired result array: the window may still be reading it.
struct TRetired {
  void* Block;
  TRetired* Next;
};

// The record the window reads comes first, so the list's TScanHost pointers lead here.
struct TIPPorts::THostEntry {
  TScanHost Rec;
  TIPPorts* Owner;
  uint32_t Capacity;  // of Rec.Ports and Rec.Services
  TRetired* Retired;
  bool Busy;          // a worker holds the record (data lock)
  std::atomic<bool> Deleted;
  uint32_t Run;       // the run that last started a worker for it (coordinator)
  // Refused for good: its name resolved to a listed host's address, which its IP shows
  // but the address index does not hold (data lock).
  bool SameAddress;
  // New ports below the highest listed (a host scanned again after an error), kept in
  // port order for one merge at the end of the scan: merged one by one, each would
  // retire a whole copy of the arrays. The worker's own while Busy.
  std::vector<TFoundPort> Held;
};

template <class TEntry>
inline TEntry* EntryOf(TScanHost* Rec) {
  static_assert(std::is_standard_layout_v<TEntry> && offsetof(TEntry, Rec) == 0);
  return reinterpret_cast<TEntry*>(Rec);
}
