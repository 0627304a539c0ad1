// The settings file beside the test program, from which the library's windows learn
// their language file.
#pragma once

#include <windows.h>

#include <string>

#include "common/Settings.h"
#include "common/VelFileUtils.h"
#include "support/TestSupport.h"

// None (the built-in texts) from construction to the end, unless a test names a language.
class TProgramSettings {
 public:
  TProgramSettings() : Path(GetProgramDir() + SettingsFileName) { DeleteFileA(Path.c_str()); }
  ~TProgramSettings() { DeleteFileA(Path.c_str()); }
  TProgramSettings(const TProgramSettings&) = delete;
  TProgramSettings& operator=(const TProgramSettings&) = delete;

  // False when the file could not be written.
  bool UseLanguage(const std::string& LangPath) const {
    return WriteWholeFile(Path, "[Interface]\r\nLanguageFile=" + LangPath + "\r\n");
  }

  const std::string Path;
};
