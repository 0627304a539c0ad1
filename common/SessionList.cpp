// The sessions monitor's list: private blocks around the public records, hash
// indexes by wide name, the merge and the sweep.
#include "common/SessionList.h"

#include <cstdlib>
#include <functional>
#include <type_traits>
#include <unordered_map>

namespace {

struct TUser;

// Each public record comes first in its block, so the records' links lead to the
// blocks. The wide names are the system's own, the keys of the indexes.
struct TSession {
  TSessionEntry Rec;
  TUser* User;
  std::u16string Client;
};

struct TFile {
  TFileEntry Rec;
  TUser* User;
  std::u16string Path;
};

struct TUser {
  TUserEntry Rec;
  TSession* LastSession;
  TFile* LastFile;
  std::u16string Name;
  bool Removed;
};

static_assert(std::is_standard_layout_v<TUser> && offsetof(TUser, Rec) == 0);
static_assert(std::is_standard_layout_v<TSession> && offsetof(TSession, Rec) == 0);
static_assert(std::is_standard_layout_v<TFile> && offsetof(TFile, Rec) == 0);

TUser* UserOf(const TUserEntry* Rec) { return reinterpret_cast<TUser*>(const_cast<TUserEntry*>(Rec)); }
TSession* SessionOf(const TSessionEntry* Rec) {
  return reinterpret_cast<TSession*>(const_cast<TSessionEntry*>(Rec));
}
TFile* FileOf(const TFileEntry* Rec) { return reinterpret_cast<TFile*>(const_cast<TFileEntry*>(Rec)); }

size_t Mix(size_t Seed, size_t Value) {
  return Seed ^ (Value + 0x9E3779B97F4A7C15ull + (Seed << 6) + (Seed >> 2));
}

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
    return Mix(HashText(K.Client), std::hash<const void*>{}(K.User));
  }
};

struct TFileKeyHash {
  size_t operator()(const TFileKey& K) const {
    return Mix(Mix(HashText(K.Path), K.Id), std::hash<const void*>{}(K.User));
  }
};

// Equal 8-bit texts, nil being "".
bool SameNarrow(const char* Text, std::string_view Narrow) {
  return std::string_view(Text ? Text : "") == Narrow;
}

}  // namespace

struct TSessionList::TState {
  TNarrowText Narrow;
  TUserEntry* Last = nullptr;
  // Keys view the blocks' own names.
  std::unordered_map<std::u16string_view, TUser*> Users;
  std::unordered_map<TSessionKey, TSession*, TSessionKeyHash> Sessions;
  std::unordered_map<TFileKey, TFile*, TFileKeyHash> Files;
  std::vector<TUser*> DeadUsers;
  std::vector<TSession*> DeadSessions;
  std::vector<TFile*> DeadFiles;

  TUser* AddUser(std::u16string_view Name, TUserEntry*& First);
  void AddSession(const TSessionRow& Row, TUserEntry*& First, std::vector<TListEvent>& Events);
  void AddFile(const TFileRow& Row, std::vector<TListEvent>& Events);
  void Sweep(TUserEntry*& First, bool SweepFiles);
  void DropSession(TSession* S);
  void DropFile(TFile* F);
  void FreeDead();
};

namespace {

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

}  // namespace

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
  return U;
}

void TSessionList::TState::AddSession(const TSessionRow& Row, TUserEntry*& First, std::vector<TListEvent>& Events) {
  TUser* U;
  const auto FoundUser = Users.find(Row.UserName);
  if (FoundUser != Users.end()) {
    U = FoundUser->second;
  } else {
    U = AddUser(Row.UserName, First);
    Events.push_back({TListEvent::leUser, &U->Rec, nullptr, nullptr});
  }
  const auto Found = Sessions.find(TSessionKey{U, Row.ClientName});
  if (Found != Sessions.end()) {
    TSessionEntry& Rec = Found->second->Rec;
    Rec.Seen = 1;
    Rec.Time = Row.Time;
    Rec.IdleTime = Row.IdleTime;
    return;
  }
  auto* S = new TSession{};
  S->User = U;
  S->Client.assign(Row.ClientName);
  S->Rec = {1, Narrow(S->Client), Row.Time, Row.IdleTime, nullptr};
  Sessions.emplace(TSessionKey{U, S->Client}, S);
  if (U->LastSession)
    U->LastSession->Rec.Next = &S->Rec;
  else
    U->Rec.Sessions = &S->Rec;
  U->LastSession = S;
  Events.push_back({TListEvent::leSession, &U->Rec, &S->Rec, nullptr});
}

void TSessionList::TState::AddFile(const TFileRow& Row, std::vector<TListEvent>& Events) {
  const auto FoundUser = Users.find(Row.UserName);
  if (FoundUser == Users.end()) return;  // nobody connected by that name: it would go again at once
  TUser* U = FoundUser->second;
  const auto Found = Files.find(TFileKey{U, Row.Id, Row.PathName});
  if (Found != Files.end()) {
    TFileEntry& Rec = Found->second->Rec;
    Rec.Seen = 1;
    Rec.Permissions = Row.Permissions;
    Rec.NumLocks = Row.NumLocks;
    return;
  }
  auto* F = new TFile{};
  F->User = U;
  F->Path.assign(Row.PathName);
  F->Rec = {1, Row.Id, Row.Permissions, Row.NumLocks, Narrow(F->Path), nullptr};
  Files.emplace(TFileKey{U, Row.Id, F->Path}, F);
  if (U->LastFile)
    U->LastFile->Rec.Next = &F->Rec;
  else
    U->Rec.Files = &F->Rec;
  U->LastFile = F;
  Events.push_back({TListEvent::leFile, &U->Rec, nullptr, &F->Rec});
}

void TSessionList::TState::DropSession(TSession* S) {
  Sessions.erase(TSessionKey{S->User, S->Client});
  DeadSessions.push_back(S);
}

void TSessionList::TState::DropFile(TFile* F) {
  Files.erase(TFileKey{F->User, F->Rec.FileId, F->Path});
  DeadFiles.push_back(F);
}

void TSessionList::TState::Sweep(TUserEntry*& First, bool SweepFiles) {
  TUserEntry** UserLink = &First;
  Last = nullptr;
  while (TUserEntry* URec = *UserLink) {
    TUser* U = UserOf(URec);
    U->LastSession = nullptr;
    for (TSessionEntry** Link = &URec->Sessions; TSessionEntry* S = *Link;) {
      if (S->Seen) {
        U->LastSession = SessionOf(S);
        Link = &S->Next;
      } else {
        *Link = S->Next;
        DropSession(SessionOf(S));
      }
    }
    if (SweepFiles || !URec->Sessions) {
      const bool All = !URec->Sessions;
      U->LastFile = nullptr;
      for (TFileEntry** Link = &URec->Files; TFileEntry* F = *Link;) {
        if (F->Seen && !All) {
          U->LastFile = FileOf(F);
          Link = &F->Next;
        } else {
          *Link = F->Next;
          DropFile(FileOf(F));
        }
      }
    }
    if (URec->Sessions) {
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
  for (TSession* S : DeadSessions) FreeSession(S);
  for (TFile* F : DeadFiles) FreeFile(F);
  for (TUser* U : DeadUsers) FreeUser(U);
  DeadSessions.clear();
  DeadFiles.clear();
  DeadUsers.clear();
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
  FEvents.clear();
  for (TUserEntry* U = FFirst; U; U = U->Next) {
    for (TSessionEntry* S = U->Sessions; S; S = S->Next) S->Seen = 0;
    if (Files)
      for (TFileEntry* Fl = U->Files; Fl; Fl = Fl->Next) Fl->Seen = 0;
  }
  for (const TSessionRow& Row : Sessions)
    if (!Row.UserName.empty()) F->AddSession(Row, FFirst, FEvents);
  if (Files)
    for (const TFileRow& Row : *Files) F->AddFile(Row, FEvents);
  F->Sweep(FFirst, Files != nullptr);

  // Only what the sweep kept is told. What a poll adds is seen, so it goes only with
  // its user; the dropped blocks are still there to ask.
  std::erase_if(FEvents, [](const TListEvent& E) { return UserOf(E.User)->Removed; });
  F->FreeDead();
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
  F->Last = nullptr;
  F->Users.clear();
  F->Sessions.clear();
  F->Files.clear();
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
  const auto Found = F->Users.find(User);
  if (Found == F->Users.end()) return TNameMatch::None;
  TNameMatch Match = TNameMatch::None;
  for (const TSessionEntry* S = Found->second->Rec.Sessions; S; S = S->Next) {
    if (!SameNarrow(S->ClientName, Narrow)) continue;
    if (Match != TNameMatch::None) return TNameMatch::Several;  // sessions are unique by wide client
    Match = TNameMatch::One;
    Wide = SessionOf(S)->Client;
  }
  return Match;
}
