// A scripted port scanner engine for the shell's tests: its worker logs a start line,
// waits at its checkpoints until stopped, then logs a stop line.
#pragma once

#include <string>

#include "common/LmTask.h"
#include "common/VelIniFiles.h"

class TStubScanner : public TLumidexModule<IIPPorts> {
 public:
  static constexpr char StartLine[] = "stub scan started";
  static constexpr char StopLine[] = "stub scan stopped";

  // Counters across instances; reset by each test.
  static inline int Created = 0;
  static inline int Freed = 0;
  static inline int LoadSettingsCalls = 0;
  static inline TStubScanner* Last = nullptr;

  static TLumidexTask* Create() { return new TStubScanner(); }

  TStubScanner() {
    ThreadProc = &Run;
    ++Created;
    Last = this;
  }

  // The section of the real scanner: logging keys only, the log folder taken as written.
  TLumBool STDMETHODCALLTYPE LoadSettings() override {
    ++LoadSettingsCalls;
    TIniFile Ini;
    if (!IniFileName || !Ini.Open(IniFileName)) return 0;
    if (Ini.ReadInteger("HostIPPorts", "LogEnabled", 0) != 0) {
      SetLogFileName(Ini.ReadPath("HostIPPorts", "LogFileName", "").c_str());
      SetLogEnabled(true);
    } else {
      SetLogEnabled(false);
    }
    return 1;
  }
  int STDMETHODCALLTYPE GetPortNumStart() override { return 1; }
  int STDMETHODCALLTYPE GetPortNumEnd() override { return 2; }
  TScanHost* STDMETHODCALLTYPE GetHostList() override { return nullptr; }
  TLumBool STDMETHODCALLTYPE AddHost(const char*) override { return 0; }
  TLumBool STDMETHODCALLTYPE DeleteHost(const char*) override { return 0; }
  TLumBool STDMETHODCALLTYPE ClearResults() override { return 1; }

 protected:
  ~TStubScanner() override {
    ++Freed;
    if (Last == this) Last = nullptr;
  }

 private:
  static DWORD Run(TLumidexTask* Task) {
    auto* Self = static_cast<TStubScanner*>(Task);
    Self->WriteLog(StartLine);
    while (Self->Checkpoint()) Sleep(5);
    Self->WriteLog(StopLine);
    return 0;
  }
};
