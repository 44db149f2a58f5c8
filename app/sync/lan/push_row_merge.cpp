#include "sync/lan/push_row_merge.h"

#include <sqlite3.h>

#include <stdexcept>

#include "data/db/app_database.h"

#include "sync/lan/push_plan.h"
#include "sync/lan/push_row_store.h"

namespace pos {
namespace {

class PushRowStoreWriter : public PulledRowWriter {
 public:
  explicit PushRowStoreWriter(AppDatabase& db) : store_(db) {}
  const QSet<QString>& columnsOf(const QString& table) override { return store_.columnsOf(table); }
  void replaceRow(const QString& table, const RowMap& row) override { store_.replaceRow(table, row); }
  qint64 deleteRow(const QString& table, const QString& key) override { return store_.deleteRow(table, key); }

 private:
  PushRowStore store_;
};

// The store's statements and columns kept from push to push. A change of the
// schema (or another connection) makes a new store: the columns read and
// the rows a statement gives would be another table's.
class KeptPushStore : public LanRowMerge::KeptState {
 public:
  explicit KeptPushStore(AppDatabase& db) : db_(db) {}
  ~KeptPushStore() override { sqlite3_finalize(version_); }

  PushRowStore& storeFor(AppDatabase& db) {
    if (&db != &db_) throw std::logic_error("a kept push store used on another database");
    if (handle_ != db.db()) {
      store_.reset();
      sqlite3_finalize(version_);
      version_ = nullptr;
      handle_ = db.db();
      if (const int rc = sqlite3_prepare_v2(handle_, "PRAGMA schema_version", -1, &version_, nullptr); rc != SQLITE_OK)
        db.raise(rc);
    }
    const int rc = sqlite3_step(version_);
    const qint64 version = rc == SQLITE_ROW ? sqlite3_column_int64(version_, 0) : -1;
    sqlite3_reset(version_);
    if (rc != SQLITE_ROW) db.raise(rc);
    if (!store_ || version != schema_) {
      store_ = std::make_unique<PushRowStore>(db);
      schema_ = version;
    }
    store_->beginPush();
    return *store_;
  }

 private:
  AppDatabase& db_;
  sqlite3* handle_ = nullptr;
  sqlite3_stmt* version_ = nullptr;
  qint64 schema_ = -1;
  std::unique_ptr<PushRowStore> store_;
};

PushApplyResult mergeWith(PushRowStore& store, const PushSender& sender, const PushRequest& request,
                          const QDateTime& at, bool rowByRow) {
  PushPlan plan =
      planPush(request, store.readFacts(request, sender), PushContext{sender.storeId, sender.ownerPermitValid});
  store.write(plan, sender, at, rowByRow);
  PushApplyResult result{plan.applied, plan.pushedSeq, int(plan.refused.size()), {}};
  // The steps come table by table: each table is added once.
  const QString* last = nullptr;
  for (const PushStep& step : plan.steps) {
    if (last && *last == step.table) continue;
    result.tables.insert(step.table);
    last = &step.table;
  }
  return result;
}

}  // namespace

PushApplyResult PushRowMerge::mergePush(AppDatabase& db, const PushSender& sender, const PushRequest& request,
                                        const QDateTime& at, bool rowByRow) const {
  PushRowStore store(db);
  return mergeWith(store, sender, request, at, rowByRow);
}

std::unique_ptr<LanRowMerge::KeptState> PushRowMerge::keptState(AppDatabase& db) const {
  return std::make_unique<KeptPushStore>(db);
}

PushApplyResult PushRowMerge::mergePushKept(KeptState* kept, AppDatabase& db, const PushSender& sender,
                                            const PushRequest& request, const QDateTime& at, bool rowByRow) const {
  auto* store = dynamic_cast<KeptPushStore*>(kept);
  if (!store) return mergePush(db, sender, request, at, rowByRow);
  PushRowStore& rows = store->storeFor(db);
  // Every statement let go before the transaction ends, also when the push
  // fails part way: one left mid-step would keep its read open between
  // pushes and hold the log back from starting again.
  struct ResetAfter {
    PushRowStore& store;
    ~ResetAfter() { store.resetStatements(); }
  } resetAfter{rows};
  return mergeWith(rows, sender, request, at, rowByRow);
}

bool PushRowMerge::isRowFault(const DatabaseException& e) const { return PushRowStore::isRowFault(e); }

std::unique_ptr<PulledRowWriter> PushRowMerge::pulledRows(AppDatabase& db) const {
  return std::make_unique<PushRowStoreWriter>(db);
}

std::shared_ptr<const LanRowMerge> pushRowMerge() {
  static const auto merge = std::make_shared<const PushRowMerge>();
  return merge;
}

}  // namespace pos
