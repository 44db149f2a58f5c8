/*
 * Runs one exchange as a chain of asynchronous steps over a shared Run. start() reads the cursor
 * and the permit, learnPosition() comes first when the host's position is in doubt, pushNext()
 * repeats while batches are acknowledged, and pullNext() repeats while the host reports more
 * pages. Each request's callback captures the Run, which keeps it alive between replies. The steps
 * share one in-memory cursor, saved before the log is trimmed, and success and failure both end in
 * finish().
 */
#include "lan/sync/lan_sync_runner.h"
#include "data/platform/app_context.h"

#include <QPointer>
#include <QPromise>

#include "users/owner_permit.h"

namespace pos {
namespace {

QString recheckKey(const QString& storeId) {
  return QStringLiteral("lan.sync.") + storeId + QStringLiteral(".recheck");
}

// Turns a failed write into an exception, so the surrounding guard() ends the run and the steps
// that depend on the write are not reached.
void checkWritten(const Result<Unit>& r) {
  if (r.isFailure()) throw MessageException(r.error().toString());
}

// One run's state; each step continues on the event loop.
struct Run : std::enable_shared_from_this<Run> {
  std::shared_ptr<SyncChangeLog> log;
  std::shared_ptr<LanClient> records;
  std::shared_ptr<OwnerPermitStore> permits;
  LanSyncTransport send;
  std::shared_ptr<const Clock> clock;
  QPointer<QObject> context;
  HostLink link;
  // Working copy for this run: pushed is the own change number settled with the host, pulled the
  // host's number up to which pages were taken. A change outlasts the run once saveCursor() has
  // written it.
  SyncCursor cursor;
  std::optional<QString> permit;
  SyncRunResult result;
  QPromise<Result<SyncRunResult>> promise;
  bool finished = false;

  void finish(Result<SyncRunResult> r) {
    // The first outcome wins and a later one is dropped, because the promise may be finished just
    // once.
    if (finished) return;
    finished = true;
    promise.addResult(std::move(r));
    promise.finish();
  }
  void fail(const Error& e) { finish(Result<SyncRunResult>::failure(e)); }

  // Runs a step; anything it throws ends the run with that error.
  template <typename Fn>
  void guard(Fn&& fn) {
    try {
      fn();
    } catch (...) {
      fail(Error::fromCurrentException());
    }
  }

  void saveCursor() { checkWritten(records->writeCursor(link.storeId, cursor)); }

  void start() {
    guard([&] {
      cursor = records->readCursor(link.storeId);
      permit = permits->ownerPermit(link.storeId);
      const qint64 counter = log->sequenceCounter();
      // A counter below the acknowledged number means the numbering began again: counter 12 with
      // pushed 900 is recreated, 900 with 900 is not.
      const bool recreated = counter < cursor.pushed;
      if (recreated || isSyncPositionUnknown(records->preferences(), link.storeId)) return learnPosition(recreated);
      pushNext();
    });
  }

  void learnPosition(bool recreated) {
    auto self = shared_from_this();
    if (!context) return fail(lanError(LanError::unreachable, QStringLiteral("stopped")));  // the runner is gone
    thenWhileAlive(
        pushBatch(send, link, PushBatch{QJsonArray(), QJsonObject(), cursor.pushed}, std::nullopt, clock->nowLocal()),
        context, [self, recreated](Result<PushResult> r) {
          self->guard([&] {
            if (r.isFailure()) return self->fail(r.error());
            // max() keeps the cursor from moving back: with pushed 900, a reply of 950 gives base
            // 950 and a reply of 0 gives 900.
            self->moveAbove(std::max(r.data().pushedSeq, self->cursor.pushed), recreated);
            // Removed after the move is saved, so a run that fails earlier leaves the mark and the
            // next one asks the host again.
            checkWritten(self->records->preferences().remove(recheckKey(self->link.storeId)));
            self->pushNext();
          });
        });
  }

  // The log first: a crash before the cursor is saved leaves every unsent
  // change above the old cursor, which is still sent.
  void moveAbove(qint64 base, bool allUnacknowledged) {
    log->renumberAbove(base, cursor.pushed, allUnacknowledged);
    // Changed after the renumbering, which has to be given the old acknowledged position.
    cursor.pushed = base;
    saveCursor();
    result.renumbered = true;
  }

  void pushNext() {
    const PushBatch batch = log->readPushBatch(cursor.pushed);
    if (batch.changes.isEmpty()) return pullNext();
    auto self = shared_from_this();
    if (!context) return fail(lanError(LanError::unreachable, QStringLiteral("stopped")));  // the runner is gone
    const std::optional<QString> sent = permit;
    thenWhileAlive(pushBatch(send, link, batch, sent, clock->nowLocal()), context,
                   [self, batch, sent](Result<PushResult> r) {
                     self->guard([&] {
                       if (r.isFailure()) return self->fail(r.error());
                       const PushResult reply = r.data();
                       // A reply without ownerPermit does not equal false and leaves the permit
                       // alone. On a refusal both the stored and the in-memory copy go, so later
                       // batches of this run are sent without it.
                       if (sent && !sent->isEmpty() && reply.ownerPermit == false) {
                         checkWritten(self->permits->clear(self->link.storeId));
                         self->permit.reset();
                         self->result.permitRevoked = true;
                       }
                       if (reply.pushedSeq > batch.toSeq) {
                         // The host has seen higher numbers of this device: nothing of
                         // the batch was applied, so nothing may be trimmed.
                         if (self->result.renumbered) return self->pullNext();
                         // With pushed 100, a batch up to 150 and a reply of 400, the unsent
                         // changes move above 400 and are read again from there. A run moves them
                         // once; after that the pull follows, so a host that keeps answering
                         // higher cannot cause a loop.
                         self->moveAbove(std::max(reply.pushedSeq, self->cursor.pushed), false);
                         return self->pushNext();
                       }
                       // No progress: sending the same batch again could repeat without end, so
                       // the changes wait for a later run.
                       if (reply.pushedSeq <= self->cursor.pushed) return self->pullNext();
                       self->cursor.pushed = reply.pushedSeq;
                       // If this write throws, the trim below is not reached and the changes stay
                       // in the log to be sent again.
                       self->saveCursor();
                       self->log->trimUpTo(reply.pushedSeq);
                       self->result.pushedCount += batch.changes.size();
                       // A full batch may have successors, so the log is read once more; after a
                       // shorter one the pull starts.
                       if (batch.changes.size() < SyncChangeLog::kPushBatchSize) return self->pullNext();
                       self->pushNext();
                     });
                   });
  }

  void pullNext() {
    auto self = shared_from_this();
    if (!context) return fail(lanError(LanError::unreachable, QStringLiteral("stopped")));  // the runner is gone
    thenWhileAlive(pullPage(send, link, cursor.pulled), context, [self](Result<QJsonObject> r) {
      self->guard([&] {
        if (r.isFailure()) return self->fail(r.error());
        const QJsonObject page = r.data();
        const QJsonArray changes = page.value(QStringLiteral("changes")).toArray();
        if (!changes.isEmpty())
          self->result.pulledApplied += self->log->applyPulled(changes, self->cursor.pushed, self->link.storeId);
        // The page was applied before the cursor moves, so a failure in between fetches it again
        // instead of skipping it. A seq that is missing, not an integer or not above the current
        // position leaves the cursor as it is.
        const QVariant seq = page.value(QStringLiteral("seq")).toVariant();
        if ((seq.typeId() == QMetaType::LongLong || seq.typeId() == QMetaType::Int) &&
            seq.toLongLong() > self->cursor.pulled) {
          self->cursor.pulled = seq.toLongLong();
          self->saveCursor();
        }
        // A missing hasMore counts as the last page. The run's successful end is here.
        if (page.value(QStringLiteral("hasMore")).toBool(false)) return self->pullNext();
        self->finish(Success(self->result));
      });
    });
  }
};

}  // namespace

Result<Unit> markSyncPositionUnknown(PreferencesStore& preferences, const QString& storeId) {
  return preferences.setBool(recheckKey(storeId), true);
}

// A store without the entry counts as known, so an ordinary run is spared the extra request.
bool isSyncPositionUnknown(const PreferencesStore& preferences, const QString& storeId) {
  return preferences.getBool(recheckKey(storeId)).value_or(false);
}

LanSyncRunner::LanSyncRunner(std::shared_ptr<SyncChangeLog> log, std::shared_ptr<LanClient> records,
                             std::shared_ptr<OwnerPermitStore> permits, LanSyncTransport send,
                             std::shared_ptr<const Clock> clock, QObject* parent)
    : QObject(parent),
      log_(std::move(log)),
      records_(std::move(records)),
      permits_(std::move(permits)),
      send_(std::move(send)),
      clock_(clock ? std::move(clock) : std::make_shared<SystemClock>()) {}

// Does not check for a run already going, and each run works on its own cursor copy, so the caller
// must keep runs for one store from overlapping. The future is taken before the first step because
// an early failure finishes the promise at once.
QFuture<Result<SyncRunResult>> LanSyncRunner::run(const HostLink& link) {
  auto run = std::make_shared<Run>();
  run->promise.start();
  auto future = run->promise.future();
  if (!link.isPinned()) {
    run->fail(lanError(LanError::unauthorized, QStringLiteral("relink for encryption")));
    return future;
  }
  run->log = log_;
  run->records = records_;
  run->permits = permits_;
  run->send = send_;
  run->clock = clock_;
  run->context = this;
  run->link = link;
  run->start();
  return future;
}

}  // namespace pos
