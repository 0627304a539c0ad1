// TModuleMessages: an engine's numbered log messages, with built-in texts that a
// language file's section replaces while the engine's workers format lines from them.
#pragma once

#include <initializer_list>
#include <map>
#include <mutex>
#include <string>

#include "common/VelStrUtils.h"

class TIniFile;

class TModuleMessages {
 public:
  struct TDefault {
    int Key;
    const char* Text;
  };

  // Section: the engine's section of a language file (its settings section's name).
  TModuleMessages(const char* Section, std::initializer_list<TDefault> Defaults);
  TModuleMessages(const TModuleMessages&) = delete;
  TModuleMessages& operator=(const TModuleMessages&) = delete;

  // Replaces every text from the file, the text in use being each key's default.
  // False when no file is open.
  bool Load(const TIniFile& Lang);
  // The text in use for Key (empty for an unknown key).
  std::string Text(int Key) const;
  std::string Format(int Key, std::initializer_list<TFmtArg> Args) const;
  const char* Section() const { return FSection; }

 private:
  const char* FSection;
  mutable std::mutex FLock;
  std::map<int, std::string> FTexts;
};

// One table per engine kind for the whole process. It is never freed: a worker that a
// stop gave up on may still be logging while the process ends.
#define LUMIDEX_MODULE_MESSAGES(Function, Section, ...)                           \
  TModuleMessages& Function() {                                                   \
    static TModuleMessages* const Table = new TModuleMessages(Section, __VA_ARGS__); \
    return *Table;                                                                \
  }
