// File helpers: existence test and the program's folder.
#include "common/VelFileUtils.h"

#include <windows.h>

#include <vector>

#include "common/Handles.h"

namespace {

// Module paths can exceed MAX_PATH with long-path prefixes; grow up to the system's limit.
constexpr DWORD kFirstPathSize = MAX_PATH;
constexpr DWORD kMaxPathSize = 32768;

}  // namespace

bool FileExists(const char* Name) {
  if (!Name || !*Name) return false;
  // A folder does not open without backup semantics, so only files pass.
  const TFileHandle H(CreateFileA(Name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  return H.Valid();
}

std::string GetProgramDir() {
  std::vector<char> Buf;
  for (DWORD Size = kFirstPathSize;; Size = (Size * 2 < kMaxPathSize) ? Size * 2 : kMaxPathSize) {
    Buf.assign(Size, '\0');
    const DWORD Len = GetModuleFileNameA(nullptr, Buf.data(), Size);
    if (Len == 0) return std::string();
    if (Len < Size) {
      std::string Path(Buf.data(), Len);
      const size_t Slash = Path.find_last_of('\\');
      return Slash == std::string::npos ? std::string() : Path.substr(0, Slash + 1);
    }
    if (Size == kMaxPathSize) return std::string();
  }
}
