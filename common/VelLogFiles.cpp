// TLogFile: time-stamped log lines, one write call per line so that threads sharing the
// handle never interleave inside a line.
#include "common/VelLogFiles.h"

#include <string>

namespace {

constexpr char kLineEnd[] = "\r\n";
constexpr char kTextSeparator[] = "  ";

void AppendTwoDigits(std::string& S, unsigned Value) {
  if (Value < 10) S += '0';
  S += std::to_string(Value);
}

}  // namespace

std::string FormatLogLine(const SYSTEMTIME& Time, std::string_view Text) {
  std::string Line;
  Line.reserve(Text.size() + 24);
  AppendTwoDigits(Line, Time.wDay);
  Line += '.';
  AppendTwoDigits(Line, Time.wMonth);
  Line += '.';
  Line += std::to_string(Time.wYear);
  Line += ' ';
  AppendTwoDigits(Line, Time.wHour);
  Line += ':';
  AppendTwoDigits(Line, Time.wMinute);
  Line += ':';
  AppendTwoDigits(Line, Time.wSecond);
  Line += kTextSeparator;
  Line += Text;
  Line += kLineEnd;
  return Line;
}

DWORD TLogFile::Open(const char* Name) {
  if (!Name || !*Name) return 0;
  const HANDLE H = CreateFileA(Name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (H == INVALID_HANDLE_VALUE) return GetLastError();
  FHandle.Reset(H);
  FFileName = Name;
  return 0;
}

void TLogFile::Close() { FHandle.Reset(); }

bool TLogFile::WriteLine(std::string_view Text) {
  if (!IsOpen()) return false;
  SYSTEMTIME Now{};
  Clock(&Now);
  const std::string Line = FormatLogLine(Now, Text);
  // A line beyond 4 GB would be cut by the cast and then fail the length check.
  DWORD Written = 0;
  return WriteFile(FHandle.Get(), Line.data(), static_cast<DWORD>(Line.size()), &Written, nullptr) &&
         Written == Line.size();
}
