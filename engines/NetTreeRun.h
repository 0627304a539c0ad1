// TNetTree's run: the host-detail pool and what the walk has found but not handed on
// yet. Private to the engine's own source files.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "common/VelStrUtils.h"
#include "engines/NetTree.h"

// Longest wait of the walk or a pool thread between looks at the run state.
constexpr auto NetTreeStopPollStep = std::chrono::milliseconds(100);
constexpr int NetTreeDetailCount = 4;  // IP, MAC, OS, users: the bits of hiIP .. hiUsers

inline std::string NetTreeText(const char* S) {
  return S ? std::string(S) : std::string();
}

// A host's details and shares, collected by a pool thread. The results belong to the
// job until the walk takes them; what is left then (a stop) goes with the job.
struct TNetTree::THostJob {
  std::string Name;  // a copy: the record may be gone while a call still runs
  uint32_t Seq = 0;  // walk order among the run's hosts
  // Under the run's lock:
  bool Finished = false;
  bool Taken = false;
  int32_t Found = 0;                 // bits whose entries are in Texts
  PChar Texts[NetTreeDetailCount] = {};     // by bit: IP, MAC, OS, users
  TShareInfo* Shares = nullptr;
  int32_t ShareCount = 0;
  int32_t ShareError = 0;            // the share list was cut short by this error

  ~THostJob() {
    for (PChar& T : Texts) StrFree(T);
    FreeShareList(Shares, ShareCount, true);
  }
};

// Something found, handed on in walk order: a record (with the line logged after its
// announcement), a host (once its job is done) or a log line alone.
struct TNetTree::TItem {
  enum TKind { ikNode, ikHost, ikLine };
  TKind Kind = ikNode;
  TNetNode* Node = nullptr;  // owned until announced
  TNetNode* Parent = nullptr;
  std::string Line;
  std::shared_ptr<THostJob> Job;
  bool FoundLogged = false;
};

class TNetTree::TRun {
 public:
  TRun(TNetTree& Engine, int32_t Threads)
      : Engine(Engine),
        Queries(Engine.Queries),
        Mask(Engine.HostInfoMask.load() & (hiIP | hiMAC | hiOS | hiUsers)),
        Hidden(Engine.HiddenShares.load()),
        Threads(Threads) {}

  TNetTree& Engine;
  const TNetTreeQueries Queries;
  const int32_t Mask;
  const bool Hidden;
  const int32_t Threads;
  std::atomic<bool> Cancelled{false};

  // Pool side, under Lock.
  std::mutex Lock;
  std::condition_variable Changed;  // a job queued or finished, the MAC turn passed, the end
  std::deque<std::shared_ptr<THostJob>> Queue;
  bool Closed = false;
  int Live = 0;
  int Idle = 0;
  bool LeftBehind = false;
  uint32_t MacTurn = 0;  // the job whose adapter query is next

  // Walk side only.
  std::deque<std::unique_ptr<TItem>> Pending;
  size_t PendingHosts = 0;
  uint32_t NextSeq = 0;

  // Queues Job, adding a pool thread when none is free to take it.
  void Submit(std::shared_ptr<THostJob> Job, std::shared_ptr<TRun> Self);
  // A job the pool cannot take (no thread could be made) is finished empty.
  void EnsureServed(THostJob& Job, std::shared_ptr<TRun> Self);
  // No more jobs; the pool's threads end, each after its call in flight.
  void Close();

 private:
  bool Spawn(std::shared_ptr<TRun> Self);
  static unsigned __stdcall PoolEntry(void* Param);
  void Serve();
  void Collect(THostJob& Job);
  bool Going() const;
  // Gives a result to the job unless the walk has taken it already (then it is freed).
  void Store(THostJob& Job, int Index, PChar Value, bool Found);
};
