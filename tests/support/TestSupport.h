// Helpers shared by the Wine-run tests: temporary folders and a message sink window.
#pragma once

#include <windows.h>

#include <string>

// A fresh folder under the system's temporary folder, removed with its files at the end.
class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  const std::string& Path() const { return FPath; }  // ends in a backslash
  std::string File(const std::string& Name) const { return FPath + Name; }
  void Write(const std::string& Name, const std::string& Content) const;
  std::string Read(const std::string& Name) const;

 private:
  std::string FPath;
};

bool WriteWholeFile(const std::string& Path, const std::string& Content);
bool ReadWholeFile(const std::string& Path, std::string& Content);
