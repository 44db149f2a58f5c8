#include "suppliers/purchase_local_data_source.h"

#include "catalog/stock_movement_writer.h"
#include "data/db/app_database.h"
#include "data/db/row_sql.h"
#include "data/like_pattern.h"
#include "data/platform/log.h"
#include "data/row_keys.h"
#include "data/running_cost.h"
#include "suppliers/purchase_numbers.h"
#include "suppliers/supplier_balance.h"

namespace pos {

namespace {
constexpr ErrorKindText kPurchaseErrorTexts[] = {
    {"notEnoughStockToReturn", "returnQuantityTooHigh"},
    {"emptyPurchaseCart", "emptyPurchaseCart"},
    {"supplierRequiredForDebt", "supplierRequiredForDebt"},
    {"purchaseAmountTooLarge", "purchaseAmountTooLarge"},
    {"returnQuantityTooHigh", "returnQuantityTooHigh"},
    {"returnNothingSelected", "returnNothingSelected"},
    {"failed", "failed"},
};
constexpr ErrorKindTable kPurchaseErrors{"PurchaseException", kPurchaseErrorTexts};
}  // namespace

const ErrorKindTable& errorKindTable(PurchaseError) { return kPurchaseErrors; }

namespace {

QList<PurchaseModel> readPurchaseRows(const QList<RowMap>& rows) {
  QList<PurchaseModel> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    auto m = PurchaseModel::fromMap(row);
    if (m.isFailure()) throw MessageException(m.error().toString());
    out.append(std::move(m.data()));
  }
  return out;
}

void insertRow(AppDatabase& db, const RowMap& row) { insertRowMap(db, QStringLiteral("Purchase"), row); }

void updateEditColumns(AppDatabase& db, const PurchaseModel& model, qint64* changed) {
  QString sets;
  QVariantList args;
  for (const auto& [key, value] : model.toUpdateMap()) {
    if (!sets.isEmpty()) sets += QLatin1Char(',');
    sets += QLatin1Char('"') + key + QStringLiteral("\" = ?");
    args << value;
  }
  args << model.id;
  *changed = db.run(QStringLiteral("UPDATE \"Purchase\" SET %1 WHERE id = ?").arg(sets), args);
}

}  // namespace

PurchaseLocalDataSource::PurchaseLocalDataSource(AppDatabase& db, std::function<std::optional<ActorStamp>()> actor)
    : db_(db), actor_(std::move(actor)) {}

void PurchaseLocalDataSource::ensureIndexes() {
  // Not inside a transaction: a rollback would undo the index unseen.
  if (indexed_ || db_.inTransaction()) return;
  // The number query looks up the highest number under a prefix per account.
  db_.exec(
      QStringLiteral("CREATE INDEX IF NOT EXISTS \"idx_purchase_owner_number\" ON \"Purchase\" "
                     "(\"createdById\", \"purchaseNumber\")"));
  // The list's pages in time order, and its totals read from the index alone.
  db_.exec(
      QStringLiteral("CREATE INDEX IF NOT EXISTS \"idx_purchase_owner_created\" ON \"Purchase\" "
                     "(\"createdById\", \"createdAt\", \"kind\", \"totalAmount\")"));
  indexed_ = true;
}

qint64 PurchaseLocalDataSource::maxNumberSequenceInTransaction(const QString& ownerId, const QString& prefix) {
  static const QString sql = QStringLiteral(
      "SELECT MAX(CAST(substr(\"purchaseNumber\", ?) AS INTEGER)) AS seq FROM \"Purchase\" "
      "WHERE createdById = ? AND \"purchaseNumber\" LIKE ? ESCAPE '\\'");
  const auto row = db_.selectOne(sql, {prefix.size() + 1, ownerId, escapeLikeText(prefix) + QLatin1Char('%')});
  if (!row) return 0;
  const QVariant seq = row->value(QStringLiteral("seq"));
  if (seq.typeId() == QMetaType::LongLong) return seq.toLongLong();
  bool ok = false;
  const qint64 n = seq.toString().toLongLong(&ok);
  return ok ? n : 0;
}

Result<qint64> PurchaseLocalDataSource::maxNumberSequence(const QString& ownerId, const QString& prefix) {
  auto r = guarded([&] { return maxNumberSequenceInTransaction(ownerId, prefix); });
  if (r.isFailure()) logError(QStringLiteral("PurchaseLocalDataSource.maxNumberSequence: ") + r.error().toString());
  return r;
}

void PurchaseLocalDataSource::createInTransaction(PurchaseModel& model, const std::optional<QString>& numberPrefix) {
  if (numberPrefix && !model.purchaseNumber && model.kind != purchase_kind::kPayment) {
    // A number that cannot be read leaves the purchase without one; it is
    // still saved.
    try {
      model.purchaseNumber =
          *numberPrefix + purchaseSequenceText(maxNumberSequenceInTransaction(model.createdById, *numberPrefix) + 1);
    } catch (const std::exception& e) {
      logError(QStringLiteral("PurchaseLocalDataSource.create: no number: ") + QString::fromUtf8(e.what()));
    }
  }
  if (!model.actor) model.actor = currentActor();

  static const QString readProduct = QStringLiteral(
      "SELECT \"createdById\", \"name\", \"stock\", \"averageCost\", \"purchasePrice\" FROM \"Product\" "
      "WHERE id = ? LIMIT 1");
  static const QString writePurchase = QStringLiteral(
      "UPDATE \"Product\" SET \"stock\" = ?, \"purchasePrice\" = ?, \"averageCost\" = ?, \"updatedAt\" = ? WHERE id = "
      "?");
  static const QString writeReturn =
      QStringLiteral("UPDATE \"Product\" SET \"stock\" = ?, \"averageCost\" = ?, \"updatedAt\" = ? WHERE id = ?");

  const bool isReturn = model.kind == purchase_kind::kReturn;
  const QString now = syncedNowText();
  QList<PurchaseLineModel> stored;
  stored.reserve(model.lines.size());
  for (const PurchaseLineModel& line : model.lines) {
    const auto product = db_.selectOne(readProduct, {line.productId});
    // A product of another store account is as absent as a deleted one.
    if (!product || product->value(QStringLiteral("createdById")).toString() != model.createdById)
      throw MessageException(QStringLiteral("Product not found: ") + QString::number(line.productId));
    const QString name = product->value(QStringLiteral("name")).toString();
    if (!fitsInt64(__int128(line.quantity) * line.purchaseCost))
      throw AppException(PurchaseError::purchaseAmountTooLarge);

    RunningCost cost{readInt(product->value(QStringLiteral("stock"))),
                     RunningCost::startAverage(readInt(product->value(QStringLiteral("averageCost"))),
                                               readInt(product->value(QStringLiteral("purchasePrice"))))};
    const qint64 before = cost.stock;
    if (!cost.apply(isReturn, line.quantity, line.purchaseCost))
      throw AppException(PurchaseError::purchaseAmountTooLarge);
    if (isReturn && cost.stock < 0) throw AppException(PurchaseError::notEnoughStockToReturn, name);

    PurchaseLineModel out;
    out.productId = line.productId;
    out.name = name;
    out.quantity = line.quantity;
    out.purchaseCost = line.purchaseCost;
    out.stockBefore = before;
    out.stockAfter = cost.stock;
    stored.append(out);

    if (isReturn)
      db_.run(writeReturn, {cost.stock, cost.averageCost, now, line.productId});
    else
      db_.run(writePurchase, {cost.stock, line.purchaseCost, cost.averageCost, now, line.productId});

    StockMovementInput movement;
    movement.productId = line.productId;
    movement.productName = name;
    movement.quantity = cost.stock - before;
    movement.refId = model.id;
    movement.refType = QStringLiteral("purchase");
    movement.stockAfter = cost.stock;
    movement.stockBefore = before;
    movement.ownerId = model.createdById;
    movement.type = isReturn ? QStringLiteral("supplierReturn") : QStringLiteral("purchase");
    movement.refNumber = model.purchaseNumber;
    if (isReturn) movement.reason = model.notes;
    writeStockMovement(db_, movement, model.actor);
  }
  model.lines = stored;
  insertRow(db_, model.toMap());
}

void PurchaseLocalDataSource::updateInTransaction(const PurchaseModel& model) {
  qint64 changed = 0;
  updateEditColumns(db_, model, &changed);
  if (changed == 0) throw MessageException(QStringLiteral("Purchase not found: ") + QString::number(model.id));
}

Result<QList<PurchaseModel>> PurchaseLocalDataSource::getByUser(const QString& ownerId) {
  auto r = guarded([&] {
    ensureIndexes();
    return readPurchaseRows(db_.select(
        QStringLiteral("SELECT * FROM \"Purchase\" WHERE createdById = ? ORDER BY \"createdAt\" DESC"), {ownerId}));
  });
  if (r.isFailure()) logError(QStringLiteral("PurchaseLocalDataSource.getByUser: ") + r.error().toString());
  return r;
}

QList<PurchaseModel> PurchaseLocalDataSource::listRowsOrThrow(AppDatabase& db, const QString& ownerId) {
  return readPurchaseRows(
      db.select(QStringLiteral("SELECT * FROM \"Purchase\" WHERE createdById = ? AND COALESCE(kind, 'purchase') != "
                               "'payment' ORDER BY \"createdAt\" DESC, id DESC"),
                {ownerId}));
}

Result<QList<PurchaseModel>> PurchaseLocalDataSource::getListPage(const QString& ownerId, int limit, int offset) {
  auto r = guarded([&] {
    ensureIndexes();
    return readPurchaseRows(
        db_.select(QStringLiteral("SELECT * FROM \"Purchase\" WHERE createdById = ? AND COALESCE(kind, 'purchase') != "
                                  "'payment' ORDER BY \"createdAt\" DESC, id DESC LIMIT ? OFFSET ?"),
                   {ownerId, qint64(limit), qint64(std::max(0, offset))}));
  });
  if (r.isFailure()) logError(QStringLiteral("PurchaseLocalDataSource.getListPage: ") + r.error().toString());
  return r;
}

Result<PurchaseListTotals> PurchaseLocalDataSource::getListTotals(const QString& ownerId, const QDate& today) {
  auto r = guarded([&] {
    ensureIndexes();
    // A row counts for today when its text lies in today's range and reads
    // as a time at all (julianday is NULL for what does not).
    const auto row = db_.selectOne(
        QStringLiteral(
            "SELECT COALESCE(SUM(CASE WHEN k = 'return' THEN -a ELSE a END), 0) AS net, "
            "COALESCE(SUM(k != 'return'), 0) AS operations, "
            "COALESCE(SUM(CASE WHEN k = 'return' THEN a ELSE 0 END), 0) AS returns, "
            "COALESCE(SUM(CASE WHEN \"createdAt\" >= ? AND \"createdAt\" < ? AND julianday(\"createdAt\") IS NOT "
            "NULL THEN (CASE WHEN k = 'return' THEN -a ELSE a END) ELSE 0 END), 0) AS today "
            "FROM (SELECT COALESCE(kind, 'purchase') AS k, COALESCE(totalAmount, 0) AS a, \"createdAt\" "
            "FROM \"Purchase\" WHERE createdById = ? AND COALESCE(kind, 'purchase') != 'payment')"),
        {today.toString(Qt::ISODate), today.addDays(1).toString(Qt::ISODate), ownerId});
    PurchaseListTotals t;
    if (!row) return t;
    t.netTotal = row->value(QStringLiteral("net")).toLongLong();
    t.operationCount = row->value(QStringLiteral("operations")).toLongLong();
    t.returnsTotal = row->value(QStringLiteral("returns")).toLongLong();
    t.todayNetTotal = row->value(QStringLiteral("today")).toLongLong();
    return t;
  });
  if (r.isFailure()) logError(QStringLiteral("PurchaseLocalDataSource.getListTotals: ") + r.error().toString());
  return r;
}

Result<QList<PurchaseModel>> PurchaseLocalDataSource::search(const QString& ownerId,
                                                             const std::optional<QString>& text) {
  auto all = getByUser(ownerId);
  if (all.isFailure()) return all;
  QList<PurchaseModel> out;
  for (const auto& m : all.data())
    if (purchaseMatchesText(Purchase::fromModel(m), text.value_or(QString()))) out.append(m);
  return Success(out);
}

Result<std::optional<PurchaseModel>> PurchaseLocalDataSource::getById(qint64 id) {
  return guarded([&]() -> std::optional<PurchaseModel> {
    const auto row = db_.selectOne(QStringLiteral("SELECT * FROM \"Purchase\" WHERE id = ? LIMIT 1"), {id});
    if (!row) return std::nullopt;
    return readPurchaseRows({*row}).first();
  });
}

Result<bool> PurchaseLocalDataSource::upsertIfNewer(const PurchaseModel& cloud) {
  return guarded([&] {
    const auto row =
        db_.selectOne(QStringLiteral("SELECT id, \"updatedAt\" FROM \"Purchase\" WHERE id = ? LIMIT 1"), {cloud.id});
    if (!row) {
      insertRow(db_, cloud.toMap());
      return true;
    }
    const QVariant local = row->value(QStringLiteral("updatedAt"));
    if (!isLaterTimestamp(local.isNull() ? std::nullopt : std::optional<QString>(local.toString()), cloud.updatedAt))
      return false;
    qint64 changed = 0;
    updateEditColumns(db_, cloud, &changed);
    return true;
  });
}

}  // namespace pos
