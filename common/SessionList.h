// The sessions monitor's list (users with their sessions and open files, in the
// records the window reads) and its merge of one poll's rows. Records are matched by
// the wide names the system reported, through hash indexes, so an unchanged poll of a
// large server costs one lookup per row. Portable: nothing here needs <windows.h>.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/DatShare.h"

// One session as the system reported it; the views stay valid for the merge.
struct TSessionRow {
  std::u16string_view UserName;
  std::u16string_view ClientName;
  uint32_t Time;
  uint32_t IdleTime;
};

struct TFileRow {
  uint32_t Id;
  uint32_t Permissions;
  uint32_t NumLocks;
  std::u16string_view PathName;
  std::u16string_view UserName;
};

// A record's 8-bit text for a wide name: a malloc'd PChar, nil for an empty name.
using TNarrowText = char* (*)(std::u16string_view Wide);

// Something a merge added and kept: a user (User), a session (User, Session) or an
// open file (User, File).
struct TListEvent {
  enum TKind { leUser, leSession, leFile };
  TKind Kind;
  const TUserEntry* User;
  const TSessionEntry* Session;
  const TFileEntry* File;
};

// How many different wide names of the list stand behind one 8-bit text.
enum class TNameMatch { None, One, Several };

class TSessionList {
 public:
  explicit TSessionList(TNarrowText Narrow);
  ~TSessionList();
  TSessionList(const TSessionList&) = delete;
  TSessionList& operator=(const TSessionList&) = delete;

  // The first user, in order of first appearance; nil when the list is empty.
  TUserEntry* First() const { return FFirst; }
  size_t UserCount() const;

  // One poll. Sessions with an empty user name are left out. Files is nil when the
  // file read was incomplete: the files stay as they were. A file only counts for a
  // user that has a session. Then what was not reported goes: sessions, files (when
  // read), and users left without a session, with their files. Events() then lists
  // what was added and kept, in the order reported.
  void Merge(const std::vector<TSessionRow>& Sessions, const std::vector<TFileRow>* Files);
  const std::vector<TListEvent>& Events() const { return FEvents; }
  void Clear();

  // The wide name of the user whose 8-bit text is Narrow (nil counts as "").
  TNameMatch FindUser(std::string_view Narrow, std::u16string& Wide) const;
  // The wide client name of a session of user User whose 8-bit text is Narrow.
  TNameMatch FindClient(std::u16string_view User, std::string_view Narrow, std::u16string& Wide) const;

 private:
  struct TState;
  std::unique_ptr<TState> F;
  TUserEntry* FFirst = nullptr;
  std::vector<TListEvent> FEvents;
};
