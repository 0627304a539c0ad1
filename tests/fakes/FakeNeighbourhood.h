// A scripted network neighbourhood served through the WNet function table, with the
// multiple-provider router's contracts: NETRESOURCE arrays packed with their strings
// into the caller's buffer, ERROR_MORE_DATA with the size one entry needs, the entry
// count in and out, ERROR_NO_MORE_ITEMS at the end, and the last error set on failure.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "netlib/VelNetLib.h"

class TFakeNeighbourhood {
 public:
  using TNodeId = size_t;
  static constexpr TNodeId kTop = 0;  // the level WNetOpenEnumA opens for a nil resource

  struct TOpenCall {
    DWORD Scope;
    DWORD Type;
    DWORD Usage;
    bool HasResource;
    // The resource passed, when there was one.
    DWORD ResScope;
    DWORD ResType;
    DWORD ResDisplayType;
    DWORD ResUsage;
    std::string RemoteName;
    bool RemoteNameNil;
    bool LocalNameNil;
    bool CommentNil;
    bool ProviderNil;
    DWORD Result;
  };

  // Installs itself as the WNet table; the destructor restores the linked functions.
  // One neighbourhood at a time.
  TFakeNeighbourhood();
  ~TFakeNeighbourhood();
  TFakeNeighbourhood(const TFakeNeighbourhood&) = delete;
  TFakeNeighbourhood& operator=(const TFakeNeighbourhood&) = delete;

  // A resource under Parent. Empty texts are handed out as nil pointers. Containers
  // are found again by their remote name (case ignored) when a caller opens them.
  TNodeId Add(TNodeId Parent, DWORD Type, DWORD DisplayType, DWORD Usage, const std::string& RemoteName,
              const std::string& Comment = "", const std::string& LocalName = "", const std::string& Provider = "");
  TNodeId AddNetwork(const std::string& Name);
  TNodeId AddDomain(TNodeId Network, const std::string& Name);
  TNodeId AddServer(TNodeId Domain, const std::string& UncName, const std::string& Comment = "");
  TNodeId AddShare(TNodeId Server, const std::string& Name, DWORD Type = RESOURCETYPE_DISK,
                   const std::string& Comment = "", const std::string& LocalName = "");

  // WNetOpenEnumA on Container fails with Code (0 clears).
  void SetOpenError(TNodeId Container, DWORD Code);
  // After AfterEntries entries of Container were delivered, enumeration fails with Code.
  void SetEnumError(TNodeId Container, DWORD Code, size_t AfterEntries);
  // At most this many entries per WNetEnumResourceA call; 0 = as many as fit.
  void SetBatchLimit(DWORD MaxEntries);
  // Every WNetEnumResourceA on Container answers ERROR_MORE_DATA asking for a buffer
  // of ReportedSize bytes, whatever it was given (0 clears): a provider that never
  // fits, or asks for more than anyone should give it.
  void SetMoreData(TNodeId Container, DWORD ReportedSize);
  // The buffer sizes the callers passed to WNetEnumResourceA, in call order.
  std::vector<DWORD> BufferSizes() const;

  std::vector<TOpenCall> Opens() const;
  size_t EnumCalls() const;
  size_t CloseCalls() const;
  size_t OpenHandles() const;  // enumerations opened and not yet closed
  size_t BadHandles() const;   // calls with a handle that was not open

 private:
  struct TNode {
    TNodeId Parent;
    DWORD Type;
    DWORD DisplayType;
    DWORD Usage;
    std::string RemoteName;
    std::string Comment;
    std::string LocalName;
    std::string Provider;
    DWORD OpenError;
    DWORD EnumError;
    size_t EnumErrorAfter;
    DWORD MoreDataSize;
    std::vector<TNodeId> Children;
  };
  struct TEnum {
    HANDLE Handle;
    TNodeId Node;
    std::vector<TNodeId> Items;
    size_t Position;
  };

  static DWORD WINAPI OpenEnum(DWORD Scope, DWORD Type, DWORD Usage, LPNETRESOURCEA Resource, LPHANDLE Enum);
  static DWORD WINAPI EnumResource(HANDLE Enum, LPDWORD Count, LPVOID Buffer, LPDWORD BufferSize);
  static DWORD WINAPI CloseEnum(HANDLE Enum);
  static DWORD Fail(DWORD Code);
  bool FindContainer(const char* RemoteName, TNodeId& Node) const;
  TEnum* FindEnum(HANDLE Handle);
  size_t EntrySize(const TNode& N) const;

  mutable std::mutex FLock;
  std::vector<TNode> FNodes;
  std::vector<TEnum> FEnums;
  std::vector<TOpenCall> FOpens;
  size_t FEnumCalls = 0;
  std::vector<DWORD> FBufferSizes;
  size_t FCloseCalls = 0;
  size_t FBadHandles = 0;
  DWORD FBatchLimit = 0;
  uintptr_t FNextHandle = 0x4E00;
  TWNetApi FTable;
};
