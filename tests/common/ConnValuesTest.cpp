// Connection values: address and end texts of both families, and which rows are the same
// connection; portable, so it also runs natively under the sanitizers.
#include "common/ConnValues.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TConnRow V6(const uint8_t (&Local)[16], uint32_t Scope = 0, int32_t Port = 0) {
  TConnRow Row{};
  Row.Kind = ckTcp;
  Row.Family = cfIPv6;
  std::memcpy(Row.LocalAddr6, Local, 16);
  Row.LocalScope = Scope;
  Row.LocalPort = Port;
  return Row;
}

TEST(ConnValuesTest, IPv6AddressesInTheirShortestForm) {
  const struct {
    uint8_t Addr[16];
    uint32_t Scope;
    const char* Text;
  } Cases[] = {
      {{}, 0, "::"},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 0, "::1"},
      {{0, 1}, 0, "1::"},
      {{0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 0, "2001:db8::1"},
      // One zero group is written, not shortened.
      {{0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}, 0, "2001:db8:0:1:1:1:1:1"},
      // The longest run of zero groups goes; of two as long, the first.
      {{0x20, 0x01, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}, 0, "2001:0:0:1::1"},
      {{0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}, 0, "2001:db8::1:0:0:1"},
      // Lower case, no leading zeros.
      {{0x20, 0x01, 0x0D, 0xB8, 0x00, 0xAB, 0x0F, 0x00, 0, 0, 0, 0, 0, 0, 0xAB, 0xCD}, 0, "2001:db8:ab:f00::abcd"},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 192, 0, 2, 1}, 0, "::ffff:192.0.2.1"},
      {{0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 3, "fe80::1%3"},
  };
  for (const auto& C : Cases) EXPECT_EQ(ConnAddrText(V6(C.Addr, C.Scope), true), C.Text);
}

TEST(ConnValuesTest, EndsBracketIPv6AddressesOnly) {
  TConnRow V4{};
  V4.Kind = ckTcp;
  const uint8_t Local[4] = {10, 0, 0, 5}, Remote[4] = {192, 168, 1, 9};
  std::memcpy(&V4.LocalAddr, Local, 4);
  std::memcpy(&V4.RemoteAddr, Remote, 4);
  V4.LocalPort = 2000;
  V4.RemotePort = 80;
  EXPECT_EQ(ConnEndText(V4, true), "10.0.0.5:2000");
  EXPECT_EQ(ConnEndText(V4, false), "192.168.1.9:80");

  const uint8_t Loop[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const uint8_t LinkLocal[16] = {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
  TConnRow Row = V6(Loop, 0, 5000);
  std::memcpy(Row.RemoteAddr6, LinkLocal, 16);
  Row.RemoteScope = 11;
  Row.RemotePort = 49152;
  EXPECT_EQ(ConnEndText(Row, true), "[::1]:5000");
  EXPECT_EQ(ConnEndText(Row, false), "[fe80::2%11]:49152");
}

// The key is kind, family and both ends of that family (scopes included); the state and
// the owner are values of the connection, not part of it.
TEST(ConnValuesTest, TheSameConnectionIsTheSameKindFamilyAndEnds) {
  const uint8_t Loop[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const TConnRow Base = V6(Loop, 0, 80);
  const struct {
    const char* What;
    void (*Change)(TConnRow&);
    bool Same;
  } Cases[] = {
      {"state", [](TConnRow& R) { R.ConnState = 11; }, true},
      {"owner", [](TConnRow& R) { R.ProcessId = 40, R.ProcessName = "a.exe"; }, true},
      {"kind", [](TConnRow& R) { R.Kind = ckUdp; }, false},
      {"family", [](TConnRow& R) { R.Family = cfIPv4; }, false},
      {"local address", [](TConnRow& R) { R.LocalAddr6[0] = 0x20; }, false},
      {"remote address", [](TConnRow& R) { R.RemoteAddr6[15] = 1; }, false},
      {"local scope", [](TConnRow& R) { R.LocalScope = 2; }, false},
      {"remote scope", [](TConnRow& R) { R.RemoteScope = 2; }, false},
      {"remote port", [](TConnRow& R) { R.RemotePort = 1; }, false},
      // The fields of the other family are not looked at.
      {"IPv4 fields of an IPv6 row", [](TConnRow& R) { R.LocalAddr = 1; }, true},
  };
  for (const auto& C : Cases) {
    TConnRow Other = Base;
    C.Change(Other);
    EXPECT_EQ(Base.SameConnection(Other), C.Same) << C.What;
    EXPECT_EQ(Other.SameConnection(Base), C.Same) << C.What;
  }
  TConnRow V4{};
  V4.Kind = ckTcp;
  V4.LocalPort = 80;
  TConnRow V4Other = V4;
  V4Other.LocalAddr6[0] = 1;
  EXPECT_TRUE(V4.SameConnection(V4Other)) << "IPv6 fields of an IPv4 row";
  V4Other.RemoteAddr = 5;
  EXPECT_FALSE(V4.SameConnection(V4Other));
}

TEST(ConnValuesTest, ARecordsValuesAndItsNameAreCopied) {
  TConnInfo Conn{};
  Conn.Kind = ckUdp;
  Conn.LocalPort = 53;
  Conn.Family = cfIPv6;
  Conn.LocalAddr6[15] = 1;
  Conn.LocalScope = 4;
  Conn.ProcessId = 40;
  char Name[] = "dns.exe";
  Conn.ProcessName = Name;
  const TConnRow Row = ConnRowOf(Conn);
  EXPECT_EQ(ConnEndText(Row, true), "[::1%4]:53");
  EXPECT_EQ(Row.ProcessId, 40u);
  EXPECT_EQ(Row.ProcessName, "dns.exe");
  Conn.ProcessName = nullptr;
  EXPECT_EQ(ConnRowOf(Conn).ProcessName, "");
}

}  // namespace
