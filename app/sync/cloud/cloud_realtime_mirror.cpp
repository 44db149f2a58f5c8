/*
 * Keeps local data in step with one store account's cloud collections. A start first runs any
 * outstanding backfills, then registers a listener per mirrored collection, queried from a cursor
 * saved in preferences. Listener changes and one-shot catch-up reads both end in applyBatch, which
 * goes through a serial queue to the apply rules and then moves the cursor. Cloud reads may run on
 * a worker, so answers carry the account they were asked for and are dropped when storeAccountId_
 * no longer matches. Failed listeners are registered again after a growing delay, and a shared
 * flag tells other code whether the mirror is live.
 */
#include "sync/cloud/cloud_realtime_mirror.h"

#include "cloud/cloud_call.h"
#include "cloud/cloud_layout.h"
#include "cloud/cloud_realtime_sync.h"
#include "cloud/product_remote_data_source.h"
#include "data/db/table_relations.h"
#include "data/entities/product.h"
#include "data/entities/transaction.h"
#include "data/platform/log.h"

#include <QPointer>

namespace pos {

namespace {

// Accepts only a value stored as exactly CloudTimestamp. Text, null or a missing field gives
// nullopt, which the backfill reads as "not stamped" and applyBatch as "no cursor position".
std::optional<CloudTimestamp> timestampOf(const QVariant& v) {
  if (v.metaType() == QMetaType::fromType<CloudTimestamp>()) return v.value<CloudTimestamp>();
  return std::nullopt;
}

QString describe(const Error& e) {
  return e.toString() + (e.isTyped() && !e.message.isEmpty() ? QStringLiteral(" ") + e.message : QString());
}

Error errorOfCurrentException() { return Error::fromCurrentException(); }

// Takes the first twelve names by position, and planBackfills treats the first four of them
// differently, so reordering mirroredCollections() changes which collections are repaired and how.
const QStringList& backfillCollections() {
  static const QStringList names = mirroredCollections().mid(0, 12);
  return names;
}

}  // namespace

// The whole string must be a decimal number that fits 64 bits: "42" gives 42, while "42a", an
// empty id or an overflowing one gives nullopt, and callers skip such documents.
std::optional<qint64> documentIdAsInt(const QString& id) {
  bool ok = false;
  const qint64 n = id.toLongLong(&ok);
  if (!ok) return std::nullopt;
  return n;
}

// The references are kept, not copied, so those four objects must outlive the mirror. A null flags
// pointer is replaced by a fresh object, which lets the other methods use flags_ without a check.
CloudRealtimeMirror::CloudRealtimeMirror(CloudDocumentStore& store, PreferencesStore& preferences,
                                         CloudApplyRules& rules, SyncScheduler& scheduler,
                                         std::shared_ptr<CloudRealtimeFlags> flags, QObject* parent)
    : QObject(parent),
      store_(store),
      preferences_(preferences),
      rules_(rules),
      scheduler_(scheduler),
      flags_(flags ? std::move(flags) : std::make_shared<CloudRealtimeFlags>()) {}

// Retry timers capture a plain this, so they have to be cancelled before the object goes away.
CloudRealtimeMirror::~CloudRealtimeMirror() { stop(); }

// The account is part of the key, so switching accounts leaves the other account's progress
// untouched.
QString CloudRealtimeMirror::cursorKey(const QString& storeAccountId, const QString& collection) {
  return QStringLiteral("realtime_cursor_v1_") + storeAccountId + QLatin1Char('_') + collection;
}

// With no collection this is the key of the account-wide flag; with one, the key of that
// collection's own flag.
QString CloudRealtimeMirror::backfillKey(const QString& storeAccountId, const QString& collection) {
  QString key = QStringLiteral("realtime_backfill_v1_") + storeAccountId;
  if (!collection.isEmpty()) key += QLatin1Char('_') + collection;
  return key;
}

QString CloudRealtimeMirror::ownerBackfillKey(const QString& storeAccountId) {
  return QStringLiteral("ordered_product_owner_v1_") + storeAccountId;
}

std::optional<CloudTimestamp> CloudRealtimeMirror::readCursor(const QString& storeAccountId,
                                                              const QString& collection) const {
  const auto v = preferences_.getInt(cursorKey(storeAccountId, collection));
  if (!v) return std::nullopt;
  // The saved number is microseconds: 1700000000123456 becomes 1700000000 seconds and 123456000
  // nanoseconds.
  return CloudTimestamp{*v / 1000000, static_cast<qint32>((*v % 1000000) * 1000)};
}

void CloudRealtimeMirror::advanceCursor(const QString& storeAccountId, const QString& collection,
                                        const CloudTimestamp& at) {
  // Digits below a microsecond are cut off: 123456789 nanoseconds are saved as 123456
  // microseconds. The cursor is therefore never later than the document it came from, and the next
  // query cannot skip that document.
  const qint64 micros = at.seconds * 1000000 + at.nanos / 1000;
  const QString key = cursorKey(storeAccountId, collection);
  const auto stored = preferences_.getInt(key);
  // The cursor only moves forward, so a late batch with older stamps cannot pull it back.
  if (stored && *stored >= micros) return;
  (void)preferences_.setInt(key, micros);
}

// With no saved cursor the query covers all stamped documents of the account. The comparison
// includes the cursor itself, so documents sharing the last stamp are not missed; the price is
// that some arrive again, and the apply rules must cope with repeats.
CloudQuery CloudRealtimeMirror::buildQuery(const QString& storeAccountId, const QString& collection) const {
  CloudQuery q = CloudQuery(collection).whereEqual(kCreatedByIdField, storeAccountId);
  if (const auto cursor = readCursor(storeAccountId, collection))
    q = q.whereGreaterOrEqual(kSyncedAtField, QVariant::fromValue(*cursor));
  return q.orderBy(kSyncedAtField);
}

// Counting listeners is enough because listen() is only called with mirrored names. A collection
// stays in failed_ until a snapshot arrives, so registering its listener again does not yet make
// the mirror live.
bool CloudRealtimeMirror::isLive() const {
  return storeAccountId_.has_value() && failed_.isEmpty() &&
         listeners_.size() == static_cast<size_t>(mirroredCollections().size());
}

// Call this after changing listeners_ or failed_, or holders of the shared flags keep seeing the
// old state.
void CloudRealtimeMirror::publishLive() { flags_->live.store(isLive()); }

// The callbacks are replaced even when the call returns early, so the latest caller gets the
// notifications. For the same account, a start with some listeners failed or missing goes on and
// fills the gaps.
void CloudRealtimeMirror::start(const QString& storeAccountId, OnApplied onApplied, OnError onError) {
  onApplied_ = std::move(onApplied);
  onError_ = std::move(onError);
  if (storeAccountId_ == storeAccountId && isLive()) return;
  if (startInFlight_) return;
  startInFlight_ = true;
  try {
    runStart(storeAccountId);
  } catch (...) {
    // Without this reset a throw would leave the flag set and later starts would return at once.
    startInFlight_ = false;
    throw;
  }
}

void CloudRealtimeMirror::runStart(const QString& storeAccountId) {
  ++startRuns_;
  if (storeAccountId_ != storeAccountId) {
    // stop() clears storeAccountId_, so the new account has to be assigned after it.
    stop();
    storeAccountId_ = storeAccountId;
  }
  BackfillWork work = planBackfills(storeAccountId);
  // With nothing planned, runBackfillWork makes no cloud call, so it can run inline and the
  // listeners start before this returns.
  if (!backfillsOffUiThread_ || (work.syncedAt.isEmpty() && !work.owners)) {
    runBackfillWork(store_, storeAccountId, work);
    finishStart(storeAccountId, work);
    return;
  }
  // The repairs read and stamp whole collections: on a cloud worker. The
  // listeners start when they answer.
  CloudDocumentStore* store = &store_;
  // The worker gets a store pointer and its own copy of the plan and touches no member of the
  // mirror. Preferences are written only in finishStart.
  runCloudCall(
      this,
      [store, storeAccountId, work]() mutable {
        runBackfillWork(*store, storeAccountId, work);
        return work;
      },
      [this, storeAccountId](const BackfillWork& done) { finishStart(storeAccountId, done); });
}

// Results are saved under the account they were made for, even if another one is current by now. A
// backfill error is reported but does not keep the listeners from starting.
void CloudRealtimeMirror::finishStart(const QString& storeAccountId, const BackfillWork& work) {
  // The run ends after its listeners started: a start from their first
  // answers shares this one.
  struct Ended {
    bool& inFlight;
    // A destructor does this so that the early return below and a throw end the run too.
    ~Ended() { inFlight = false; }
  } ended{startInFlight_};
  applyBackfills(storeAccountId, work);
  if (work.syncedAtError && onError_) onError_(QStringLiteral("backfill"), *work.syncedAtError);
  if (work.ownersError && onError_) onError_(QStringLiteral("backfill-ordered-products"), *work.ownersError);
  // A stop or a switch of account may have come while the worker ran or inside onError_.
  if (storeAccountId_ != storeAccountId) return;
  for (const QString& c : mirroredCollections()) {
    // Healthy listeners are kept; only missing or failed ones are registered.
    if (listeners_.count(c) && !failed_.contains(c)) continue;
    listen(storeAccountId, c);
  }
  publishLive();
}

// The account is cleared first, so a callback that arrives during the teardown fails its account
// check and changes nothing.
void CloudRealtimeMirror::stop() {
  storeAccountId_.reset();
  for (SyncScheduler::Handle h : std::as_const(retryTimers_)) scheduler_.cancel(h);
  retryTimers_.clear();
  errorCounts_.clear();
  failed_.clear();
  // The map is emptied before the registrations are removed, so code called back from remove()
  // does not meet a half-cleared map.
  auto subscriptions = std::move(listeners_);
  listeners_.clear();
  flags_->live.store(false);
  for (auto& [name, sub] : subscriptions) {
    if (sub) sub->remove();
  }
}

// Replaces any listener the collection already has. The query is built at this moment, so a retry
// resumes from the newest saved cursor.
void CloudRealtimeMirror::listen(const QString& storeAccountId, const QString& collection) {
  if (auto it = listeners_.find(collection); it != listeners_.end()) {
    auto old = std::move(it->second);
    listeners_.erase(it);
    if (old) old->remove();
  }
  // The callbacks may outlive the mirror; the guarded pointer turns null on destruction and they
  // then do nothing.
  QPointer<CloudRealtimeMirror> self(this);
  listeners_[collection] = store_.listen(
      buildQuery(storeAccountId, collection),
      [self, storeAccountId, collection](const QuerySnapshot& snap) {
        if (self) self->onSnapshot(storeAccountId, collection, snap);
      },
      [self, storeAccountId, collection](const Error& e) {
        if (self) self->onListenError(storeAccountId, collection, e);
      });
}

void CloudRealtimeMirror::onSnapshot(const QString& storeAccountId, const QString& collection,
                                     const QuerySnapshot& snapshot) {
  if (storeAccountId_ != storeAccountId) return;
  // A snapshot proves the listener works again. Clearing the error count as well makes the next
  // failure start from the shortest delay.
  if (failed_.remove(collection)) publishLive();
  errorCounts_.remove(collection);
  QList<DocumentChange> changes;
  for (const DocumentChange& c : snapshot.changes) {
    // Documents with unconfirmed local writes are left out, so they are neither applied nor able
    // to move the cursor.
    if (!c.document.hasPendingWrites) changes.append(c);
  }
  if (changes.isEmpty()) return;
  enqueueApply(
      [this, storeAccountId, collection, changes] { return applyBatch(storeAccountId, collection, changes, true); });
}

void CloudRealtimeMirror::onListenError(const QString& storeAccountId, const QString& collection, const Error& error) {
  if (storeAccountId_ != storeAccountId) return;
  failed_.insert(collection);
  if (auto it = listeners_.find(collection); it != listeners_.end()) {
    // The registration of a failed listener is dead; dropping it later is harmless.
    auto dead = std::move(it->second);
    listeners_.erase(it);
    // This may be running inside the registration's own callback, so destroying it here could free
    // the code being executed. The queued call holds it until the event loop runs.
    QMetaObject::invokeMethod(
        this, [d = std::shared_ptr<ListenerRegistration>(std::move(dead))] {}, Qt::QueuedConnection);
  }
  publishLive();
  if (onError_) onError_(collection, error);
  scheduleRetry(storeAccountId, collection);
}

void CloudRealtimeMirror::scheduleRetry(const QString& storeAccountId, const QString& collection) {
  // Keeps at most one pending retry per collection.
  if (const auto h = retryTimers_.take(collection)) scheduler_.cancel(h);
  const int n = errorCounts_.value(collection, 0);
  errorCounts_.insert(collection, n + 1);
  // The delay doubles from 30 seconds and stops at 300: successive errors wait 30, 60, 120, 240
  // and then 300 seconds, since 30 * 16 = 480 is capped. Limiting n to 4 also keeps the shift
  // small however long the errors go on.
  const qint64 delayMs = qMin<qint64>(30LL * (1LL << qMin(n, 4)), 300) * 1000;
  retryTimers_.insert(collection, scheduler_.after(delayMs, [this, storeAccountId, collection] {
    retryTimers_.remove(collection);
    // The account may have changed since the timer was set, for example through a stop() inside
    // onError_.
    if (storeAccountId_ == storeAccountId) listen(storeAccountId, collection);
  }));
}

// Runs jobs one after another in the order they came. A call made from inside a running job, such
// as from onApplied_, only adds to the queue and returns nullopt; the outer loop runs it later.
// Otherwise the result is the caller's own job's count, or nullopt if that job threw.
std::optional<int> CloudRealtimeMirror::enqueueApply(std::function<int()> job) {
  chain_.push_back(std::move(job));
  if (draining_) return std::nullopt;
  draining_ = true;
  std::optional<int> first;
  bool isFirst = true;
  while (!chain_.empty()) {
    auto next = std::move(chain_.front());
    chain_.pop_front();
    std::optional<int> count;
    try {
      count = next();
    } catch (...) {
      // Catching here keeps one failed job from stopping those behind it or leaving draining_ set,
      // which would block the queue for good.
      logError(QStringLiteral("CloudRealtimeSync: ") + describe(errorOfCurrentException()));
    }
    // The queue is empty whenever a drain begins, so the first job run is the one this caller
    // added.
    if (isFirst) first = count;
    isFirst = false;
  }
  draining_ = false;
  return first;
}

// Splits changes into documents to write and ids to remove, and saves the cursor only after the
// rules return. If they throw, the cursor stays and the same changes are asked for again. Catch-up
// passes notify as false because it calls onApplied_ once at its end.
int CloudRealtimeMirror::applyBatch(const QString& storeAccountId, const QString& collection,
                                    const QList<DocumentChange>& changes, bool notify) {
  if (storeAccountId_ != storeAccountId) return 0;
  QList<RowMap> documents;
  QList<qint64> removedIds;
  std::optional<CloudTimestamp> largest;
  const bool tombstones = collection == cloud_collection::kDeleted;
  for (const DocumentChange& c : changes) {
    const RowMap& data = c.document.data;
    if (!data.isEmpty()) {
      // Removed documents count here too, as long as they still carry data.
      if (const auto ts = timestampOf(data.value(kSyncedAtField)); ts && (!largest || *ts > *largest)) largest = ts;
    }
    if (c.type == DocumentChangeType::removed) {
      const auto id = documentIdAsInt(c.document.id());
      // A document leaving the tombstone collection does not mean a row was deleted, so its id is
      // ignored.
      if (id && !tombstones) removedIds.append(*id);
    } else if (!data.isEmpty()) {
      documents.append(data);
    }
  }
  if (backfillsOffUiThread_ && collection == cloud_collection::kTransaction && !documents.isEmpty()) {
    // Their lines are a cloud read: not on this thread.
    applySalesLater(storeAccountId, CloudApplyRules::parseTransactions(documents), removedIds, largest);
    // The count is not known yet, so this reports zero; the later job moves the cursor and calls
    // onApplied_ itself, whatever notify says.
    return 0;
  }
  const int count = tombstones ? rules_.applyTombstones(storeAccountId, documents)
                               : rules_.applyDocuments(storeAccountId, collection, documents, removedIds);
  if (largest) advanceCursor(storeAccountId, collection, *largest);
  if (count > 0 && notify && storeAccountId_ == storeAccountId && onApplied_) onApplied_();
  return count;
}

// Reads the sales' lines on a worker, then puts the database work back into the queue so that it
// cannot overlap another batch.
void CloudRealtimeMirror::applySalesLater(const QString& storeAccountId, QList<TransactionModel> sales,
                                          const QList<qint64>& removedIds, std::optional<CloudTimestamp> largest) {
  runCloudCall(
      this,
      [attach = rules_.attachLines, sales = std::move(sales)]() mutable -> Result<QList<TransactionModel>> {
        try {
          if (attach) attach(sales);
          return Result<QList<TransactionModel>>::success(std::move(sales));
        } catch (...) {
          return Result<QList<TransactionModel>>::failure(Error::fromCurrentException());
        }
      },
      [this, storeAccountId, removedIds, largest](const Result<QList<TransactionModel>>& read) {
        if (read.isFailure()) {
          logError(QStringLiteral("CloudRealtimeSync: lines of incoming sales: ") + describe(read.error()));
          // Returning before a job is queued leaves both the rows and the cursor as they were.
          return;
        }
        enqueueApply([this, storeAccountId, removedIds, largest, sales = read.data()] {
          // Checked inside the job because it may have waited in the queue while the account
          // changed.
          if (storeAccountId_ != storeAccountId) return 0;
          const int count = rules_.applyTransactionRows(sales, removedIds);
          if (largest) advanceCursor(storeAccountId, cloud_collection::kTransaction, *largest);
          if (count > 0 && onApplied_) onApplied_();
          return count;
        });
      });
}

// Blocks the calling thread on one query per collection. The returned total leaves out sales
// handed to a worker and jobs that were only queued because a drain was already running.
int CloudRealtimeMirror::catchUp() {
  if (!storeAccountId_) return 0;
  const QString owner = *storeAccountId_;
  int total = enqueueApply([this] { return rules_.resyncHeldStock(); }).value_or(0);
  for (const QString& collection : mirroredCollections()) {
    auto read =
        store_.query(buildQuery(owner, collection), ReadSource::serverThenCache, CallOptions{kCatchUpTimeoutMs});
    if (storeAccountId_ != owner) return total;
    if (read.isFailure()) {
      if (onError_) onError_(collection, read.error());
      // One unreadable collection does not hold up the others; its cursor stays where it was.
      continue;
    }
    QList<DocumentChange> changes;
    for (const DocumentSnapshot& d : read.data().documents) {
      // A query returns only documents that exist, so they are passed as added and no removals
      // come this way. Deletions arrive here through the tombstone collection.
      if (!d.hasPendingWrites) changes.append(DocumentChange{DocumentChangeType::added, d});
    }
    if (changes.isEmpty()) continue;
    const auto n =
        enqueueApply([this, owner, collection, changes] { return applyBatch(owner, collection, changes, false); });
    total += n.value_or(0);
  }
  if (total > 0 && onApplied_) onApplied_();
  return total;
}

// Does the work of catchUp() with the reads on a worker, one run at a time. Queries are built here
// first because they read the cursors from preferences.
void CloudRealtimeMirror::catchUpLater() {
  if (!storeAccountId_ || catchUpInFlight_) return;
  const QString owner = *storeAccountId_;
  // The products whose stock waits for the cloud's value are read with the rest.
  const QList<qint64> held = rules_.heldStockToRead();
  std::vector<std::pair<QString, CloudQuery>> queries;
  for (const QString& collection : mirroredCollections())
    queries.emplace_back(collection, buildQuery(owner, collection));
  catchUpInFlight_ = true;
  CloudDocumentStore* store = &store_;
  struct Reads {
    CloudApplyRules::HeldStockReads stock;
    std::vector<std::pair<QString, Result<QuerySnapshot>>> collections;
  };
  runCloudCall(
      this,
      [store, queries, held] {
        Reads reads;
        for (qint64 id : held) reads.stock.append({id, ProductRemoteDataSource(*store).getById(id)});
        for (const auto& [collection, query] : queries)
          reads.collections.emplace_back(
              collection, store->query(query, ReadSource::serverThenCache, CallOptions{kCatchUpTimeoutMs}));
        return reads;
      },
      [this, owner](const Reads& answers) {
        // Cleared before the account check; otherwise a switch of account during the read would
        // block later catch-ups.
        catchUpInFlight_ = false;
        int total = 0;
        if (storeAccountId_ != owner) return;
        total += enqueueApply([this, stock = answers.stock] { return rules_.applyHeldStock(stock); }).value_or(0);
        for (const auto& [collection, read] : answers.collections) {
          // Applying the previous collection can call out to other code, so the account is checked
          // again for each answer.
          if (storeAccountId_ != owner) return;
          if (read.isFailure()) {
            if (onError_) onError_(collection, read.error());
            continue;
          }
          QList<DocumentChange> changes;
          for (const DocumentSnapshot& d : read.data().documents)
            if (!d.hasPendingWrites) changes.append(DocumentChange{DocumentChangeType::added, d});
          if (changes.isEmpty()) continue;
          // Before C++20 a lambda cannot capture a structured binding, hence the named copy.
          const QString c = collection;
          total += enqueueApply([this, owner, c, changes] { return applyBatch(owner, c, changes, false); }).value_or(0);
        }
        if (total > 0 && onApplied_) onApplied_();
      });
}

// Only reads preferences. The account-wide flag vouches for the first four collections alone; the
// others need their own. With that flag set and no others, indexes 0 to 3 are skipped and 4 to 11
// planned; with no flags at all, all twelve are.
CloudRealtimeMirror::BackfillWork CloudRealtimeMirror::planBackfills(const QString& owner) const {
  BackfillWork work;
  const bool allDone = preferences_.getBool(backfillKey(owner)).value_or(false);
  work.syncedAtAll = !allDone;
  for (int i = 0; i < backfillCollections().size(); ++i) {
    const QString& c = backfillCollections().at(i);
    if (preferences_.getBool(backfillKey(owner, c)).value_or(false)) continue;
    const bool firstFour = i < 4;
    if (allDone && firstFour) continue;
    work.syncedAt.append(c);
    // Only these may take their first cursor from the backfill. The others, while they have none,
    // are read from the beginning by their first listener.
    if (firstFour) work.cursorFrom.insert(c);
  }
  work.owners = !preferences_.getBool(ownerBackfillKey(owner)).value_or(false);
  return work;
}

// Works on its arguments alone, so it can run on any thread. The two repairs are independent: an
// error in the first is stored in the plan and the second still runs.
void CloudRealtimeMirror::runBackfillWork(CloudDocumentStore& store, const QString& owner, BackfillWork& work) {
  try {
    for (const QString& c : std::as_const(work.syncedAt)) {
      const auto docs = unwrapCloud(store.query(CloudQuery(c).whereEqual(kCreatedByIdField, owner),
                                                ReadSource::serverThenCache, CallOptions{kBackfillTimeoutMs}));
      std::optional<CloudTimestamp> largest;
      QList<DocumentRef> unstamped;
      for (const DocumentSnapshot& d : docs.documents) {
        if (const auto ts = timestampOf(d.value(kSyncedAtField))) {
          // Only stamps already present count. Documents stamped below get the server's time at
          // commit, so a listener starting from this cursor still receives them.
          if (!largest || *ts > *largest) largest = ts;
        } else {
          unstamped.append(d.ref);
        }
      }
      // Twice kBatchLimit plus one documents take three commits, the last with a single update.
      // Batches committed before a failure stay, and a rerun finds those documents stamped and
      // passes over them.
      for (qsizetype at = 0; at < unstamped.size(); at += kBatchLimit) {
        CloudWriteBatch batch;
        for (const DocumentRef& ref : unstamped.mid(at, kBatchLimit)) {
          RowMap stamp;
          stamp.insert(kSyncedAtField, serverTimestampValue());
          batch.update(ref, stamp);
        }
        unwrapCloud(store.commit(batch, CallOptions{kBackfillTimeoutMs}));
      }
      // Recorded only after its last commit. If a later collection fails, the finished ones keep
      // their result and only the rest is planned again.
      work.stamped.append({c, largest});
    }
  } catch (...) {
    work.syncedAtError = errorOfCurrentException();
  }
  if (!work.owners) return;
  try {
    const auto sales =
        unwrapCloud(store.query(CloudQuery(cloud_collection::kTransaction).whereEqual(kCreatedByIdField, owner),
                                ReadSource::serverThenCache, CallOptions{kBackfillTimeoutMs}));
    QVariantList ids;
    for (const DocumentSnapshot& d : sales.documents) {
      if (const auto id = documentIdAsInt(d.id())) ids.append(*id);
    }
    // A line is the store's through its sale: the link it is owned through.
    const QString saleLink = findTableRelation(QStringLiteral("OrderedProduct"))->ownerLink;
    QList<DocumentRef> ownerless;
    // One whereIn takes a limited number of values, so the sale ids are asked for in slices.
    for (qsizetype at = 0; at < ids.size(); at += CloudQuery::kMaxInValues) {
      const auto lines =
          unwrapCloud(store.query(CloudQuery(cloud_collection::kOrderedProduct)
                                      .whereIn(saleLink, ids.mid(at, CloudQuery::kMaxInValues)),
                                  ReadSource::serverThenCache, CallOptions{kBackfillTimeoutMs}));
      for (const DocumentSnapshot& d : lines.documents) {
        const QVariant o = d.value(kCreatedByIdField);
        // A missing field and an explicit null both count as no owner; a line that names any owner
        // is left alone.
        if (!o.isValid() || o.isNull()) ownerless.append(d.ref);
      }
    }
    for (qsizetype at = 0; at < ownerless.size(); at += kBatchLimit) {
      CloudWriteBatch batch;
      for (const DocumentRef& ref : ownerless.mid(at, kBatchLimit)) {
        RowMap fill;
        fill.insert(kCreatedByIdField, owner);
        batch.update(ref, fill);
      }
      unwrapCloud(store.commit(batch, CallOptions{kBackfillTimeoutMs}));
    }
    work.ownersDone = true;
  } catch (...) {
    const Error e = errorOfCurrentException();
    // A store whose rules refuse the repair does without it.
    if (isCloudError(e, cloud_code::kPermissionDenied))
      work.ownersDone = true;
    else
      work.ownersError = e;
  }
}

void CloudRealtimeMirror::applyBackfills(const QString& owner, const BackfillWork& work) {
  for (const auto& [c, largest] : work.stamped) {
    // An existing cursor may lie behind the newest stamp, and jumping ahead would skip the
    // documents in between. So the backfill sets a cursor only where there is none.
    if (work.cursorFrom.contains(c) && largest && !readCursor(owner, c)) advanceCursor(owner, c, *largest);
    (void)preferences_.setBool(backfillKey(owner, c), true);
  }
  // Needs a run without errors, while the per-collection flags above are saved even after a partly
  // failed one.
  if (work.syncedAtAll && !work.syncedAtError) (void)preferences_.setBool(backfillKey(owner), true);
  if (work.owners && work.ownersDone) (void)preferences_.setBool(ownerBackfillKey(owner), true);
  // Cleared when the owner repair is finished or was not needed; after a failed repair the flag
  // keeps its value.
  if (!work.owners || work.ownersDone) flags_->linesMayLackOwner.store(false);
}

// Runs only the stamping half, on the calling thread. Progress is saved before the error is
// raised, so a repeat continues with what is left.
void CloudRealtimeMirror::backfillSyncedAt(const QString& owner) {
  BackfillWork work = planBackfills(owner);
  work.owners = false;
  runBackfillWork(store_, owner, work);
  // With owners switched off, applyBackfills would take the owner repair as not needed and clear
  // this flag, so its value is put back afterwards.
  const bool lines = flags_->linesMayLackOwner.load();
  applyBackfills(owner, work);
  flags_->linesMayLackOwner.store(lines);
  if (work.syncedAtError) raiseError(*work.syncedAtError);
}

void CloudRealtimeMirror::backfillOrderedProductOwners(const QString& owner) {
  BackfillWork work = planBackfills(owner);
  work.syncedAt.clear();
  // If this stayed true, applyBackfills would see no stamping error and mark the whole account as
  // stamped although nothing was.
  work.syncedAtAll = false;
  runBackfillWork(store_, owner, work);
  applyBackfills(owner, work);
  if (work.ownersError) raiseError(*work.ownersError);
}

}  // namespace pos
