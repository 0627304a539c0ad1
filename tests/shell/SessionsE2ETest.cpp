// End to end: the real Lumidex.exe monitors the sessions that the fake network
// library, beside it as its netapi32.dll, reads from a script file; it starts with the
// program, closes what its allow list does not name, logs each change once, stops on
// its menu command and exits normally. The fake's journal shows the calls it got.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "EndToEnd.h"
#include "FakeApi.h"
#include "support/LogText.h"
#include "support/ScopedEnv.h"

namespace {

constexpr DWORD PollsMs = 30000;  // a few polls of a small table, on a busy machine
constexpr UINT CommandSessionsStartStop = 31;
constexpr char LogName[] = "logs\\Sessions.log";
constexpr char JournalName[] = "journal.txt";
constexpr char ScriptName[] = "sessions.txt";

constexpr char Script[] =
    "# alice may stay; bob is closed\r\n"
    "session||PC1|alice|60|0\r\n"
    "session||PC2|bob|30|0\r\n"
    "file||1|1|0|C:\\share\\a.txt|alice|PC1\r\n"
    "file||2|3|0|C:\\share\\b.txt|bob|PC2\r\n";

size_t Occurrences(const std::vector<std::string>& Lines, const std::string& Line) {
  return static_cast<size_t>(std::count(Lines.begin(), Lines.end(), Line));
}

size_t CallsOf(const std::string& Journal, const std::string& Function) {
  size_t N = 0;
  for (size_t Pos = Journal.find(Function + "|"); Pos != std::string::npos; Pos = Journal.find(Function + "|", Pos + 1))
    N += Pos == 0 || Journal[Pos - 1] == '\n';
  return N;
}

TEST(SessionsEndToEnd, AutoStartedMonitorLogsOnceClosesWhatTheListDeniesAndStops) {
  TProgramFolder Program(
      "[Startup]\r\nTrayIcon=0\r\n[Common]\r\nLogFilesPath=logs\r\n[HostSessionsFiles]\r\nRunAuto=1\r\n"
      "LogEnabled=1\r\nLogFileName=Sessions.log\r\nUpdateTimeInterval=100\r\nConnListType=2\r\n"
      "ConnListFile=conn.txt\r\n");
  ASSERT_TRUE(Program.Copied());
  Program.MakeLogFolder();
  // The fake stands in for the system's library: CTest gives this program a native-only
  // override for it, which the program inherits.
  ASSERT_TRUE(CopyFileA((GetProgramDir() + kFakeNetApiDll).c_str(), Program.File("netapi32.dll").c_str(), FALSE));
  ASSERT_TRUE(WriteWholeFile(Program.File("conn.txt"), ":alice;*\r\n"));
  ASSERT_TRUE(WriteWholeFile(Program.File(ScriptName), Script));
  TScopedEnv ScriptFile(kFakeNetApiScriptVariable, Program.File(ScriptName).c_str());
  TScopedEnv Journal(kFakeNetApiJournalVariable, Program.File(JournalName).c_str());

  TLumidexProcess Process;
  const HWND Main = StartLumidex(Process, Program);
  ASSERT_NE(Main, nullptr);

  // bob's session is closed in the protocol's form, and a later poll finds it gone.
  const std::string Closed = "NetSessionDel|(nil)|\\\\PC2|bob|0";
  std::string Calls;
  ASSERT_TRUE(Program.WaitForText(
      JournalName,
      [&](const std::string& J) {
        Calls = J;
        const size_t At = J.find(Closed + "\r\n");
        return At != std::string::npos && J.find("NetSessionEnum|", At) != std::string::npos &&
               J.find("NetFileEnum|", J.find("NetSessionEnum|", At)) != std::string::npos;
      },
      PollsMs))
      << Calls;
  EXPECT_EQ(CallsOf(Calls, "NetSessionDel"), 1u) << Calls;

  const std::vector<std::string> Expected = {
      "Monitoring started. Host: ",
      "User connected: \"alice\"",
      "Session opened. User: \"alice\". Host: PC1",
      "User connected: \"bob\"",
      "Session opened. User: \"bob\". Host: PC2",
      "File opened: \"C:\\share\\a.txt\". User: \"alice\"",
      "File opened: \"C:\\share\\b.txt\". User: \"bob\"",
  };
  EXPECT_EQ(LogMessages(Program.Read(LogName)), Expected);

  // One more file: one more line, and nothing else told again.
  ASSERT_TRUE(WriteWholeFile(Program.File(ScriptName),
                             std::string(Script) + "file||3|1|0|C:\\share\\c.txt|alice|PC1\r\n"));
  const std::string NewFile = "File opened: \"C:\\share\\c.txt\". User: \"alice\"";
  ASSERT_TRUE(Program.WaitForText(
      LogName, [&](const std::string& Log) { return Occurrences(LogMessages(Log), NewFile) == 1; }, PollsMs));
  const size_t Seen = CallsOf(Program.Read(JournalName), "NetFileEnum");
  ASSERT_TRUE(Program.WaitForText(
      JournalName, [&](const std::string& J) { return CallsOf(J, "NetFileEnum") >= Seen + 3; }, PollsMs));
  std::vector<std::string> WithNew = Expected;
  WithNew.push_back(NewFile);
  EXPECT_EQ(LogMessages(Program.Read(LogName)), WithNew);
  EXPECT_EQ(CallsOf(Program.Read(JournalName), "NetSessionDel"), 1u);

  PostMessageA(Main, WM_COMMAND, CommandSessionsStartStop, 0);
  ASSERT_TRUE(Program.WaitForText(
      LogName,
      [](const std::string& Log) {
        const std::vector<std::string> Lines = LogMessages(Log);
        return !Lines.empty() && Lines.back() == "Monitoring stopped. Host: ";
      },
      PollsMs));
  ExitNormally(Process);
  EXPECT_EQ(LogMessages(Program.Read(LogName)).size(), WithNew.size() + 1);
}

}  // namespace
