// The list commands of every window with a legacy ANSI code page, as on systems where
// the manifest's UTF-8 code page has no effect: this program is built without it, and
// CTest runs it under locales whose code pages are 1252 and 1251. Names with letters
// beyond ASCII must reach the clipboard, the saved files, the offered file name and the
// filter intact.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostSNMPConnWindow.h"
#include "HostSsnFilesWindow.h"
#include "NetTreeWindow.h"
#include "ScannerWindow.h"
#include "ScriptedConns.h"
#include "ScriptedNetTree.h"
#include "ScriptedScanner.h"
#include "ScriptedSessions.h"
#include "ScriptedWindowTest.h"
#include "support/Clipboard.h"
#include "support/SaveDialogAnswer.h"
#include "support/TestSupport.h"
#include "uilib/frame/ListCommands.h"

namespace {

std::string Narrowed(const std::wstring& Text, UINT CodePage) {
  char Out[512] = "";
  const int Size = WideCharToMultiByte(CodePage, CodePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS, Text.c_str(), -1,
                                       Out, sizeof(Out), nullptr, nullptr);
  return Size > 0 ? std::string(Out) : std::string();
}

// A text both ways: as the records and language texts hold it (the ANSI code page) and
// as the clipboard and files must show it (UTF-8).
struct TText {
  explicit TText(const std::wstring& Text) : Ansi(Narrowed(Text, CP_ACP)), Utf8(Narrowed(Text, CP_UTF8)) {}
  std::string Ansi;
  std::string Utf8;
};

// Names the code page holds, a title and a caption, and a part of the name in the other
// case for the filter.
struct TNames {
  TText Title, Caption, Name, Part;
};

TNames NamesOfThisCodePage() {
  if (GetACP() == 1251)
    return {TText(L"Ёлки Иванова"), TText(L"Жук"), TText(L"Иванов Ёж"), TText(L"ИВАНОВ ёЖ")};
  return {TText(L"Ärger Übersicht"), TText(L"Größe"), TText(L"Müller Ærø"), TText(L"MÜLLER æRØ")};
}

// Every test runs with a legacy code page, or it proves nothing.
template <class TModule, class TWindow>
class TLegacyTest : public TScriptedWindowTest<TModule, TWindow> {
 protected:
  void SetUp() override {
    ASSERT_NE(GetACP(), static_cast<UINT>(CP_UTF8)) << "the program must run without the UTF-8 code page";
    for (const TText* T : {&N.Title, &N.Caption, &N.Name, &N.Part}) {
      ASSERT_FALSE(T->Ansi.empty());
      ASSERT_EQ(T->Ansi.find('?'), std::string::npos) << T->Utf8 << " is not in code page " << GetACP();
      ASSERT_NE(T->Ansi, T->Utf8);
    }
  }
  // The language file (UTF-8, as they are written) naming the window and one column.
  void UseTexts(const std::string& Section, const std::string& TitleKey, const std::string& CaptionKey) {
    this->UseLanguageText("\xEF\xBB\xBF[" + Section + "]\r\n" + TitleKey + "=" + N.Title.Utf8 + "\r\n" + CaptionKey +
                          "=" + N.Caption.Utf8 + "\r\n");
  }
  // Copy, as the popup's item gives it to the form.
  std::string Copy() {
    MarkClipboard();
    SendMessageA(this->W.Form, WM_COMMAND, IdListCopy, 0);
    return ClipboardText();
  }
  // Save list... answered with a CSV file: the name offered, and the file's content.
  std::string SaveCsv(std::string& Offered) {
    TSaveDialogAnswer Answer(this->W.Form, this->Dir.File("list.csv"), 0);
    SendMessageA(this->W.Form, WM_COMMAND, IdListSave, 0);
    Answer.Stop();
    EXPECT_TRUE(Answer.Seen);
    Offered = Answer.OfferedName;
    std::string Content;
    EXPECT_TRUE(ReadWholeFile(this->Dir.File("list.csv"), Content));
    return Content;
  }

  const TNames N = NamesOfThisCodePage();
};

bool Holds(const std::string& Text, const std::string& Part) {
  return Text.find(Part) != std::string::npos;
}

using ConnsLegacyTest = TLegacyTest<TScriptedConns, TConnWindow>;
using SessionsLegacyTest = TLegacyTest<TScriptedSessions, THostSsnFilesWindow>;
using NetTreeLegacyTest = TLegacyTest<TScriptedNetTree, TNetTreeWindow>;
using ScannerLegacyTest = TLegacyTest<TScriptedScanner, TScannerWindow>;

// The process names of the connection records are UTF-8; the window's own texts are in
// the code page.
TEST_F(ConnsLegacyTest, ProcessNamesCaptionsAndTitleReachClipboardFileNameAndFilterIntact) {
  UseTexts("HostSNMPConnWnd", "12100", "121077");  // the Process column
  Module->State = tsRunning;
  OpenWindow();
  const uint32_t Loopback = ConnAddr(127, 0, 0, 1);
  std::vector<TConnInfo> Poll = {Owned(TcpConn(Loopback, 8080, Loopback, 50000, 5), 42, N.Name.Utf8.c_str()),
                                 Owned(TcpConn(Loopback, 8081, Loopback, 50001, 5), 43, "plain.exe")};
  Module->Send(Poll);
  ASSERT_EQ(W.RowCount(), 2);
  SendMessageA(W.Form, WM_COMMAND, IdListSelectAll, 0);
  const std::string Copied = Copy();
  EXPECT_TRUE(Holds(Copied, "\t" + N.Caption.Utf8 + "\r\n")) << Copied;
  EXPECT_TRUE(Holds(Copied, "\t42\t" + N.Name.Utf8 + "\r\n")) << Copied;

  std::string Offered;
  const std::string Saved = SaveCsv(Offered);
  EXPECT_EQ(Offered, N.Title.Utf8);
  EXPECT_TRUE(Holds(Saved, "," + N.Caption.Utf8 + "\r\n")) << Saved;
  EXPECT_TRUE(Holds(Saved, ",42," + N.Name.Utf8 + "\r\n")) << Saved;

  // The filter in the other case finds the name, and only it.
  W.SetFilter(N.Part.Ansi);
  ASSERT_EQ(W.RowCount(), 1);
  EXPECT_EQ(W.Cell(0, ConnColProcess), N.Name.Utf8);
}

TEST_F(SessionsLegacyTest, UserNamesAndTextsReachClipboardFileNameAndFilterIntact) {
  UseTexts("HostSessionsFilesWnd", "11100", "1110710");  // Username
  Module->State = tsRunning;
  Module->SetHost("\\\\SERVER");
  OpenWindow();
  Module->Show({{N.Name.Ansi, {{"PC1", 5, 5}}, {}}, {"zed", {{"PC9", 7, 7}}, {}}});
  // The filter in the other case finds the user, and only it.
  const size_t All = W.Outline().size();
  W.TypeFilter(N.Part.Ansi);
  const std::vector<std::string> Shown = W.Outline();
  EXPECT_FALSE(Shown.empty());
  EXPECT_LT(Shown.size(), All);
  for (const std::string& Line : Shown) EXPECT_FALSE(Holds(Line, "zed")) << Line;

  const HTREEITEM First = reinterpret_cast<HTREEITEM>(SendMessageA(W.Tree, TVM_GETNEXTITEM, TVGN_FIRSTVISIBLE, 0));
  SendMessageA(W.Tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(First));
  const std::string Copied = Copy();
  EXPECT_TRUE(Holds(Copied, "\r\n" + N.Name.Utf8 + "\t")) << Copied;

  std::string Offered;
  const std::string Saved = SaveCsv(Offered);
  EXPECT_EQ(Offered, N.Title.Utf8);
  EXPECT_TRUE(Holds(Saved, "\xEF\xBB\xBF" + N.Caption.Utf8)) << Saved;
  EXPECT_TRUE(Holds(Saved, "\r\n" + N.Name.Utf8 + ",")) << Saved;
}

TEST_F(NetTreeLegacyTest, RemoteNamesAndTextsReachClipboardAndFileNameIntact) {
  UseTexts("NetworkTreeWnd", "10100", "101040");  // Remote name
  OpenWindow();
  Module->StartRun();
  TNetNode* Group = Module->Add(nullptr, 5, "WORKGROUP");
  Module->Add(Group, 2, ("\\\\" + N.Name.Ansi).c_str(), N.Part.Ansi.c_str());
  Module->AnnounceAll();
  W.Pump();
  const HTREEITEM Root = reinterpret_cast<HTREEITEM>(SendMessageA(W.Tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
  SendMessageA(W.Tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(Root));
  const std::string Copied = Copy();
  EXPECT_TRUE(Holds(Copied, "  " + N.Name.Utf8 + "\t" + N.Part.Utf8 + "\r\n")) << Copied;

  std::string Offered;
  const std::string Saved = SaveCsv(Offered);
  EXPECT_EQ(Offered, N.Title.Utf8);
  EXPECT_TRUE(Holds(Saved, "\xEF\xBB\xBF" + N.Caption.Utf8 + ",")) << Saved;
  EXPECT_TRUE(Holds(Saved, "\"  " + N.Name.Utf8 + "\"," + N.Part.Utf8 + "\r\n")) << Saved;  // quoted: blanks lead
}

TEST_F(ScannerLegacyTest, HostNamesAndServicesReachClipboardAndFileNameIntact) {
  UseTexts("HostIPPortsWnd", "13100", "131051");  // Hostname
  Module->Add(N.Name.Ansi, "10.0.0.1", psScanned, {{80, N.Part.Ansi.c_str()}});
  OpenWindow();
  TScannerWindow::ClickRow(W.Hosts, 1);
  SetFocus(W.Hosts);
  const std::string Copied = Copy();
  EXPECT_TRUE(Holds(Copied, "\r\n" + N.Name.Utf8 + "\t10.0.0.1\t")) << Copied;

  std::string Offered;
  const std::string Saved = SaveCsv(Offered);
  EXPECT_EQ(Offered, N.Title.Utf8);
  EXPECT_TRUE(Holds(Saved, "\xEF\xBB\xBF" + N.Caption.Utf8 + ",")) << Saved;
  EXPECT_TRUE(Holds(Saved, "\r\n" + N.Name.Utf8 + ",10.0.0.1,")) << Saved;

  // The ports of the host: its name in the offered file name, the service in the rows.
  SetFocus(W.Ports);
  TScannerWindow::ClickRow(W.Ports, 1);
  EXPECT_TRUE(Holds(Copy(), "80\t" + N.Part.Utf8 + "\r\n"));
  SaveCsv(Offered);
  EXPECT_TRUE(Holds(Offered, N.Name.Utf8)) << Offered;
}

}  // namespace
