// The IP ports scanner window with the real scanner engine: a host added in the window
// is scanned over a range that holds this test's listeners on 127.0.0.1, and the port
// grid shows exactly those ports with their service names.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScannerWindow.h"
#include "ScriptedScanner.h"
#include "engines/HostIPPorts.h"
#include "support/Listeners.h"

namespace {

constexpr DWORD ScanMs = 60000;  // bound of the whole scan
constexpr int RangeSlack = 2;     // closed ports scanned on either side of the listeners
// Registered ports whose service names the services database commonly knows.
constexpr u_short ServiceCandidates[] = {5432, 3306, 1521, 1433, 5900, 6379, 27017, 3389, 2049, 8080, 1723, 5060};

std::string ServiceOf(u_short Port) {
  const servent* Entry = getservbyport(htons(Port), nullptr);
  return Entry && Entry->s_name ? Entry->s_name : "";
}

class HostIPPortsFmE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA Data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &Data), 0);
  }
  void TearDown() override {
    Engine->NotifyWnd = nullptr;
    W.Close();
    Engine.reset();
    WSACleanup();
  }

  TTaskPtr<TIPPorts> Engine{new TIPPorts()};
  TScannerWindow W;
};

TEST_F(HostIPPortsFmE2ETest, ScansTheAddedHostAndShowsExactlyTheOpenPortsWithServices) {
  // A listener on a port with a known service, and two more a few ports above it.
  TListeners Listeners;
  std::vector<u_short> Open;
  for (u_short Port : ServiceCandidates) {
    if (ServiceOf(Port).empty() || Listeners.Listen(Port) == 0) continue;
    Open.push_back(Port);
    for (u_short Extra : {static_cast<u_short>(Port + 2), static_cast<u_short>(Port + 5)})
      if (Listeners.Listen(Extra) != 0) Open.push_back(Extra);
    break;
  }
  ASSERT_FALSE(Open.empty()) << "no port with a known service could be opened on 127.0.0.1";
  std::vector<std::string> Ports;
  std::vector<std::string> Services;
  for (u_short Port : Open) {
    Ports.push_back(std::to_string(Port));
    Services.push_back(ServiceOf(Port));
  }
  Engine->PortNumStart = Open.front() - RangeSlack;
  Engine->PortNumEnd = Open.back() + RangeSlack;

  ASSERT_TRUE(W.Open(Engine->BaseInterface()));
  Engine->NotifyWnd = W.Form;
  EXPECT_EQ(W.StatusText(PanelPortRange), "[" + std::to_string(Open.front() - RangeSlack) + "; " +
                                              std::to_string(Open.back() + RangeSlack) + "]");
  W.EnterHostName("127.0.0.1");
  ASSERT_EQ(TScannerWindow::RowCount(W.Hosts), 2);
  EXPECT_EQ(TScannerWindow::Cell(W.Hosts, 0, 1), "127.0.0.1\r\n127.0.0.1");
  EXPECT_EQ(TScannerWindow::Cell(W.Hosts, 1, 1), "ready");

  W.ClickButton(IdScanButton);
  EXPECT_TRUE(PumpUntil(
      [&] {
        return Engine->GetState() == tsStopped && TScannerWindow::Cell(W.Hosts, 1, 1) == "scanned" &&
               W.ButtonImage(IdScanButton) == imgScanStart;
      },
      ScanMs));
  EXPECT_EQ(W.StatusText(PanelState), "Scanning stopped");

  std::vector<std::string> ShownPorts;
  std::vector<std::string> ShownServices;
  for (int Row = 1; Row < TScannerWindow::RowCount(W.Ports); ++Row) {
    ShownPorts.push_back(TScannerWindow::Cell(W.Ports, 0, Row));
    ShownServices.push_back(TScannerWindow::Cell(W.Ports, 1, Row));
  }
  EXPECT_EQ(ShownPorts, Ports);
  EXPECT_EQ(ShownServices, Services);
}

}  // namespace
