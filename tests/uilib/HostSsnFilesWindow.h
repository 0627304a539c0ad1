// The connected users window of the built library, opened through its export and read
// back through the controls' own messages; and the answer to its questions.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LibraryWindow.h"
#include "NetTreeWindow.h"  // TPopupMenuWatch
#include "TreeWindowLists.h"
#include "UiLibrary.h"
#include "support/MessageBoxAnswer.h"
#include "support/WindowWatch.h"
#include "uilib/windows/sessions/HostSsnFilesFm.h"

class THostSsnFilesWindow : public TLibraryWindow {
 public:
  THostSsnFilesWindow() : TLibraryWindow(wtHostSessionsFiles, IdSsnBar, IdSsnStatus) {}

  bool Open(IUnknown* Module, HWND Owner = nullptr) {
    const bool Opened = OpenForm(Module, Owner);
    Header = GetDlgItem(Form, IdSsnHeader);
    Tree = GetDlgItem(Form, IdSsnTree);
    Edit = GetDlgItem(GetDlgItem(Bar, IdSsnHostPanel), IdSsnHostEdit);
    Filter = GetDlgItem(GetDlgItem(Bar, IdSsnFilterPanel), IdSsnFilterEdit);
    return Opened && Header && Tree && Edit && Filter;
  }

  // Every node shown in the tree's order (the rows the filter hides left out), one line
  // each: two blanks per level, the node's
  // column texts joined by "|" (trailing empty ones left out), "/" and the image, "+"
  // when expanded. Nodes whose own text is not their first column for a user or a
  // group (or not empty for a session or a file) are marked "!".
  std::vector<std::string> Outline() const {
    std::vector<std::string> Out;
    for (const TNode& N : Nodes()) Out.push_back(N.Line);
    return Out;
  }
  // The line of the selected node, or "" when none is selected.
  std::string SelectedLine() const {
    const HTREEITEM Sel = TreeItem(Tree, TVGN_CARET);
    for (const TNode& N : Nodes())
      if (N.Item == Sel) return N.Line;
    return "";
  }
  // Selects the first node whose line (without its indent) is Line, as a click would.
  void Select(const std::string& Line) const {
    for (const TNode& N : Nodes())
      if (N.Line.substr(N.Line.find_first_not_of(' ')) == Line) {
        SendMessageA(Tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(N.Item));
        return;
      }
    ADD_FAILURE() << "no node " << Line;
  }
  HTREEITEM ItemOf(const std::string& Line) const {
    for (const TNode& N : Nodes())
      if (N.Line.substr(N.Line.find_first_not_of(' ')) == Line) return N.Item;
    return nullptr;
  }
  // The first column of every row shown, joined by ",".
  std::string FirstCells() const {
    std::string Out;
    for (const TTreeNode& N : TreeNodes(Tree)) {
      const auto* Node = reinterpret_cast<const TNodeText*>(N.Data);
      if (Shown(N.Item)) Out += (Out.empty() ? "" : ",") + (Node ? Node->Columns[0] : N.Text + "(no data)");
    }
    return Out;
  }
  // The column texts of every row shown, the first indented by two blanks per level.
  std::vector<std::vector<std::string>> ShownCells() const {
    std::vector<std::vector<std::string>> Out;
    for (const TTreeNode& N : TreeNodes(Tree)) {
      const auto* Node = reinterpret_cast<const TNodeText*>(N.Data);
      if (!Node || !Shown(N.Item)) continue;
      Out.emplace_back(std::begin(Node->Columns), std::end(Node->Columns));
      Out.back()[0].insert(0, static_cast<size_t>(N.Level) * 2, ' ');
    }
    return Out;
  }
  // The context click the tree reports for a right click on the item's row.
  void RightClick(HTREEITEM Item) const { RightClickTreeItem(Tree, Item, false); }
  // The screen row of the selected node, -1 when it is not on screen.
  int SelectedScreenRow() const { return TreeLists::SelectedScreenRow(Tree); }

  void ClickSection(int Section) const { TreeLists::ClickHeaderSection(Header, Section); }
  // A key pressed in the focused control (the tree unless told) through the library.
  void PressKey(WPARAM Key, bool Ctrl = false, HWND Target = nullptr) const {
    TreeLists::PressKeyThroughLibrary(FLib, Target ? Target : Tree, Key, Ctrl);
  }
  // Types Text into the filter box (replacing what it held), as one change.
  void TypeFilter(const std::string& Text) const { SetWindowTextA(Filter, Text.c_str()); }

  // The four header titles joined by "|".
  std::string HeaderTitles() const {
    std::string Out;
    const std::vector<THeaderSection> Sections = HeaderSections(Header);
    for (size_t i = 0; i < Sections.size(); ++i) Out += (i ? "|" : "") + Sections[i].Title;
    return Out;
  }
  std::vector<int> SectionWidths() const {
    std::vector<int> Out;
    for (const THeaderSection& S : HeaderSections(Header)) Out.push_back(S.Width);
    return Out;
  }

  // Types Text into the host name box and presses Enter there.
  void EnterHostName(const std::string& Text) const {
    SetWindowTextA(Edit, Text.c_str());
    SetFocus(Edit);
    SendMessageA(Edit, WM_KEYDOWN, VK_RETURN, 1);
    SendMessageA(Edit, WM_CHAR, '\r', 1);
    SendMessageA(Edit, WM_KEYUP, VK_RETURN, 0xC0000001);
  }

  HWND Header = nullptr;
  HWND Tree = nullptr;
  HWND Edit = nullptr;
  HWND Filter = nullptr;

 private:
  bool Shown(HTREEITEM Item) const {
    // A row hidden by the filter, or under one.
    for (; Item; Item = TreeItem(Tree, TVGN_PARENT, Item))
      if (SendMessageA(Tree, RTM_GETHIDDEN, 0, reinterpret_cast<LPARAM>(Item))) return false;
    return true;
  }
  struct TNode {
    std::string Line;
    HTREEITEM Item;
  };
  std::vector<TNode> Nodes() const {
    std::vector<TNode> Out;
    for (const TTreeNode& N : TreeNodes(Tree)) {
      if (!Shown(N.Item)) continue;
      std::string Line(static_cast<size_t>(N.Level) * 2, ' ');
      const auto* Node = reinterpret_cast<const TNodeText*>(N.Data);
      if (Node) {
        int Last = NodeColumnCount - 1;
        while (Last > 0 && Node->Columns[Last].empty()) --Last;
        for (int i = 0; i <= Last; ++i) Line += (i ? "|" : "") + Node->Columns[i];
        const bool Row = Node->Kind == nkSession || Node->Kind == nkFile;
        if (N.Text != (Row ? std::string() : Node->Columns[0])) Line += "!";
      } else {
        Line += N.Text + "(no data)";
      }
      Line += "/" + std::to_string(N.Image) + (N.Expanded ? "+" : "");
      Out.push_back({Line, N.Item});
    }
    return Out;
  }
};

// Answers the window's next Yes/No question from a helper thread, recording what it
// showed. Before runs on the helper first, while the question is open (a list sent
// then is handled by the question's own message loop). With FollowUp, the message box
// that comes after the question is answered with OK and recorded in Then.
class TQuestionAnswer {
 public:
  enum TWay { ByYes, ByNo, ByEscape, ByEnter };

  explicit TQuestionAnswer(TWay Way, std::function<void()> Before = {}, bool FollowUp = false,
                           DWORD TimeoutMs = 10000)
      : FWay(Way), FBefore(std::move(Before)), FFollowUp(FollowUp), FTimeoutMs(TimeoutMs),
        FWatch("#32770", [this](HWND Box) { Answer(Box); }, TimeoutMs) {}
  TQuestionAnswer(const TQuestionAnswer&) = delete;
  TQuestionAnswer& operator=(const TQuestionAnswer&) = delete;

  // Waits for the helpers; afterwards the recorded fields are settled.
  void Stop() {
    FWatch.Stop();
    if (Then) Then->Stop();
  }

  bool Seen = false;
  std::string Caption;
  std::string Text;
  bool HasYes = false, HasNo = false, HasCancel = false;
  int DefaultId = 0;  // the button drawn as the default
  std::unique_ptr<TMessageBoxAnswer> Then;

 private:
  static BOOL CALLBACK ReadChild(HWND Wnd, LPARAM Param) {
    auto& Self = *reinterpret_cast<TQuestionAnswer*>(Param);
    char Class[16] = "";
    GetClassNameA(Wnd, Class, sizeof(Class));
    if (lstrcmpiA(Class, "Static") != 0 || (GetWindowLongPtrA(Wnd, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) return TRUE;
    char Buf[1024] = "";
    GetWindowTextA(Wnd, Buf, sizeof(Buf));
    if (Buf[0]) Self.Text += (Self.Text.empty() ? "" : "|") + std::string(Buf);
    return TRUE;
  }
  void Answer(HWND Box) {
    char Buf[256] = "";
    GetWindowTextA(Box, Buf, sizeof(Buf));
    Caption = Buf;
    HasYes = GetDlgItem(Box, IDYES) != nullptr;
    HasNo = GetDlgItem(Box, IDNO) != nullptr;
    HasCancel = GetDlgItem(Box, IDCANCEL) != nullptr;
    for (const int Id : {IDYES, IDNO, IDCANCEL}) {
      const HWND Button = GetDlgItem(Box, Id);
      if (Button && (GetWindowLongPtrA(Button, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) DefaultId = Id;
    }
    EnumChildWindows(Box, &ReadChild, reinterpret_cast<LPARAM>(this));
    if (FBefore) FBefore();
    Seen = true;
    GUITHREADINFO Info{};
    Info.cbSize = sizeof(Info);
    const HWND Focus = GetGUIThreadInfo(GetWindowThreadProcessId(Box, nullptr), &Info) && Info.hwndFocus
                           ? Info.hwndFocus
                           : GetDlgItem(Box, IDNO);
    switch (FWay) {
      case ByYes: PostMessageA(Box, WM_COMMAND, IDYES, reinterpret_cast<LPARAM>(GetDlgItem(Box, IDYES))); break;
      case ByNo: PostMessageA(Box, WM_COMMAND, IDNO, reinterpret_cast<LPARAM>(GetDlgItem(Box, IDNO))); break;
      case ByEscape: PostMessageA(Focus, WM_KEYDOWN, VK_ESCAPE, 1); break;
      case ByEnter: PostMessageA(Focus, WM_KEYDOWN, VK_RETURN, 1); break;
    }
    if (!FFollowUp) return;
    // The next box may only be looked for once this one has gone.
    const ULONGLONG End = GetTickCount64() + FTimeoutMs;
    while (IsWindow(Box) && IsWindowVisible(Box) && GetTickCount64() < End) Sleep(10);
    Then = std::make_unique<TMessageBoxAnswer>(IDOK, FTimeoutMs);
  }

  TWay FWay;
  std::function<void()> FBefore;
  bool FFollowUp;
  DWORD FTimeoutMs;
  TWindowWatch FWatch;  // last: its helper writes the fields above
};
