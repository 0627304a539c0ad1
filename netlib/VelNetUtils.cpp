// The local computer name and the small text helpers of the network layer.
#include "netlib/VelNetUtils.h"

#include <winnetwk.h>

#include <cstring>

#include "common/DatShare.h"
#include "common/Handles.h"

namespace {

constexpr size_t kNameBufferSize = 256;
constexpr DWORD kNameReadSize = 255;  // one byte short, so the text always ends in NUL
constexpr char kMacFormat[] = "%.2x %.2x %.2x %.2x %.2x %.2x";
constexpr size_t kMacBytes = 6;

// Share types of the network-management API, before the special-share flag.
constexpr uint32_t kStypeDiskTree = 0;
constexpr uint32_t kStypePrintQueue = 1;
constexpr uint32_t kStypeDevice = 2;
constexpr uint32_t kStypeIpc = 3;

}  // namespace

PChar ReadComputerNameKey(HKEY Root, const char* SubKey) {
  TRegKey Key;
  if (RegOpenKeyExA(Root, SubKey, 0, KEY_READ, Key.Out()) != ERROR_SUCCESS) return nullptr;
  PChar Buf = StrDupMin(nullptr, kNameBufferSize - 1);  // zeroed
  if (!Buf) return nullptr;
  DWORD Type = 0;
  DWORD Size = kNameReadSize;
  const LSTATUS Status =
      RegQueryValueExA(Key.Get(), kComputerNameValue, nullptr, &Type, reinterpret_cast<BYTE*>(Buf), &Size);
  // A value of another type or one that did not fit must not leave bytes behind.
  if (Status != ERROR_SUCCESS || Type != REG_SZ) std::memset(Buf, 0, kNameBufferSize);
  Buf[kNameBufferSize - 1] = '\0';
  StrUpperCase(Buf, true);
  return Buf;
}

const char* LocalComputerName() {
  // Not in a global initialiser: in the window library that runs inside DllMain, under
  // the loader lock, where no registry may be read. Never freed: a worker that a stop
  // gave up on may still read it while the process ends.
  static const char* const Name = ReadComputerNameKey(HKEY_LOCAL_MACHINE, kComputerNameKey);
  return Name;
}

const char* SkipBackslashes(const char* Name) {
  if (!Name) return nullptr;
  while (*Name == '\\') ++Name;
  return Name;
}

void MakeNetbiosName(const char* Name, unsigned char (&Out)[kNetbiosNameSize]) {
  std::memset(Out, ' ', kNetbiosNameSize);
  const size_t Len = StrLength(Name);
  std::memcpy(Out, Name ? Name : "", Len < kNetbiosNameSize ? Len : kNetbiosNameSize);
}

std::string FormatMacAddress(const unsigned char* Address) {
  TFmtArg Args[kMacBytes] = {0, 0, 0, 0, 0, 0};
  for (size_t i = 0; i < kMacBytes; ++i) Args[i] = TFmtArg(static_cast<int32_t>(Address[i]));
  return FormatMsg(kMacFormat, Args, kMacBytes);
}

int32_t ShareKindOfNetType(uint32_t NetType) {
  switch (NetType) {
    case kStypeDiskTree:
      return skDisk;
    case kStypePrintQueue:
      return skPrint;
    case kStypeDevice:
      return skDevice;
    case kStypeIpc:
      return skIPC;
    default:
      return skUnknown;
  }
}

int32_t ShareKindOfResourceType(uint32_t ResourceType) {
  switch (ResourceType) {
    case RESOURCETYPE_DISK:
      return skDisk;
    case RESOURCETYPE_PRINT:
      return skPrint;
    default:
      return skUnknown;
  }
}
