// The port scanner's target lists: names, addresses, networks and ranges, what is
// refused and the per-entry limit; portable, so it also runs natively under the
// sanitizers.
#include "common/ScanTargets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using K = TScanTargetKind;

// One entry as "kind text [first..last]" for comparing whole lists at once.
std::string Show(const TScanTarget& T) {
  // Each kind prints differently. An address entry shows its first and last address even when they
  // are equal, and the other kinds show the kept entry text in quotes. One string then carries
  // both kind and content, so whole lists compare with a single equality.
  switch (T.Kind) {
    case K::Name: return "name \"" + T.Text + "\"";
    case K::Addresses: return DottedAddress(T.First) + ".." + DottedAddress(T.Last);
    case K::Malformed: return "malformed \"" + T.Text + "\"";
    case K::TooMany: return "too many \"" + T.Text + "\"";
  }
  // This is reached only for a kind outside the four cases, and "?" then fails any comparison.
  return "?";
}

// Keeps the order and count that ParseScanTargets gives, so a wrong, missing or extra entry all
// show in one comparison.
std::vector<std::string> Shown(const std::string& Text) {
  std::vector<std::string> Out;
  for (const TScanTarget& T : ParseScanTargets(Text)) Out.push_back(Show(T));
  return Out;
}

struct TCase {
  const char* Text;
  std::vector<std::string> Expected;
};

TEST(ScanTargets, SingleEntries) {
  const TCase Cases[] = {
      // Names, including texts the system may still read as an address.
      {"server", {"name \"server\""}},
      {"my-pc", {"name \"my-pc\""}},
      {"10-pc", {"name \"10-pc\""}},
      {"host-1.example.com", {"name \"host-1.example.com\""}},
      {"10.1", {"name \"10.1\""}},
      {"010.0.0.1", {"name \"010.0.0.1\""}},
      {"1.2.3.256", {"name \"1.2.3.256\""}},
      {"\\\\server", {"name \"\\\\server\""}},
      // Addresses.
      {"192.168.1.7", {"192.168.1.7..192.168.1.7"}},
      {"0.0.0.0", {"0.0.0.0..0.0.0.0"}},
      {"255.255.255.255", {"255.255.255.255..255.255.255.255"}},
      // Networks: without network and broadcast below /31.
      {"192.168.1.0/24", {"192.168.1.1..192.168.1.254"}},
      {"192.168.1.77/24", {"192.168.1.1..192.168.1.254"}},  // host bits dropped
      {"10.0.0.4/30", {"10.0.0.5..10.0.0.6"}},
      {"10.0.0.4/31", {"10.0.0.4..10.0.0.5"}},
      {"10.0.0.5/31", {"10.0.0.4..10.0.0.5"}},
      {"10.0.0.9/32", {"10.0.0.9..10.0.0.9"}},
      {"172.16.200.1/16", {"172.16.0.1..172.16.255.254"}},
      {"255.255.255.255/24", {"255.255.255.1..255.255.255.254"}},
      {"0.0.0.0/24", {"0.0.0.1..0.0.0.254"}},
      // Ranges.
      {"10.0.0.1-20", {"10.0.0.1..10.0.0.20"}},
      {"10.0.0.0-255", {"10.0.0.0..10.0.0.255"}},
      {"10.0.0.7-7", {"10.0.0.7..10.0.0.7"}},
      {"10.0.0.250-10.0.1.5", {"10.0.0.250..10.0.1.5"}},
      {"10.0.0.3-10.0.0.3", {"10.0.0.3..10.0.0.3"}},
      {"255.255.255.254-255", {"255.255.255.254..255.255.255.255"}},
      {"10.0.0.1 - 10.0.0.4", {"10.0.0.1..10.0.0.4"}},
      {"10.0.0.0 / 30", {"10.0.0.1..10.0.0.2"}},
  };
  for (const TCase& C : Cases) EXPECT_EQ(Shown(C.Text), C.Expected) << C.Text;
}

// Each text is shaped like an address, network or range but breaks it: an empty side, a reversed
// or oversized range, a prefix outside 16..32, leading zeros or letters before "/". Each must come
// back as one refused entry with its text unchanged and no hosts, not as a host name.
TEST(ScanTargets, RangeSyntaxThatIsNoRangeIsRefused) {
  for (const char* Text : {"1.2.3.4-", "1.2.3.4-x", "1.2.3-5", "1.2.3.4-5-6", "1.2.3.4-256", "1.2.3.4-05",
                           "1.2.3.4-1.2.3", "1.2.3.10-9", "1.2.3.10-1.2.3.9", "1.2.3.4-pc", "10.0.0.1-10.0.0.300",
                           "1.2.3/24", "1.2.3.4/", "/24", "1.2.3.4/15", "1.2.3.4/33", "1.2.3.4/0", "1.2.3.4/024",
                           "1.2.3.4/x", "1.2.3.4/24/24", "a.b.c.d/24", "010.0.0.0/24", "1.2.3.04-9", "http://host"}) {
    const auto Targets = ParseScanTargets(Text);
    // The assert ends this text's checks before Targets[0] is read from a result of the wrong
    // size.
    ASSERT_EQ(Targets.size(), 1u) << Text;
    EXPECT_EQ(Targets[0].Kind, K::Malformed) << Text;
    EXPECT_EQ(Targets[0].Text, Text);
    EXPECT_TRUE(Targets[0].Refused());
    EXPECT_EQ(Targets[0].Count(), 0u);
  }
}

TEST(ScanTargets, AnEntryHoldsAtMost65536Hosts) {
  const struct {
    const char* Text;
    K Kind;
    uint32_t Count;
  } Cases[] = {
      {"10.0.0.0/16", K::Addresses, 65534},
      {"10.0.0.0-10.0.255.255", K::Addresses, 65536},
      {"10.0.0.1-10.1.0.0", K::Addresses, 65536},
      {"10.0.0.0-10.1.0.0", K::TooMany, 0},
      {"0.0.0.0-255.255.255.255", K::TooMany, 0},
  };
  for (const auto& C : Cases) {
    const auto Targets = ParseScanTargets(C.Text);
    ASSERT_EQ(Targets.size(), 1u) << C.Text;
    EXPECT_EQ(Targets[0].Kind, C.Kind) << C.Text;
    EXPECT_EQ(Targets[0].Count(), C.Count) << C.Text;
    EXPECT_EQ(Targets[0].Text, C.Text);
  }
}

// Entries split at ";" and ",", blanks including CR and LF are trimmed, and empty pieces drop out.
// A refused entry keeps its place among the good ones.
TEST(ScanTargets, ListsKeepTheirOrderAndSkipEmptyEntries) {
  const TCase Cases[] = {
      {"alpha;10.0.0.1-3,beta", {"name \"alpha\"", "10.0.0.1..10.0.0.3", "name \"beta\""}},
      {"  alpha ;\t10.0.0.0/30 ,\r\n beta  ", {"name \"alpha\"", "10.0.0.1..10.0.0.2", "name \"beta\""}},
      {";;alpha,, ;beta;", {"name \"alpha\"", "name \"beta\""}},
      {"1.2.3.4-; 10.0.0.0-10.1.0.0 ;host",
       {"malformed \"1.2.3.4-\"", "too many \"10.0.0.0-10.1.0.0\"", "name \"host\""}},
      {"10.0.0.1,10.0.0.1", {"10.0.0.1..10.0.0.1", "10.0.0.1..10.0.0.1"}},  // duplicates are the engine's to skip
      {"", {}},
      {" ; , \r\n", {}},
  };
  for (const TCase& C : Cases) EXPECT_EQ(Shown(C.Text), C.Expected) << C.Text;
}

TEST(ScanTargets, DottedAddressWritesEachOctetInDecimal) {
  EXPECT_EQ(DottedAddress(0), "0.0.0.0");
  // The first octet comes from the highest byte: 0x0A00FF01 splits into 0x0A, 0x00, 0xFF and 0x01,
  // that is 10, 0, 255 and 1.
  EXPECT_EQ(DottedAddress(0x0A00FF01), "10.0.255.1");
  EXPECT_EQ(DottedAddress(0xFFFFFFFF), "255.255.255.255");
}

}  // namespace
