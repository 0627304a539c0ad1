// The sessions monitor's records as text lines, for comparing whole lists at once:
// each user, then "  s <client> <time> <idle>" per session and
// "  f <id> <path> <permissions> <locks>" per open file. Portable.
#pragma once

#include <string>
#include <vector>

#include "common/DatShare.h"

inline std::string DumpText(const char* S) { return S ? S : "(nil)"; }

inline std::vector<std::string> DumpUsers(const TUserEntry* First) {
  std::vector<std::string> Lines;
  for (const TUserEntry* U = First; U; U = U->Next) {
    Lines.push_back(DumpText(U->UserName));
    for (const TSessionEntry* S = U->Sessions; S; S = S->Next)
      Lines.push_back("  s " + DumpText(S->ClientName) + " " + std::to_string(S->Time) + " " +
                      std::to_string(S->IdleTime));
    for (const TFileEntry* F = U->Files; F; F = F->Next)
      Lines.push_back("  f " + std::to_string(F->FileId) + " " + DumpText(F->PathName) + " " +
                      std::to_string(F->Permissions) + " " + std::to_string(F->NumLocks));
  }
  return Lines;
}
