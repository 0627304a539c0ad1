// Helpers shared by the Wine-run tests.
#include "support/TestSupport.h"

#include <atomic>
#include <fstream>
#include <sstream>

bool WriteWholeFile(const std::string& Path, const std::string& Content) {
  std::ofstream f(Path, std::ios::binary | std::ios::trunc);
  f << Content;
  return static_cast<bool>(f);
}

bool ReadWholeFile(const std::string& Path, std::string& Content) {
  std::ifstream f(Path, std::ios::binary);
  if (!f) return false;
  std::ostringstream s;
  s << f.rdbuf();
  Content = s.str();
  return true;
}

TTempDir::TTempDir() {
  static std::atomic<int> Counter{0};
  char Base[MAX_PATH];
  GetTempPathA(MAX_PATH, Base);
  for (;;) {
    FPath = std::string(Base) + "lumtest" + std::to_string(GetCurrentProcessId()) + "_" +
            std::to_string(Counter++) + "\\";
    if (CreateDirectoryA(FPath.c_str(), nullptr)) break;
  }
}

TTempDir::~TTempDir() {
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((FPath + "*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileA((FPath + fd.cFileName).c_str());
    } while (FindNextFileA(h, &fd));
    FindClose(h);
  }
  RemoveDirectoryA(FPath.c_str());
}

void TTempDir::Write(const std::string& Name, const std::string& Content) const {
  WriteWholeFile(File(Name), Content);
}

std::string TTempDir::Read(const std::string& Name) const {
  std::string s;
  ReadWholeFile(File(Name), s);
  return s;
}
