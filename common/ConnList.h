// The sessions monitor's connection list: its text form, and matching a session
// against its rules. Portable: nothing here needs <windows.h>.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// One entry: host ":" user ";" client, each part trimmed and upper-cased ("" = none).
// A user or client beginning with "*" matches any value; the host takes no part.
struct TConnRule {
  std::string HostName;
  std::string UserName;
  std::string ClientName;
};
using TConnRules = std::vector<TConnRule>;

// Entries are lines, ended by CR LF (a bare LF too; the last line needs no end). A
// line without ";" is no entry. A line whose ":" is missing or lies after its first
// ";" has an empty host, and its user part starts at the line's start. The text ends
// at its first NUL.
TConnRules ParseConnList(std::string_view Text);

// Each entry as HostName (cut to MaxConnListHost characters) ":" user ";" client CR LF:
// the monitor's own host stands for every entry's. Empty for an empty list.
constexpr size_t MaxConnListHost = 255;
std::string ConnListText(const TConnRules& Rules, std::string_view HostName);

// Client names are reported and written with or without two leading backslashes;
// rules compare them without any.
std::u16string_view WithoutLeadingBackslashes(std::u16string_view Name);

// A rule in the form matching takes: user and client as the system's wide text,
// upper-cased by the caller the way it upper-cases the session's names, the client
// without leading backslashes.
struct TWideConnRule {
  std::u16string UserName;
  std::u16string ClientName;
};

// True when some rule's user (or "*...") equals User and its client (or "*...")
// equals Client; User and Client upper-cased like the rules, Client without
// leading backslashes. Whole texts are compared: an empty rule part equals only "".
bool ConnRulesMatch(const std::vector<TWideConnRule>& Rules, std::u16string_view User, std::u16string_view Client);
