// The sessions monitor's list: private blocks around the public records, hash
// indexes by wide name, the merge and the sweep.
//
// A server reports its tables in much the same order from poll to poll, so each row is
// first compared with the record the same row found last time, and only looked up in
// the index when that is another one. Records carry the poll that last reported them;
// when every record was reported, there is nothing to sweep.
#include "common/SessionList.h"

#include <cstdlib>
#include <functional>
#include <type_traits>
#include <unordered_map>

#include "common/Hashing.h"

namespace {

struct TUser;

// Each public record comes first in its block, so the records' links lead to the
// blocks. The wide names are the system's own, the keys of the indexes.
struct TSession {
  TSessionEntry Rec;
  TUser* User;
  uint32_t Poll;  // the last poll that reported it
  bool Dropped;
  std::u16string Client;
};

struct TFile {
  TFileEntry Rec;
  TUser* User;
  uint32_t Poll;
  bool Dropped;
  std::u16string Path;
};

struct TUser {
  TUserEntry Rec;
  TSession* LastSession;
  TFile* LastFile;
  bool Removed;
  std::u16string Name;
};

static_assert(std::is_standard_layout_v<TUser> && offsetof(TUser, Rec) == 0);
static_assert(std::is_standard_layout_v<TSession> && offsetof(TSession, Rec) == 0);
static_assert(std::is_standard_layout_v<TFile> && offsetof(TFile, Rec) == 0);

TUser* UserOf(const TUserEntry* Rec) { return reinterpret_cast<TUser*>(const_cast<TUserEntry*>(Rec)); }
TSession* SessionOf(const TSessionEntry* Rec) {
  return reinterpret_cast<TSession*>(const_cast<TSessionEntry*>(Rec));
}
TFile* FileOf(const TFileEntry* Rec) { return reinterpret_cast<TFile*>(const_cast<TFileEntry*>(Rec)); }

size_t HashText(std::u16string_view S) { return std::hash<std::u16string_view>{}(S); }

struct TSessionKey {
  const TUser* User;
  std::u16string_view Client;
  bool operator==(const TSessionKey&) const = default;
};

struct TFileKey {
  const TUser* User;
  uint32_t Id;
  std::u16string_view Path;
  bool operator==(const TFileKey&) const = default;
};

struct TSessionKeyHash {
  size_t operator()(const TSessionKey& K) const {
    return HashCombine(HashText(K.Client), std::hash<const void*>{}(K.User));
  }
};

struct TFileKeyHash {
  size_t operator()(const TFileKey& K) const {
    return HashCombine(HashCombine(HashText(K.Path), K.Id), std::hash<const void*>{}(K.User));
  }
};

// Equal 8-bit texts, nil being "".
bool SameNarrow(const char* Text, std::string_view Narrow) {
  return std::string_view(Text ? Text : "") == Narrow;
}

void FreeSession(TSession* S) {
  std::free(S->Rec.ClientName);
  delete S;
}

void FreeFile(TFile* F) {
  std::free(F->Rec.PathName);
  delete F;
}

void FreeUser(TUser* U) {
  std::free(U->Rec.UserName);
  delete U;
}

// A record reported again by this poll; counted once however often it is reported.
template <class T>
void Reported(T* R, uint32_t Poll, size_t& Count) {
  if (R->Poll != Poll) ++Count;
  R->Poll = Poll;
  R->Rec.Seen = 1;
}

// A new record, reported by this poll, at the end of its user's list.
template <class T, class TRec>
void Append(T* R, uint32_t Poll, size_t& Count, T*& Last, TRec*& First) {
  Reported(R, Poll, Count);
  if (Last)
    Last->Rec.Next = &R->Rec;
  else
    First = &R->Rec;
  Last = R;
}

// The record the index holds for Key, or nil.
template <class TIndex, class TKey>
typename TIndex::mapped_type Lookup(const TIndex& Index, const TKey& Key) {
  const auto Found = Index.find(Key);
  return Found == Index.end() ? nullptr : Found->second;
}

// The hint of row I, or nil.
template <class T>
T* Hint(const std::vector<T*>& Order, size_t I) {
  return I < Order.size() ? Order[I] : nullptr;
}

}  // namespace

struct TSessionList::TState {
  TNarrowText Narrow;
  TUserEntry* Last = nullptr;
  uint32_t Poll = 0;
  size_t SessionsReported = 0;  // distinct ones, this poll
  size_t FilesReported = 0;
  TUser* RowUser = nullptr;  // the user of the last row, most often the next one's too
  // Keys view the blocks' own names.
  std::unordered_map<std::u16string_view, TUser*> Users;
  std::unordered_map<TSessionKey, TSession*, TSessionKeyHash> Sessions;
  std::unordered_map<TFileKey, TFile*, TFileKeyHash> Files;
  // The record each row found, last poll and this one.
  std::vector<TSession*> SessionOrder, NextSessionOrder;
  std::vector<TFile*> FileOrder, NextFileOrder;
  std::vector<TUser*> DeadUsers;
  std::vector<TSession*> DeadSessions;
  std::vector<TFile*> DeadFiles;

  TUser* FindUser(std::u16string_view Name);
  TUser* AddUser(std::u16string_view Name, TUserEntry*& First);
  TSession* AddSession(const TSessionRow& Row, TSession* Hint, TUserEntry*& First, std::vector<TListEvent>& Events);
  TFile* AddFile(const TFileRow& Row, TFile* Hint, std::vector<TListEvent>& Events);
  void Sweep(TUserEntry*& First, bool SweepFiles);
  void DropSession(TSession* S);
  void DropFile(TFile* F);
  void FreeDead();
  void Clear();
};

TUser* TSessionList::TState::FindUser(std::u16string_view Name) {
  if (RowUser && RowUser->Name == Name) return RowUser;
  TUser* U = Lookup(Users, Name);
  return U ? (RowUser = U) : nullptr;
}

TUser* TSessionList::TState::AddUser(std::u16string_view Name, TUserEntry*& First) {
  auto* U = new TUser{};
  U->Name.assign(Name);
  U->Rec.UserName = Narrow(U->Name);
  Users.emplace(U->Name, U);
  if (Last)
    Last->Next = &U->Rec;
  else
    First = &U->Rec;
  Last = &U->Rec;
  return RowUser = U;
}

TSession* TSessionList::TState::AddSession(const TSessionRow& Row, TSession* Hint, TUserEntry*& First,
                                           std::vector<TListEvent>& Events) {
  TUser* U = FindUser(Row.UserName);
  if (!U) {
    U = AddUser(Row.UserName, First);
    Events.push_back({TListEvent::leUser, &U->Rec, nullptr, nullptr});
  }
  TSession* S = Hint && Hint->User == U && Hint->Client == Row.ClientName
                    ? Hint
                    : Lookup(Sessions, TSessionKey{U, Row.ClientName});
  if (S) {
    Reported(S, Poll, SessionsReported);
    S->Rec.Time = Row.Time;
    S->Rec.IdleTime = Row.IdleTime;
    return S;
  }
  S = new TSession{};
  S->User = U;
  S->Client.assign(Row.ClientName);
  S->Rec = {1, Narrow(S->Client), Row.Time, Row.IdleTime, nullptr};
  Sessions.emplace(TSessionKey{U, S->Client}, S);
  Append(S, Poll, SessionsReported, U->LastSession, U->Rec.Sessions);
  Events.push_back({TListEvent::leSession, &U->Rec, &S->Rec, nullptr});
  return S;
}

TFile* TSessionList::TState::AddFile(const TFileRow& Row, TFile* Hint, std::vector<TListEvent>& Events) {
  TUser* U = FindUser(Row.UserName);
  if (!U) return nullptr;  // nobody connected by that name: it would go again at once
  TFile* F = Hint && Hint->Rec.FileId == Row.Id && Hint->User == U && Hint->Path == Row.PathName
                 ? Hint
                 : Lookup(Files, TFileKey{U, Row.Id, Row.PathName});
  if (F) {
    Reported(F, Poll, FilesReported);
    F->Rec.Permissions = Row.Permissions;
    F->Rec.NumLocks = Row.NumLocks;
    return F;
  }
  F = new TFile{};
  F->User = U;
  F->Path.assign(Row.PathName);
  F->Rec = {1, Row.Id, Row.Permissions, Row.NumLocks, Narrow(F->Path), nullptr};
  Files.emplace(TFileKey{U, Row.Id, F->Path}, F);
  Append(F, Poll, FilesReported, U->LastFile, U->Rec.Files);
  Events.push_back({TListEvent::leFile, &U->Rec, nullptr, &F->Rec});
  return F;
}

void TSessionList::TState::DropSession(TSession* S) {
  Sessions.erase(TSessionKey{S->User, S->Client});
  S->Dropped = true;
  DeadSessions.push_back(S);
}

void TSessionList::TState::DropFile(TFile* F) {
  Files.erase(TFileKey{F->User, F->Rec.FileId, F->Path});
  F->Dropped = true;
  DeadFiles.push_back(F);
}

void TSessionList::TState::Sweep(TUserEntry*& First, bool SweepFiles) {
  TUserEntry** UserLink = &First;
  Last = nullptr;
  while (TUserEntry* URec = *UserLink) {
    TUser* U = UserOf(URec);
    U->LastSession = nullptr;
    for (TSessionEntry** Link = &URec->Sessions; TSessionEntry* S = *Link;) {
      if (SessionOf(S)->Poll == Poll) {
        U->LastSession = SessionOf(S);
        Link = &S->Next;
      } else {
        *Link = S->Next;
        DropSession(SessionOf(S));
      }
    }
    const bool All = !URec->Sessions;
    U->LastFile = nullptr;
    for (TFileEntry** Link = &URec->Files; TFileEntry* F = *Link;) {
      const bool Reported = FileOf(F)->Poll == Poll;
      if (!All && (Reported || !SweepFiles)) {
        F->Seen = Reported;
        U->LastFile = FileOf(F);
        Link = &F->Next;
      } else {
        *Link = F->Next;
        DropFile(FileOf(F));
      }
    }
    if (!All) {
      Last = URec;
      UserLink = &URec->Next;
    } else {
      *UserLink = URec->Next;
      U->Removed = true;
      Users.erase(U->Name);
      DeadUsers.push_back(U);
    }
  }
}

void TSessionList::TState::FreeDead() {
  if (!DeadSessions.empty()) std::erase_if(SessionOrder, [](const TSession* S) { return S->Dropped; });
  if (!DeadFiles.empty()) std::erase_if(FileOrder, [](const TFile* F) { return F->Dropped; });
  for (TSession* S : DeadSessions) FreeSession(S);
  for (TFile* F : DeadFiles) FreeFile(F);
  for (TUser* U : DeadUsers) FreeUser(U);
  DeadSessions.clear();
  DeadFiles.clear();
  DeadUsers.clear();
  RowUser = nullptr;
}

void TSessionList::TState::Clear() {
  Last = nullptr;
  RowUser = nullptr;
  Users.clear();
  Sessions.clear();
  Files.clear();
  SessionOrder.clear();
  FileOrder.clear();
}

TSessionList::TSessionList(TNarrowText Narrow) : F(std::make_unique<TState>()) {
  F->Narrow = Narrow;
}

TSessionList::~TSessionList() {
  Clear();
}

size_t TSessionList::UserCount() const {
  return F->Users.size();
}

void TSessionList::Merge(const std::vector<TSessionRow>& Sessions, const std::vector<TFileRow>* Files) {
  TState& S = *F;
  FEvents.clear();
  ++S.Poll;
  S.SessionsReported = 0;
  S.FilesReported = 0;
  S.RowUser = nullptr;

  S.NextSessionOrder.clear();
  for (size_t i = 0; i < Sessions.size(); ++i) {
    const TSessionRow& Row = Sessions[i];
    if (Row.UserName.empty()) continue;
    S.NextSessionOrder.push_back(S.AddSession(Row, Hint(S.SessionOrder, S.NextSessionOrder.size()), FFirst, FEvents));
  }
  S.SessionOrder.swap(S.NextSessionOrder);
  if (Files) {
    S.NextFileOrder.clear();
    for (const TFileRow& Row : *Files)
      if (TFile* Found = S.AddFile(Row, Hint(S.FileOrder, S.NextFileOrder.size()), FEvents))
        S.NextFileOrder.push_back(Found);
    S.FileOrder.swap(S.NextFileOrder);
  }

  // Nothing to sweep when every record was reported again.
  const bool Stale = S.SessionsReported != S.Sessions.size() || (Files && S.FilesReported != S.Files.size());
  if (Stale || !Files) S.Sweep(FFirst, Files != nullptr);
  // Only what the sweep kept is told. What a poll adds is reported, so it goes only
  // with its user; the dropped blocks are still there to ask.
  if (!S.DeadUsers.empty()) std::erase_if(FEvents, [](const TListEvent& E) { return UserOf(E.User)->Removed; });
  S.FreeDead();
}

void TSessionList::Clear() {
  FEvents.clear();
  for (TUserEntry* U = FFirst; U;) {
    TUserEntry* NextUser = U->Next;
    for (TSessionEntry* S = U->Sessions; S;) {
      TSessionEntry* Next = S->Next;
      FreeSession(SessionOf(S));
      S = Next;
    }
    for (TFileEntry* Fl = U->Files; Fl;) {
      TFileEntry* Next = Fl->Next;
      FreeFile(FileOf(Fl));
      Fl = Next;
    }
    FreeUser(UserOf(U));
    U = NextUser;
  }
  FFirst = nullptr;
  F->Clear();
}

TNameMatch TSessionList::FindUser(std::string_view Narrow, std::u16string& Wide) const {
  TNameMatch Match = TNameMatch::None;
  for (const TUserEntry* U = FFirst; U; U = U->Next) {
    if (!SameNarrow(U->UserName, Narrow)) continue;
    if (Match != TNameMatch::None) return TNameMatch::Several;  // users are unique by wide name
    Match = TNameMatch::One;
    Wide = UserOf(U)->Name;
  }
  return Match;
}

TNameMatch TSessionList::FindClient(std::u16string_view User, std::string_view Narrow, std::u16string& Wide) const {
  const TUser* U = Lookup(F->Users, User);
  if (!U) return TNameMatch::None;
  TNameMatch Match = TNameMatch::None;
  for (const TSessionEntry* S = U->Rec.Sessions; S; S = S->Next) {
    if (!SameNarrow(S->ClientName, Narrow)) continue;
    if (Match != TNameMatch::None) return TNameMatch::Several;  // sessions are unique by wide client
    Match = TNameMatch::One;
    Wide = SessionOf(S)->Client;
  }
  return Match;
}
