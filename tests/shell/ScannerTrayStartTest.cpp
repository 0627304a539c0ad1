// A start of the port scanner from the tray: the hosts' results are cleared only when
// every host is scanned, so that the start scans them all again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/LmTask.h"
#include "common/Published.h"
#include "common/Settings.h"
#include "shell/ModuleRegistry.h"
#include "support/TestSupport.h"

namespace {

std::vector<int32_t> Progresses(TLumidexTask* Engine) {
  std::vector<int32_t> Found;
  void* Scanner = nullptr;
  if (Engine->QueryInterface(IID_IIPPorts, &Scanner) != S_OK) return Found;
  for (const TScanHost* Host = static_cast<IIPPorts*>(Scanner)->GetHostList(); Host; Host = Host->Next)
    Found.push_back(Observe(Host->Progress));
  return Found;
}

TEST(ScannerTrayStartTest, ClearsTheResultsOnlyWhenEveryHostIsScanned) {
  constexpr int32_t NameNotFound = 11001;  // WSAHOST_NOT_FOUND: the host's scan ended early
  struct TCase {
    const char* Name;
    std::vector<int32_t> Before;
    std::vector<int32_t> After;
  };
  const TCase Cases[] = {
      {"every host scanned", {psScanned, psScanned}, {psReady, psReady}},
      {"one host still ready", {psScanned, psReady}, {psScanned, psReady}},
      {"one host ended on an error", {-NameNotFound, psScanned}, {-NameNotFound, psScanned}},
      {"nothing scanned yet", {psReady, psReady}, {psReady, psReady}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TTempDir Dir;
    // Listed by name only: nothing is looked up; the engine holds the socket library itself.
    Dir.Write("Lumidex.ini", std::string("[") + SectionIPPorts + "]\r\nDefaultHostName=127.0.0.1;127.0.0.2\r\n");
    TModuleRegistry Registry(ProgramModuleKinds, Dir.File("Lumidex.ini"));
    TLumidexTask* Engine = Registry.Use(miIPPorts);
    ASSERT_NE(Engine, nullptr);
    void* Scanner = nullptr;
    ASSERT_EQ(Engine->QueryInterface(IID_IIPPorts, &Scanner), S_OK);
    TScanHost* Host = static_cast<IIPPorts*>(Scanner)->GetHostList();
    for (int32_t Progress : Case.Before) {
      ASSERT_NE(Host, nullptr);
      Publish(Host->Progress, Progress);
      Host = Host->Next;
    }
    ASSERT_EQ(Host, nullptr);

    Registry.BeforeTrayStart(miIPPorts);
    EXPECT_EQ(Progresses(Engine), Case.After);
  }
}

}  // namespace
