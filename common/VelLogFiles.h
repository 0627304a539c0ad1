// TLogFile: one engine's log, a text file of time-stamped lines written one call each.
// Lines are written as the bytes they are: under the program's UTF-8 code page that
// makes the log UTF-8.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "common/Handles.h"

// "DD.MM.YYYY HH:MM:SS", two blanks, Text, CR LF.
std::string FormatLogLine(const SYSTEMTIME& Time, std::string_view Text);

class TLogFile {
 public:
  // Where WriteLine takes the local time from; tests put a fixed clock here.
  using TClock = void(WINAPI*)(LPSYSTEMTIME Time);

  TLogFile() = default;

  // Creates Name anew (earlier content is lost), others may read it meanwhile.
  // 0 or the system's error code; an empty Name opens nothing and gives 0.
  DWORD Open(const char* Name);
  DWORD Open(const std::string& Name) { return Open(Name.c_str()); }
  void Close();
  // False, writing nothing, when the log is not open or the write fails.
  bool WriteLine(std::string_view Text);

  bool IsOpen() const { return FHandle.Valid(); }
  HANDLE Handle() const { return FHandle.Get(); }  // nullptr when closed
  const std::string& FileName() const { return FFileName; }  // the last file opened

  TClock Clock = GetLocalTime;

 private:
  THandle FHandle;  // nil when closed, as the log reports it
  std::string FFileName;
};
