// The fixture of a window test with a scripted module: the module, the settings file
// beside the test program (no language named unless the test names one), the window
// and a folder for the test's files.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "ProgramSettings.h"
#include "support/TaskPtr.h"
#include "support/TestSupport.h"

template <class TModule, class TWindow>
class TScriptedWindowTest : public ::testing::Test {
 protected:
  void TearDown() override { W.Close(); }
  // Opens the window as the main program does: the module then reports to it.
  void OpenWindow() {
    ASSERT_TRUE(W.Open(Module->BaseInterface()));
    Module->NotifyWnd = W.Form;
  }
  void UseLanguage(const std::string& Path) { ASSERT_TRUE(Settings.UseLanguage(Path)); }
  // A language file of the test's folder holding Content.
  void UseLanguageText(const std::string& Content) {
    Dir.Write("lang.ini", Content);
    UseLanguage(Dir.File("lang.ini"));
  }

  TTaskPtr<TModule> Module{new TModule()};
  TProgramSettings Settings;
  TWindow W;
  TTempDir Dir;
};
