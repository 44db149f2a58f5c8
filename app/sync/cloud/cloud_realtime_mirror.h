#pragma once
// The realtime mirror: one listener per mirrored collection on the store's
// documents from a stored per-collection cursor, every delivered change set
// applied (CloudApplyRules) strictly one batch at a time, a one-shot
// catch-up of the same queries, and the two one-time repairs of older cloud
// data before it listens. It is the only writer of its realtime flags (live,
// linesMayLackOwner), which the scope's offline queue gives it.
//
// Cursor of a collection: the preference "realtime_cursor_v1_<store>_<collection>",
// the largest applied `syncedAt` in microseconds (seconds × 1 000 000 +
// nanoseconds ÷ 1 000). It only moves forward and survives stop and restart.
// The query is `syncedAt` >= cursor: documents stamped at the cursor come
// again, and the apply rules make that harmless.
//
// A failed listener is listened to again after 30, 60, 120, 240, 300, 300 … s;
// a good snapshot resets that collection's back-off. UI thread only.

#include <QHash>
#include <QObject>
#include <QSet>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "cloud/cloud_document_store.h"
#include "cloud/cloud_realtime_sync.h"
#include "sync/cloud/cloud_apply_rules.h"
#include "sync/cloud/sync_scheduler.h"
#include "data/platform/preferences_store.h"

namespace pos {

class CloudRealtimeMirror : public QObject {
 public:
  using OnApplied = std::function<void()>;
  using OnError = std::function<void(const QString& key, const Error& error)>;

  static constexpr int kCatchUpTimeoutMs = 30000;
  static constexpr int kBackfillTimeoutMs = 60000;
  static constexpr int kBatchLimit = 400;

  CloudRealtimeMirror(CloudDocumentStore& store, PreferencesStore& preferences, CloudApplyRules& rules,
                      SyncScheduler& scheduler, std::shared_ptr<CloudRealtimeFlags> flags = nullptr,
                      QObject* parent = nullptr);
  ~CloudRealtimeMirror() override;
  // The flags this mirror writes (its own when none were given).
  const std::shared_ptr<CloudRealtimeFlags>& flags() const { return flags_; }

  // Returns at once when already live for this store; a start while another
  // runs shares that run.
  void start(const QString& storeAccountId, OnApplied onApplied = {}, OnError onError = {});
  void stop();
  bool isLive() const;
  // Reads every collection once and applies what is new; the rows changed.
  int catchUp();
  // The same reads off the UI thread (runCloudCall), applied when they come
  // back; one at a time.
  void catchUpLater();

  std::optional<QString> storeAccountId() const { return storeAccountId_; }
  int listenerCount() const { return static_cast<int>(listeners_.size()); }
  bool isFailed(const QString& collection) const { return failed_.contains(collection); }
  int startRuns() const { return startRuns_; }

  static QString cursorKey(const QString& storeAccountId, const QString& collection);
  std::optional<CloudTimestamp> readCursor(const QString& storeAccountId, const QString& collection) const;
  void advanceCursor(const QString& storeAccountId, const QString& collection, const CloudTimestamp& at);
  CloudQuery buildQuery(const QString& storeAccountId, const QString& collection) const;

  // The one-time repairs run on a cloud worker and the listeners start when
  // they answer, and the lines of incoming sales are read on a worker before
  // the sales are applied here (the program's); else in place (tests).
  void runBackfillsOffUiThread(bool on) { backfillsOffUiThread_ = on; }
  // The one-time repairs; both throw their error.
  void backfillSyncedAt(const QString& storeAccountId);
  void backfillOrderedProductOwners(const QString& storeAccountId);
  static QString backfillKey(const QString& storeAccountId, const QString& collection = {});
  static QString ownerBackfillKey(const QString& storeAccountId);

  // One batch of changes: applied, cursor advanced, onApplied when notify.
  // Throws when the apply fails (the cursor then stays).
  int applyBatch(const QString& storeAccountId, const QString& collection, const QList<DocumentChange>& changes,
                 bool notify);

 private:
  // The repairs still to do, their cloud work (any thread: the store only)
  // and what they leave in the preferences.
  struct BackfillWork {
    QStringList syncedAt;
    QSet<QString> cursorFrom;
    bool syncedAtAll = false;
    bool owners = false;
    QList<std::pair<QString, std::optional<CloudTimestamp>>> stamped;
    std::optional<Error> syncedAtError;
    bool ownersDone = false;
    std::optional<Error> ownersError;
  };
  BackfillWork planBackfills(const QString& storeAccountId) const;
  static void runBackfillWork(CloudDocumentStore& store, const QString& storeAccountId, BackfillWork& work);
  void applyBackfills(const QString& storeAccountId, const BackfillWork& work);

  void runStart(const QString& storeAccountId);
  void finishStart(const QString& storeAccountId, const BackfillWork& work);
  void listen(const QString& storeAccountId, const QString& collection);
  void onSnapshot(const QString& storeAccountId, const QString& collection, const QuerySnapshot& snapshot);
  void onListenError(const QString& storeAccountId, const QString& collection, const Error& error);
  void scheduleRetry(const QString& storeAccountId, const QString& collection);
  void publishLive();
  // A batch of sales: their lines read on a cloud worker, then applied here
  // after the jobs queued meanwhile (a failed read leaves the cursor: read again).
  void applySalesLater(const QString& storeAccountId, QList<TransactionModel> sales, const QList<qint64>& removedIds,
                       std::optional<CloudTimestamp> largest);
  // Runs the job after every job queued before it; a failure is logged and
  // the chain goes on. The job's count, or none when it ran later or failed.
  std::optional<int> enqueueApply(std::function<int()> job);

  CloudDocumentStore& store_;
  PreferencesStore& preferences_;
  CloudApplyRules& rules_;
  SyncScheduler& scheduler_;
  std::shared_ptr<CloudRealtimeFlags> flags_;
  std::optional<QString> storeAccountId_;
  OnApplied onApplied_;
  OnError onError_;
  std::map<QString, std::unique_ptr<ListenerRegistration>> listeners_;
  QHash<QString, SyncScheduler::Handle> retryTimers_;
  QHash<QString, int> errorCounts_;
  QSet<QString> failed_;
  std::deque<std::function<int()>> chain_;
  bool draining_ = false;
  bool startInFlight_ = false;
  bool catchUpInFlight_ = false;
  bool backfillsOffUiThread_ = false;
  int startRuns_ = 0;
};

// The integer value of a document id, none when it is not an integer.
std::optional<qint64> documentIdAsInt(const QString& id);

}  // namespace pos
