// The example Lumidex.ini of the release package: every key the program reads, in its
// section, each at the value the code takes when the key is missing, so that the file
// changes nothing until it is edited.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/Settings.h"
#include "common/VelFileUtils.h"
#include "common/VelIniFiles.h"
#include "common/VelStrUtils.h"
#include "engines/HostIPPorts.h"
#include "engines/HostSNMP_IP.h"
#include "engines/HostSsnFiles.h"
#include "engines/NetTree.h"
#include "support/TestSupport.h"

namespace {

constexpr char Missing[] = "\x01missing";

enum class TForm {
  Active,       // written as Key=default
  Commentable,  // may instead be written ";Key=...": no default value, or the key's
                // absence means more than its default
};

struct TExpected {
  const char* Section;
  const char* Key;
  std::string Default;
  TForm Form;
};

std::string Num(int32_t Value) {
  return NumToStr(Value);
}

// What the shell, the engines and the windows take for a missing key.
const std::vector<TExpected>& Expected() {
  static const std::vector<TExpected> Table = {
      {SectionStartup, KeyAllowMultipleRun, "0", TForm::Active},
      {SectionStartup, KeyTrayIcon, "1", TForm::Active},
      // Paths: empty resolves to the program folder, as a missing key does.
      {SectionCommon, KeyLogFilesPath, "", TForm::Active},
      {SectionCommon, KeyLogMaxSize, Num(DefaultLogMaxSize), TForm::Active},
      {SectionCommon, KeyLangFilesPath, "", TForm::Active},
      {SectionInterface, KeyLanguageFile, "", TForm::Active},
      {SectionNetworkTree, KeyGetHiddenShares, "0", TForm::Active},
      {SectionNetworkTree, KeyGetHostIP, "0", TForm::Active},
      {SectionNetworkTree, KeyGetHostMAC, "0", TForm::Active},
      {SectionNetworkTree, KeyGetHostOS, "0", TForm::Active},
      {SectionNetworkTree, KeyGetHostCurUsers, "0", TForm::Active},
      {SectionNetworkTree, KeyHostInfoThreads, Num(NetTreeDefaultHostInfoThreads), TForm::Active},
      {SectionNetworkTree, KeyLogEnabled, "0", TForm::Active},
      {SectionNetworkTree, KeyLogFileName, "", TForm::Commentable},
      {SectionSessionsFiles, KeyRunAuto, "0", TForm::Active},
      {SectionSessionsFiles, KeyDefaultHostName, "", TForm::Commentable},
      {SectionSessionsFiles, KeyUpdateTimeInterval, Num(SessionsDefaultUpdateInterval), TForm::Active},
      {SectionSessionsFiles, KeyConnListType, Num(ctNone), TForm::Active},
      {SectionSessionsFiles, KeyConnListFile, DefaultConnListFile, TForm::Active},
      {SectionSessionsFiles, KeyLogEnabled, "0", TForm::Active},
      {SectionSessionsFiles, KeyLogFileName, "", TForm::Commentable},
      {SectionSNMPConn, KeyRunAuto, "0", TForm::Active},
      {SectionSNMPConn, KeyUpdateTimeInterval, Num(SNMPConnsDefaultInterval), TForm::Active},
      {SectionSNMPConn, KeyHighlightChanges, "1", TForm::Active},
      {SectionSNMPConn, KeyLogEnabled, "0", TForm::Active},
      {SectionSNMPConn, KeyLogFileName, "", TForm::Commentable},
      {SectionIPPorts, KeyDefaultHostName, "", TForm::Commentable},
      {SectionIPPorts, KeyPortNumStart, Num(IPPortsDefaultPortNumStart), TForm::Active},
      // Missing, the Options window proposes another end than the scanner's default.
      {SectionIPPorts, KeyPortNumEnd, Num(IPPortsDefaultPortNumEnd), TForm::Commentable},
      {SectionIPPorts, KeyParallelConnects, Num(DefaultParallelConnects), TForm::Active},
      {SectionIPPorts, KeyProbeTimeout, Num(DefaultProbeTimeout), TForm::Active},
      {SectionIPPorts, KeyProbeRetries, Num(DefaultProbeRetries), TForm::Active},
      {SectionIPPorts, KeyAdaptiveTiming, Num(DefaultAdaptiveTiming), TForm::Active},
      {SectionIPPorts, KeyLogEnabled, "0", TForm::Active},
      {SectionIPPorts, KeyLogFileName, "", TForm::Commentable},
  };
  return Table;
}

// One "Key=Value" line of the example, written active or behind a ";".
struct TLine {
  std::string Value;
  bool Commented = false;
  int Count = 0;
};
using TSectionKey = std::pair<std::string, std::string>;

// The key lines of Text by section; ";" lines count only when they look like a key line.
std::map<TSectionKey, TLine> ReadKeyLines(const std::string& Text, std::set<std::string>& Sections) {
  static const std::regex SectionLine(R"(^\[([A-Za-z]+)\]\s*$)");
  static const std::regex KeyLine(R"(^(;?)([A-Za-z]+)=(.*?)\s*$)");
  std::map<TSectionKey, TLine> Lines;
  std::string Section;
  size_t Start = 0;
  while (Start < Text.size()) {
    size_t End = Text.find('\n', Start);
    if (End == std::string::npos) End = Text.size();
    const std::string Line = Text.substr(Start, End - Start);
    Start = End + 1;
    std::smatch Match;
    if (std::regex_match(Line, Match, SectionLine)) {
      Section = Match[1];
      Sections.insert(Section);
    } else if (std::regex_match(Line, Match, KeyLine)) {
      TLine& Entry = Lines[{Section, Match[2]}];
      Entry.Value = Match[3];
      Entry.Commented = Match[1].length() > 0;
      ++Entry.Count;
    }
  }
  return Lines;
}

class ExampleSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ReadWholeFile(GetProgramDir() + "Lumidex.ini", Text));
    ASSERT_TRUE(Ini.Open(GetProgramDir() + "Lumidex.ini"));
    Lines = ReadKeyLines(Text, Sections);
  }

  std::string Text;
  TIniFile Ini;
  std::set<std::string> Sections;
  std::map<TSectionKey, TLine> Lines;
};

TEST_F(ExampleSettings, EveryKeyNameOfTheProgramIsChecked) {
  std::string Header;
  ASSERT_TRUE(ReadWholeFile(GetProgramDir() + "Settings.h.txt", Header));
  static const std::regex KeyName(R"~(constexpr char Key\w+\[\] = "(\w+)";)~");
  std::set<std::string> Checked;
  for (const TExpected& E : Expected()) Checked.insert(E.Key);
  int Names = 0;
  for (auto It = std::sregex_iterator(Header.begin(), Header.end(), KeyName); It != std::sregex_iterator(); ++It) {
    ++Names;
    EXPECT_EQ(Checked.count((*It)[1]), 1u) << (*It)[1] << " is read by the program but not in the example's checks";
  }
  EXPECT_GT(Names, 20);  // the pattern still finds the names
}

TEST_F(ExampleSettings, EveryKeyIsInItsSectionOnceAtItsDefault) {
  for (const TExpected& E : Expected()) {
    const std::string Where = std::string(E.Section) + "/" + E.Key;
    const auto Found = Lines.find({E.Section, E.Key});
    if (Found == Lines.end()) {
      ADD_FAILURE() << Where << " is missing";
      continue;
    }
    const TLine& Line = Found->second;
    EXPECT_EQ(Line.Count, 1) << Where;
    if (Line.Commented) {
      EXPECT_TRUE(E.Form == TForm::Commentable) << Where << " is commented out but has a default to show";
      // A commented value is an example; where the key has a default, it shows that.
      if (!E.Default.empty()) {
        EXPECT_EQ(Line.Value, E.Default) << Where;
      }
      // Nothing else in the file sets it after all.
      EXPECT_EQ(Ini.ReadString(E.Section, E.Key, Missing), Missing) << Where;
    } else {
      EXPECT_EQ(Line.Value, E.Default) << Where;
      // The settings reader takes it the same way.
      EXPECT_EQ(Ini.ReadString(E.Section, E.Key, Missing), E.Default) << Where;
    }
  }
}

TEST_F(ExampleSettings, HoldsNoOtherKeysOrSections) {
  std::set<std::string> KnownSections;
  std::set<TSectionKey> Known;
  for (const TExpected& E : Expected()) {
    KnownSections.insert(E.Section);
    Known.insert({E.Section, E.Key});
  }
  EXPECT_EQ(Sections, KnownSections);
  for (const auto& [Where, Line] : Lines)
    EXPECT_EQ(Known.count(Where), 1u) << Where.first << "/" << Where.second << " is not a key the program reads there";
}

}  // namespace
