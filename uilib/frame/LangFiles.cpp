// Language files: finding the current one, reading a window's texts, the list of
// language files offered in the Options window.
#include "uilib/frame/LangFiles.h"

#include "common/Handles.h"
#include "common/Settings.h"
#include "common/VelIniFiles.h"

namespace {

// Controls with an id of 100 or below keep their captions untouched.
constexpr int LowestTranslatedTag = 101;
// GetWindowTextA copies at most 2047 characters plus the terminator, so a longer caption is cut
// short before it serves as the default.
constexpr int CaptionBufferSize = 2048;

struct TTagContext {
  TIniFile* Lang;
  const char* Section;
  const char* KeyPrefix;
};

// EnumChildWindows calls this for every descendant of the form, and returning TRUE each time keeps
// the walk going to the end.
BOOL CALLBACK TranslateControl(HWND Control, LPARAM Param) {
  auto& Ctx = *reinterpret_cast<TTagContext*>(Param);
  // Every control of the form, those on pages included.
  const int Tag = GetDlgCtrlID(Control);
  if (Tag < LowestTranslatedTag) return TRUE;
  char Caption[CaptionBufferSize] = "";
  GetWindowTextA(Control, Caption, CaptionBufferSize);
  // The key is the prefix followed by the id in decimal; for example, prefix "L" and id 105 give
  // key "L105".
  const std::string Key = std::string(Ctx.KeyPrefix) + std::to_string(Tag);
  // The current caption is the default, so a key missing from the language file leaves the control
  // as it was.
  SetWindowTextA(Control, Ctx.Lang->ReadString(Ctx.Section, Key, Caption).c_str());
  return TRUE;
}

}  // namespace

bool OpenLanguageFile(TIniFile& Lang) {
  TIniFile Settings;
  if (!Settings.Open(SettingsFileName)) return false;
  return Lang.Open(Settings.ReadPath(SectionInterface, KeyLanguageFile, ""));
}

void ReadLangTexts(TIniFile& Lang, const char* Section, TLangText* Texts, size_t Count) {
  // Each text is both the default and the result, so a key absent from Section keeps the text the
  // entry already had.
  for (size_t i = 0; i < Count; ++i) Texts[i].Text = Lang.ReadString(Section, Texts[i].Key, Texts[i].Text);
}

void TranslateTaggedControls(HWND Form, TIniFile& Lang, const char* Section, const char* KeyPrefix) {
  TTagContext Ctx{&Lang, Section, KeyPrefix};
  // Ctx lives on this stack frame, which is enough because EnumChildWindows finishes all its
  // callbacks before it returns.
  EnumChildWindows(Form, &TranslateControl, reinterpret_cast<LPARAM>(&Ctx));
}

TLangFileList ListLanguageFiles(const std::string& Folder, const std::string& CurrentName) {
  TLangFileList List;
  WIN32_FIND_DATAA Found{};
  const TFindHandle Search(FindFirstFileA((Folder + "\\" + LangFilePattern).c_str(), &Found));
  // A folder with no matching file, or one that does not exist, gives an empty list with Selected
  // still -1.
  if (!Search) return List;
  do {
    // A folder whose name happens to match *.ini is skipped.
    if (Found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    const std::string Path = Folder + "\\" + Found.cFileName;
    TIniFile Lang;
    if (!Lang.Open(Path)) continue;
    // Only the exact version string is accepted; a file with another version or no Version key is
    // skipped.
    if (Lang.ReadString(LangCommonSection, LangVersionKey, "") != LangFileVersion) continue;
    TLangFileEntry Entry{Lang.ReadString(LangCommonSection, LangNameKey, LangNameUnknown), Path};
    // The index is taken before push_back, so it is the new entry's index; a later file with the
    // same name overwrites it, which makes the last match the selected one.
    if (Entry.Name == CurrentName) List.Selected = static_cast<int>(List.Entries.size());
    List.Entries.push_back(std::move(Entry));
  } while (FindNextFileA(Search.Get(), &Found));
  return List;
}

TLangFileList GetLanguageList(const std::string& CurrentName) {
  TIniFile Settings;
  std::string Folder;
  if (Settings.Open(SettingsFileName)) {
    Folder = Settings.ReadPath(SectionCommon, KeyLangFilesPath, "");
  } else {
    Folder = Settings.ProgramDir;  // no settings file: the key's default, the program folder
  }
  // ReadPath gives folders with their backslash; the search adds its own.
  if (!Folder.empty() && Folder.back() == '\\') Folder.pop_back();
  return ListLanguageFiles(Folder, CurrentName);
}
