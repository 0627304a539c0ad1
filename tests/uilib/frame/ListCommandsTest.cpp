// The list commands every list window shares: the real clipboard, files written whole,
// the system's save dialog, sort arrows, popup items, the texts, the filter's folding,
// and the keys a form's message loop routes to its ListCommand.
#include "uilib/frame/ListCommands.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "common/VelIniFiles.h"
#include "support/SaveDialogAnswer.h"
#include "support/TestSupport.h"
#include "uilib/controls/EditBox.h"
#include "uilib/frame/FormBase.h"
#include "uilib/controls/HeaderControl.h"

namespace {

// UTF-8 never takes fewer bytes than UTF-16 takes units, so Text.size() + 1 is room enough.
// Passing -1 makes the count include the terminator, which is then dropped. For example, "Müller"
// has 7 bytes, giving a buffer of 8; 7 units are written and 6 remain. A failed conversion returns
// 0 and gives an empty string.
std::wstring Wide(const std::string& Text) {
  std::wstring W(Text.size() + 1, L'\0');
  W.resize(static_cast<size_t>(
      MultiByteToWideChar(CP_UTF8, 0, Text.c_str(), -1, W.data(), static_cast<int>(W.size()))));
  if (!W.empty()) W.pop_back();
  return W;
}

// The bracketed strings tell a clipboard that could not be opened, or that holds no Unicode text,
// apart from an empty text. The clipboard is closed on every path once it has been opened.
std::wstring ClipboardText() {
  std::wstring Text;
  if (!OpenClipboard(nullptr)) return L"<clipboard not opened>";
  if (const HANDLE Data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* Chars = static_cast<const wchar_t*>(GlobalLock(Data))) {
      Text = Chars;
      GlobalUnlock(Data);
    }
  } else {
    Text = L"<no unicode text>";
  }
  CloseClipboard();
  return Text;
}

// Names as they may come from the network.
const TListContent Awkward = {
    "TCP/UDP connections: \"host\" <1>",
    {"Name", "Address", "Port"},
    {{"Müller, \"Hans\"", "10.0.0.2", "80"},
     {"line\r\nbreak", "::1", "443"},
     {"<script>alert('x')</script>", "fe80::1%3", ""},
     {"東京サーバー", "Ærø", "=cmd|' /C calc'!A0"},
     {" leading", "tab\there", "-1"}},
};

// A CSV file does not hold every cell as given, so rows read back are compared with each cell
// passed through CsvCellText.
TTextRow StoredRow(const TTextRow& Row) {
  TTextRow Out;
  for (const std::string& Cell : Row) Out.push_back(CsvCellText(Cell));
  return Out;
}

// The files in a folder (names, UTF-8).
std::vector<std::string> FilesIn(const std::string& Folder) {
  // "*" is appended directly, so Folder must end with a separator. Directories are skipped. Each
  // UTF-16 unit takes at most three UTF-8 bytes, hence MAX_PATH * 3.
  std::vector<std::string> Names;
  WIN32_FIND_DATAW Found{};
  const HANDLE Search = FindFirstFileW((Wide(Folder) + L"*").c_str(), &Found);
  if (Search == INVALID_HANDLE_VALUE) return Names;
  do {
    if (Found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    char Name[MAX_PATH * 3] = "";
    WideCharToMultiByte(CP_UTF8, 0, Found.cFileName, -1, Name, sizeof(Name), nullptr, nullptr);
    Names.push_back(Name);
  } while (FindNextFileW(Search, &Found));
  FindClose(Search);
  return Names;
}

// Returns the file's bytes unchanged, including any byte-order mark; false only when the file
// cannot be opened. A read error ends the loop with whatever was read so far.
bool ReadUtf8File(const std::string& Path, std::string& Content) {
  const HANDLE File =
      CreateFileW(Wide(Path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (File == INVALID_HANDLE_VALUE) return false;
  Content.clear();
  char Buf[4096];
  DWORD Read = 0;
  while (ReadFile(File, Buf, sizeof(Buf), &Read, nullptr) && Read > 0) Content.append(Buf, Read);
  CloseHandle(File);
  return true;
}

TEST(ListClipboard, CopiedRowsAreTheClipboardsUnicodeText) {
  TNotifySink Owner;
  // The copy must leave the same tab-separated text that TabSeparatedText builds, stored as
  // CF_UNICODETEXT.
  ASSERT_TRUE(CopyListRows(Owner.Wnd(), Awkward));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_EQ(ClipboardText(), Wide(TabSeparatedText(Awkward.Header, Awkward.Rows)));

  // A second copy replaces the first; an empty text is still a text.
  ASSERT_TRUE(CopyTextToClipboard(Owner.Wnd(), ""));
  EXPECT_EQ(ClipboardText(), L"");
}

// Another program holding the clipboard makes the copy fail after a few tries, not hang.
TEST(ListClipboard, AClipboardHeldElsewhereFailsTheCopy) {
  TNotifySink Owner;
  // Manual-reset events stay signalled once set. The 30 and 60 second waits keep a broken run from
  // hanging forever.
  HANDLE Opened = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE Release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread Holder([&] {
    const bool Held = OpenClipboard(nullptr) != FALSE;
    SetEvent(Opened);
    WaitForSingleObject(Release, 60000);
    if (Held) CloseClipboard();
  });
  ASSERT_EQ(WaitForSingleObject(Opened, 30000), WAIT_OBJECT_0);
  // While the other thread holds the clipboard, the copy must give up and report failure.
  EXPECT_FALSE(CopyTextToClipboard(Owner.Wnd(), "held"));
  SetEvent(Release);
  Holder.join();
  // Once the holder has closed the clipboard, the same call succeeds.
  EXPECT_TRUE(CopyTextToClipboard(Owner.Wnd(), "free"));
  EXPECT_EQ(ClipboardText(), L"free");
  CloseHandle(Opened);
  CloseHandle(Release);
}

TEST(ListFile, CsvReadsBackAsTheRowsAndHtmlHoldsThemAsText) {
  TTempDir Dir;
  const std::string Csv = Dir.File("Verbindungen Müller.csv");
  ASSERT_EQ(WriteListFile(Csv, TListFileKind::Csv, Awkward), static_cast<DWORD>(ERROR_SUCCESS));
  std::string Content;
  ASSERT_TRUE(ReadUtf8File(Csv, Content));
  TTextRows Records;
  ASSERT_TRUE(ParseCsv(Content, Records));
  // The first record is the header, followed by one record per row.
  ASSERT_EQ(Records.size(), Awkward.Rows.size() + 1);
  EXPECT_EQ(Records[0], Awkward.Header);
  for (size_t i = 0; i < Awkward.Rows.size(); ++i) EXPECT_EQ(Records[i + 1], StoredRow(Awkward.Rows[i])) << i;

  const std::string Html = Dir.File("list.html");
  ASSERT_EQ(WriteListFile(Html, TListFileKind::Html, Awkward), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_TRUE(ReadUtf8File(Html, Content));
  EXPECT_EQ(Content, HtmlText(Awkward.Title, Awkward.Header, Awkward.Rows));
  // The markup in the name must appear only escaped, never as a live tag.
  EXPECT_EQ(Content.find("<script>"), std::string::npos);
  EXPECT_NE(Content.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(Content.find("東京サーバー"), std::string::npos);

  // Written again: the old file is replaced whole, and no temporary file stays.
  const TListContent Shorter = {"t", {"Name"}, {{"only"}}};
  ASSERT_EQ(WriteListFile(Csv, TListFileKind::Csv, Shorter), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_TRUE(ReadUtf8File(Csv, Content));
  // The file starts with the UTF-8 byte-order mark, and lines end in CRLF; nothing from the longer
  // earlier content remains.
  EXPECT_EQ(Content, "\xEF\xBB\xBFName\r\nonly\r\n");
  // Only the CSV and HTML files remain, so no temporary file was left beside them.
  EXPECT_EQ(FilesIn(Dir.Path()).size(), 2u);
}

TEST(ListFile, AFailedWriteGivesTheSystemsCodeAndLeavesNothing) {
  TTempDir Dir;
  // A missing folder.
  EXPECT_EQ(WriteListFile(Dir.File("missing\\list.csv"), TListFileKind::Csv, Awkward),
            static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // A folder where the file should go: the temporary file goes again.
  ASSERT_TRUE(CreateDirectoryW(Wide(Dir.File("taken.csv")).c_str(), nullptr));
  // A directory already holds the target name, so the write must fail.
  EXPECT_NE(WriteListFile(Dir.File("taken.csv"), TListFileKind::Csv, Awkward), static_cast<DWORD>(ERROR_SUCCESS));
  // A file another program holds open without sharing: it keeps its content.
  const std::string Held = Dir.File("held.csv");
  Dir.Write("held.csv", "old");
  // Opening with share mode 0 blocks any other open while this handle lives.
  const HANDLE File = CreateFileW(Wide(Held).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(File, INVALID_HANDLE_VALUE);
  EXPECT_NE(WriteListFile(Held, TListFileKind::Csv, Awkward), static_cast<DWORD>(ERROR_SUCCESS));
  CloseHandle(File);
  EXPECT_EQ(Dir.Read("held.csv"), "old");
  // Neither failure left a file behind. The taken.csv directory is not listed because FilesIn
  // skips directories.
  EXPECT_EQ(FilesIn(Dir.Path()), std::vector<std::string>{"held.csv"});
  RemoveDirectoryW(Wide(Dir.File("taken.csv")).c_str());
}

// Through the system's save dialog, as the user chooses: the file type decides the form
// and the extension of a name typed without one.
TEST(ListSaveDialog, WritesTheChosenTypeAndCancelWritesNothing) {
  TTempDir Dir;
  TNotifySink Owner;
  TListTexts Texts;
  Texts.SaveList = "Liste speichern...";
  Texts.CsvFiles = "CSV-Dateien (*.csv)";
  {
    // The answer types this path into the dialog and picks the file type at index 0.
    TSaveDialogAnswer Answer(Owner.Wnd(), Dir.File("conns"), 0);
    EXPECT_TRUE(SaveListAs(Owner.Wnd(), Texts, Awkward));
    Answer.Stop();
    ASSERT_TRUE(Answer.Seen);
    // The title is the SaveList text with its trailing dots removed.
    EXPECT_EQ(Answer.Title, "Liste speichern");
    // The window's title as the name, without what a file name cannot hold.
    EXPECT_EQ(Answer.OfferedName, "TCP_UDP connections_ _host_ _1_");
    ASSERT_GE(Answer.Types.size(), 2u);
    EXPECT_EQ(Answer.Types[0], "CSV-Dateien (*.csv)");
    // The HTML type keeps its built-in English text because Texts left HtmlFiles alone.
    EXPECT_EQ(Answer.Types[1], "HTML files (*.html)");
  }
  std::string Content;
  // "conns", typed without an extension, became conns.csv with the CSV type chosen.
  ASSERT_TRUE(ReadUtf8File(Dir.File("conns.csv"), Content));
  EXPECT_EQ(Content, CsvText(Awkward.Header, Awkward.Rows));

  {
    TSaveDialogAnswer Answer(Owner.Wnd(), Dir.File("conns"), 1);
    EXPECT_TRUE(SaveListAs(Owner.Wnd(), Texts, Awkward));
    Answer.Stop();
    EXPECT_TRUE(Answer.Seen);
  }
  ASSERT_TRUE(ReadUtf8File(Dir.File("conns.html"), Content));
  EXPECT_EQ(Content, HtmlText(Awkward.Title, Awkward.Header, Awkward.Rows));

  {
    // Built without a path, the answer cancels; SaveListAs then returns false and writes no file.
    TSaveDialogAnswer Answer(Owner.Wnd());
    EXPECT_FALSE(SaveListAs(Owner.Wnd(), Texts, Awkward));
    Answer.Stop();
    EXPECT_TRUE(Answer.Seen);
  }
  auto Files = FilesIn(Dir.Path());
  std::sort(Files.begin(), Files.end());
  EXPECT_EQ(Files, (std::vector<std::string>{"conns.csv", "conns.html"}));
}

// A name typed with a list file's extension gets that form whatever type is chosen; any
// other extension leaves it to the type.
TEST(ListSaveDialog, TheTypedExtensionDecidesTheFormOverTheChosenType) {
  TTempDir Dir;
  TNotifySink Owner;
  const TListTexts Texts;
  const std::string Csv = CsvText(Awkward.Header, Awkward.Rows);
  const std::string Html = HtmlText(Awkward.Title, Awkward.Header, Awkward.Rows);
  // Extensions .html, .htm and .csv, in any case, choose the form; .txt follows the chosen type (0
  // is CSV, 1 is HTML).
  const struct {
    const char* Name;
    int Type;
    const std::string& Content;
  } Cases[] = {
      {"a.html", 0, Html}, {"b.HTM", 0, Html}, {"c.Html", 0, Html}, {"d.csv", 1, Csv}, {"e.CSV", 1, Csv},
      {"f.txt", 0, Csv},   {"g.txt", 1, Html}, {"h.csv", 0, Csv},   {"i.html", 1, Html},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    {
      TSaveDialogAnswer Answer(Owner.Wnd(), Dir.File(Case.Name), Case.Type);
      EXPECT_TRUE(SaveListAs(Owner.Wnd(), Texts, Awkward));
      Answer.Stop();
      ASSERT_TRUE(Answer.Seen);
    }
    std::string Content;
    ASSERT_TRUE(ReadUtf8File(Dir.File(Case.Name), Content));
    // Comparing with == avoids printing whole files on failure; only the first 40 characters are
    // shown.
    EXPECT_TRUE(Content == Case.Content) << Content.substr(0, 40);
  }
}

// A file that cannot be replaced: the user confirmed replacing it, and hears why it failed.
TEST(ListSaveDialog, AFailedSaveShowsTheSystemsReason) {
  TTempDir Dir;
  TNotifySink Owner;
  const std::string Held = Dir.File("held.csv");
  Dir.Write("held.csv", "old");
  // The file is held open without sharing, so replacing it must fail after the user confirms the
  // replacement.
  const HANDLE File = CreateFileW(Wide(Held).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(File, INVALID_HANDLE_VALUE);
  TListTexts Texts;
  TSaveDialogAnswer Answer(Owner.Wnd(), Held, 0);
  Answer.ExpectMessageBox();
  EXPECT_FALSE(SaveListAs(Owner.Wnd(), Texts, Awkward));
  Answer.Stop();
  CloseHandle(File);
  EXPECT_TRUE(Answer.ReplaceAsked);
  ASSERT_TRUE(Answer.BoxSeen);
  // The message starts with the fixed sentence and the path, and more than two characters of the
  // system's reason follow it.
  EXPECT_EQ(Answer.BoxText.rfind("The list could not be saved to " + Held + ":", 0), 0u) << Answer.BoxText;
  EXPECT_GT(Answer.BoxText.size(), ("The list could not be saved to " + Held + ":").size() + 2) << Answer.BoxText;
  EXPECT_EQ(Dir.Read("held.csv"), "old");
}

// A top-level window with a header of three sections, one of them right-aligned.
class THeaderWindow {
 public:
  // Three 80-pixel sections, with only section 2 right-aligned, so the test can check that
  // alignment bits survive the arrow being set.
  THeaderWindow() {
    Frame = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 300, 100, nullptr, nullptr, nullptr, nullptr);
    Header = CreateWindowExW(0, WC_HEADERW, nullptr, WS_CHILD | WS_VISIBLE | HDS_BUTTONS, 0, 0, 300, 20, Frame,
                             nullptr, nullptr, nullptr);
    for (int i = 0; i < 3; ++i) {
      HDITEMW Item{};
      Item.mask = HDI_TEXT | HDI_WIDTH | HDI_FORMAT;
      wchar_t Text[] = L"col";
      Item.pszText = Text;
      Item.cxy = 80;
      Item.fmt = HDF_STRING | (i == 2 ? HDF_RIGHT : HDF_LEFT);
      SendMessageW(Header, HDM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&Item));
    }
  }
  ~THeaderWindow() { DestroyWindow(Frame); }
  // Reads back only the section's format flags.
  int Format(int Index) const {
    HDITEMW Item{};
    Item.mask = HDI_FORMAT;
    SendMessageW(Header, HDM_GETITEMW, static_cast<WPARAM>(Index), reinterpret_cast<LPARAM>(&Item));
    return Item.fmt;
  }
  HWND Frame = nullptr;
  HWND Header = nullptr;
};

TEST(ListSortArrow, ShowsOnTheSortedSectionOnlyAndKeepsTheOtherFormatBits) {
  THeaderWindow W;
  ASSERT_NE(W.Header, nullptr);
  const struct {
    int Click;  // the column clicked, -1: back to the list's own order
    int Up;     // the section showing the arrow up, -1 none
    int Down;
  } Steps[] = {{1, 1, -1}, {1, -1, 1}, {1, 1, -1}, {2, 2, -1}, {0, 0, -1}, {0, -1, 0}, {-1, -1, -1}};
  TSortState Sort;
  for (const auto& Step : Steps) {
    if (Step.Click < 0) {
      Sort = TSortState();
    } else {
      Sort.Click(Step.Click);
    }
    ShowSortArrow(W.Header, Sort);
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE("click " + std::to_string(Step.Click) + ", section " + std::to_string(i));
      const int Format = W.Format(i);
      EXPECT_EQ((Format & HDF_SORTUP) != 0, i == Step.Up);
      EXPECT_EQ((Format & HDF_SORTDOWN) != 0, i == Step.Down);
      // Setting the arrow must not change the alignment or the string flag.
      EXPECT_EQ(Format & HDF_JUSTIFYMASK, i == 2 ? HDF_RIGHT : HDF_LEFT);
      EXPECT_TRUE(Format & HDF_STRING);
    }
  }
  ShowSortArrow(nullptr, Sort);  // no header: nothing happens
}

TEST(ListPopupItems, CopySelectAllSeparatorAndSaveWithTheirKeys) {
  TListTexts Texts;
  Texts.Copy = "Kopieren";
  for (const bool CanSelectAll : {true, false}) {
    const HMENU Menu = CreatePopupMenu();
    // Expected order: Copy, then Select all only when allowed, then a separator (id 0, no text),
    // then Save. Each shortcut follows its text after a tab.
    AppendListItems(Menu, Texts, CanSelectAll);
    std::vector<std::pair<int, std::wstring>> Items;
    for (int i = 0; i < GetMenuItemCount(Menu); ++i) {
      wchar_t Text[64] = L"";
      GetMenuStringW(Menu, static_cast<UINT>(i), Text, 64, MF_BYPOSITION);
      Items.emplace_back(static_cast<int>(GetMenuItemID(Menu, i)), Text);
    }
    DestroyMenu(Menu);
    std::vector<std::pair<int, std::wstring>> Expected = {{IdListCopy, L"Kopieren\tCtrl+C"}};
    if (CanSelectAll) Expected.emplace_back(IdListSelectAll, L"Select all\tCtrl+A");
    Expected.emplace_back(0, L"");
    Expected.emplace_back(IdListSave, L"Save list...\tCtrl+S");
    EXPECT_EQ(Items, Expected) << CanSelectAll;
  }
}

TEST(ListTexts, ComeFromTheLanguageFileAndMissingKeysKeepTheirText) {
  TTempDir Dir;
  // Under [Lists], 100 is Copy, 106 ShownOf and 107 SaveFailed; keys in other sections are not
  // read.
  Dir.Write("lang.ini", "[Lists]\r\n100=Kopieren\r\n106=%s von %s\r\n107=Fehler: %s\r\n[Other]\r\n101=x\r\n");
  TIniFile Lang;
  ASSERT_TRUE(Lang.Open(Dir.File("lang.ini")));
  TListTexts Texts;
  ReadListTexts(Lang, Texts);
  const TListTexts Defaults;
  EXPECT_EQ(Texts.Copy, "Kopieren");
  EXPECT_EQ(Texts.ShownOf, "%s von %s");
  EXPECT_EQ(Texts.SaveFailed, "Fehler: %s");
  EXPECT_EQ(Texts.SelectAll, Defaults.SelectAll);
  EXPECT_EQ(Texts.SaveList, Defaults.SaveList);
  EXPECT_EQ(Texts.CsvFiles, Defaults.CsvFiles);
  EXPECT_EQ(Texts.HtmlFiles, Defaults.HtmlFiles);
  EXPECT_EQ(Texts.FilterHint, Defaults.FilterHint);
}

TEST(ListFilter, MatchesCaseInsensitivelyBeyondAscii) {
  const struct {
    const char* Row;
    const char* Typed;
    bool Match;
  } Cases[] = {
      {"Müller-PC 10.0.0.2", "MÜLLER", true}, {"ÆRØ", "ærø", true},   {"Émile", "émi", true},
      {"東京サーバー", "サーバ", true},        {"HOST", "host", true}, {"host", "hosts", false},
      {"10.0.0.2", "10.0.0.20", false},       {"anything", "", true}, {"", "x", false},
  };
  // Both sides go through FoldForFilter before the match. An empty filter matches any row, and an
  // empty row matches no filter that has text.
  for (const auto& C : Cases)
    EXPECT_EQ(FilterMatches(FoldForFilter(C.Row), FoldForFilter(C.Typed)), C.Match) << C.Row << " / " << C.Typed;
}

// Keys held down for the scope, as the thread's key state shows them.
class TKeysHeld {
 public:
  // The saved state is put back by the destructor. Every Ctrl, Alt and Shift entry is cleared
  // first, so real keys or an earlier case cannot leak in; a high bit of 0x80 marks a key as down.
  // The state is the calling thread's, which is also the thread that handles the message.
  explicit TKeysHeld(std::initializer_list<int> Keys) {
    GetKeyboardState(FSaved);
    BYTE State[256];
    GetKeyboardState(State);
    for (int Vk : {VK_CONTROL, VK_LCONTROL, VK_MENU, VK_LMENU, VK_SHIFT, VK_LSHIFT}) State[Vk] = 0;
    for (int Vk : Keys) State[Vk] = 0x80;
    SetKeyboardState(State);
  }
  ~TKeysHeld() { SetKeyboardState(FSaved); }
  TKeysHeld(const TKeysHeld&) = delete;
  TKeysHeld& operator=(const TKeysHeld&) = delete;

 private:
  BYTE FSaved[256]{};
};

// A child that records the keys it gets, with a tab stop (a list stands for it).
LRESULT CALLBACK KeySinkProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  // The vector comes from GWLP_USERDATA and is null until FormCreate sets it, so keys arriving
  // earlier are not recorded. Returning 0 marks the key as handled.
  if (Msg == WM_KEYDOWN) {
    auto* Seen = reinterpret_cast<std::vector<WPARAM>*>(GetWindowLongPtrW(Wnd, GWLP_USERDATA));
    if (Seen) Seen->push_back(WParam);
    return 0;
  }
  return DefWindowProcW(Wnd, Msg, WParam, LParam);
}

// A form whose list commands are recorded; whether it takes them is up to the test.
class TListForm : public TLumForm {
 public:
  static constexpr int IdHeader = 201;
  static constexpr int IdSink = 202;
  static constexpr int IdEdit = 203;
  static constexpr int IdOwnKeys = 204;

  ~TListForm() override { DestroyHandle(); }

  // Returning false declines the command, and the key then goes on to the focused control.
  bool ListCommand(int Id) override {
    Commands.push_back(Id);
    return Takes;
  }

  std::vector<int> Commands;
  bool Takes = true;
  HWND Sink = nullptr;
  HWND Edit = nullptr;
  std::vector<WPARAM> SinkKeys;
  THeaderControl Header;
  TEditBox OwnKeys;  // takes Escape itself
  std::vector<WPARAM> OwnKeysSeen;

 protected:
  const char* FormClassName() const override { return "TfmListTest"; }
  const std::string& TitleText() const override { return FTitle; }
  void FormCreate() override {
    WNDCLASSW Class{};
    Class.lpfnWndProc = &KeySinkProc;
    Class.hInstance = GetModuleHandleW(nullptr);
    Class.lpszClassName = L"ListTestKeySink";
    RegisterClassW(&Class);
    Sink = CreateWindowExW(0, L"ListTestKeySink", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 30, 100, 40, Handle(),
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(IdSink)), GetModuleHandleW(nullptr), nullptr);
    // The sink writes into SinkKeys; the form's destructor destroys the window before the vector
    // goes away.
    SetWindowLongPtrW(Sink, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&SinkKeys));
    Edit = CreateWindowExW(0, L"EDIT", L"text", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 80, 100, 20, Handle(),
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(IdEdit)), GetModuleHandleW(nullptr), nullptr);
    Header.Create(Handle(), IdHeader);
    MoveWindow(Header.Handle(), 0, 0, 300, 24, FALSE);
    Header.AddSection("Name", 100);
    Header.AddSection("Address", 100);
    OwnKeys.Create(Handle(), IdOwnKeys, {0, 110, 100, 130}, WS_TABSTOP, 0);
    // Returning true for Escape makes the box keep that key; every other key is recorded but
    // passed on.
    OwnKeys.OnKeyDown = [this](WPARAM Key) {
      OwnKeysSeen.push_back(Key);
      return Key == VK_ESCAPE;
    };
  }

 private:
  std::string FTitle = "List test";
};

class ListKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(Form.Handle(), nullptr);
    Form.Show();
    // The window is brought to the foreground so that SetFocus in Key can move the focus to its
    // children.
    SetForegroundWindow(Form.Handle());
  }
  // A key down as the program's loop hands it over: offered to the form first, then
  // translated and dispatched when not taken.
  bool Key(HWND Target, WPARAM Vk, std::initializer_list<int> Held) {
    SetFocus(Target);
    const TKeysHeld Keys(Held);
    MSG Msg{Target, WM_KEYDOWN, Vk, 1, GetTickCount(), {}};
    if (TranslateFormMessage(Msg)) return true;
    TranslateMessage(&Msg);
    DispatchMessageW(&Msg);
    return false;
  }
  TListForm Form;
};

TEST_F(ListKeysTest, CtrlKeysAndEscapeReachTheFormsListCommand) {
  const int Ctrl = VK_CONTROL, LCtrl = VK_LCONTROL, Alt = VK_MENU, Shift = VK_SHIFT;
  const struct {
    WPARAM Vk;
    std::initializer_list<int> Held;
    int Command;  // 0: none
  } Cases[] = {
      {'C', {Ctrl, LCtrl}, IdListCopy},
      {'A', {Ctrl, LCtrl}, IdListSelectAll},
      {'S', {Ctrl, LCtrl}, IdListSave},
      {'S', {Ctrl, LCtrl, Shift}, IdListSave},
      {VK_ESCAPE, {}, IdListEscape},
      {'C', {}, 0},
      {'X', {Ctrl, LCtrl}, 0},
      {'C', {Ctrl, LCtrl, Alt}, 0},  // AltGr on many layouts
      {VK_ESCAPE, {Shift}, 0},
      {VK_ESCAPE, {Ctrl, LCtrl}, 0},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE("key " + std::to_string(C.Vk) + ", " + std::to_string(C.Held.size()) + " held");
    Form.Commands.clear();
    Form.SinkKeys.clear();
    const bool Taken = Key(Form.Sink, C.Vk, C.Held);
    if (C.Command) {
      EXPECT_EQ(Form.Commands, std::vector<int>{C.Command});
      EXPECT_TRUE(Taken);
      // A key the form takes never reaches the control.
      EXPECT_TRUE(Form.SinkKeys.empty());  // consumed: the control never sees it
    } else {
      EXPECT_TRUE(Form.Commands.empty());
    }
  }

  // A form that declines a command leaves the key to the control.
  Form.Takes = false;
  Form.Commands.clear();
  Form.SinkKeys.clear();
  Key(Form.Sink, 'C', {Ctrl, LCtrl});
  EXPECT_EQ(Form.Commands, std::vector<int>{IdListCopy});
  EXPECT_EQ(Form.SinkKeys, std::vector<WPARAM>{'C'});
}

// In an edit box Ctrl+C and Ctrl+A copy and select its own text; Ctrl+S still saves, and
// Escape is the form's unless the box takes it itself.
TEST_F(ListKeysTest, EditBoxesKeepTheirOwnKeys) {
  const int Ctrl = VK_CONTROL, LCtrl = VK_LCONTROL;
  // Ctrl+C and Ctrl+A are left to the edit box, so no command is recorded.
  Key(Form.Edit, 'C', {Ctrl, LCtrl});
  Key(Form.Edit, 'A', {Ctrl, LCtrl});
  EXPECT_TRUE(Form.Commands.empty());
  EXPECT_TRUE(Key(Form.Edit, 'S', {Ctrl, LCtrl}));
  EXPECT_TRUE(Key(Form.Edit, VK_ESCAPE, {}));
  EXPECT_EQ(Form.Commands, (std::vector<int>{IdListSave, IdListEscape}));

  Form.Commands.clear();
  // OwnKeys takes Escape itself, so the form gets no command; Ctrl+C inside it stays with the box
  // too.
  Key(Form.OwnKeys.Handle(), VK_ESCAPE, {});
  EXPECT_TRUE(Form.Commands.empty());
  EXPECT_EQ(Form.OwnKeysSeen, std::vector<WPARAM>{VK_ESCAPE});
  Key(Form.OwnKeys.Handle(), 'C', {Ctrl, LCtrl});
  EXPECT_TRUE(Form.Commands.empty());
}

// Popup items and accelerators arrive as commands without a control.
TEST_F(ListKeysTest, PopupItemsReachListCommand) {
  // Menu items send code 0 and accelerators code 1, both with no control handle, and both reach
  // ListCommand.
  for (const int Id : {IdListCopy, IdListSelectAll, IdListSave, IdListEscape})
    SendMessageW(Form.Handle(), WM_COMMAND, MAKEWPARAM(Id, 0), 0);
  SendMessageW(Form.Handle(), WM_COMMAND, MAKEWPARAM(IdListCopy, 1), 0);  // accelerator
  // Not list commands: another id, and a control's notice that happens to use the id.
  SendMessageW(Form.Handle(), WM_COMMAND, MAKEWPARAM(IdListEscape + 1, 0), 0);
  SendMessageW(Form.Handle(), WM_COMMAND, MAKEWPARAM(IdListCopy, BN_CLICKED), reinterpret_cast<LPARAM>(Form.Sink));
  EXPECT_EQ(Form.Commands, (std::vector<int>{IdListCopy, IdListSelectAll, IdListSave, IdListEscape, IdListCopy}));
}

// A click on a header section reaches its wrapper with the section's index.
TEST_F(ListKeysTest, HeaderSectionClicksReachTheWrapper) {
  std::vector<int> Clicked;
  Form.Header.OnSectionClick = [&](int Section) { Clicked.push_back(Section); };
  // Without HDS_BUTTONS a header does not report clicks on its sections.
  EXPECT_TRUE(GetWindowLongPtrW(Form.Header.Handle(), GWL_STYLE) & HDS_BUTTONS);
  for (const int Section : {1, 0, 1}) {
    RECT Box{};
    SendMessageW(Form.Header.Handle(), HDM_GETITEMRECT, static_cast<WPARAM>(Section), reinterpret_cast<LPARAM>(&Box));
    // Each click lands in the middle of the section's rectangle, with the button pressed and then
    // released.
    const LPARAM At = MAKELPARAM((Box.left + Box.right) / 2, (Box.top + Box.bottom) / 2);
    SendMessageW(Form.Header.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, At);
    SendMessageW(Form.Header.Handle(), WM_LBUTTONUP, 0, At);
  }
  EXPECT_EQ(Clicked, (std::vector<int>{1, 0, 1}));
}

TEST_F(ListKeysTest, EditBoxReportsChangesAndShowsItsCueText) {
  int Changes = 0;
  Form.OwnKeys.OnChange = [&] { ++Changes; };
  // SetText fires OnChange once; typing at the end of the text fires it once more.
  Form.OwnKeys.SetText("abc");
  EXPECT_EQ(Changes, 1);
  SendMessageW(Form.OwnKeys.Handle(), EM_SETSEL, 3, 3);
  SendMessageW(Form.OwnKeys.Handle(), WM_CHAR, 'd', 0);
  EXPECT_EQ(Changes, 2);
  EXPECT_EQ(Form.OwnKeys.Text(), "abcd");

  Form.OwnKeys.SetCueText("Filter für Hosts");
  wchar_t Cue[64] = L"";
  // EM_GETCUEBANNER returns nonzero on success, and the cue text comes back unchanged, including
  // the ü.
  ASSERT_TRUE(SendMessageW(Form.OwnKeys.Handle(), EM_GETCUEBANNER, reinterpret_cast<WPARAM>(Cue), 64));
  EXPECT_EQ(std::wstring(Cue), L"Filter für Hosts");
}

}  // namespace
