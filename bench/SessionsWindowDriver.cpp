// Bench driver of the connected users window: opens window type 11 of the built library
// with a scripted module on a list of the given size (some names in Polish, Cyrillic and
// full-width letters), and times, as medians of 5, the window's handling of one list
// notification followed by the repaint, for
//   unchanged: the same list again;
//   changed:   the list with 100 files closed and 100 opened (the big account among them);
// against the full rebuild of a tree view of the same rows as the window was first
// specified (repainting off, every node deleted, each inserted at the end with its
// column texts copied, every user expanded with its descendants, repainting on).
//   SessionsWindowDriver <users> <sessions> <files> <files on one account>
// Prints the figures and, last:
//   window: unchanged_ms=<u> changed_ms=<c> rebuild_ms=<b>
// When the window cannot be opened or shows a wrong number of rows, a line on stderr
// says why (exit code 1).
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BenchClock.h"
#include "ScriptedSessions.h"
#include "UiLibrary.h"
#include "support/TaskPtr.h"
#include "support/TestSupport.h"
#include "uilib/windows/sessions/HostSsnFilesFm.h"
#include "uilib/windows/sessions/SessionRows.h"

namespace {

constexpr int Runs = 5;
constexpr int ChangedFiles = 100;  // closed, and as many opened
constexpr int WindowWidth = 760;
constexpr int WindowHeight = 560;

using TList = TScriptedSessions::TList;

// Names that read alike in some code pages stay apart only when kept exactly.
const char* const NamePrefixes[] = {"user", "\xC5\x81ukasz", "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD",
                                    "\xD0\x9F\xD1\x91\xD1\x82\xD1\x80", "\xEF\xBC\xAA\xEF\xBC\xAF\xEF\xBC\xA8\xEF\xBC\xAE"};

TList MakeList(int Users, int Sessions, int Files, int BigFiles) {
  TList List(static_cast<size_t>(Users));
  for (int u = 0; u < Users; ++u) {
    const char* Prefix = NamePrefixes[u % 10 == 0 ? 1 + (u / 10) % 4 : 0];
    List[static_cast<size_t>(u)].Name = std::string(Prefix) + std::to_string(u);
  }
  for (int s = 0; s < Sessions; ++s) {
    auto& U = List[static_cast<size_t>(s % Users)];
    U.Sessions.push_back({"\\\\WS" + std::to_string(s), static_cast<uint32_t>(60 + s), static_cast<uint32_t>(s % 600)});
  }
  for (int f = 0; f < Files; ++f) {
    // The first BigFiles on account 0, the rest spread over the others.
    const size_t Owner = f < BigFiles || Users == 1 ? 0 : 1 + static_cast<size_t>(f) % static_cast<size_t>(Users - 1);
    const std::string Path = (f % 7 == 0 ? "D:\\\xD0\x94\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5\\" : "C:\\share\\dir") +
                             std::to_string(f % 97) + "\\file" + std::to_string(f) + ".dat";
    List[Owner].Files.push_back({static_cast<uint32_t>(100000 + f), Path, 1u + static_cast<uint32_t>(f % 7), 0});
  }
  return List;
}

// ChangedFiles files closed and as many opened, spread over the list, account 0 included.
TList ChangeFiles(TList List, int Files) {
  const size_t Step = std::max<size_t>(1, List.size() / ChangedFiles);
  int Next = 0;
  for (int n = 0; n < ChangedFiles; ++n) {
    auto& U = List[(static_cast<size_t>(n) * Step) % List.size()];
    if (!U.Files.empty()) U.Files.erase(U.Files.begin() + static_cast<ptrdiff_t>(U.Files.size() / 2));
    U.Files.push_back({static_cast<uint32_t>(100000 + Files + Next), "C:\\new\\file" + std::to_string(Next) + ".dat",
                       3, 1});
    ++Next;
  }
  return List;
}

size_t RowCount(const TList& List) {
  size_t Rows = 0;
  for (const auto& U : List) {
    Rows += 1 + U.Sessions.size() + U.Files.size();
    Rows += (U.Sessions.empty() ? 0 : 1) + (U.Files.empty() ? 0 : 1);
  }
  return Rows;
}

// One notification with List's records, handled and painted.
double TimedSend(HWND Form, TScriptedSessions& Records) {
  const double Start = NowMs();
  SendMessageA(Form, WM_MODULE_NOTIFY, reinterpret_cast<WPARAM>(Records.First()), 0);
  RedrawWindow(Form, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  return NowMs() - Start;
}

// The plain refresh: the whole tree built again from the list.
struct TNodeCopy {
  int32_t Kind;
  std::string Columns[4];
};

double TimedRebuild(HWND Tree, const TUserEntry* First, std::vector<std::unique_ptr<TNodeCopy>>& Copies) {
  auto Insert = [&](HTREEITEM Parent, const std::string& Text, int Kind, TNodeCopy* Copy) {
    TVINSERTSTRUCTA Ins{};
    Ins.hParent = Parent ? Parent : TVI_ROOT;
    Ins.hInsertAfter = TVI_LAST;
    Ins.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
    Ins.item.pszText = const_cast<char*>(Text.c_str());
    Ins.item.iImage = Ins.item.iSelectedImage = Kind;
    Ins.item.lParam = reinterpret_cast<LPARAM>(Copy);
    return reinterpret_cast<HTREEITEM>(SendMessageA(Tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&Ins)));
  };
  auto Copy = [&](int32_t Kind, std::string C0, std::string C1 = {}, std::string C2 = {}, std::string C3 = {}) {
    Copies.push_back(std::make_unique<TNodeCopy>(TNodeCopy{Kind, {std::move(C0), std::move(C1), std::move(C2),
                                                                  std::move(C3)}}));
    return Copies.back().get();
  };
  // A group's text and copy once its rows are counted.
  auto SetGroupCount = [&](HTREEITEM Group, const char* Label, size_t Count, int32_t Kind) {
    const std::string Text = Label + (" (" + std::to_string(Count) + ")");
    TVITEMA Item{};
    Item.mask = TVIF_TEXT | TVIF_PARAM;
    Item.hItem = Group;
    Item.pszText = const_cast<char*>(Text.c_str());
    Item.lParam = reinterpret_cast<LPARAM>(Copy(Kind, Text));
    SendMessageA(Tree, TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&Item));
  };
  const double Start = NowMs();
  SendMessageA(Tree, WM_SETREDRAW, FALSE, 0);
  SendMessageA(Tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  Copies.clear();
  for (const TUserEntry* U = First; U; U = U->Next) {
    const std::string Name = U->UserName ? U->UserName : "<Unnamed>";
    const HTREEITEM UserItem = Insert(nullptr, Name, nkUser, Copy(nkUser, Name));
    if (U->Sessions) {
      const HTREEITEM Group = Insert(UserItem, "Sessions", nkSessions, nullptr);
      size_t Count = 0;
      for (const TSessionEntry* S = U->Sessions; S; S = S->Next, ++Count)
        Insert(Group, "", nkSession,
               Copy(nkSession, S->ClientName ? S->ClientName : "", FormatDuration(S->Time), FormatDuration(S->IdleTime)));
      SetGroupCount(Group, "Sessions", Count, nkSessions);
    }
    if (U->Files) {
      const HTREEITEM Group = Insert(UserItem, "Files", nkFiles, nullptr);
      size_t Count = 0;
      for (const TFileEntry* F = U->Files; F; F = F->Next, ++Count)
        Insert(Group, "", nkFile,
               Copy(nkFile, F->PathName ? F->PathName : "", std::to_string(F->FileId), PermissionText(F->Permissions),
                    std::to_string(F->NumLocks)));
      SetGroupCount(Group, "Files", Count, nkFiles);
    }
    for (HTREEITEM Item = UserItem; Item;) {
      SendMessageA(Tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(Item));
      Item = Item == UserItem ? reinterpret_cast<HTREEITEM>(SendMessageA(Tree, TVM_GETNEXTITEM, TVGN_CHILD,
                                                                         reinterpret_cast<LPARAM>(UserItem)))
                              : reinterpret_cast<HTREEITEM>(
                                    SendMessageA(Tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(Item)));
    }
  }
  SendMessageA(Tree, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(Tree, nullptr, TRUE);
  UpdateWindow(Tree);
  return NowMs() - Start;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: SessionsWindowDriver <users> <sessions> <files> <files on one account>\n");
    return 2;
  }
  const int Users = std::max(1, std::atoi(argv[1]));
  const int Sessions = std::max(0, std::atoi(argv[2]));
  const int Files = std::max(0, std::atoi(argv[3]));
  const int BigFiles = std::clamp(std::atoi(argv[4]), 0, Files);

  const TUiLibrary Lib;
  if (!Lib.Loaded()) {
    std::fprintf(stderr, "LumUiLib.dll could not be loaded\n");
    return 1;
  }
  const TList Base = MakeList(Users, Sessions, Files, BigFiles);
  const TList Changed = ChangeFiles(Base, Files);
  TTaskPtr<TScriptedSessions> Module{new TScriptedSessions()};
  TTaskPtr<TScriptedSessions> Other{new TScriptedSessions()};
  Module->Build(Base);
  Other->Build(Changed);
  Module->State = tsRunning;
  Module->SetHost("\\\\SERVER");

  const HWND Form = Lib.Create(wtHostSessionsFiles, Module->BaseInterface(), nullptr);
  if (!Form) {
    std::fprintf(stderr, "window type 11 could not be opened\n");
    return 1;
  }
  Module->NotifyWnd = Form;
  SetWindowPos(Form, nullptr, 0, 0, WindowWidth, WindowHeight, SWP_NOZORDER | SWP_NOMOVE);
  PumpFor(0);
  const HWND Tree = GetDlgItem(Form, IdSsnTree);
  const double FillMs = TimedSend(Form, *Module);
  std::printf("rows=%zu first_fill_ms=%.1f\n", RowCount(Base), FillMs);

  auto Check = [&](const TList& List, const char* What) {
    const auto Shown = static_cast<size_t>(SendMessageA(Tree, TVM_GETCOUNT, 0, 0));
    if (Shown == RowCount(List)) return true;
    std::fprintf(stderr, "%s: the window shows %zu rows, the list has %zu\n", What, Shown, RowCount(List));
    return false;
  };
  if (!Check(Base, "first list")) return 1;

  std::vector<double> Unchanged, ChangedMs, Rebuild;
  for (int Run = 0; Run < Runs; ++Run) {
    Unchanged.push_back(TimedSend(Form, *Module));
    PumpFor(0);
  }
  if (!Check(Base, "unchanged list")) return 1;
  for (int Run = 0; Run < Runs; ++Run) {
    ChangedMs.push_back(TimedSend(Form, *Other));
    if (!Check(Changed, "changed list")) return 1;
    PumpFor(0);
    TimedSend(Form, *Module);  // back, untimed
    PumpFor(0);
  }
  Lib.Destroy(wtHostSessionsFiles, Form);

  // The full rebuild, on a tree view of the window's kind in a window of the same size.
  const HWND Host = CreateWindowExA(0, "STATIC", "rebuild", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, WindowWidth,
                                    WindowHeight, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  const HWND Plain = CreateWindowExA(WS_EX_CLIENTEDGE, WC_TREEVIEWA, nullptr,
                                     WS_CHILD | WS_VISIBLE | TVS_SHOWSELALWAYS | TVS_FULLROWSELECT, 0, 0,
                                     WindowWidth - 20, WindowHeight - 60, Host, nullptr, GetModuleHandleA(nullptr),
                                     nullptr);
  if (!Plain) {
    std::fprintf(stderr, "no tree view for the rebuild\n");
    return 1;
  }
  SendMessageA(Plain, TVM_SETINDENT, 19, 0);
  std::vector<std::unique_ptr<TNodeCopy>> Copies;
  for (int Run = 0; Run < Runs; ++Run) {
    Rebuild.push_back(TimedRebuild(Plain, (Run % 2 ? Other : Module)->First(), Copies));
    PumpFor(0);
  }
  DestroyWindow(Host);

  std::printf("unchanged ms:");
  for (double V : Unchanged) std::printf(" %.1f", V);
  std::printf("\nchanged ms:");
  for (double V : ChangedMs) std::printf(" %.1f", V);
  std::printf("\nrebuild ms:");
  for (double V : Rebuild) std::printf(" %.1f", V);
  std::printf("\nwindow: unchanged_ms=%.0f changed_ms=%.0f rebuild_ms=%.0f\n", Median(Unchanged), Median(ChangedMs),
              Median(Rebuild));
  return 0;
}
