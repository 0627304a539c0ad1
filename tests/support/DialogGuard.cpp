// The dialog guard's watcher thread and what it knows of expected boxes.
#include "support/DialogGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr DWORD PollMs = 100;
// How long a box must stay before it counts: one a helper has just answered is gone by
// then, while a test that hit a box nobody answers fails within a few seconds.
constexpr ULONGLONG GraceMs = 1500;

std::mutex Lock;
int Expected = 0;
std::set<HWND> AnsweredBoxes;
std::set<DWORD> Processes;
std::map<HWND, ULONGLONG> FirstSeen;

bool Watched(DWORD Pid) {
  std::lock_guard<std::mutex> G(Lock);
  return Pid == GetCurrentProcessId() || Processes.count(Pid) != 0;
}

BOOL CALLBACK FindBox(HWND Wnd, LPARAM Param) {
  char Class[16] = "";
  GetClassNameA(Wnd, Class, sizeof(Class));
  if (lstrcmpA(Class, "#32770") != 0 || !IsWindowVisible(Wnd)) return TRUE;
  DWORD Pid = 0;
  GetWindowThreadProcessId(Wnd, &Pid);
  if (Watched(Pid)) reinterpret_cast<std::vector<HWND>*>(Param)->push_back(Wnd);
  return TRUE;
}

std::string TextOf(HWND Wnd) {
  std::wstring Wide(static_cast<size_t>(GetWindowTextLengthW(Wnd)) + 1, L'\0');
  Wide.resize(static_cast<size_t>(GetWindowTextW(Wnd, Wide.data(), static_cast<int>(Wide.size()))));
  std::string Text(Wide.size() * 3 + 1, '\0');
  Text.resize(static_cast<size_t>(
      WideCharToMultiByte(CP_UTF8, 0, Wide.c_str(), -1, Text.data(), static_cast<int>(Text.size()), nullptr, nullptr)));
  if (!Text.empty()) Text.pop_back();  // the terminator
  return Text;
}

BOOL CALLBACK ReadStatic(HWND Wnd, LPARAM Param) {
  char Class[16] = "";
  GetClassNameA(Wnd, Class, sizeof(Class));
  if (lstrcmpiA(Class, "Static") != 0) return TRUE;
  const std::string Text = TextOf(Wnd);
  auto& Texts = *reinterpret_cast<std::string*>(Param);
  if (!Text.empty()) Texts += (Texts.empty() ? "" : " | ") + Text;
  return TRUE;
}

// Reports the box as the running test's failure and closes it with the button that
// does the least.
void Refuse(HWND Box) {
  std::string Texts;
  EnumChildWindows(Box, &ReadStatic, reinterpret_cast<LPARAM>(&Texts));
  ADD_FAILURE() << "a dialog box nobody expected: \"" << TextOf(Box) << "\": " << Texts
                << " (the test guard closed it)";
  for (const int Button : {IDCANCEL, IDNO, IDOK}) {
    if (const HWND Control = GetDlgItem(Box, Button)) {
      PostMessageA(Box, WM_COMMAND, MAKEWPARAM(Button, BN_CLICKED), reinterpret_cast<LPARAM>(Control));
      return;
    }
  }
  PostMessageA(Box, WM_CLOSE, 0, 0);
}

DWORD WINAPI WatchBoxes(void*) {
  for (;;) {
    // Polled: the box belongs to a thread that is busy showing it.
    Sleep(PollMs);
    std::vector<HWND> Boxes;
    EnumWindows(&FindBox, reinterpret_cast<LPARAM>(&Boxes));
    const ULONGLONG Now = GetTickCount64();
    std::vector<HWND> Due;
    {
      std::lock_guard<std::mutex> G(Lock);
      std::erase_if(AnsweredBoxes, [](HWND Box) { return !IsWindow(Box); });
      std::erase_if(FirstSeen, [&](const auto& Seen) {
        return Expected > 0 || std::find(Boxes.begin(), Boxes.end(), Seen.first) == Boxes.end();
      });
      if (Expected > 0) continue;
      for (const HWND Box : Boxes) {
        if (AnsweredBoxes.count(Box)) continue;
        const ULONGLONG Since = FirstSeen.emplace(Box, Now).first->second;
        if (Now - Since < GraceMs) continue;
        AnsweredBoxes.insert(Box);
        Due.push_back(Box);
      }
    }
    for (const HWND Box : Due) Refuse(Box);
  }
}

}  // namespace

TDialogExpected::TDialogExpected() {
  std::lock_guard<std::mutex> G(Lock);
  ++Expected;
}

TDialogExpected::~TDialogExpected() {
  std::lock_guard<std::mutex> G(Lock);
  --Expected;
}

namespace DialogGuard {

void Answered(HWND Box) {
  std::lock_guard<std::mutex> G(Lock);
  AnsweredBoxes.insert(Box);
}

void Watch(DWORD ProcessId) {
  std::lock_guard<std::mutex> G(Lock);
  Processes.insert(ProcessId);
}

// Never joined: it ends with the process.
void Start() {
  static const bool Started = [] {
    const HANDLE Thread = CreateThread(nullptr, 0, &WatchBoxes, nullptr, 0, nullptr);
    if (Thread) CloseHandle(Thread);
    return Thread != nullptr;
  }();
  (void)Started;
}

}  // namespace DialogGuard
