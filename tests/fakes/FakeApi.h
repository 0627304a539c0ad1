// Scripting interface of the fake platform libraries (fakenetapi32, fakeinetmib1,
// fakesnmpapi, fakews2_32): the records a test hands them, the extra "Fake..."
// exports it reaches through GetProcAddress, and load counting.
//
// Usage: point the binding at the fake (NetApiSetLibraryName(kFakeNetApiDll)), load
// the fake yourself with TFakeLib to script it (this also keeps the script alive
// across the binding's loads and unloads), and read its records after the run.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <string>

// ---- File names (the DLLs are copied beside each test program) ----
constexpr char kFakeNetApiDll[] = "fakenetapi32.dll";
constexpr char kFakeSnmpAgentDll[] = "fakeinetmib1.dll";
constexpr char kFakeSnmpUtilDll[] = "fakesnmpapi.dll";
constexpr char kFakeWinSock2Dll[] = "fakews2_32.dll";

// ---- Network management (fakenetapi32.dll) ----
// Data is scripted per server. A server name is matched without its leading
// backslashes and case; nil or "" is the local computer, which always exists. A
// server that was never scripted answers ERROR_BAD_NETPATH. Every enumeration
// honours level, preferred maximum length and resume handle: without MAX_PREFERRED_LENGTH
// or under a batch limit it returns ERROR_MORE_DATA with the entries that fit and
// advances the resume handle. Every buffer comes from NetApiBufferAllocate and must go
// back through NetApiBufferFree (outstanding and bad frees are counted). An empty
// result is status 0, no entries and a nil buffer. The environment variable
// LUMIDEX_FAKE_NETAPI_DELAY_MS (read at each call) makes every host query
// (NetServerGetInfo, NetWkstaUserEnum, NetShareEnum, an NCBASTAT of Netbios) wait that
// many milliseconds first: a program that loads the fake in place of the system's
// library sees slow or hanging hosts.
constexpr char kFakeNetApiDelayVariable[] = "LUMIDEX_FAKE_NETAPI_DELAY_MS";
// Sessions and open files for another process (a program that loads the fake as its
// netapi32.dll): the file this variable names is read again whenever it changes, at the
// next session or file call. UTF-8 lines, fields split by "|", "#" starts a comment:
//   session|<server>|<client as reported>|<user>|<time>|<idle time>
//   file|<server>|<id>|<permissions>|<locks>|<path>|<user>|<client or empty: any>
// Each reading replaces the sessions and files of every server it names (an empty
// server is the local computer); sessions and files closed before stay closed.
constexpr char kFakeNetApiScriptVariable[] = "LUMIDEX_FAKE_NETAPI_SCRIPT";
// Every session and file call is appended to the file this variable names, as a UTF-8
// line: the function and its arguments, split by "|" ("(nil)" for a nil text), then
// the status, e.g. NetSessionDel|\\SRV|\\PC1|alice|0 or NetFileClose|(nil)|7|0.
constexpr char kFakeNetApiJournalVariable[] = "LUMIDEX_FAKE_NETAPI_JOURNAL";

struct FakeServerInfo {
  DWORD PlatformId;
  DWORD VersionMajor;
  DWORD VersionMinor;
  DWORD Type;
  const wchar_t* Comment;
};

struct FakeShare {
  const wchar_t* NetName;
  DWORD Type;  // STYPE_*, with the special flag 0x80000000 where it applies
  const wchar_t* Remark;
};

struct FakeWkstaUser {
  const wchar_t* UserName;
  const wchar_t* LogonDomain;
  const wchar_t* OtherDomains;
  const wchar_t* LogonServer;
};

// Client names are served as scripted, with or without leading backslashes; the
// enumeration's client filter compares them without. NetSessionDel takes a client only
// in the protocol's form, two backslashes and a name (anything else finds no session:
// NERR_ClientNameNotFound), compares user names ignoring case, and ends the files of the
// sessions it closes.
struct FakeSession {
  const wchar_t* ClientName;
  const wchar_t* UserName;
  DWORD Time;
  DWORD IdleTime;
  DWORD NumOpens;
  DWORD UserFlags;
};

// An open file; ClientName ties it to a session (nil: any session of the user), so
// that NetSessionDel closes it with the session, as the server does.
struct FakeOpenFile {
  DWORD Id;
  DWORD Permissions;
  DWORD NumLocks;
  const wchar_t* PathName;
  const wchar_t* UserName;
  const wchar_t* ClientName;
};

constexpr size_t kFakeTextSize = 80;

// The arguments of the last call of one function.
struct FakeNetCall {
  DWORD Count;  // calls so far
  BOOL ServerNil;
  wchar_t Server[kFakeTextSize];
  DWORD Level;
  DWORD PrefMaxLen;
  BOOL HasResume;
  BOOL Arg1Nil;  // NetSessionEnum/Del: client name; NetFileEnum: base path
  wchar_t Arg1[kFakeTextSize];
  BOOL Arg2Nil;  // user name
  wchar_t Arg2[kFakeTextSize];
  DWORD Number;  // NetFileClose: file id
  UCHAR NcbCommand;
  UCHAR NcbLana;
  UCHAR NcbCallName[16];
  WORD NcbLength;
};

using TFakeNetReset = void(WINAPI*)();
// Level 100/101 data of a server; nil Info (and any server never given one) answers
// platform 500, version 10.0, type 0x1003.
using TFakeNetSetServerInfo = void(WINAPI*)(const wchar_t* Server, const FakeServerInfo* Info);
using TFakeNetSetShares = void(WINAPI*)(const wchar_t* Server, const FakeShare* Shares, DWORD Count);
using TFakeNetSetWkstaUsers = void(WINAPI*)(const wchar_t* Server, const FakeWkstaUser* Users, DWORD Count);
using TFakeNetSetSessions = void(WINAPI*)(const wchar_t* Server, const FakeSession* Sessions, DWORD Count);
using TFakeNetSetOpenFiles = void(WINAPI*)(const wchar_t* Server, const FakeOpenFile* Files, DWORD Count);
// Forces Function ("NetShareEnum", ...) on Server to fail with Status; 0 clears.
using TFakeNetSetStatus = void(WINAPI*)(const wchar_t* Server, const char* Function, DWORD Status);
// Function on Server fails with Status from the FromCall-th call after this one on
// (1: every call); Status 0 clears.
using TFakeNetSetStatusFrom = void(WINAPI*)(const wchar_t* Server, const char* Function, DWORD Status,
                                            DWORD FromCall);
// Every call of Function ("NetSessionEnum", "NetSessionDel", ...) first waits Ms, outside
// the fake's lock, or until FakeNetReleaseDelays; 0 clears.
using TFakeNetSetCallDelay = void(WINAPI*)(const char* Function, DWORD Ms);
// Ends every wait in progress and clears every call delay.
using TFakeNetReleaseDelays = void(WINAPI*)();
// Calls of Function that have begun (counted before their delay).
using TFakeNetCallsBegun = DWORD(WINAPI*)(const char* Function);
// At most this many entries per enumeration call; 0 = no limit.
using TFakeNetSetBatchLimit = void(WINAPI*)(DWORD MaxEntries);
// The adapter answering NCBASTAT for a call name (compared on its 16 bytes after
// blank padding, case kept; "*" is the local adapter). Address nil removes it.
using TFakeNetbiosSetAdapter = void(WINAPI*)(const char* Name, const BYTE* Address);
using TFakeNetGetCall = BOOL(WINAPI*)(const char* Function, FakeNetCall* Out);
// Commands of every Netbios call so far, in order; returns how many there were.
using TFakeNetbiosCommands = DWORD(WINAPI*)(UCHAR* Out, DWORD Max);
using TFakeNetOutstandingBuffers = LONG(WINAPI*)();
using TFakeNetBadFrees = LONG(WINAPI*)();

// ---- SNMP agent (fakeinetmib1.dll) and utility library (fakesnmpapi.dll) ----
// The agent's view is MIB-II tcp (1.3.6.1.2.1.6) and udp (1.3.6.1.2.1.7): the group
// scalars, tcpConnTable and udpTable built from the scripted rows, in lexicographic
// order of the object identifiers (rows sorted by their index whatever the order
// given). GET-NEXT moves every binding to the next object of the view: past the last
// row of a column comes the first row of the next column, and after the last column
// the next scalar. Past the end of the view (after the udp table) the query stops with
// error status NOSUCHNAME (2) and that binding's index, leaving the binding as it was,
// which is what the system's agent does too: a walk that only tests the names would
// never end, it must also stop on a non-zero error status. Names and values handed out
// are allocated with the utility library's SnmpUtilMemAlloc; SnmpExtensionInit hands
// out a static view identifier, as agents do.

struct FakeTcpRow {
  DWORD State;  // tcpConnState 1..12
  BYTE LocalAddr[4];
  DWORD LocalPort;
  BYTE RemoteAddr[4];
  DWORD RemotePort;
};

struct FakeUdpRow {
  BYTE LocalAddr[4];
  DWORD LocalPort;
};

using TFakeSnmpReset = void(WINAPI*)();
using TFakeSnmpSetTcpTable = void(WINAPI*)(const FakeTcpRow* Rows, DWORD Count);
using TFakeSnmpSetUdpTable = void(WINAPI*)(const FakeUdpRow* Rows, DWORD Count);
// SnmpExtensionInit's result; on FALSE it sets LastError as the thread's last error.
using TFakeSnmpSetInit = void(WINAPI*)(BOOL Result, DWORD LastError);
// FALSE: every query fails (returns FALSE, GENERR) and leaves the bindings alone.
using TFakeSnmpSetQueryResult = void(WINAPI*)(BOOL Result);
// TRUE: a binding at the last row of a table column stays there (an agent that does
// not advance past the end of a table).
using TFakeSnmpSetStuckAtTableEnd = void(WINAPI*)(BOOL Stuck);
// Answers a misbehaving agent gives for the table rows from FromRow on (0: every row;
// rows counted per table in index order). Wrong types: addresses come as integers and
// integers as 4-byte octet strings. Short addresses: IpAddress values of 3 bytes. Leaked
// values: the binding's old value is overwritten without being freed, so a caller that
// does not release each answer's values before the next query loses them.
constexpr DWORD kFakeSnmpNoFault = 0;
constexpr DWORD kFakeSnmpWrongTypes = 1;
constexpr DWORD kFakeSnmpShortAddress = 2;
constexpr DWORD kFakeSnmpLeakValues = 3;
using TFakeSnmpSetFault = void(WINAPI*)(DWORD Fault, DWORD FromRow);
// A walk begins with a query whose first binding names a bare table column (no row
// index). With Queries above 0, every query of a walk after its first Queries ones fails
// (FALSE, GENERR, bindings unchanged); 0 turns this off.
using TFakeSnmpSetFailAfter = void(WINAPI*)(DWORD Queries);
// Every query waits this long first: a slow agent.
using TFakeSnmpSetQueryDelay = void(WINAPI*)(DWORD Ms);
// Once: the WalkQuery-th query of a walk (counted as for FailAfter) sets Entered and
// waits for Release (at most a minute) before it answers. 0 turns it off.
using TFakeSnmpHoldQuery = void(WINAPI*)(DWORD WalkQuery, HANDLE Entered, HANDLE Release);
// "SnmpExtensionInit", "SnmpExtensionQuery", "SnmpExtensionClose".
using TFakeSnmpCallCount = DWORD(WINAPI*)(const char* Function);
// Utility library: memory blocks handed out and not yet freed.
using TFakeSnmpUtilOutstanding = LONG(WINAPI*)();

// ---- Socket events (fakews2_32.dll) ----
// WSACreateEvent, WSACloseEvent and WSAEventSelect work (the last forwards to the
// system's), and are counted.
using TFakeWsCallCount = DWORD(WINAPI*)(const char* Function);
using TFakeWsOpenEvents = LONG(WINAPI*)();
using TFakeWsLastEventMask = LONG(WINAPI*)();

// ---- Load counting ----
// Each fake counts its loads and unloads in the process environment, which outlives
// the DLL's own data.
inline std::string FakeCounterName(const char* Dll, bool Load) {
  std::string Name = Load ? "LUMIDEX_FAKE_LOADS_" : "LUMIDEX_FAKE_UNLOADS_";
  for (const char* P = Dll; *P && *P != '.'; ++P) Name += *P;
  return Name;
}

inline int FakeCounter(const char* Dll, bool Load) {
  char Buf[32] = {};
  if (GetEnvironmentVariableA(FakeCounterName(Dll, Load).c_str(), Buf, sizeof(Buf)) == 0) return 0;
  return std::atoi(Buf);
}

inline void FakeBumpCounter(const char* Dll, bool Load) {
  const std::string Value = std::to_string(FakeCounter(Dll, Load) + 1);
  SetEnvironmentVariableA(FakeCounterName(Dll, Load).c_str(), Value.c_str());
}

inline int FakeLoads(const char* Dll) { return FakeCounter(Dll, true); }
inline int FakeUnloads(const char* Dll) { return FakeCounter(Dll, false); }
inline bool FakeIsLoaded(const char* Dll) { return GetModuleHandleA(Dll) != nullptr; }

// The test's own handle on a fake, for scripting; unloaded at scope end.
class TFakeLib {
 public:
  explicit TFakeLib(const char* Dll) : FModule(LoadLibraryA(Dll)) {}
  ~TFakeLib() {
    if (FModule) FreeLibrary(FModule);
  }
  TFakeLib(const TFakeLib&) = delete;
  TFakeLib& operator=(const TFakeLib&) = delete;
  bool Loaded() const { return FModule != nullptr; }
  HMODULE Module() const { return FModule; }
  // The export Name as a function of type F; nil when missing.
  template <class F>
  F Proc(const char* Name) const {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(FModule, Name)));
  }

 private:
  HMODULE FModule;
};
