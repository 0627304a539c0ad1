// File existence test and the program's folder.
#include "common/VelFileUtils.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace {

// Holds a file open with the given sharing for the life of the object.
struct TOpenFile {
  HANDLE H;
  TOpenFile(const std::string& Path, DWORD Access, DWORD Share)
      : H(CreateFileA(Path.c_str(), Access, Share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~TOpenFile() {
    if (H != INVALID_HANDLE_VALUE) CloseHandle(H);
  }
  TOpenFile(const TOpenFile&) = delete;
  TOpenFile& operator=(const TOpenFile&) = delete;
};

}  // namespace

TEST(FileExists, OnlyExistingReadableFiles) {
  TTempDir Dir;
  Dir.Write("a.ini", "[S]\r\nK=1\r\n");
  Dir.Write("empty.txt", "");
  ASSERT_TRUE(CreateDirectoryA(Dir.File("sub").c_str(), nullptr));

  EXPECT_TRUE(FileExists(Dir.File("a.ini")));
  EXPECT_TRUE(FileExists(Dir.File("empty.txt")));
  EXPECT_TRUE(FileExists(Dir.File("A.INI")));  // the file system ignores case
  EXPECT_FALSE(FileExists(Dir.File("missing.ini")));
  EXPECT_FALSE(FileExists(Dir.File("nodir\\a.ini")));
  EXPECT_FALSE(FileExists(Dir.File("sub")));  // a folder is not a file
  EXPECT_FALSE(FileExists(Dir.Path()));
  EXPECT_FALSE(FileExists(""));
  EXPECT_FALSE(FileExists(static_cast<const char*>(nullptr)));
  RemoveDirectoryA(Dir.File("sub").c_str());
}

TEST(FileExists, RespectsOtherOpenersSharing) {
  TTempDir Dir;
  Dir.Write("f.txt", "x");
  {
    TOpenFile Reader(Dir.File("f.txt"), GENERIC_READ, FILE_SHARE_READ);
    ASSERT_NE(Reader.H, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(FileExists(Dir.File("f.txt")));  // shared reading
  }
  {
    TOpenFile Exclusive(Dir.File("f.txt"), GENERIC_READ, 0);
    ASSERT_NE(Exclusive.H, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(FileExists(Dir.File("f.txt")));  // cannot be opened for reading now
  }
  EXPECT_TRUE(FileExists(Dir.File("f.txt")));  // and its own handle was closed at once
  EXPECT_TRUE(DeleteFileA(Dir.File("f.txt").c_str()));
}

TEST(GetProgramDir, FolderOfTheRunningProgram) {
  char Module[MAX_PATH * 4] = {};
  ASSERT_GT(GetModuleFileNameA(nullptr, Module, sizeof(Module)), 0u);
  const std::string Dir = GetProgramDir();
  ASSERT_FALSE(Dir.empty());
  EXPECT_EQ(Dir.back(), '\\');
  const std::string Path(Module);
  EXPECT_EQ(Path.rfind(Dir, 0), 0u) << Path;                       // a prefix of the module path
  EXPECT_EQ(Path.find('\\', Dir.size()), std::string::npos) << Path;  // up to its last backslash
  EXPECT_TRUE(FileExists(Path));
}
