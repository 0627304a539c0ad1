// TLogFile: line format with a fixed clock, file creation and sharing, failures.
#include "common/VelLogFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/FullDisk.h"
#include "support/TestSupport.h"

namespace {

// 09:05:07 on 3 February 2006.
void WINAPI FixedClock(LPSYSTEMTIME Time) {
  *Time = SYSTEMTIME{};
  // Zeroing the struct first leaves every field not set below, such as wMilliseconds and
  // wDayOfWeek, at 0, so a stamped line can only show the six values set here.
  Time->wYear = 2006;
  Time->wMonth = 2;
  Time->wDay = 3;
  Time->wHour = 9;
  Time->wMinute = 5;
  Time->wSecond = 7;
}

// At builds a SYSTEMTIME with just date and time, so FormatLogLine can be checked without a
// TLogFile or a clock.
SYSTEMTIME At(WORD Year, WORD Month, WORD Day, WORD Hour, WORD Minute, WORD Second) {
  SYSTEMTIME T{};
  T.wYear = Year;
  T.wMonth = Month;
  T.wDay = Day;
  T.wHour = Hour;
  T.wMinute = Minute;
  T.wSecond = Second;
  return T;
}

// Any attributes result counts as present, so a folder of that name would count as existing too.
bool Exists(const std::string& Path) { return GetFileAttributesA(Path.c_str()) != INVALID_FILE_ATTRIBUTES; }

TEST(LogLine, PadsEachFieldToTwoDigits) {
  // 3 February 2006 at 9:05:07 becomes 03.02.2006 09:05:07: day before month, each field below ten
  // padded with a zero, then two blanks, the text and CR LF. An empty text still gets both blanks
  // and the line end.
  EXPECT_EQ(FormatLogLine(At(2006, 2, 3, 9, 5, 7), "Network scan started."),
            "03.02.2006 09:05:07  Network scan started.\r\n");
  EXPECT_EQ(FormatLogLine(At(1999, 12, 31, 23, 59, 58), "x"), "31.12.1999 23:59:58  x\r\n");
  EXPECT_EQ(FormatLogLine(At(2024, 10, 10, 0, 0, 0), ""), "10.10.2024 00:00:00  \r\n");
}

TEST(LogFile, WritesOneStampedLinePerCall) {
  TTempDir Dir;
  TLogFile Log;
  // Setting Clock before Open makes every stamp the same, so whole file contents can be spelled
  // out.
  Log.Clock = FixedClock;
  ASSERT_EQ(Log.Open(Dir.File("net.log")), 0u);
  EXPECT_TRUE(Log.IsOpen());
  EXPECT_EQ(Log.FileName(), Dir.File("net.log"));
  EXPECT_TRUE(Log.WriteLine("msg"));
  EXPECT_TRUE(Log.WriteLine(""));
  // The expected line shows the text written byte for byte, with its % signs not treated as a
  // format.
  EXPECT_TRUE(Log.WriteLine("Host %s: 100%"));
  // Others can read the file while it is open, but not write it.
  EXPECT_EQ(Dir.Read("net.log"),
            "03.02.2006 09:05:07  msg\r\n"
            "03.02.2006 09:05:07  \r\n"
            "03.02.2006 09:05:07  Host %s: 100%\r\n");
  // Offering every share mode while asking for GENERIC_WRITE leaves only the log's own share mode
  // to refuse the open.
  const HANDLE Writer = CreateFileA(Dir.File("net.log").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(Writer, INVALID_HANDLE_VALUE);
  // The handle is closed only when the expectation above has already failed, so a failing run
  // leaves nothing held.
  if (Writer != INVALID_HANDLE_VALUE) CloseHandle(Writer);
}

// Each open starts a fresh log and keeps the one before as .old, one generation only.
TEST(LogFile, OpenKeepsThePreviousLogAsOld) {
  TTempDir Dir;
  Dir.Write("net.log", "old line\r\nanother\r\n");
  Dir.Write("net.log.old", "older\r\n");
  TLogFile Log;
  Log.Clock = FixedClock;
  ASSERT_EQ(Log.Open(Dir.File("net.log")), 0u);
  EXPECT_EQ(Dir.Read("net.log"), "");
  // The earlier .old content is gone, replaced by what net.log held before Open.
  EXPECT_EQ(Dir.Read("net.log.old"), "old line\r\nanother\r\n");
  ASSERT_TRUE(Log.WriteLine("fresh"));
  EXPECT_EQ(Dir.Read("net.log"), "03.02.2006 09:05:07  fresh\r\n");

  Log.Close();
  ASSERT_EQ(Log.Open(Dir.File("net.log")), 0u);
  EXPECT_EQ(Dir.Read("net.log"), "");
  EXPECT_EQ(Dir.Read("net.log.old"), "03.02.2006 09:05:07  fresh\r\n");
}

// Lines of one length, so that the bound falls between two of them.
std::string Lines(int First, int Last) {
  std::string Text;
  for (int I = First; I <= Last; ++I) Text += FormatLogLine(At(2006, 2, 3, 9, 5, 7), "line " + std::to_string(I));
  return Text;
}

TEST(LogFile, RollsOverToOldBeforeALineWouldPassTheBound) {
  const uint64_t LineSize = Lines(1, 1).size();
  for (const uint64_t MaxSize : {3 * LineSize, 3 * LineSize + LineSize / 2, uint64_t{0}}) {
    SCOPED_TRACE(MaxSize);
    TTempDir Dir;
    TLogFile Log;
    Log.Clock = FixedClock;
    Log.MaxSize = MaxSize;
    ASSERT_EQ(Log.Open(Dir.File("net.log")), 0u);
    for (int I = 1; I <= 7; ++I) ASSERT_TRUE(Log.WriteLine("line " + std::to_string(I)));
    if (MaxSize == 0) {
      EXPECT_EQ(Dir.Read("net.log"), Lines(1, 7));  // no bound
      EXPECT_FALSE(Exists(Dir.File("net.log.old")));
    } else {
      EXPECT_EQ(Dir.Read("net.log.old"), Lines(4, 6));
      EXPECT_EQ(Dir.Read("net.log"), Lines(7, 7));
    }
  }
}

// Another program holds .old without letting it be replaced: the log keeps its bound by
// starting over, and an open goes on after the lines already there.
TEST(LogFile, AHeldOldFileNeverLetsTheLogPassItsBound) {
  TTempDir Dir;
  Dir.Write("net.log.old", "held\r\n");
  // No FILE_SHARE_DELETE is offered, so while this handle stays open .old cannot be renamed over
  // or deleted.
  const HANDLE Held = CreateFileA(Dir.File("net.log.old").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(Held, INVALID_HANDLE_VALUE);
  const THandle Holder(Held);
  const uint64_t LineSize = Lines(1, 1).size();
  TLogFile Log;
  Log.Clock = FixedClock;
  Log.MaxSize = 3 * LineSize;
  ASSERT_EQ(Log.Open(Dir.File("net.log")), 0u);
  for (int I = 1; I <= 5; ++I) ASSERT_TRUE(Log.WriteLine("line " + std::to_string(I)));
  EXPECT_EQ(Dir.Read("net.log"), Lines(4, 5));
  EXPECT_EQ(Dir.Read("net.log.old"), "held\r\n");

  Log.Close();
  ASSERT_EQ(Log.Open(Dir.File("net.log")), 0u);
  ASSERT_TRUE(Log.WriteLine("line 6"));
  EXPECT_EQ(Dir.Read("net.log"), Lines(4, 6));
  ASSERT_TRUE(Log.WriteLine("line 7"));
  EXPECT_EQ(Dir.Read("net.log"), Lines(7, 7));
  EXPECT_EQ(Dir.Read("net.log.old"), "held\r\n");
}

TEST(LogFile, AFailedWriteSaysWhyAndTheNextOneWritesAgain) {
  TTempDir Dir;
  TLogFile Log;
  Log.Clock = FixedClock;
  ASSERT_EQ(Log.Open(Dir.File("net.log")), 0u);
  // FullDiskWrite stands in for the write call that TLogFile uses. Passing nullptr later brings
  // back normal writing, and the line that failed is not in the file.
  SetLogWriteApi(&FullDiskWrite);
  EXPECT_FALSE(Log.WriteLine("lost"));
  EXPECT_EQ(Log.LastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  SetLogWriteApi(nullptr);
  EXPECT_TRUE(Log.WriteLine("kept"));
  EXPECT_EQ(Dir.Read("net.log"), "03.02.2006 09:05:07  kept\r\n");
}

TEST(LogFile, WritesNothingWhenClosed) {
  TTempDir Dir;
  TLogFile Log;
  EXPECT_FALSE(Log.WriteLine("never"));
  // An empty or null name returns 0 without opening anything, so 0 alone does not prove the log is
  // open.
  EXPECT_EQ(Log.Open(""), 0u);
  EXPECT_EQ(Log.Open(nullptr), 0u);
  EXPECT_FALSE(Log.IsOpen());
  EXPECT_FALSE(Log.WriteLine("never"));

  ASSERT_EQ(Log.Open(Dir.File("a.log")), 0u);
  ASSERT_TRUE(Log.WriteLine("one"));
  Log.Close();
  EXPECT_FALSE(Log.IsOpen());
  EXPECT_FALSE(Log.WriteLine("after close"));
  const std::string Content = Dir.Read("a.log");
  // No fixed clock is set here, so only the size is compared. Every stamp has the same width, so
  // one line of "one" has this size at any time.
  EXPECT_EQ(Content.size(), FormatLogLine(At(2006, 1, 1, 0, 0, 0), "one").size());
  // Nothing but the one file ever opened exists.
  EXPECT_FALSE(Exists(Dir.File("never")));
  WIN32_FIND_DATAA Fd;
  const HANDLE Find = FindFirstFileA(Dir.File("*").c_str(), &Fd);
  ASSERT_NE(Find, INVALID_HANDLE_VALUE);
  std::vector<std::string> Names;
  do {
    // Folders, including the dot entries, are skipped.
    if (!(Fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) Names.push_back(Fd.cFileName);
  } while (FindNextFileA(Find, &Fd));
  FindClose(Find);
  EXPECT_EQ(Names, std::vector<std::string>{"a.log"});
}

TEST(LogFile, OpenReportsTheSystemsCode) {
  TTempDir Dir;
  TLogFile Log;
  // These are the codes CreateFile gives for a missing folder and for a path that names a folder.
  EXPECT_EQ(Log.Open(Dir.File("no folder\\x.log")), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(Log.IsOpen());
  EXPECT_FALSE(Log.WriteLine("x"));
  EXPECT_EQ(Log.Open(Dir.Path()), static_cast<DWORD>(ERROR_ACCESS_DENIED));  // a folder
  // FileName is still empty after two failed opens.
  EXPECT_TRUE(Log.FileName().empty());
}

TEST(LogFile, DestructorReleasesTheFile) {
  TTempDir Dir;
  {
    TLogFile Log;
    ASSERT_EQ(Log.Open(Dir.File("a.log")), 0u);
    // The scope ends here, so the destructor runs before the exclusive open below.
    ASSERT_TRUE(Log.WriteLine("x"));
  }
  // No sharing at all: only works once nobody holds the file.
  const HANDLE H = CreateFileA(Dir.File("a.log").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(H, INVALID_HANDLE_VALUE);
  if (H != INVALID_HANDLE_VALUE) CloseHandle(H);
}

// Under the program's UTF-8 code page names reach the log as UTF-8; the log adds nothing.
TEST(LogFile, WritesNamesInAnyScriptAsTheirUtf8Bytes) {
  // The UTF-8 code page comes from the program's manifest. Without it, the narrow file name and
  // text would go through another code page.
  ASSERT_EQ(GetACP(), static_cast<UINT>(CP_UTF8)) << "the test program lacks the program's manifest";
  const std::string Names =
      "Session closed: \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD (\xCE\x9D\xCE\xAF\xCE\xBA\xCE\xBF\xCF\x82) on "
      "\\\\\xE7\x94\xB0\xE4\xB8\xAD-PC";
  TTempDir Dir;
  TLogFile Log;
  Log.Clock = FixedClock;
  ASSERT_EQ(Log.Open(Dir.File("\xD0\xBB\xD0\xBE\xD0\xB3.log")), 0u);  // a Cyrillic file name too
  ASSERT_TRUE(Log.WriteLine(Names));
  EXPECT_EQ(Dir.Read("\xD0\xBB\xD0\xBE\xD0\xB3.log"), "03.02.2006 09:05:07  " + Names + "\r\n");
}

}  // namespace
