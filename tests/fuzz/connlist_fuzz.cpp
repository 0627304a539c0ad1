// libFuzzer target: the connection list parser and its text form on malformed files.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/ConnList.h"

namespace {

void Check(bool Ok) {
  if (!Ok) std::abort();
}

bool IsTrimmed(const std::string& S) {
  auto Trim = [](char C) { return C == ' ' || C == '\r' || C == '\n' || C == '\b'; };
  return S.empty() || (!Trim(S.front()) && !Trim(S.back()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  FuzzedDataProvider In(Data, Size);
  const std::string Host = In.ConsumeRandomLengthString(300);
  const std::string Text = In.ConsumeRemainingBytesAsString();

  const TConnRules Rules = ParseConnList(Text);
  // An entry is a line with a ";": never more entries than line ends plus one.
  size_t Lines = 1;
  for (char C : std::string_view(Text).substr(0, Text.find('\0'))) Lines += C == '\n';
  Check(Rules.size() <= Lines);
  for (const TConnRule& R : Rules) {
    for (const std::string* Part : {&R.HostName, &R.UserName, &R.ClientName}) {
      Check(IsTrimmed(*Part));
      Check(Part->find('\n') == std::string::npos && Part->find('\0') == std::string::npos);
    }
    Check(R.UserName.find(';') == std::string::npos);
  }

  // The text form reads back as the same entries, each with the monitor's host.
  const std::string Form = ConnListText(Rules, Host);
  Check(Rules.empty() == Form.empty());
  const bool PlainHost = Host.find_first_of(std::string(":;\n\0", 4)) == std::string::npos;
  if (PlainHost) {
    const TConnRules Again = ParseConnList(Form);
    Check(Again.size() == Rules.size());
    for (size_t i = 0; i < Rules.size(); ++i) {
      Check(Again[i].UserName == Rules[i].UserName);
      Check(Again[i].ClientName == Rules[i].ClientName);
      Check(Again[i].HostName == Again[0].HostName);
    }
    Check(ConnListText(Again, Host) == Form);
  }

  // Any user from any computer matches whatever the other rules are.
  std::vector<TWideConnRule> Wide;
  for (const TConnRule& R : Rules)
    Wide.push_back({std::u16string(R.UserName.begin(), R.UserName.end()),
                    std::u16string(R.ClientName.begin(), R.ClientName.end())});
  Wide.push_back({u"*", u"*"});
  Check(ConnRulesMatch(Wide, u"ANYONE", u"ANYWHERE"));
  return 0;
}
