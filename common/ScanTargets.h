// What the port scanner is told to scan: host names, IPv4 addresses, address ranges
// and lists of them, as typed in the host name box or set in DefaultHostName.
// Portable: nothing here needs <windows.h>.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The most hosts one entry may give: a /16 of addresses, network and broadcast included.
constexpr uint32_t MaxScanTargetHosts = 65536;
// The widest network an entry may name ("a.b.c.d/16"); the narrowest is /32.
constexpr int MinScanTargetPrefix = 16;
constexpr int MaxScanTargetPrefix = 32;

enum class TScanTargetKind {
  Name,       // a host name (or an address form other than a.b.c.d) to be resolved
  Addresses,  // First..Last
  Malformed,  // range syntax that is not a valid range
  TooMany,    // a valid range of more than MaxScanTargetHosts addresses
};

struct TScanTarget {
  TScanTargetKind Kind = TScanTargetKind::Name;
  std::string Text;    // the entry as written, without the blanks around it
  uint32_t First = 0;  // Addresses: the first and last address, host byte order
  uint32_t Last = 0;

  bool Refused() const { return Kind == TScanTargetKind::Malformed || Kind == TScanTargetKind::TooMany; }
  // Addresses in the block (0 for other kinds).
  uint32_t Count() const { return Kind == TScanTargetKind::Addresses ? Last - First + 1 : 0; }
};

// Entries are separated by ";" or ","; blanks (space, tab, CR, LF, backspace) around an
// entry are dropped and empty entries skipped. An entry is:
//   a.b.c.d            one address
//   a.b.c.d/nn         the network of that prefix (16 to 32), without its network and
//                      broadcast addresses below /31
//   a.b.c.d-e          a.b.c.d to a.b.c.e
//   a.b.c.d-a.b.c.e    a full range
// Anything with a "/", or with a "-" after a dotted number ("10.1.2.3-"), is range
// syntax and Malformed unless it is one of these forms; other texts ("my-pc", "10.1")
// are names. Ranges are kept as blocks: nothing is expanded here.
std::vector<TScanTarget> ParseScanTargets(std::string_view Text);

// "a.b.c.d" for an address in host byte order.
std::string DottedAddress(uint32_t Address);
