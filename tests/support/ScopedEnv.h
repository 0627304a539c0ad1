// An environment variable set for the programs a test starts, restored after.
#pragma once

#include <windows.h>

#include <string>

class TScopedEnv {
 public:
  TScopedEnv(const char* Name, const char* Value) : FName(Name) {
    char Old[1024];
    const DWORD Len = GetEnvironmentVariableA(Name, Old, sizeof(Old));
    FHad = Len > 0 && Len < sizeof(Old);
    if (FHad) FOld = Old;
    SetEnvironmentVariableA(Name, Value);
  }
  ~TScopedEnv() { SetEnvironmentVariableA(FName.c_str(), FHad ? FOld.c_str() : nullptr); }
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

 private:
  std::string FName, FOld;
  bool FHad = false;
};
