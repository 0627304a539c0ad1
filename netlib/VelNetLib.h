// Run-time bindings of the network-management, socket-event and SNMP libraries,
// and the host queries built on them (address, adapter, server, users, shares).
#pragma once

// winsock2.h must come before anything that could pull in the old winsock.h.
#include <winsock2.h>
#include <windows.h>
#include <lm.h>
#include <nb30.h>
#include <snmp.h>
#include <winnetwk.h>

#include <cstdint>

#include "common/Handles.h"
#include "common/VelStrUtils.h"
#include "netlib/VelNetUtils.h"

// ---- Network-management binding ----

constexpr char kNetApiLibrary[] = "NETAPI32.DLL";

using TNetApiBufferAllocate = NET_API_STATUS(WINAPI*)(DWORD ByteCount, LPVOID* Buffer);
using TNetApiBufferFree = NET_API_STATUS(WINAPI*)(LPVOID Buffer);
using TNetServerGetInfo = NET_API_STATUS(WINAPI*)(LMSTR ServerName, DWORD Level, LPBYTE* BufPtr);
using TNetWkstaUserEnum = NET_API_STATUS(WINAPI*)(LMSTR ServerName, DWORD Level, LPBYTE* BufPtr, DWORD PrefMaxLen,
                                                  LPDWORD EntriesRead, LPDWORD TotalEntries, LPDWORD ResumeHandle);
using TNetShareEnum = NET_API_STATUS(WINAPI*)(LMSTR ServerName, DWORD Level, LPBYTE* BufPtr, DWORD PrefMaxLen,
                                              LPDWORD EntriesRead, LPDWORD TotalEntries, LPDWORD ResumeHandle);
using TNetSessionEnum = NET_API_STATUS(WINAPI*)(LMSTR ServerName, LMSTR UncClientName, LMSTR UserName, DWORD Level,
                                                LPBYTE* BufPtr, DWORD PrefMaxLen, LPDWORD EntriesRead,
                                                LPDWORD TotalEntries, LPDWORD ResumeHandle);
using TNetSessionDel = NET_API_STATUS(WINAPI*)(LMSTR ServerName, LMSTR UncClientName, LMSTR UserName);
using TNetFileEnum = NET_API_STATUS(WINAPI*)(LMSTR ServerName, LMSTR BasePath, LMSTR UserName, DWORD Level,
                                             LPBYTE* BufPtr, DWORD PrefMaxLen, LPDWORD EntriesRead,
                                             LPDWORD TotalEntries, PDWORD_PTR ResumeHandle);
using TNetFileClose = NET_API_STATUS(WINAPI*)(LMSTR ServerName, DWORD FileId);
using TNetbios = UCHAR(WINAPI*)(PNCB Ncb);

// Entry points of the loaded library, in lookup order; each nil while not loaded or
// when the library lacks it. Valid while the caller holds a reference.
struct TNetApiEntries {
  TNetApiBufferAllocate NetApiBufferAllocate;
  TNetApiBufferFree NetApiBufferFree;
  TNetServerGetInfo NetServerGetInfo;
  TNetWkstaUserEnum NetWkstaUserEnum;
  TNetShareEnum NetShareEnum;
  TNetSessionEnum NetSessionEnum;
  TNetSessionDel NetSessionDel;
  TNetFileEnum NetFileEnum;
  TNetFileClose NetFileClose;
  TNetbios Netbios;
};
extern TNetApiEntries NetApi;

// Takes a reference, loading the library on the first; returns the count after the
// call. 0: the library is not available, no reference was taken (do not release).
int32_t NetApiAcquire();
// Drops a reference; at zero the entries are cleared and the library unloaded.
int32_t NetApiRelease();

// ---- Socket binding ----

constexpr char kWinSock2Library[] = "WS2_32.DLL";
constexpr WORD kWinSockVersion = 0x0002;

constexpr int32_t wsStart = 0;
constexpr int32_t wsQuery = 2;
constexpr int32_t wsRelease = 3;

// Start (0): 0 or the start-up error code; query (2): the reference count;
// release (3): 0 or the clean-up error code; any other value: 0, nothing done.
int32_t WinSockCtrl(int32_t Op);

using TWSACreateEvent = HANDLE(WSAAPI*)();
using TWSACloseEvent = BOOL(WSAAPI*)(HANDLE Event);
using TWSAEventSelect = int(WSAAPI*)(SOCKET Socket, HANDLE Event, long NetworkEvents);

// Bound from WS2_32.DLL while the socket library is started; nil when missing.
struct TWinSockEvents {
  TWSACreateEvent WSACreateEvent;
  TWSACloseEvent WSACloseEvent;
  TWSAEventSelect WSAEventSelect;
};
extern TWinSockEvents WinSockEvents;

// ---- SNMP binding ----

constexpr char kSnmpAgentLibrary[] = "INETMIB1.DLL";
constexpr char kSnmpUtilLibrary[] = "SNMPAPI.DLL";

using TSnmpExtensionInit = BOOL(WINAPI*)(DWORD TimeZeroReference, HANDLE* TrapEvent,
                                         AsnObjectIdentifier* SupportedView);
using TSnmpExtensionQuery = BOOL(WINAPI*)(BYTE RequestType, SnmpVarBindList* VarBinds, AsnInteger32* ErrorStatus,
                                          AsnInteger32* ErrorIndex);
using TSnmpExtensionClose = void(WINAPI*)();
using TSnmpUtilOidCpy = INT(WINAPI*)(AsnObjectIdentifier* Dst, AsnObjectIdentifier* Src);
using TSnmpUtilOidNCmp = INT(WINAPI*)(AsnObjectIdentifier* A, AsnObjectIdentifier* B, UINT SubIds);
using TSnmpUtilVarBindFree = void(WINAPI*)(SnmpVarBind* VarBind);

struct TSnmpEntries {
  TSnmpExtensionInit SnmpExtensionInit;
  TSnmpExtensionQuery SnmpExtensionQuery;
  TSnmpExtensionClose SnmpExtensionClose;
  TSnmpUtilOidCpy SnmpUtilOidCpy;
  TSnmpUtilOidNCmp SnmpUtilOidNCmp;
  TSnmpUtilVarBindFree SnmpUtilVarBindFree;
};
extern TSnmpEntries SnmpApi;

// Takes a reference on both SNMP libraries; the count after the call, 0 when the
// SNMP functions are not available (then nothing stays loaded).
int32_t SnmpLibLoad();
int32_t SnmpLibFree();

// ---- Host queries (any thread; every text returned is the caller's) ----

// Owned texts, nil when the system gave an empty string.
struct TLoggedUser {
  PChar UserName;
  PChar LogonDomain;
  PChar LogonServer;
};

struct TShareInfo {
  int32_t Kind;       // skUnknown .. skDevice
  PChar RemoteName;   // \\server\share
  PChar LocalName;    // connected local device, or nil
  PChar Comment;
};

struct TServerDescr {
  uint32_t Bits;
  const char* Name;
};
constexpr size_t kServerTypeCount = 24;
extern const TServerDescr ServerTypeTable[kServerTypeCount];

// First IPv4 address in dotted form; nil when the name does not resolve; an empty
// text (not nil) when the socket library cannot be started or the lookup fails.
PChar ResolveHostIP(const char* HostName);
// "00 0C 29 4F 8E 1A" from the host's NetBIOS adapter status; nil when unavailable
// or unanswered (a reply without names or with an all-zero address is none). nil or
// empty asks the local adapter. One status query at a time in the process.
PChar QueryAdapterMAC(const char* HostName);
// Fills whichever output is not null; 0, the API status, or -1 without the library.
// Outputs are written only on success.
int32_t QueryServerInfo(const char* HostName, PChar* OSText, PChar* TypeText);
PChar FormatServerOS(int32_t PlatformId, int32_t VersionMajor, int32_t VersionMinor);
PChar FormatServerType(uint32_t TypeBits, const char* Separator);
// Users and Count are nil/0 unless the call succeeded with entries; -1 without the library.
int32_t EnumLoggedUsers(const wchar_t* ServerName, TLoggedUser*& Users, int32_t& Count);
// Every share, hidden ones included; -1 without the library.
int32_t EnumServerShares(const char* ServerName, TShareInfo*& Shares, int32_t& Count);
// The shares the network-enumeration service shows, every batch of them: 0 when the
// enumeration ran to its end with shares, otherwise its code (ERROR_NO_MORE_ITEMS
// when there were none). Shares read before a batch failed are returned with that
// batch's code: Count above 0 with a code other than 0 is a list cut short.
int32_t EnumNetShares(const char* ServerName, TShareInfo*& Shares, int32_t& Count);
// Free the array (nil ignored), first the texts of every record when FreeTexts.
void FreeLoggedUsers(TLoggedUser*& Users, int32_t Count, bool FreeTexts);
void FreeShareList(TShareInfo*& Shares, int32_t Count, bool FreeTexts);

// ---- Platform seams: linked calls that a test can script ----

struct TWinSockApi {
  int(WSAAPI* WSAStartup)(WORD Version, LPWSADATA Data);
  int(WSAAPI* WSACleanup)();
  int(WSAAPI* WSAGetLastError)();
  hostent*(WSAAPI* gethostbyname)(const char* Name);
};
const TWinSockApi& WinSockApi();
// nullptr restores the linked functions. Only while no other thread uses the table.
void SetWinSockApi(const TWinSockApi* Api);

struct TWNetApi {
  DWORD(WINAPI* WNetOpenEnumA)(DWORD Scope, DWORD Type, DWORD Usage, LPNETRESOURCEA Resource, LPHANDLE Enum);
  DWORD(WINAPI* WNetEnumResourceA)(HANDLE Enum, LPDWORD Count, LPVOID Buffer, LPDWORD BufferSize);
  DWORD(WINAPI* WNetCloseEnum)(HANDLE Enum);
};
const TWNetApi& WNetApi();
void SetWNetApi(const TWNetApi* Api);

// An open enumeration of the router (through the seam), closed when its owner goes.
struct TWNetEnumTraits {
  using Type = HANDLE;
  static HANDLE None() { return nullptr; }
  static bool Free(HANDLE Enum) { return WNetApi().WNetCloseEnum(Enum) == NO_ERROR; }
};
using TWNetEnum = TOwned<TWNetEnumTraits>;

// Test-only: load the binding from another file at its next load (nil restores the
// system library's name).
void NetApiSetLibraryName(const char* FileName);
void WinSockSetEventLibraryName(const char* FileName);
void SnmpSetLibraryNames(const char* AgentFileName, const char* UtilFileName);
