// The stand-in network-management library's state and the helpers its exports share:
// scripted servers, the call journal, the buffers handed out.
#pragma once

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


namespace fakenet {


// These defaults describe any server that no script or test has described otherwise.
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

// The script loader sets NumOpens and UserFlags to zero.
struct TSessionRec {
  std::wstring ClientName;
  std::wstring UserName;
  DWORD Time;
  DWORD IdleTime;
  DWORD NumOpens;
  DWORD UserFlags;
};

// AnyClient is set when the script leaves the client empty; such a file is dropped when any
// session of its user is closed.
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

// Name is matched raw against the NCB's 16-byte call name, and Address is returned as the adapter
// address.
struct TAdapter {
  unsigned char Name[16];
  BYTE Address[6];
};

// A forced status: from the From-th call after it was set on.
struct TForced {
  // FindServer counts each call in Calls and answers with Status once Calls reaches From. For
  // example, From 3 lets two calls through and fails from the third on, and From 0 or 1 fails from
  // the first call.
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

// Every field is read and written only under Lock; the exports take it before touching any of
// them.
struct TState {
  std::mutex Lock;
  std::map<std::wstring, TServer> Servers;
  // Keyed by the server key and the exported function's name.
  std::map<std::pair<std::wstring, std::string>, TForced> Forced;
  // The script file's stamp when last read, and what was closed since the first reading.
  std::wstring ScriptStamp;
  std::vector<TClosedSession> ClosedSessions;
  std::vector<std::pair<std::wstring, DWORD>> ClosedFiles;
  // The latest call per function name; Record keeps only its running Count across calls.
  std::map<std::string, FakeNetCall> Calls;
  std::vector<TAdapter> Adapters;
  std::vector<UCHAR> NcbCommands;
  std::set<void*> Buffers;
  LONG BadFrees = 0;
  // Zero means no limit on entries per enumeration call.
  DWORD BatchLimit = 0;
};

inline TState& State() {
  static TState S;
  return S;
}

inline std::wstring Text(const wchar_t* S) { return S ? std::wstring(S) : std::wstring(); }

inline std::wstring Upper(std::wstring S) {
  // towupper works one character at a time in the current C locale, so case mappings that change
  // the length are not applied.
  for (wchar_t& C : S) C = static_cast<wchar_t>(std::towupper(C));
  return S;
}

// Server key: no leading backslashes, upper case; "" is the local computer.
inline std::wstring ServerKey(const wchar_t* Server) {
  // For example, "\\pc1" and "PC1" both give "PC1", and null gives "".
  if (!Server) return std::wstring();
  while (*Server == L'\\') ++Server;
  return Upper(Server);
}

// Only B loses its leading backslashes, so the filter "\\bob" matches a stored "Bob".
inline bool SameText(const std::wstring& A, const wchar_t* B) { return Upper(A) == ServerKey(B); }

// A client name without its leading backslashes, upper-cased.
inline std::wstring ClientKey(const std::wstring& Name) { return ServerKey(Name.c_str()); }

// Two backslashes and a name: the only form NetSessionDel takes.
inline bool ProtocolClient(const wchar_t* Name) {
  // The && chain stops at the first failing test, so a string shorter than three characters is
  // never read past its terminator. "\\x" passes, while "\\\\x" and "x" fail.
  return Name[0] == L'\\' && Name[1] == L'\\' && Name[2] != L'\0' && Name[2] != L'\\';
}

inline void CopyText(wchar_t (&Out)[kFakeTextSize], BOOL& Nil, const wchar_t* S) {
  Nil = S == nullptr;
  std::memset(Out, 0, sizeof(Out));
  // Text longer than kFakeTextSize - 1 characters is cut there; the memset above keeps the copy
  // terminated.
  if (S) wcsncpy(Out, S, kFakeTextSize - 1);
}

inline FakeNetCall& Record(TState& S, const char* Function, const wchar_t* Server) {
  FakeNetCall& C = S.Calls[Function];
  const DWORD Count = C.Count + 1;
  // All fields of the previous call are reset except the count. Both argument slots start as nil,
  // so functions that take no such arguments report them as nil.
  C = FakeNetCall{};
  C.Count = Count;
  CopyText(C.Server, C.ServerNil, Server);
  C.Arg1Nil = TRUE;
  C.Arg2Nil = TRUE;
  return C;
}

// The scripted server, or the status the call must fail with.
inline NET_API_STATUS FindServer(TState& S, const char* Function, const wchar_t* Server, TServer*& Out) {
  const std::wstring Key = ServerKey(Server);
  const auto F = S.Forced.find({Key, Function});
  // The forced counter advances only for a pair that has an entry, and it also counts the calls it
  // lets through.
  if (F != S.Forced.end() && ++F->second.Calls >= F->second.From) return F->second.Status;
  auto It = S.Servers.find(Key);
  if (It == S.Servers.end()) {
    if (!Key.empty()) return ERROR_BAD_NETPATH;
    // The local computer always exists: its first lookup creates it with the default description.
    // A remote name must have been scripted or configured beforehand.
    It = S.Servers.emplace(Key, TServer{}).first;
  }
  Out = &It->second;
  return NERR_Success;
}

inline void* AllocBuffer(TState& S, size_t Bytes) {
  // The memory is zeroed, and zero bytes become one byte, so every success is a distinct address
  // that NetApiBufferFree will accept.
  void* P = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, Bytes ? Bytes : 1);
  if (P) S.Buffers.insert(P);
  return P;
}

// For example, "abc" takes 4 wide characters, which is 8 bytes with the terminator.
inline size_t Bytes(const std::wstring& S) { return (S.size() + 1) * sizeof(wchar_t); }

// Lays strings out behind the record array, as the platform's buffers do.
class TPacker {
 public:
  explicit TPacker(BYTE* At) : FAt(At) {}
  // Copies the string with its terminator and moves past it. The caller sized the block from the
  // same Bytes sums, so the last string ends at the block's end.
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
  // A resume position past the end is clamped, so the call ends as an empty success. Total counts
  // only what remains: with 5 records and resume 2, it is 3.
  if (Start > Recs.size()) Start = Recs.size();
  *Total = static_cast<DWORD>(Recs.size() - Start);
  size_t Size = 0;
  size_t N = 0;
  for (size_t i = Start; i < Recs.size(); ++i) {
    if (S.BatchLimit && N >= S.BatchLimit) break;
    const size_t Entry = sizeof(TInfo) + StringBytes(Recs[i]);
    // The first entry is always taken, even when it alone is larger than PrefMaxLen. For example,
    // with PrefMaxLen 100 and 60-byte entries, N stops at 1, because a second entry would make
    // 120.
    if (PrefMaxLen != MAX_PREFERRED_LENGTH && N > 0 && Size + Entry > PrefMaxLen) break;
    Size += Entry;
    ++N;
  }
  // N is zero only when no records remain, since a non-zero BatchLimit still admits one entry. The
  // result is success with a null buffer and the resume handle reset.
  if (N == 0) {
    if (Resume) *Resume = 0;
    return NERR_Success;
  }
  auto* Buf = static_cast<BYTE*>(AllocBuffer(S, Size));
  if (!Buf) return ERROR_NOT_ENOUGH_MEMORY;
  auto* Infos = reinterpret_cast<TInfo*>(Buf);
  // All N records come first, and the strings are laid out after the last of them.
  TPacker Packer(Buf + N * sizeof(TInfo));
  for (size_t k = 0; k < N; ++k) Fill(Infos[k], Recs[Start + k], Packer);
  *BufPtr = Buf;
  *Read = static_cast<DWORD>(N);
  const bool More = Start + N < Recs.size();
  // For example, with 5 records, starting at 0 and N = 2, the handle becomes 2 and ERROR_MORE_DATA
  // is returned; after the last batch it goes back to 0.
  if (Resume) *Resume = More ? static_cast<TResume>(Start + N) : 0;
  return More ? ERROR_MORE_DATA : NERR_Success;
}

inline void ClearOut(LPBYTE* BufPtr, LPDWORD Read, LPDWORD Total) {
  if (BufPtr) *BufPtr = nullptr;
  if (Read) *Read = 0;
  if (Total) *Total = 0;
}

inline bool Matches(const std::wstring& Value, const wchar_t* Filter) { return !Filter || SameText(Value, Filter); }

// A slow or hanging server: every host query waits first, outside the lock, so that
// queries from several threads overlap as real ones do.

inline void QueryDelay() {
  char Buf[16] = {};
  const DWORD Len = GetEnvironmentVariableA(kFakeNetApiDelayVariable, Buf, sizeof(Buf));
  // The variable is read on every call. A value that does not fit in 15 characters, is not a
  // number, or is not positive means no wait.
  if (Len == 0 || Len >= sizeof(Buf)) return;
  const long Ms = std::strtol(Buf, nullptr, 10);
  if (Ms > 0) Sleep(static_cast<DWORD>(Ms));
}

// Scripted call delays, apart from the main lock so that delayed calls overlap.
struct TDelays {
  // Ms holds the scripted wait per function and Begun counts the calls that reached CallDelay. A
  // change of Generation, announced on Released, ends every wait begun under the earlier value.
  std::mutex Lock;
  std::condition_variable Released;
  std::map<std::string, DWORD> Ms;
  std::map<std::string, DWORD> Begun;
  unsigned Generation = 0;
};

inline TDelays& Delays() {
  static TDelays D;
  return D;
}

inline void CallDelay(const char* Function) {
  TDelays& D = Delays();
  std::unique_lock<std::mutex> G(D.Lock);
  // The call is counted before the delay is looked up, so a test can see that a call has started
  // even while it is held.
  ++D.Begun[Function];
  const auto It = D.Ms.find(Function);
  if (It == D.Ms.end() || It->second == 0) return;
  const unsigned Generation = D.Generation;
  // wait_for releases D.Lock while waiting and returns on timeout or on a change of Generation,
  // whichever comes first.
  D.Released.wait_for(G, std::chrono::milliseconds(It->second), [&] { return D.Generation != Generation; });
}

inline std::wstring EnvPath(const char* Variable) {
  wchar_t Buf[MAX_PATH * 2] = {};
  std::wstring Name(Variable, Variable + std::strlen(Variable));
  const DWORD Len = GetEnvironmentVariableW(Name.c_str(), Buf, MAX_PATH * 2);
  // An unset variable, or one too long for the buffer, gives "", which callers treat as off.
  return Len > 0 && Len < MAX_PATH * 2 ? std::wstring(Buf, Len) : std::wstring();
}

inline std::wstring FromUtf8(const std::string& S) {
  if (S.empty()) return std::wstring();
  const int N = MultiByteToWideChar(CP_UTF8, 0, S.data(), static_cast<int>(S.size()), nullptr, 0);
  std::wstring W(static_cast<size_t>(N > 0 ? N : 0), L'\0');
  if (N > 0) MultiByteToWideChar(CP_UTF8, 0, S.data(), static_cast<int>(S.size()), W.data(), N);
  return W;
}

inline std::string ToUtf8(const std::wstring& W) {
  if (W.empty()) return std::string();
  const int N = WideCharToMultiByte(CP_UTF8, 0, W.data(), static_cast<int>(W.size()), nullptr, 0, nullptr, nullptr);
  std::string S(static_cast<size_t>(N > 0 ? N : 0), '\0');
  if (N > 0) WideCharToMultiByte(CP_UTF8, 0, W.data(), static_cast<int>(W.size()), S.data(), N, nullptr, nullptr);
  return S;
}

// For example, "a||b" gives "a", "" and "b", and a line without bars gives one field.
inline std::vector<std::wstring> Fields(const std::wstring& Line) {
  std::vector<std::wstring> Out;
  size_t From = 0;
  for (size_t Bar; (Bar = Line.find(L'|', From)) != std::wstring::npos; From = Bar + 1)
    Out.push_back(Line.substr(From, Bar - From));
  Out.push_back(Line.substr(From));
  return Out;
}

// Text that is not a number gives 0.
inline DWORD Number(const std::wstring& S) { return static_cast<DWORD>(std::wcstoul(S.c_str(), nullptr, 10)); }

void RemoveClosed(TState& S, const std::wstring& Server, const TClosedSession& C);

// Reads the script file again when it changed since the last reading.
inline void LoadScript(TState& S) {
  const std::wstring Path = EnvPath(kFakeNetApiScriptVariable);
  if (Path.empty()) return;
  WIN32_FILE_ATTRIBUTE_DATA Info{};
  if (!GetFileAttributesExW(Path.c_str(), GetFileExInfoStandard, &Info)) return;
  // The stamp combines the last write time with the low part of the size, so a rewrite that
  // changes either one triggers a reread.
  const std::wstring Stamp = std::to_wstring(Info.ftLastWriteTime.dwHighDateTime) + L"." +
                             std::to_wstring(Info.ftLastWriteTime.dwLowDateTime) + L"." +
                             std::to_wstring(Info.nFileSizeLow);
  if (Stamp == S.ScriptStamp) return;
  HANDLE File = CreateFileW(Path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (File == INVALID_HANDLE_VALUE) return;
  std::string Bytes(Info.nFileSizeLow, '\0');
  DWORD Read = 0;
  // An empty file skips ReadFile and counts as fully read.
  const BOOL Ok = Bytes.empty() || ReadFile(File, Bytes.data(), static_cast<DWORD>(Bytes.size()), &Read, nullptr);
  CloseHandle(File);
  if (!Ok || Read != Bytes.size()) return;  // a writer in the middle: read it next time
  // The stamp is stored only after a complete read, so a short read is retried on the next call.
  S.ScriptStamp = Stamp;

  std::map<std::wstring, TServer*> Named;
  // Each server named in the script loses its sessions and files once, on its first mention, and
  // then collects the lines that name it. Servers the script does not mention, and all shares and
  // users, keep what they had.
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
    // A session line is session|server|client|user|time|idle, and a file line is
    // file|server|id|permissions|locks|path|user|client. Lines with any other first field or field
    // count are skipped silently.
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
inline void RemoveClosed(TState& S, const std::wstring& Server, const TClosedSession& C) {
  // operator[] creates the server if it does not exist yet.
  TServer& Srv = S.Servers[Server];
  for (size_t i = 0; i < Srv.Sessions.size();) {
    // R is a copy, because the erase below would invalidate a reference.
    const TSessionRec R = Srv.Sessions[i];
    if (ClientKey(R.ClientName) != C.Client || Upper(R.UserName) != C.User) {
      ++i;
      continue;
    }
    Srv.Sessions.erase(Srv.Sessions.begin() + static_cast<std::ptrdiff_t>(i));
    for (size_t f = 0; f < Srv.Files.size();) {
      const TFileRec& F = Srv.Files[f];
      // A file goes with a closed session when its user matches and it was opened either from any
      // client or from that session's client.
      if (Upper(F.UserName) == C.User && (F.AnyClient || ClientKey(F.ClientName) == C.Client))
        Srv.Files.erase(Srv.Files.begin() + static_cast<std::ptrdiff_t>(f));
      else
        ++f;
    }
  }
}

inline std::wstring JournalText(const wchar_t* S) { return S ? std::wstring(S) : std::wstring(L"(nil)"); }

// One line of the call journal, when there is one.
inline void Journal(const std::wstring& Line) {
  // Without the variable the journal is off; each line opens the file for appending, writes and
  // closes it again.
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

}  // namespace fakenet
