// A network provider for the system's router: serves the neighbourhood of
// FakeNetProvider.h through NPOpenEnum/NPEnumResource, one entry per call.
#include "FakeNetProvider.h"

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#define FAKE_EXPORT extern "C" __declspec(dllexport)

namespace {

// Capability queries and answers of the provider interface (npapi.h declares the
// entry points without C linkage, so its names are not taken from there).
constexpr DWORD WNNC_SPEC_VERSION = 0x01;
constexpr DWORD WNNC_SPEC_VERSION51 = 0x00050001;
constexpr DWORD WNNC_NET_TYPE = 0x02;
constexpr DWORD WNNC_DRIVER_VERSION = 0x03;
constexpr DWORD WNNC_ENUMERATION = 0x0B;
constexpr DWORD WNNC_ENUM_GLOBAL = 0x01;
constexpr DWORD WNNC_ENUM_CONTEXT = 0x04;
constexpr DWORD WNNC_START = 0x0C;
constexpr DWORD kNetTypeLanman = 0x00020000;

// One open enumeration: the entries of its container, and how far it has got.
struct TEnum {
  std::vector<const TProviderEntry*> Entries;
  size_t Next = 0;
};

const std::wstring& OversizedComment() {
  static const std::wstring* const Text = new std::wstring(kTestOversizedCommentChars, L'x');
  return *Text;
}

const wchar_t* CommentOf(const TProviderEntry& E) { return E.Comment ? E.Comment : OversizedComment().c_str(); }

size_t TextBytes(const wchar_t* S) { return S && *S ? (std::wcslen(S) + 1) * sizeof(wchar_t) : 0; }

size_t EntryBytes(const TProviderEntry& E) {
  return sizeof(NETRESOURCEW) + TextBytes(E.RemoteName) + TextBytes(CommentOf(E)) + TextBytes(kTestProviderName);
}

// Copies S below Top (texts are packed from the buffer's end down); nil for "".
LPWSTR PackText(const wchar_t* S, BYTE*& Top) {
  const size_t Bytes = TextBytes(S);
  if (!Bytes) return nullptr;
  Top -= Bytes;
  std::memcpy(Top, S, Bytes);
  return reinterpret_cast<LPWSTR>(Top);
}

bool IsTop(const NETRESOURCEW* Net) {
  // The router opens a provider's top either with no resource or with the network
  // entry it made for the provider.
  return !Net || !Net->lpRemoteName || std::wcscmp(Net->lpRemoteName, kTestProviderName) == 0;
}

}  // namespace

FAKE_EXPORT DWORD APIENTRY NPGetCaps(DWORD Index) {
  switch (Index) {
    case WNNC_SPEC_VERSION:
      return WNNC_SPEC_VERSION51;
    case WNNC_NET_TYPE:
      return kNetTypeLanman;
    case WNNC_DRIVER_VERSION:
      return 1;
    case WNNC_ENUMERATION:
      return WNNC_ENUM_GLOBAL | WNNC_ENUM_CONTEXT;
    case WNNC_START:
      return 1;  // started
    default:
      return 0;
  }
}

FAKE_EXPORT DWORD APIENTRY NPOpenEnum(DWORD Scope, DWORD Type, DWORD Usage, LPNETRESOURCEW Net, LPHANDLE Enum) {
  (void)Type;
  (void)Usage;
  if (!Enum) return WN_BAD_VALUE;
  if (Scope != RESOURCE_GLOBALNET) return WN_NOT_SUPPORTED;
  const wchar_t* Container = IsTop(Net) ? L"" : Net->lpRemoteName;
  auto* E = new TEnum;
  for (const TProviderEntry& Entry : kTestNeighbourhood)
    if (std::wcscmp(Entry.Container, Container) == 0) E->Entries.push_back(&Entry);
  bool Known = !*Container;
  for (const TProviderEntry& Entry : kTestNeighbourhood)
    if ((Entry.Usage & RESOURCEUSAGE_CONTAINER) && std::wcscmp(Entry.RemoteName, Container) == 0) Known = true;
  if (!Known) {
    delete E;
    return WN_BAD_NETNAME;
  }
  *Enum = E;
  return WN_SUCCESS;
}

FAKE_EXPORT DWORD APIENTRY NPEnumResource(HANDLE Enum, LPDWORD Count, LPVOID Buffer, LPDWORD BufferSize) {
  auto* E = static_cast<TEnum*>(Enum);
  if (!E || !Count || !BufferSize) return WN_BAD_VALUE;
  if (E->Next >= E->Entries.size()) {
    *Count = 0;
    return WN_NO_MORE_ENTRIES;
  }
  const TProviderEntry& Entry = *E->Entries[E->Next];
  const size_t Need = EntryBytes(Entry);
  if (*Count == 0 || !Buffer || *BufferSize < Need) {
    // The count is left as asked: the router reads a changed one as a partial answer.
    *BufferSize = static_cast<DWORD>(Need);
    return WN_MORE_DATA;
  }
  // One entry per call, however many were asked for: callers must keep asking.
  auto* Res = static_cast<NETRESOURCEW*>(Buffer);
  BYTE* Top = static_cast<BYTE*>(Buffer) + *BufferSize;
  std::memset(Res, 0, sizeof(*Res));
  Res->dwScope = RESOURCE_GLOBALNET;
  Res->dwType = Entry.Type;
  Res->dwDisplayType = Entry.DisplayType;
  Res->dwUsage = Entry.Usage;
  Res->lpRemoteName = PackText(Entry.RemoteName, Top);
  Res->lpComment = PackText(CommentOf(Entry), Top);
  Res->lpProvider = PackText(kTestProviderName, Top);
  *Count = 1;
  ++E->Next;
  return WN_SUCCESS;
}

FAKE_EXPORT DWORD APIENTRY NPCloseEnum(HANDLE Enum) {
  delete static_cast<TEnum*>(Enum);
  return WN_SUCCESS;
}
