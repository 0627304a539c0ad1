// A stand-in window library for the shell's tests: the real form frame with one
// plain form per window type. Each form records, as window properties, how many
// WM_WINDOW_NOTIFY it received and the module state it saw when it was attached.
#include <string>

#include "common/Interfaces.h"
#include "common/VelIniFiles.h"
#include "uilib/FormBase.h"
#include "uilib/FormSlots.h"
#include "uilib/LangFiles.h"
#include "uilib/LumUiLib.h"

namespace {

constexpr char PropNotifyCount[] = "LumNotifyCount";
constexpr char PropStateAtAttach[] = "LumStateAtAttach";  // GetState + 1; absent: no module

void CountNotify(HWND Wnd) {
  const auto Count = reinterpret_cast<INT_PTR>(GetPropA(Wnd, PropNotifyCount));
  SetPropA(Wnd, PropNotifyCount, reinterpret_cast<HANDLE>(Count + 1));
}

// Titles as text variables, built-in English until a language file replaces them.
TLangText Titles[] = {
    {"01100", "Options"},           {"10100", "Network tree"},      {"11100", "Connected users"},
    {"12100", "TCP/UDP connections"}, {"13100", "IP ports scanner"},
};
const char* const Sections[] = {"OptionsWnd", "NetworkTreeWnd", "HostSessionsFilesWnd", "HostSNMPConnWnd",
                                "HostIPPortsWnd"};

template <class Base>
class TFakeForm : public Base {
 public:
  explicit TFakeForm(int Index) : FIndex(Index) {}

 protected:
  const char* FormClassName() const override { return "TfmFake"; }
  const std::string& TitleText() const override { return Titles[FIndex].Text; }
  void ReadLanguage(TIniFile& Lang) override { ReadLangTexts(Lang, Sections[FIndex], &Titles[FIndex], 1); }
  void WMWindowNotify(WPARAM WParam, LPARAM LParam) override {
    CountNotify(this->Handle());
    Base::WMWindowNotify(WParam, LParam);
  }

 private:
  int FIndex;
};

template <class IModule>
class TFakeModuleForm : public TFakeForm<TModuleForm<IModule>> {
 public:
  using TFakeForm<TModuleForm<IModule>>::TFakeForm;

 protected:
  void ModuleAttached() override {
    if (this->Module)
      SetPropA(this->Handle(), PropStateAtAttach, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(this->Module->GetState() + 1)));
  }
};

TFormSlots& Slots() {
  static TFormSlots Instance({
      {wtOptions, "fmOptions", [] { return static_cast<TLumForm*>(new TFakeForm<TLumForm>(0)); }, false},
      {wtNetTree, "fmNetTree", [] { return static_cast<TLumForm*>(new TFakeModuleForm<INetTree>(1)); }, true},
      {wtHostSessionsFiles, "fmHostSesFil",
       [] { return static_cast<TLumForm*>(new TFakeModuleForm<IHostSessionsFiles>(2)); }, true},
      {wtHostSNMPConn, "fmHostSNMPConn",
       [] { return static_cast<TLumForm*>(new TFakeModuleForm<IHostSNMPConn>(3)); }, true},
      {wtIPPorts, "fmHostIPPorts", [] { return static_cast<TLumForm*>(new TFakeModuleForm<IIPPorts>(4)); }, true},
  });
  return Instance;
}

}  // namespace

extern "C" {

__declspec(dllexport) HWND WINAPI CreateLumidexWindow(DWORD Type, IUnknown* Module, HWND OwnerWnd) {
  return Slots().Create(Type, Module, OwnerWnd);
}

__declspec(dllexport) BOOL WINAPI DestroyLumidexWindow(DWORD Type, HWND) {
  Slots().Destroy(Type);
  return TRUE;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD Reason, LPVOID Reserved) {
  if (Reason == DLL_PROCESS_DETACH && !Reserved) UnregisterFormClasses();
  return TRUE;
}

}  // extern "C"
