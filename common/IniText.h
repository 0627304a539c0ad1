// Ini text in memory: lookups made the way the system's private-profile reader makes
// them, and edits that leave every other line byte for byte as it was.
// Portable: nothing here needs <windows.h>, so it also builds natively.
//
// Reading rules (the system's, as measured):
// - Lines end at CR, LF or CR LF; blanks, tabs, VT, FF and ^Z around a line are ignored,
//   and so are empty lines. A UTF-8 byte order mark at the start is skipped; anywhere
//   else its bytes are text (an edit never moves one to the start).
// - A line whose first character is "[" and that holds a "]" after it starts a section;
//   its name lies between the "[" and the last "]", trimmed. Anything else is a key line:
//   the name is what precedes the first "=", the value what follows it, both trimmed.
//   A line without "=" is a key without a value, which reads as missing.
// - There are no comments: ";x=1" is a key named ";x". Key lines before the first
//   section header belong to an unnamed section, which section "" finds.
// - Names match without regard to ASCII case after the query is trimmed. Only the first
//   section of a name counts (a repeated section is never read) and within it only the
//   first key of a name. Names and values end at an embedded NUL.
// - A value enclosed in matching double or single quotes has them removed.
// Known differences from the system, kept on purpose:
// - Bytes are compared as they are: non-ASCII letters match only in the same case, and
//   nothing is converted between code pages here (the Windows side hands this parser
//   UTF-8 and converts names and values for its callers).
// - A quoted value that is exactly one character too long for the buffer loses one
//   character here, as the buffer rule says; Wine's reader loses two.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Finds Key in Section. True, with the value (trimmed, quotes still on), when the first
// key of that name in the first section of that name has a value.
bool IniFindValue(std::string_view Text, std::string_view Section, std::string_view Key,
                  std::string& Value);

// What a read stores in a buffer of BufferSize characters for Value (a found value or
// the prepared default): one pair of enclosing quotes removed, then cut to BufferSize - 1.
std::string IniBufferValue(std::string_view Value, size_t BufferSize);

// The system's treatment of a read's default: trailing blanks dropped (one blank stays
// when the default is nothing else).
std::string IniPrepareDefault(std::string_view Default);

// The whole private-profile read: the value of Key in Section, or Default when there is
// none, as stored in a buffer of BufferSize characters.
std::string IniReadString(std::string_view Text, std::string_view Section, std::string_view Key,
                          std::string_view Default, size_t BufferSize);

// Sets Key of Section to Value, creating the section or key as needed: the first key of
// that name is replaced, a new key goes after the section's last entry, a new section at
// the end. New lines take the text's first line ending (CR LF in an empty text).
// False, with Text unchanged, when the result would not read back as Value: a CR, LF or
// NUL anywhere, an "=" in Key, or a Key beginning with "[".
bool IniSetValue(std::string& Text, std::string_view Section, std::string_view Key,
                 std::string_view Value);

// Removes every line of Key from the first section named Section, so that it reads as
// missing. False when there was none.
bool IniDeleteKey(std::string& Text, std::string_view Section, std::string_view Key);

// True when Text is well-formed UTF-8: no stray or missing continuation bytes, no
// overlong forms, no surrogates, nothing beyond U+10FFFF.
bool IsValidUtf8(std::string_view Text);

// Text without a UTF-8 sequence that its end cuts short (as a buffer counted in bytes
// leaves it); anything else is returned whole.
std::string_view Utf8WithoutCutTail(std::string_view Text);
