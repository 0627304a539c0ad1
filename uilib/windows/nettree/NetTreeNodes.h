// How the network tree window shows one scanner record: its node text and image, the
// text of each host-detail column, and which names the shell may open.
#pragma once

#include <string>

#include "common/DatShare.h"

constexpr int32_t DisplayTypeServer = 2;  // RESOURCEDISPLAYTYPE_SERVER: a host
constexpr int32_t DisplayTypeShare = 3;   // RESOURCEDISPLAYTYPE_SHARE

// True for a name the shell may open: \\server or \\server\share, where neither part is
// empty, "." or "..", nor holds a backslash, slash or colon.
bool IsOpenableNetName(const std::string& Name);
// A node's text: the name after its last backslash, unless that is the first character.
std::string NetNodeText(const char* RemoteName);
// A node's image: shares by their kind, anything else by its display type.
int NetNodeImage(const TNetNode& Node);
// The text of the host-detail column of Bit for Node, or nil (not present, or found empty).
const char* NetNodeInfoText(const TNetNode& Node, int Bit);
