// The connected users window's own copy of the user list as tree rows.
#include "uilib/windows/sessions/SessionRows.h"

#include <functional>

#include "common/ListText.h"
#include "uilib/frame/ListCommands.h"
#include "uilib/controls/RowTree.h"
#include "uilib/controls/TreeView.h"

namespace {

// Pads to two digits: 7 gives "07" and 12 gives "12". Values above 99 keep all their digits.
std::string TwoDigits(uint32_t Value) {
  return (Value <= 9 ? "0" : "") + std::to_string(Value);
}

// A null pointer reads as empty text, so a null name and an empty one compare equal.
std::string_view TextOf(const char* S) {
  return S ? std::string_view(S) : std::string_view();
}

}  // namespace

// Each unit carries into the next only when it overflows. For example, 90061 s gives 1501 min 1 s,
// then 25 h 1 min, then 1 d 1 h, which prints "1 d. 01:01:01". 59 s prints "00:00:59".
std::string FormatDuration(uint32_t Seconds) {
  uint32_t Minutes = 0, Hours = 0, Days = 0;
  if (Seconds > 59) {
    Minutes = Seconds / 60;
    Seconds %= 60;
  }
  if (Minutes > 59) {
    Hours = Minutes / 60;
    Minutes %= 60;
  }
  if (Hours > 23) {
    Days = Hours / 24;
    Hours %= 24;
  }
  std::string Text = Days > 0 ? std::to_string(Days) + " d. " : std::string();
  return Text + TwoDigits(Hours) + ":" + TwoDigits(Minutes) + ":" + TwoDigits(Seconds);
}

// Joins the names of the set bits in table order with "; " and ignores any other bits. 3 gives
// "Read/Exec; Write", and 0 gives an empty text.
std::string PermissionText(uint32_t Permissions) {
  static constexpr struct {
    uint32_t Bit;
    const char* Name;
  } Names[] = {{1, "Read/Exec"}, {2, "Write"}, {4, "Create/Write"}};
  std::string Text;
  for (const auto& Name : Names) {
    if (!(Permissions & Name.Bit)) continue;
    if (!Text.empty()) Text += "; ";
    Text += Name.Name;
  }
  return Text;
}

// One node: its texts, its item (nil until it is in the tree) and the values its texts
// show, so that a row found again is redrawn only when they change.
struct TSessionRows::TRow : TNodeText {
  // Set when ApplyUser or InsertGroup inserts the row. It is cleared when the row's parent item is
  // deleted.
  HTREEITEM Item = nullptr;
  // The owning user; user nodes point at their own TUserRows. TargetOf refuses a row without one.
  TUserRows* User = nullptr;
  // Time through NumLocks are the values the texts were built from. Keep compares them so that
  // unchanged rows are not reformatted or redrawn.
  uint32_t Time = 0;
  uint32_t IdleTime = 0;
  uint32_t FileId = 0;
  uint32_t Permissions = 0;
  uint32_t NumLocks = 0;
  // MergeLevel reads it to move a row found again out of its old vector. CompareRows uses it to
  // break ties.
  size_t Order = 0;    // place among its siblings in the last list
  // A row whose Seen equals the current generation was already claimed, so a duplicate entry
  // cannot take it twice.
  uint32_t Seen = 0;   // the last Take that found it
  bool Reorder = false;  // a group whose rows came or changed since it was sorted
  bool Hidden = false;   // by the filter
  // The columns folded for the filter, made again after they changed.
  bool FoldValid = false;
  // The non-empty columns folded for the filter and joined by L'\0'. It is rebuilt by Matches when
  // FoldValid is false.
  std::wstring Folded;
  void Changed() { FoldValid = false; }
};

struct TSessionRows::TUserRows {
  TRow Node;
  // Key of FUserIndex. An empty name makes an unnamed user whose row shows Labels.Unnamed.
  std::string Name;  // the exact bytes reported
  bool Named = false;
  // Null while the list reports no sessions for the user, and likewise FilesGroup for files.
  TRowPtr SessionsGroup;
  TRowPtr FilesGroup;
  std::vector<TRowPtr> Sessions;
  std::vector<TRowPtr> Files;
  TSessionIndex SessionIndex;  // by client (the row's first column)
  TFileIndex FileIndex;        // by identifier and path (the row's first column)
  bool Changed = false;        // has nodes that are not in the tree yet
  bool Refilter = true;        // rows came, went or changed since the filter looked at them
  // The user's place in FUsers after the last merge. Apply reads it to insert after the previous
  // user, and CompareRows uses it as the user rows' tie-break.
  size_t Order = 0;
  uint32_t Seen = 0;
};

// Mixes the path's hash with the identifier times a constant. Rows with the same path but
// different identifiers therefore usually land in different buckets.
size_t TSessionRows::TFileKeyHash::operator()(const TFileKey& Key) const {
  return std::hash<std::string_view>()(Key.Path) ^ (static_cast<size_t>(Key.Id) * 0x9E3779B97F4A7C15ull);
}

TSessionRows::TSessionRows(TTreeView& Tree) : FTree(Tree) {}

TSessionRows::~TSessionRows() = default;

// "Sessions" with 3 gives "Sessions (3)".
std::string TSessionRows::GroupText(const std::string& Label, size_t Count) const {
  return Label + " (" + std::to_string(Count) + ")";
}

namespace {

// The rows of one level found again keep their order; a row found before one kept
// already (the list reordered) is shown anew. Same tells whether an entry is a given row,
// Find gives the row of an entry or nil, Keep updates a row found again, Make copies a
// new entry, Drop takes a row that went.
template <class TRowPtrT, class TEntry, class TSame, class TFind, class TKeep, class TMake, class TDrop>
void MergeLevel(std::vector<TRowPtrT>& Rows, const TEntry* First, uint32_t Generation, TSame Same, TFind Find,
                TKeep Keep, TMake Make, TDrop Drop, std::vector<typename TRowPtrT::pointer>& Made) {
  // Most polls report the same rows in the same order: compared in place, no index.
  size_t Kept = 0;
  const TEntry* Entry = First;
  // Walks entries and rows side by side while each entry is the row already in that place.
  for (; Entry && Kept < Rows.size() && Same(*Entry, *Rows[Kept]); Entry = Entry->Next, ++Kept) {
    Rows[Kept]->Seen = Generation;
    Keep(*Rows[Kept], *Entry);
  }
  // Every entry matched in place and no rows are left over. Nothing came, went or moved, so Rows
  // is untouched and Made stays empty.
  if (!Entry && Kept == Rows.size()) return;
  std::vector<TRowPtrT> Next;
  Next.reserve(Rows.size() + 4);
  for (size_t Index = 0; Index < Kept; ++Index) Next.push_back(std::move(Rows[Index]));
  bool AnyKept = Kept > 0;
  // Kept becomes the old Order of the last row taken over. A row found later is kept only if it
  // came after that one in the old list.
  if (AnyKept) --Kept;  // the place of the last row kept
  for (; Entry; Entry = Entry->Next) {
    auto* Old = Find(*Entry);
    // Example: old rows A B C and new list C A. In-place matching stops at once. C is found with
    // no row kept yet, so it is kept and Kept becomes 2. A's Order 0 is not above 2, so A gets a
    // new row and the old one is dropped.
    if (Old && Old->Seen != Generation && (!AnyKept || Old->Order > Kept)) {
      AnyKept = true;
      Kept = Old->Order;
      Old->Seen = Generation;
      Keep(*Old, *Entry);
      // Moving out leaves a null slot, which the drop loop below skips.
      Next.push_back(std::move(Rows[Old->Order]));
    } else {
      TRowPtrT Row = Make(*Entry);
      Row->Seen = Generation;
      Made.push_back(Row.get());
      Next.push_back(std::move(Row));
    }
  }
  // Every slot still filled holds a row no entry claimed. Drop queues it so that Apply deletes its
  // item.
  for (TRowPtrT& Row : Rows)
    if (Row) Drop(std::move(Row));
  Rows = std::move(Next);
  // Renumbers so that Order matches the new places, which the next merge and CompareRows rely on.
  for (size_t Index = 0; Index < Rows.size(); ++Index) Rows[Index]->Order = Index;
}

}  // namespace

void TSessionRows::Take(const TUserEntry* First, const TRowLabels& Labels) {
  // A Take not yet applied is applied first. A user whose Changed flag is still set would
  // otherwise be queued twice in FChangedUsers.
  if (FTaken) Apply();
  FTaken = true;
  // A new generation makes every earlier Seen stale, so every row can be claimed again.
  ++FGeneration;
  std::vector<TUserRows*> Made;
  MergeLevel(
      FUsers, First, FGeneration,
      [](const TUserEntry& Entry, const TUserRows& User) { return TextOf(Entry.UserName) == User.Name; },
      [this](const TUserEntry& Entry) -> TUserRows* {
        const auto Found = FUserIndex.find(TextOf(Entry.UserName));
        return Found == FUserIndex.end() ? nullptr : Found->second;
      },
      [&](TUserRows& User, const TUserEntry& Entry) { TakeUser(User, Entry, Labels); },
      [&](const TUserEntry& Entry) {
        auto User = std::make_unique<TUserRows>();
        User->Name = TextOf(Entry.UserName);
        User->Named = !User->Name.empty();
        User->Node.Kind = nkUser;
        User->Node.User = User.get();
        User->Node.Columns[0] = User->Named ? User->Name : Labels.Unnamed;
        User->Changed = true;
        // A new user must be placed among the sorted top-level rows.
        FReorderUsers = true;
        TakeUser(*User, Entry, Labels);
        return User;
      },
      [this](std::unique_ptr<TUserRows> User) {
        const auto Found = FUserIndex.find(User->Name);
        // The key is erased only when it points at this user. With duplicate names the index holds
        // the first one, and dropping another copy must not remove it.
        if (Found != FUserIndex.end() && Found->second == User.get()) FUserIndex.erase(Found);
        Drop(std::move(User));
      },
      Made);
  // Indexed only after the merge. During it, a dropped user of the same name still holds the key,
  // so try_emplace would keep that one and its drop would then erase the key.
  for (TUserRows* User : Made) FUserIndex.try_emplace(User->Name, User);
  // New users and users with new groups or rows are queued in FUsers order. Apply inserts them
  // after their predecessor, which is then already in the tree.
  for (const auto& User : FUsers)
    if (User->Changed) FChangedUsers.push_back(User.get());
}

void TSessionRows::TakeUser(TUserRows& User, const TUserEntry& Entry, const TRowLabels& Labels) {
  TakeSessions(User, Entry.Sessions, Labels);
  TakeFiles(User, Entry.Files, Labels);
}

// A user's group of rows: gone with all its rows when the list has none, made when the
// list has its first. True when the group is (still) there.
template <class TIndex>
bool TSessionRows::KeepGroup(TUserRows& User, TRowPtr& Group, int32_t Kind, std::vector<TRowPtr>& Rows,
                             TIndex& Index, bool Listed) {
  // The list reports none of these rows, so the group goes with all its rows.
  if (!Listed) {
    if (Group) User.Refilter = true;
    if (Group) Drop(std::move(Group));
    // Their items go with the group's.
    for (TRowPtr& Row : Rows) {
      Row->Item = nullptr;
      FGoneRows.push_back(std::move(Row));
    }
    Rows.clear();
    Index.clear();
    return false;
  }
  // The first row of a new group: the user is marked Changed so that ApplyUser inserts the group.
  if (!Group) {
    Group = std::make_unique<TRow>();
    Group->Kind = Kind;
    Group->User = &User;
    User.Changed = true;
    User.Refilter = true;
  }
  return true;
}

void TSessionRows::Retitle(TRow& Group, const std::string& Label, size_t Count) {
  std::string Text = GroupText(Label, Count);
  // Only a changed count counts. A group not yet in the tree takes Columns[0] when InsertGroup
  // inserts it, so only shown groups are queued for SetText.
  if (Text == Group.Columns[0]) return;
  Group.Columns[0] = std::move(Text);
  Group.Changed();
  if (Group.User) Group.User->Refilter = true;
  if (Group.Item) FRetitled.push_back(&Group);
}

void TSessionRows::TakeSessions(TUserRows& User, const TSessionEntry* First, const TRowLabels& Labels) {
  // No sessions reported: the group and its rows go, and the merge is skipped.
  if (!KeepGroup(User, User.SessionsGroup, nkSessions, User.Sessions, User.SessionIndex, First != nullptr)) return;
  std::vector<TRow*> Made;
  MergeLevel(
      User.Sessions, First, FGeneration,
      [](const TSessionEntry& Entry, const TRow& Row) { return TextOf(Entry.ClientName) == Row.Columns[0]; },
      [&](const TSessionEntry& Entry) -> TRow* {
        const auto Found = User.SessionIndex.find(TextOf(Entry.ClientName));
        return Found == User.SessionIndex.end() ? nullptr : Found->second;
      },
      [&](TRow& Row, const TSessionEntry& Entry) {
        // Unchanged values leave the texts, the sort flag and the redraw flag alone.
        if (Row.Time == Entry.Time && Row.IdleTime == Entry.IdleTime) return;
        Row.Time = Entry.Time;
        Row.IdleTime = Entry.IdleTime;
        Row.Columns[1] = FormatDuration(Row.Time);
        Row.Columns[2] = FormatDuration(Row.IdleTime);
        Row.Changed();
        // The durations may be the sort column or match the filter, so the group is re-sorted and
        // the user refiltered. FRedraw lets Apply repaint.
        User.SessionsGroup->Reorder = true;
        User.Refilter = true;
        FRedraw = true;
      },
      [&](const TSessionEntry& Entry) {
        auto Row = std::make_unique<TRow>();
        Row->Kind = nkSession;
        Row->User = &User;
        Row->Time = Entry.Time;
        Row->IdleTime = Entry.IdleTime;
        Row->Columns[0] = TextOf(Entry.ClientName);
        Row->Columns[1] = FormatDuration(Row->Time);
        Row->Columns[2] = FormatDuration(Row->IdleTime);
        User.Changed = true;
        User.SessionsGroup->Reorder = true;
        User.Refilter = true;
        return Row;
      },
      [&](TRowPtr Row) {
        const auto Found = User.SessionIndex.find(Row->Columns[0]);
        if (Found != User.SessionIndex.end() && Found->second == Row.get()) User.SessionIndex.erase(Found);
        User.Refilter = true;
        Drop(std::move(Row));
      },
      Made);
  // Added after the merge for the same reason as the users' index.
  for (TRow* Row : Made) User.SessionIndex.try_emplace(Row->Columns[0], Row);
  // The group's text shows the count after the merge.
  Retitle(*User.SessionsGroup, Labels.Sessions, User.Sessions.size());
}

void TSessionRows::TakeFiles(TUserRows& User, const TFileEntry* First, const TRowLabels& Labels) {
  if (!KeepGroup(User, User.FilesGroup, nkFiles, User.Files, User.FileIndex, First != nullptr)) return;
  std::vector<TRow*> Made;
  MergeLevel(
      User.Files, First, FGeneration,
      [](const TFileEntry& Entry, const TRow& Row) {
        // A file is the same row only when both identifier and path match. A reused identifier on
        // another path makes a new row.
        return Entry.FileId == Row.FileId && TextOf(Entry.PathName) == Row.Columns[0];
      },
      [&](const TFileEntry& Entry) -> TRow* {
        const auto Found = User.FileIndex.find(TFileKey{Entry.FileId, TextOf(Entry.PathName)});
        return Found == User.FileIndex.end() ? nullptr : Found->second;
      },
      [&](TRow& Row, const TFileEntry& Entry) {
        if (Row.Permissions == Entry.Permissions && Row.NumLocks == Entry.NumLocks) return;
        Row.Permissions = Entry.Permissions;
        Row.NumLocks = Entry.NumLocks;
        Row.Columns[2] = PermissionText(Row.Permissions);
        Row.Columns[3] = std::to_string(Row.NumLocks);
        Row.Changed();
        User.FilesGroup->Reorder = true;
        User.Refilter = true;
        FRedraw = true;
      },
      [&](const TFileEntry& Entry) {
        auto Row = std::make_unique<TRow>();
        Row->Kind = nkFile;
        Row->User = &User;
        Row->FileId = Entry.FileId;
        Row->Permissions = Entry.Permissions;
        Row->NumLocks = Entry.NumLocks;
        Row->Columns[0] = TextOf(Entry.PathName);
        // Shown as a number and sorted as one (see SortKindOf).
        Row->Columns[1] = std::to_string(Row->FileId);
        Row->Columns[2] = PermissionText(Row->Permissions);
        Row->Columns[3] = std::to_string(Row->NumLocks);
        User.Changed = true;
        User.FilesGroup->Reorder = true;
        User.Refilter = true;
        return Row;
      },
      [&](TRowPtr Row) {
        const auto Found = User.FileIndex.find(TFileKey{Row->FileId, Row->Columns[0]});
        if (Found != User.FileIndex.end() && Found->second == Row.get()) User.FileIndex.erase(Found);
        User.Refilter = true;
        Drop(std::move(Row));
      },
      Made);
  for (TRow* Row : Made) User.FileIndex.try_emplace(TFileKey{Row->FileId, Row->Columns[0]}, Row);
  Retitle(*User.FilesGroup, Labels.Files, User.Files.size());
}

void TSessionRows::Drop(TRowPtr Row) {
  FGoneRows.push_back(std::move(Row));
}

void TSessionRows::Drop(std::unique_ptr<TUserRows> User) {
  FGoneUsers.push_back(std::move(User));
}

bool TSessionRows::Apply() {
  // Returns false when nothing was taken since the last Apply.
  if (!FTaken) return false;
  FTaken = false;
  // Changed texts may move rows or show and hide them once the rows are sorted or filtered.
  const bool Batch = !FGoneRows.empty() || !FGoneUsers.empty() || !FChangedUsers.empty() || !FRetitled.empty() ||
                     ((Sorted() || Filtering()) && FRedraw);
  // The tree is frozen only for structural work. Changed values alone, with no sort or filter,
  // just repaint at the end.
  if (Batch) FTree.BeginUpdate();
  // Deleting an item deletes its descendants: rows under a gone user or group have no
  // item of their own here.
  for (const auto& User : FGoneUsers) FTree.Delete(User->Node.Item);
  for (const TRowPtr& Row : FGoneRows) FTree.Delete(Row->Item);
  FGoneUsers.clear();
  FGoneRows.clear();
  for (TUserRows* User : FChangedUsers) {
    // The previous user in FUsers is already in the tree, because changed users are queued in
    // FUsers order. A new user therefore lands at its list place.
    const HTREEITEM After = User->Order > 0 ? FUsers[User->Order - 1]->Node.Item : nullptr;
    ApplyUser(*User, After);
  }
  FChangedUsers.clear();
  for (TRow* Row : FRetitled) FTree.SetText(Row->Item, Row->Columns[0]);
  FRetitled.clear();
  // Sort(false) and Filter(false) redo only the groups marked Reorder and the users marked
  // Refilter.
  if (Batch && Sorted()) Sort(false);
  if (Batch && Filtering()) Filter(false);
  if (Batch) {
    FTree.EndUpdate();
  } else if (FRedraw && FTree.Handle()) {
    InvalidateRect(FTree.Handle(), nullptr, FALSE);
  }
  FRedraw = false;
  return true;
}

void TSessionRows::ApplyUser(TUserRows& User, HTREEITEM After) {
  User.Changed = false;
  // An existing user keeps its item and place; only groups and rows still without items are added.
  if (!User.Node.Item)
    User.Node.Item = FTree.Insert(nullptr, After, User.Node.Columns[0], nkUser,
                                  reinterpret_cast<LPARAM>(static_cast<TNodeText*>(&User.Node)), true);
  if (!User.Node.Item) return;
  // Prev starts null, which puts the sessions group first. The files group follows it.
  HTREEITEM Prev = nullptr;
  if (User.SessionsGroup) {
    InsertGroup(User, *User.SessionsGroup, Prev, User.Sessions);
    Prev = User.SessionsGroup->Item;
  }
  if (User.FilesGroup) InsertGroup(User, *User.FilesGroup, Prev, User.Files);
}

void TSessionRows::InsertGroup(TUserRows& User, TRow& Group, HTREEITEM After, std::vector<TRowPtr>& Rows) {
  if (!Group.Item)
    Group.Item = FTree.Insert(User.Node.Item, After, Group.Columns[0], Group.Kind,
                              reinterpret_cast<LPARAM>(static_cast<TNodeText*>(&Group)), true);
  if (!Group.Item) return;
  HTREEITEM Prev = nullptr;
  for (const TRowPtr& Row : Rows) {
    // Rows are inserted with empty item text; the window's custom draw paints their cells from
    // Columns.
    if (!Row->Item)
      Row->Item = FTree.Insert(Group.Item, Prev, std::string(), Row->Kind,
                               reinterpret_cast<LPARAM>(static_cast<TNodeText*>(Row.get())), false);
    // Prev follows each row already in the tree, so a new row goes right after its predecessor in
    // list order.
    if (Row->Item) Prev = Row->Item;
  }
}

void TSessionRows::Clear() {
  FTaken = false;
  // The tree is touched only when it has rows or known users.
  const bool Shown = !FUsers.empty() || FTree.Count() > 0;
  if (Shown) {
    FTree.BeginUpdate();
    FTree.Clear();
    FTree.EndUpdate();
  }
  FUserIndex.clear();
  FUsers.clear();
  FGoneRows.clear();
  FGoneUsers.clear();
  FChangedUsers.clear();
  FRetitled.clear();
  FRedraw = false;
  FShownUsers = 0;
}

void TSessionRows::Relabel(const TRowLabels& Labels) {
  // Pending changes are applied first so that every row's item and text are current.
  if (FTaken) Apply();
  bool Begun = false;
  // Opens BeginUpdate once, at the first shown row whose text changes.
  auto Retitle = [&](TRow& Row, std::string Text) {
    if (Row.Columns[0] == Text) return;
    Row.Columns[0] = std::move(Text);
    Row.Changed();
    if (!Row.Item) return;
    if (!Begun) FTree.BeginUpdate();
    Begun = true;
    FTree.SetText(Row.Item, Row.Columns[0]);
  };
  for (const auto& User : FUsers) {
    // Named users keep their names; only unnamed users take the new label.
    if (!User->Named) Retitle(User->Node, Labels.Unnamed);
    if (User->SessionsGroup) Retitle(*User->SessionsGroup, GroupText(Labels.Sessions, User->Sessions.size()));
    if (User->FilesGroup) Retitle(*User->FilesGroup, GroupText(Labels.Files, User->Files.size()));
  }
  if (Begun) {
    // An unnamed user's new text has its own place; a group's may match the filter now.
    FReorderUsers = true;
    if (Sorted()) Sort(false);
    // Filter(true) because any group's new text may now match or stop matching.
    if (Filtering()) Filter(true);
    FTree.EndUpdate();
  }
}

const TNodeText* TSessionRows::NodeOf(HTREEITEM Item) const {
  // The item's data is the TNodeText pointer given when it was inserted.
  return Item ? reinterpret_cast<const TNodeText*>(FTree.Data(Item)) : nullptr;
}

// Copies identifying values rather than pointers, so the target outlives the row. Find looks it up
// again.
bool TSessionRows::TargetOf(HTREEITEM Item, TRowTarget& Target) const {
  const auto* Row = static_cast<const TRow*>(NodeOf(Item));
  if (!Row || !Row->User) return false;
  // Reset so that Client, Path and FileId of an earlier target do not linger.
  Target = TRowTarget{};
  Target.Kind = Row->Kind;
  Target.User = Row->User->Name;
  Target.Named = Row->User->Named;
  if (Row->Kind == nkSession) Target.Client = Row->Columns[0];
  if (Row->Kind == nkFile) {
    Target.FileId = Row->FileId;
    Target.Path = Row->Columns[0];
  }
  return true;
}

// Goes through the indexes, so a file is found only by the same identifier and path together.
HTREEITEM TSessionRows::Find(const TRowTarget& Target) const {
  const auto Found = FUserIndex.find(Target.User);
  if (Found == FUserIndex.end() || Found->second->Named != Target.Named) return nullptr;
  const TUserRows& User = *Found->second;
  switch (Target.Kind) {
    case nkUser: return User.Node.Item;
    case nkSessions: return User.SessionsGroup ? User.SessionsGroup->Item : nullptr;
    case nkFiles: return User.FilesGroup ? User.FilesGroup->Item : nullptr;
    case nkSession: {
      const auto Row = User.SessionIndex.find(Target.Client);
      return Row == User.SessionIndex.end() ? nullptr : Row->second->Item;
    }
    case nkFile: {
      const auto Row = User.FileIndex.find(TFileKey{Target.FileId, Target.Path});
      return Row == User.FileIndex.end() ? nullptr : Row->second->Item;
    }
    default: return nullptr;
  }
}

namespace {

// How a column's cells compare within rows of one kind.
TSortKind SortKindOf(int32_t Kind, int Column) {
  // Session columns 1 and 2 hold FormatDuration texts. File columns 1 and 3 hold the identifier
  // and the lock count.
  if (Kind == nkSession && (Column == 1 || Column == 2)) return TSortKind::Duration;
  if (Kind == nkFile && (Column == 1 || Column == 3)) return TSortKind::Number;
  return TSortKind::Text;
}

}  // namespace

const TSessionRows::TRow* TSessionRows::RowOfData(LPARAM Data) {
  // Back from the item data through TNodeText, the type stored at insertion, to the TRow.
  return static_cast<const TRow*>(reinterpret_cast<const TNodeText*>(Data));
}

int TSessionRows::CompareRows(LPARAM A, LPARAM B) const {
  const TRow& RowA = *RowOfData(A);
  const TRow& RowB = *RowOfData(B);
  // Siblings of two kinds are a user's groups: sessions first.
  if (RowA.Kind != RowB.Kind) return RowA.Kind < RowB.Kind ? -1 : 1;
  // Group rows never compare by a column. They, ties, and an order column out of range fall back
  // to list places.
  if (FOrderColumn >= 0 && FOrderColumn < NodeColumnCount && RowA.Kind != nkSessions && RowA.Kind != nkFiles) {
    const auto Column = static_cast<size_t>(FOrderColumn);
    if (const int Order = CompareCells(RowA.Columns[Column], RowB.Columns[Column], SortKindOf(RowA.Kind, FOrderColumn),
                                       FDescending))
      return Order;
  }
  // User rows use their TUserRows' Order, because the node's own Order is not set. Equal cells
  // therefore keep list order.
  const size_t PlaceA = RowA.Kind == nkUser ? RowA.User->Order : RowA.Order;
  const size_t PlaceB = RowB.Kind == nkUser ? RowB.User->Order : RowB.Order;
  return PlaceA < PlaceB ? -1 : PlaceA > PlaceB ? 1 : 0;
}

void TSessionRows::Sort(bool All) {
  const TTreeView::TCompare Compare = [this](LPARAM A, LPARAM B) { return CompareRows(A, B); };
  // The top level is re-sorted only on a full sort, or after a new user or a relabel.
  if (All || FReorderUsers) FTree.SortChildren(nullptr, Compare, false);
  FReorderUsers = false;
  for (const auto& User : FUsers)
    for (TRow* Group : {User->SessionsGroup.get(), User->FilesGroup.get()}) {
      if (!Group || !(All || Group->Reorder)) continue;
      Group->Reorder = false;
      if (Group->Item) FTree.SortChildren(Group->Item, Compare, false);
    }
}

void TSessionRows::SetOrder(int Column, bool Descending) {
  // Pending changes are applied first so that the full sort sees every row.
  if (FTaken) Apply();
  const bool Was = Sorted();
  FOrderColumn = Column;
  FDescending = Descending;
  // Back to the list's order: the places the rows had in the last list.
  if (!Sorted() && !Was) return;
  FTree.BeginUpdate();
  Sort(true);
  FTree.EndUpdate();
}

bool TSessionRows::Matches(TRow& Row) const {
  // Cached until Changed clears FoldValid.
  if (!Row.FoldValid) {
    // Column by column: a needle never spans two of them.
    Row.Folded.clear();
    for (const std::string& Column : Row.Columns) {
      // Empty columns are skipped, so no two separators meet.
      if (Column.empty()) continue;
      if (!Row.Folded.empty()) Row.Folded += L'\0';
      Row.Folded += FoldForFilter(Column);
    }
    Row.FoldValid = true;
  }
  return FilterMatches(Row.Folded, FNeedle);
}

void TSessionRows::Show(TRow& Row, bool Shown) {
  // A row already in the wanted state sends nothing. Hidden is kept even for rows without an item.
  if (Row.Hidden == !Shown) return;
  Row.Hidden = !Shown;
  if (Row.Item && FTree.Handle())
    SendMessageA(FTree.Handle(), RTM_SETHIDDEN, Row.Hidden ? 1 : 0, reinterpret_cast<LPARAM>(Row.Item));
}

void TSessionRows::Filter(bool All) {
  // Recounted on every pass. Users not refiltered are counted by their current Hidden flag.
  FShownUsers = 0;
  for (const auto& User : FUsers) {
    if (!All && !User->Refilter) {
      if (!User->Node.Hidden) ++FShownUsers;
      continue;
    }
    User->Refilter = false;
    // A user whose own row matches keeps all its rows.
    const bool Whole = !Filtering() || Matches(User->Node);
    bool UserShown = Whole;
    auto FilterGroup = [&](TRow* Group, std::vector<TRowPtr>& Rows) {
      if (!Group) return;
      // A group shows if its user matches, any of its rows shows, or its own text, such as "Files
      // (3)", matches.
      bool GroupShown = Whole;
      for (const TRowPtr& Row : Rows) {
        const bool Shown = Whole || Matches(*Row);
        Show(*Row, Shown);
        GroupShown = GroupShown || Shown;
      }
      GroupShown = GroupShown || Matches(*Group);
      Show(*Group, GroupShown);
      UserShown = UserShown || GroupShown;
    };
    FilterGroup(User->SessionsGroup.get(), User->Sessions);
    FilterGroup(User->FilesGroup.get(), User->Files);
    // Example: with needle "doc", user "alice" does not match but file "c:\doc.txt" does. The
    // file, the Files group and the user show, while the Sessions group hides unless one of its
    // rows matches.
    Show(User->Node, UserShown);
    if (UserShown) ++FShownUsers;
  }
}

void TSessionRows::SetFilter(const std::wstring& FoldedNeedle) {
  if (FTaken) Apply();
  // The same needle does nothing. A new one refilters every user.
  if (FoldedNeedle == FNeedle) return;
  FNeedle = FoldedNeedle;
  FTree.BeginUpdate();
  Filter(true);
  FTree.EndUpdate();
}

bool TSessionRows::Hidden(HTREEITEM Item) const {
  // False for a null item as well as for a shown row.
  const auto* Row = static_cast<const TRow*>(NodeOf(Item));
  return Row && Row->Hidden;
}

void TSessionRows::WalkFrom(HTREEITEM Item, int Depth, const TVisit& Visit) const {
  const TNodeText* Node = NodeOf(Item);
  // A hidden row is skipped together with everything below it.
  if (!Node || static_cast<const TRow*>(Node)->Hidden) return;
  Visit(*Node, Depth);
  for (HTREEITEM Child = FTree.Child(Item); Child; Child = FTree.NextSibling(Child)) WalkFrom(Child, Depth + 1, Visit);
}

void TSessionRows::Walk(HTREEITEM Item, const TVisit& Visit) const {
  // A null Item walks every top-level user at depth 0.
  if (Item) return WalkFrom(Item, 0, Visit);
  for (HTREEITEM Top = FTree.Child(nullptr); Top; Top = FTree.NextSibling(Top)) WalkFrom(Top, 0, Visit);
}
