// The connection list's text form and matching; portable, so it also runs natively
// under the sanitizers.
#include "common/ConnList.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

namespace {

// The rules as "host:user;client|..." for comparing whole lists at once.
std::string Flat(const TConnRules& Rules) {
  // Example: two rules give "H:U;C|H2:U2;C2|"; an empty list gives "".
  std::string S;
  for (const TConnRule& R : Rules) S += R.HostName + ":" + R.UserName + ";" + R.ClientName + "|";
  return S;
}

struct TParseCase {
  const char* Name;
  std::string Text;
  const char* Expected;
};

// The expectations show parts upper-cased and trimmed of spaces and the backspace but not the tab;
// the NUL case is built with ""s so the NUL stays in Text.
const TParseCase kParseCases[] = {
    {"two CR LF entries", ":smith;*\r\nhost:jones;pc1\r\n", ":SMITH;*|HOST:JONES;PC1|"},
    {"last entry without CR LF", ":a;b\r\n:c;d", ":A;B|:C;D|"},
    {"last line without ; is ignored", ":a;b\r\n:c", ":A;B|"},
    {"a line without ; in between is no entry", "x:y\r\n:a;b\r\n", ":A;B|"},
    {"parts trimmed, tab kept", "  h  :  u \t ; \bc  \r\n", "H:U \t;C|"},
    {"empty parts", ":;\r\n", ":;|"},
    {"colon missing", "user;pc\r\n", ":USER;PC|"},
    {"colon after the semicolon", "user;pc:1\r\n", ":USER;PC:1|"},
    {"second semicolon belongs to the client", ":u;c;d\r\n", ":U;C;D|"},
    {"bare LF ends an entry too", ":a;b\n:c;d\n", ":A;B|:C;D|"},
    {"empty lines", "\r\n\r\n:a;b\r\n\r\n", ":A;B|"},
    {"text ends at a NUL", ":a;b\r\n\0:c;d\r\n"s, ":A;B|"},
    {"backslashes kept in the client", ":*;\\\\pc1\r\n", ":*;\\\\PC1|"},
    {"empty text", "", ""},
};

TEST(ConnList, ParsesEntriesLineByLine) {
  for (const TParseCase& C : kParseCases) {
    // Names the failing case in the test output.
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(Flat(ParseConnList(C.Text)), C.Expected);
  }
}

TEST(ConnList, TextFormPutsTheMonitorsHostBeforeEveryEntry) {
  // The host written in the text ("other") is replaced by the monitor's host in the text form.
  const TConnRules Rules = ParseConnList("other:smith;*\r\n:;pc2");
  EXPECT_EQ(ConnListText(Rules, ""), ":SMITH;*\r\n:;PC2\r\n");
  EXPECT_EQ(ConnListText(Rules, "\\\\SRV"), "\\\\SRV:SMITH;*\r\n\\\\SRV:;PC2\r\n");
  const std::string Long(300, 'H');
  // Only the cut host and its colon are compared: MaxConnListHost characters, then ":".
  EXPECT_EQ(ConnListText(Rules, Long).substr(0, MaxConnListHost + 1), Long.substr(0, MaxConnListHost) + ":");
  EXPECT_EQ(ConnListText({}, "\\\\SRV"), "");
  // Parsing the text form again gives the same entries.
  EXPECT_EQ(Flat(ParseConnList(ConnListText(Rules, "X"))), "X:SMITH;*|X:;PC2|");
}

// Only backslashes at the start go; a name made only of backslashes becomes empty.
TEST(ConnList, ClientNamesLoseTheirLeadingBackslashes) {
  EXPECT_EQ(WithoutLeadingBackslashes(u"\\\\PC1"), u"PC1");
  EXPECT_EQ(WithoutLeadingBackslashes(u"PC1"), u"PC1");
  EXPECT_EQ(WithoutLeadingBackslashes(u"\\\\\\"), u"");
  EXPECT_EQ(WithoutLeadingBackslashes(u"PC\\1"), u"PC\\1");
}

// A rule part matches the whole text or, as "*", anything: "SMITH" misses "SMITHS" and "SMIT", and
// the empty user of the third rule matches only an empty user, so JONES on PC8 fails.
TEST(ConnList, RulesMatchWholeTextsOrAnything) {
  const std::vector<TWideConnRule> Rules = {{u"SMITH", u"*"}, {u"*", u"PC7"}, {u"", u"PC8"}};
  struct TCase {
    std::u16string User, Client;
    bool Expected;
  };
  const TCase Cases[] = {
      {u"SMITH", u"ANY", true},   {u"SMITHS", u"ANY", false}, {u"SMIT", u"ANY", false},
      {u"JONES", u"PC7", true},   {u"JONES", u"PC70", false}, {u"JONES", u"PC8", false},
      {u"", u"PC8", true},        {u"ИВАН", u"PC7", true},    {u"ИВАН", u"PC1", false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.User.begin(), C.User.end()) + "/" + std::string(C.Client.begin(), C.Client.end()));
    EXPECT_EQ(ConnRulesMatch(Rules, C.User, C.Client), C.Expected);
  }
  // An empty rule list matches nothing.
  EXPECT_FALSE(ConnRulesMatch({}, u"SMITH", u"PC1"));
}

}  // namespace
