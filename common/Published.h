// Fields of the shared engine records that a worker publishes while the window reads
// them without a lock: both sides go through these accessors, never plain loads.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "common/DatShare.h"

// Every access is sequentially consistent: the pair protocol below relies on it, and
// the cost is nothing beside the network calls these records come from.
template <class T>
void Publish(T& Field, T Value) {
  std::atomic_ref<T>(Field).store(Value);
}

template <class T>
T Observe(const T& Field) {
  return std::atomic_ref<T>(const_cast<T&>(Field)).load();
}

// A host's open ports as one consistent view: Ports[i] goes with Services[i], for i
// below Count. The arrays stay readable until the engine clears the results.
struct TScanPortsView {
  uint32_t Count = 0;
  const uint32_t* Ports = nullptr;
  char* const* Services = nullptr;
};

// Engine side, under its data lock: replaces both arrays of Host. Ports is nil while
// the pair changes, so a reader never takes one array's entries with the other's.
// The count follows with Publish(Host.PortCount, ...) once the arrays are in place.
inline void PublishScanArrays(TScanHost& Host, uint32_t* Ports, char** Services) {
  Publish<uint32_t*>(Host.Ports, nullptr);
  Publish(Host.Services, Services);
  Publish(Host.Ports, Ports);
}

// Window side: a view whose arrays belong together and hold at least Count entries.
inline TScanPortsView ObserveScanPorts(const TScanHost& Host) {
  for (;;) {
    TScanPortsView View;
    // The count first: arrays published before it hold at least that many entries.
    View.Count = Observe(Host.PortCount);
    uint32_t* Ports = Observe(Host.Ports);
    char** Services = Observe(Host.Services);
    if (Ports && Observe(Host.Ports) == Ports) {
      View.Ports = Ports;
      View.Services = Services;
      return View;
    }
    if (!Ports && View.Count == 0 && Observe(Host.Ports) == nullptr) return View;  // no results
    // A pair being replaced right now: the writer is a few stores from done.
    std::this_thread::yield();
  }
}
