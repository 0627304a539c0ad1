// TIniFile: reads the settings and language files, resolving paths against the program
// folder, and writes settings without ever leaving a half-written file behind.
//
// Text: callers speak the process's ANSI code page (UTF-8 under the program's manifest).
// A file with a UTF-8 or UTF-16 byte order mark is read as such; an unmarked file as
// UTF-8 when it is well-formed UTF-8, otherwise in the legacy ANSI code page of the
// user's locale (older language files). Names and values are converted between the
// file's text and the callers' code page, which is nothing to do where they agree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TIniFile {
 public:
  static constexpr size_t StringBufferSize = 2048;  // characters a ReadString keeps, with NUL
  static constexpr size_t PathBufferSize = 260;     // the same for ReadPath

  // Full path of the selected file; empty when none is selected.
  std::string FileName;
  // Folder of the program file, ending in a backslash.
  std::string ProgramDir;

  TIniFile();

  // Selects Name: absolute as it is, "\name" as ProgramDir + ".\name", anything else
  // relative to ProgramDir. False, with nothing selected, when the file does not exist.
  bool Open(const std::string& Name);

  // The file is read anew on every call: nothing is cached. A value that the buffer cuts
  // inside a UTF-8 character loses that character whole.
  std::string ReadString(const std::string& Section, const std::string& Key,
                         const std::string& Default) const;
  // A relative value (one leading backslash dropped) is taken inside ProgramDir.
  std::string ReadPath(const std::string& Section, const std::string& Key,
                       const std::string& Default) const;
  // Decimal, or hexadecimal after "$", "x" or "0x"; anything else gives Default.
  int32_t ReadInteger(const std::string& Section, const std::string& Key, int32_t Default) const;

  // False, with the last error set, when no file is selected or the write failed.
  bool WriteString(const std::string& Section, const std::string& Key, const std::string& Value);
  bool WriteInteger(const std::string& Section, const std::string& Key, int32_t Value);

  // Two characters at least, and a drive colon or a leading double backslash.
  static bool IsAbsolutePath(const std::string& Path);
};

// Sets Key of Section in the file FileName (used as it is). The new content is written to
// a temporary file beside it and put in the old one's place only when complete (keeping
// its attributes and security), so a failed write leaves the old file as it was. Other
// lines keep their bytes and the file its encoding, except that a legacy file which
// cannot hold the new text becomes UTF-8 as a whole. False, with the last error set,
// when FileName is empty or the write fails (ERROR_NO_UNICODE_TRANSLATION: the text is
// not well-formed in the callers' UTF-8).
bool WriteIniString(const std::string& FileName, const std::string& Section,
                    const std::string& Key, const std::string& Value);

// One key to set by WriteIniStrings.
struct TIniChange {
  std::string Section;
  std::string Key;
  std::string Value;
};

// Sets every key of Changes as WriteIniString does, with one replace of the file: either
// all of them reach it or none (a missing file is created). Nothing to set leaves the
// file alone.
bool WriteIniStrings(const std::string& FileName, const std::vector<TIniChange>& Changes);

// Test seam: the call that writes the new content into the temporary file (true when all
// of it was written). nullptr restores the real one.
using TIniWriteFileFn = bool (*)(void* Handle, const char* Data, size_t Size);
void SetIniWriteFileFn(TIniWriteFileFn Fn);
