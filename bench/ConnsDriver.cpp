// Bench driver of the connections monitor, run under Wine by bench/conns.sh:
//   ConnsDriver <expected rows file> [runs]
// Times single polls of the monitor as the program makes it (its agents, its settings),
// each sending its list to a window that copies it, and beside each a direct IP Helper
// read of the tables a poll reads: TCP and UDP, once for each family (the tables with
// the owners are read at a cadence of their cost, rarely where they are slow to get: the
// poll that reads them shows in first_ms, not in the medians); counts the expected rows
// in the last list. Each line of the file is "tcp <local end> <remote end>" or
// "udp <local end>", ends as the log writes them.
// Last line: read_ms=<median> poll_ms=<median> first_ms=<first poll> rows=<n> found=<f>/<m>
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BenchClock.h"
#include "common/ConnValues.h"
#include "common/DatShare.h"
#include "common/Interfaces.h"
#include "common/LmTask.h"
#include "engines/HostSNMP_IP.h"

namespace {

std::string RowText(const TConnRow& R) {
  if (R.Kind == ckTcp) return "tcp " + ConnEndText(R, true) + " " + ConnEndText(R, false);
  return "udp " + ConnEndText(R, true);
}

// One table read as a plain tool reads it: size, then the rows, unsorted.
template <class TTable, class TRead>
size_t ReadTable(TRead Read, std::vector<char>& Buffer) {
  for (int Try = 0; Try < 8; ++Try) {
    DWORD Size = static_cast<DWORD>(Buffer.size());
    auto* Table = Buffer.empty() ? nullptr : reinterpret_cast<TTable*>(Buffer.data());
    const DWORD Result = Read(Table, &Size);
    if (Result == NO_ERROR) return Table ? Table->dwNumEntries : 0;
    if (Result != ERROR_INSUFFICIENT_BUFFER) return 0;
    Buffer.assign(Size + 4096, 0);
  }
  return 0;
}

// The four tables a poll reads; their rows.
size_t ReadAllTables(std::vector<char> (&Buffers)[4]) {
  for (std::vector<char>& B : Buffers) B.clear();
  return ReadTable<MIB_TCPTABLE>([](void* T, DWORD* S) { return GetTcpTable(static_cast<PMIB_TCPTABLE>(T), S, FALSE); },
                                 Buffers[0]) +
         ReadTable<MIB_UDPTABLE>([](void* T, DWORD* S) { return GetUdpTable(static_cast<PMIB_UDPTABLE>(T), S, FALSE); },
                                 Buffers[1]) +
         ReadTable<MIB_TCP6TABLE>(
             [](void* T, DWORD* S) { return GetTcp6Table(static_cast<PMIB_TCP6TABLE>(T), S, FALSE); }, Buffers[2]) +
         ReadTable<MIB_UDP6TABLE>(
             [](void* T, DWORD* S) { return GetUdp6Table(static_cast<PMIB_UDP6TABLE>(T), S, FALSE); }, Buffers[3]);
}

// The window the monitor sends to: copies each list, as the connections window does.
struct TCopier {
  HWND Wnd = nullptr;
  std::vector<TConnInfo> Rows;  // process names not kept: the records own them
  std::vector<double> SendsAt;
  static LRESULT CALLBACK Proc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
    auto* Self = reinterpret_cast<TCopier*>(GetWindowLongPtrA(Wnd, GWLP_USERDATA));
    if (Self && Msg == WM_MODULE_NOTIFY && LParam == 0) {
      Self->Rows.clear();
      for (auto* C = reinterpret_cast<const TConnInfo*>(WParam); C; C = C->Next) Self->Rows.push_back(*C);
      Self->SendsAt.push_back(NowMs());
      return 0;
    }
    return DefWindowProcA(Wnd, Msg, WParam, LParam);
  }
};

}  // namespace

int main(int Argc, char** Argv) {
  if (Argc < 2) {
    std::fprintf(stderr, "usage: ConnsDriver <expected rows file> [runs]\n");
    return 2;
  }
  const int Runs = Argc > 2 ? std::max(1, std::atoi(Argv[2])) : 7;
  std::vector<std::string> Expected;
  {
    std::ifstream In(Argv[1]);
    for (std::string Line; std::getline(In, Line);)
      if (!Line.empty()) Expected.push_back(Line);
  }

  // The monitor as the program makes it, a poll each 100 ms; each poll is timed from the
  // end of the wait before it to the end of its send. The direct read of both tables is
  // timed at the end of each wait, so that both see the machine under the same load.
  char Dir[MAX_PATH];
  GetTempPathA(MAX_PATH, Dir);
  const std::string Ini = std::string(Dir) + "lumidex-conns-bench-" + std::to_string(GetCurrentProcessId()) + ".ini";
  {
    std::ofstream Out(Ini, std::ios::binary);
    Out << "[HostSNMPConn]\r\nUpdateTimeInterval=100\r\n";
  }
  WNDCLASSA Class{};
  Class.lpfnWndProc = &TCopier::Proc;
  Class.hInstance = GetModuleHandleA(nullptr);
  Class.lpszClassName = "LumidexConnsBenchCopier";
  RegisterClassA(&Class);
  TCopier Copier;
  Copier.Wnd = CreateWindowA(Class.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, Class.hInstance, nullptr);
  SetWindowLongPtrA(Copier.Wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&Copier));

  auto* Engine = new TSNMPConns();
  Engine->SetIniFileName(Ini.c_str());
  Engine->LoadSettings();
  Engine->NotifyWnd = Copier.Wnd;
  std::vector<double> WaitsEnded;
  CRITICAL_SECTION Lock;
  InitializeCriticalSection(&Lock);
  std::vector<double> ReadMs;
  std::vector<char> Buffers[4];
  size_t TableRows = 0;
  Engine->WaitStep = [&] {
    Sleep(SNMPConnsWaitStepMs);
    const double T0 = NowMs();
    const size_t Rows = ReadAllTables(Buffers);
    const double T1 = NowMs();
    EnterCriticalSection(&Lock);
    TableRows = Rows;
    ReadMs.push_back(T1 - T0);
    WaitsEnded.push_back(NowMs());
    LeaveCriticalSection(&Lock);
  };
  const double Started = NowMs();
  Engine->SetState(tsRunning);
  const size_t Polls = static_cast<size_t>(Runs) + 1;
  const double Limit = Started + 600000.0;
  while (Copier.SendsAt.size() < Polls && NowMs() < Limit && Engine->GetState() == tsRunning) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG Msg;
    while (PeekMessageA(&Msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&Msg);
  }
  Engine->SetState(tsStopped);
  TLumidexTask::Free(Engine);
  DeleteFileA(Ini.c_str());
  if (Copier.SendsAt.size() < Polls) {
    std::fprintf(stderr, "ConnsDriver: %zu polls of %zu came\n", Copier.SendsAt.size(), Polls);
    return 1;
  }

  // Poll k (k >= 1) began when the wait after the send of poll k-1 ended: the last wait
  // step recorded before its send.
  std::vector<double> PollMs;
  EnterCriticalSection(&Lock);
  for (size_t k = 1; k < Polls; ++k) {
    double Began = 0;
    for (double W : WaitsEnded)
      if (W > Copier.SendsAt[k - 1] && W < Copier.SendsAt[k]) Began = W;
    if (Began > 0) PollMs.push_back(Copier.SendsAt[k] - Began);
  }
  LeaveCriticalSection(&Lock);
  DeleteCriticalSection(&Lock);

  std::vector<std::string> Listed;
  for (TConnInfo C : Copier.Rows) {
    C.ProcessName = nullptr;
    Listed.push_back(RowText(ConnRowOf(C)));
  }
  std::sort(Listed.begin(), Listed.end());
  size_t Found = 0;
  for (const std::string& E : Expected) Found += std::binary_search(Listed.begin(), Listed.end(), E) ? 1 : 0;
  for (const std::string& E : Expected)
    if (!std::binary_search(Listed.begin(), Listed.end(), E)) {
      std::fprintf(stderr, "missing: %s\n", E.c_str());
      break;
    }

  ReadMs.resize(std::min(ReadMs.size(), static_cast<size_t>(Runs)));
  std::printf("read_ms=%.1f poll_ms=%.1f first_ms=%.1f table_rows=%zu rows=%zu found=%zu/%zu\n", Median(ReadMs),
              Median(PollMs), Copier.SendsAt[0] - Started, TableRows, Copier.Rows.size(), Found, Expected.size());
  return 0;
}
