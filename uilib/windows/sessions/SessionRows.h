// The connected users window's own copy of the monitor's user list as tree rows: a user
// with a group of sessions and a group of open files. A new list is taken in two steps:
// Take, while the monitor waits, only reads the records and copies what changed;
// Apply then brings the tree to it, touching only the rows that changed, and keeps the
// rows in the order and under the filter the window chose.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/DatShare.h"

class TTreeView;

// Node kinds; a node's image is its kind.
enum : int32_t { nkUser = 0, nkSessions = 1, nkSession = 2, nkFiles = 3, nkFile = 4, NodeKindCount = 5 };
constexpr int NodeColumnCount = 4;

// The texts of a node's columns, the window's own (never the monitor's records).
struct TNodeText {
  int32_t Kind = nkUser;
  std::string Columns[NodeColumnCount];
};

// Texts the rows take from the window's language.
struct TRowLabels {
  std::string Unnamed;   // a user without a name
  std::string Sessions;  // the sessions group, before its count
  std::string Files;     // the files group, before its count
};

// What a node stands for, by identity: the user by its exact name, a session by its
// client within the user, a file by identifier and path within the user.
struct TRowTarget {
  int32_t Kind = nkUser;
  std::string User;
  bool Named = false;  // the user has a name (an unnamed one can be named by nothing)
  std::string Client;
  uint32_t FileId = 0;
  std::string Path;
  bool operator==(const TRowTarget&) const = default;
};

// "1 d. 01:01:01": days only when there are any; hours, minutes and seconds in two digits.
std::string FormatDuration(uint32_t Seconds);
// The names of the access bits 1, 2 and 4, joined by "; ".
std::string PermissionText(uint32_t Permissions);

class TSessionRows {
 public:
  explicit TSessionRows(TTreeView& Tree);
  ~TSessionRows();
  TSessionRows(const TSessionRows&) = delete;
  TSessionRows& operator=(const TSessionRows&) = delete;

  // Reads the list from First along Next (the records may be gone once it returns):
  // the rows found again are updated, the new ones copied; nothing in the tree yet.
  void Take(const TUserEntry* First, const TRowLabels& Labels);
  // Brings the tree to the list taken last: removed rows go, new rows come in the list's
  // order (expanded), changed texts are redrawn. False when nothing was taken.
  bool Apply();
  // Empties the tree and the copy.
  void Clear();
  // New labels for the user, group and unnamed texts shown.
  void Relabel(const TRowLabels& Labels);

  // Sorts the rows within their parents by column Column (-1: the list's order), at every
  // level; a user's two groups keep their order, equal rows the list's. Rows that come
  // later go to their place.
  void SetOrder(int Column, bool Descending);
  bool Sorted() const { return FOrderColumn >= 0; }
  // Shows only the rows whose own texts hold Needle (folded by FoldForFilter), the rows
  // above such a row, and every row of a user whose own row holds it; empty: every row.
  // Rows that come later are filtered as they come.
  void SetFilter(const std::wstring& FoldedNeedle);
  bool Filtering() const { return !FNeedle.empty(); }
  // The users shown: all of them without a filter.
  size_t ShownUserCount() const { return Filtering() ? FShownUsers : FUsers.size(); }
  // True for an item the filter hides.
  bool Hidden(HTREEITEM Item) const;
  // Item with its descendants (nil: every row), in the order shown and without the rows
  // the filter hides; Depth counts the levels below Item's.
  using TVisit = std::function<void(const TNodeText& Node, int Depth)>;
  void Walk(HTREEITEM Item, const TVisit& Visit) const;

  size_t UserCount() const { return FUsers.size(); }
  // The node of an item of the tree (its data), or nil.
  const TNodeText* NodeOf(HTREEITEM Item) const;
  // What the item stands for; false for an item this copy does not show.
  bool TargetOf(HTREEITEM Item, TRowTarget& Target) const;
  // The item that shows Target now, or nil when it is gone.
  HTREEITEM Find(const TRowTarget& Target) const;

 private:
  struct TUserRows;
  struct TRow;
  using TRowPtr = std::unique_ptr<TRow>;
  struct TFileKey {
    uint32_t Id;
    std::string_view Path;
    bool operator==(const TFileKey&) const = default;
  };
  struct TFileKeyHash {
    size_t operator()(const TFileKey& Key) const;
  };
  using TSessionIndex = std::unordered_map<std::string_view, TRow*>;
  using TFileIndex = std::unordered_map<TFileKey, TRow*, TFileKeyHash>;

  void TakeUser(TUserRows& User, const TUserEntry& Entry, const TRowLabels& Labels);
  void TakeSessions(TUserRows& User, const TSessionEntry* First, const TRowLabels& Labels);
  void TakeFiles(TUserRows& User, const TFileEntry* First, const TRowLabels& Labels);
  template <class TIndex>
  bool KeepGroup(TUserRows& User, TRowPtr& Group, int32_t Kind, std::vector<TRowPtr>& Rows, TIndex& Index,
                 bool Listed);
  void Retitle(TRow& Group, const std::string& Label, size_t Count);
  void ApplyUser(TUserRows& User, HTREEITEM After);
  void InsertGroup(TUserRows& User, TRow& Group, HTREEITEM After, std::vector<TRowPtr>& Rows);
  void Drop(TRowPtr Row);
  void Drop(std::unique_ptr<TUserRows> User);
  std::string GroupText(const std::string& Label, size_t Count) const;
  static const TRow* RowOfData(LPARAM Data);
  int CompareRows(LPARAM A, LPARAM B) const;
  // Sorts the children of the root and of every group, or only those whose rows changed.
  void Sort(bool All);
  // Shows and hides the rows of every user, or of those whose rows changed.
  void Filter(bool All);
  bool Matches(TRow& Row) const;
  void Show(TRow& Row, bool Shown);
  void WalkFrom(HTREEITEM Item, int Depth, const TVisit& Visit) const;

  TTreeView& FTree;
  std::vector<std::unique_ptr<TUserRows>> FUsers;  // in the list's order
  std::unordered_map<std::string_view, TUserRows*> FUserIndex;
  // Rows taken away by the last Take, still in the tree until Apply.
  std::vector<TRowPtr> FGoneRows;
  std::vector<std::unique_ptr<TUserRows>> FGoneUsers;
  std::vector<TUserRows*> FChangedUsers;  // users with rows to insert
  std::vector<TRow*> FRetitled;           // rows in the tree whose own text changed
  bool FTaken = false;
  bool FRedraw = false;  // texts of rows already shown changed
  uint32_t FGeneration = 0;
  int FOrderColumn = -1;
  bool FDescending = false;
  bool FReorderUsers = false;  // users came since the top level was sorted
  std::wstring FNeedle;
  size_t FShownUsers = 0;
};
