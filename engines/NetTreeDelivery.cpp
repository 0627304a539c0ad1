// TNetTree: handing on what the walk and the pool found, in walk order, each record
// linked and announced as one step.
#include <cstdlib>
#include <utility>

#include "common/ModuleMessages.h"
#include "common/Published.h"
#include "common/VelBinUtils.h"
#include "common/VelStrUtils.h"
#include "common/VelWinShell.h"
#include "engines/NetTreeRun.h"

namespace {

// Pause before a post the window's full queue refused is tried again.
constexpr DWORD PostRetryMs = 50;

}  // namespace

// Loops until the run's start has been posted; each try takes the data lock, and a failed lock
// means the run has stopped.
bool TNetTree::StartAnnounced(TRun&) {
  while (FStartPending) {
    {
      TDataChange Change(*this);
      if (!Change) return false;
      const HWND Wnd = NotifyWnd.load();
      // With no window nothing can still show the earlier lists, so they go now; PostSettled then
      // counts the nil window as posted.
      if (!Wnd) FreeDetached();
      FStartPending = !PostSettled(Wnd, 0, MN_RUN_STARTED);
    }
    // The pause comes after the lock is let go, so the window's thread can take it meanwhile.
    if (FStartPending) Sleep(PostRetryMs);
  }
  return true;
}

// Items leave the queue front to back: lines are logged, container records announced, and each
// host waits for its job, so output keeps walk order.
bool TNetTree::Emit(TRun& Run, bool Wait, size_t Keep) {
  if (!StartAnnounced(Run)) return false;
  while (!Run.Pending.empty()) {
    TItem& Head = *Run.Pending.front();
    if (Head.Kind == TItem::ikLine) {
      WriteLog(Head.Line);
    } else if (Head.Kind == TItem::ikNode) {
      // Taking the node out of the item keeps the cleanup of leftover items from freeing a record
      // already linked.
      Announce(Run, std::exchange(Head.Node, nullptr), Head.Parent);
      if (!Head.Line.empty()) WriteLog(Head.Line);
    } else {
      // The host line is logged once, even when Emit returns early and meets the same head again
      // on a later call.
      if (!Head.FoundLogged) {
        WriteLog(NetTreeMessages().Format(MsgNetHost, {PrintableText(Head.Node->RemoteName)}));
        Head.FoundLogged = true;
      }
      bool Done = false;
      {
        std::lock_guard<std::mutex> G(Run.Lock);
        Done = Head.Job->Finished;
      }
      const bool Stopped = !GoesOn();
      if (!Done && !Stopped) {
        // Without Wait, or with few enough hosts pending, the head stays queued: with Keep 4 and 3
        // hosts pending, Emit returns true at the first unfinished host.
        if (!Wait || Run.PendingHosts <= Keep) return true;
        // Makes sure a pool thread lives to finish this job, or marks it finished when none can be
        // started, so the wait below ends.
        Run.EnsureServed(*Head.Job, FRun);
        std::unique_lock<std::mutex> G(Run.Lock);
        // The wait is bounded so a stop is seen within NetTreeStopPollStep even if the job never
        // finishes.
        Run.Changed.wait_for(G, NetTreeStopPollStep, [&Head] { return Head.Job->Finished; });
        continue;
      }
      // A host reached at a stop is still announced with the details it has, but EmitHost takes
      // none of its shares.
      EmitHost(Run, Head, Stopped);
      --Run.PendingHosts;
      if (Stopped) {
        // The host waited for is the last: nothing found after it is handed on.
        Run.Pending.pop_front();
        while (!Run.Pending.empty()) {
          FreeNode(Run.Pending.front()->Node);
          Run.Pending.pop_front();
        }
        Run.PendingHosts = 0;
        return false;
      }
    }
    Run.Pending.pop_front();
  }
  return GoesOn();
}

void TNetTree::EmitHost(TRun& Run, TItem& Item, bool Stopped) {
  // Results are taken under the run's lock, and Taken makes any later Store free its value instead
  // of leaving it on the job.
  THostJob& Job = *Item.Job;
  PChar Texts[NetTreeDetailCount] = {};
  int32_t Found = 0;
  TShareInfo* Shares = nullptr;
  int32_t ShareCount = 0;
  int32_t ShareError = 0;
  {
    std::lock_guard<std::mutex> G(Run.Lock);
    Job.Taken = true;
    Found = Job.Found;
    for (int i = 0; i < NetTreeDetailCount; ++i) Texts[i] = std::exchange(Job.Texts[i], nullptr);
    Job.Found = 0;
    if (!Stopped) {
      Shares = std::exchange(Job.Shares, nullptr);
      ShareCount = std::exchange(Job.ShareCount, 0);
      ShareError = Job.ShareError;
    }
  }
  TNetNode* Node = std::exchange(Item.Node, nullptr);
  // The parameters line is logged only when the run asked for at least one detail.
  if (Run.Mask != 0) {
    try {
      WriteLog(NetTreeMessages().Format(
          MsgNetHostParams, {PrintableText(Node->RemoteName), PrintableText(Texts[0]), PrintableText(Texts[1]),
                             PrintableText(Texts[2]), PrintableText(Texts[3])}));
    } catch (...) {
      LastError = ERROR_NOT_ENOUGH_MEMORY;
    }
  }
  // A share error is logged even when part of the list was read.
  if (ShareError != 0) {
    const auto Code = static_cast<DWORD>(ShareError);
    try {
      WriteLog(NetTreeMessages().Format(MsgNetScanError,
                                        {Node->RemoteName, static_cast<uint32_t>(Code), GetSysErrorText(Code)}));
    } catch (...) {
      LastError = ERROR_NOT_ENOUGH_MEMORY;
    }
  }
  // The entries in increasing bit order; without room for them they are dropped.
  const int Count = BitCount(static_cast<uint32_t>(Found));
  // Count is the number of set bits: Found 0b1011 gives 3 entries, holding Texts[0], Texts[1] and
  // Texts[3] in that order.
  auto* Array = Count > 0 ? static_cast<PChar*>(std::calloc(static_cast<size_t>(Count), sizeof(PChar))) : nullptr;
  int k = 0;
  for (int i = 0; i < NetTreeDetailCount; ++i) {
    if (!(Found & (1 << i))) continue;
    if (Array) Array[k++] = std::exchange(Texts[i], nullptr);
    else StrFree(Texts[i]);
  }
  // Without the array the mask is cleared, so FreeNodeList does not look for texts.
  Node->InfoMask = Array ? Found : 0;
  Node->InfoTexts = Array;
  // The host is announced before its shares, so each share's parent is already in the list and
  // known to the window.
  Announce(Run, Node, Item.Parent);

  // A stop ends the loop; the shares not turned into records are freed with the list below.
  for (int32_t i = 0; i < ShareCount && GoesOn(); ++i) {
    TShareInfo& Share = Shares[i];
    TNetNode* Rec = nullptr;
    try {
      Rec = NewNode();
    } catch (...) {
      LastError = ERROR_NOT_ENOUGH_MEMORY;
      break;
    }
    Rec->Kind = Share.Kind;
    Rec->DisplayType = RESOURCEDISPLAYTYPE_SHARE;
    Rec->Usage = RESOURCEUSAGE_CONNECTABLE;
    // Each text is exchanged to nil so FreeShareList does not free what the record now owns.
    Rec->RemoteName = std::exchange(Share.RemoteName, nullptr);
    Rec->LocalName = std::exchange(Share.LocalName, nullptr);
    Rec->Comment = std::exchange(Share.Comment, nullptr);
    Rec->Parent = Node;
    Announce(Run, Rec, Node);
  }
  // Texts not taken over go with the array.
  FreeShareList(Shares, ShareCount, true);
}

bool TNetTree::PostSettled(HWND Wnd, WPARAM WParam, LPARAM LParam) {
  // A nil window counts as posted, so records are still linked when nobody is told.
  if (!Wnd || PostMessageA(Wnd, WM_MODULE_NOTIFY, WParam, LParam)) return true;
  // Only a full queue is worth waiting for, and only while the run goes on.
  return GetLastError() != ERROR_NOT_ENOUGH_QUOTA || State.load() == tsStopped;
}

// The record is linked only after its notification was posted, both under one data change, so the
// window never sees a record the list lacks.
void TNetTree::Announce(TRun&, TNetNode* Node, TNetNode* Parent) {
  for (;;) {
    {
      TDataChange Change(*this);
      if (!Change) {
        // Given up on: the list is no longer this worker's to change.
        FreeNode(Node);
        return;
      }
      // On a refused post the loop lets go of the lock, sleeps and tries again with the same
      // record.
      if (PostSettled(NotifyWnd.load(), reinterpret_cast<WPARAM>(Node), reinterpret_cast<LPARAM>(Parent))) {
        // The first record of a run becomes NodeList; later ones go after FTail.
        if (FTail) Publish(FTail->Next, Node);
        else Publish<TNetNode*>(NodeList, Node);
        FTail = Node;
        return;
      }
    }
    Sleep(PostRetryMs);
  }
}
