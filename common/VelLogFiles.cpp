// TLogFile: time-stamped log lines, one write call per line so that threads sharing the
// handle never interleave inside a line.
#include "common/VelLogFiles.h"

#include <atomic>
#include <string>

namespace {

constexpr char kLineEnd[] = "\r\n";
constexpr char kTextSeparator[] = "  ";

std::atomic<TLogWriteApi> WriteApi{&WriteFile};

// A file (not a folder) of that name exists.
bool IsFile(const char* Name) {
  const DWORD Attributes = GetFileAttributesA(Name);
  return Attributes != INVALID_FILE_ATTRIBUTES && !(Attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Name becomes Name.old, replacing an older one; false when that did not happen.
bool KeepAsOld(const std::string& Name) {
  return MoveFileExA(Name.c_str(), (Name + LogOldSuffix).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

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

void SetLogWriteApi(TLogWriteApi Write) { WriteApi.store(Write ? Write : &WriteFile); }

DWORD TLogFile::Open(const char* Name) {
  if (!Name || !*Name) return 0;
  const std::string Previous = FFileName;
  FFileName = Name;
  // Yesterday's log is kept; when its older generation is held, it is written on instead.
  const bool Append = IsFile(Name) && !KeepAsOld(FFileName);
  if (!Create(Append)) {
    FFileName = Previous;
    return FLastError;
  }
  return 0;
}

bool TLogFile::Create(bool Append) {
  FReopen = false;
  const HANDLE H = CreateFileA(FFileName.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               Append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (H == INVALID_HANDLE_VALUE) {
    FLastError = GetLastError();
    return false;
  }
  FHandle.Reset(H);
  FSize = 0;
  LARGE_INTEGER End{};
  if (Append && SetFilePointerEx(H, LARGE_INTEGER{}, &End, FILE_END)) FSize = static_cast<uint64_t>(End.QuadPart);
  return true;
}

void TLogFile::Close() {
  FHandle.Reset();
  FReopen = false;
}

bool TLogFile::RollOver() {
  FHandle.Reset();
  // A held Name.old cannot take this generation: then it is dropped, the bound wins.
  KeepAsOld(FFileName);
  if (Create(false)) return true;
  FReopen = true;
  return false;
}

bool TLogFile::WriteLine(std::string_view Text) {
  if (!IsOpen() && !(FReopen && Create(false))) return false;
  SYSTEMTIME Now{};
  Clock(&Now);
  const std::string Line = FormatLogLine(Now, Text);
  if (MaxSize > 0 && FSize > 0 && FSize + Line.size() > MaxSize && !RollOver()) return false;
  // A line beyond 4 GB would be cut by the cast and then fail the length check.
  DWORD Written = 0;
  const bool Ok =
      WriteApi.load()(FHandle.Get(), Line.data(), static_cast<DWORD>(Line.size()), &Written, nullptr) != 0;
  if (!Ok) FLastError = GetLastError();
  FSize += Written;
  if (Ok && Written != Line.size()) FLastError = ERROR_WRITE_FAULT;
  return Ok && Written == Line.size();
}
