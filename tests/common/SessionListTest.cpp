// The sessions monitor's list and its merge; portable, so it also runs natively
// under the sanitizers.
#include "common/SessionList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/SessionDump.h"

namespace {

// UTF-16 to UTF-8, exact (what the program's UTF-8 code page gives).
std::string Utf8(std::u16string_view W) {
  // Converts UTF-16 code units to UTF-8 bytes by code point range: below 0x80 one byte, below
  // 0x800 two, below 0x10000 three, else four. For example 0xE9 gives 0xC0|0x03 = 0xC3, then
  // 0x80|0x29 = 0xA9.
  std::string S;
  for (size_t i = 0; i < W.size(); ++i) {
    uint32_t C = W[i];
    // A high surrogate with a unit after it is joined with that unit into one code point. The
    // result is 0x10000, plus the high surrogate's offset from 0xD800 shifted left by ten, plus
    // the next unit's offset from 0xDC00.
    if (C >= 0xD800 && C < 0xDC00 && i + 1 < W.size()) C = 0x10000 + ((C - 0xD800) << 10) + (W[++i] - 0xDC00);
    if (C < 0x80) {
      S += static_cast<char>(C);
    } else if (C < 0x800) {
      S += static_cast<char>(0xC0 | (C >> 6));
      S += static_cast<char>(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
      S += static_cast<char>(0xE0 | (C >> 12));
      S += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
      S += static_cast<char>(0x80 | (C & 0x3F));
    } else {
      S += static_cast<char>(0xF0 | (C >> 18));
      S += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
      S += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
      S += static_cast<char>(0x80 | (C & 0x3F));
    }
  }
  return S;
}

// Returns a malloc'd NUL-terminated copy that the receiver owns, or nullptr for an empty text, so
// an empty name arrives as a null pointer.
char* Copy(const std::string& S) {
  if (S.empty()) return nullptr;
  char* P = static_cast<char*>(std::malloc(S.size() + 1));
  std::memcpy(P, S.c_str(), S.size() + 1);
  return P;
}

// The exact conversion: distinct wide names keep distinct narrow texts.
char* NarrowUtf8(std::u16string_view W) { return Copy(Utf8(W)); }

// A legacy code page without the letters: each one becomes "?", as the system's
// conversion does without look-alikes.
char* NarrowLegacy(std::u16string_view W) {
  // Works per UTF-16 unit, so a character outside the basic plane turns into two "?".
  std::string S;
  for (char16_t C : W) S += C < 0x80 ? static_cast<char>(C) : '?';
  return Copy(S);
}

std::string Text(const char* S) { return DumpText(S); }

// Gives lines in the form the tables expect. Each user name is followed by an "  s" line per
// session, with client name and two numbers, and an "  f" line per file, with identifier, path and
// two numbers.
std::vector<std::string> Dump(const TSessionList& List) { return DumpUsers(List.First()); }

// Only the most recent Merge's events appear here, as the empty event lists after unchanged polls
// show. Each line names the user and, for sessions and files, also the client or the path.
std::vector<std::string> Told(const TSessionList& List) {
  std::vector<std::string> Lines;
  for (const TListEvent& E : List.Events()) {
    if (E.Kind == TListEvent::leUser) Lines.push_back("user " + Text(E.User->UserName));
    if (E.Kind == TListEvent::leSession)
      Lines.push_back("session " + Text(E.User->UserName) + " " + Text(E.Session->ClientName));
    if (E.Kind == TListEvent::leFile)
      Lines.push_back("file " + Text(E.File->PathName) + " " + Text(E.User->UserName));
  }
  return Lines;
}

using TLines = std::vector<std::string>;

// FilesRead false makes the test pass no file rows at all, which is not the same as an empty file
// read.
struct TPoll {
  std::vector<TSessionRow> Sessions;
  std::vector<TFileRow> Files;
  bool FilesRead;
  TLines List;
  TLines Events;
};

// Polls are merged in order into one list, so each poll's expectations build on the ones before
// it.
struct TSequence {
  const char* Name;
  std::vector<TPoll> Polls;
};

// Built once on the first call. In the expected events, a poll's new users and sessions come first
// in row order and all its new files follow. A row with an empty user name gives neither a user
// nor an event.
const std::vector<TSequence>& Sequences() {
  static const std::vector<TSequence> All = {
      {"new user, sessions and files; unchanged poll tells nothing; times follow",
       {{{{u"JOHN", u"PC1", 10, 1}, {u"JOHN", u"PC2", 20, 2}},
         {{7, 1, 0, u"C:\\A", u"JOHN"}},
         true,
         {"JOHN", "  s PC1 10 1", "  s PC2 20 2", "  f 7 C:\\A 1 0"},
         {"user JOHN", "session JOHN PC1", "session JOHN PC2", "file C:\\A JOHN"}},
        {{{u"JOHN", u"PC1", 11, 0}, {u"JOHN", u"PC2", 21, 3}},
         {{7, 3, 2, u"C:\\A", u"JOHN"}},
         true,
         {"JOHN", "  s PC1 11 0", "  s PC2 21 3", "  f 7 C:\\A 3 2"},
         {}}}},
      {"removals tell nothing; a user goes with its last session and its files",
       {{{{u"A", u"PC1", 1, 0}, {u"A", u"PC2", 1, 0}, {u"B", u"PC3", 1, 0}},
         {{1, 1, 0, u"X", u"A"}, {2, 1, 0, u"Y", u"A"}, {3, 1, 0, u"Z", u"B"}},
         true,
         {"A", "  s PC1 1 0", "  s PC2 1 0", "  f 1 X 1 0", "  f 2 Y 1 0", "B", "  s PC3 1 0", "  f 3 Z 1 0"},
         {"user A", "session A PC1", "session A PC2", "user B", "session B PC3", "file X A", "file Y A",
          "file Z B"}},
        {{{u"A", u"PC2", 2, 0}},
         {{2, 1, 0, u"Y", u"A"}, {3, 1, 0, u"Z", u"B"}},
         true,
         {"A", "  s PC2 2 0", "  f 2 Y 1 0"},
         {}},
        // What comes back is new again.
        {{{u"A", u"PC2", 3, 0}, {u"B", u"PC3", 3, 0}},
         {{2, 1, 0, u"Y", u"A"}, {3, 1, 0, u"Z", u"B"}},
         true,
         {"A", "  s PC2 3 0", "  f 2 Y 1 0", "B", "  s PC3 3 0", "  f 3 Z 1 0"},
         {"user B", "session B PC3", "file Z B"}}}},
      {"a user seen only through files is neither listed nor told",
       {{{{u"A", u"PC1", 1, 0}}, {{1, 1, 0, u"X", u"GHOST"}, {2, 1, 0, u"Y", u"A"}}, true,
         {"A", "  s PC1 1 0", "  f 2 Y 1 0"}, {"user A", "session A PC1", "file Y A"}},
        {{{u"A", u"PC1", 1, 0}}, {{1, 1, 0, u"X", u"GHOST"}, {2, 1, 0, u"Y", u"A"}}, true,
         {"A", "  s PC1 1 0", "  f 2 Y 1 0"}, {}}}},
      {"duplicates in one read are one record, the last row's values",
       {{{{u"A", u"PC1", 1, 0}, {u"A", u"PC1", 5, 4}},
         {{1, 1, 0, u"X", u"A"}, {1, 2, 1, u"X", u"A"}},
         true,
         {"A", "  s PC1 5 4", "  f 1 X 2 1"},
         {"user A", "session A PC1", "file X A"}}}},
      {"a file is its identifier and path together",
       {{{{u"A", u"PC1", 1, 0}},
         {{1, 1, 0, u"X", u"A"}, {2, 1, 0, u"X", u"A"}, {1, 1, 0, u"Y", u"A"}},
         true,
         {"A", "  s PC1 1 0", "  f 1 X 1 0", "  f 2 X 1 0", "  f 1 Y 1 0"},
         {"user A", "session A PC1", "file X A", "file X A", "file Y A"}},
        // A handle reused for another path is another file.
        {{{u"A", u"PC1", 1, 0}}, {{2, 1, 0, u"Z", u"A"}}, true, {"A", "  s PC1 1 0", "  f 2 Z 1 0"},
         {"file Z A"}}}},
      {"an incomplete file read keeps the files; sessions are swept all the same",
       {{{{u"A", u"PC1", 1, 0}, {u"A", u"PC2", 1, 0}}, {{1, 1, 0, u"X", u"A"}}, true,
         {"A", "  s PC1 1 0", "  s PC2 1 0", "  f 1 X 1 0"}, {"user A", "session A PC1", "session A PC2", "file X A"}},
        {{{u"A", u"PC1", 2, 0}}, {}, false, {"A", "  s PC1 2 0", "  f 1 X 1 0"}, {}},
        {{{u"A", u"PC1", 3, 0}}, {{1, 1, 0, u"X", u"A"}}, true, {"A", "  s PC1 3 0", "  f 1 X 1 0"}, {}},
        // Without sessions the user goes, files read or not.
        {{}, {}, false, {}, {}}}},
      {"the same rows in another order change nothing, the list keeps its order",
       {{{{u"A", u"PC1", 1, 0}, {u"A", u"PC2", 1, 0}, {u"B", u"PC1", 1, 0}},
         {{1, 1, 0, u"X", u"A"}, {1, 1, 0, u"X", u"B"}, {2, 1, 0, u"Y", u"A"}},
         true,
         {"A", "  s PC1 1 0", "  s PC2 1 0", "  f 1 X 1 0", "  f 2 Y 1 0", "B", "  s PC1 1 0", "  f 1 X 1 0"},
         {"user A", "session A PC1", "session A PC2", "user B", "session B PC1", "file X A", "file X B", "file Y A"}},
        {{{u"B", u"PC1", 2, 0}, {u"A", u"PC2", 2, 0}, {u"A", u"PC1", 2, 0}},
         {{2, 1, 0, u"Y", u"A"}, {1, 1, 0, u"X", u"B"}, {1, 1, 0, u"X", u"A"}},
         true,
         {"A", "  s PC1 2 0", "  s PC2 2 0", "  f 1 X 1 0", "  f 2 Y 1 0", "B", "  s PC1 2 0", "  f 1 X 1 0"},
         {}},
        // Where a row's record of the last poll is gone, the rows after it still find theirs.
        {{{u"A", u"PC2", 3, 0}, {u"A", u"PC1", 3, 0}},
         {{1, 1, 0, u"X", u"A"}, {2, 1, 0, u"Y", u"A"}},
         true,
         {"A", "  s PC1 3 0", "  s PC2 3 0", "  f 1 X 1 0", "  f 2 Y 1 0"},
         {}},
        {{{u"A", u"PC2", 4, 0}, {u"A", u"PC1", 4, 0}, {u"B", u"PC1", 4, 0}},
         {{1, 1, 0, u"X", u"A"}, {2, 1, 0, u"Y", u"A"}, {1, 1, 0, u"X", u"B"}},
         true,
         {"A", "  s PC1 4 0", "  s PC2 4 0", "  f 1 X 1 0", "  f 2 Y 1 0", "B", "  s PC1 4 0", "  f 1 X 1 0"},
         {"user B", "session B PC1", "file X B"}}}},
      {"names are exact: case, width and client backslashes make other records",
       {{{{u"john", u"PC1", 1, 0},
          {u"JOHN", u"PC1", 1, 0},
          {u"ＪＯＨＮ", u"PC1", 1, 0},
          {u"JOHN", u"\\\\PC1", 1, 0},
          {u"", u"PC9", 1, 0}},
         {},
         true,
         {"john", "  s PC1 1 0", "JOHN", "  s PC1 1 0", "  s \\\\PC1 1 0", "ＪＯＨＮ", "  s PC1 1 0"},
         {"user john", "session john PC1", "user JOHN", "session JOHN PC1", "user ＪＯＨＮ", "session ＪＯＨＮ PC1",
          "session JOHN \\\\PC1"}}}},
  };
  return All;
}

// Each sequence starts on a fresh list with the exact conversion, and the nested traces name the
// sequence and the poll, counted from 1.
TEST(SessionList, PollSequencesGiveTheListAndTellOnlyTrueChanges) {
  for (const TSequence& Seq : Sequences()) {
    SCOPED_TRACE(Seq.Name);
    TSessionList List(&NarrowUtf8);
    for (size_t i = 0; i < Seq.Polls.size(); ++i) {
      SCOPED_TRACE("poll " + std::to_string(i + 1));
      const TPoll& P = Seq.Polls[i];
      // A null file pointer is how an incomplete file read reaches Merge.
      List.Merge(P.Sessions, P.FilesRead ? &P.Files : nullptr);
      EXPECT_EQ(Dump(List), P.List);
      EXPECT_EQ(Told(List), P.Events);
    }
  }
}

TEST(SessionList, UsersThatReadAlikeStayApartAndCannotBeNamedByTheirText) {
  // With every non-ASCII unit turned into "?", two Cyrillic users print alike, and so do two of
  // one user's clients. The dump still shows three users and five separate sessions.
  TSessionList List(&NarrowLegacy);
  const std::vector<TSessionRow> Rows = {{u"Иван", u"PC1", 1, 0},
                                         {u"Пётр", u"PC1", 1, 0},
                                         {u"Łukasz", u"PC2", 1, 0},
                                         {u"Łukasz", u"PČ", 1, 0},
                                         {u"Łukasz", u"PĆ", 1, 0}};
  List.Merge(Rows, nullptr);
  EXPECT_EQ(Dump(List), (TLines{"????", "  s PC1 1 0", "????", "  s PC1 1 0", "?ukasz", "  s PC2 1 0", "  s P? 1 0",
                                "  s P? 1 0"}));
  // The lookups below rely on exactly these three users.
  ASSERT_EQ(List.UserCount(), 3u);

  std::u16string Wide;
  // A narrow text that fits more than one user gives Several rather than a guess, and One fills
  // Wide with the user's exact wide name. "Lukasz" with a plain L gives None, as no look-alike
  // matching is done.
  EXPECT_EQ(List.FindUser("????", Wide), TNameMatch::Several);
  EXPECT_EQ(List.FindUser("?ukasz", Wide), TNameMatch::One);
  EXPECT_EQ(Wide, u"Łukasz");
  EXPECT_EQ(List.FindUser("Lukasz", Wide), TNameMatch::None);
  // A client is looked up under one user, given by its wide name, with the client as narrow text.
  // An unknown user gives None.
  EXPECT_EQ(List.FindClient(u"Łukasz", "PC2", Wide), TNameMatch::One);
  EXPECT_EQ(Wide, u"PC2");
  EXPECT_EQ(List.FindClient(u"Łukasz", "P?", Wide), TNameMatch::Several);
  EXPECT_EQ(List.FindClient(u"Łukasz", "PC1", Wide), TNameMatch::None);
  EXPECT_EQ(List.FindClient(u"Nobody", "PC1", Wide), TNameMatch::None);

  // With an exact conversion each one has its own text.
  TSessionList Exact(&NarrowUtf8);
  // Under the exact conversion the same rows give each user and client a text of its own, so each
  // lookup gives One.
  Exact.Merge(Rows, nullptr);
  EXPECT_EQ(Exact.FindUser("Пётр", Wide), TNameMatch::One);
  EXPECT_EQ(Wide, u"Пётр");
  EXPECT_EQ(Exact.FindClient(u"Łukasz", "PĆ", Wide), TNameMatch::One);
  EXPECT_EQ(Wide, u"PĆ");
}

// Many users, sessions and files: every record found again through the indexes, and
// the list left in order after most of it goes.
TEST(SessionList, LargeListsMergeAndSweepInOrder) {
  // Builds 300 users with 3 sessions and 20 files each. Names differ only in their last unit,
  // 0x400 up to 0x52B, all below 0x800, so each takes two UTF-8 bytes and all stay distinct.
  constexpr int Users = 300, SessionsPerUser = 3, FilesPerUser = 20;
  std::vector<std::u16string> Names, Clients, Paths;
  for (int u = 0; u < Users; ++u) Names.push_back(u"user" + std::u16string(1, char16_t(0x400 + u)));
  for (int s = 0; s < SessionsPerUser; ++s) Clients.push_back(u"PC" + std::u16string(1, char16_t(u'0' + s)));
  for (int f = 0; f < FilesPerUser; ++f) Paths.push_back(u"C:\\dir\\file" + std::u16string(1, char16_t(u'a' + f)));
  std::vector<TSessionRow> Sessions;
  std::vector<TFileRow> Files;
  for (int u = 0; u < Users; ++u) {
    for (int s = 0; s < SessionsPerUser; ++s) Sessions.push_back({Names[u], Clients[s], 1, 0});
    // u*100+f gives each file its own identifier because f stays below 100; user 2's file 5 is
    // 205.
    for (int f = 0; f < FilesPerUser; ++f) Files.push_back({uint32_t(u * 100 + f), 1, 0, Paths[f], Names[u]});
  }
  TSessionList List(&NarrowUtf8);
  List.Merge(Sessions, &Files);
  // The first merge reports every user, session and file: 300 * (1 + 3 + 20) = 7200 events.
  EXPECT_EQ(List.Events().size(), size_t(Users * (1 + SessionsPerUser + FilesPerUser)));
  // The same rows again report nothing.
  List.Merge(Sessions, &Files);
  EXPECT_TRUE(List.Events().empty());

  // Every other user keeps one session and half its files.
  std::vector<TSessionRow> FewerSessions;
  std::vector<TFileRow> FewerFiles;
  // Every even user keeps only its second client, with a changed number, and its even files.
  // Removals and value changes report nothing, so this merge gives no events.
  for (int u = 0; u < Users; u += 2) {
    FewerSessions.push_back({Names[u], Clients[1], 2, 0});
    for (int f = 0; f < FilesPerUser; f += 2) FewerFiles.push_back({uint32_t(u * 100 + f), 1, 0, Paths[f], Names[u]});
  }
  List.Merge(FewerSessions, &FewerFiles);
  EXPECT_TRUE(List.Events().empty());
  int u = 0;
  // The survivors must be the even users in their first order, each with one session and its even
  // files in order. f ends at 20 after ten files in steps of two.
  for (const TUserEntry* U = List.First(); U; U = U->Next, u += 2) {
    ASSERT_LT(u, Users);
    EXPECT_EQ(Text(U->UserName), Utf8(Names[u]));
    ASSERT_NE(U->Sessions, nullptr);
    EXPECT_EQ(U->Sessions->Next, nullptr);
    int f = 0;
    for (const TFileEntry* F = U->Files; F; F = F->Next, f += 2) EXPECT_EQ(F->FileId, uint32_t(u * 100 + f));
    EXPECT_EQ(f, FilesPerUser);
  }
  EXPECT_EQ(u, Users);
  EXPECT_EQ(List.UserCount(), size_t(Users / 2));

  // What went comes back as new, appended after what stayed.
  List.Merge(Sessions, &Files);
  // Odd users return whole, 150 * 24 = 3600 events, and even users regain two sessions and ten
  // files, 150 * 12 = 1800, for 5400 in all.
  EXPECT_EQ(List.Events().size(),
            size_t(Users / 2 * (1 + SessionsPerUser + FilesPerUser) + Users / 2 * (SessionsPerUser - 1 + FilesPerUser / 2)));
  // The first user is still user 0 and its first session is still the kept "PC1", so the returning
  // "PC0" was appended after it.
  EXPECT_EQ(Text(List.First()->UserName), Utf8(Names[0]));
  EXPECT_EQ(Text(List.First()->Sessions->ClientName), "PC1");
  // Clear leaves no users and a count of zero.
  List.Clear();
  EXPECT_EQ(List.First(), nullptr);
  EXPECT_EQ(List.UserCount(), 0u);
}

}  // namespace
