// What the scripted modules of the window tests share: a start that fails with a chosen
// code, and a record of the states and settings loads the window asked for. No thread
// runs; the test posts the notices itself.
#pragma once

#include <vector>

#include "common/LmTask.h"

template <class IModule>
class TScriptedModule : public TLumidexModule<IModule> {
 public:
  int StartError = 0;  // SetState(1) fails with this code (the state stays stopped)
  std::vector<int> StateRequests;
  int SettingsLoads = 0;

  TLumBool STDMETHODCALLTYPE LoadSettings() override {
    ++SettingsLoads;
    return 1;
  }

  void STDMETHODCALLTYPE SetState(int NewState) override {
    StateRequests.push_back(NewState);
    if (NewState == tsRunning && StartError) {
      this->LastError = StartError;
      return;
    }
    this->State = NewState;
  }
};
