// TNetTree: the record lists, and the lists of earlier runs kept until the window is
// done with them.
#include <cstdlib>
#include <new>

#include "common/Published.h"
#include "common/VelBinUtils.h"
#include "common/VelStrUtils.h"
#include "engines/NetTree.h"

size_t TNetTree::FreeNodeList(TNetNode*& List) {
  size_t Freed = 0;
  while (TNetNode* Node = List) {
    List = Node->Next;
    StrFree(Node->RemoteName);
    StrFree(Node->Comment);
    StrFree(Node->LocalName);
    if (Node->InfoMask && Node->InfoTexts) {
      const int Count = BitCount(static_cast<uint32_t>(Node->InfoMask));
      for (int i = 0; i < Count; ++i) StrFree(Node->InfoTexts[i]);
      std::free(Node->InfoTexts);
    }
    std::free(Node);
    ++Freed;
  }
  return Freed;
}

TNetNode* TNetTree::NewNode() {
  auto* Node = static_cast<TNetNode*>(std::calloc(1, sizeof(TNetNode)));
  if (!Node) throw std::bad_alloc();
  ++FHeldRecords;
  return Node;
}

void TNetTree::FreeNode(TNetNode* Node) {
  if (!Node) return;
  Node->Next = nullptr;
  FreeList(Node);
}

void TNetTree::FreeList(TNetNode*& List) {
  FHeldRecords -= FreeNodeList(List);
}

// Under the data lock.
void TNetTree::FreeDetached() {
  for (TNetNode*& List : FDetached) FreeList(List);
  FDetached.clear();
}

// Lists of earlier runs go once no notification naming their records waits in the
// window's queue. Called on the window's thread (it handles a run's start by calling
// this), whose queue can be looked at: notifications are handled in the order they
// were posted, so every list before the one the first waiting record belongs to is
// done with. A window that has not handled an older start yet keeps them all.
TNetNode* STDMETHODCALLTYPE TNetTree::GetNodeList() {
  std::vector<TNetNode*> Dead;
  TNetNode* List = nullptr;
  MSG Waiting{};
  const HWND Wnd = NotifyWnd.load();
  const bool Queued = Wnd && GetWindowThreadProcessId(Wnd, nullptr) == GetCurrentThreadId() &&
                      PeekMessageA(&Waiting, Wnd, WM_MODULE_NOTIFY, WM_MODULE_NOTIFY, PM_NOREMOVE | PM_QS_POSTMESSAGE);
  {
    TDataLock Lock(*this);
    size_t Done = FDetached.size();
    if (Queued) {
      // A start or an end: which run's is not known, so nothing is certain to be done with.
      if (Waiting.wParam == 0) Done = 0;
      const auto* Named = reinterpret_cast<const TNetNode*>(Waiting.wParam);
      for (size_t i = 0; Named && i < FDetached.size() && Done == FDetached.size(); ++i)
        for (const TNetNode* Node = FDetached[i]; Node; Node = Node->Next)
          if (Node == Named) {
            Done = i;
            break;
          }
    }
    Dead.assign(FDetached.begin(), FDetached.begin() + static_cast<std::ptrdiff_t>(Done));
    FDetached.erase(FDetached.begin(), FDetached.begin() + static_cast<std::ptrdiff_t>(Done));
    List = NodeList;
  }
  for (TNetNode*& Old : Dead) FreeList(Old);
  return List;
}

// The old list leaves the engine in the same step as the start is posted, so the
// window, which still shows it, is told before anything of it is freed.
void TNetTree::AnnounceRunStart() {
  if (NodeList) FDetached.push_back(NodeList);
  Publish<TNetNode*>(NodeList, nullptr);
  FTail = nullptr;
  FStartPending = false;
  if (!NotifyWnd.load()) {
    FreeDetached();
    return;
  }
  if (!PostNotify(0, MN_RUN_STARTED)) FStartPending = GetLastError() == ERROR_NOT_ENOUGH_QUOTA;
}
