// The list commands every list window offers: sort arrow, popup items, copy and save.
#include "uilib/frame/ListCommands.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <cstring>

#include "common/Handles.h"
#include "common/Settings.h"
#include "common/TextCodes.h"
#include "common/VelIniFiles.h"
#include "common/VelStrUtils.h"
#include "common/VelWinShell.h"

namespace {

// A text of Content as wide characters, from the code page its texts are in.
std::wstring WideText(const TListContent& Content, std::string_view Text) {
  return Content.Utf8 ? Utf8ToWide(Text) : AnsiToWide(Text);
}

// The files are UTF-8 whatever the code page: the cells converted where it is another.
TListContent Utf8Content(const TListContent& Content) {
  TListContent Out;
  Out.Utf8 = true;
  Out.Title = AnsiToUtf8(Content.Title);
  for (const std::string& Cell : Content.Header) Out.Header.push_back(AnsiToUtf8(Cell));
  Out.Rows.reserve(Content.Rows.size());
  for (const TTextRow& Row : Content.Rows) {
    TTextRow& Converted = Out.Rows.emplace_back();
    for (const std::string& Cell : Row) Converted.push_back(AnsiToUtf8(Cell));
  }
  return Out;
}

// Another program may hold the clipboard for a moment: a few tries, then give up.
constexpr int ClipboardTries = 10;
constexpr DWORD ClipboardRetryMs = 10;

bool OpenClipboardSoon(HWND Owner) {
  for (int Try = 0; Try < ClipboardTries; ++Try) {
    if (OpenClipboard(Owner)) return true;
    Sleep(ClipboardRetryMs);
  }
  return false;
}

// The file name offered: the window's title without what no file name may hold.
std::wstring OfferedFileName(const TListContent& Content) {
  std::wstring Name = WideText(Content, Content.Title);
  for (wchar_t& C : Name)
    if (C < 0x20 || std::wcschr(L"\\/:*?\"<>|", C)) C = L'_';
  // Trailing dots and blanks are dropped by the system.
  while (!Name.empty() && (Name.back() == L'.' || Name.back() == L' ')) Name.pop_back();
  while (!Name.empty() && Name.front() == L' ') Name.erase(Name.begin());
  return Name.empty() ? L"List" : Name;
}

// The name's extension with its dot, or empty.
std::wstring ExtensionOf(const std::wstring& Path) {
  const size_t Slash = Path.find_last_of(L"\\/");
  const size_t Dot = Path.find_last_of(L'.');
  if (Dot == std::wstring::npos || (Slash != std::wstring::npos && Dot < Slash)) return {};
  return Path.substr(Dot);
}

// The typed extension of a list file decides its form; another one leaves it to the
// file type chosen.
TListFileKind KindOfName(const std::wstring& Path, TListFileKind Chosen) {
  const std::wstring Extension = ExtensionOf(Path);
  const auto Is = [&Extension](const wchar_t* Known) { return lstrcmpiW(Extension.c_str(), Known) == 0; };
  if (Is(L".csv")) return TListFileKind::Csv;
  if (Is(L".htm") || Is(L".html")) return TListFileKind::Html;
  return Chosen;
}

// A short name in Path's folder that no other writer uses (short: a target name near the
// length limit still leaves room for it).
std::wstring TemporaryName(const std::wstring& Path, unsigned Attempt) {
  const size_t Slash = Path.find_last_of(L"\\/:");  // a drive-relative name too
  wchar_t Name[48];
  wsprintfW(Name, L"~lst%lx-%x.tmp", GetCurrentProcessId(), (GetTickCount() & 0xFFFFu) * 64u + Attempt);
  return (Slash == std::wstring::npos ? std::wstring() : Path.substr(0, Slash + 1)) + Name;
}

DWORD WriteAll(HANDLE File, const std::string& Bytes) {
  size_t Done = 0;
  while (Done < Bytes.size()) {
    const DWORD Chunk = static_cast<DWORD>(std::min<size_t>(Bytes.size() - Done, 1u << 20));
    DWORD Written = 0;
    if (!WriteFile(File, Bytes.data() + Done, Chunk, &Written, nullptr)) return GetLastError();
    if (Written == 0) return ERROR_WRITE_FAULT;
    Done += Written;
  }
  return FlushFileBuffers(File) ? ERROR_SUCCESS : GetLastError();
}

}  // namespace

void ReadListTexts(TIniFile& Lang, TListTexts& Texts) {
  std::string* const Fields[] = {&Texts.Copy,      &Texts.SelectAll,  &Texts.SaveList, &Texts.CsvFiles,
                                 &Texts.HtmlFiles, &Texts.FilterHint, &Texts.ShownOf,  &Texts.SaveFailed};
  int Key = 100;
  for (std::string* Field : Fields) *Field = Lang.ReadString(ListLangSection, std::to_string(Key++), *Field);
}

void ShowSortArrow(HWND Header, const TSortState& Sort) {
  if (!Header) return;
  const int Count = static_cast<int>(SendMessageW(Header, HDM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < Count; ++i) {
    HDITEMW Item{};
    Item.mask = HDI_FORMAT;
    if (!SendMessageW(Header, HDM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&Item))) continue;
    int Format = Item.fmt & ~(HDF_SORTUP | HDF_SORTDOWN);
    if (i == Sort.Column) Format |= Sort.Descending ? HDF_SORTDOWN : HDF_SORTUP;
    if (Format == Item.fmt) continue;
    Item.fmt = Format;
    SendMessageW(Header, HDM_SETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&Item));
  }
}

void AppendListItems(HMENU Menu, const TListTexts& Texts, bool CanSelectAll) {
  // The keys beside the items, as the system's menus show them.
  AppendMenuW(Menu, MF_STRING, IdListCopy, (AnsiToWide(Texts.Copy) + L"\tCtrl+C").c_str());
  if (CanSelectAll) AppendMenuW(Menu, MF_STRING, IdListSelectAll, (AnsiToWide(Texts.SelectAll) + L"\tCtrl+A").c_str());
  AppendMenuW(Menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(Menu, MF_STRING, IdListSave, (AnsiToWide(Texts.SaveList) + L"\tCtrl+S").c_str());
}

namespace {

bool CopyWideToClipboard(HWND Owner, const std::wstring& Wide) {
  const size_t Bytes = (Wide.size() + 1) * sizeof(wchar_t);
  HGLOBAL Memory = GlobalAlloc(GMEM_MOVEABLE, Bytes);
  if (!Memory) return false;
  if (void* Data = GlobalLock(Memory)) {
    std::memcpy(Data, Wide.c_str(), Bytes);
    GlobalUnlock(Memory);
  } else {
    GlobalFree(Memory);
    return false;
  }
  if (!OpenClipboardSoon(Owner)) {
    GlobalFree(Memory);
    return false;
  }
  bool Ok = EmptyClipboard() != FALSE;
  // The clipboard owns the memory once it took it.
  if (Ok) Ok = SetClipboardData(CF_UNICODETEXT, Memory) != nullptr;
  CloseClipboard();
  if (!Ok) GlobalFree(Memory);
  return Ok;
}

}  // namespace

bool CopyTextToClipboard(HWND Owner, const std::string& Text) {
  return CopyWideToClipboard(Owner, AnsiToWide(Text));
}

bool CopyListRows(HWND Owner, const TListContent& Content) {
  return CopyWideToClipboard(Owner, WideText(Content, TabSeparatedText(Content.Header, Content.Rows)));
}

DWORD WriteListFile(const std::string& Path, TListFileKind Kind, const TListContent& Content) {
  const std::wstring Target = Utf8ToWide(Path);
  if (Target.empty()) return ERROR_INVALID_NAME;
  TListContent Converted;
  const bool Utf8Texts = Content.Utf8 || AnsiCodePage() == CP_UTF8;
  if (!Utf8Texts) Converted = Utf8Content(Content);
  const TListContent& Texts = Utf8Texts ? Content : Converted;
  const std::string Bytes = Kind == TListFileKind::Csv ? CsvText(Texts.Header, Texts.Rows)
                                                       : HtmlText(Texts.Title, Texts.Header, Texts.Rows);
  // Written beside the target and put in its place once complete: a failed write never
  // leaves half a file where an old one was.
  std::wstring Temporary;
  TOwned<HandleTraits::File> File;
  for (unsigned Attempt = 0; Attempt < 16 && !File; ++Attempt) {
    Temporary = TemporaryName(Target, Attempt);
    File.Reset(CreateFileW(Temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!File && GetLastError() != ERROR_FILE_EXISTS) return GetLastError();
  }
  if (!File) return ERROR_FILE_EXISTS;
  DWORD Error = WriteAll(File.Get(), Bytes);
  File.Reset();
  if (Error == ERROR_SUCCESS &&
      !MoveFileExW(Temporary.c_str(), Target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    Error = GetLastError();
  if (Error != ERROR_SUCCESS) DeleteFileW(Temporary.c_str());
  return Error;
}

bool SaveListAs(HWND Owner, const TListTexts& Texts, const TListContent& Content) {
  // Filter pairs separated by NULs, the list ended by a second NUL.
  std::wstring Filter = AnsiToWide(Texts.CsvFiles);
  Filter += L'\0';
  Filter += L"*.csv";
  Filter += L'\0';
  Filter += AnsiToWide(Texts.HtmlFiles);
  Filter += L'\0';
  Filter += L"*.html;*.htm";
  Filter += L'\0';
  Filter += L'\0';
  std::wstring Name = OfferedFileName(Content);
  Name.resize(32768, L'\0');
  std::wstring Title = AnsiToWide(Texts.SaveList);
  while (!Title.empty() && Title.back() == L'.') Title.pop_back();  // "Save list..." as a caption

  OPENFILENAMEW Dialog{};
  Dialog.lStructSize = sizeof(Dialog);
  Dialog.hwndOwner = Owner;
  Dialog.lpstrFilter = Filter.c_str();
  Dialog.nFilterIndex = 1;
  Dialog.lpstrFile = Name.data();
  Dialog.nMaxFile = static_cast<DWORD>(Name.size());
  Dialog.lpstrTitle = Title.c_str();
  // The dialog adds the chosen type's extension to a name without one.
  Dialog.lpstrDefExt = L"csv";
  Dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_EXPLORER | OFN_HIDEREADONLY;
  if (!GetSaveFileNameW(&Dialog)) return false;

  std::wstring Path(Name.c_str());
  const TListFileKind Kind =
      KindOfName(Path, Dialog.nFilterIndex == 2 ? TListFileKind::Html : TListFileKind::Csv);
  if (ExtensionOf(Path).empty()) Path += Kind == TListFileKind::Html ? L".html" : L".csv";
  const DWORD Error = WriteListFile(WideToUtf8(Path), Kind, Content);
  if (Error == ERROR_SUCCESS) return true;
  // Put together in UTF-8: a path may hold what the ANSI code page cannot.
  const std::string Message = FormatMsg(AnsiToUtf8(Texts.SaveFailed), {WideToUtf8(Path)}) + "\n\n" +
                              AnsiToUtf8(GetSysErrorText(Error));
  MessageBoxW(Owner, Utf8ToWide(Message).c_str(), AnsiToWide(ProgramTitle).c_str(), MB_OK | MB_ICONERROR);
  return false;
}

std::wstring FoldForFilter(const std::string& Text) {
  return FoldForFilter(AnsiToWide(Text));
}

std::wstring FoldForFilter(std::wstring Wide) {
  if (Wide.empty()) return Wide;
  const int Size = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, Wide.c_str(), static_cast<int>(Wide.size()),
                                 nullptr, 0, nullptr, nullptr, 0);
  if (Size > 0) {
    std::wstring Folded(static_cast<size_t>(Size), L'\0');
    if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, Wide.c_str(), static_cast<int>(Wide.size()),
                      Folded.data(), Size, nullptr, nullptr, 0) == Size)
      return Folded;
  }
  CharLowerBuffW(Wide.data(), static_cast<DWORD>(Wide.size()));
  return Wide;
}
