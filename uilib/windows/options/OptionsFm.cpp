// TfmOptions: the Options window.
#include "uilib/windows/options/OptionsFm.h"

#include <commctrl.h>

#include <iterator>
#include <stdexcept>

#include "common/Handles.h"
#include "common/Settings.h"
#include "common/VelIniFiles.h"
#include "common/VelStrUtils.h"
#include "common/VelWinShell.h"
#include "uilib/frame/CustomControl.h"

// Newer headers only (Windows 10 1703); the message reaches the window on any system that sends it.
#ifndef WM_GETDPISCALEDSIZE
#define WM_GETDPISCALEDSIZE 0x02E4
#endif

namespace {

// The window's texts, in the order the language file is read.
enum : size_t { txTitle, txPortOrder, txRangeTitle, txRangeText, txCount };
TLangText Texts[] = {
    {"01100", "Options"},
    {"01801", "The start port must not be greater than the end port."},
    {"01802", "Value out of range"},
    {"01803", "Enter a number from %d to %d."},
};
static_assert(std::size(Texts) == txCount);

const std::string& Text(size_t Index) {
  return Texts[Index].Text;
}


// How the program reads each Boolean key, so that a box shows what the program does.
enum class TFlagTest { NonZero, Positive, LowByte };

bool FlagSet(TFlagTest Test, int32_t Value) {
  switch (Test) {
    case TFlagTest::NonZero: return Value != 0;
    case TFlagTest::Positive: return Value > 0;
    case TFlagTest::LowByte: return EngineFlagSet(Value);
  }
  return false;
}

struct TCheckSetting {
  int Tag;
  const char* Section;
  const char* Key;
  int32_t Default;
  TFlagTest Test;
};
// In the order they are read.
constexpr TCheckSetting CheckSettings[] = {
    {TagTrayIcon, SectionStartup, KeyTrayIcon, 1, TFlagTest::NonZero},
    {TagMultiRun, SectionStartup, KeyAllowMultipleRun, 0, TFlagTest::Positive},
    {TagNTHidShar, SectionNetworkTree, KeyGetHiddenShares, 0, TFlagTest::LowByte},
    {TagNTIP, SectionNetworkTree, KeyGetHostIP, 0, TFlagTest::LowByte},
    {TagNTMAC, SectionNetworkTree, KeyGetHostMAC, 0, TFlagTest::LowByte},
    {TagNTOS, SectionNetworkTree, KeyGetHostOS, 0, TFlagTest::LowByte},
    {TagNTUsers, SectionNetworkTree, KeyGetHostCurUsers, 0, TFlagTest::LowByte},
    {TagHSFRunAuto, SectionSessionsFiles, KeyRunAuto, 0, TFlagTest::Positive},
    {TagHSCRunAuto, SectionSNMPConn, KeyRunAuto, 0, TFlagTest::Positive},
};

struct TSpinSetting {
  int Id;
  int Page;
  const char* Section;
  const char* Key;
  int32_t Default;
  int32_t Min;
  int32_t Max;
  int32_t Step;
};
constexpr TSpinSetting SpinSettings[] = {
    {IdHSFInterval, pgHostSsnFil, SectionSessionsFiles, KeyUpdateTimeInterval, 400, 100, 3600000, 100},
    {IdHSCInterval, pgHostSNMPConn, SectionSNMPConn, KeyUpdateTimeInterval, 400, 100, 3600000, 100},
    {IdPortStart, pgIPPorts, SectionIPPorts, KeyPortNumStart, 1, 1, 65535, 10},
    {IdPortEnd, pgIPPorts, SectionIPPorts, KeyPortNumEnd, 4095, 1, 65535, 10},
    {IdParallel, pgIPPorts, SectionIPPorts, KeyParallelConnects, DefaultParallelConnects, MinParallelConnects,
     MaxParallelConnects, 1},
};
constexpr size_t SpinPortStart = 2;
constexpr size_t SpinPortEnd = 3;
static_assert(SpinSettings[SpinPortStart].Id == IdPortStart && SpinSettings[SpinPortEnd].Id == IdPortEnd);

// The built-in layout, in pixels at 96 DPI; page controls are placed on their page, in
// the order of the keyboard navigation.
struct TControlLayout {
  int Id;
  int Page;  // -1: on the form itself
  const char* Class;
  const char* Caption;
  DWORD Style;
  RECT Bounds;  // left, top, width, height
};
constexpr DWORD CheckStyle = BS_AUTOCHECKBOX | WS_TABSTOP;
constexpr DWORD LabelStyle = SS_LEFT | SS_NOPREFIX;
constexpr DWORD GroupStyle = BS_GROUPBOX;
constexpr TControlLayout Layout[] = {
    {TagLangLabel, pgGeneral, "STATIC", "Language:", LabelStyle, {10, 13, 62, 14}},
    {IdLangCombo, pgGeneral, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, {72, 9, 340, 200}},
    {TagStartupGroup, pgGeneral, "BUTTON", " Startup ", GroupStyle, {8, 40, 404, 94}},
    {TagRunSys, pgGeneral, "BUTTON", "Start when Windows loading", CheckStyle, {20, 60, 380, 18}},
    {TagMultiRun, pgGeneral, "BUTTON", "Allow run multiple instances", CheckStyle, {20, 84, 380, 18}},
    {TagTrayIcon, pgGeneral, "BUTTON", "Show icon in tray", CheckStyle, {20, 108, 380, 18}},
    {TagNTGroup, pgNetTree, "BUTTON", " Host info ", GroupStyle, {8, 6, 404, 128}},
    {TagNTHidShar, pgNetTree, "BUTTON", "Get hidden shares", CheckStyle, {20, 26, 380, 18}},
    {TagNTIP, pgNetTree, "BUTTON", "Get IP address", CheckStyle, {20, 47, 380, 18}},
    {TagNTMAC, pgNetTree, "BUTTON", "Get MAC address", CheckStyle, {20, 68, 380, 18}},
    {TagNTOS, pgNetTree, "BUTTON", "Get type of operating system", CheckStyle, {20, 89, 380, 18}},
    {TagNTUsers, pgNetTree, "BUTTON", "Get list of currently logged users", CheckStyle, {20, 110, 380, 18}},
    {TagHSFRunAuto, pgHostSsnFil, "BUTTON", "Begin monitoring when program starts", CheckStyle, {12, 12, 390, 18}},
    {TagHSFInterval, pgHostSsnFil, "STATIC", "Update time interval [ms]", LabelStyle, {12, 46, 390, 14}},
    {IdHSFInterval, pgHostSsnFil, nullptr, nullptr, 0, {12, 63, 100, 21}},
    {TagHSCRunAuto, pgHostSNMPConn, "BUTTON", "Begin monitoring when program starts", CheckStyle, {12, 12, 390, 18}},
    {TagHSCInterval, pgHostSNMPConn, "STATIC", "Update time interval [ms]", LabelStyle, {12, 46, 390, 14}},
    {IdHSCInterval, pgHostSNMPConn, nullptr, nullptr, 0, {12, 63, 100, 21}},
    {TagPortRange, pgIPPorts, "STATIC", "Numbers of start and end port to scan", LabelStyle, {12, 12, 390, 14}},
    {IdPortStart, pgIPPorts, nullptr, nullptr, 0, {12, 29, 90, 21}},
    {IdPortEnd, pgIPPorts, nullptr, nullptr, 0, {110, 29, 90, 21}},
    {TagParallel, pgIPPorts, "STATIC", "Connections tried at once for each host", LabelStyle, {12, 63, 390, 14}},
    {IdParallel, pgIPPorts, nullptr, nullptr, 0, {12, 80, 90, 21}},
    {TagOk, -1, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, {193, 175, 75, 23}},
    {TagApply, -1, "BUTTON", "Apply", BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED, {273, 175, 75, 23}},
    {TagCancel, -1, "BUTTON", "Cancel", BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED, {353, 175, 75, 23}},
};
constexpr const char* PageCaptions[] = {"General", "Network tree", "Connected users", "TCP/UDP",
                                        "IP ports scanner"};
static_assert(std::size(PageCaptions) == pgCount && std::size(PageTags) == pgCount);
constexpr RECT PagesBounds = {1, 1, 430, 170};

constexpr int TabCaptionSize = 256;

size_t SpinIndex(int Id) {
  for (size_t i = 0; i < std::size(SpinSettings); ++i)
    if (SpinSettings[i].Id == Id) return i;
  return std::size(SpinSettings);
}

// The full path of the running program, however long.
std::wstring ProgramPath() {
  std::wstring Path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD Len = GetModuleFileNameW(nullptr, Path.data(), static_cast<DWORD>(Path.size()));
    if (Len == 0) return std::wstring();
    if (Len < Path.size()) {
      Path.resize(Len);
      return Path;
    }
    if (Path.size() >= 32768) return std::wstring();
    Path.resize(Path.size() * 2);
  }
}

// Whether the Run value names an existing file: one pair of enclosing quotes removed,
// environment strings of REG_EXPAND_SZ expanded; a value with arguments names none.
bool RunValueNamesFile() {
  TRegKey Key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, RunKeyPath, 0, KEY_QUERY_VALUE, Key.Out()) != ERROR_SUCCESS) return false;
  DWORD Type = 0;
  DWORD Size = 0;
  if (RegQueryValueExW(Key.Get(), RunValueName, nullptr, &Type, nullptr, &Size) != ERROR_SUCCESS) return false;
  if ((Type != REG_SZ && Type != REG_EXPAND_SZ) || Size < sizeof(wchar_t)) return false;
  std::wstring Value(Size / sizeof(wchar_t) + 1, L'\0');
  Size = static_cast<DWORD>(Value.size() * sizeof(wchar_t));
  if (RegQueryValueExW(Key.Get(), RunValueName, nullptr, &Type, reinterpret_cast<BYTE*>(Value.data()), &Size) !=
      ERROR_SUCCESS)
    return false;
  Value.resize(wcsnlen(Value.c_str(), Value.size()));
  if (Type == REG_EXPAND_SZ) {
    const DWORD Need = ExpandEnvironmentStringsW(Value.c_str(), nullptr, 0);
    std::wstring Expanded(Need, L'\0');
    if (Need == 0 || ExpandEnvironmentStringsW(Value.c_str(), Expanded.data(), Need) == 0) return false;
    Expanded.resize(wcsnlen(Expanded.c_str(), Expanded.size()));
    Value = Expanded;
  }
  if (Value.size() >= 2 && Value.front() == L'"' && Value.back() == L'"') Value = Value.substr(1, Value.size() - 2);
  if (Value.empty()) return false;
  const DWORD Attributes = GetFileAttributesW(Value.c_str());
  return Attributes != INVALID_FILE_ATTRIBUTES && !(Attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

TLumForm* NewOptionsForm() {
  return new TfmOptions();
}

TfmOptions::~TfmOptions() {
  // The children go with the window while their objects still exist.
  DestroyHandle();
}

const std::string& TfmOptions::TitleText() const {
  return Text(txTitle);
}

void TfmOptions::CreateParams(DWORD& Style, DWORD& ExStyle, RECT& Bounds) {
  Style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  ExStyle = WS_EX_APPWINDOW | WS_EX_CONTROLPARENT;
  // At 96 DPI; the client area is made exact for the window's DPI once it exists.
  RECT Frame = {0, 0, OptionsClientWidth, OptionsClientHeight};
  AdjustWindowRectForDpi(Frame, Style, ExStyle, DesignDpi);
  Bounds = DefaultPlaceBounds(Frame.right - Frame.left, Frame.bottom - Frame.top);
}

SIZE TfmOptions::OuterSize(int Dpi) const {
  RECT Frame = {0, 0, ScaleForDpi(OptionsClientWidth, Dpi), ScaleForDpi(OptionsClientHeight, Dpi)};
  AdjustWindowRectForDpi(Frame, static_cast<DWORD>(GetWindowLongPtrA(FWnd, GWL_STYLE)),
                         static_cast<DWORD>(GetWindowLongPtrA(FWnd, GWL_EXSTYLE)), Dpi);
  return {Frame.right - Frame.left, Frame.bottom - Frame.top};
}

void TfmOptions::FitClient() {
  if (FFitting || IsIconic(FWnd)) return;
  RECT Client{};
  GetClientRect(FWnd, &Client);
  const int GrowX = Scaled(OptionsClientWidth) - Client.right;
  const int GrowY = Scaled(OptionsClientHeight) - Client.bottom;
  if (GrowX == 0 && GrowY == 0) return;
  // By the frame the window has now: the scaled outer size of another DPI, or the
  // system's suggestion, may be a pixel or two off.
  RECT Outer{};
  GetWindowRect(FWnd, &Outer);
  FFitting = true;
  SetWindowPos(FWnd, nullptr, 0, 0, Outer.right - Outer.left + GrowX, Outer.bottom - Outer.top + GrowY,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
  FFitting = false;
}

namespace {

// A rectangle of the layout (left, top, width, height at 96 DPI) at Dpi, as edges.
RECT ScaledBounds(const RECT& Design, int Dpi) {
  const int X = ScaleForDpi(Design.left, Dpi);
  const int Y = ScaleForDpi(Design.top, Dpi);
  return {X, Y, X + ScaleForDpi(Design.right, Dpi), Y + ScaleForDpi(Design.bottom, Dpi)};
}

void Place(HWND Wnd, const RECT& Bounds) {
  SetWindowPos(Wnd, nullptr, Bounds.left, Bounds.top, Bounds.right - Bounds.left, Bounds.bottom - Bounds.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

void TfmOptions::PlaceControls() {
  if (!FPlaced) return;
  // The page control first: the pages cover its display area, which its font decides.
  Place(Control(IdPages), ScaledBounds(PagesBounds, Dpi()));
  for (TTabPage& Page : FPages) Page.Place();
  for (const TControlLayout& C : Layout) {
    // A drop-down list's height is that of its open list; the box itself follows its font.
    const RECT Bounds = ScaledBounds(C.Bounds, Dpi());
    if (C.Class)
      Place(Control(C.Id), Bounds);
    else
      FSpins[SpinIndex(C.Id)].SetBounds(Bounds);
  }
}

void TfmOptions::FormCreate() {
  FWnd = Handle();
  FCurrentLangName.clear();
  FModified = false;
  INITCOMMONCONTROLSEX Icc{sizeof(Icc), ICC_TAB_CLASSES | ICC_UPDOWN_CLASS | ICC_BAR_CLASSES};
  InitCommonControlsEx(&Icc);
  const HINSTANCE Instance = ControlModule();
  // The font of the form's DPI from the start: the tabs' height and the boxes' follow it.
  const auto Font = reinterpret_cast<WPARAM>(TLumForm::Font());

  // Its pages lie above it; clipping them keeps its painting off their controls.
  const RECT PagesPlace = ScaledBounds(PagesBounds, Dpi());
  const HWND Pages = CreateWindowExA(0, WC_TABCONTROLA, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS,
                                     PagesPlace.left, PagesPlace.top, PagesPlace.right - PagesPlace.left,
                                     PagesPlace.bottom - PagesPlace.top, FWnd,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(IdPages)), Instance, nullptr);
  if (!Pages) throw std::runtime_error("page control");
  SendMessageA(Pages, WM_SETFONT, Font, FALSE);
  for (int i = 0; i < pgCount; ++i) {
    TCITEMA Item{};
    Item.mask = TCIF_TEXT;
    Item.pszText = const_cast<char*>(PageCaptions[i]);
    SendMessageA(Pages, TCM_INSERTITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&Item));
  }
  for (int i = 0; i < pgCount; ++i)
    if (!FPages[i].Create(FWnd, Pages, IdFirstPage + i)) throw std::runtime_error("page");

  for (const TControlLayout& C : Layout) {
    const HWND Parent = C.Page >= 0 ? FPages[C.Page].Handle() : FWnd;
    const RECT Bounds = ScaledBounds(C.Bounds, Dpi());
    if (!C.Class) {
      const size_t Index = SpinIndex(C.Id);
      const TSpinSetting& S = SpinSettings[Index];
      TSpinEdit& Spin = FSpins[Index];
      Spin.OnChange = [this] { ControlChange(); };
      Spin.OnRangeHint = [](int32_t Min, int32_t Max, std::string& Title, std::string& Hint) {
        Title = Text(txRangeTitle);
        Hint = FormatMsg(Text(txRangeText), {Min, Max});
      };
      if (!Spin.Create(Parent, C.Id, C.Id + UpDownIdOffset, Bounds, S.Min, S.Max, S.Step))
        throw std::runtime_error("spin edit");
      continue;
    }
    const HWND Wnd = CreateWindowExA(0, C.Class, C.Caption, WS_CHILD | WS_VISIBLE | C.Style, Bounds.left, Bounds.top,
                                     Bounds.right - Bounds.left, Bounds.bottom - Bounds.top, Parent,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(C.Id)), Instance, nullptr);
    if (!Wnd) throw std::runtime_error("control");
    SendMessageA(Wnd, WM_SETFONT, Font, FALSE);
  }
  // Last in the keyboard navigation, as it lies below the pages.
  SetWindowPos(Pages, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ShowPage(pgGeneral);
  FPlaced = true;
  FitClient();

  // The language decides which entry of the list is the current one.
  ApplyLanguage();
  LoadOptions();
  SetModified(false);
}

void TfmOptions::ShowPage(int Page) {
  const HWND Pages = Control(IdPages);
  if (static_cast<int>(SendMessageA(Pages, TCM_GETCURSEL, 0, 0)) != Page)
    SendMessageA(Pages, TCM_SETCURSEL, static_cast<WPARAM>(Page), 0);
  // The new page first, so that nothing of the form shows through in between.
  ShowWindow(FPages[Page].Handle(), SW_SHOW);
  for (int i = 0; i < pgCount; ++i)
    if (i != Page) ShowWindow(FPages[i].Handle(), SW_HIDE);
  for (TSpinEdit& Spin : FSpins) Spin.HideBalloon();
}

HWND TfmOptions::Control(int Id) const {
  if (const HWND Own = GetDlgItem(FWnd, Id)) return Own;
  for (const TTabPage& Page : FPages)
    if (const HWND OnPage = GetDlgItem(Page.Handle(), Id)) return OnPage;
  return nullptr;
}

void TfmOptions::ReadLanguage(TIniFile& Lang) {
  ReadLangTexts(Lang, OptionsLangSection, Texts);
  TranslateTaggedControls(FWnd, Lang, OptionsLangSection, OptionsKeyPrefix);
  // The pages are items of the page control, not windows of their own.
  const HWND Pages = Control(IdPages);
  for (int i = 0; i < pgCount; ++i) {
    char Caption[TabCaptionSize] = "";
    TCITEMA Item{};
    Item.mask = TCIF_TEXT;
    Item.pszText = Caption;
    Item.cchTextMax = TabCaptionSize;
    SendMessageA(Pages, TCM_GETITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&Item));
    const std::string Key = std::string(OptionsKeyPrefix) + std::to_string(PageTags[i]);
    const std::string NewCaption = Lang.ReadString(OptionsLangSection, Key, Caption);
    Item.pszText = const_cast<char*>(NewCaption.c_str());
    SendMessageA(Pages, TCM_SETITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&Item));
  }
  FCurrentLangName = Lang.ReadString(LangCommonSection, LangNameKey, "");
}

bool TfmOptions::Checked(int Id) const {
  return SendMessageA(Control(Id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TfmOptions::SetChecked(int Id, bool Value) {
  SendMessageA(Control(Id), BM_SETCHECK, Value ? BST_CHECKED : BST_UNCHECKED, 0);
}

int TfmOptions::LangIndex() const {
  return static_cast<int>(SendMessageA(Control(IdLangCombo), CB_GETCURSEL, 0, 0));
}

void TfmOptions::LoadOptions() {
  FLoading = true;
  FLoadedRunSys = RunValueNamesFile();
  SetChecked(TagRunSys, FLoadedRunSys);

  // Without a settings file every key shows its default.
  TIniFile Ini;
  Ini.Open(SettingsFileName);

  FLangs = GetLanguageList(FCurrentLangName);
  const HWND Combo = Control(IdLangCombo);
  SendMessageA(Combo, CB_RESETCONTENT, 0, 0);
  for (const TLangFileEntry& Entry : FLangs.Entries)
    SendMessageA(Combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Entry.Name.c_str()));
  SendMessageA(Combo, CB_SETCURSEL, static_cast<WPARAM>(FLangs.Selected), 0);
  FLoadedLang = LangIndex();

  FLoadedChecks.clear();
  for (const TCheckSetting& S : CheckSettings) {
    const bool On = FlagSet(S.Test, Ini.ReadInteger(S.Section, S.Key, S.Default));
    SetChecked(S.Tag, On);
    FLoadedChecks.push_back(On);
  }
  FLoadedSpins.clear();
  for (size_t i = 0; i < std::size(SpinSettings); ++i) {
    const TSpinSetting& S = SpinSettings[i];
    FSpins[i].SetValue(Ini.ReadInteger(S.Section, S.Key, S.Default));
    FLoadedSpins.push_back(FSpins[i].Value());
  }
  FLoading = false;
}

bool TfmOptions::PortsRefused() {
  TSpinEdit& Start = FSpins[SpinPortStart];
  TSpinEdit& End = FSpins[SpinPortEnd];
  const bool Saved = Start.Value() != FLoadedSpins[SpinPortStart] || End.Value() != FLoadedSpins[SpinPortEnd];
  if (!Saved || Start.Value() <= End.Value()) return false;
  ShowPage(pgIPPorts);
  MessageBoxA(FWnd, Text(txPortOrder).c_str(), ProgramTitle, MB_OK | MB_ICONWARNING);
  SetFocus(Start.Handle());
  SendMessageA(Start.Handle(), EM_SETSEL, 0, -1);
  return true;
}

bool TfmOptions::SaveRunSys(bool On) {
  TRegKey Key;
  LSTATUS Status = RegCreateKeyExW(HKEY_CURRENT_USER, RunKeyPath, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                   Key.Out(), nullptr);
  if (Status == ERROR_SUCCESS) {
    if (On) {
      // Quoted: a path with a blank would otherwise be tried piece by piece.
      const std::wstring Path = ProgramPath();
      const std::wstring Value = L"\"" + Path + L"\"";
      Status = Path.empty() ? static_cast<LSTATUS>(GetLastError())
                            : RegSetValueExW(Key.Get(), RunValueName, 0, REG_SZ,
                                             reinterpret_cast<const BYTE*>(Value.c_str()),
                                             static_cast<DWORD>((Value.size() + 1) * sizeof(wchar_t)));
    } else {
      Status = RegDeleteValueW(Key.Get(), RunValueName);
      if (Status == ERROR_FILE_NOT_FOUND) Status = ERROR_SUCCESS;
    }
  }
  if (Status == ERROR_SUCCESS) return true;
  MessageBoxA(FWnd, GetSysErrorText(static_cast<DWORD>(Status)).c_str(), ProgramTitle, MB_OK | MB_ICONERROR);
  return false;
}

bool TfmOptions::SaveOptions() {
  // What the boxes show counts, even when the focus never left them.
  for (TSpinEdit& Spin : FSpins) Spin.Commit(true);
  if (PortsRefused()) return false;

  std::vector<TIniChange> Changes;
  for (size_t i = 0; i < std::size(CheckSettings); ++i) {
    const bool On = Checked(CheckSettings[i].Tag);
    if (On != FLoadedChecks[i]) Changes.push_back({CheckSettings[i].Section, CheckSettings[i].Key, On ? "1" : "0"});
  }
  const int Lang = LangIndex();
  if (Lang >= 0 && Lang != FLoadedLang && static_cast<size_t>(Lang) < FLangs.Entries.size())
    Changes.push_back({SectionInterface, KeyLanguageFile, FLangs.Entries[static_cast<size_t>(Lang)].Path});
  for (size_t i = 0; i < std::size(SpinSettings); ++i) {
    if (FSpins[i].Value() != FLoadedSpins[i])
      Changes.push_back({SpinSettings[i].Section, SpinSettings[i].Key, NumToStr(FSpins[i].Value())});
  }

  // The file first, all or nothing; the registry only once it holds the changes.
  TIniFile Ini;
  if (!WriteIniStrings(Ini.ProgramDir + SettingsFileName, Changes)) {
    const DWORD Error = GetLastError();
    MessageBoxA(FWnd, GetSysErrorText(Error).c_str(), ProgramTitle, MB_OK | MB_ICONERROR);
    return false;
  }
  for (size_t i = 0; i < std::size(CheckSettings); ++i) FLoadedChecks[i] = Checked(CheckSettings[i].Tag);
  for (size_t i = 0; i < std::size(SpinSettings); ++i) FLoadedSpins[i] = FSpins[i].Value();
  if (Lang >= 0) FLoadedLang = Lang;

  const bool RunSys = Checked(TagRunSys);
  bool Saved = true;
  if (RunSys != FLoadedRunSys) {
    Saved = SaveRunSys(RunSys);
    if (Saved) FLoadedRunSys = RunSys;
  }
  if (Saved) SetModified(false);
  // The file holds the changes now: the owner reloads the language and tells every window.
  if (OwnerWindow()) SendMessageA(OwnerWindow(), WM_WINDOW_NOTIFY, reinterpret_cast<WPARAM>(FWnd), WN_LANGUAGE);
  return Saved;
}

void TfmOptions::SetModified(bool Value) {
  FModified = Value;
  const HWND Focus = GetFocus();
  const HWND Apply = Control(TagApply);
  const HWND Cancel = Control(TagCancel);
  // The focus never stays on a button that goes grey.
  if (!Value && (Focus == Apply || Focus == Cancel)) SetFocus(Control(TagOk));
  EnableWindow(Apply, Value);
  EnableWindow(Cancel, Value);
}

void TfmOptions::ControlChange() {
  if (!FLoading) SetModified(true);
}

void TfmOptions::bbtnOkClick() {
  if (FModified && !SaveOptions()) return;
  // Hidden and handed to the owner, or freed when there is none: nothing after this.
  SendMessageA(FWnd, WM_CLOSE, 0, 0);
}

void TfmOptions::bbtnApplyClick() {
  if (!FModified || !SaveOptions()) return;
  ApplyLanguage();
  LoadOptions();
  SetModified(false);
}

void TfmOptions::bbtnCancelClick() {
  SendMessageA(FWnd, WM_CLOSE, 0, 0);
}

bool TfmOptions::HandleMessage(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) {
  switch (Msg) {
    case WM_COMMAND: {
      const int Id = LOWORD(WParam);
      const int Code = HIWORD(WParam);
      Result = 0;
      if (Id == IdLangCombo) {
        if (Code == CBN_SELCHANGE) ControlChange();
        return true;
      }
      if (Code != BN_CLICKED) return false;
      switch (Id) {
        case TagOk:
        case IDOK:  // Enter
          if (IsWindowEnabled(Control(TagOk))) bbtnOkClick();
          return true;
        case TagApply:
          bbtnApplyClick();
          return true;
        case TagCancel:
        case IDCANCEL:  // Escape, as the close box: nothing is saved
          bbtnCancelClick();
          return true;
        default:
          for (const TCheckSetting& S : CheckSettings)
            if (S.Tag == Id) ControlChange();
          if (Id == TagRunSys) ControlChange();
          return true;
      }
    }
    case WM_NOTIFY: {
      const auto* Header = reinterpret_cast<const NMHDR*>(LParam);
      if (Header && Header->idFrom == IdPages && Header->code == TCN_SELCHANGE) {
        ShowPage(static_cast<int>(SendMessageA(Header->hwndFrom, TCM_GETCURSEL, 0, 0)));
        Result = 0;
        return true;
      }
      return false;
    }
    case DM_GETDEFID:
      Result = MAKELRESULT(TagOk, DC_HASDEFID);
      return true;
    case WM_SIZE:
      // The frame's layout after creation and after a DPI change: an exact client area
      // (the window cannot be sized by the user), then the controls at the form's DPI.
      if (WParam != SIZE_MINIMIZED) {
        FitClient();
        PlaceControls();
      }
      Result = 0;
      return true;
    case WM_GETDPISCALEDSIZE: {
      // Asked before a move to a monitor of another DPI: the size that keeps the layout
      // exact there, not the outer size scaled.
      const SIZE Outer = OuterSize(static_cast<int>(WParam));
      *reinterpret_cast<SIZE*>(LParam) = Outer;
      Result = TRUE;
      return true;
    }
    default:
      return TLumForm::HandleMessage(Msg, WParam, LParam, Result);
  }
}
