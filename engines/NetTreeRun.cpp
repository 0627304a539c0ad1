// TNetTree::TRun: the pool threads that collect a host's details and shares.
#include "engines/NetTreeRun.h"

#include <process.h>

#include <new>
#include <utility>

#include "common/VelWinShell.h"

bool TNetTree::TRun::Going() const {
  // False once Close has cancelled the run, the engine is abandoned, or the task is neither
  // running nor suspended.
  if (Cancelled.load() || Engine.Abandoned()) return false;
  const int S = Engine.State.load();
  return S == tsRunning || S == tsSuspended;
}

void TNetTree::TRun::Submit(std::shared_ptr<THostJob> Job, std::shared_ptr<TRun> Self) {
  bool More = false;
  {
    std::lock_guard<std::mutex> G(Lock);
    Queue.push_back(std::move(Job));
    // Another thread is started only when queued jobs outnumber idle threads and the limit is not
    // reached: with 16 threads, 3 live, none idle and one job queued, one starts.
    More = static_cast<int>(Queue.size()) > Idle && Live < Threads;
  }
  Changed.notify_all();
  // Spawn runs outside the lock, since it takes the lock itself.
  if (More) Spawn(std::move(Self));
}

bool TNetTree::TRun::Spawn(std::shared_ptr<TRun> Self) {
  {
    std::lock_guard<std::mutex> G(Lock);
    // After Close no thread is started; Live counts the new thread before it runs so a concurrent
    // Submit sees it.
    if (Closed) return false;
    ++Live;
  }
  // Pairs with the ReleaseFromHelper at the end of PoolEntry, or with the one below when the start
  // fails.
  Engine.HoldForHelper();
  // The run's shared pointer reaches the new thread on the heap; PoolEntry moves it out and
  // deletes the holder.
  auto* Param = new (std::nothrow) std::shared_ptr<TRun>(std::move(Self));
  HANDLE Thread = Param ? reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &PoolEntry, Param, 0, nullptr)) : nullptr;
  if (Thread) {
    CloseHandle(Thread);  // nobody waits for a pool thread: it holds what it needs
    return true;
  }
  Engine.LastError = static_cast<int>(Param ? GetLastError() : ERROR_NOT_ENOUGH_MEMORY);
  delete Param;
  {
    std::lock_guard<std::mutex> G(Lock);
    --Live;
  }
  Engine.ReleaseFromHelper();  // the walk holds the engine too, so this never frees it
  return false;
}

void TNetTree::TRun::EnsureServed(THostJob& Job, std::shared_ptr<TRun> Self) {
  {
    std::lock_guard<std::mutex> G(Lock);
    // Nothing to do while any thread lives or the job is already done.
    if (Live > 0 || Job.Finished) return;
  }
  if (Spawn(Self)) return;
  std::lock_guard<std::mutex> G(Lock);
  // Checked again because another thread may have been started between the two locks.
  if (Live > 0) return;
  // No thread can serve the queue: every queued job is marked finished with no details, so Emit
  // hands the hosts on.
  for (auto& Queued : Queue) Queued->Finished = true;
  Queue.clear();
  // Moves the adapter-query turn past the waited job, so no later job waits for it.
  if (MacTurn <= Job.Seq) MacTurn = Job.Seq + 1;
}

void TNetTree::TRun::Close() {
  int Overdue = 0;
  {
    std::lock_guard<std::mutex> G(Lock);
    // Cancelled makes Going false, and the empty queue makes each waiting Serve return when woken.
    Cancelled = true;
    Closed = true;
    Queue.clear();
    // Threads still live are counted as overdue once; each counts itself off at the end of
    // PoolEntry.
    if (Live > 0 && !LeftBehind) {
      LeftBehind = true;
      Overdue = Live;
    }
  }
  if (Overdue > 0) TLumidexTask::CountOverdueHelper(Overdue);
  Changed.notify_all();
}

unsigned __stdcall TNetTree::TRun::PoolEntry(void* Param) {
  auto* Held = static_cast<std::shared_ptr<TRun>*>(Param);
  // The thread's own holder keeps the run, and through it the engine's data, alive until the
  // thread ends.
  std::shared_ptr<TRun> Run = std::move(*Held);
  delete Held;
  TNetTree& Engine = Run->Engine;
  try {
    Run->Serve();
  } catch (...) {
    Engine.LastError = ERROR_INTERNAL_ERROR;
  }
  bool Overdue = false;
  {
    std::lock_guard<std::mutex> G(Run->Lock);
    // Live falls under the lock and the notify wakes EnsureServed's and Emit's waits that depend
    // on it.
    --Run->Live;
    Overdue = Run->LeftBehind;
  }
  Run->Changed.notify_all();
  // The run is let go before the engine, since the run refers to the engine.
  Run.reset();
  Engine.ReleaseFromHelper();
  // Only now is nothing of the engine in use any more.
  if (Overdue) TLumidexTask::CountOverdueHelper(-1);
  return 0;
}

void TNetTree::TRun::Serve() {
  for (;;) {
    std::shared_ptr<THostJob> Job;
    {
      std::unique_lock<std::mutex> G(Lock);
      // Idle counts threads waiting here, which Submit uses to decide whether to start another.
      ++Idle;
      Changed.wait(G, [this] { return !Queue.empty() || Closed; });
      --Idle;
      // Woken with an empty queue only after Close, so the thread ends.
      if (Queue.empty()) return;
      Job = std::move(Queue.front());
      Queue.pop_front();
    }
    try {
      Collect(*Job);
    } catch (...) {
      Engine.LastError = ERROR_NOT_ENOUGH_MEMORY;
    }
    {
      std::lock_guard<std::mutex> G(Lock);
      Job->Finished = true;
      // The turn advances even when this job skipped its adapter query, so the next host's query
      // is not held up.
      if (MacTurn <= Job->Seq) MacTurn = Job->Seq + 1;
    }
    Changed.notify_all();
  }
}

void TNetTree::TRun::Store(THostJob& Job, int Index, PChar Value, bool Found) {
  {
    std::lock_guard<std::mutex> G(Lock);
    // A value is kept only when found and before EmitHost took the job; otherwise it is freed.
    if (!Job.Taken && Found) {
      Job.Texts[Index] = Value;
      Job.Found |= 1 << Index;
      return;
    }
  }
  StrFree(Value);
}

// Each detail only while the run goes on; a call in flight at a stop is finished and
// its result dropped.
void TNetTree::TRun::Collect(THostJob& Job) {
  const char* Name = Job.Name.c_str();
  if ((Mask & hiIP) && Going()) Store(Job, 0, Queries.ResolveHostIP(Name), true);
  if ((Mask & hiMAC) && Going()) {
    // One adapter query at a time, in walk order: answers get lost when they overlap.
    {
      // Waits until every earlier job has had its turn, in bounded steps so a stop is seen.
      std::unique_lock<std::mutex> G(Lock);
      while (MacTurn < Job.Seq && Going()) Changed.wait_for(G, NetTreeStopPollStep);
    }
    if (Going()) {
      PChar MAC = Queries.QueryAdapterMAC(Name);
      {
        std::lock_guard<std::mutex> G(Lock);
        // The turn is passed on as soon as the query returns, before the result is stored.
        if (MacTurn <= Job.Seq) MacTurn = Job.Seq + 1;
      }
      Changed.notify_all();
      Store(Job, 1, MAC, true);
    }
  }
  if ((Mask & hiOS) && Going()) {
    PChar OS = nullptr;
    // The type text is not asked for; the OS text is kept only when the call returns 0.
    const int32_t Code = Queries.QueryServerInfo(Name, &OS, nullptr);
    Store(Job, 2, OS, Code == 0);
  }
  if ((Mask & hiUsers) && Going()) {
    wchar_t* Wide = StrToWide(Name);
    TLoggedUser* Users = nullptr;
    int32_t Count = 0;
    const int32_t Code = Queries.EnumLoggedUsers(Wide, Users, Count);
    WideFree(Wide);
    PChar List = nullptr;
    if (Code == 0 && Count > 0) {
      std::string Joined;
      // Each name is followed by "; ", so users a and b give "a; b; ".
      for (int32_t i = 0; i < Count; ++i) Joined += NetTreeText(Users[i].UserName) + "; ";
      List = StrDup(Joined);
    }
    FreeLoggedUsers(Users, Count, true);
    Store(Job, 3, List, Code == 0 && Count > 0);
  }
  if (!Going()) return;
  TShareInfo* Shares = nullptr;
  int32_t Count = 0;
  int32_t Code = -1;
  // Hidden shares come from EnumServerShares; Code starts at -1 so without it, or when it fails,
  // EnumNetShares is tried.
  if (Hidden) Code = Queries.EnumServerShares(Name, Shares, Count);
  if (Code != 0 && Going()) {
    // The failed first attempt's partial list is freed before the second call fills the same
    // variables.
    FreeShareList(Shares, Count, true);
    Count = 0;
    Code = Queries.EnumNetShares(Name, Shares, Count);
  }
  {
    std::lock_guard<std::mutex> G(Lock);
    // A list cut short keeps what was read; its error is logged with the host.
    if ((Code == 0 || Count > 0) && !Job.Taken) {
      Job.Shares = Shares;
      Job.ShareCount = Count;
      Job.ShareError = Code;
      return;
    }
  }
  FreeShareList(Shares, Count, true);
}
