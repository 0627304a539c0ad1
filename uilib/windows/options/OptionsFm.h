// TfmOptions: the Options window: edits Lumidex.ini, the language and the start with the
// user's logon, writing only what the user changed.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "uilib/frame/FormBase.h"
#include "uilib/frame/LangFiles.h"
#include "uilib/controls/SpinEdit.h"
#include "uilib/controls/TabPage.h"

constexpr char OptionsFormName[] = "fmOptions";
constexpr char OptionsClassName[] = "TfmOptions";
constexpr char OptionsLangSection[] = "OptionsWnd";
constexpr char OptionsKeyPrefix[] = "01";

// The per-user autostart value.
constexpr wchar_t RunKeyPath[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t RunValueName[] = L"Lumidex";

// Client area of the dialog and its page control.
constexpr int OptionsClientWidth = 432;
constexpr int OptionsClientHeight = 203;

// Controls without a Tag of their own (ids up to 100 are never translated).
constexpr int IdPages = 10;            // pgctlOptions
constexpr int IdLangCombo = 11;        // cmbLang
constexpr int IdHSFInterval = 12;      // sedHSFUpdTimeIntrv
constexpr int IdHSCInterval = 13;      // sedHSCUpdTimeIntrv
constexpr int IdPortStart = 14;        // sedHIPPPortStart
constexpr int IdPortEnd = 15;          // sedHIPPPortEnd
constexpr int IdParallel = 16;         // sedHIPPParallel
constexpr int UpDownIdOffset = 10;     // the arrows of box N have id N + 10
constexpr int IdFirstPage = 30;       // the pages' containers, in page order

// Controls by their Tag.
constexpr int TagOk = 101;             // bbtnOk
constexpr int TagApply = 102;          // bbtnApply
constexpr int TagCancel = 103;         // bbtnCancel
constexpr int TagLangLabel = 201;      // lblLang
constexpr int TagStartupGroup = 202;   // gbStartup
constexpr int TagRunSys = 203;         // ckboxRunSys
constexpr int TagMultiRun = 204;       // ckboxMultiRun
constexpr int TagTrayIcon = 205;       // ckboxTrayIcon
constexpr int TagNTGroup = 302;        // gbNTExtInfo
constexpr int TagNTHidShar = 303;      // ckboxNTHidShar
constexpr int TagNTIP = 304;           // ckboxNTIP
constexpr int TagNTMAC = 305;          // ckboxNTMAC
constexpr int TagNTOS = 306;           // ckboxNTOS
constexpr int TagNTUsers = 307;        // ckboxNTUsers
constexpr int TagHSFRunAuto = 401;     // ckboxHSFRunAuto
constexpr int TagHSFInterval = 402;    // lblHSFUpdTimeIntrv
constexpr int TagHSCRunAuto = 501;     // ckboxHSCRunAuto
constexpr int TagHSCInterval = 502;    // lblHSCUpdTimeIntrv
constexpr int TagPortRange = 601;      // lblHIPPPortStartEnd
constexpr int TagParallel = 602;       // lblHIPPParallel

// Pages in their order, by Tag.
constexpr int PageTags[] = {200, 300, 400, 500, 600};
enum TOptionsPage { pgGeneral, pgNetTree, pgHostSsnFil, pgHostSNMPConn, pgIPPorts, pgCount };

class TfmOptions : public TLumForm {
 public:
  TfmOptions() = default;
  ~TfmOptions() override;

  void LoadOptions();
  // False when nothing was saved (refused ports, a failed write): the window stays
  // modified and the owner hears nothing.
  bool SaveOptions();
  bool Modified() const { return FModified; }
  void ShowPage(int Page);

 protected:
  const char* FormClassName() const override { return OptionsClassName; }
  const std::string& TitleText() const override;
  void CreateParams(DWORD& Style, DWORD& ExStyle, RECT& Bounds) override;
  void FormCreate() override;
  void ReadLanguage(TIniFile& Lang) override;
  // The window re-applies its texts itself after a save.
  void WMWindowNotify(WPARAM, LPARAM) override {}
  bool HandleMessage(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) override;

 private:
  // The window's outer size for a client area of the built-in layout at Dpi.
  SIZE OuterSize(int Dpi) const;
  // Sizes the window so that its client area is the built-in one at the form's DPI.
  void FitClient();
  // Every control where the built-in layout puts it at the form's DPI.
  void PlaceControls();
  void bbtnOkClick();
  void bbtnApplyClick();
  void bbtnCancelClick();
  void ControlChange();
  void SetModified(bool Value);

  // A control of the form or of one of its pages.
  HWND Control(int Id) const;
  bool Checked(int Id) const;
  void SetChecked(int Id, bool Value);
  int LangIndex() const;
  // True when the start port is to be saved above the end port (the user was told).
  bool PortsRefused();
  bool SaveRunSys(bool On);

  HWND FWnd = nullptr;  // the system window, for the const readers
  TSpinEdit FSpins[5];
  TTabPage FPages[pgCount];
  std::string FCurrentLangName;
  TLangFileList FLangs;
  bool FModified = false;
  bool FLoading = false;
  bool FPlaced = false;   // the controls exist: a WM_SIZE lays them out
  bool FFitting = false;  // inside FitClient's own resize
  // What the last load showed: a save writes only what differs from it.
  std::vector<bool> FLoadedChecks;
  std::vector<int32_t> FLoadedSpins;
  int FLoadedLang = -1;
  bool FLoadedRunSys = false;
};

// The factory of window type 1.
TLumForm* NewOptionsForm();
