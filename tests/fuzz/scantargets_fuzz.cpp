// libFuzzer target: the port scanner's target lists on arbitrary text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/ScanTargets.h"

namespace {

void Check(bool Ok) {
  if (!Ok) std::abort();
}

bool IsBlank(char C) {
  return C == ' ' || C == '\t' || C == '\r' || C == '\n' || C == '\b';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
  const auto Targets = ParseScanTargets(Text);

  size_t Separators = 0;
  for (char C : Text) Separators += C == ';' || C == ',';
  Check(Targets.size() <= Separators + 1);

  for (const TScanTarget& T : Targets) {
    // Entries are non-empty, trimmed and never hold a separator.
    Check(!T.Text.empty() && !IsBlank(T.Text.front()) && !IsBlank(T.Text.back()));
    Check(T.Text.find_first_of(";,") == std::string::npos);
    Check(Text.find(T.Text) != std::string_view::npos);
    Check(T.Refused() == (T.Kind == TScanTargetKind::Malformed || T.Kind == TScanTargetKind::TooMany));

    // An entry read again on its own is the same entry.
    const auto Again = ParseScanTargets(T.Text);
    Check(Again.size() == 1 && Again[0].Kind == T.Kind && Again[0].Text == T.Text);
    Check(Again[0].First == T.First && Again[0].Last == T.Last);

    if (T.Kind == TScanTargetKind::Addresses) {
      Check(T.First <= T.Last);
      Check(T.Count() >= 1 && T.Count() <= MaxScanTargetHosts);
      // The block written as a full range gives the same block.
      const auto Range = ParseScanTargets(DottedAddress(T.First) + "-" + DottedAddress(T.Last));
      Check(Range.size() == 1 && Range[0].Kind == TScanTargetKind::Addresses);
      Check(Range[0].First == T.First && Range[0].Last == T.Last);
    } else {
      Check(T.Count() == 0);
    }
  }
  return 0;
}
