// Bench driver of the sessions monitor, on a large server that the fake network
// library serves: <users> users with <sessions> sessions and <files> open files,
// <files on one account> of them on the first user's account; every tenth user has a
// Polish, Cyrillic or full-width name.
//   SessionsDriver <users> <sessions> <files> <files on one account>
// Prints, as medians of 5:
//   merge_ms: the engine's merge of an unchanged poll (its rows read from the fake);
//   naive_ms: the same rows merged by linear search with 8-bit copies made per row, as
//             the monitor was first specified;
// and, over 200 polls of the real engine after 5 to warm up, the growth of the
// process's private bytes (where the system does not count them, of the bytes in use
// in its heaps). Last line: merge_ms=<m> naive_ms=<n> growth_kb=<g>
// A run that cannot be made prints why on stderr (exit code 1).
#include <windows.h>
#include <lm.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchClock.h"
#include "support/TestSupport.h"
#include "FakeApi.h"
#include "common/SessionList.h"
#include "common/VelWinShell.h"
#include "engines/HostSsnFiles.h"
#include "netlib/VelNetLib.h"

namespace {

constexpr int Runs = 5;
constexpr int WarmPolls = 5;
constexpr int GrowthPolls = 200;

int Fail(const char* Why) {
  std::fprintf(stderr, "SessionsDriver: %s\n", Why);
  return 1;
}

// ---- The server ----

struct TServerScript {
  std::vector<std::wstring> Users, Clients, Paths;
  std::vector<FakeSession> Sessions;
  std::vector<FakeOpenFile> Files;
};

std::wstring UserName(int I) {
  wchar_t Digits[8];
  std::swprintf(Digits, 8, L"%04d", I);
  if (I % 30 == 10) return std::wstring(L"Łukasz") + Digits;
  if (I % 30 == 20) return std::wstring(L"Иван") + Digits;
  if (I % 30 == 0) return std::wstring(L"ＪＯＨＮ") + Digits;
  return std::wstring(L"user") + Digits;
}

void BuildServer(TServerScript& S, int Users, int Sessions, int Files, int OnOne) {
  for (int u = 0; u < Users; ++u) S.Users.push_back(UserName(u + 1));
  for (int i = 0; i < Sessions; ++i) S.Clients.push_back(L"PC" + std::to_wstring(i + 1));
  for (int i = 0; i < Files; ++i)
    S.Paths.push_back(L"D:\\Shares\\Projects\\dir" + std::to_wstring(i % 97) + L"\\document" + std::to_wstring(i) +
                      L".dat");
  // Every user one session, the rest round the users again.
  for (int i = 0; i < Sessions; ++i)
    S.Sessions.push_back({S.Clients[i].c_str(), S.Users[i % Users].c_str(), 3600, 10, 1, 0});
  for (int i = 0; i < Files; ++i) {
    const int u = i < OnOne || Users < 2 ? 0 : 1 + (i - OnOne) % (Users - 1);
    S.Files.push_back({static_cast<DWORD>(i + 1), 1, 0, S.Paths[i].c_str(), S.Users[u].c_str(), nullptr});
  }
}

// ---- Rows as the engine reads them ----

struct TRead {
  LPBYTE SessionBuf = nullptr, FileBuf = nullptr;
  std::vector<TSessionRow> Sessions;
  std::vector<TFileRow> Files;
  ~TRead() {
    NetApi.NetApiBufferFree(SessionBuf);
    NetApi.NetApiBufferFree(FileBuf);
  }
};

std::u16string_view View(const wchar_t* W) {
  return W ? std::u16string_view(reinterpret_cast<const char16_t*>(W)) : std::u16string_view();
}

bool ReadAll(TRead& R) {
  DWORD Read = 0, Total = 0;
  if (NetApi.NetSessionEnum(nullptr, nullptr, nullptr, 10, &R.SessionBuf, MAX_PREFERRED_LENGTH, &Read, &Total,
                            nullptr) != NERR_Success)
    return false;
  const auto* S = reinterpret_cast<const SESSION_INFO_10*>(R.SessionBuf);
  for (DWORD i = 0; i < Read; ++i)
    R.Sessions.push_back({View(S[i].sesi10_username), View(S[i].sesi10_cname), S[i].sesi10_time, S[i].sesi10_idle_time});
  if (NetApi.NetFileEnum(nullptr, nullptr, nullptr, 3, &R.FileBuf, MAX_PREFERRED_LENGTH, &Read, &Total, nullptr) !=
      NERR_Success)
    return false;
  const auto* F = reinterpret_cast<const FILE_INFO_3*>(R.FileBuf);
  for (DWORD i = 0; i < Read; ++i)
    R.Files.push_back(
        {F[i].fi3_id, F[i].fi3_permissions, F[i].fi3_num_locks, View(F[i].fi3_pathname), View(F[i].fi3_username)});
  return true;
}

// ---- The merge as first specified: linear look-ups, an 8-bit copy of each row ----

struct TNaiveFile {
  bool Seen;
  uint32_t Id, Permissions, NumLocks;
  PChar Path;
};
struct TNaiveSession {
  bool Seen;
  PChar Client;
  uint32_t Time, Idle;
};
struct TNaiveUser {
  PChar Name;
  std::vector<TNaiveSession> Sessions;
  std::vector<TNaiveFile> Files;
};

bool Same(const char* A, const char* B) {
  return std::strcmp(A ? A : "", B ? B : "") == 0;
}

class TNaiveList {
 public:
  ~TNaiveList() {
    for (TNaiveUser& U : FUsers) {
      StrFree(U.Name);
      for (TNaiveSession& S : U.Sessions) StrFree(S.Client);
      for (TNaiveFile& F : U.Files) StrFree(F.Path);
    }
  }
  void Merge(const std::vector<TSessionRow>& Sessions, const std::vector<TFileRow>& Files) {
    for (TNaiveUser& U : FUsers) {
      for (TNaiveSession& S : U.Sessions) S.Seen = false;
      for (TNaiveFile& F : U.Files) F.Seen = false;
    }
    for (const TSessionRow& R : Sessions) {
      PChar Client = NarrowNameText(R.ClientName);
      TNaiveUser& U = Find(NarrowNameText(R.UserName));
      auto It = std::find_if(U.Sessions.begin(), U.Sessions.end(), [&](const TNaiveSession& S) { return Same(S.Client, Client); });
      if (It != U.Sessions.end()) {
        It->Seen = true;
        It->Time = R.Time;
        It->Idle = R.IdleTime;
        StrFree(Client);
      } else {
        U.Sessions.push_back({true, Client, R.Time, R.IdleTime});
      }
    }
    for (const TFileRow& R : Files) {
      PChar Path = NarrowNameText(R.PathName);
      TNaiveUser& U = Find(NarrowNameText(R.UserName));
      auto It = std::find_if(U.Files.begin(), U.Files.end(),
                             [&](const TNaiveFile& F) { return F.Id == R.Id && Same(F.Path, Path); });
      if (It != U.Files.end()) {
        It->Seen = true;
        It->Permissions = R.Permissions;
        It->NumLocks = R.NumLocks;
        StrFree(Path);
      } else {
        U.Files.push_back({true, R.Id, R.Permissions, R.NumLocks, Path});
      }
    }
  }

 private:
  // Takes Name: kept by a new user, freed when the user is found.
  TNaiveUser& Find(PChar Name) {
    for (TNaiveUser& U : FUsers) {
      if (Same(U.Name, Name)) {
        StrFree(Name);
        return U;
      }
    }
    FUsers.push_back({Name, {}, {}});
    return FUsers.back();
  }
  std::vector<TNaiveUser> FUsers;
};

// The process's private bytes; where the system does not count them (Wine reports
// 0), the bytes in use in every heap of the process, which a leak makes grow the same.
SIZE_T PrivateBytes(const char*& Measure) {
  PROCESS_MEMORY_COUNTERS_EX C{};
  C.cb = sizeof(C);
  if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&C), sizeof(C)) &&
      C.PrivateUsage > 0) {
    Measure = "private bytes";
    return C.PrivateUsage;
  }
  Measure = "heap bytes in use";
  return static_cast<SIZE_T>(HeapBytesInUse());
}

}  // namespace

int main(int Argc, char** Argv) {
  if (Argc != 5) return Fail("usage: SessionsDriver <users> <sessions> <files> <files on one account>");
  const int Users = std::atoi(Argv[1]), Sessions = std::atoi(Argv[2]), Files = std::atoi(Argv[3]),
            OnOne = std::atoi(Argv[4]);
  if (Users < 1 || Sessions < Users || Files < OnOne || OnOne < 0) return Fail("bad sizes");

  NetApiSetLibraryName(kFakeNetApiDll);
  TFakeLib Fake(kFakeNetApiDll);
  if (!Fake.Loaded()) return Fail("the fake network library is not beside the driver");
  TServerScript Server;
  BuildServer(Server, Users, Sessions, Files, OnOne);
  Fake.Proc<TFakeNetSetSessions>("FakeNetSetSessions")(L"", Server.Sessions.data(),
                                                       static_cast<DWORD>(Server.Sessions.size()));
  Fake.Proc<TFakeNetSetOpenFiles>("FakeNetSetOpenFiles")(L"", Server.Files.data(),
                                                         static_cast<DWORD>(Server.Files.size()));
  if (NetApiAcquire() <= 0) return Fail("the fake network library does not load");

  // ---- merge ----
  std::vector<double> Merge, Naive;
  {
    TRead Rows;
    if (!ReadAll(Rows)) return Fail("the fake's tables cannot be read");
    if (Rows.Sessions.size() != static_cast<size_t>(Sessions) || Rows.Files.size() != static_cast<size_t>(Files))
      return Fail("the fake served other tables");
    TSessionList List(&NarrowNameText);
    List.Merge(Rows.Sessions, &Rows.Files);
    if (List.UserCount() != static_cast<size_t>(Users)) return Fail("the merge lost users");
    for (int r = 0; r < Runs; ++r) {
      const double T0 = NowMs();
      List.Merge(Rows.Sessions, &Rows.Files);
      Merge.push_back(NowMs() - T0);
      if (!List.Events().empty()) return Fail("an unchanged poll told something");
    }
    TNaiveList Linear;
    Linear.Merge(Rows.Sessions, Rows.Files);
    for (int r = 0; r < Runs; ++r) {
      const double T0 = NowMs();
      Linear.Merge(Rows.Sessions, Rows.Files);
      Naive.push_back(NowMs() - T0);
    }
  }
  std::printf("merge: runs");
  for (double M : Merge) std::printf(" %.1f", M);
  std::printf(" ms; naive runs");
  for (double N : Naive) std::printf(" %.1f", N);
  std::printf(" ms\n");

  // ---- private bytes over the real engine's polls ----
  auto* Engine = new TSessionsFiles;
  for (int i = 0; i < WarmPolls; ++i)
    if (Engine->Poll() != TSessionsFiles::TPollOutcome::Done) return Fail("a poll failed");
  const char* Measure = "";
  const SIZE_T Before = PrivateBytes(Measure);
  for (int i = 0; i < GrowthPolls; ++i)
    if (Engine->Poll() != TSessionsFiles::TPollOutcome::Done) return Fail("a poll failed");
  const SIZE_T After = PrivateBytes(Measure);
  const long long GrowthKb = (static_cast<long long>(After) - static_cast<long long>(Before)) / 1024;
  size_t Listed = 0;
  for (const TUserEntry* U = Engine->Users(); U; U = U->Next) ++Listed;
  if (Listed != static_cast<size_t>(Users)) return Fail("the engine lost users");
  TLumidexTask::Free(Engine);
  NetApiRelease();

  std::printf("polls: %s %llu KB after %d polls, %llu KB after %d more\n", Measure,
              static_cast<unsigned long long>(Before / 1024), WarmPolls, static_cast<unsigned long long>(After / 1024),
              GrowthPolls);
  std::printf("merge_ms=%.1f naive_ms=%.1f growth_kb=%lld\n", Median(Merge), Median(Naive), GrowthKb);
  std::fflush(stdout);
  return 0;
}
