#pragma once
// How a cloud-mode write goes: the local rows and the queued cloud actions in
// ONE local database transaction, then the cloud calls once it has committed
// and only when the device is online. A crash can never keep the row without
// its action; a call that succeeds drops its action, otherwise it stays for
// the replay. Nothing is sent while a local transaction is open: a write made
// inside a caller's transaction only stores its actions, and they go out when
// the outermost writer calls sendAfterCommit (any later top-level write, or
// the replay, sends them too). Outside cloud mode nothing is queued or sent.
// Every queued call is safe to run twice (sale and purchase creates check
// their document, a stock change carries the action id as its operation id,
// the rest set documents to given values).
//
//   CloudWritePath path(db, gate);
//   auto r = path.write([&] { return local.insertOrThrow(row); }, makeQueuedAction(repo, "createX", json));
//
//   // A writer that owns a bigger transaction:
//   db.transaction([&] { ...rows...; path.stage(action); });  // may throw: all undone
//   path.sendAfterCommit();                                    // after the commit only
//   // on failure: path.forgetStaged();

#include <QList>
#include <type_traits>

#include "cloud/cloud_gate.h"
#include "cloud/queued_action_repository_impl.h"
#include "data/platform/log.h"

namespace pos {

class CloudWritePath {
 public:
  CloudWritePath(AppDatabase& db, QueuedActionRepositoryImpl& queue) : db_(db), queue_(&queue) {}
  // Over a repository's gate; without a queue (a store without a cloud) the
  // write is local only.
  CloudWritePath(AppDatabase& db, const CloudGate& gate) : db_(db), queue_(gate.queue) {}

  // Runs localWrite (which throws on failure) and stores the actions (only
  // while the queue's clock is in cloud mode) in one database transaction;
  // when this is the outermost transaction, sends them after the commit. The
  // result is the local write's: a failed cloud call is no failure, its
  // action waits queued.
  template <typename Fn>
  auto write(Fn&& localWrite, const QList<QueuedAction>& actions) -> Result<
      std::conditional_t<std::is_void_v<decltype(localWrite())>, Unit, std::decay_t<decltype(localWrite())>>> {
    using R = decltype(localWrite());
    using T = std::conditional_t<std::is_void_v<R>, Unit, std::decay_t<R>>;
    auto local = guarded([&]() -> T {
      return db_.transaction([&]() -> T {
        if constexpr (std::is_void_v<R>) {
          localWrite();
          for (const auto& a : actions) stage(a);
          return Unit{};
        } else {
          T value = localWrite();
          for (const auto& a : actions) stage(a);
          return value;
        }
      });
    });
    if (local.isFailure()) {
      logError(QStringLiteral("CloudWritePath: local write failed: ") + local.error().toString());
      if (!db_.inTransaction()) forgetStaged();  // their rows were rolled back
      return local;
    }
    sendAfterCommit();
    return local;
  }
  template <typename Fn>
  auto write(Fn&& localWrite, const QueuedAction& action) {
    return write(std::forward<Fn>(localWrite), QList<QueuedAction>{action});
  }

  // For a caller inside its own open database transaction: stores the action
  // in it while the queue stores actions (throws on error, undoing the
  // caller's rows) and holds it for sendAfterCommit. True when stored.
  bool stage(const QueuedAction& action);
  // After the outermost commit: sends every held action whose row was
  // committed, when online (each sent one's row is deleted). Does nothing
  // while a transaction is still open. With the queue's CloudSender (the
  // program's) the calls go off the UI thread and this gives how many were
  // handed to it, answered later; otherwise they are made in place and this
  // gives how many were sent.
  int sendAfterCommit(const QueuedActionRepositoryImpl::SendFailure& onFailure = {});
  // After a rolled-back write: the held actions are forgotten.
  void forgetStaged() {
    if (queue_) queue_->forgetHeld();
  }

 private:
  AppDatabase& db_;
  QueuedActionRepositoryImpl* queue_;
};

}  // namespace pos
