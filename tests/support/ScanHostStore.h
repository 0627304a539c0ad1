// TScanHostStore: a scanner host record that owns its texts and arrays, for the
// stand-in scanners of the shell and window tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/DatShare.h"

struct TScanPort {
  uint32_t Port;
  const char* Service;  // nil: no known service
};

// Rec points into the store's own members: a store never moves once made.
class TScanHostStore {
 public:
  TScanHostStore(const std::string& HostName, const std::string& HostIP, int32_t Progress,
                 const std::vector<TScanPort>& Found = {})
      : Name(HostName), IP(HostIP) {
    Rec.Name = Name.data();
    Rec.IP = IP.data();
    Rec.Progress = Progress;
    SetPorts(Found);
  }
  TScanHostStore(const TScanHostStore&) = delete;
  TScanHostStore& operator=(const TScanHostStore&) = delete;

  void SetPorts(const std::vector<TScanPort>& Found) {
    Ports.clear();
    ServiceNames.clear();
    Services.clear();
    ServiceNames.reserve(Found.size());  // the service pointers below stay valid
    for (const TScanPort& P : Found) {
      Ports.push_back(P.Port);
      ServiceNames.push_back(P.Service ? P.Service : "");
      Services.push_back(P.Service ? ServiceNames.back().data() : nullptr);
    }
    Rec.PortCount = static_cast<uint32_t>(Found.size());
    Rec.Ports = Ports.empty() ? nullptr : Ports.data();
    Rec.Services = Services.empty() ? nullptr : Services.data();
  }

  TScanHost Rec{};
  std::string Name;  // never changed: Rec points into it
  std::string IP;

 private:
  std::vector<uint32_t> Ports;
  std::vector<std::string> ServiceNames;
  std::vector<char*> Services;
};
