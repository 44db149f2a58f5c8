/*
 * Keeps the LocalUser table and the cloud collection of the same name in step, in both directions.
 * Incoming documents, from a single pull or from a listener, pass the same store filter and are
 * written in one transaction; outgoing changes are read from the SyncChange log after a stored
 * cursor and sent in sequence order. CloudSellerSync holds nothing but its database and store
 * references, while CloudSellerWatcher keeps the followed store, the subscription, the timer and
 * the push guard. Once start() has seeded the cursor, it moves only after a whole push has
 * succeeded.
 */
#include "sync/cloud/cloud_seller_sync.h"

#include <QPointer>
#include <QSet>

#include "cloud/cloud_call.h"
#include "cloud/cloud_layout.h"
#include "data/db/app_database.h"
#include "data/db/row_sql.h"
#include "data/platform/app_context.h"
#include "data/platform/log.h"

namespace pos {

namespace {
const QString kStoreIdField = QStringLiteral("storeId");

// Both fields must be strings as well as equal: a document holding the number 42 does not match
// store "42", although toString() would give the same text.
bool isOfStore(const RowMap& data, const QString& storeId) {
  const QVariant owner = data.value(kCreatedByIdField);
  const QVariant store = data.value(kStoreIdField);
  return owner.typeId() == QMetaType::QString && owner.toString() == storeId && store.typeId() == QMetaType::QString &&
         store.toString() == storeId;
}
}  // namespace

CloudQuery CloudSellerSync::query(const QString& storeId) {
  return CloudQuery(kLocalUserCollection).whereEqual(kCreatedByIdField, storeId);
}

QList<RowMap> CloudSellerSync::rowsOfStore(const QList<DocumentSnapshot>& docs, const QString& storeId) {
  QList<RowMap> rows;
  for (const DocumentSnapshot& d : docs) {
    // Missing and empty documents are dropped before the owner test, so they are not logged as
    // another store's.
    if (!d.exists || d.data.isEmpty()) continue;
    if (!isOfStore(d.data, storeId)) {
      writeLog(LogLevel::warning, QStringLiteral("CloudSellerSync: passed over LocalUser/") + d.id() +
                                      QStringLiteral(" of another store"));
      continue;
    }
    rows.append(d.data);
  }
  return rows;
}

Result<int> CloudSellerSync::pull(const QString& storeId) {
  auto got = read(store_, storeId);
  if (got.isFailure()) return Failure(got.error());
  return apply(got.data());
}

// Uses only the store passed in, never the database, so it can run on a worker. `documents` counts
// everything the query returned, passed-over documents included: 5 documents with 2 of another
// store give 3 rows and a count of 5, which apply() then returns.
Result<CloudSellerSync::Read> CloudSellerSync::read(CloudDocumentStore& store, const QString& storeId) {
  auto got = store.query(query(storeId), ReadSource::serverThenCache, CallOptions{kTimeoutMs});
  if (got.isFailure()) return Failure(got.error());
  return Success(Read{rowsOfStore(got.data().documents, storeId), static_cast<int>(got.data().documents.size())});
}

Result<int> CloudSellerSync::apply(const Read& read) {
  auto applied = guarded([&] {
    upsertRows(read.rows);
    return Unit{};
  });
  if (applied.isFailure()) return Failure(applied.error());
  return Success(read.documents);
}

QFuture<Result<int>> CloudSellerSync::pullLater(AppDatabase& db, CloudDocumentStore& store, const QString& storeId,
                                                QObject* context) {
  // The database and the store are captured as bare pointers, so both must outlive the call; the
  // id is copied because the read may run after this function has returned.
  CloudDocumentStore* cloud = &store;
  AppDatabase* local = &db;
  auto got = cloudFuture([cloud, storeId] { return read(*cloud, storeId); });
  return thenWhileAlive(got, context, [local, cloud](const Result<Read>& r) -> Result<int> {
    if (r.isFailure()) return Failure(r.error());
    return CloudSellerSync(*local, *cloud).apply(r.data());
  });
}

std::unique_ptr<ListenerRegistration> CloudSellerSync::watch(const QString& storeId, std::function<void()> onChange,
                                                             std::function<void(const Error&)> onError) {
  // The snapshot callback captures `this`, so this object must outlive the returned registration.
  return store_.listen(
      query(storeId),
      [this, storeId, onChange](const QuerySnapshot& snap) {
        QList<DocumentSnapshot> present;
        QStringList removed;
        for (const DocumentChange& c : snap.changes) {
          if (c.type == DocumentChangeType::removed) {
            // A removal of another store's document never deletes a row of ours.
            if (c.document.data.isEmpty() || isOfStore(c.document.data, storeId)) removed << c.document.id();
          } else {
            present << c.document;
          }
        }
        const QList<RowMap> rows = rowsOfStore(present, storeId);
        // A snapshot that leaves nothing for this store opens no transaction and does not call
        // onChange.
        if (rows.isEmpty() && removed.isEmpty()) return;
        auto applied = guarded([&] {
          upsertRows(rows, removed);
          return Unit{};
        });
        // A failed write is only logged: onChange stays silent because no row changed, and onError
        // is kept for errors of the listener itself.
        if (applied.isFailure()) {
          logError(QStringLiteral("CloudSellerSync: apply failed: ") + applied.error().toString());
          return;
        }
        if (onChange) onChange();
      },
      [onError](const Error& e) {
        if (onError) onError(e);
      });
}

void CloudSellerSync::upsertRows(const QList<RowMap>& rows, const QStringList& idsToDelete) {
  upsertSellerRows(db_, rows, idsToDelete);
}

void upsertSellerRows(AppDatabase& db_, const QList<RowMap>& rows, const QStringList& idsToDelete) {
  if (rows.isEmpty() && idsToDelete.isEmpty()) return;
  QSet<QString> columns;
  // The table itself says which columns it has, so a field that this database lacks is dropped
  // below instead of making the insert fail.
  for (const RowMap& c : db_.select(QStringLiteral("PRAGMA table_info(\"LocalUser\")")))
    columns.insert(c.value(QStringLiteral("name")).toString());
  db_.transaction([&] {
    for (const RowMap& row : rows) {
      RowMap kept;
      for (const auto& [key, value] : row) {
        if (columns.contains(key)) kept.insert(key, value);
      }
      if (!kept.contains(QStringLiteral("id"))) continue;
      insertRowMap(db_, QStringLiteral("LocalUser"), kept, OnConflict::Replace);
    }
    // Deletions run after the inserts, so an id found in both lists ends up deleted.
    for (const QString& id : idsToDelete) db_.run(QStringLiteral("DELETE FROM \"LocalUser\" WHERE id = ?"), {id});
  });
}

Result<qint64> CloudSellerSync::highestChangeSeq() {
  return guarded([&] {
    // MAX over an empty table still yields one row, holding NULL, which toLongLong() turns into 0.
    // The maximum spans the changes of every table, which suits a cursor because changesAfter()
    // compares the same `seq` column.
    const auto row = db_.selectOne(QStringLiteral("SELECT MAX(\"seq\") AS m FROM \"SyncChange\""));
    return row ? row->value(QStringLiteral("m")).toLongLong() : qint64(0);
  });
}

// Pairs each log entry with the row as it is now, not as it was when logged. If one key was
// changed at 7 and 9, both entries carry the current row; if the row has since gone, both become
// removals.
Result<QList<CloudSellerSync::Change>> CloudSellerSync::changesAfter(const QString& storeId, qint64 cursor) {
  return guarded([&] {
    const auto rows = db_.select(
        QStringLiteral("SELECT \"seq\", \"rowKey\" FROM \"SyncChange\" WHERE \"tableName\" = ? AND \"seq\" > ? "
                       "ORDER BY \"seq\""),
        {QStringLiteral("LocalUser"), cursor});
    QList<Change> changes;
    for (const RowMap& change : rows) {
      Change c;
      c.seq = change.value(QStringLiteral("seq")).toLongLong();
      c.key = change.value(QStringLiteral("rowKey")).toString();
      const auto row = db_.selectOne(QStringLiteral("SELECT * FROM \"LocalUser\" WHERE id = ? LIMIT 1"), {c.key});
      if (!row) {
        c.kind = Change::Kind::remove;
      } else if (row->value(kStoreIdField).toString() == storeId) {
        c.kind = Change::Kind::set;
        c.document = *row;
        c.document.insert(kCreatedByIdField, storeId);
      }
      // An entry of another store's row keeps the default kind, skip, but is still added so that
      // the cursor can pass its sequence number.
      changes.append(std::move(c));
    }
    return changes;
  });
}

// The new cursor is returned only when every change went through. With cursor 10 and changes 11,
// 12 and 13, an error on 12 loses the progress of 11, and the next push sends 11 again; that is
// harmless because a set replaces the whole document and a removal accepts "not found".
Result<qint64> CloudSellerSync::sendChanges(CloudDocumentStore& store, const QList<Change>& changes, qint64 cursor) {
  return guarded([&] {
    qint64 at = cursor;
    for (const Change& change : changes) {
      const DocumentRef ref = documentRef(kLocalUserCollection, change.key);
      if (change.kind == Change::Kind::remove) {
        const auto removed = store.remove(ref, CallOptions{kTimeoutMs});
        if (removed.isFailure()) {
          const auto code = cloudErrorCode(removed.error());
          // Raising these two would stop the push at the same entry every time and hold back all
          // later changes.
          if (code != CloudCode::permissionDenied && code != CloudCode::notFound) raiseError(removed.error());
        }
      } else if (change.kind == Change::Kind::set) {
        unwrapCloud(store.set(ref, change.document, SetMode::replace, CallOptions{kTimeoutMs}));
      }
      at = change.seq;
    }
    return at;
  });
}

CloudSellerWatcher::CloudSellerWatcher(std::shared_ptr<CloudSellerSync> sync, PreferencesStore& preferences,
                                       SyncScheduler& scheduler, std::function<void()> onSellersChanged,
                                       QObject* parent)
    : QObject(parent),
      sync_(std::move(sync)),
      preferences_(preferences),
      scheduler_(scheduler),
      onSellersChanged_(std::move(onSellersChanged)) {}

CloudSellerWatcher::~CloudSellerWatcher() { stop(); }

void CloudSellerWatcher::setStatus(CloudSellerSyncStatus status) {
  // An unchanged status emits nothing, so ticks that keep giving the same result do not signal
  // again.
  if (status == status_) return;
  status_ = std::move(status);
  emit statusChanged();
}

void CloudSellerWatcher::follow(const std::optional<QString>& storeId) {
  if (storeId == storeId_) return;
  stop();
  if (storeId) start(*storeId);
}

void CloudSellerWatcher::start(const QString& storeId) {
  storeId_ = storeId;
  const QString key = cursorKey(storeId);
  // Seeds the cursor only when none is stored. A later start for the same store goes on from the
  // old one, so changes logged while the watcher was stopped are still sent.
  if (!preferences_.getInt(key)) {
    // Changes made before the first start stay on this device.
    const auto seq = sync_->highestChangeSeq();
    (void)preferences_.setInt(key, seq.isSuccess() ? seq.data() : 0);
  }
  // Gives up when the followed store is no longer the one this call was made for, so that a newer
  // subscription is not replaced.
  if (storeId_ != storeId) return;
  QPointer<CloudSellerWatcher> self(this);
  subscription_ = sync_->watch(
      storeId,
      [self] {
        if (!self) return;
        self->setStatus({true, std::nullopt});
        if (self->onSellersChanged_) self->onSellersChanged_();
      },
      [self](const Error& e) {
        if (self) self->setStatus({true, e.toString()});
      });
  timer_ = scheduler_.every(kPushIntervalMs, [this] { pushTick(); });
  // Keeps an error the listener may have reported already while watch() ran.
  setStatus({true, status_.error});
}

void CloudSellerWatcher::stop() {
  if (subscription_) {
    subscription_->remove();
    subscription_.reset();
  }
  if (timer_) scheduler_.cancel(timer_);
  timer_ = 0;
  storeId_.reset();
  setStatus({false, std::nullopt});
}

void CloudSellerWatcher::pushTick() {
  // A tick during a running push would read the same cursor and send the same changes twice.
  if (!storeId_ || pushing_) return;
  const QString storeId = *storeId_;
  const qint64 cursor = preferences_.getInt(cursorKey(storeId)).value_or(0);
  const auto changes = sync_->changesAfter(storeId, cursor);
  if (changes.isFailure()) {
    setStatus({true, changes.error().toString()});
    return;
  }
  if (changes.data().isEmpty()) return;
  pushing_ = true;
  // The sync (and the store it sends to) stays alive with the call.
  std::shared_ptr<CloudSellerSync> sync = sync_;
  runCloudCall(
      this, [sync, list = changes.data(), cursor] { return CloudSellerSync::sendChanges(sync->store(), list, cursor); },
      [this, storeId, cursor](const Result<qint64>& pushed) {
        // Cleared before the store test; otherwise a push that ends after a change of store would
        // block every later one.
        pushing_ = false;
        // Another store followed meanwhile: this push's cursor is not its.
        if (storeId_ != storeId) return;
        if (pushed.isSuccess()) {
          if (pushed.data() > cursor) (void)preferences_.setInt(cursorKey(storeId), pushed.data());
          setStatus({true, std::nullopt});
        } else {
          setStatus({true, pushed.error().toString()});
        }
      });
}

}  // namespace pos
