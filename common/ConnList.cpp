// The connection list's text form and rule matching.
#include "common/ConnList.h"

#include "common/VelStrUtils.h"

namespace {

// A part of an entry: trimmed as StrTrimCopy trims, upper-cased as StrUpperCase does.
std::string Part(std::string_view Text) {
  // The view need not end in NUL, so it is copied into a string whose buffer does, and whose
  // characters can be trimmed and upper-cased in place.
  std::string Copy(Text);
  PChar Source = Copy.data();
  PChar Trimmed = StrTrimCopy(&Source, false);
  StrUpperCase(Trimmed, true);
  // A null result from the trim becomes an empty part; the text is copied out before StrFree
  // releases it.
  std::string Result = Trimmed ? Trimmed : "";
  StrFree(Trimmed);
  return Result;
}

bool PartMatches(const std::u16string& Rule, std::u16string_view Value) {
  // Only the first character decides a wildcard, so "*" and "*X" both match any value, while an
  // empty rule part matches only an empty value.
  return (!Rule.empty() && Rule.front() == u'*') || Rule == Value;
}

}  // namespace

TConnRules ParseConnList(std::string_view Text) {
  // Without a NUL, find returns npos and substr keeps the whole text.
  Text = Text.substr(0, Text.find('\0'));
  TConnRules Rules;
  size_t Pos = 0;
  while (Pos < Text.size()) {
    size_t End = Text.find('\n', Pos);
    // Next is taken before End is replaced, so a last line with no LF still moves Pos to the end
    // and stops the loop.
    const size_t Next = End == std::string_view::npos ? Text.size() : End + 1;
    if (End == std::string_view::npos) End = Text.size();
    std::string_view Line = Text.substr(Pos, End - Pos);
    if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
    Pos = Next;

    const size_t Semicolon = Line.find(';');
    if (Semicolon == std::string_view::npos) continue;
    const size_t Colon = Line.find(':');
    // In "H:U;C" the host is "H"; in "U;C:D" the colon lies after the semicolon, so the host stays
    // empty, the user is "U" and the client is "C:D".
    const bool HasHost = Colon != std::string_view::npos && Colon < Semicolon;
    TConnRule Rule;
    if (HasHost) Rule.HostName = Part(Line.substr(0, Colon));
    const size_t UserStart = HasHost ? Colon + 1 : 0;
    Rule.UserName = Part(Line.substr(UserStart, Semicolon - UserStart));
    // The client is the whole rest of the line, later semicolons included.
    Rule.ClientName = Part(Line.substr(Semicolon + 1));
    Rules.push_back(std::move(Rule));
  }
  return Rules;
}

std::string ConnListText(const TConnRules& Rules, std::string_view HostName) {
  const std::string_view Host = HostName.substr(0, MaxConnListHost);
  std::string Text;
  for (const TConnRule& Rule : Rules) {
    Text.append(Host).append(":").append(Rule.UserName).append(";").append(Rule.ClientName).append("\r\n");
  }
  return Text;
}

std::u16string_view WithoutLeadingBackslashes(std::u16string_view Name) {
  while (!Name.empty() && Name.front() == u'\\') Name.remove_prefix(1);
  return Name;
}

bool ConnRulesMatch(const std::vector<TWideConnRule>& Rules, std::u16string_view User, std::u16string_view Client) {
  for (const TWideConnRule& Rule : Rules)
    if (PartMatches(Rule.UserName, User) && PartMatches(Rule.ClientName, Client)) return true;
  return false;
}
