// What every list window offers beyond its own job: sorting by a header click with the
// system's sort arrow, copying the selected rows, saving the rows shown as CSV or HTML,
// and the texts and popup items of those commands.
#pragma once

#include <windows.h>

#include <string>

#include "common/ListText.h"

class TIniFile;

// Command ids of the list commands: popup items and keys (Ctrl+C, Ctrl+A, Ctrl+S) reach
// a form's ListCommand with these. Above every window's own control and item ids.
constexpr int IdListCopy = 901;
constexpr int IdListSelectAll = 902;
constexpr int IdListSave = 903;
// Escape in the form (a form with a filter box clears it; false lets Escape go on).
constexpr int IdListEscape = 904;

// The texts of the list commands: library-wide, section "Lists" of the language file.
constexpr char ListLangSection[] = "Lists";
struct TListTexts {
  std::string Copy = "Copy";                    // key 100: popup item
  std::string SelectAll = "Select all";         // key 101: popup item
  std::string SaveList = "Save list...";        // key 102: popup item, save dialog title
  std::string CsvFiles = "CSV files (*.csv)";   // key 103: save dialog file type
  std::string HtmlFiles = "HTML files (*.html)";  // key 104: save dialog file type
  std::string FilterHint = "Filter";            // key 105: cue text of a filter box
  std::string ShownOf = "%s of %s";             // key 106: shown and total rows while a filter is set
  std::string SaveFailed = "The list could not be saved to %s:";  // key 107: before the system's error text
};
// Reads the texts from the open language file, the current ones as defaults.
void ReadListTexts(TIniFile& Lang, TListTexts& Texts);

// Which column a list is sorted by and in which direction: the first click on a column
// sorts it ascending, a second click on the same column reverses it.
struct TSortState {
  int Column = -1;  // -1: the list's own order
  bool Descending = false;
  void Click(int NewColumn) {
    Descending = NewColumn == Column ? !Descending : false;
    Column = NewColumn;
  }
};

// Shows the system's sort arrow on section Column of a header control (a list view's
// own header or a THeaderControl) and takes it off every other section; -1 clears all.
void ShowSortArrow(HWND Header, const TSortState& Sort);

// Appends Copy, (Select all when CanSelectAll), a separator and Save list... to Menu.
void AppendListItems(HMENU Menu, const TListTexts& Texts, bool CanSelectAll);

// The texts given here (language texts, titles, cells) are in the system's ANSI code
// page like every text of the library (UTF-8 only where the manifest's setting takes
// effect), unless a list says its texts are UTF-8; the files written are UTF-8 whatever
// it is.

// Puts Text on the clipboard as CF_UNICODETEXT. False when the clipboard could
// not be had (another program holds it) or memory ran out.
bool CopyTextToClipboard(HWND Owner, const std::string& Text);

// The rows a window shows, as its list commands use them.
struct TListContent {
  std::string Title;   // the window's title: page title of the HTML form, file name offered
  TTextRow Header;     // column captions as shown
  TTextRows Rows;      // in the order shown; each row has a cell per column
  bool Utf8 = false;   // the texts are UTF-8 rather than in the ANSI code page
};

// Ctrl+C: the header and Rows as tab-separated text on the clipboard.
bool CopyListRows(HWND Owner, const TListContent& Content);

// Ctrl+S: asks for a file with the system's save dialog, then writes Content: as CSV or
// HTML by the extension typed (.csv, .htm, .html in any case), otherwise by the file type
// chosen, whose extension a name without one gets.
// A failure to write shows the system's error text in a message box. False when the user
// cancelled or the file could not be written.
bool SaveListAs(HWND Owner, const TListTexts& Texts, const TListContent& Content);

// The file forms, for tests and for callers that already know the path.
enum class TListFileKind { Csv, Html };
// Writes the form of Content to Path (UTF-8 file name) through a temporary file in the
// same folder that replaces the target once complete. 0 or the system error code.
DWORD WriteListFile(const std::string& Path, TListFileKind Kind, const TListContent& Content);

// Case-insensitive containment, as the filter boxes match rows: Needle folded once by
// FoldForFilter, Haystack folded by the caller (kept with its row) the same way.
std::wstring FoldForFilter(const std::string& Text);  // a library text
std::wstring FoldForFilter(std::wstring Text);
inline bool FilterMatches(const std::wstring& FoldedHaystack, const std::wstring& FoldedNeedle) {
  return FoldedNeedle.empty() || FoldedHaystack.find(FoldedNeedle) != std::wstring::npos;
}
