// What the bench drivers weigh memory with where the system counts no private bytes
// (Wine reports 0): the bytes in use in every heap of the process, the C runtime's among
// them, which a leak makes grow the same.
#pragma once

#include <windows.h>

#include <vector>

inline unsigned long long HeapBytesInUse() {
  std::vector<HANDLE> Heaps(GetProcessHeaps(0, nullptr) + 16);
  Heaps.resize(GetProcessHeaps(static_cast<DWORD>(Heaps.size()), Heaps.data()));
  unsigned long long Busy = 0;
  for (HANDLE Heap : Heaps) {
    if (!HeapLock(Heap)) continue;
    PROCESS_HEAP_ENTRY E{};
    while (HeapWalk(Heap, &E))
      if (E.wFlags & PROCESS_HEAP_ENTRY_BUSY) Busy += E.cbData;
    HeapUnlock(Heap);
  }
  return Busy;
}
