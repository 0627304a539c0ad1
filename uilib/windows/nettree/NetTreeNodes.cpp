// How the network tree window shows one scanner record.
#include "uilib/windows/nettree/NetTreeNodes.h"

#include <cstdint>

#include "common/VelBinUtils.h"
#include "uilib/images/TreeImages.h"

namespace {

// One part of a UNC name: not empty, not "." or "..", no separator or drive colon.
bool IsNetNamePart(const std::string& Part) {
  if (Part.empty() || Part == "." || Part == "..") return false;
  return Part.find_first_of("\\/:") == std::string::npos;
}

}  // namespace

bool IsOpenableNetName(const std::string& Name) {
  if (Name.size() < 3 || Name[0] != '\\' || Name[1] != '\\') return false;
  const std::string Rest = Name.substr(2);
  const size_t Slash = Rest.find('\\');
  if (Slash == std::string::npos) return IsNetNamePart(Rest);
  return IsNetNamePart(Rest.substr(0, Slash)) && IsNetNamePart(Rest.substr(Slash + 1));
}

std::string NetNodeText(const char* RemoteName) {
  const std::string Name = RemoteName ? RemoteName : "";
  const size_t Last = Name.rfind('\\');
  if (Last == std::string::npos || Last == 0) return Name;
  return Name.substr(Last + 1);
}

int NetNodeImage(const TNetNode& Node) {
  if (Node.DisplayType != DisplayTypeShare) return Node.DisplayType;
  switch (Node.Kind) {
    case skUnknown: return imgNodeShareUnknown;
    case skDisk: return imgNodeShare;
    case skPrint: return imgNodePrintShare;
    case skIPC: return imgNodeIpcShare;
    default: return imgNodeGeneric;
  }
}

const char* NetNodeInfoText(const TNetNode& Node, int Bit) {
  const auto Mask = static_cast<uint32_t>(Node.InfoMask);
  const auto Wanted = static_cast<uint32_t>(Bit);
  if (!Node.InfoTexts || Wanted == 0 || !HasAllBits(Mask, Wanted)) return nullptr;
  // The texts follow the set bits in increasing order: this one comes after those below.
  return Node.InfoTexts[BitCount(Mask & (Wanted - 1))];
}
