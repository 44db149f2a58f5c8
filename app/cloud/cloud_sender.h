#pragma once
// Sends a queue's actions after their commit off the UI thread. The calls go
// out on the cloud worker pool in the order the actions were committed, one
// batch at a time; the answers come back through the event loop, where a sent
// action's row is deleted and a failed one is told to the writer. A sale is
// thus saved and shown at once and its cloud send follows; a slow or stalled
// cloud holds only the send, never the till.
//
// While a sender exists for a queue, CloudWritePath::sendAfterCommit goes
// through it (the program makes one for its offline queue); without one the
// calls are made in place, as tests of the write rules want. Every action is
// safe to send twice, so the replay meeting an action that is being sent
// does no harm. UI thread.

#include <QFuture>
#include <QList>
#include <QObject>
#include <deque>
#include <functional>
#include <memory>

#include "cloud/cloud_call.h"
#include "cloud/queued_action_repository_impl.h"

namespace pos {

class CloudSender : public QObject {
 public:
  explicit CloudSender(QueuedActionRepositoryImpl& queue, QObject* parent = nullptr);
  // Stops the send in flight, then waits for it to unwind (its worker uses
  // the queue's sources): quick, as a stalled call ends at the stop. What
  // was not answered stays queued; the next replay sends it, once.
  ~CloudSender() override;

  // The sender of the queue, null when its sends are made in place.
  static CloudSender* of(const QueuedActionRepositoryImpl* queue);

  // Takes the queue's held actions whose rows were committed and sends them
  // later (nothing while a transaction is open or offline). Gives how many
  // were taken.
  int sendHeld(const QueuedActionRepositoryImpl::SendFailure& onFailure = {});

  // Replays the given actions in order off the UI thread (a failure never
  // stops the loop; offline ones are skipped and stay) and gives the report
  // later on this thread. The rows of sent actions are deleted by then.
  // A long replay (an import's ten thousand rows) goes kReplaySlice actions
  // at a time: the rows a slice sent are deleted as it ends, in one short
  // write, and work handed in meanwhile waits for the rest, in order. An
  // action whose row is gone when its slice starts was sent meanwhile (by
  // another replay) and is passed by. When the device went offline, or a
  // whole slice failed on faults that may pass, the rest stay queued for the
  // next replay (skipped).
  static constexpr int kReplaySlice = 100;
  using ReplayDone = std::function<void(const QueueReplayReport&)>;
  void replay(const QList<QueuedAction>& actions, ReplayDone done);

  bool idle() const { return !inFlight_ && waiting_.empty(); }
  // Actions sent since this sender was made.
  int sentCount() const { return sent_; }

 private:
  struct Batch {
    QList<QueuedAction> actions;
    QueuedActionRepositoryImpl::SendFailure onFailure;
    ReplayDone replayDone;  // set for a replay: every action is tried
    int passedBy = 0;       // parked actions the replay left out
    qsizetype nextAction = 0;        // a replay's first action not yet in a slice
    QueueReplayReport report;        // a replay's slices so far
    int sentMeanwhile = 0;           // a replay's actions sent by others first
  };
  struct Outcome {
    QList<qint64> sent;
    QList<QPair<QueuedAction, Error>> failed;
  };
  void next();
  void finished(Batch batch, const QList<QueuedAction>& slice, const Outcome& outcome);
  void deleteSentRows(const QList<qint64>& ids);

  QueuedActionRepositoryImpl& queue_;
  std::deque<Batch> waiting_;
  bool inFlight_ = false;
  int sent_ = 0;
  std::shared_ptr<CloudStop> stop_ = std::make_shared<CloudStop>();
  QFuture<void> current_;
};

}  // namespace pos
