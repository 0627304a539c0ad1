// TLumForm: what every window of the library shares: its system window, the owner
// window with the program's icon, the common closing, the language frame, keyboard
// navigation among its controls, and reflection of control notifications to their
// wrappers (ControlWrapper).
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <functional>
#include <string>

#include "common/Interfaces.h"
#include "common/Settings.h"
#include "uilib/frame/Dpi.h"

class TIniFile;

// Text between a window's title and the program name in its caption.
constexpr char CaptionSeparator[] = " - ";
// Icon resource the windows take from the module that owns their owner window.
constexpr char MainIconName[] = "MAINICON";
// What a module window shows when it got no module object.
constexpr char NoModuleText[] = "Module interface not initialized.";

// First bounds of a form: Width x Height where the system places a new window.
constexpr RECT DefaultPlaceBounds(int Width, int Height) {
  return {static_cast<LONG>(CW_USEDEFAULT), static_cast<LONG>(CW_USEDEFAULT), Width, Height};
}

class TLumForm {
 public:
  virtual ~TLumForm();
  TLumForm(const TLumForm&) = delete;
  TLumForm& operator=(const TLumForm&) = delete;

  // The system window; the first call creates it (hidden), which runs FormCreate and
  // ApplyLanguage. 0 when the system refused the window.
  HWND Handle();
  bool HandleAllocated() const { return FHandle != nullptr; }
  // Destroys the system window now, while the derived parts still exist.
  void DestroyHandle();

  // Registers the window that hears about closing (and settings saved); 0 unregisters.
  // With an owner the form shows the icon MAINICON of the owner window's module.
  void SetOwnerWindow(HWND Owner);
  HWND OwnerWindow() const { return FOwnerWnd; }

  // The module object given to CreateLumidexWindow (nil possible); Options ignores it.
  virtual void AttachModule(IUnknown* Module) { (void)Module; }

  // Takes the texts from the current language file (if any) and sets the caption.
  void ApplyLanguage();
  void Show();

  // Called once the form has freed itself after a close without owner.
  std::function<void(TLumForm*)> OnSelfFreed;

  // A list command (IdListCopy ... IdListEscape of ListCommands.h) from a key or a popup
  // item; true when the form took it. Keys reach it through TranslateFormMessage: Ctrl+C
  // and Ctrl+A not while an edit box has the focus (it copies and selects its own text).
  virtual bool ListCommand(int Id) {
    (void)Id;
    return false;
  }

  // The DPI the form is shown at: its monitor's when created, then each WM_DPICHANGED's.
  int Dpi() const { return FDpi; }
  // Pixels designed at 96 DPI, at the form's DPI.
  int Scaled(int Pixels) const { return ScaleForDpi(Pixels, FDpi); }
  // The text font of the form's controls at its DPI (the library owns it).
  HFONT Font() const { return UiFont(FDpi); }

  // Forms alive in this module; window classes are dropped when none is left.
  static int LiveCount() { return FLiveCount; }
  // The form whose system window is Wnd or holds it, or nil.
  static TLumForm* FromWindow(HWND Wnd);

 protected:
  TLumForm();

  // System class of this kind of form ("TfmNetTree", ...), registered on first use.
  virtual const char* FormClassName() const = 0;
  // The window's title text variable (item 100 of its language section).
  virtual const std::string& TitleText() const = 0;
  // Style and first bounds of the system window, designed at 96 DPI (the frame scales
  // them to the system DPI); forms are control parents, so the keyboard navigation
  // reaches controls inside panels and tool bars.
  virtual void CreateParams(DWORD& Style, DWORD& ExStyle, RECT& Bounds);
  // Builds the controls; the language is applied right after it. An exception fails
  // the creation of the window.
  virtual void FormCreate() {}
  // Steps of ApplyLanguage: read this window's texts and window-specific values from
  // the open language file, then push the current texts into the controls.
  virtual void ReadLanguage(TIniFile& Lang) { (void)Lang; }
  virtual void PushTexts() {}
  // The form moved from OldDpi to Dpi(): every control has its new font and its
  // wrapper's DpiChanged (custom controls LM_DPICHANGED). The form rescales its own
  // sizes (column widths, splitter positions, header heights ...); the frame then gives
  // the window its new bounds and lays it out again with WM_SIZE.
  virtual void DpiChanged(int OldDpi) { (void)OldDpi; }
  // Form-specific clean-up when the user closes the window.
  virtual void FormClose() {}
  // WM_WINDOW_NOTIFY: module windows re-apply the language (Options overrides this).
  virtual void WMWindowNotify(WPARAM WParam, LPARAM LParam);
  // WM_MODULE_NOTIFY from the module's thread; module windows override this.
  virtual void WMModuleNotify(WPARAM WParam, LPARAM LParam) { (void)WParam, (void)LParam; }
  // Any other message; true when handled, with Result set.
  virtual bool HandleMessage(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result);

 private:
  static LRESULT CALLBACK WindowProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);
  LRESULT Dispatch(UINT Msg, WPARAM WParam, LPARAM LParam);
  void WMClose();
  void WMActivate(WPARAM WParam);
  void WMSetFocus();
  void SetIcons(HICON Big, HICON Small);
  void LoadOwnerIcons();
  void ApplyDpi(int NewDpi, const RECT* Suggested);

  HWND FHandle = nullptr;
  HWND FOwnerWnd = nullptr;
  HWND FLastFocus = nullptr;  // the control that had the focus when the form went inactive
  bool FCreating = false;     // inside CreateWindowEx: a failure there never frees the form
  bool FDestroying = false;   // the window goes because the object goes
  int FDpi = DesignDpi;
  HICON FSmallIcon = nullptr;  // loaded for the DPI, owned
  static inline int FLiveCount = 0;
};

// A module window: holds the module interface of its type, and runs the common frame
// of WM_MODULE_NOTIFY (payload, then the running look and the last error).
template <class IModule>
class TModuleForm : public TLumForm {
 public:
  void AttachModule(IUnknown* Object) override {
    IModule* Found = nullptr;
    if (Object && FAILED(Object->QueryInterface(TModuleIID<IModule>::Get(), reinterpret_cast<void**>(&Found))))
      Found = nullptr;
    Module = Found;
    ModuleAttached();
  }

 protected:
  // Window-specific step 4 of CreateLumidexWindow (Module may be nil).
  virtual void ModuleAttached() {}
  // A payload or a run start/end; the frame then updates the look and the error.
  virtual void ModuleNotify(WPARAM WParam, LPARAM LParam) { (void)WParam, (void)LParam; }
  virtual void ShowRunning(bool Running) { (void)Running; }
  virtual void ShowLastError(DWORD Code) { (void)Code; }
  // The state text of an accepted start whose run has not begun yet.
  virtual void ShowStarting() {}

  void WMModuleNotify(WPARAM WParam, LPARAM LParam) override {
    ModuleNotify(WParam, LParam);
    if (!Module) return;
    const bool Running = Module->GetState() == tsRunning;
    // The last run's end may still come after a start: the start then goes on waiting.
    if (WParam == 0 && (LParam == MN_RUN_STARTED || (LParam == MN_RUN_ENDED && !Running))) FStarting = false;
    ShowRunning(Running);
    if (FStarting) ShowStarting();
    if (const int Code = Module->GetLastErrorCode()) ShowLastError(static_cast<DWORD>(Code));
  }

  // After a start of a stopped module was asked for: an accepted start may wait for the
  // last run's worker, and the window says that it is starting until the run begins.
  void NoteStartAsked(int StateBefore) {
    FStarting = StateBefore == tsStopped && Module && Module->GetState() != tsStopped;
    if (FStarting) ShowStarting();
  }

  // The start button of a stopped module: asks it to run, then shows the state it
  // reached and why a refused start failed.
  void StartModule() {
    const int Before = Module->GetState();
    if (Before != tsRunning) Module->SetState(tsRunning);
    const int Code = Module->GetLastErrorCode();
    ShowRunning(Module->GetState() != tsStopped);
    NoteStartAsked(Before);
    if (Code != 0) ShowLastError(static_cast<DWORD>(Code));
  }

  IModule* Module = nullptr;  // counts no references: the engine belongs to the main program

 private:
  bool FStarting = false;  // a start was accepted and its run has not begun
};

// The part of Form's client area between a bar along its top edge and one along its
// bottom edge (either may be nil), for laying out what fills a form.
RECT ClientBetweenBars(HWND Form, HWND TopBar, HWND BottomBar);

// Moves several child windows as one change (DeferWindowPos); a nil window is left out.
class TWindowPosBatch {
 public:
  explicit TWindowPosBatch(int Count) : FBatch(BeginDeferWindowPos(Count)) {}
  ~TWindowPosBatch() {
    if (FBatch) EndDeferWindowPos(FBatch);
  }
  TWindowPosBatch(const TWindowPosBatch&) = delete;
  TWindowPosBatch& operator=(const TWindowPosBatch&) = delete;

  void Place(HWND Wnd, int X, int Y, int Width, int Height) {
    // A failed step has dropped the whole batch: nothing more can join it.
    if (FBatch && Wnd) FBatch = DeferWindowPos(FBatch, Wnd, nullptr, X, Y, Width, Height, SWP_NOZORDER | SWP_NOACTIVATE);
  }

 private:
  HDWP FBatch;
};

// The DPI of the form that holds Wnd (TLumForm::Dpi), or Wnd's own outside any form.
int FormDpi(HWND Wnd);

// Drops the window classes the forms registered and the fonts (no form may be left).
void UnregisterFormClasses();

// Keyboard navigation: a key message for one of the library's forms or their controls
// runs the dialog keys of that form (Tab, Shift+Tab, arrows, Enter, Escape, mnemonics).
// True when handled; the message must then not be translated or dispatched again.
bool TranslateFormMessage(MSG& Msg);
