// Forms for the frame's tests: they count what the frame asks of them.
#pragma once

#include <string>
#include <vector>

#include "common/VelIniFiles.h"
#include "uilib/frame/FormBase.h"
#include "uilib/frame/LangFiles.h"

// One counter per kind of call the frame makes into a test form. Both test form classes add to the
// same fields, so a test resets the whole set with Counters = {} before it counts.
struct TFormCounters {
  int Closes = 0;     // FormClose
  int Languages = 0;  // ReadLanguage (a language file was found)
  int Pushes = 0;     // PushTexts
  int Attaches = 0;   // AttachModule
  int Destroyed = 0;  // destructor
};
// An inline variable: one object for the whole program, shared by every form instance and every
// test that includes this header.
inline TFormCounters Counters;

// Built-in texts of the test window, replaced from section "TestWnd".
inline TLangText TestTexts[] = {{"99100", "Test window"}, {"99101", "First text"}};
// The same pairs as TestTexts, kept const, because ReadLanguage overwrites the texts of TestTexts
// in place.
inline const TLangText DefaultTestTexts[] = {{"99100", "Test window"}, {"99101", "First text"}};

class TTestOptionsForm : public TLumForm {
 public:
  ~TTestOptionsForm() override { ++Counters.Destroyed; }
  void AttachModule(IUnknown* Module) override {
    (void)Module;
    ++Counters.Attaches;
  }

 protected:
  const char* FormClassName() const override { return "TfmTest"; }
  // Returns a reference into TestTexts, so the caption follows whatever the last ReadLanguage read
  // into the first text.
  const std::string& TitleText() const override { return TestTexts[0].Text; }
  void ReadLanguage(TIniFile& Lang) override {
    ++Counters.Languages;
    ReadLangTexts(Lang, "TestWnd", TestTexts);
  }
  void PushTexts() override { ++Counters.Pushes; }
  void FormClose() override { ++Counters.Closes; }
};

// Each notice the frame hands this form is recorded in call order in the vectors below, so a test
// can compare the whole sequence at once.
class TTestScannerForm : public TModuleForm<IIPPorts> {
 public:
  ~TTestScannerForm() override { ++Counters.Destroyed; }
  // The interface the base class holds; the tests read null here when the module answers no
  // IIPPorts or none is given.
  IIPPorts* Held() const { return Module; }
  std::vector<bool> RunningShown;
  std::vector<DWORD> ErrorsShown;
  std::vector<LPARAM> Notifications;

 protected:
  const char* FormClassName() const override { return "TfmTest"; }
  const std::string& TitleText() const override { return TestTexts[0].Text; }
  void ReadLanguage(TIniFile& Lang) override {
    ++Counters.Languages;
    ReadLangTexts(Lang, "TestWnd", TestTexts);
  }
  void PushTexts() override { ++Counters.Pushes; }
  void FormClose() override { ++Counters.Closes; }
  // Counts into the same Attaches field that TTestOptionsForm::AttachModule uses.
  void ModuleAttached() override { ++Counters.Attaches; }
  void ModuleNotify(WPARAM, LPARAM LParam) override { Notifications.push_back(LParam); }
  void ShowRunning(bool Running) override { RunningShown.push_back(Running); }
  void ShowLastError(DWORD Code) override { ErrorsShown.push_back(Code); }
};
