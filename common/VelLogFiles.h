// TLogFile: one engine's log, a text file of time-stamped lines written one call each.
// Lines are written as the bytes they are: under the program's UTF-8 code page that
// makes the log UTF-8.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "common/Handles.h"

// "DD.MM.YYYY HH:MM:SS", two blanks, Text, CR LF.
std::string FormatLogLine(const SYSTEMTIME& Time, std::string_view Text);

// The write call of every log (a test makes it fail as a full disk does); nullptr
// restores WriteFile. Only while no log is written.
using TLogWriteApi = BOOL(WINAPI*)(HANDLE File, LPCVOID Buffer, DWORD Size, LPDWORD Written, LPOVERLAPPED Overlapped);
void SetLogWriteApi(TLogWriteApi Write);

// The one older generation a log keeps: its name with this after it.
constexpr char LogOldSuffix[] = ".old";

class TLogFile {
 public:
  // Where WriteLine takes the local time from; tests put a fixed clock here.
  using TClock = void(WINAPI*)(LPSYSTEMTIME Time);

  TLogFile() = default;

  // Starts Name anew, the file found there kept as Name.old (replacing that one);
  // others may read the log meanwhile. When Name.old cannot be replaced (another
  // program holds it), the log goes on after the lines already in Name instead.
  // 0 or the system's error code; an empty Name opens nothing and gives 0.
  DWORD Open(const char* Name);
  DWORD Open(const std::string& Name) { return Open(Name.c_str()); }
  void Close();
  // False, writing nothing, when the log is not open or the write fails (LastError()
  // then says why). A line that would take the file past MaxSize first moves it to
  // Name.old and goes on in a new file; when Name.old cannot be replaced the log
  // starts over empty instead, so the bound holds either way.
  bool WriteLine(std::string_view Text);
  DWORD LastError() const { return FLastError; }

  bool IsOpen() const { return FHandle.Valid(); }
  HANDLE Handle() const { return FHandle.Get(); }  // nullptr when closed
  const std::string& FileName() const { return FFileName; }  // the last file opened

  TClock Clock = GetLocalTime;
  // Bytes a log file may reach before it rolls over; 0 = no bound.
  uint64_t MaxSize = 0;

 private:
  // Opens FFileName for writing: anew, or after what it holds.
  bool Create(bool Append);
  bool RollOver();

  THandle FHandle;  // nil when closed, as the log reports it
  std::string FFileName;
  uint64_t FSize = 0;
  DWORD FLastError = 0;
  bool FReopen = false;  // a rollover could not create the new file: the next line tries again
};
