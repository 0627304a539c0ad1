// IP Helper's extended connection tables and the owning processes' image names.
#include "netlib/ConnTables.h"

#include <atomic>
#include <cstring>
#include <tuple>

#include "common/Handles.h"
#include "common/TextCodes.h"

namespace {

// A table that keeps growing between the size query and the read is given up after this.
constexpr int kMaxReadAttempts = 8;
// Room for rows that appear between the size query and the read.
constexpr ULONG kGrowthRows = 32;

std::atomic<bool> SeamSet{false};
std::atomic<TExtendedTcpRead> SeamTcp{nullptr};
std::atomic<TExtendedUdpRead> SeamUdp{nullptr};
std::atomic<TTcp6Read> SeamTcp6{nullptr};
std::atomic<TUdp6Read> SeamUdp6{nullptr};

template <class F>
F Entry(HMODULE Lib, const char* Name) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(Lib, Name)));
}

// Looked up once. iphlpapi.dll is one of the program's imports, so it is loaded already.
const TExtendedReaders& SystemReaders() {
  static const TExtendedReaders Readers = [] {
    TExtendedReaders R{};
    if (HMODULE Lib = GetModuleHandleW(L"iphlpapi.dll")) {
      R.Tcp = Entry<TExtendedTcpRead>(Lib, "GetExtendedTcpTable");
      R.Udp = Entry<TExtendedUdpRead>(Lib, "GetExtendedUdpTable");
      R.Tcp6 = Entry<TTcp6Read>(Lib, "GetTcp6Table");
      R.Udp6 = Entry<TUdp6Read>(Lib, "GetUdp6Table");
    }
    return R;
  }();
  return Readers;
}

TExtendedReaders Readers() {
  if (SeamSet.load()) return {SeamTcp.load(), SeamUdp.load(), SeamTcp6.load(), SeamUdp6.load()};
  return SystemReaders();
}

bool Complete(const TExtendedReaders& R) { return R.Tcp && R.Udp && R.Tcp6 && R.Udp6; }

DWORD ReadTcp(TExtendedTcpRead Read, ULONG Family, size_t RowSize, std::vector<DWORD>& Buffer) {
  return ReadSizedTable(
      [&](void* Table, ULONG* Size) { return Read(Table, Size, FALSE, Family, TCP_TABLE_OWNER_PID_ALL, 0); }, RowSize,
      Buffer);
}

DWORD ReadUdp(TExtendedUdpRead Read, ULONG Family, size_t RowSize, std::vector<DWORD>& Buffer) {
  return ReadSizedTable(
      [&](void* Table, ULONG* Size) { return Read(Table, Size, FALSE, Family, UDP_TABLE_OWNER_PID, 0); }, RowSize,
      Buffer);
}

// Addresses compared as their dotted forms are: the owners come sorted as the walks' rows.
uint32_t Ordered(uint32_t NetworkAddr) {
  unsigned char B[4];
  std::memcpy(B, &NetworkAddr, 4);
  return static_cast<uint32_t>(B[0]) << 24 | static_cast<uint32_t>(B[1]) << 16 | static_cast<uint32_t>(B[2]) << 8 |
         B[3];
}

bool OwnerLess(const TConnOwner& A, const TConnOwner& B) {
  return std::make_tuple(A.Kind, Ordered(A.LocalAddr), A.LocalPort, Ordered(A.RemoteAddr), A.RemotePort) <
         std::make_tuple(B.Kind, Ordered(B.LocalAddr), B.LocalPort, Ordered(B.RemoteAddr), B.RemotePort);
}

// The image's full path; false when the process cannot be named.
bool ImagePath(HANDLE Process, std::vector<wchar_t>& Path, DWORD& Length) {
  for (DWORD Room : {static_cast<DWORD>(MAX_PATH + 1), static_cast<DWORD>(32768)}) {
    Path.resize(Room);
    Length = Room;
    if (QueryFullProcessImageNameW(Process, 0, Path.data(), &Length)) return true;
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
  }
  return false;
}

constexpr uint32_t SystemProcessId = 4;

// A zone tells something only for a link-local address (fe80::/10); systems fill the
// field for others too (one gives ::1 a scope of its own), which would only clutter the
// address's text.
DWORD ZoneOf(const uint8_t (&Addr)[16], DWORD Scope) {
  return Addr[0] == 0xFE && (Addr[1] & 0xC0) == 0x80 ? Scope : 0;
}

}  // namespace

bool ExtendedTablesAvailable() { return Complete(Readers()); }

void ConnTablesSetReaders(const TExtendedReaders* Readers) {
  SeamTcp.store(Readers ? Readers->Tcp : nullptr);
  SeamUdp.store(Readers ? Readers->Udp : nullptr);
  SeamTcp6.store(Readers ? Readers->Tcp6 : nullptr);
  SeamUdp6.store(Readers ? Readers->Udp6 : nullptr);
  SeamSet.store(Readers != nullptr);
}

DWORD ReadSizedTable(const std::function<DWORD(void*, ULONG*)>& Read, size_t RowSize, std::vector<DWORD>& Buffer) {
  ULONG Size = 0;
  Buffer.clear();
  for (int Attempt = 0; Attempt < kMaxReadAttempts; ++Attempt) {
    const DWORD Result = Read(Buffer.empty() ? nullptr : Buffer.data(), &Size);
    if (Result == NO_ERROR) return NO_ERROR;
    if (Result == ERROR_NO_DATA) {
      Buffer.clear();
      return NO_ERROR;
    }
    if (Result != ERROR_INSUFFICIENT_BUFFER) {
      Buffer.clear();
      return Result;
    }
    const size_t Wanted = Size + kGrowthRows * RowSize;
    Buffer.assign(Wanted / sizeof(DWORD) + 1, 0);
    Size = static_cast<ULONG>(Buffer.size() * sizeof(DWORD));
  }
  Buffer.clear();
  return ERROR_INSUFFICIENT_BUFFER;
}

DWORD ReadOwnedTcp4(std::vector<DWORD>& Buffer) {
  const TExtendedReaders R = Readers();
  if (!Complete(R)) return ERROR_PROC_NOT_FOUND;
  return ReadTcp(R.Tcp, AF_INET, sizeof(MIB_TCPROW_OWNER_PID), Buffer);
}

DWORD ReadOwnedUdp4(std::vector<DWORD>& Buffer) {
  const TExtendedReaders R = Readers();
  if (!Complete(R)) return ERROR_PROC_NOT_FOUND;
  return ReadUdp(R.Udp, AF_INET, sizeof(MIB_UDPROW_OWNER_PID), Buffer);
}

DWORD ReadConns6(int32_t Kind, bool WithOwners, std::vector<TConnRow>& Rows) {
  Rows.clear();
  const TExtendedReaders R = Readers();
  if (!Complete(R)) return ERROR_PROC_NOT_FOUND;
  std::vector<DWORD> Buffer;
  const auto PlainTcp = [&](void* T, ULONG* Size) { return R.Tcp6(static_cast<PMIB_TCP6TABLE>(T), Size, FALSE); };
  const auto PlainUdp = [&](void* T, ULONG* Size) { return R.Udp6(static_cast<PMIB_UDP6TABLE>(T), Size, FALSE); };
  DWORD Result;
  if (Kind == ckTcp)
    Result = WithOwners ? ReadTcp(R.Tcp, AF_INET6, sizeof(MIB_TCP6ROW_OWNER_PID), Buffer)
                        : ReadSizedTable(PlainTcp, sizeof(MIB_TCP6ROW), Buffer);
  else
    Result = WithOwners ? ReadUdp(R.Udp, AF_INET6, sizeof(MIB_UDP6ROW_OWNER_PID), Buffer)
                        : ReadSizedTable(PlainUdp, sizeof(MIB_UDP6ROW), Buffer);
  if (Result != NO_ERROR) return Result;
  // One conversion for both kinds of row: the same fields under other names.
  const auto Add = [&](const UCHAR* Local, DWORD LocalScope, DWORD LocalPort, const UCHAR* Remote, DWORD RemoteScope,
                       DWORD RemotePort, DWORD State, DWORD Pid) {
    TConnRow& Row = Rows.emplace_back();
    Row.Kind = Kind;
    Row.Family = cfIPv6;
    Row.ConnState = static_cast<int32_t>(State);
    std::memcpy(Row.LocalAddr6, Local, 16);
    Row.LocalScope = ZoneOf(Row.LocalAddr6, LocalScope);
    Row.LocalPort = HostPortOf(LocalPort);
    if (Remote && !ClearsRemoteEnd(State)) {
      std::memcpy(Row.RemoteAddr6, Remote, 16);
      Row.RemoteScope = ZoneOf(Row.RemoteAddr6, RemoteScope);
      Row.RemotePort = HostPortOf(RemotePort);
    }
    Row.ProcessId = Pid;
  };
  const auto Bytes = [](const IN6_ADDR& A) { return reinterpret_cast<const UCHAR*>(&A); };
  if (Kind == ckTcp && WithOwners) {
    for (const MIB_TCP6ROW_OWNER_PID& T : SizedTableRows<MIB_TCP6TABLE_OWNER_PID>(Buffer))
      Add(T.ucLocalAddr, T.dwLocalScopeId, T.dwLocalPort, T.ucRemoteAddr, T.dwRemoteScopeId, T.dwRemotePort,
          T.dwState, T.dwOwningPid);
  } else if (Kind == ckTcp) {
    for (const MIB_TCP6ROW& T : SizedTableRows<MIB_TCP6TABLE>(Buffer))
      Add(Bytes(T.LocalAddr), T.dwLocalScopeId, T.dwLocalPort, Bytes(T.RemoteAddr), T.dwRemoteScopeId,
          T.dwRemotePort, static_cast<DWORD>(T.State), 0);
  } else if (WithOwners) {
    for (const MIB_UDP6ROW_OWNER_PID& U : SizedTableRows<MIB_UDP6TABLE_OWNER_PID>(Buffer))
      Add(U.ucLocalAddr, U.dwLocalScopeId, U.dwLocalPort, nullptr, 0, 0, 0, U.dwOwningPid);
  } else {
    for (const MIB_UDP6ROW& U : SizedTableRows<MIB_UDP6TABLE>(Buffer))
      Add(Bytes(U.dwLocalAddr), U.dwLocalScopeId, U.dwLocalPort, nullptr, 0, 0, 0, 0);
  }
  return NO_ERROR;
}

std::vector<TConnOwner> OwnersOf(const std::vector<DWORD>& Tcp4, const std::vector<DWORD>& Udp4) {
  const auto Tcp = SizedTableRows<MIB_TCPTABLE_OWNER_PID>(Tcp4);
  const auto Udp = SizedTableRows<MIB_UDPTABLE_OWNER_PID>(Udp4);
  std::vector<TConnOwner> Owners;
  Owners.reserve(Tcp.size() + Udp.size());
  for (const MIB_TCPROW_OWNER_PID& T : Tcp) {
    const bool Listens = ClearsRemoteEnd(T.dwState);
    Owners.push_back({ckTcp, T.dwLocalAddr, HostPortOf(T.dwLocalPort), Listens ? 0 : T.dwRemoteAddr,
                      Listens ? 0 : HostPortOf(T.dwRemotePort), T.dwOwningPid});
  }
  for (const MIB_UDPROW_OWNER_PID& U : Udp)
    Owners.push_back({ckUdp, U.dwLocalAddr, HostPortOf(U.dwLocalPort), 0, 0, U.dwOwningPid});
  return Owners;
}

void AttachOwners(std::vector<TConnRow>& Rows, std::vector<TConnOwner>& Owners) {
  if (!std::is_sorted(Owners.begin(), Owners.end(), OwnerLess)) std::sort(Owners.begin(), Owners.end(), OwnerLess);
  for (TConnRow& Row : Rows) {
    if (Row.Family != cfIPv4) continue;
    const bool Listens = Row.Kind == ckTcp && ClearsRemoteEnd(static_cast<DWORD>(Row.ConnState));
    const TConnOwner Key{Row.Kind,       Row.LocalAddr, Row.LocalPort, Listens ? 0 : Row.RemoteAddr,
                         Listens ? 0 : Row.RemotePort, 0};
    const auto It = std::lower_bound(Owners.begin(), Owners.end(), Key, OwnerLess);
    Row.ProcessId = It != Owners.end() && !OwnerLess(Key, *It) ? It->ProcessId : 0;
  }
}

std::string ProcessImageName(uint32_t ProcessId) {
  if (ProcessId == 0) return {};
  std::string Name;
  const THandle Process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, ProcessId));
  std::vector<wchar_t> Path;
  DWORD Length = 0;
  if (Process && ImagePath(Process.Get(), Path, Length)) {
    DWORD Start = 0;
    for (DWORD i = 0; i < Length; ++i)
      if (Path[i] == L'\\' || Path[i] == L'/') Start = i + 1;
    Name = WideToUtf8(std::wstring_view(Path.data() + Start, Length - Start));
  }
  if (Name.empty() && ProcessId == SystemProcessId) return "System";
  return Name;
}
