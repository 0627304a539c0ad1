// Number texts, heap strings and the message formatter (runs natively and under Wine).
#include "common/VelStrUtils.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Owns a PChar a test gets back, so a failing assertion does not leak.
struct TOwned {
  PChar P;
  explicit TOwned(PChar S) : P(S) {}
  ~TOwned() { StrFree(P); }
  TOwned(const TOwned&) = delete;
  TOwned& operator=(const TOwned&) = delete;
  std::string Str() const { return P ? std::string(P) : std::string("<nil>"); }
};

int Sign(int V) { return (V > 0) - (V < 0); }

}  // namespace

TEST(NumToStr, DecimalWithSignAndNoPadding) {
  const struct {
    int32_t Value;
    const char* Text;
  } Cases[] = {
      {0, "0"},          {7, "7"},
      {-5, "-5"},        {1234, "1234"},
      {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"},
  };
  for (const auto& C : Cases) EXPECT_EQ(NumToStr(C.Value), C.Text) << C.Value;
}

TEST(NumToHex, UpperCaseSixtyFourBitWithPadding) {
  const struct {
    int64_t Value;
    int Digits;
    const char* Text;
  } Cases[] = {
      {0, 0, "0"},
      {255, 0, "FF"},
      {255, 4, "00FF"},
      {0xABCDEF, 2, "ABCDEF"},  // never cut
      {1, 32, "00000000000000000000000000000001"},
      {1, 33, "1"},               // above 32 counts as 0
      {1, 1000, "1"},
      {-1, 0, "FFFFFFFFFFFFFFFF"},  // a negative 32-bit value is sign-extended
      {int32_t(-2), 4, "FFFFFFFFFFFFFFFE"},
      {INT32_MIN, 0, "FFFFFFFF80000000"},
      {INT64_MIN, 0, "8000000000000000"},
      {-1, 20, "0000FFFFFFFFFFFFFFFF"},
  };
  for (const auto& C : Cases) EXPECT_EQ(NumToHex(C.Value, C.Digits), C.Text) << C.Value << " " << C.Digits;
}

TEST(TryStrToNum, SettingsIntegerSyntax) {
  const struct {
    const char* Text;
    bool Ok;
    int32_t Value;
  } Cases[] = {
      {"0x1F", true, 31},
      {"0X1f", true, 31},
      {"$10", true, 16},
      {"x1F", true, 31},
      {"X1F", true, 31},
      {" 12", true, 12},
      {"   -5", true, -5},
      {"-5", true, -5},
      {"+7", true, 7},
      {"-$10", true, -16},
      {"-0x10", true, -16},
      {"007", true, 7},
      {"2147483647", true, INT32_MAX},
      {"-2147483648", true, INT32_MIN},
      {"$7FFFFFFF", true, INT32_MAX},
      {"$FFFFFFFF", true, -1},  // hex gives the 32-bit pattern
      {"$000000010", true, 16},  // leading zeros do not overflow
      {"0", true, 0},
      {"-0", true, 0},
      // Failures.
      {"", false, 0},
      {" ", false, 0},
      {"12a", false, 0},
      {"12 ", false, 0},  // the whole text must be used
      {"1 2", false, 0},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999999999999", false, 0},
      {"$100000000", false, 0},
      {"- 5", false, 0},
      {"+-5", false, 0},
      {"-", false, 0},
      {"$", false, 0},
      {"0x", false, 0},
      {"$$1", false, 0},
      {"$G", false, 0},
      {"\t5", false, 0},  // only blanks lead
      {"1.5", false, 0},
  };
  for (const auto& C : Cases) {
    int32_t V = 12345;
    EXPECT_EQ(TryStrToNum(C.Text, V), C.Ok) << '"' << C.Text << '"';
    if (C.Ok) {
      EXPECT_EQ(V, C.Value) << '"' << C.Text << '"';
    }
    EXPECT_EQ(StrToNum(C.Text), C.Value) << '"' << C.Text << '"';
  }
  EXPECT_EQ(StrToNum(nullptr), 0);
  // A NUL inside the text is a character like any other, not an end.
  int32_t V = 0;
  EXPECT_FALSE(TryStrToNum(std::string_view("12\0" "3", 4), V));
}

TEST(StrLength, NilIsEmpty) {
  EXPECT_EQ(StrLength(nullptr), 0u);
  EXPECT_EQ(StrLength(""), 0u);
  EXPECT_EQ(StrLength("abc"), 3u);
}

TEST(StrDupMin, CopiesAndZeroFillsTheSpareRoom) {
  EXPECT_EQ(StrDupMin(nullptr, 0), nullptr);
  EXPECT_EQ(StrDupMin("", 0), nullptr);

  TOwned Plain(StrDupMin("abc"));
  ASSERT_NE(Plain.P, nullptr);
  EXPECT_EQ(Plain.Str(), "abc");

  // MinSize below the length changes nothing.
  TOwned Short(StrDupMin("abcdef", 2));
  EXPECT_EQ(Short.Str(), "abcdef");

  TOwned Room(StrDupMin("ab", 8));
  ASSERT_NE(Room.P, nullptr);
  EXPECT_EQ(Room.Str(), "ab");
  for (int i = 2; i <= 8; ++i) EXPECT_EQ(Room.P[i], '\0') << i;  // 8 characters plus the terminator

  // An empty source with room gives a zeroed buffer, not nil.
  TOwned Empty(StrDupMin(nullptr, 4));
  ASSERT_NE(Empty.P, nullptr);
  for (int i = 0; i <= 4; ++i) EXPECT_EQ(Empty.P[i], '\0') << i;
}

TEST(StrDup, NilForEmptyView) {
  EXPECT_EQ(StrDup(""), nullptr);
  TOwned S(StrDup(std::string_view("abcdef").substr(1, 3)));
  EXPECT_EQ(S.Str(), "bcd");
}

TEST(StrJoin, JoinsAndNilWhenBothEmpty) {
  char Empty[] = "";
  const struct {
    const char* A;
    const char* B;
    const char* Joined;  // nullptr for nil
  } Cases[] = {
      {nullptr, nullptr, nullptr}, {nullptr, "x", "x"}, {"x", nullptr, "x"},
      {"ab", "cd", "abcd"},        {Empty, nullptr, nullptr}, {Empty, "y", "y"},
  };
  for (const auto& C : Cases) {
    TOwned R(StrJoin(const_cast<PChar>(C.A), const_cast<PChar>(C.B), 0));
    if (!C.Joined) {
      EXPECT_EQ(R.P, nullptr);
    } else {
      ASSERT_NE(R.P, nullptr);
      EXPECT_STREQ(R.P, C.Joined);
      EXPECT_NE(R.P, C.A);  // always a new string
      EXPECT_NE(R.P, C.B);
    }
  }
}

// The free modes hand A (and B) over; the sanitizers and the heap catch a
// double or missing free, so these only need to run the paths.
TEST(StrJoin, FreeModesReleaseTheirInputs) {
  TOwned R1(StrJoin(StrDup("ab"), const_cast<PChar>("cd"), 1));
  EXPECT_EQ(R1.Str(), "abcd");
  TOwned R2(StrJoin(StrDup("ab"), StrDup("cd"), 2));
  EXPECT_EQ(R2.Str(), "abcd");
  TOwned R3(StrJoin(nullptr, StrDup("q"), 2));
  EXPECT_EQ(R3.Str(), "q");
  TOwned R4(StrJoin(nullptr, nullptr, 2));
  EXPECT_EQ(R4.P, nullptr);
  // A zero-length block handed over is freed too, not leaked.
  TOwned R5(StrJoin(StrDupMin(nullptr, 3), StrDup("z"), 2));
  EXPECT_EQ(R5.Str(), "z");
  // The same block as A and B is freed once.
  PChar Same = StrDup("w");
  TOwned R6(StrJoin(Same, Same, 2));
  EXPECT_EQ(R6.Str(), "ww");
  // Mode 0 leaves both alive and unchanged.
  TOwned A(StrDup("a")), B(StrDup("b"));
  TOwned R7(StrJoin(A.P, B.P, 0));
  EXPECT_EQ(R7.Str(), "ab");
  EXPECT_EQ(A.Str(), "a");
  EXPECT_EQ(B.Str(), "b");
}

TEST(StrUpperCase, InPlaceOrCopy) {
  TOwned S(StrDup("abc-1z"));
  PChar Copy = StrUpperCase(S.P, false);
  TOwned OwnedCopy(Copy);
  ASSERT_NE(Copy, nullptr);
  EXPECT_NE(Copy, S.P);
  EXPECT_STREQ(Copy, "ABC-1Z");
  EXPECT_STREQ(S.P, "abc-1z");  // source untouched

  EXPECT_EQ(StrUpperCase(S.P, true), S.P);
  EXPECT_STREQ(S.P, "ABC-1Z");

  EXPECT_EQ(StrUpperCase(nullptr, false), nullptr);
  EXPECT_EQ(StrUpperCase(nullptr, true), nullptr);
  char Empty[] = "";
  EXPECT_EQ(StrUpperCase(Empty, true), nullptr);
  EXPECT_EQ(StrUpperCase(Empty, false), nullptr);
}

TEST(StrCompare, EqualityAndOrder) {
  const struct {
    const char* A;
    const char* B;
    int Expected;  // exact value where the position is defined, else only its sign counts
    bool Exact;
  } Cases[] = {
      {"abc", "abc", 0, true},
      {nullptr, "", 0, true},
      {"", nullptr, 0, true},
      {nullptr, nullptr, 0, true},
      {"abc", "abd", -3, true},
      {"abd", "abc", 3, true},
      {"xbc", "abc", 1, true},
      {"", "abc", -1, false},
      {"abc", "", 1, false},
      {nullptr, "a", -1, false},
      {"ab", "abc", -1, false},
      {"abc", "ab", 1, false},
      {"a\xE9", "az", 2, true},  // bytes compare unsigned
      {"a", "a\x01", -1, false},
  };
  for (const auto& C : Cases) {
    const int R = StrCompare(C.A, C.B);
    const std::string Label = std::string(C.A ? C.A : "<nil>") + " vs " + (C.B ? C.B : "<nil>");
    if (C.Exact)
      EXPECT_EQ(R, C.Expected) << Label;
    else
      EXPECT_EQ(Sign(R), Sign(C.Expected)) << Label;
  }
}

TEST(StrTrimCopy, TrimsBlankCrLfBackspaceButNotTab) {
  const struct {
    const char* In;
    const char* Out;  // nullptr for nil
  } Cases[] = {
      {"  name  ", "name"},
      {"   ", nullptr},
      {"", nullptr},
      {nullptr, nullptr},
      {"\r\n\b x y \b\n\r", "x y"},
      {"\tname\t", "\tname\t"},
      {" \tname ", "\tname"},
      {"a", "a"},
      {"\b\b", nullptr},
  };
  for (const auto& C : Cases) {
    PChar In = const_cast<PChar>(C.In);
    TOwned R(StrTrimCopy(&In, false));
    if (!C.Out) {
      EXPECT_EQ(R.P, nullptr) << '"' << (C.In ? C.In : "<nil>") << '"';
    } else {
      ASSERT_NE(R.P, nullptr) << C.In;
      EXPECT_STREQ(R.P, C.Out);
      EXPECT_NE(R.P, C.In);
    }
    EXPECT_EQ(In, C.In);  // without Replace the source stays
  }
  EXPECT_EQ(StrTrimCopy(nullptr, true), nullptr);
}

TEST(StrTrimCopy, ReplaceSwapsInTheResultOnlyWhenThereIsOne) {
  PChar S = StrDup("  host \r\n");
  PChar R = StrTrimCopy(&S, true);
  EXPECT_EQ(R, S);  // the old block was freed and replaced
  EXPECT_STREQ(S, "host");
  StrFree(S);

  PChar Blank = StrDup(" \r\n ");
  PChar Before = Blank;
  EXPECT_EQ(StrTrimCopy(&Blank, true), nullptr);
  EXPECT_EQ(Blank, Before);  // left as it was
  EXPECT_STREQ(Blank, " \r\n ");
  StrFree(Blank);
  EXPECT_EQ(Blank, nullptr);
}

TEST(FormatMsg, Conversions) {
  const char* SysText = "Access is denied.";
  const std::string Owned = "s";
  const struct {
    const char* Format;
    std::vector<TFmtArg> Args;
    const char* Out;
  } Cases[] = {
      {"plain", {}, "plain"},
      {"Port %.3d open", {5}, "Port 005 open"},
      {"%.3d", {21}, "021"},
      {"%.3d", {1234}, "1234"},
      {"%.3d", {-5}, "0-5"},  // the sign counts towards the width
      {"%.2d", {-5}, "-5"},
      {"%d%d", {1, 2}, "12"},
      {"%D|%s|%S", {1, -2, INT_MIN}, "1|-2|-2147483648"},
      {"%x", {255}, "FF"},
      {"%.4X", {255}, "00FF"},
      {"%x", {-1}, "FFFFFFFFFFFFFFFF"},
      {"%.ad", {7}, "7"},        // a non-digit width is 0
      {"%q", {7}, ""},           // an integer under another letter writes nothing
      {"[%q][%d]", {7, 8}, "[][8]"},  // ... but still consumes its argument
      {"%d", {"text"}, "text"},  // a text gives its text whatever the letter
      {"%.5x", {"ab"}, "ab"},
      {"%%", {"t"}, "t"},        // no escape: %% is a conversion
      {"%s", {static_cast<const char*>(nullptr)}, ""},
      {"ERROR: Can't initialize WinSock 2. Code: %d. Description: %s",
       {10091, SysText},
       "ERROR: Can't initialize WinSock 2. Code: 10091. Description: Access is denied."},
      {"%d %s %d", {uint32_t(4000000000u), Owned, 3}, "-294967296 s 3"},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(FormatMsg(C.Format, C.Args.data(), C.Args.size()), C.Out) << C.Format;
  EXPECT_EQ(FormatMsg("%d-%s", {1, "a"}), "1-a");
}

// Mended: the formatter never reads past its arguments or the format.
TEST(FormatMsg, MissingArgumentsAndCutOffConversionsWriteNothing) {
  const struct {
    const char* Format;
    std::vector<TFmtArg> Args;
    const char* Out;
  } Cases[] = {
      {"a%db", {}, "ab"},
      {"%d,%d,%d", {1}, "1,,"},
      {"%s%s", {"x"}, "x"},
      {"end%", {1}, "end"},
      {"end%.", {1}, "end"},
      {"end%.3", {1}, "end"},
      {"%", {}, ""},
      {"%d%", {1, 2}, "1"},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(FormatMsg(C.Format, C.Args.data(), C.Args.size()), C.Out) << C.Format;
  EXPECT_EQ(FormatMsg("%d%s", nullptr, 5), "");
  // A NUL in the format is copied like any other character.
  EXPECT_EQ(FormatMsg(std::string_view("a\0%d", 4), {9}), std::string("a\0" "9", 3));
}

TEST(PrintableText, ControlCharactersBecomeQuestionMarksAndTheRestStays) {
  EXPECT_EQ(PrintableText(static_cast<const char*>(nullptr)), "");
  EXPECT_EQ(PrintableText("host\r\n01.01.2026 forged"), "host??01.01.2026 forged");
  EXPECT_EQ(PrintableText(std::string_view("a\0b\tc\x1B\x7F", 7)), "a?b?c??");
  EXPECT_EQ(PrintableText("M\xC3\xBCller \xD0\x98 ~ \x80\xFF"), "M\xC3\xBCller \xD0\x98 ~ \x80\xFF");
}
