#include "sync/lan/push_row_merge.h"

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

}  // namespace

PushApplyResult PushRowMerge::mergePush(AppDatabase& db, const PushSender& sender, const PushRequest& request,
                                        const QDateTime& at, bool rowByRow) const {
  PushRowStore store(db);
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

bool PushRowMerge::isRowFault(const DatabaseException& e) const { return PushRowStore::isRowFault(e); }

std::unique_ptr<PulledRowWriter> PushRowMerge::pulledRows(AppDatabase& db) const {
  return std::make_unique<PushRowStoreWriter>(db);
}

std::shared_ptr<const LanRowMerge> pushRowMerge() {
  static const auto merge = std::make_shared<const PushRowMerge>();
  return merge;
}

}  // namespace pos
