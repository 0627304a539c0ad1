// Texts of a connection record's addresses, as the window and the log show them.
#include "common/ConnValues.h"

#include <cstring>

#include "common/Hashing.h"

namespace {

std::string Dotted(uint32_t Addr) {
  // Network order in memory: byte 0 is the first number.
  unsigned char B[4];
  std::memcpy(B, &Addr, 4);
  return std::to_string(B[0]) + "." + std::to_string(B[1]) + "." + std::to_string(B[2]) + "." + std::to_string(B[3]);
}

// RFC 5952: lower-case hex, no leading zeros, the longest run (first of equals) of two
// or more zero groups as "::", and an IPv4-mapped address with its dotted tail.
std::string Ipv6Text(const uint8_t (&A)[16]) {
  uint16_t G[8];
  // Groups are built big-endian from byte pairs: bytes 0x20, 0x01 give group 0x2001.
  for (int I = 0; I < 8; ++I) G[I] = static_cast<uint16_t>(A[2 * I] << 8 | A[2 * I + 1]);
  // Five zero groups and then 0xFFFF mark an IPv4-mapped address, written as "::ffff:" plus its
  // last four bytes dotted.
  const bool Mapped = G[0] == 0 && G[1] == 0 && G[2] == 0 && G[3] == 0 && G[4] == 0 && G[5] == 0xFFFF;
  if (Mapped) {
    uint32_t V4;
    std::memcpy(&V4, A + 12, 4);
    return "::ffff:" + Dotted(V4);
  }
  int BestStart = -1, BestLen = 0;
  // The longest run of zero groups is found; the strict comparison keeps the first of equal runs.
  // For 1:0:0:2:0:0:0:3 the run starts at group 4 with length 3.
  for (int I = 0; I < 8;) {
    if (G[I] != 0) {
      ++I;
      continue;
    }
    int J = I;
    while (J < 8 && G[J] == 0) ++J;
    if (J - I > BestLen) BestStart = I, BestLen = J - I;
    I = J;
  }
  // A single zero group is not shortened and is written as "0".
  if (BestLen < 2) BestStart = -1;
  static constexpr char Hex[] = "0123456789abcdef";
  std::string Text;
  for (int I = 0; I < 8; ++I) {
    if (I == BestStart) {
      Text += "::";
      // The loop's own increment then steps past the last group of the run.
      I += BestLen - 1;
      continue;
    }
    // No separator is added after "::", so 2001:db8:0:0:0:0:0:1 becomes "2001:db8::1".
    if (!Text.empty() && Text.back() != ':') Text += ':';
    bool Started = false;
    for (int Shift = 12; Shift >= 0; Shift -= 4) {
      const int Digit = G[I] >> Shift & 0xF;
      // Leading zero digits are skipped, but the last digit is always written, so group 0 gives
      // "0" and group 0x0db8 gives "db8".
      if (Digit || Started || Shift == 0) Text += Hex[Digit], Started = true;
    }
  }
  return Text;
}

}  // namespace

bool TConnRow::SameConnection(const TConnRow& Other) const {
  // State and owning process are left out, so a connection that changes state is still the same
  // one.
  if (Kind != Other.Kind || Family != Other.Family || LocalPort != Other.LocalPort || RemotePort != Other.RemotePort)
    return false;
  if (Family == cfIPv6)
    return std::memcmp(LocalAddr6, Other.LocalAddr6, 16) == 0 && std::memcmp(RemoteAddr6, Other.RemoteAddr6, 16) == 0 &&
           LocalScope == Other.LocalScope && RemoteScope == Other.RemoteScope;
  // For IPv4 only the 32-bit addresses count; the IPv6 arrays and scopes are ignored.
  return LocalAddr == Other.LocalAddr && RemoteAddr == Other.RemoteAddr;
}

size_t ConnKeyHash(const TConnRow& R) {
  // Only fields that SameConnection compares feed the hash, so rows it calls equal hash alike; the
  // ports sit at different shifts so that swapping them changes the value.
  uint64_t H = (static_cast<uint64_t>(static_cast<uint32_t>(R.LocalPort)) << 40) ^
               (static_cast<uint64_t>(static_cast<uint32_t>(R.RemotePort)) << 16) ^ static_cast<uint32_t>(R.Kind);
  if (R.Family != cfIPv6) return static_cast<size_t>(HashMix(H ^ (static_cast<uint64_t>(R.LocalAddr) << 32) ^ R.RemoteAddr));
  uint64_t Words[4];
  // Copying into 64-bit words avoids unaligned reads from the byte arrays.
  std::memcpy(Words, R.LocalAddr6, 16);
  std::memcpy(Words + 2, R.RemoteAddr6, 16);
  // Scopes and a fixed constant are mixed in before the four address words, each folded in with
  // its own HashMix.
  H = HashMix(H ^ (static_cast<uint64_t>(R.LocalScope) << 32 | R.RemoteScope) ^ 0x9E3779B97F4A7C15ull);
  for (uint64_t W : Words) H = HashMix(H ^ W);
  return static_cast<size_t>(H);
}

TConnRow ConnRowOf(const TConnInfo& Conn) {
  // The row is value-initialized, so ProcessName stays empty when the record has no name.
  TConnRow Row{};
  Row.Kind = Conn.Kind;
  Row.LocalAddr = Conn.LocalAddr;
  Row.LocalPort = Conn.LocalPort;
  Row.RemoteAddr = Conn.RemoteAddr;
  Row.RemotePort = Conn.RemotePort;
  Row.ConnState = Conn.ConnState;
  Row.Family = Conn.Family;
  std::memcpy(Row.LocalAddr6, Conn.LocalAddr6, 16);
  std::memcpy(Row.RemoteAddr6, Conn.RemoteAddr6, 16);
  Row.LocalScope = Conn.LocalScope;
  Row.RemoteScope = Conn.RemoteScope;
  Row.ProcessId = Conn.ProcessId;
  if (Conn.ProcessName) Row.ProcessName = Conn.ProcessName;
  return Row;
}

std::string ConnAddrText(const TConnRow& Row, bool Local) {
  if (Row.Family != cfIPv6) return Dotted(Local ? Row.LocalAddr : Row.RemoteAddr);
  std::string Text = Ipv6Text(Local ? Row.LocalAddr6 : Row.RemoteAddr6);
  const uint32_t Scope = Local ? Row.LocalScope : Row.RemoteScope;
  // A nonzero scope is added as a suffix, as in "fe80::1%12".
  if (Scope != 0) Text += "%" + std::to_string(Scope);
  return Text;
}

std::string ConnEndText(const TConnRow& Row, bool Local) {
  const std::string Port = std::to_string(Local ? Row.LocalPort : Row.RemotePort);
  if (Row.Family == cfIPv6) return "[" + ConnAddrText(Row, Local) + "]:" + Port;
  return ConnAddrText(Row, Local) + ":" + Port;
}
