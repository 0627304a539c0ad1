// End to end: the real Lumidex.exe's port scanner started again and again by its tray
// menu command. Once every host is scanned a start scans them all again; while a host
// is still unscanned a start scans only that one and keeps the others' results.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EndToEnd.h"
#include "support/Listeners.h"
#include "support/TestSupport.h"

LUMIDEX_WINSOCK_ENVIRONMENT;

namespace {

constexpr DWORD ScanMs = 30000;  // a few ports on loopback, on a busy machine
constexpr DWORD SendMs = 15000;
constexpr UINT CommandScanner = 61;  // the scanner's Start/Stop scanning item

class TScannerProgram : public TProgramFolder {
 public:
  TScannerProgram() : TProgramFolder("") { MakeLogFolder(); }

  // Lumidex.ini for Hosts (";"-separated), the ports Base..Base+5, logging to logs\LogName.
  void WriteSettings(const std::string& Hosts, uint32_t Base, const std::string& LogName) const {
    ASSERT_TRUE(WriteWholeFile(File("Lumidex.ini"),
                               "[Startup]\r\nTrayIcon=0\r\n[Common]\r\nLogFilesPath=logs\r\n"
                               "[HostIPPorts]\r\nDefaultHostName=" + Hosts +
                                   "\r\nPortNumStart=" + std::to_string(Base) +
                                   "\r\nPortNumEnd=" + std::to_string(Base + 5) +
                                   "\r\nLogEnabled=1\r\nLogFileName=" + LogName + "\r\n"));
  }

  // Sends the start command until it has started a run: a start reads the settings
  // afresh and so creates the log they name. The first send may land while the last
  // run, its lines written, is still ending; it then only stops that run.
  bool StartScan(HWND Wnd, const std::string& LogName) const {
    for (int Send = 0; Send < 2; ++Send) {
      DWORD_PTR Answer = 0;
      if (!SendMessageTimeoutA(Wnd, WM_COMMAND, CommandScanner, 0, SMTO_NORMAL, SendMs, &Answer)) return false;
      if (GetFileAttributesA(File("logs\\" + LogName).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    }
    return false;
  }

  // Waits until log LogName holds each of Texts; the log as last read.
  std::string WaitForLines(const std::string& LogName, const std::vector<std::string>& Texts) const {
    std::string Log;
    WaitForText(
        "logs\\" + LogName,
        [&](const std::string& Read) {
          Log = Read;
          for (const std::string& Text : Texts)
            if (Log.find(Text) == std::string::npos) return false;
          return true;
        },
        ScanMs);
    return Log;
  }
};

std::string Started(const std::string& IP) {
  return "Port scan started \"" + IP + "\" (" + IP + ").";
}
std::string Stopped(const std::string& IP) {
  return "Port scan stopped \"" + IP + "\" (" + IP + ").";
}
std::string FoundPort(const std::string& IP, uint32_t Port) {
  return "Found port " + IP + ": " + std::to_string(Port) + ",";  // ports here have five digits
}

// Expects Log to hold the start and stop lines of IP and a found-port line for each of Ports.
void ExpectScanned(const std::string& Log, const std::string& IP, const std::vector<uint32_t>& Ports) {
  EXPECT_NE(Log.find(Started(IP)), std::string::npos) << Log;
  for (uint32_t Port : Ports) EXPECT_NE(Log.find(FoundPort(IP, Port)), std::string::npos) << Log;
  EXPECT_NE(Log.find(Stopped(IP)), std::string::npos) << Log;
}

TEST(ScannerTrayE2ETest, StartOnceEveryHostIsScannedScansThemAllAgain) {
  const std::string IP = PrivateLoopback(1);
  TListeners Listeners(IP);
  const uint32_t Base = Listeners.ListenBlock({1, 4}, 6);
  ASSERT_NE(Base, 0u);
  TScannerProgram Folder;
  ASSERT_TRUE(Folder.Copied());
  Folder.WriteSettings(IP, Base, "First.log");
  TLumidexProcess Process;
  const HWND Wnd = StartLumidex(Process, Folder);
  ASSERT_NE(Wnd, nullptr);

  ASSERT_TRUE(Folder.StartScan(Wnd, "First.log"));
  ExpectScanned(Folder.WaitForLines("First.log", {Stopped(IP)}), IP, Listeners.Ports());

  // The same settings but for the log's name, which tells when the start has happened.
  Folder.WriteSettings(IP, Base, "Second.log");
  ASSERT_TRUE(Folder.StartScan(Wnd, "Second.log"));
  ExpectScanned(Folder.WaitForLines("Second.log", {Stopped(IP)}), IP, Listeners.Ports());
  ExitNormally(Process);
}

TEST(ScannerTrayE2ETest, StartWithAHostNotScannedScansOnlyThatHost) {
  const std::string Open = PrivateLoopback(1);
  const std::string Added = PrivateLoopback(2);
  TListeners Listeners(Open);
  const uint32_t Base = Listeners.ListenBlock({2}, 6);
  ASSERT_NE(Base, 0u);
  TScannerProgram Folder;
  ASSERT_TRUE(Folder.Copied());
  Folder.WriteSettings(Open, Base, "First.log");
  TLumidexProcess Process;
  const HWND Wnd = StartLumidex(Process, Folder);
  ASSERT_NE(Wnd, nullptr);
  ASSERT_TRUE(Folder.StartScan(Wnd, "First.log"));
  ExpectScanned(Folder.WaitForLines("First.log", {Stopped(Open)}), Open, Listeners.Ports());

  // A host added to the settings is listed, unscanned, by the next start's reading.
  Folder.WriteSettings(Open + ";" + Added, Base, "Second.log");
  ASSERT_TRUE(Folder.StartScan(Wnd, "Second.log"));
  ExpectScanned(Folder.WaitForLines("Second.log", {Stopped(Added)}), Added, {});

  // Every host is scanned now: this start scans both. Once it has started, the second
  // run is over and its log complete: the first host was not scanned again there.
  Folder.WriteSettings(Open + ";" + Added, Base, "Third.log");
  ASSERT_TRUE(Folder.StartScan(Wnd, "Third.log"));
  const std::string Second = Folder.Read("logs\\Second.log");
  EXPECT_EQ(Second.find(Started(Open)), std::string::npos) << Second;
  EXPECT_EQ(Second.find("Found port " + Open + ":"), std::string::npos) << Second;
  const std::string Third = Folder.WaitForLines("Third.log", {Stopped(Open), Stopped(Added)});
  ExpectScanned(Third, Open, Listeners.Ports());
  ExpectScanned(Third, Added, {});
  ExitNormally(Process);
}

}  // namespace
