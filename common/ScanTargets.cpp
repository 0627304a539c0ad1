// The port scanner's target lists: names, addresses and address ranges.
#include "common/ScanTargets.h"

#include <optional>

namespace {

bool IsBlank(char C) {
  return C == ' ' || C == '\t' || C == '\r' || C == '\n' || C == '\b';
}

std::string_view Trim(std::string_view S) {
  while (!S.empty() && IsBlank(S.front())) S.remove_prefix(1);
  while (!S.empty() && IsBlank(S.back())) S.remove_suffix(1);
  return S;
}

bool IsDigit(char C) {
  return C >= '0' && C <= '9';
}

// A decimal number of 1 to MaxDigits digits. A leading zero is refused: the system's
// address parser reads "010" as octal, and a range must not mean two things.
std::optional<uint32_t> Number(std::string_view S, size_t MaxDigits) {
  if (S.empty() || S.size() > MaxDigits || (S.size() > 1 && S.front() == '0')) return std::nullopt;
  uint32_t Value = 0;
  for (char C : S) {
    if (!IsDigit(C)) return std::nullopt;
    Value = Value * 10 + static_cast<uint32_t>(C - '0');
  }
  return Value;
}

std::optional<uint32_t> Octet(std::string_view S) {
  const auto Value = Number(S, 3);
  if (!Value || *Value > 255) return std::nullopt;
  return Value;
}

// Exactly "a.b.c.d" with four decimal octets.
std::optional<uint32_t> Address(std::string_view S) {
  uint32_t Result = 0;
  for (int Part = 0; Part < 4; ++Part) {
    const size_t Dot = Part < 3 ? S.find('.') : S.size();
    if (Dot == std::string_view::npos) return std::nullopt;
    const auto Value = Octet(S.substr(0, Dot));
    if (!Value) return std::nullopt;
    Result = (Result << 8) | *Value;
    S.remove_prefix(Part < 3 ? Dot + 1 : Dot);
  }
  return Result;
}

// Digits and dots with at least one dot: the start of an address, not of a name.
bool IsDottedNumber(std::string_view S) {
  bool Dot = false;
  for (char C : S) {
    if (C == '.') Dot = true;
    else if (!IsDigit(C)) return false;
  }
  return Dot;
}

TScanTarget Block(std::string_view Text, uint64_t First, uint64_t Last) {
  TScanTarget T;
  T.Text = Text;
  if (Last < First) {
    T.Kind = TScanTargetKind::Malformed;
  } else if (Last - First + 1 > MaxScanTargetHosts) {
    T.Kind = TScanTargetKind::TooMany;
  } else {
    T.Kind = TScanTargetKind::Addresses;
    T.First = static_cast<uint32_t>(First);
    T.Last = static_cast<uint32_t>(Last);
  }
  return T;
}

TScanTarget Malformed(std::string_view Text) {
  TScanTarget T;
  T.Kind = TScanTargetKind::Malformed;
  T.Text = Text;
  return T;
}

// "a.b.c.d/nn". Administrators type the address they have in mind with its prefix
// ("192.168.1.77/24"), so host bits set in it are dropped: the network is meant.
TScanTarget Network(std::string_view Text, size_t Slash) {
  const auto Base = Address(Trim(Text.substr(0, Slash)));
  const auto Prefix = Number(Trim(Text.substr(Slash + 1)), 2);
  if (!Base || !Prefix || *Prefix < MinScanTargetPrefix || *Prefix > MaxScanTargetPrefix) return Malformed(Text);
  const uint64_t Size = uint64_t{1} << (MaxScanTargetPrefix - *Prefix);
  const uint64_t First = *Base & ~(Size - 1);
  const uint64_t Last = First + Size - 1;
  // A /31 is a point-to-point link: both addresses are hosts.
  if (Size <= 2) return Block(Text, First, Last);
  return Block(Text, First + 1, Last - 1);
}

// "a.b.c.d-e" or "a.b.c.d-a.b.c.e".
TScanTarget Range(std::string_view Text, size_t Dash) {
  const auto First = Address(Trim(Text.substr(0, Dash)));
  const std::string_view End = Trim(Text.substr(Dash + 1));
  if (!First) return Malformed(Text);
  if (const auto Last = Address(End)) return Block(Text, *First, *Last);
  if (const auto LastOctet = Octet(End)) return Block(Text, *First, (*First & ~uint32_t{0xFF}) | *LastOctet);
  return Malformed(Text);
}

TScanTarget Entry(std::string_view Text) {
  if (const size_t Slash = Text.find('/'); Slash != std::string_view::npos) return Network(Text, Slash);
  if (const size_t Dash = Text.find('-'); Dash != std::string_view::npos && IsDottedNumber(Trim(Text.substr(0, Dash))))
    return Range(Text, Dash);
  if (const auto One = Address(Text)) return Block(Text, *One, *One);
  TScanTarget Name;
  Name.Text = Text;
  return Name;
}

}  // namespace

std::vector<TScanTarget> ParseScanTargets(std::string_view Text) {
  std::vector<TScanTarget> Targets;
  while (!Text.empty()) {
    const size_t End = Text.find_first_of(";,");
    const std::string_view Item = Trim(Text.substr(0, End));
    if (!Item.empty()) Targets.push_back(Entry(Item));
    if (End == std::string_view::npos) break;
    Text.remove_prefix(End + 1);
  }
  return Targets;
}

std::string DottedAddress(uint32_t Address) {
  std::string S;
  for (int Shift = 24; Shift >= 0; Shift -= 8) {
    if (Shift < 24) S += '.';
    S += std::to_string((Address >> Shift) & 0xFF);
  }
  return S;
}
