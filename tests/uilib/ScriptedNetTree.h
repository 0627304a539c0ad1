// A network tree module without threads or a network: the test lists the records of a
// run and announces them to the window as the engine would (posted WM_MODULE_NOTIFY);
// the module records what the window asks of it.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "common/DatShare.h"
#include "ScriptedModule.h"
#include "support/TaskPtr.h"

class TScriptedNetTree : public TScriptedModule<INetTree> {
 public:
  // A record that owns its texts; nil texts stay nil.
  struct TNodeStore {
    TNetNode Rec{};
    std::string Name;
    std::string CommentText;
    std::vector<std::string> InfoStore;
    std::vector<char*> InfoPtrs;
  };
  // An entry of InfoTexts; Nil for a detail asked for but not found.
  struct TInfo {
    std::string Text;
    bool Nil = false;
  };
  static inline const TInfo NilInfo{"", true};

  // Links a record at the tail of the current run's list.
  TNetNode* Add(TNetNode* Parent, int32_t DisplayType, const char* RemoteName, const char* Comment = nullptr,
                int32_t Kind = skUnknown, int32_t InfoMask = 0, const std::vector<TInfo>& Infos = {}) {
    auto Store = std::make_unique<TNodeStore>();
    TNetNode& R = Store->Rec;
    R.Kind = Kind;
    R.DisplayType = DisplayType;
    R.Usage = DisplayType == 3 ? 1u : 2u;
    if (RemoteName) {
      Store->Name = RemoteName;
      R.RemoteName = Store->Name.data();
    }
    if (Comment) {
      Store->CommentText = Comment;
      R.Comment = Store->CommentText.data();
    }
    R.Parent = Parent;
    R.InfoMask = InfoMask;
    Store->InfoStore.reserve(Infos.size());
    for (const TInfo& Info : Infos) {
      Store->InfoStore.push_back(Info.Text);
      Store->InfoPtrs.push_back(Info.Nil ? nullptr : Store->InfoStore.back().data());
    }
    R.InfoTexts = Store->InfoPtrs.empty() ? nullptr : Store->InfoPtrs.data();
    if (!FRun.empty()) FRun.back()->Rec.Next = &R;
    FRun.push_back(std::move(Store));
    return &R;
  }
  // Posts the record's notice, as the engine does once the record is complete.
  void Announce(TNetNode* Node) const {
    PostMessageA(NotifyWnd.load(), WM_MODULE_NOTIFY, reinterpret_cast<WPARAM>(Node),
                 reinterpret_cast<LPARAM>(Node->Parent));
  }
  void AnnounceAll() const {
    for (const auto& Store : FRun) Announce(&Store->Rec);
  }
  // A new run: the last run's records are kept until the window asks for the list.
  void StartRun(bool Running = true) {
    if (!FRun.empty()) FDetached.push_back(std::move(FRun));
    FRun.clear();
    if (Running) State = tsRunning;
    PostMessageA(NotifyWnd.load(), WM_MODULE_NOTIFY, 0, MN_RUN_STARTED);
  }
  void EndRun() {
    State = tsStopped;
    PostMessageA(NotifyWnd.load(), WM_MODULE_NOTIFY, 0, MN_RUN_ENDED);
  }
  size_t DetachedRuns() const { return FDetached.size(); }

  // Scripted answers.
  int HostInfoMask = 0;

  // What the window asked.
  int ListRequests = 0;
  int FreedRuns = 0;

  TNetNode* STDMETHODCALLTYPE GetNodeList() override {
    ++ListRequests;
    FreedRuns += static_cast<int>(FDetached.size());
    FDetached.clear();
    return FRun.empty() ? nullptr : &FRun.front()->Rec;
  }
  int STDMETHODCALLTYPE GetHostInfoMask() override { return HostInfoMask; }

 private:
  using TRun = std::vector<std::unique_ptr<TNodeStore>>;
  TRun FRun;
  std::vector<TRun> FDetached;
};
