// A stand-in window library for the shell's tests: the real form frame with one
// plain form per window type. Each form records, as window properties, what reached
// it (FakeUiLib.h); one window type always fails.
#include <string>
#include <type_traits>

#include "FakeUiLib.h"
#include "common/Interfaces.h"
#include "common/VelIniFiles.h"
#include "uilib/frame/FormBase.h"
#include "uilib/frame/FormSlots.h"
#include "uilib/frame/LangFiles.h"
#include "uilib/LumUiLib.h"

namespace {

// Titles as text variables, built-in English until a language file replaces them.
TLangText Titles[] = {
    {"01100", "Options"},           {"10100", "Network tree"},      {"11100", "Connected users"},
    {"12100", "TCP/UDP connections"}, {"13100", "IP ports scanner"},
};
// Indexed in step with Titles: a form's FIndex picks both its title entry and the language-file
// section it reads that title from, so the two arrays must keep the same order as the indices
// passed in Slots.
const char* const Sections[] = {"OptionsWnd", "NetworkTreeWnd", "HostSessionsFilesWnd", "HostSNMPConnWnd",
                                "HostIPPortsWnd"};

// Wraps any form base so one class serves the plain Options form and every module form; each
// override records what arrived in a window property, then hands the call on to Base so the real
// frame still acts on it.
template <class Base>
class TFakeForm : public Base {
 public:
  explicit TFakeForm(int Index) : FIndex(Index) {}

 protected:
  const char* FormClassName() const override { return "TfmFake"; }
  // Returns a reference into the shared Titles array, so a title read from a language file is what
  // every form of that index shows from then on.
  const std::string& TitleText() const override { return Titles[FIndex].Text; }
  // Reads only this form's own entry (count 1) from its own section; keys absent from the file
  // leave the built-in English in place.
  void ReadLanguage(TIniFile& Lang) override { ReadLangTexts(Lang, Sections[FIndex], &Titles[FIndex], 1); }
  void WMWindowNotify(WPARAM WParam, LPARAM LParam) override {
    // Counted before forwarding, so the count still rises even if the base handling destroys or
    // changes the window.
    FakeCount(this->Handle(), PropNotifyCount);
    Base::WMWindowNotify(WParam, LParam);
  }
  bool HandleMessage(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) override {
    // Every fake key that reaches the window procedure is counted here; compared with
    // PropKeysOffered, the test sees which of the offered keys the program's loop also dispatched.
    if (Msg == FakeKeyTaken || Msg == FakeKeyPassed) FakeCount(this->Handle(), PropKeysDispatched);
    return Base::HandleMessage(Msg, WParam, LParam, Result);
  }

 private:
  int FIndex;
};

template <class IModule>
class TFakeModuleForm : public TFakeForm<TModuleForm<IModule>> {
 public:
  using TFakeForm<TModuleForm<IModule>>::TFakeForm;

 protected:
  // Stores state + 1 so that a module in state 0 still leaves a non-zero property: GetPropA gives
  // 0 for an absent property, which therefore means no module was attached.
  void ModuleAttached() override {
    if (this->Module)
      SetPropA(this->Handle(), PropStateAtAttach, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(this->Module->GetState() + 1)));
  }
  void WMModuleNotify(WPARAM WParam, LPARAM LParam) override {
    // Only run-ended notifications with WParam 0 are counted; every notification still goes on to
    // the base form.
    if (WParam == 0 && LParam == MN_RUN_ENDED) FakeCount(this->Handle(), PropRunEnded);
    TFakeForm<TModuleForm<IModule>>::WMModuleNotify(WParam, LParam);
  }
};

TFormSlots& Slots() {
  // Built on first use and kept for the library's lifetime; each factory passes the index of its
  // Titles and Sections entry, and the last field is false only for the Options slot, the one form
  // not built on TModuleForm.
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
  // Checked before the slots so that type 99 fails without creating anything, leaving
  // FakeCreateError for the caller's GetLastError.
  if (Type == FakeFailingType) {
    SetLastError(FakeCreateError);
    return nullptr;
  }
  return Slots().Create(Type, Module, OwnerWnd);
}

__declspec(dllexport) BOOL WINAPI DestroyLumidexWindow(DWORD Type, HWND) {
  // The window handle is ignored: the slot is found by type alone, and the call reports success
  // whatever the slot held.
  Slots().Destroy(Type);
  return TRUE;
}

__declspec(dllexport) BOOL WINAPI TranslateLumidexMessage(MSG* Msg) {
  // Any other message returns FALSE without being counted, so the program's loop dispatches it as
  // usual; of the two fake keys only FakeKeyTaken is claimed.
  if (Msg->message != FakeKeyTaken && Msg->message != FakeKeyPassed) return FALSE;
  FakeCount(Msg->hwnd, PropKeysOffered);
  return Msg->message == FakeKeyTaken;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD Reason, LPVOID Reserved) {
  // A non-null Reserved on detach means the process is ending rather than the library being freed,
  // and then the classes are left alone.
  if (Reason == DLL_PROCESS_DETACH && !Reserved) UnregisterFormClasses();
  return TRUE;
}

}  // extern "C"

// Breaks the build if the export's signature drifts from the function type the program calls it
// through.
static_assert(std::is_same_v<decltype(&TranslateLumidexMessage), TTranslateLumidexMessageFn>);
