// The tray icon's popup menu: item tables, command ids, captions from the language file.
#include "shell/MenusLib.h"

#include "common/VelIniFiles.h"

namespace {

// Section and keys that LoadMenuLanguage reads for the shared words; the main items' keys are not
// listed here but built there from their positions.
constexpr char MenuSection[] = "MainMenu";
constexpr char KeyMonitoring[] = "2011";
constexpr char KeyScanning[] = "2012";
constexpr char KeyStart[] = "2013";
constexpr char KeyStop[] = "2014";
constexpr char KeyShowWindow[] = "202";
constexpr char KeyViewLog[] = "203";

// No range check: Module must be 0 to ModuleCount - 1.
bool IsMonitor(int Module) {
  return ModuleInfos[static_cast<size_t>(Module)].Noun == TModuleNoun::Monitoring;
}

// Changes only the text of the item at Position (by position, not by id), leaving its type, id and
// submenu as they are; the result of SetMenuItemInfoA is ignored.
void SetItemText(HMENU Menu, UINT Position, const std::string& Text) {
  MENUITEMINFOA Info{};
  Info.cbSize = sizeof(Info);
  Info.fMask = MIIM_STRING;
  Info.dwTypeData = const_cast<char*>(Text.c_str());
  SetMenuItemInfoA(Menu, Position, TRUE, &Info);
}

}  // namespace

// Position i gets command id i + 1, so About is 1 (cmAbout), Options 2 and Exit 9 (cmExit);
// positions 3 to 6 carry the submenus of modules 0 to 3.
std::array<TMnItemInfo, MainMenuCount> MainMenuItems = {{
    {mkText, "About..."},
    {mkText, "Options..."},
    {mkSeparator, ""},
    {mkText, "Network tree"},
    {mkText, "Connected users"},
    {mkText, "TCP/UDP connections"},
    {mkText, "IP ports scanner"},
    {mkSeparator, ""},
    {mkText, "Exit"},
}};

TMenuWords MenuWords = {"monitoring", "scanning", "Start", "Stop", "Show window...", "View log..."};

// Starts all false, so every module's first item reads Start until ShowModuleState records a run.
std::array<bool, ModuleCount> MenuShowsStop{};

// Example: 63 leaves Rest 48, then 33, 18 and 3 as Index climbs to 3, so module 3, action 3; 16
// gives module 0, action 1; 76 would need Index 4 and returns false. Action ends in the range 1 to
// 15.
bool DecodeModuleCommand(UINT_PTR Id, int& Module, int& Action) {
  if (Id <= ModuleCommandStep) return false;
  UINT_PTR Rest = Id - ModuleCommandStep;
  UINT_PTR Index = 0;
  while (Rest > ModuleCommandStep) {
    Rest -= ModuleCommandStep;
    if (++Index >= ModuleCount) return false;
  }
  Module = static_cast<int>(Index);
  Action = static_cast<int>(Rest);
  return true;
}

// Example: module 1 (a monitor) with Stop true gives "Stop monitoring".
std::string StartStopCaption(int Module, bool Stop) {
  return (Stop ? MenuWords.Stop : MenuWords.Start) + " " +
         (IsMonitor(Module) ? MenuWords.Monitoring : MenuWords.Scanning);
}

// Separators are skipped but still counted in the key, so About reads "101", Options "102", the
// module items "104" to "107" and Exit "109"; the current caption is the default, so a missing key
// keeps it.
void LoadMenuLanguage(TIniFile& Lang) {
  for (int i = 0; i < MainMenuCount; ++i) {
    TMnItemInfo& Item = MainMenuItems[static_cast<size_t>(i)];
    if (Item.Kind != mkText) continue;
    const std::string Key = "10" + std::to_string(i + 1);
    Item.Caption = Lang.ReadString(MenuSection, Key.c_str(), Item.Caption);
  }
  MenuWords.Monitoring = Lang.ReadString(MenuSection, KeyMonitoring, MenuWords.Monitoring);
  MenuWords.Scanning = Lang.ReadString(MenuSection, KeyScanning, MenuWords.Scanning);
  MenuWords.Start = Lang.ReadString(MenuSection, KeyStart, MenuWords.Start);
  MenuWords.Stop = Lang.ReadString(MenuSection, KeyStop, MenuWords.Stop);
  MenuWords.ShowWindow = Lang.ReadString(MenuSection, KeyShowWindow, MenuWords.ShowWindow);
  MenuWords.ViewLog = Lang.ReadString(MenuSection, KeyViewLog, MenuWords.ViewLog);
}

// The submenus are made first so that each can be attached when its main item is inserted.
TTrayMenu::TTrayMenu() {
  // Items get their captions as they are inserted: an item inserted without text
  // counts as a separator for good on some systems.
  FMain.Reset(CreatePopupMenu());
  // FUnattached owns each new submenu; FSub keeps the plain handle so its texts can still be
  // changed after the main menu takes it over.
  for (int m = 0; m < ModuleCount; ++m) {
    TMenuHandle& Sub = FUnattached[static_cast<size_t>(m)];
    Sub.Reset(CreatePopupMenu());
    FSub[static_cast<size_t>(m)] = Sub.Get();
    // The first caption follows MenuShowsStop, so a rebuilt menu shows the state last recorded by
    // ShowModuleState.
    const std::string Captions[ModuleMenuCount] = {StartStopCaption(m, MenuShowsStop[static_cast<size_t>(m)]),
                                                   MenuWords.ShowWindow, MenuWords.ViewLog};
    // Example: module 2's View log item gets id 15 * 3 + 3 = 48.
    for (int p = 1; p <= ModuleMenuCount; ++p)
      AppendMenuA(Sub.Get(), MF_STRING, ModuleCommand(m, p), Captions[p - 1].c_str());
  }
  for (int i = 0; i < MainMenuCount; ++i) {
    const TMnItemInfo& Item = MainMenuItems[static_cast<size_t>(i)];
    MENUITEMINFOA Info{};
    Info.cbSize = sizeof(Info);
    Info.fMask = MIIM_FTYPE | MIIM_ID;
    Info.fType = Item.Kind;
    Info.wID = static_cast<UINT>(i + 1);
    if (Item.Kind == mkText) {
      Info.fMask |= MIIM_STRING;
      Info.dwTypeData = const_cast<char*>(Item.Caption.c_str());
    }
    // Positions 3 to 6 give modules 0 to 3; every other position gives a value outside 0 to 3 and
    // no submenu.
    const int Module = i + 1 - FirstModuleItem;
    TMenuHandle* Sub = Module >= 0 && Module < ModuleCount ? &FUnattached[static_cast<size_t>(Module)] : nullptr;
    // A submenu that CreatePopupMenu could not make is left out and its item is inserted as a
    // plain one.
    if (Sub && *Sub) {
      Info.fMask |= MIIM_SUBMENU;
      Info.hSubMenu = Sub->Get();
    }
    // Ownership passes only after a successful insert; otherwise FUnattached still destroys the
    // submenu. Items go in order, so position i is always the end.
    if (FMain && InsertMenuItemA(FMain.Get(), static_cast<UINT>(i), TRUE, &Info) && Sub && *Sub)
      Sub->Release();  // the main menu owns it now
  }
}

// The global keeps the state for the next TTrayMenu; position 0 of the submenu is the start/stop
// item.
void TTrayMenu::ShowModuleState(int Module, bool Running) {
  MenuShowsStop[static_cast<size_t>(Module)] = Running;
  SetItemText(FSub[static_cast<size_t>(Module)], 0, StartStopCaption(Module, Running));
}

// Separators carry no text and are skipped; positions match because the menu was built from the
// same table.
void TTrayMenu::ApplyCaptions() {
  for (int i = 0; i < MainMenuCount; ++i) {
    const TMnItemInfo& Item = MainMenuItems[static_cast<size_t>(i)];
    if (Item.Kind == mkText) SetItemText(FMain.Get(), static_cast<UINT>(i), Item.Caption);
  }
  for (int m = 0; m < ModuleCount; ++m) {
    HMENU Sub = FSub[static_cast<size_t>(m)];
    SetItemText(Sub, 0, StartStopCaption(m, MenuShowsStop[static_cast<size_t>(m)]));
    SetItemText(Sub, 1, MenuWords.ShowWindow);
    SetItemText(Sub, 2, MenuWords.ViewLog);
  }
}
