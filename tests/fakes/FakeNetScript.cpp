// The stand-in network-management library's scripting exports: what the tests set up
// and read back.
#include "FakeNetApiState.h"

using namespace fakenet;

// ---- Scripting ----

FAKE_EXPORT void WINAPI FakeNetReset() {
  // Both locks end up held together, because the state lock guard stays in scope while the delay
  // lock is taken below.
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
  // Dropping every delay, bumping Generation and notifying Released releases whatever is waiting
  // on the delays, as FakeNetReleaseDelays does. The Begun counts also restart from zero.
  D.Ms.clear();
  D.Begun.clear();
  ++D.Generation;
  D.Released.notify_all();
}

FAKE_EXPORT void WINAPI FakeNetSetServerInfo(const wchar_t* Server, const FakeServerInfo* Info) {
  TState& S = State();
  std::lock_guard<std::mutex> G(S.Lock);
  // operator[] creates the server's entry when it is missing, so scripting a server with a null
  // Info still makes it exist, with default info.
  TServer& Srv = S.Servers[ServerKey(Server)];
  Srv.Info = Info ? *Info : TServer{}.Info;
  // The comment is copied into the entry's own string and the stored pointer is cleared, so the
  // stored info never points into the caller's memory after the call returns.
  Srv.Comment = Info ? Text(Info->Comment) : std::wstring();
  Srv.Info.Comment = nullptr;
}

FAKE_EXPORT void WINAPI FakeNetSetShares(const wchar_t* Server, const FakeShare* Shares, DWORD Count) {
  TState& S = State();
  std::lock_guard<std::mutex> G(S.Lock);
  // Each setter replaces the whole list rather than appending to it. Shares must point to at least
  // Count entries, and Count 0 leaves the list empty.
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
    // The last field keeps whether ClientName was null apart from the copied text.
    List.push_back({R.Id, R.Permissions, R.NumLocks, Text(R.PathName), Text(R.UserName), Text(R.ClientName),
                    R.ClientName == nullptr});
  }
}

FAKE_EXPORT void WINAPI FakeNetSetStatusFrom(const wchar_t* Server, const char* Function, DWORD Status,
                                             DWORD FromCall) {
  TState& S = State();
  std::lock_guard<std::mutex> G(S.Lock);
  // A null function name becomes the empty string, both here and in the other lookups by name.
  const auto Key = std::make_pair(ServerKey(Server), std::string(Function ? Function : ""));
  // NERR_Success removes the forced status. Any other status is stored with FromCall 0 turned into
  // 1, so FromCall 0 and FromCall 1 script the same thing.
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
  // Setting a delay for the same function again overwrites the earlier value.
  D.Ms[Function ? Function : ""] = Ms;
}

FAKE_EXPORT void WINAPI FakeNetReleaseDelays() {
  TDelays& D = Delays();
  std::lock_guard<std::mutex> G(D.Lock);
  // Clearing every delay means later calls do not wait; the notify wakes the calls that are
  // already waiting.
  D.Ms.clear();
  ++D.Generation;
  D.Released.notify_all();
}

FAKE_EXPORT DWORD WINAPI FakeNetCallsBegun(const char* Function) {
  TDelays& D = Delays();
  std::lock_guard<std::mutex> G(D.Lock);
  // A function that has never begun a call reports 0.
  const auto It = D.Begun.find(Function ? Function : "");
  return It == D.Begun.end() ? 0 : It->second;
}

FAKE_EXPORT void WINAPI FakeNetSetBatchLimit(DWORD MaxEntries) {
  TState& S = State();
  std::lock_guard<std::mutex> G(S.Lock);
  // 0 is the value FakeNetReset restores.
  S.BatchLimit = MaxEntries;
}

FAKE_EXPORT void WINAPI FakeNetbiosSetAdapter(const char* Name, const BYTE* Address) {
  TState& S = State();
  std::lock_guard<std::mutex> G(S.Lock);
  TAdapter A{};
  // The name is padded with spaces to the field's width and cut off at that width, with no
  // terminator. "ETH" and "ETH " therefore script the same adapter.
  std::memset(A.Name, ' ', sizeof(A.Name));
  const size_t Len = Name ? std::strlen(Name) : 0;
  std::memcpy(A.Name, Name ? Name : "", Len < sizeof(A.Name) ? Len : sizeof(A.Name));
  // Only one adapter exists per padded name: an earlier adapter with that name is removed first.
  for (size_t i = 0; i < S.Adapters.size(); ++i) {
    if (std::memcmp(S.Adapters[i].Name, A.Name, sizeof(A.Name)) == 0) {
      S.Adapters.erase(S.Adapters.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  // A null Address only removes the adapter.
  if (!Address) return;
  std::memcpy(A.Address, Address, sizeof(A.Address));
  // A re-scripted adapter moves to the end of the list.
  S.Adapters.push_back(A);
}

FAKE_EXPORT BOOL WINAPI FakeNetGetCall(const char* Function, FakeNetCall* Out) {
  TState& S = State();
  std::lock_guard<std::mutex> G(S.Lock);
  const auto It = S.Calls.find(Function ? Function : "");
  // When nothing is stored for the function, or Out is null, the call returns FALSE and leaves Out
  // untouched.
  if (It == S.Calls.end() || !Out) return FALSE;
  *Out = It->second;
  return TRUE;
}

FAKE_EXPORT DWORD WINAPI FakeNetbiosCommands(UCHAR* Out, DWORD Max) {
  TState& S = State();
  std::lock_guard<std::mutex> G(S.Lock);
  // At most Max commands are copied, but the full count is returned, so a short buffer can be
  // detected. For example, 5 commands with Max 3 copies 3 and returns 5; a null Out gives only the
  // count.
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
  // Each load and unload of this library is reported through FakeBumpCounter.
  if (Reason == DLL_PROCESS_ATTACH) FakeBumpCounter(kFakeNetApiDll, true);
  if (Reason == DLL_PROCESS_DETACH) FakeBumpCounter(kFakeNetApiDll, false);
  return TRUE;
}
