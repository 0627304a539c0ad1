// Language files: finding the current one, reading a window's texts, the list of
// language files offered in the Options window.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

class TIniFile;

constexpr char LangCommonSection[] = "Common";
constexpr char LangVersionKey[] = "Version";
constexpr char LangNameKey[] = "LangName";
constexpr char LangFileVersion[] = "1.1";     // the only version offered
constexpr char LangNameUnknown[] = "?";       // a file without LangName
constexpr char LangFilePattern[] = "*.ini";

// One replaceable text of a window: its key in the window's section and the text in use.
struct TLangText {
  const char* Key;
  std::string Text;
};

// Opens the language file named by Lumidex.ini ("Interface" / "LanguageFile").
// False when there is no settings file or the named file does not open.
bool OpenLanguageFile(TIniFile& Lang);

// Reads every text from Section with its current value as the default.
void ReadLangTexts(TIniFile& Lang, const char* Section, TLangText* Texts, size_t Count);
template <size_t N>
void ReadLangTexts(TIniFile& Lang, const char* Section, TLangText (&Texts)[N]) {
  ReadLangTexts(Lang, Section, Texts, N);
}

// Sets the caption of every child control of Form whose Tag (its control id) is above
// 100 from key KeyPrefix + Tag of Section, the current caption being the default.
void TranslateTaggedControls(HWND Form, TIniFile& Lang, const char* Section, const char* KeyPrefix);

// One language file that qualifies: its display name and full path.
struct TLangFileEntry {
  std::string Name;
  std::string Path;
};
struct TLangFileList {
  std::vector<TLangFileEntry> Entries;  // in the order the folder search returns them
  int Selected = -1;                    // the last entry named CurrentName, -1 for none
};

// The language files (Version exactly "1.1") in Folder.
TLangFileList ListLanguageFiles(const std::string& Folder, const std::string& CurrentName);
// The same for the folder named by "Common" / "LangFilesPath" of Lumidex.ini.
TLangFileList GetLanguageList(const std::string& CurrentName);
