// What the end-to-end tests share: a program folder holding the built Lumidex, its
// start and its normal exit, driven from outside.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "LumDriver.h"
#include "common/Handles.h"
#include "common/VelFileUtils.h"
#include "support/DialogGuard.h"
#include "support/TestSupport.h"

constexpr DWORD StartMs = 20000;  // a cold Wine process can take a while
constexpr DWORD ExitMs = 15000;
constexpr DWORD WindowMs = 15000;
constexpr UINT CommandExit = 9;

// A temporary program folder with copies of both deliverables and a Lumidex.ini.
class TProgramFolder {
 public:
  explicit TProgramFolder(const std::string& Ini) {
    const std::string Built = GetProgramDir() + "program\\";
    for (const char* Name : {"Lumidex.exe", "LumUiLib.dll"})
      FCopied = CopyFileA((Built + Name).c_str(), FDir.File(Name).c_str(), FALSE) && FCopied;
    FDir.Write("Lumidex.ini", Ini);
  }
  ~TProgramFolder() {
    // The log folder is the only subfolder the program writes to; the rest goes with FDir.
    const std::string Logs = FDir.File("logs\\");
    WIN32_FIND_DATAA Found;
    TFindHandle Find(FindFirstFileA((Logs + "*").c_str(), &Found));
    if (Find.Valid()) {
      do {
        if (!(Found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileA((Logs + Found.cFileName).c_str());
      } while (FindNextFileA(Find.Get(), &Found));
    }
    Find.Reset();
    RemoveDirectoryA(Logs.c_str());
  }
  TProgramFolder(const TProgramFolder&) = delete;
  TProgramFolder& operator=(const TProgramFolder&) = delete;

  bool Copied() const { return FCopied; }
  void MakeLogFolder() const { CreateDirectoryA(FDir.File("logs").c_str(), nullptr); }
  const std::string& Path() const { return FDir.Path(); }
  std::string File(const std::string& Name) const { return FDir.File(Name); }
  std::string Read(const std::string& Name) const { return FDir.Read(Name); }

  // Reads file Name, which the program writes meanwhile, until Holds(its text) or
  // TimeoutMs; a failure names What and shows how the file ends. Once one wait came to
  // nothing the program is not doing what the test waits for: later waits only look,
  // so that a test fails in one bound rather than in one bound per wait.
  ::testing::AssertionResult WaitForText(const std::string& Name, const std::function<bool(const std::string&)>& Holds,
                                         DWORD TimeoutMs, const std::string& What = "what the test waits for") const {
    const ULONGLONG End = GetTickCount64() + (FStalled ? 0 : TimeoutMs);
    std::string Text;
    while (!Holds(Text = Read(Name))) {
      if (GetTickCount64() >= End) {
        FStalled = true;
        constexpr size_t Shown = 400;
        return ::testing::AssertionFailure()
               << Name << " did not show " << What << " within " << TimeoutMs << " ms"
               << (Text.empty() ? "; it is empty or missing" : "; it ends with:\n")
               << (Text.size() > Shown ? "..." + Text.substr(Text.size() - Shown) : Text);
      }
      Sleep(50);  // polling a file another process writes
    }
    return ::testing::AssertionSuccess();
  }

 private:
  TTempDir FDir;
  bool FCopied = true;
  mutable bool FStalled = false;
};

// Starts Lumidex from Folder; its main window, or nil (with the failure recorded).
inline HWND StartLumidex(TLumidexProcess& Process, const TProgramFolder& Folder) {
  if (!Process.Start(Folder.Path())) {
    ADD_FAILURE() << "Lumidex.exe did not start in " << Folder.Path();
    return nullptr;
  }
  // A box the program shows that the test does not answer fails the test at once.
  DialogGuard::Start();
  DialogGuard::Watch(Process.Id());
  const HWND Main = Process.WaitWindow(StartMs);
  DWORD Code = 0;
  if (!Main && Process.WaitExit(0, Code))
    ADD_FAILURE() << "Lumidex.exe ended with code " << Code << " before it showed its main window";
  else if (!Main)
    ADD_FAILURE() << "no main window within " << StartMs << " ms";
  return Main;
}

// Posts Exit and expects the process to end by itself with code 0.
inline void ExitNormally(TLumidexProcess& Process) {
  const HWND Main = FindLumidexWindow(Process.Id());
  ASSERT_NE(Main, nullptr);
  PostMessageA(Main, WM_COMMAND, CommandExit, 0);
  DWORD Code = 1;
  ASSERT_TRUE(Process.WaitExit(ExitMs, Code));
  EXPECT_EQ(Code, 0u);
}
