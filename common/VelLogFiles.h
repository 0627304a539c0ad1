// TLogFile: one engine's log, a text file of time-stamped lines written one call each.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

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

  bool IsOpen() const { return FHandle.Get() != nullptr; }
  HANDLE Handle() const { return FHandle.Get(); }  // nullptr when closed
  const std::string& FileName() const { return FFileName; }  // the last file opened

  TClock Clock = GetLocalTime;

 private:
  // Owns the file handle; closing the log and destroying it both come down to Reset.
  class TOwnedHandle {
   public:
    TOwnedHandle() = default;
    ~TOwnedHandle() { Reset(); }
    TOwnedHandle(const TOwnedHandle&) = delete;
    TOwnedHandle& operator=(const TOwnedHandle&) = delete;
    HANDLE Get() const { return FValue; }
    void Reset(HANDLE Value = nullptr) {
      if (FValue) CloseHandle(FValue);
      FValue = Value;
    }

   private:
    HANDLE FValue = nullptr;
  };

  TOwnedHandle FHandle;
  std::string FFileName;
};
