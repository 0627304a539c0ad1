// Run-time bindings of the network-management, socket-event and SNMP libraries,
// and the host queries built on them.
#include "netlib/VelNetLib.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/DatShare.h"
#include "common/Handles.h"
#include "common/VelWinShell.h"

TNetApiEntries NetApi = {};
TWinSockEvents WinSockEvents = {};
TSnmpEntries SnmpApi = {};

const TServerDescr ServerTypeTable[kServerTypeCount] = {
    {0x00000001, "LAN Manager workstation"},
    {0x00000002, "LAN Manager server"},
    {0x00000004, "Server running with MS SQL Server"},
    {0x00000008, "Primary domain controller"},
    {0x00000010, "Backup domain controller"},
    {0x00000020, "Server running the Timesource service"},
    {0x00000040, "Apple File Protocol server"},
    {0x00000080, "Novell server"},
    {0x00000100, "LAN Manager 2.x Domain Member"},
    {0x40000000, "Server maintained by the browser"},
    {0x00000200, "Server sharing print queue"},
    {0x00000400, "Server running dial-in service"},
    {0x00000800, "Xenix server"},
    {0x00004000, "Microsoft File and Print for Netware"},
    {0x00001000, "Windows NT (either Workstation or Server)"},
    {0x00002000, "Server running Windows for Workgroups"},
    {0x00008000, "Windows NT non-DC server"},
    {0x00010000, "Server can run the Browser service"},
    {0x00020000, "Server running a Browser service as backup"},
    {0x00040000, "Server running the master Browser service"},
    {0x00080000, "Server running the domain master Browser"},
    {0x80000000, "Primary Domain"},
    {0x00400000, "Windows 95 or later"},
    {0xFFFFFFFF, "All servers"},
};

namespace {

constexpr DWORD kServerInfoLevel = 101;
constexpr DWORD kWkstaUserLevel = 1;
constexpr DWORD kShareInfoLevel = 1;
constexpr UCHAR kLanAdapter = 0;
constexpr char kLocalAdapterName[] = "*";
constexpr DWORD kEnumBufferSize = 16384;
constexpr DWORD kEnumAllEntries = 0xFFFFFFFF;
// A provider that never reports the end must not keep us here for ever.
constexpr size_t kMaxEnumCalls = 65536;
constexpr int32_t kUnavailable = -1;
constexpr char kTypeSeparatorDefault[] = "";

// The adapter-status reply: the status block and the adapter's name table, 600 bytes.
constexpr size_t kAdapterNames = 30;
struct TAdapterStatus {
  ADAPTER_STATUS Adapter;
  NAME_BUFFER Names[kAdapterNames];
};
static_assert(sizeof(TAdapterStatus) == 600, "the adapter-status buffer is 600 bytes");
static_assert(sizeof(WSADATA) >= 400, "the start-up block holds at least 400 bytes");

// ---- Small RAII helpers ----

// Loads Name into Module (letting go of what it held); false when it cannot be loaded.
bool LoadModule(TModuleHandle& Module, const std::string& Name) {
  Module.Reset(LoadLibraryA(Name.c_str()));
  return Module.Valid();
}

template <class F>
void Bind(const TModuleHandle& Module, F& Entry, const char* Name) {
  // Through void(*)(), which converts to any function pointer type without warning.
  Entry = reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(Module.Get(), Name)));
}

class TWideName {
 public:
  explicit TWideName(const char* S) : FText(StrToWide(S)) {}
  ~TWideName() { WideFree(FText); }
  TWideName(const TWideName&) = delete;
  TWideName& operator=(const TWideName&) = delete;
  wchar_t* Get() const { return FText; }

 private:
  wchar_t* FText;
};

// Frees a buffer returned by the network-management library.
class TNetBuffer {
 public:
  TNetBuffer() = default;
  ~TNetBuffer() {
    if (FBuf && NetApi.NetApiBufferFree) NetApi.NetApiBufferFree(FBuf);
  }
  TNetBuffer(const TNetBuffer&) = delete;
  TNetBuffer& operator=(const TNetBuffer&) = delete;
  LPBYTE* Out() { return &FBuf; }
  template <class T>
  const T* As() const {
    return reinterpret_cast<const T*>(FBuf);
  }

 private:
  LPBYTE FBuf = nullptr;
};

// One reference on the network-management binding for the span of a query.
class TNetApiRef {
 public:
  TNetApiRef() : FHeld(NetApiAcquire() > 0) {}
  ~TNetApiRef() {
    if (FHeld) NetApiRelease();
  }
  TNetApiRef(const TNetApiRef&) = delete;
  TNetApiRef& operator=(const TNetApiRef&) = delete;
  bool Held() const { return FHeld; }

 private:
  bool FHeld;
};

PChar EmptyText() { return static_cast<PChar>(std::calloc(1, 1)); }

template <class T>
T* AllocRecords(size_t Count) {
  return static_cast<T*>(std::calloc(Count, sizeof(T)));
}

bool IsZeroAddress(const UCHAR (&Address)[6]) {
  for (UCHAR B : Address)
    if (B != 0) return false;
  return true;
}

// ---- Platform seams ----

const TWinSockApi kLinkedWinSock = {&::WSAStartup, &::WSACleanup, &::WSAGetLastError, &::gethostbyname};
std::atomic<const TWinSockApi*> CurrentWinSock{&kLinkedWinSock};

const TWNetApi kLinkedWNet = {&::WNetOpenEnumA, &::WNetEnumResourceA, &::WNetCloseEnum};
std::atomic<const TWNetApi*> CurrentWNet{&kLinkedWNet};

// ---- The three bindings, each behind its own lock ----

// A binding's lock, set up once and never deleted (see NetBinding).
struct TBindingLock {
  TBindingLock() { InitializeCriticalSection(&Section); }
  CRITICAL_SECTION Section;
};

// Serialises NetBIOS status queries; never deleted, as the bindings' locks.
TBindingLock& NetbiosLock() {
  static TBindingLock* const Lock = new TBindingLock;
  return *Lock;
}

struct TNetApiBinding {
  TBindingLock Lock;
  TModuleHandle Library;
  int32_t Count = 0;
  std::string LibraryName = kNetApiLibrary;
};

struct TSocketBinding {
  TBindingLock Lock;
  std::unique_ptr<WSADATA> StartupBlock;
  uint32_t Count = 0;
  TModuleHandle EventLibrary;
  std::string EventLibraryName = kWinSock2Library;
};

struct TSnmpBinding {
  TBindingLock Lock;
  TModuleHandle Agent;
  TModuleHandle Util;
  uint32_t Count = 0;
  std::string AgentName = kSnmpAgentLibrary;
  std::string UtilName = kSnmpUtilLibrary;
};

// The bindings live as long as the process and are never destroyed: a worker that a
// stop gave up on may still call in while the process ends, after the static
// destructors. Libraries still held then are let go by the system.
TNetApiBinding& NetBinding() {
  static TNetApiBinding* const Binding = new TNetApiBinding;
  return *Binding;
}

TSocketBinding& SocketBinding() {
  static TSocketBinding* const Binding = new TSocketBinding;
  return *Binding;
}

TSnmpBinding& SnmpBinding() {
  static TSnmpBinding* const Binding = new TSnmpBinding;
  return *Binding;
}

// Created at unit start, in this order, rather than on a first call from some thread.
struct TUnitStart {
  TUnitStart() {
    NetBinding();
    SocketBinding();
    SnmpBinding();
  }
} UnitStart;

void BindNetApi(const TModuleHandle& M) {
  Bind(M, NetApi.NetApiBufferAllocate, "NetApiBufferAllocate");
  Bind(M, NetApi.NetApiBufferFree, "NetApiBufferFree");
  Bind(M, NetApi.NetServerGetInfo, "NetServerGetInfo");
  Bind(M, NetApi.NetWkstaUserEnum, "NetWkstaUserEnum");
  Bind(M, NetApi.NetShareEnum, "NetShareEnum");
  Bind(M, NetApi.NetSessionEnum, "NetSessionEnum");
  Bind(M, NetApi.NetSessionDel, "NetSessionDel");
  Bind(M, NetApi.NetFileEnum, "NetFileEnum");
  Bind(M, NetApi.NetFileClose, "NetFileClose");
  Bind(M, NetApi.Netbios, "Netbios");
}

int32_t SocketStart(TSocketBinding& B) {
  if (!B.StartupBlock) {
    B.StartupBlock.reset(new (std::nothrow) WSADATA());
    if (!B.StartupBlock) return WSA_NOT_ENOUGH_MEMORY;
    B.Count = 0;
  }
  if (B.Count == 0) {
    // WSAStartup returns its error itself; the thread's last socket error is not set
    // by a failed start-up and could read as success.
    const int Result = WinSockApi().WSAStartup(kWinSockVersion, B.StartupBlock.get());
    if (Result != 0) return Result;
  }
  ++B.Count;
  if (!B.EventLibrary) {
    if (LoadModule(B.EventLibrary, B.EventLibraryName)) {
      Bind(B.EventLibrary, WinSockEvents.WSACreateEvent, "WSACreateEvent");
      Bind(B.EventLibrary, WinSockEvents.WSACloseEvent, "WSACloseEvent");
      Bind(B.EventLibrary, WinSockEvents.WSAEventSelect, "WSAEventSelect");
    } else {
      WinSockEvents = {};
    }
  }
  return 0;
}

int32_t SocketRelease(TSocketBinding& B) {
  // A release without a start has nothing to undo; an unsigned count must not wrap.
  if (B.Count == 0) return 0;
  --B.Count;
  if (B.Count > 0) return 0;
  int32_t Result = 0;
  if (WinSockApi().WSACleanup() != 0) Result = WinSockApi().WSAGetLastError();
  B.StartupBlock.reset();
  WinSockEvents = {};
  B.EventLibrary.Reset();
  return Result;
}

void CopyShare(TShareInfo& Out, int32_t Kind, PChar RemoteName, PChar LocalName, PChar Comment) {
  Out.Kind = Kind;
  Out.RemoteName = RemoteName;
  Out.LocalName = LocalName;
  Out.Comment = Comment;
}

void FreeShareTexts(TShareInfo& S) {
  StrFree(S.RemoteName);
  StrFree(S.LocalName);
  StrFree(S.Comment);
}

}  // namespace

// ---- Network-management binding ----

int32_t NetApiAcquire() {
  TNetApiBinding& B = NetBinding();
  TCritSecGuard Guard(B.Lock.Section);
  if (B.Count > 0) return ++B.Count;
  if (!LoadModule(B.Library, B.LibraryName)) {
    NetApi = {};
    return 0;
  }
  BindNetApi(B.Library);
  if (NetApi.NetApiBufferAllocate) {
    B.Count = 1;
  } else {
    B.Library.Reset();
    NetApi = {};
  }
  return B.Count;
}

int32_t NetApiRelease() {
  TNetApiBinding& B = NetBinding();
  TCritSecGuard Guard(B.Lock.Section);
  if (B.Count <= 0) return 0;  // nothing held: leave the state alone
  if (--B.Count == 0) {
    NetApi = {};
    B.Library.Reset();
  }
  return B.Count;
}

// ---- Socket binding ----

int32_t WinSockCtrl(int32_t Op) {
  TSocketBinding& B = SocketBinding();
  TCritSecGuard Guard(B.Lock.Section);
  switch (Op) {
    case wsStart:
      return SocketStart(B);
    case wsQuery:
      return static_cast<int32_t>(B.Count);
    case wsRelease:
      return SocketRelease(B);
    default:
      return 0;
  }
}

// ---- SNMP binding ----

int32_t SnmpLibLoad() {
  TSnmpBinding& B = SnmpBinding();
  TCritSecGuard Guard(B.Lock.Section);
  if (B.Count > 0) return static_cast<int32_t>(++B.Count);
  const bool AgentLoaded = LoadModule(B.Agent, B.AgentName);
  const bool UtilLoaded = LoadModule(B.Util, B.UtilName);
  if (AgentLoaded && UtilLoaded) {
    Bind(B.Agent, SnmpApi.SnmpExtensionInit, "SnmpExtensionInit");
    Bind(B.Agent, SnmpApi.SnmpExtensionQuery, "SnmpExtensionQuery");
    Bind(B.Agent, SnmpApi.SnmpExtensionClose, "SnmpExtensionClose");
    Bind(B.Util, SnmpApi.SnmpUtilOidCpy, "SnmpUtilOidCpy");
    Bind(B.Util, SnmpApi.SnmpUtilOidNCmp, "SnmpUtilOidNCmp");
    Bind(B.Util, SnmpApi.SnmpUtilVarBindFree, "SnmpUtilVarBindFree");
    if (SnmpApi.SnmpExtensionInit && SnmpApi.SnmpUtilOidCpy) {
      B.Count = 1;
      return 1;
    }
  }
  SnmpApi = {};
  B.Agent.Reset();
  B.Util.Reset();
  return 0;
}

int32_t SnmpLibFree() {
  TSnmpBinding& B = SnmpBinding();
  TCritSecGuard Guard(B.Lock.Section);
  if (B.Count == 0) return 0;
  if (--B.Count > 0) return static_cast<int32_t>(B.Count);
  SnmpApi = {};
  B.Agent.Reset();
  B.Util.Reset();
  return 0;
}

// ---- Host queries ----

PChar ResolveHostIP(const char* HostName) {
  if (WinSockCtrl(wsStart) != 0) return EmptyText();
  PChar Result = nullptr;
  try {
    const hostent* Host = WinSockApi().gethostbyname(SkipBackslashes(HostName));
    if (Host && Host->h_addr_list && Host->h_addr_list[0] && Host->h_length >= 4) {
      in_addr Addr;
      std::memcpy(&Addr, Host->h_addr_list[0], sizeof(Addr));
      Result = StrDupMin(inet_ntoa(Addr));
    }
  } catch (...) {
    StrFree(Result);
    Result = EmptyText();
  }
  WinSockCtrl(wsRelease);
  return Result;
}

PChar QueryAdapterMAC(const char* HostName) {
  TNetApiRef Ref;
  if (!Ref.Held() || !NetApi.Netbios) return nullptr;
  const char* Target = SkipBackslashes(HostName);
  if (!Target || !*Target) Target = kLocalAdapterName;

  TAdapterStatus Status;
  std::memset(&Status, 0, sizeof(Status));  // a reply may leave fields unwritten
  {
    // One reset-and-query at a time in the process: a reset while another thread's
    // query is in flight can hang both, and parallel queries lose answers.
    TCritSecGuard Guard(NetbiosLock().Section);
    NCB Reset{};
    Reset.ncb_command = NCBRESET;
    NetApi.Netbios(&Reset);  // its result does not matter: the status query says

    NCB Query{};
    Query.ncb_command = NCBASTAT;
    Query.ncb_lana_num = kLanAdapter;
    Query.ncb_buffer = reinterpret_cast<PUCHAR>(&Status);
    Query.ncb_length = sizeof(Status);
    MakeNetbiosName(Target, Query.ncb_callname);
    if (NetApi.Netbios(&Query) != NRC_GOODRET) return nullptr;
  }
  // Success alone is no answer: a silent host can give success with no names, and a
  // node without a unit id an all-zero address.
  if (Status.Adapter.name_count == 0 || IsZeroAddress(Status.Adapter.adapter_address)) return nullptr;
  return StrDup(FormatMacAddress(Status.Adapter.adapter_address));
}

int32_t QueryServerInfo(const char* HostName, PChar* OSText, PChar* TypeText) {
  if (!OSText && !TypeText) return 0;
  TNetApiRef Ref;
  if (!Ref.Held() || !NetApi.NetServerGetInfo || !NetApi.NetApiBufferFree) return kUnavailable;
  TWideName Name(HostName);
  TNetBuffer Buf;
  const NET_API_STATUS Status = NetApi.NetServerGetInfo(Name.Get(), kServerInfoLevel, Buf.Out());
  const auto* Info = Buf.As<SERVER_INFO_101>();
  if (Status == NERR_Success && Info) {
    if (OSText)
      *OSText = FormatServerOS(static_cast<int32_t>(Info->sv101_platform_id),
                               static_cast<int32_t>(Info->sv101_version_major),
                               static_cast<int32_t>(Info->sv101_version_minor));
    if (TypeText) *TypeText = FormatServerType(Info->sv101_type, "\r\n");
  }
  return static_cast<int32_t>(Status);
}

PChar FormatServerOS(int32_t PlatformId, int32_t VersionMajor, int32_t VersionMinor) {
  const char* Name = nullptr;
  switch (PlatformId) {
    case 300:
      Name = "DOS";
      break;
    case 400:  // documented as OS/2; this system names it so
      Name = "Windows 9x";
      break;
    case 500:
      Name = "Windows NT";
      break;
    case 600:
      Name = "OSF";
      break;
    case 700:
      Name = "VMS";
      break;
    default:
      return nullptr;
  }
  // The major version's high bits carry server-type flags, not the version.
  return StrDup(std::string(Name) + " " + NumToStr(VersionMajor & 0x0F) + "." + NumToStr(VersionMinor));
}

PChar FormatServerType(uint32_t TypeBits, const char* Separator) {
  const char* Sep = Separator ? Separator : kTypeSeparatorDefault;
  std::string Text;
  for (const TServerDescr& Row : ServerTypeTable) {
    if ((TypeBits & Row.Bits) == Row.Bits) {
      Text += Row.Name;
      Text += Sep;
    }
  }
  return StrDup(Text);
}

int32_t EnumLoggedUsers(const wchar_t* ServerName, TLoggedUser*& Users, int32_t& Count) {
  Users = nullptr;
  Count = 0;
  TNetApiRef Ref;
  if (!Ref.Held() || !NetApi.NetWkstaUserEnum || !NetApi.NetApiBufferFree) return kUnavailable;
  TNetBuffer Buf;
  DWORD Read = 0;
  DWORD Total = 0;
  NET_API_STATUS Status = NetApi.NetWkstaUserEnum(const_cast<LMSTR>(ServerName), kWkstaUserLevel, Buf.Out(),
                                                  MAX_PREFERRED_LENGTH, &Read, &Total, nullptr);
  const auto* Info = Buf.As<WKSTA_USER_INFO_1>();
  if (Status == NERR_Success && Read > 0 && Info) {
    auto* List = AllocRecords<TLoggedUser>(Read);
    if (!List) return ERROR_NOT_ENOUGH_MEMORY;
    for (DWORD i = 0; i < Read; ++i) {
      List[i].UserName = WideToStr(Info[i].wkui1_username);
      List[i].LogonDomain = WideToStr(Info[i].wkui1_logon_domain);
      List[i].LogonServer = WideToStr(Info[i].wkui1_logon_server);
    }
    Users = List;
    Count = static_cast<int32_t>(Read);
  }
  return static_cast<int32_t>(Status);
}

int32_t EnumServerShares(const char* ServerName, TShareInfo*& Shares, int32_t& Count) {
  Shares = nullptr;
  Count = 0;
  TNetApiRef Ref;
  if (!Ref.Held() || !NetApi.NetShareEnum || !NetApi.NetApiBufferFree) return kUnavailable;
  TWideName Name(ServerName);
  TNetBuffer Buf;
  DWORD Read = 0;
  DWORD Total = 0;
  const NET_API_STATUS Status =
      NetApi.NetShareEnum(Name.Get(), kShareInfoLevel, Buf.Out(), MAX_PREFERRED_LENGTH, &Read, &Total, nullptr);
  const auto* Info = Buf.As<SHARE_INFO_1>();
  if (Status == NERR_Success && Read > 0 && Info) {
    auto* List = AllocRecords<TShareInfo>(Read);
    if (!List) return ERROR_NOT_ENOUGH_MEMORY;
    const std::string Prefix = std::string(ServerName ? ServerName : "") + "\\";
    for (DWORD i = 0; i < Read; ++i) {
      PChar NetName = WideToStr(Info[i].shi1_netname);
      CopyShare(List[i], ShareKindOfNetType(Info[i].shi1_type), StrDup(Prefix + (NetName ? NetName : "")), nullptr,
                WideToStr(Info[i].shi1_remark));
      StrFree(NetName);
    }
    Shares = List;
    Count = static_cast<int32_t>(Read);
  }
  return static_cast<int32_t>(Status);
}

int32_t EnumNetShares(const char* ServerName, TShareInfo*& Shares, int32_t& Count) {
  Shares = nullptr;
  Count = 0;
  NETRESOURCEA Server{};
  Server.dwScope = RESOURCE_GLOBALNET;
  Server.dwType = RESOURCETYPE_ANY;
  Server.dwDisplayType = RESOURCEDISPLAYTYPE_SERVER;
  Server.dwUsage = RESOURCEUSAGE_CONTAINER;
  Server.lpRemoteName = const_cast<LPSTR>(ServerName);
  HANDLE Handle = nullptr;
  const DWORD Opened = WNetApi().WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, &Server, &Handle);
  if (Opened != NO_ERROR) return static_cast<int32_t>(Opened);
  TWNetEnum Enum(Handle);

  // Every batch is read: a server with more shares than one buffer holds keeps them all.
  std::vector<TShareInfo> Found;
  DWORD Size = kEnumBufferSize;
  std::unique_ptr<uint8_t[]> Buffer(new (std::nothrow) uint8_t[Size]);
  DWORD Result = Buffer ? NO_ERROR : ERROR_NOT_ENOUGH_MEMORY;
  for (size_t Calls = 0; Result == NO_ERROR; ++Calls) {
    if (Calls == kMaxEnumCalls) {
      Result = ERROR_MORE_DATA;
      break;
    }
    DWORD Entries = kEnumAllEntries;
    DWORD Needed = Size;
    Result = WNetApi().WNetEnumResourceA(Enum.Get(), &Entries, Buffer.get(), &Needed);
    if (Result == ERROR_MORE_DATA) {
      // Too small for even one entry: grow to the reported size, unless that is no growth.
      if (Needed <= Size) break;
      Size = Needed;
      Buffer.reset(new (std::nothrow) uint8_t[Size]);
      Result = Buffer ? NO_ERROR : ERROR_NOT_ENOUGH_MEMORY;
      continue;
    }
    if (Result != NO_ERROR) break;
    if (Entries == 0) {
      Result = ERROR_NO_MORE_ITEMS;
      break;
    }
    const DWORD Fits = Size / sizeof(NETRESOURCEA);
    const auto* Res = reinterpret_cast<const NETRESOURCEA*>(Buffer.get());
    for (DWORD i = 0; i < Entries && i < Fits; ++i) {
      TShareInfo S{};
      CopyShare(S, ShareKindOfResourceType(Res[i].dwType), StrDupMin(Res[i].lpRemoteName),
                StrDupMin(Res[i].lpLocalName), StrDupMin(Res[i].lpComment));
      Found.push_back(S);
    }
  }

  // A batch that failed after others keeps what they read: the caller shows those and
  // reports the error beside them.
  if (!Found.empty()) {
    auto* List = AllocRecords<TShareInfo>(Found.size());
    if (List) {
      std::memcpy(List, Found.data(), Found.size() * sizeof(TShareInfo));
      Shares = List;
      Count = static_cast<int32_t>(Found.size());
      return Result == ERROR_NO_MORE_ITEMS ? 0 : static_cast<int32_t>(Result);
    }
    Result = ERROR_NOT_ENOUGH_MEMORY;
  }
  for (TShareInfo& S : Found) FreeShareTexts(S);
  return static_cast<int32_t>(Result);
}

void FreeLoggedUsers(TLoggedUser*& Users, int32_t Count, bool FreeTexts) {
  if (!Users) return;
  if (FreeTexts) {
    for (int32_t i = 0; i < Count; ++i) {
      StrFree(Users[i].UserName);
      StrFree(Users[i].LogonDomain);
      StrFree(Users[i].LogonServer);
    }
  }
  std::free(Users);
  Users = nullptr;
}

void FreeShareList(TShareInfo*& Shares, int32_t Count, bool FreeTexts) {
  if (!Shares) return;
  if (FreeTexts)
    for (int32_t i = 0; i < Count; ++i) FreeShareTexts(Shares[i]);
  std::free(Shares);
  Shares = nullptr;
}

// ---- Platform seams ----

const TWinSockApi& WinSockApi() { return *CurrentWinSock.load(); }

void SetWinSockApi(const TWinSockApi* Api) { CurrentWinSock.store(Api ? Api : &kLinkedWinSock); }

const TWNetApi& WNetApi() { return *CurrentWNet.load(); }

void SetWNetApi(const TWNetApi* Api) { CurrentWNet.store(Api ? Api : &kLinkedWNet); }

void NetApiSetLibraryName(const char* FileName) {
  TNetApiBinding& B = NetBinding();
  TCritSecGuard Guard(B.Lock.Section);
  B.LibraryName = FileName ? FileName : kNetApiLibrary;
}

void WinSockSetEventLibraryName(const char* FileName) {
  TSocketBinding& B = SocketBinding();
  TCritSecGuard Guard(B.Lock.Section);
  B.EventLibraryName = FileName ? FileName : kWinSock2Library;
}

void SnmpSetLibraryNames(const char* AgentFileName, const char* UtilFileName) {
  TSnmpBinding& B = SnmpBinding();
  TCritSecGuard Guard(B.Lock.Section);
  B.AgentName = AgentFileName ? AgentFileName : kSnmpAgentLibrary;
  B.UtilName = UtilFileName ? UtilFileName : kSnmpUtilLibrary;
}
