// TModuleMessages: an engine's replaceable log messages.
#include "common/ModuleMessages.h"

#include "common/VelIniFiles.h"

TModuleMessages::TModuleMessages(const char* Section, std::initializer_list<TDefault> Defaults)
    : FSection(Section) {
  for (const TDefault& D : Defaults) FTexts.emplace(D.Key, D.Text);
}

bool TModuleMessages::Load(const TIniFile& Lang) {
  // Read outside the lock: workers keep logging with the old texts meanwhile.
  std::map<int, std::string> Texts;
  {
    std::lock_guard<std::mutex> Lock(FLock);
    Texts = FTexts;
  }
  for (auto& [Key, Text] : Texts) Text = Lang.ReadString(FSection, std::to_string(Key), Text);
  {
    std::lock_guard<std::mutex> Lock(FLock);
    FTexts.swap(Texts);
  }
  return !Lang.FileName.empty();
}

std::string TModuleMessages::Text(int Key) const {
  std::lock_guard<std::mutex> Lock(FLock);
  const auto Found = FTexts.find(Key);
  return Found != FTexts.end() ? Found->second : std::string();
}

std::string TModuleMessages::Format(int Key, std::initializer_list<TFmtArg> Args) const {
  return FormatMsg(Text(Key), Args);
}
