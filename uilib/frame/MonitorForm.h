// TMonitorForm: what the monitor windows share (a module that runs, stops and sends
// what it finds): the tool bar with its start/stop button, a closing button, the host
// name box and the filter box; the status bar's state panel around the module's
// notices (running, starting, stopped, the last error, failing polls); the list
// commands' routing and popup; the layout on a new size.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "common/Interfaces.h"
#include "uilib/controls/BevelPanel.h"
#include "uilib/controls/EditBox.h"
#include "uilib/controls/StatusBar.h"
#include "uilib/controls/ToolBar.h"
#include "uilib/frame/FormBase.h"
#include "uilib/frame/ListCommands.h"
#include "uilib/frame/ListPopup.h"
#include "uilib/frame/PollFailure.h"
#include "uilib/frame/WaitCursor.h"

// An edit box on the tool bar: the bar's room for it and the ids of its panel and box
// (PlaceId 0: the window has none).
struct TMonitorBox {
  int PlaceId = 0;
  int PanelId = 0;
  int EditId = 0;
  DWORD Style = WS_TABSTOP;  // added to the box's own
};

// A monitor window's ids and sizes.
struct TMonitorLayout {
  int BarId;
  int StartStopId;  // the start/stop button
  int CloseId;      // closes what is selected; disabled while stopped
  int StatusId;
  int FirstPanelWidth;  // the status bar's first panel, at 96 DPI; the state panel follows
  TMonitorBox Host;     // before the start/stop button
  TMonitorBox Filter;   // after the closing button
};

// The window's own texts (its language file's), nil where it has none. They are read
// when shown, so a new language reaches them.
struct TMonitorTexts {
  const std::string* Start;     // the start/stop button's hints
  const std::string* Stop;
  const std::string* Running;   // the state while running (nil: left as it is)
  const std::string* Stopped;
  const std::string* Starting;  // an accepted start whose run has not begun
  const std::string* Waiting;   // while a start is asked for
  const std::string* Count;     // "<Count>: n" of the rows (nil: not in the state panel)
  const std::string* FailedSince;  // "%s (since %s)" while polls fail (nil: the error only)
  const std::string* HostHint;
};

// The part of a monitor window that needs no module: its bars and boxes.
class TMonitorParts {
 public:
  TMonitorParts(TLumForm& Form, const TMonitorLayout& Layout, const TMonitorTexts& Texts)
      : FLayout(Layout), FTexts(Texts), FForm(Form) {}
  virtual ~TMonitorParts() = default;
  TMonitorParts(const TMonitorParts&) = delete;
  TMonitorParts& operator=(const TMonitorParts&) = delete;

  // The status bar's panel of the state, the count and the errors.
  static constexpr int StatePanel = 1;

 protected:
  // The tool bar with the boxes of the layout; the layout shows the running look until
  // a module tells the state. False when the bar could not be made.
  bool CreateMonitorBar();
  void CreateStatusBar();
  // The boxes' hints and the filter's cue text, in the current language.
  void PushBoxTexts();
  // The start/stop button's image and hint.
  void ShowStartStop(bool Running);
  void ShowState(const std::string& Text) { sbarInfo.SetText(StatePanel, Text); }
  // "<Count>: Text".
  void ShowCount(const std::string& Text);
  // Code's text, with the time polls began to fail while they do.
  std::string ErrorText(DWORD Code) const;
  // Empties the filter box; false when it was empty (or there is none).
  virtual bool ClearFilter();

  // A click on a bar button other than start/stop; the filter's text changed.
  virtual void BarClick(int Id) { (void)Id; }
  virtual void StartStopClick() = 0;
  virtual void FilterChanged() {}

  TToolBar tlbarInstr1;
  TBevelPanel pnlHostName;
  TEditBox edHostName;
  TBevelPanel pnlFilter;
  TEditBox edFilter;
  TStatusBar sbarInfo;
  TListTexts FListTexts;
  TPollFailure FPollFailure;  // the polls fail: the last list stays, the error shows
  const TMonitorLayout& FLayout;
  const TMonitorTexts& FTexts;

 private:
  TLumForm& FForm;
};

template <class IModule>
class TMonitorForm : public TModuleForm<IModule>, protected TMonitorParts {
 public:
  using TModuleForm<IModule>::Handle;

 protected:
  using TModuleForm<IModule>::Module;

  TMonitorForm(const TMonitorLayout& Layout, const TMonitorTexts& Texts) : TMonitorParts(*this, Layout, Texts) {}

  // Hooks of the window: its rows gone, and the rows of a notice's payload.
  virtual void ClearRows() {}
  virtual void ShowPayload(WPARAM Payload) { (void)Payload; }
  // The window's controls placed in its client area (tool bar and status bar too).
  virtual void AlignControls() = 0;
  // The stopped look: the rows go (a scan's window keeps them).
  virtual void MonitorStopped() { ClearRows(); }
  // A new run: the last run's rows go, the count starts at 0.
  virtual void ShowRunStarted() {
    ClearRows();
    ShowCount("0");
  }
  // A stop from the start/stop button (the run's end comes as a notice too).
  virtual void StopClicked() { ClearRows(); }
  // Steps of a start from the button, after the settings were loaded and after the
  // module was asked to run.
  virtual void BeforeStart() {}
  virtual void AfterStartAsked() {}

  // The list commands: whether something is selected, and the rows shown (only the
  // selected ones, with the rows they hold, with SelectedOnly).
  virtual bool HasSelection() const = 0;
  virtual TListContent ListContent(bool SelectedOnly) const = 0;
  virtual TListPopup ListPopupItems() const { return {HasSelection(), false, false, false}; }
  // Ctrl+A and the popup's Select all, for a list that selects several rows.
  virtual bool SelectAllRows() { return false; }

  void ModuleAttached() override {
    if (!Module) {
      tlbarInstr1.EnableButton(FLayout.StartStopId, false);
      ShowState(NoModuleText);
      return;
    }
    ModuleReady();
    ShowRunning(Module->GetState() != tsStopped);
  }
  // A module was attached: what the window takes from it before the state shows.
  virtual void ModuleReady() {}

  void WMModuleNotify(WPARAM WParam, LPARAM LParam) override {
    // The state and an error that replaces it reach the bar as one change.
    const TStatusBarUpdate Batch(sbarInfo);
    TModuleForm<IModule>::WMModuleNotify(WParam, LParam);
  }

  void ModuleNotify(WPARAM WParam, LPARAM LParam) override {
    if (LParam == MN_POLL_FAILED) {
      // The last list stays in view; the bar says since when the polls fail.
      FPollFailure.Failed();
      ShowLastError(static_cast<DWORD>(WParam));
    } else if (WParam || LParam == 0) {
      FPollFailure.Clear();
      ShowPayload(WParam);
    } else if (LParam == MN_RUN_STARTED) {
      FPollFailure.Clear();
      ShowRunStarted();
    }
  }

  void ShowRunning(bool Running) override {
    ShowStartStop(Running);
    if (Running) {
      if (FTexts.Running) ShowState(*FTexts.Running);
      return;
    }
    tlbarInstr1.EnableButton(FLayout.CloseId, false);
    ShowState(*FTexts.Stopped);
    FPollFailure.Clear();
    MonitorStopped();
  }
  void ShowLastError(DWORD Code) override { ShowState(ErrorText(Code)); }
  void ShowStarting() override { ShowState(*FTexts.Starting); }

  // A running module stops; a stopped one loads its settings and starts.
  void StartStopClick() override {
    if (!Module) return;
    TWaitCursor Wait;
    if (Module->GetState() == tsRunning) {
      Module->SetState(tsStopped);
      StopClicked();
      return;
    }
    ShowState(*FTexts.Waiting);
    UpdateWindow(sbarInfo.Handle());
    const TStatusBarUpdate Batch(sbarInfo);
    Module->LoadSettings();
    BeforeStart();
    const int Before = Module->GetState();
    if (Before == tsStopped) Module->SetState(tsRunning);
    const int Code = Module->GetLastErrorCode();
    AfterStartAsked();
    ShowRunning(Module->GetState() == tsRunning);
    if (Code != 0) {
      ShowLastError(static_cast<DWORD>(Code));
    } else {
      ShowCount("0");
      this->NoteStartAsked(Before);
    }
  }

  bool ListCommand(int Id) override {
    switch (Id) {
      case IdListCopy:
        // The selected rows; nothing selected lets the key go on.
        if (!HasSelection()) return false;
        CopyListRows(Handle(), ListContent(true));
        return true;
      case IdListSelectAll: return SelectAllRows();
      case IdListSave:
        SaveListAs(Handle(), FListTexts, ListContent(false));
        return true;
      case IdListEscape: return ClearFilter();
      default: return false;
    }
  }

  // The list commands' popup at a screen point.
  void ShowListMenu(POINT Screen) { TrackListPopup(Handle(), Screen, FListTexts, ListPopupItems()); }

  bool HandleMessage(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) override {
    if (Msg == WM_SIZE) {
      AlignControls();
      Result = 0;
      return true;
    }
    return TModuleForm<IModule>::HandleMessage(Msg, WParam, LParam, Result);
  }
};
