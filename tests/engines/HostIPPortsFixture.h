// What the port scanner's test files share: the settings file and the run to its end,
// the host list and found ports as the window reads them, and a real window that
// records each notification.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/Published.h"
#include "common/VelWinShell.h"
#include "engines/HostIPPorts.h"
#include "netlib/VelNetLib.h"
#include "support/Listeners.h"
#include "support/TaskPtr.h"
#include "support/TestSupport.h"

// Named, not anonymous: one definition for every test file of the program.
namespace IPPortsTests {

inline constexpr DWORD ScanMs = 120000;  // bound of any one run in these tests
inline constexpr DWORD ShortMs = 30000;
inline constexpr uint32_t BlockLow = TListeners::BlockLow;

using TEngine = TTaskPtr<TIPPorts>;

inline std::string Show(const char* S) {
  return S ? "\"" + std::string(S) + "\"" : std::string("nil");
}

inline size_t Occurrences(const std::string& Text, const std::string& Part) {
  size_t N = 0;
  for (size_t Pos = Text.find(Part); Pos != std::string::npos; Pos = Text.find(Part, Pos + 1)) ++N;
  return N;
}

inline std::string RangeKeys(int64_t First, int64_t Last) {
  return "PortNumStart=" + std::to_string(First) + "\r\nPortNumEnd=" + std::to_string(Last) + "\r\n";
}

// Writes the settings file into Dir (logging into Dir as scan.log) and loads it.
inline bool Configure(TIPPorts* Engine, const TTempDir& Dir, const std::string& Keys) {
  std::string Folder = Dir.Path();
  Folder.pop_back();  // the engine adds the backslash
  Dir.Write("Lumidex.ini", "[Common]\r\nLogFilesPath=" + Folder + "\r\n[HostIPPorts]\r\nLogEnabled=1\r\n" +
                               "LogFileName=scan.log\r\n" + Keys);
  Engine->SetIniFileName(Dir.File("Lumidex.ini").c_str());
  return Engine->LoadSettings() != 0;
}

// As the window reads them: the count first, then the matching arrays.
inline std::vector<uint32_t> PortsOf(const TScanHost* Host) {
  const TScanPortsView View = ObserveScanPorts(*Host);
  return std::vector<uint32_t>(View.Ports, View.Ports + View.Count);
}

inline std::vector<const TScanHost*> Hosts(TIPPorts* Engine) {
  std::vector<const TScanHost*> List;
  for (const TScanHost* H = Engine->GetHostList(); H; H = H->Next) List.push_back(H);
  return List;
}

inline const char* ServiceName(uint32_t Port) {
  const servent* S = getservbyport(htons(static_cast<u_short>(Port)), nullptr);
  return S ? S->s_name : nullptr;
}

// The found list is ascending and each port carries its own service.
inline void ExpectAscendingAndPaired(const TScanHost* Host) {
  const TScanPortsView View = ObserveScanPorts(*Host);
  for (uint32_t i = 0; i < View.Count; ++i) {
    if (i > 0) {
      EXPECT_LT(View.Ports[i - 1], View.Ports[i]);
    }
    EXPECT_EQ(Show(View.Services[i]), Show(ServiceName(View.Ports[i]))) << View.Ports[i];
  }
}

// A real window that records each notification with what the host record showed
// when the window handled it.
class TRecorder {
 public:
  struct TNote {
    WPARAM WParam;
    LPARAM LParam;
    int32_t Progress;
    uint32_t PortCount;
  };

  TRecorder() {
    FSink.OnReceive = [this](WPARAM WParam, LPARAM LParam) {
      TNote N{WParam, LParam, 0, 0};
      if (WParam && ReadRecords) {
        const auto* Host = reinterpret_cast<const TScanHost*>(WParam);
        N.PortCount = Observe(Host->PortCount);  // the count first, as the window reads it
        N.Progress = Observe(Host->Progress);
      }
      Notes.push_back(N);
      if (OnNote) OnNote(N);
    };
  }
  TRecorder(const TRecorder&) = delete;
  TRecorder& operator=(const TRecorder&) = delete;

  HWND Wnd() const { return FSink.Wnd(); }
  int Count(LPARAM LParam) const {
    return static_cast<int>(
        std::count_if(Notes.begin(), Notes.end(), [&](const TNote& N) { return N.WParam == 0 && N.LParam == LParam; }));
  }
  std::vector<TNote> Of(const TScanHost* Host) const {
    std::vector<TNote> R;
    for (const TNote& N : Notes)
      if (N.WParam == reinterpret_cast<WPARAM>(Host)) R.push_back(N);
    return R;
  }
  bool PumpUntil(const std::function<bool()>& Done, DWORD Ms) { return ::PumpUntil(Done, Ms); }

  std::vector<TNote> Notes;
  bool ReadRecords = true;  // off where a test deletes hosts that a late note may name
  std::function<void(const TNote&)> OnNote;

 private:
  TNotifySink FSink;
};

// Starts a run and pumps until the window has heard that it ended.
inline bool RunToEnd(TIPPorts* Engine, TRecorder& Window, DWORD Ms = ScanMs) {
  Engine->NotifyWnd = Window.Wnd();
  const int Ended = Window.Count(MN_RUN_ENDED);
  Engine->SetState(tsRunning);
  return Window.PumpUntil([&] { return Window.Count(MN_RUN_ENDED) > Ended && Engine->GetState() == tsStopped; },
                          Ms);
}

}  // namespace IPPortsTests
