// Stand-in network-management library: the NETAPI32 exports the program binds,
// serving scripted servers with the platform's buffer, batching and status contracts.
#include <windows.h>
#include <lm.h>
#include <nb30.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "FakeApi.h"

#define FAKE_EXPORT extern "C" __declspec(dllexport)

namespace {

constexpr DWORD kDefaultPlatform = PLATFORM_ID_NT;
constexpr DWORD kDefaultMajor = 10;
constexpr DWORD kDefaultType = SV_TYPE_WORKSTATION | SV_TYPE_SERVER | SV_TYPE_NT;
constexpr UCHAR kNcbAsyncFlag = ASYNCH;

struct TShareRec {
  std::wstring NetName;
  DWORD Type;
  std::wstring Remark;
};

struct TUserRec {
  std::wstring UserName;
  std::wstring LogonDomain;
  std::wstring OtherDomains;
  std::wstring LogonServer;
};

struct TSessionRec {
  std::wstring ClientName;
  std::wstring UserName;
  DWORD Time;
  DWORD IdleTime;
  DWORD NumOpens;
  DWORD UserFlags;
};

struct TFileRec {
  DWORD Id;
  DWORD Permissions;
  DWORD NumLocks;
  std::wstring PathName;
  std::wstring UserName;
  std::wstring ClientName;
  bool AnyClient;
};

struct TServer {
  FakeServerInfo Info = {kDefaultPlatform, kDefaultMajor, 0, kDefaultType, nullptr};
  std::wstring Comment;
  std::vector<TShareRec> Shares;
  std::vector<TUserRec> Users;
  std::vector<TSessionRec> Sessions;
  std::vector<TFileRec> Files;
};

struct TAdapter {
  unsigned char Name[16];
  BYTE Address[6];
};

// A forced status: from the From-th call after it was set on.
struct TForced {
  DWORD Status;
  DWORD From;
  DWORD Calls;
};

// A session NetSessionDel closed, by client (without backslashes) and user, upper-cased.
struct TClosedSession {
  std::wstring Server;
  std::wstring Client;
  std::wstring User;
};

struct TState {
  std::mutex Lock;
  std::map<std::wstring, TServer> Servers;
  std::map<std::pair<std::wstring, std::string>, TForced> Forced;
  // The script file's stamp when last read, and what was closed since the first reading.
  std::wstring ScriptStamp;
  std::vector<TClosedSession> ClosedSessions;
  std::vector<std::pair<std::wstring, DWORD>> ClosedFiles;
  std::map<std::string, FakeNetCall> Calls;
  std::vector<TAdapter> Adapters;
  std::vector<UCHAR> NcbCommands;
  std::set<void*> Buffers;
  LONG BadFrees = 0;
  DWORD BatchLimit = 0;
};

TState& State() {
  static TState S;
  return S;
}

std::wstring Text(const wchar_t* S) { return S ? std::wstring(S) : std::wstring(); }

std::wstring Upper(std::wstring S) {
  for (wchar_t& C : S) C = static_cast<wchar_t>(std::towupper(C));
  return S;
}

// Server key: no leading backslashes, upper case; "" is the local computer.
std::wstring ServerKey(const wchar_t* Server) {
  if (!Server) return std::wstring();
  while (*Server == L'\\') ++Server;
  return Upper(Server);
}

bool SameText(const std::wstring& A, const wchar_t* B) { return Upper(A) == ServerKey(B); }

// A client name without its leading backslashes, upper-cased.
std::wstring ClientKey(const std::wstring& Name) { return ServerKey(Name.c_str()); }

// Two backslashes and a name: the only form NetSessionDel takes.
bool ProtocolClient(const wchar_t* Name) {
  return Name[0] == L'\\' && Name[1] == L'\\' && Name[2] != L'\0' && Name[2] != L'\\';
}

void CopyText(wchar_t (&Out)[kFakeTextSize], BOOL& Nil, const wchar_t* S) {
  Nil = S == nullptr;
  std::memset(Out, 0, sizeof(Out));
  if (S) wcsncpy(Out, S, kFakeTextSize - 1);
}

FakeNetCall& Record(TState& S, const char* Function, const wchar_t* Server) {
  FakeNetCall& C = S.Calls[Function];
  const DWORD Count = C.Count + 1;
  C = FakeNetCall{};
  C.Count = Count;
  CopyText(C.Server, C.ServerNil, Server);
  C.Arg1Nil = TRUE;
  C.Arg2Nil = TRUE;
  return C;
}

// The scripted server, or the status the call must fail with.
NET_API_STATUS FindServer(TState& S, const char* Function, const wchar_t* Server, TServer*& Out) {
  const std::wstring Key = ServerKey(Server);
  const auto F = S.Forced.find({Key, Function});
  if (F != S.Forced.end() && ++F->second.Calls >= F->second.From) return F->second.Status;
  auto It = S.Servers.find(Key);
  if (It == S.Servers.end()) {
    if (!Key.empty()) return ERROR_BAD_NETPATH;
    It = S.Servers.emplace(Key, TServer{}).first;
  }
  Out = &It->second;
  return NERR_Success;
}

void* AllocBuffer(TState& S, size_t Bytes) {
  void* P = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, Bytes ? Bytes : 1);
  if (P) S.Buffers.insert(P);
  return P;
}

size_t Bytes(const std::wstring& S) { return (S.size() + 1) * sizeof(wchar_t); }

// Lays strings out behind the record array, as the platform's buffers do.
class TPacker {
 public:
  explicit TPacker(BYTE* At) : FAt(At) {}
  LPWSTR Put(const std::wstring& S) {
    auto* W = reinterpret_cast<LPWSTR>(FAt);
    std::memcpy(W, S.c_str(), Bytes(S));
    FAt += Bytes(S);
    return W;
  }

 private:
  BYTE* FAt;
};

// One enumeration call over Recs: from the resume position, as many entries as the
// preferred length and the batch limit allow (at least one), ERROR_MORE_DATA while
// entries remain.
template <class TInfo, class TRec, class TResume, class FSize, class FFill>
NET_API_STATUS Enumerate(TState& S, const std::vector<TRec>& Recs, LPBYTE* BufPtr, DWORD PrefMaxLen, LPDWORD Read,
                         LPDWORD Total, TResume* Resume, FSize StringBytes, FFill Fill) {
  size_t Start = Resume ? static_cast<size_t>(*Resume) : 0;
  if (Start > Recs.size()) Start = Recs.size();
  *Total = static_cast<DWORD>(Recs.size() - Start);
  size_t Size = 0;
  size_t N = 0;
  for (size_t i = Start; i < Recs.size(); ++i) {
    if (S.BatchLimit && N >= S.BatchLimit) break;
    const size_t Entry = sizeof(TInfo) + StringBytes(Recs[i]);
    if (PrefMaxLen != MAX_PREFERRED_LENGTH && N > 0 && Size + Entry > PrefMaxLen) break;
    Size += Entry;
    ++N;
  }
  if (N == 0) {
    if (Resume) *Resume = 0;
    return NERR_Success;
  }
  auto* Buf = static_cast<BYTE*>(AllocBuffer(S, Size));
  if (!Buf) return ERROR_NOT_ENOUGH_MEMORY;
  auto* Infos = reinterpret_cast<TInfo*>(Buf);
  TPacker Packer(Buf + N * sizeof(TInfo));
  for (size_t k = 0; k < N; ++k) Fill(Infos[k], Recs[Start + k], Packer);
  *BufPtr = Buf;
  *Read = static_cast<DWORD>(N);
  const bool More = Start + N < Recs.size();
  if (Resume) *Resume = More ? static_cast<TResume>(Start + N) : 0;
  return More ? ERROR_MORE_DATA : NERR_Success;
}

void ClearOut(LPBYTE* BufPtr, LPDWORD Read, LPDWORD Total) {
  if (BufPtr) *BufPtr = nullptr;
  if (Read) *Read = 0;
  if (Total) *Total = 0;
}

bool Matches(const std::wstring& Value, const wchar_t* Filter) { return !Filter || SameText(Value, Filter); }

// A slow or hanging server: every host query waits first, outside the lock, so that
// queries from several threads overlap as real ones do.

void QueryDelay() {
  char Buf[16] = {};
  const DWORD Len = GetEnvironmentVariableA(kFakeNetApiDelayVariable, Buf, sizeof(Buf));
  if (Len == 0 || Len >= sizeof(Buf)) return;
  const long Ms = std::strtol(Buf, nullptr, 10);
  if (Ms > 0) Sleep(static_cast<DWORD>(Ms));
}

// Scripted call delays, apart from the main lock so that delayed calls overlap.
struct TDelays {
  std::mutex Lock;
  std::condition_variable Released;
  std::map<std::string, DWORD> Ms;
  std::map<std::string, DWORD> Begun;
  unsigned Generation = 0;
};

TDelays& Delays() {
  static TDelays D;
  return D;
}

void CallDelay(const char* Function) {
  TDelays& D = Delays();
  std::unique_lock<std::mutex> G(D.Lock);
  ++D.Begun[Function];
  const auto It = D.Ms.find(Function);
  if (It == D.Ms.end() || It->second == 0) return;
  const unsigned Generation = D.Generation;
  D.Released.wait_for(G, std::chrono::milliseconds(It->second), [&] { return D.Generation != Generation; });
}

std::wstring EnvPath(const char* Variable) {
  wchar_t Buf[MAX_PATH * 2] = {};
  std::wstring Name(Variable, Variable + std::strlen(Variable));
  const DWORD Len = GetEnvironmentVariableW(Name.c_str(), Buf, MAX_PATH * 2);
  return Len > 0 && Len < MAX_PATH * 2 ? std::wstring(Buf, Len) : std::wstring();
}

std::wstring FromUtf8(const std::string& S) {
  if (S.empty()) return std::wstring();
  const int N = MultiByteToWideChar(CP_UTF8, 0, S.data(), static_cast<int>(S.size()), nullptr, 0);
  std::wstring W(static_cast<size_t>(N > 0 ? N : 0), L'\0');
  if (N > 0) MultiByteToWideChar(CP_UTF8, 0, S.data(), static_cast<int>(S.size()), W.data(), N);
  return W;
}

std::string ToUtf8(const std::wstring& W) {
  if (W.empty()) return std::string();
  const int N = WideCharToMultiByte(CP_UTF8, 0, W.data(), static_cast<int>(W.size()), nullptr, 0, nullptr, nullptr);
  std::string S(static_cast<size_t>(N > 0 ? N : 0), '\0');
  if (N > 0) WideCharToMultiByte(CP_UTF8, 0, W.data(), static_cast<int>(W.size()), S.data(), N, nullptr, nullptr);
  return S;
}

std::vector<std::wstring> Fields(const std::wstring& Line) {
  std::vector<std::wstring> Out;
  size_t From = 0;
  for (size_t Bar; (Bar = Line.find(L'|', From)) != std::wstring::npos; From = Bar + 1)
    Out.push_back(Line.substr(From, Bar - From));
  Out.push_back(Line.substr(From));
  return Out;
}

DWORD Number(const std::wstring& S) { return static_cast<DWORD>(std::wcstoul(S.c_str(), nullptr, 10)); }

void RemoveClosed(TState& S, const std::wstring& Server, const TClosedSession& C);

// Reads the script file again when it changed since the last reading.
void LoadScript(TState& S) {
  const std::wstring Path = EnvPath(kFakeNetApiScriptVariable);
  if (Path.empty()) return;
  WIN32_FILE_ATTRIBUTE_DATA Info{};
  if (!GetFileAttributesExW(Path.c_str(), GetFileExInfoStandard, &Info)) return;
  const std::wstring Stamp = std::to_wstring(Info.ftLastWriteTime.dwHighDateTime) + L"." +
                             std::to_wstring(Info.ftLastWriteTime.dwLowDateTime) + L"." +
                             std::to_wstring(Info.nFileSizeLow);
  if (Stamp == S.ScriptStamp) return;
  HANDLE File = CreateFileW(Path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (File == INVALID_HANDLE_VALUE) return;
  std::string Bytes(Info.nFileSizeLow, '\0');
  DWORD Read = 0;
  const BOOL Ok = Bytes.empty() || ReadFile(File, Bytes.data(), static_cast<DWORD>(Bytes.size()), &Read, nullptr);
  CloseHandle(File);
  if (!Ok || Read != Bytes.size()) return;  // a writer in the middle: read it next time
  S.ScriptStamp = Stamp;

  std::map<std::wstring, TServer*> Named;
  auto Server = [&](const std::wstring& Name) {
    const std::wstring Key = ServerKey(Name.c_str());
    TServer*& Srv = Named[Key];
    if (!Srv) {
      Srv = &S.Servers[Key];
      Srv->Sessions.clear();
      Srv->Files.clear();
    }
    return Srv;
  };
  const std::wstring Text = FromUtf8(Bytes);
  size_t From = 0;
  while (From < Text.size()) {
    size_t End = Text.find(L'\n', From);
    if (End == std::wstring::npos) End = Text.size();
    std::wstring Line = Text.substr(From, End - From);
    From = End + 1;
    if (!Line.empty() && Line.back() == L'\r') Line.pop_back();
    if (Line.empty() || Line[0] == L'#') continue;
    const std::vector<std::wstring> F = Fields(Line);
    if (F[0] == L"session" && F.size() == 6)
      Server(F[1])->Sessions.push_back({F[2], F[3], Number(F[4]), Number(F[5]), 0, 0});
    else if (F[0] == L"file" && F.size() == 8)
      Server(F[1])->Files.push_back({Number(F[2]), Number(F[3]), Number(F[4]), F[5], F[6], F[7], F[7].empty()});
  }
  // What was closed stays closed, as on a server whose clients do not come back.
  for (const auto& [Key, Srv] : Named) {
    for (const TClosedSession& C : S.ClosedSessions)
      if (C.Server == Key) RemoveClosed(S, Key, C);
    for (const auto& [FileServer, Id] : S.ClosedFiles) {
      if (FileServer != Key) continue;
      auto& Files = Srv->Files;
      for (size_t i = 0; i < Files.size();)
        if (Files[i].Id == Id)
          Files.erase(Files.begin() + static_cast<std::ptrdiff_t>(i));
        else
          ++i;
    }
  }
}

// Removes the sessions a close named (and the files they had open).
void RemoveClosed(TState& S, const std::wstring& Server, const TClosedSession& C) {
  TServer& Srv = S.Servers[Server];
  for (size_t i = 0; i < Srv.Sessions.size();) {
    const TSessionRec R = Srv.Sessions[i];
    if (ClientKey(R.ClientName) != C.Client || Upper(R.UserName) != C.User) {
      ++i;
      continue;
    }
    Srv.Sessions.erase(Srv.Sessions.begin() + static_cast<std::ptrdiff_t>(i));
    for (size_t f = 0; f < Srv.Files.size();) {
      const TFileRec& F = Srv.Files[f];
      if (Upper(F.UserName) == C.User && (F.AnyClient || ClientKey(F.ClientName) == C.Client))
        Srv.Files.erase(Srv.Files.begin() + static_cast<std::ptrdiff_t>(f));
      else
        ++f;
    }
  }
}

std::wstring JournalText(const wchar_t* S) { return S ? std::wstring(S) : std::wstring(L"(nil)"); }

// One line of the call journal, when there is one.
void Journal(const std::wstring& Line) {
  const std::wstring Path = EnvPath(kFakeNetApiJournalVariable);
  if (Path.empty()) return;
  HANDLE File = CreateFileW(Path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, 0, nullptr);
  if (File == INVALID_HANDLE_VALUE) return;
  const std::string Bytes = ToUtf8(Line) + "\r\n";
  DWORD Written = 0;
  WriteFile(File, Bytes.data(), static_cast<DWORD>(Bytes.size()), &Written, nullptr);
  CloseHandle(File);
}

}  // namespace

// ---- The platform's exports ----

// Their work, under the fake's lock.
static NET_API_STATUS SessionEnum(TState& S, LMSTR ServerName, LMSTR UncClientName, LMSTR UserName, DWORD Level,
                                  LPBYTE* BufPtr, DWORD PrefMaxLen, LPDWORD EntriesRead, LPDWORD TotalEntries,
                                  LPDWORD Resume);
static NET_API_STATUS SessionDel(TState& S, LMSTR ServerName, LMSTR UncClientName, LMSTR UserName);
static NET_API_STATUS FileEnum(TState& S, LMSTR ServerName, LMSTR BasePath, LMSTR UserName, DWORD Level,
                               LPBYTE* BufPtr, DWORD PrefMaxLen, LPDWORD EntriesRead, LPDWORD TotalEntries,
                               PDWORD_PTR Resume);
static NET_API_STATUS FileClose(TState& S, LMSTR ServerName, DWORD FileId);

FAKE_EXPORT NET_API_STATUS WINAPI NetApiBufferAllocate(DWORD ByteCount, LPVOID* Buffer) {
  if (!Buffer) return ERROR_INVALID_PARAMETER;
  TState& S = State();
  std::lock_guard<std::mutex> G(S.Lock);
  *Buffer = AllocBuffer(S, ByteCount);
  return *Buffer ? NERR_Success : ERROR_NOT_ENOUGH_MEMORY;
}

FAKE_EXPORT NET_API_STATUS WINAPI NetApiBufferFree(LPVOID Buffer) {
  if (!Buffer) return NERR_Success;
  TState& S = State();
  std::lock_guard<std::mutex> G(S.Lock);
  if (S.Buffers.erase(Buffer) == 0) {
    ++S.BadFrees;  // not ours, or freed twice
    return ERROR_INVALID_PARAMETER;
  }
  HeapFree(GetProcessHeap(), 0, Buffer);
  return NERR_Success;
}

FAKE_EXPORT NET_API_STATUS WINAPI NetServerGetInfo(LMSTR ServerName, DWORD Level, LPBYTE* BufPtr) {
  QueryDelay();
  TState& S = State();
  std::lock_guard<std::mutex> G(S.Lock);
  Record(S, "NetServerGetInfo", ServerName).Level = Level;
  if (!BufPtr) return ERROR_INVALID_PARAMETER;
  *BufPtr = nullptr;
  TServer* Srv = nullptr;
  if (const NET_API_STATUS St = FindServer(S, "NetServerGetInfo", ServerName, Srv)) return St;
  std::wstring Name = ServerKey(ServerName);
  if (Name.empty()) Name = L"LOCALHOST";
  if (Level == 100) {
    auto* Buf = static_cast<BYTE*>(AllocBuffer(S, sizeof(SERVER_INFO_100) + Bytes(Name)));
    auto* I = reinterpret_cast<SERVER_INFO_100*>(Buf);
    TPacker P(Buf + sizeof(*I));
    I->sv100_platform_id = Srv->Info.PlatformId;
    I->sv100_name = P.Put(Name);
    *BufPtr = Buf;
    return NERR_Success;
  }
  if (Level == 101) {
    auto* Buf = static_cast<BYTE*>(AllocBuffer(S, sizeof(SERVER_INFO_101) + Bytes(Name) + Bytes(Srv->Comment)));
    auto* I = reinterpret_cast<SERVER_INFO_101*>(Buf);
    TPacker P(Buf + sizeof(*I));
    I->sv101_platform_id = Srv->Info.PlatformId;
    I->sv101_name = P.Put(Name);
    I->sv101_version_major = Srv->Info.VersionMajor;
    I->sv101_version_minor = Srv->Info.VersionMinor;
    I->sv101_type = Srv->Info.Type;
    I->sv101_comment = P.Put(Srv->Comment);
    *BufPtr = Buf;
    return NERR_Success;
  }
  return ERROR_INVALID_LEVEL;
}

FAKE_EXPORT NET_API_STATUS WINAPI NetWkstaUserEnum(LMSTR ServerName, DWORD Level, LPBYTE* BufPtr, DWORD PrefMaxLen,
                                                   LPDWORD EntriesRead, LPDWORD TotalEntries, LPDWORD Resume) {
  QueryDelay();
  TState& S = State();
  std::lock_guard<std::mutex> G(S.Lock);
  FakeNetCall& C = Record(S, "NetWkstaUserEnum", ServerName);
  C.Level = Level;
  C.PrefMaxLen = PrefMaxLen;
  C.HasResume = Resume != nullptr;
  if (!BufPtr || !EntriesRead || !TotalEntries) return ERROR_INVALID_PARAMETER;
  ClearOut(BufPtr, EntriesRead, TotalEntries);
  TServer* Srv = nullptr;
  if (const NET_API_STATUS St = FindServer(S, "NetWkstaUserEnum", ServerName, Srv)) return St;
  if (Level == 0)
    return Enumerate<WKSTA_USER_INFO_0>(
        S, Srv->Users, BufPtr, PrefMaxLen, EntriesRead, TotalEntries, Resume,
        [](const TUserRec& R) { return Bytes(R.UserName); },
        [](WKSTA_USER_INFO_0& I, const TUserRec& R, TPacker& P) { I.wkui0_username = P.Put(R.UserName); });
  if (Level == 1)
    return Enumerate<WKSTA_USER_INFO_1>(
        S, Srv->Users, BufPtr, PrefMaxLen, EntriesRead, TotalEntries, Resume,
        [](const TUserRec& R) {
          return Bytes(R.UserName) + Bytes(R.LogonDomain) + Bytes(R.OtherDomains) + Bytes(R.LogonServer);
        },
        [](WKSTA_USER_INFO_1& I, const TUserRec& R, TPacker& P) {
          I.wkui1_username = P.Put(R.UserName);
          I.wkui1_logon_domain = P.Put(R.LogonDomain);
          I.wkui1_oth_domains = P.Put(R.OtherDomains);
          I.wkui1_logon_server = P.Put(R.LogonServer);
        });
  return ERROR_INVALID_LEVEL;
}

FAKE_EXPORT NET_API_STATUS WINAPI NetShareEnum(LMSTR ServerName, DWORD Level, LPBYTE* BufPtr, DWORD PrefMaxLen,
                                               LPDWORD EntriesRead, LPDWORD TotalEntries, LPDWORD Resume) {
  QueryDelay();
  TState& S = State();
  std::lock_guard<std::mutex> G(S.Lock);
  FakeNetCall& C = Record(S, "NetShareEnum", ServerName);
  C.Level = Level;
  C.PrefMaxLen = PrefMaxLen;
  C.HasResume = Resume != nullptr;
  if (!BufPtr || !EntriesRead || !TotalEntries) return ERROR_INVALID_PARAMETER;
  ClearOut(BufPtr, EntriesRead, TotalEntries);
  TServer* Srv = nullptr;
  if (const NET_API_STATUS St = FindServer(S, "NetShareEnum", ServerName, Srv)) return St;
  if (Level == 0)
    return Enumerate<SHARE_INFO_0>(
        S, Srv->Shares, BufPtr, PrefMaxLen, EntriesRead, TotalEntries, Resume,
        [](const TShareRec& R) { return Bytes(R.NetName); },
        [](SHARE_INFO_0& I, const TShareRec& R, TPacker& P) { I.shi0_netname = P.Put(R.NetName); });
  if (Level == 1)
    return Enumerate<SHARE_INFO_1>(
        S, Srv->Shares, BufPtr, PrefMaxLen, EntriesRead, TotalEntries, Resume,
        [](const TShareRec& R) { return Bytes(R.NetName) + Bytes(R.Remark); },
        [](SHARE_INFO_1& I, const TShareRec& R, TPacker& P) {
          I.shi1_netname = P.Put(R.NetName);
          I.shi1_type = R.Type;
          I.shi1_remark = P.Put(R.Remark);
        });
  return ERROR_INVALID_LEVEL;
}

FAKE_EXPORT NET_API_STATUS WINAPI NetSessionEnum(LMSTR ServerName, LMSTR UncClientName, LMSTR UserName, DWORD Level,
                                                 LPBYTE* BufPtr, DWORD PrefMaxLen, LPDWORD EntriesRead,
                                                 LPDWORD TotalEntries, LPDWORD Resume) {
  CallDelay("NetSessionEnum");
  TState& S = State();
  std::lock_guard<std::mutex> G(S.Lock);
  LoadScript(S);
  const NET_API_STATUS Status =
      SessionEnum(S, ServerName, UncClientName, UserName, Level, BufPtr, PrefMaxLen, EntriesRead, TotalEntries, Resume);
  Journal(L"NetSessionEnum|" + JournalText(ServerName) + L"|" + std::to_wstring(Level) + L"|" + std::to_wstring(Status));
  return Status;
}

NET_API_STATUS SessionEnum(TState& S, LMSTR ServerName, LMSTR UncClientName, LMSTR UserName, DWORD Level,
                           LPBYTE* BufPtr, DWORD PrefMaxLen, LPDWORD EntriesRead, LPDWORD TotalEntries,
                           LPDWORD Resume) {
  FakeNetCall& C = Record(S, "NetSessionEnum", ServerName);
  C.Level = Level;
  C.PrefMaxLen = PrefMaxLen;
  C.HasResume = Resume != nullptr;
  CopyText(C.Arg1, C.Arg1Nil, UncClientName);
  CopyText(C.Arg2, C.Arg2Nil, UserName);
  if (!BufPtr || !EntriesRead || !TotalEntries) return ERROR_INVALID_PARAMETER;
  ClearOut(BufPtr, EntriesRead, TotalEntries);
  TServer* Srv = nullptr;
  if (const NET_API_STATUS St = FindServer(S, "NetSessionEnum", ServerName, Srv)) return St;
  std::vector<TSessionRec> Sel;
  for (const TSessionRec& R : Srv->Sessions)
    if ((!UncClientName || ClientKey(R.ClientName) == ServerKey(UncClientName)) && Matches(R.UserName, UserName))
      Sel.push_back(R);
  if (Level == 0)
    return Enumerate<SESSION_INFO_0>(
        S, Sel, BufPtr, PrefMaxLen, EntriesRead, TotalEntries, Resume,
        [](const TSessionRec& R) { return Bytes(R.ClientName); },
        [](SESSION_INFO_0& I, const TSessionRec& R, TPacker& P) { I.sesi0_cname = P.Put(R.ClientName); });
  if (Level == 10)
    return Enumerate<SESSION_INFO_10>(
        S, Sel, BufPtr, PrefMaxLen, EntriesRead, TotalEntries, Resume,
        [](const TSessionRec& R) { return Bytes(R.ClientName) + Bytes(R.UserName); },
        [](SESSION_INFO_10& I, const TSessionRec& R, TPacker& P) {
          I.sesi10_cname = P.Put(R.ClientName);
          I.sesi10_username = P.Put(R.UserName);
          I.sesi10_time = R.Time;
          I.sesi10_idle_time = R.IdleTime;
        });
  return ERROR_INVALID_LEVEL;
}

FAKE_EXPORT NET_API_STATUS WINAPI NetSessionDel(LMSTR ServerName, LMSTR UncClientName, LMSTR UserName) {
  CallDelay("NetSessionDel");
  TState& S = State();
  std::lock_guard<std::mutex> G(S.Lock);
  LoadScript(S);
  const NET_API_STATUS Status = SessionDel(S, ServerName, UncClientName, UserName);
  Journal(L"NetSessionDel|" + JournalText(ServerName) + L"|" + JournalText(UncClientName) + L"|" +
          JournalText(UserName) + L"|" + std::to_wstring(Status));
  return Status;
}

NET_API_STATUS SessionDel(TState& S, LMSTR ServerName, LMSTR UncClientName, LMSTR UserName) {
  FakeNetCall& C = Record(S, "NetSessionDel", ServerName);
  CopyText(C.Arg1, C.Arg1Nil, UncClientName);
  CopyText(C.Arg2, C.Arg2Nil, UserName);
  TServer* Srv = nullptr;
  if (const NET_API_STATUS St = FindServer(S, "NetSessionDel", ServerName, Srv)) return St;
  if (!UncClientName && !UserName) return ERROR_INVALID_PARAMETER;
  if (UncClientName && !ProtocolClient(UncClientName)) return NERR_ClientNameNotFound;
  const std::wstring Key = ServerKey(ServerName);
  bool Found = false;
  for (size_t i = 0; i < Srv->Sessions.size();) {
    const TSessionRec& R = Srv->Sessions[i];
    if ((UncClientName && ClientKey(R.ClientName) != ServerKey(UncClientName)) || !Matches(R.UserName, UserName)) {
      ++i;
      continue;
    }
    Found = true;
    S.ClosedSessions.push_back({Key, ClientKey(R.ClientName), Upper(R.UserName)});
    // Removes this session (so i is the next one) and the files it had open.
    RemoveClosed(S, Key, S.ClosedSessions.back());
  }
  return Found ? NERR_Success : NERR_ClientNameNotFound;
}

FAKE_EXPORT NET_API_STATUS WINAPI NetFileEnum(LMSTR ServerName, LMSTR BasePath, LMSTR UserName, DWORD Level,
                                              LPBYTE* BufPtr, DWORD PrefMaxLen, LPDWORD EntriesRead,
                                              LPDWORD TotalEntries, PDWORD_PTR Resume) {
  CallDelay("NetFileEnum");
  TState& S = State();
  std::lock_guard<std::mutex> G(S.Lock);
  LoadScript(S);
  const NET_API_STATUS Status =
      FileEnum(S, ServerName, BasePath, UserName, Level, BufPtr, PrefMaxLen, EntriesRead, TotalEntries, Resume);
  Journal(L"NetFileEnum|" + JournalText(ServerName) + L"|" + std::to_wstring(Level) + L"|" + std::to_wstring(Status));
  return Status;
}

NET_API_STATUS FileEnum(TState& S, LMSTR ServerName, LMSTR BasePath, LMSTR UserName, DWORD Level, LPBYTE* BufPtr,
                        DWORD PrefMaxLen, LPDWORD EntriesRead, LPDWORD TotalEntries, PDWORD_PTR Resume) {
  FakeNetCall& C = Record(S, "NetFileEnum", ServerName);
  C.Level = Level;
  C.PrefMaxLen = PrefMaxLen;
  C.HasResume = Resume != nullptr;
  CopyText(C.Arg1, C.Arg1Nil, BasePath);
  CopyText(C.Arg2, C.Arg2Nil, UserName);
  if (!BufPtr || !EntriesRead || !TotalEntries) return ERROR_INVALID_PARAMETER;
  ClearOut(BufPtr, EntriesRead, TotalEntries);
  TServer* Srv = nullptr;
  if (const NET_API_STATUS St = FindServer(S, "NetFileEnum", ServerName, Srv)) return St;
  std::vector<TFileRec> Sel;
  const std::wstring Base = Upper(Text(BasePath));
  for (const TFileRec& R : Srv->Files)
    if (Upper(R.PathName).compare(0, Base.size(), Base) == 0 && Matches(R.UserName, UserName)) Sel.push_back(R);
  if (Level == 2)
    return Enumerate<FILE_INFO_2>(
        S, Sel, BufPtr, PrefMaxLen, EntriesRead, TotalEntries, Resume, [](const TFileRec&) { return size_t{0}; },
        [](FILE_INFO_2& I, const TFileRec& R, TPacker&) { I.fi2_id = R.Id; });
  if (Level == 3)
    return Enumerate<FILE_INFO_3>(
        S, Sel, BufPtr, PrefMaxLen, EntriesRead, TotalEntries, Resume,
        [](const TFileRec& R) { return Bytes(R.PathName) + Bytes(R.UserName); },
        [](FILE_INFO_3& I, const TFileRec& R, TPacker& P) {
          I.fi3_id = R.Id;
          I.fi3_permissions = R.Permissions;
          I.fi3_num_locks = R.NumLocks;
          I.fi3_pathname = P.Put(R.PathName);
          I.fi3_username = P.Put(R.UserName);
        });
  return ERROR_INVALID_LEVEL;
}

FAKE_EXPORT NET_API_STATUS WINAPI NetFileClose(LMSTR ServerName, DWORD FileId) {
  CallDelay("NetFileClose");
  TState& S = State();
  std::lock_guard<std::mutex> G(S.Lock);
  LoadScript(S);
  const NET_API_STATUS Status = FileClose(S, ServerName, FileId);
  Journal(L"NetFileClose|" + JournalText(ServerName) + L"|" + std::to_wstring(FileId) + L"|" + std::to_wstring(Status));
  return Status;
}

NET_API_STATUS FileClose(TState& S, LMSTR ServerName, DWORD FileId) {
  Record(S, "NetFileClose", ServerName).Number = FileId;
  TServer* Srv = nullptr;
  if (const NET_API_STATUS St = FindServer(S, "NetFileClose", ServerName, Srv)) return St;
  for (size_t i = 0; i < Srv->Files.size(); ++i) {
    if (Srv->Files[i].Id == FileId) {
      Srv->Files.erase(Srv->Files.begin() + static_cast<std::ptrdiff_t>(i));
      S.ClosedFiles.push_back({ServerKey(ServerName), FileId});
      return NERR_Success;
    }
  }
  return NERR_FileIdNotFound;
}

FAKE_EXPORT UCHAR WINAPI Netbios(PNCB Ncb) {
  if (!Ncb) return NRC_INVADDRESS;
  if (Ncb->ncb_command == NCBASTAT) QueryDelay();
  TState& S = State();
  std::lock_guard<std::mutex> G(S.Lock);
  FakeNetCall& C = Record(S, "Netbios", nullptr);
  C.NcbCommand = Ncb->ncb_command;
  C.NcbLana = Ncb->ncb_lana_num;
  C.NcbLength = Ncb->ncb_length;
  std::memcpy(C.NcbCallName, Ncb->ncb_callname, sizeof(C.NcbCallName));
  S.NcbCommands.push_back(Ncb->ncb_command);

  UCHAR Ret = NRC_ILLCMD;
  if (Ncb->ncb_command & kNcbAsyncFlag) {
    Ret = NRC_ILLCMD;  // only waiting calls are served
  } else if (Ncb->ncb_command == NCBRESET) {
    Ret = NRC_GOODRET;
  } else if (Ncb->ncb_command == NCBASTAT) {
    if (Ncb->ncb_lana_num != 0) {
      Ret = NRC_BRIDGE;
    } else if (!Ncb->ncb_buffer || Ncb->ncb_length < sizeof(ADAPTER_STATUS)) {
      Ret = NRC_BUFLEN;
    } else {
      Ret = NRC_CMDTMO;  // nobody answers that name
      for (const TAdapter& A : S.Adapters) {
        if (std::memcmp(A.Name, Ncb->ncb_callname, sizeof(A.Name)) != 0) continue;
        ADAPTER_STATUS St{};
        std::memcpy(St.adapter_address, A.Address, sizeof(St.adapter_address));
        St.name_count = 1;  // a node names itself: a reply without names is no answer
        NAME_BUFFER Own{};
        std::memcpy(Own.name, A.Name, sizeof(Own.name));
        const bool NameFits = Ncb->ncb_length >= sizeof(St) + sizeof(Own);
        std::memcpy(Ncb->ncb_buffer, &St, sizeof(St));
        if (NameFits) std::memcpy(Ncb->ncb_buffer + sizeof(St), &Own, sizeof(Own));
        Ncb->ncb_length = static_cast<WORD>(sizeof(St) + (NameFits ? sizeof(Own) : 0));
        Ret = NRC_GOODRET;
        break;
      }
    }
  }
  Ncb->ncb_retcode = Ret;
  Ncb->ncb_cmd_cplt = Ret;
  return Ret;
}

// ---- Scripting ----

FAKE_EXPORT void WINAPI FakeNetReset() {
  TState& S = State();
  std::lock_guard<std::mutex> G(S.Lock);
  S.Servers.clear();
  S.Forced.clear();
  S.Calls.clear();
  S.Adapters.clear();
  S.NcbCommands.clear();
  S.BadFrees = 0;
  S.BatchLimit = 0;
  S.ScriptStamp.clear();
  S.ClosedSessions.clear();
  S.ClosedFiles.clear();
  // Outstanding buffers stay counted: a reset must not hide a leak.
  TDelays& D = Delays();
  std::lock_guard<std::mutex> DG(D.Lock);
  D.Ms.clear();
  D.Begun.clear();
  ++D.Generation;
  D.Released.notify_all();
}

FAKE_EXPORT void WINAPI FakeNetSetServerInfo(const wchar_t* Server, const FakeServerInfo* Info) {
  TState& S = State();
  std::lock_guard<std::mutex> G(S.Lock);
  TServer& Srv = S.Servers[ServerKey(Server)];
  Srv.Info = Info ? *Info : TServer{}.Info;
  Srv.Comment = Info ? Text(Info->Comment) : std::wstring();
  Srv.Info.Comment = nullptr;
}

FAKE_EXPORT void WINAPI FakeNetSetShares(const wchar_t* Server, const FakeShare* Shares, DWORD Count) {
  TState& S = State();
  std::lock_guard<std::mutex> G(S.Lock);
  auto& List = S.Servers[ServerKey(Server)].Shares;
  List.clear();
  for (DWORD i = 0; i < Count; ++i) List.push_back({Text(Shares[i].NetName), Shares[i].Type, Text(Shares[i].Remark)});
}

FAKE_EXPORT void WINAPI FakeNetSetWkstaUsers(const wchar_t* Server, const FakeWkstaUser* Users, DWORD Count) {
  TState& S = State();
  std::lock_guard<std::mutex> G(S.Lock);
  auto& List = S.Servers[ServerKey(Server)].Users;
  List.clear();
  for (DWORD i = 0; i < Count; ++i)
    List.push_back({Text(Users[i].UserName), Text(Users[i].LogonDomain), Text(Users[i].OtherDomains),
                    Text(Users[i].LogonServer)});
}

FAKE_EXPORT void WINAPI FakeNetSetSessions(const wchar_t* Server, const FakeSession* Sessions, DWORD Count) {
  TState& S = State();
  std::lock_guard<std::mutex> G(S.Lock);
  auto& List = S.Servers[ServerKey(Server)].Sessions;
  List.clear();
  for (DWORD i = 0; i < Count; ++i) {
    const FakeSession& R = Sessions[i];
    List.push_back({Text(R.ClientName), Text(R.UserName), R.Time, R.IdleTime, R.NumOpens, R.UserFlags});
  }
}

FAKE_EXPORT void WINAPI FakeNetSetOpenFiles(const wchar_t* Server, const FakeOpenFile* Files, DWORD Count) {
  TState& S = State();
  std::lock_guard<std::mutex> G(S.Lock);
  auto& List = S.Servers[ServerKey(Server)].Files;
  List.clear();
  for (DWORD i = 0; i < Count; ++i) {
    const FakeOpenFile& R = Files[i];
    List.push_back({R.Id, R.Permissions, R.NumLocks, Text(R.PathName), Text(R.UserName), Text(R.ClientName),
                    R.ClientName == nullptr});
  }
}

FAKE_EXPORT void WINAPI FakeNetSetStatusFrom(const wchar_t* Server, const char* Function, DWORD Status,
                                             DWORD FromCall) {
  TState& S = State();
  std::lock_guard<std::mutex> G(S.Lock);
  const auto Key = std::make_pair(ServerKey(Server), std::string(Function ? Function : ""));
  if (Status == NERR_Success)
    S.Forced.erase(Key);
  else
    S.Forced[Key] = TForced{Status, FromCall ? FromCall : 1, 0};
}

FAKE_EXPORT void WINAPI FakeNetSetStatus(const wchar_t* Server, const char* Function, DWORD Status) {
  FakeNetSetStatusFrom(Server, Function, Status, 1);
}

FAKE_EXPORT void WINAPI FakeNetSetCallDelay(const char* Function, DWORD Ms) {
  TDelays& D = Delays();
  std::lock_guard<std::mutex> G(D.Lock);
  D.Ms[Function ? Function : ""] = Ms;
}

FAKE_EXPORT void WINAPI FakeNetReleaseDelays() {
  TDelays& D = Delays();
  std::lock_guard<std::mutex> G(D.Lock);
  D.Ms.clear();
  ++D.Generation;
  D.Released.notify_all();
}

FAKE_EXPORT DWORD WINAPI FakeNetCallsBegun(const char* Function) {
  TDelays& D = Delays();
  std::lock_guard<std::mutex> G(D.Lock);
  const auto It = D.Begun.find(Function ? Function : "");
  return It == D.Begun.end() ? 0 : It->second;
}

FAKE_EXPORT void WINAPI FakeNetSetBatchLimit(DWORD MaxEntries) {
  TState& S = State();
  std::lock_guard<std::mutex> G(S.Lock);
  S.BatchLimit = MaxEntries;
}

FAKE_EXPORT void WINAPI FakeNetbiosSetAdapter(const char* Name, const BYTE* Address) {
  TState& S = State();
  std::lock_guard<std::mutex> G(S.Lock);
  TAdapter A{};
  std::memset(A.Name, ' ', sizeof(A.Name));
  const size_t Len = Name ? std::strlen(Name) : 0;
  std::memcpy(A.Name, Name ? Name : "", Len < sizeof(A.Name) ? Len : sizeof(A.Name));
  for (size_t i = 0; i < S.Adapters.size(); ++i) {
    if (std::memcmp(S.Adapters[i].Name, A.Name, sizeof(A.Name)) == 0) {
      S.Adapters.erase(S.Adapters.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  if (!Address) return;
  std::memcpy(A.Address, Address, sizeof(A.Address));
  S.Adapters.push_back(A);
}

FAKE_EXPORT BOOL WINAPI FakeNetGetCall(const char* Function, FakeNetCall* Out) {
  TState& S = State();
  std::lock_guard<std::mutex> G(S.Lock);
  const auto It = S.Calls.find(Function ? Function : "");
  if (It == S.Calls.end() || !Out) return FALSE;
  *Out = It->second;
  return TRUE;
}

FAKE_EXPORT DWORD WINAPI FakeNetbiosCommands(UCHAR* Out, DWORD Max) {
  TState& S = State();
  std::lock_guard<std::mutex> G(S.Lock);
  for (DWORD i = 0; Out && i < Max && i < S.NcbCommands.size(); ++i) Out[i] = S.NcbCommands[i];
  return static_cast<DWORD>(S.NcbCommands.size());
}

FAKE_EXPORT LONG WINAPI FakeNetOutstandingBuffers() {
  TState& S = State();
  std::lock_guard<std::mutex> G(S.Lock);
  return static_cast<LONG>(S.Buffers.size());
}

FAKE_EXPORT LONG WINAPI FakeNetBadFrees() {
  TState& S = State();
  std::lock_guard<std::mutex> G(S.Lock);
  return S.BadFrees;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD Reason, LPVOID) {
  if (Reason == DLL_PROCESS_ATTACH) FakeBumpCounter(kFakeNetApiDll, true);
  if (Reason == DLL_PROCESS_DETACH) FakeBumpCounter(kFakeNetApiDll, false);
  return TRUE;
}
