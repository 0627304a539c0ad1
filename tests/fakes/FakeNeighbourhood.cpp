// A scripted network neighbourhood served through the WNet function table.
#include "FakeNeighbourhood.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {
// The one neighbourhood the static WNet entry points reach. The constructor sets it and the
// destructor clears it, so a call made while no neighbourhood exists answers ERROR_NO_NETWORK.
std::atomic<TFakeNeighbourhood*> Current{nullptr};
// A requested count of this value in WNetEnumResourceA means every available entry, still capped
// by the batch limit and by the buffer size.
constexpr DWORD kAllEntries = 0xFFFFFFFF;

// Case-insensitive, locale-invariant comparison. A nil name never matches, so opening a resource
// whose remote name is nil gets ERROR_BAD_NETPATH.
bool SameName(const std::string& A, const char* B) {
  if (!B) return false;
  return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, A.c_str(), -1, B, -1) == CSTR_EQUAL;
}

// Decides whether a child appears in an enumeration opened with WantType and WantUsage. For
// example, asking for RESOURCETYPE_PRINT still lists a server container but drops a disk share.
// Asking for RESOURCEUSAGE_CONNECTABLE drops containers that are not also connectable. A WantUsage
// holding both flags matches neither equality test, so it filters nothing.
bool PassesFilter(DWORD Type, DWORD Usage, DWORD WantType, DWORD WantUsage) {
  // Containers are shown whatever resource type is asked for, as the router does.
  const bool Container = (Usage & RESOURCEUSAGE_CONTAINER) != 0;
  if (WantType != RESOURCETYPE_ANY && Type != WantType && !Container) return false;
  if (WantUsage == RESOURCEUSAGE_CONTAINER && !Container) return false;
  if (WantUsage == RESOURCEUSAGE_CONNECTABLE && !(Usage & RESOURCEUSAGE_CONNECTABLE)) return false;
  return true;
}
}  // namespace

// Node 0 is the top level, kTop, and is its own parent. FindContainer starts at 1, so no remote
// name ever finds it. Current is set before SetWNetApi, so the static entry points can reach this
// object as soon as the table is in use.
TFakeNeighbourhood::TFakeNeighbourhood() {
  FNodes.push_back(TNode{kTop, RESOURCETYPE_ANY, RESOURCEDISPLAYTYPE_GENERIC, RESOURCEUSAGE_CONTAINER, "", "", "",
                         "", 0, 0, 0, 0, {}});
  FTable.WNetOpenEnumA = &OpenEnum;
  FTable.WNetEnumResourceA = &EnumResource;
  FTable.WNetCloseEnum = &CloseEnum;
  Current = this;
  SetWNetApi(&FTable);
}

// Undoes the constructor in reverse order: the table is removed before Current is cleared.
TFakeNeighbourhood::~TFakeNeighbourhood() {
  SetWNetApi(nullptr);
  Current = nullptr;
}

// Ids are indices into FNodes, handed out in insertion order. Parent must be an id returned
// earlier (or kTop), because FNodes[Parent] is indexed directly.
TFakeNeighbourhood::TNodeId TFakeNeighbourhood::Add(TNodeId Parent, DWORD Type, DWORD DisplayType, DWORD Usage,
                                                    const std::string& RemoteName, const std::string& Comment,
                                                    const std::string& LocalName, const std::string& Provider) {
  std::lock_guard<std::mutex> G(FLock);
  const TNodeId Id = FNodes.size();
  FNodes.push_back(TNode{Parent, Type, DisplayType, Usage, RemoteName, Comment, LocalName, Provider, 0, 0, 0, 0, {}});
  FNodes[Parent].Children.push_back(Id);
  return Id;
}

TFakeNeighbourhood::TNodeId TFakeNeighbourhood::AddNetwork(const std::string& Name) {
  // A network is its own provider. Domains, servers and shares added beneath it copy that provider
  // text from their parent.
  return Add(kTop, RESOURCETYPE_ANY, RESOURCEDISPLAYTYPE_NETWORK, RESOURCEUSAGE_CONTAINER, Name, "", "", Name);
}

TFakeNeighbourhood::TNodeId TFakeNeighbourhood::AddDomain(TNodeId Network, const std::string& Name) {
  return Add(Network, RESOURCETYPE_ANY, RESOURCEDISPLAYTYPE_DOMAIN, RESOURCEUSAGE_CONTAINER, Name, "", "",
             FNodes[Network].Provider);
}

TFakeNeighbourhood::TNodeId TFakeNeighbourhood::AddServer(TNodeId Domain, const std::string& UncName,
                                                          const std::string& Comment) {
  return Add(Domain, RESOURCETYPE_ANY, RESOURCEDISPLAYTYPE_SERVER, RESOURCEUSAGE_CONTAINER, UncName, Comment, "",
             FNodes[Domain].Provider);
}

TFakeNeighbourhood::TNodeId TFakeNeighbourhood::AddShare(TNodeId Server, const std::string& Name, DWORD Type,
                                                         const std::string& Comment, const std::string& LocalName) {
  // The share's remote name joins the server's name and the share name: server \\SRV with share
  // docs gives \\SRV\docs.
  return Add(Server, Type, RESOURCEDISPLAYTYPE_SHARE, RESOURCEUSAGE_CONNECTABLE, FNodes[Server].RemoteName + "\\" + Name,
             Comment, LocalName, FNodes[Server].Provider);
}

void TFakeNeighbourhood::SetOpenError(TNodeId Container, DWORD Code) {
  std::lock_guard<std::mutex> G(FLock);
  FNodes[Container].OpenError = Code;
}

// AfterEntries counts entries delivered through one handle. EnumResource stops short at that count
// and fails with Code on the following call.
void TFakeNeighbourhood::SetEnumError(TNodeId Container, DWORD Code, size_t AfterEntries) {
  std::lock_guard<std::mutex> G(FLock);
  FNodes[Container].EnumError = Code;
  FNodes[Container].EnumErrorAfter = AfterEntries;
}

void TFakeNeighbourhood::SetBatchLimit(DWORD MaxEntries) {
  std::lock_guard<std::mutex> G(FLock);
  FBatchLimit = MaxEntries;
}

void TFakeNeighbourhood::SetMoreData(TNodeId Container, DWORD ReportedSize) {
  std::lock_guard<std::mutex> G(FLock);
  FNodes[Container].MoreDataSize = ReportedSize;
}

std::vector<DWORD> TFakeNeighbourhood::BufferSizes() const {
  std::lock_guard<std::mutex> G(FLock);
  return FBufferSizes;
}

std::vector<TFakeNeighbourhood::TOpenCall> TFakeNeighbourhood::Opens() const {
  std::lock_guard<std::mutex> G(FLock);
  return FOpens;
}

size_t TFakeNeighbourhood::EnumCalls() const {
  std::lock_guard<std::mutex> G(FLock);
  return FEnumCalls;
}

size_t TFakeNeighbourhood::CloseCalls() const {
  std::lock_guard<std::mutex> G(FLock);
  return FCloseCalls;
}

size_t TFakeNeighbourhood::OpenHandles() const {
  std::lock_guard<std::mutex> G(FLock);
  return FEnums.size();
}

size_t TFakeNeighbourhood::BadHandles() const {
  std::lock_guard<std::mutex> G(FLock);
  return FBadHandles;
}

// Sets the thread's last error as well as returning the code, which is how every failing entry
// point reports.
DWORD TFakeNeighbourhood::Fail(DWORD Code) {
  SetLastError(Code);
  return Code;
}

// Linear search that skips the top node. The first node with a matching remote name wins, so
// duplicate names resolve to the earliest added.
bool TFakeNeighbourhood::FindContainer(const char* RemoteName, TNodeId& Node) const {
  for (TNodeId i = 1; i < FNodes.size(); ++i) {
    if (SameName(FNodes[i].RemoteName, RemoteName)) {
      Node = i;
      return true;
    }
  }
  return false;
}

TFakeNeighbourhood::TEnum* TFakeNeighbourhood::FindEnum(HANDLE Handle) {
  for (TEnum& E : FEnums)
    if (E.Handle == Handle) return &E;
  return nullptr;
}

// Bytes one record needs in the caller's buffer: the NETRESOURCEA plus each non-empty string with
// its terminator. For example, remote name \\SRV (5 characters) and provider Net (3 characters)
// need sizeof(NETRESOURCEA) + 6 + 4.
size_t TFakeNeighbourhood::EntrySize(const TNode& N) const {
  size_t Size = sizeof(NETRESOURCEA);
  for (const std::string* S : {&N.LocalName, &N.RemoteName, &N.Comment, &N.Provider})
    if (!S->empty()) Size += S->size() + 1;
  return Size;
}

DWORD WINAPI TFakeNeighbourhood::OpenEnum(DWORD Scope, DWORD Type, DWORD Usage, LPNETRESOURCEA Resource,
                                          LPHANDLE Enum) {
  TFakeNeighbourhood* Self = Current;
  if (!Self) return Fail(ERROR_NO_NETWORK);
  std::lock_guard<std::mutex> G(Self->FLock);
  // Every open is recorded through Done, failures included. The nil flags start true so that a
  // call without a resource reads as all nil.
  TOpenCall Call{Scope, Type, Usage, Resource != nullptr, 0, 0, 0, 0, "", true, true, true, true, NO_ERROR};
  if (Resource) {
    Call.ResScope = Resource->dwScope;
    Call.ResType = Resource->dwType;
    Call.ResDisplayType = Resource->dwDisplayType;
    Call.ResUsage = Resource->dwUsage;
    Call.RemoteNameNil = Resource->lpRemoteName == nullptr;
    if (Resource->lpRemoteName) Call.RemoteName = Resource->lpRemoteName;
    Call.LocalNameNil = Resource->lpLocalName == nullptr;
    Call.CommentNil = Resource->lpComment == nullptr;
    Call.ProviderNil = Resource->lpProvider == nullptr;
  }
  auto Done = [&](DWORD Result) {
    Call.Result = Result;
    Self->FOpens.push_back(Call);
    // Success returns NO_ERROR without touching the last error.
    return Result == NO_ERROR ? Result : Fail(Result);
  };
  if (!Enum) return Done(ERROR_INVALID_PARAMETER);
  if (Scope != RESOURCE_GLOBALNET) return Done(ERROR_NOT_SUPPORTED);
  TNodeId Node = kTop;
  if (Resource) {
    // Usage is checked twice: first on the resource the caller passed, then on the scripted node
    // found by its name.
    if (!(Resource->dwUsage & RESOURCEUSAGE_CONTAINER)) return Done(ERROR_NOT_CONTAINER);
    if (!Self->FindContainer(Resource->lpRemoteName, Node)) return Done(ERROR_BAD_NETPATH);
    if (!(Self->FNodes[Node].Usage & RESOURCEUSAGE_CONTAINER)) return Done(ERROR_NOT_CONTAINER);
  }
  if (const DWORD Code = Self->FNodes[Node].OpenError) return Done(Code);
  // The filtered child list is captured at open time, so children added afterwards are not seen
  // through this handle. Handles are counter values starting at 0x4E00.
  TEnum E{reinterpret_cast<HANDLE>(Self->FNextHandle++), Node, {}, 0};
  for (TNodeId Child : Self->FNodes[Node].Children)
    if (PassesFilter(Self->FNodes[Child].Type, Self->FNodes[Child].Usage, Type, Usage)) E.Items.push_back(Child);
  Self->FEnums.push_back(E);
  *Enum = E.Handle;
  return Done(NO_ERROR);
}

DWORD WINAPI TFakeNeighbourhood::EnumResource(HANDLE Handle, LPDWORD Count, LPVOID Buffer, LPDWORD BufferSize) {
  TFakeNeighbourhood* Self = Current;
  if (!Self) return Fail(ERROR_NO_NETWORK);
  std::lock_guard<std::mutex> G(Self->FLock);
  ++Self->FEnumCalls;
  TEnum* E = Self->FindEnum(Handle);
  if (!E) {
    ++Self->FBadHandles;
    return Fail(ERROR_INVALID_HANDLE);
  }
  // This check runs only after the call is counted and the handle is validated. So a zero count on
  // a valid handle counts as a call, but is not a bad handle.
  if (!Count || !Buffer || !BufferSize || *Count == 0) return Fail(ERROR_INVALID_PARAMETER);
  Self->FBufferSizes.push_back(*BufferSize);
  const TNode& Container = Self->FNodes[E->Node];
  // A scripted size overrides everything, even an exhausted enumeration. The position does not
  // move, so every retry gets the same answer.
  if (Container.MoreDataSize) {
    *BufferSize = Container.MoreDataSize;
    return Fail(ERROR_MORE_DATA);
  }
  size_t Available = E->Items.size() - E->Position;
  // For example, with 5 items and AfterEntries 2, the calls together deliver at most 2 entries.
  // The next call then fails with the scripted code.
  if (Container.EnumError) {
    if (E->Position >= Container.EnumErrorAfter) return Fail(Container.EnumError);
    Available = std::min(Available, Container.EnumErrorAfter - E->Position);
  }
  if (Available == 0) return Fail(ERROR_NO_MORE_ITEMS);
  size_t Want = *Count == kAllEntries ? Available : std::min<size_t>(*Count, Available);
  if (Self->FBatchLimit) Want = std::min<size_t>(Want, Self->FBatchLimit);

  // Records at the front, their strings packed from the end of the buffer.
  auto* Records = static_cast<NETRESOURCEA*>(Buffer);
  // Records fill the buffer upward from the front and strings fill it downward from the end. Used
  // totals both, so they cannot overlap while Used stays within *BufferSize.
  char* StringEnd = static_cast<char*>(Buffer) + *BufferSize;
  size_t Used = 0;
  size_t N = 0;
  for (; N < Want; ++N) {
    const TNode& Node = Self->FNodes[E->Items[E->Position + N]];
    const size_t Size = Self->EntrySize(Node);
    // Stops at the first entry that does not fit. It and the entries after it stay for the next
    // call.
    if (Used + Size > *BufferSize) break;
    Used += Size;
    NETRESOURCEA& R = Records[N];
    R = NETRESOURCEA{};
    R.dwScope = RESOURCE_GLOBALNET;
    R.dwType = Node.Type;
    R.dwDisplayType = Node.DisplayType;
    R.dwUsage = Node.Usage;
    auto Put = [&](const std::string& S) -> LPSTR {
      if (S.empty()) return nullptr;
      StringEnd -= S.size() + 1;
      std::memcpy(StringEnd, S.c_str(), S.size() + 1);
      return StringEnd;
    };
    R.lpLocalName = Put(Node.LocalName);
    R.lpRemoteName = Put(Node.RemoteName);
    R.lpComment = Put(Node.Comment);
    R.lpProvider = Put(Node.Provider);
  }
  // When not even one entry fits, the size that entry alone needs is reported and the position is
  // kept, so a caller can retry with a larger buffer.
  if (N == 0) {
    *BufferSize = static_cast<DWORD>(Self->EntrySize(Self->FNodes[E->Items[E->Position]]));
    return Fail(ERROR_MORE_DATA);
  }
  E->Position += N;
  *Count = static_cast<DWORD>(N);
  return NO_ERROR;
}

DWORD WINAPI TFakeNeighbourhood::CloseEnum(HANDLE Handle) {
  TFakeNeighbourhood* Self = Current;
  if (!Self) return Fail(ERROR_NO_NETWORK);
  std::lock_guard<std::mutex> G(Self->FLock);
  ++Self->FCloseCalls;
  // Closing forgets the handle, so a second close of the same handle counts as a bad handle.
  for (size_t i = 0; i < Self->FEnums.size(); ++i) {
    if (Self->FEnums[i].Handle == Handle) {
      Self->FEnums.erase(Self->FEnums.begin() + static_cast<std::ptrdiff_t>(i));
      return NO_ERROR;
    }
  }
  ++Self->FBadHandles;
  return Fail(ERROR_INVALID_HANDLE);
}
