#include "sales/transaction_local_data_source.h"

#include <sqlite3.h>

#include <QHash>
#include <QSet>
#include <algorithm>
#include <limits>

#include "catalog/stock_movement_writer.h"
#include "data/checked_amount.h"
#include "data/db/app_database.h"
#include "data/db/later_indexes.h"
#include "data/db/row_sql.h"
#include "data/entities/stock_movement.h"
#include "data/platform/log.h"
#include "data/row_keys.h"
#include "data/sliced_read.h"
#include "sales/number_texts.h"
#include "users/log_contexts.h"

namespace pos {
namespace {

// A receipt number's text without its trailing digits ("AB-1226-"), and those
// digits as an integer: the index and its lookup use these same texts.
const QString kReceiptPrefixExpr = QStringLiteral("rtrim(\"receiptNumber\", '0123456789')");
const QString kReceiptCounterExpr =
    QStringLiteral("CAST(substr(\"receiptNumber\", length(rtrim(\"receiptNumber\", '0123456789')) + 1) AS INTEGER)");

const char kReceiptCounterIndex[] = "idx_transaction_owner_receipt_counter";

const QString kLineColumns = QStringLiteral(
    "\"id\",\"transactionId\",\"productId\",\"quantity\",\"stock\",\"name\",\"imageUrl\",\"price\","
    "\"purchasePrice\",\"saleUnit\",\"packSize\",\"createdAt\",\"updatedAt\"");

QVariant optText(const std::optional<QString>& v) { return v ? QVariant(*v) : QVariant(); }

// The columns a caller may order a history page by.
const QSet<QString>& orderableColumns() {
  static const QSet<QString> columns = {QStringLiteral("id"),
                                        QStringLiteral("receiptNumber"),
                                        QStringLiteral("invoiceNumber"),
                                        QStringLiteral("paymentMethod"),
                                        QStringLiteral("customerName"),
                                        QStringLiteral("totalAmount"),
                                        QStringLiteral("receivedAmount"),
                                        QStringLiteral("createdAt"),
                                        QStringLiteral("updatedAt"),
                                        QStringLiteral("kind"),
                                        QStringLiteral("saleType")};
  return columns;
}

TransactionModel readModel(const RowMap& row) {
  auto parsed = TransactionModel::fromMap(row);
  if (parsed.isFailure())
    throw MessageException(QStringLiteral("Unreadable transaction row: ") + parsed.error().toString());
  return parsed.data();
}

// The rows of a search: the owner's, and when the trimmed text is not empty
// those it matches (escaped LIKE) by id, receipt number, customer name or a
// line's name. Its values are appended to args.
QString searchWhere(const QString& ownerId, const std::optional<QString>& text, QVariantList& args) {
  const QString needle = text.value_or(QString()).trimmed();
  QString where = QStringLiteral("createdById = ?");
  args << ownerId;
  if (!needle.isEmpty()) {
    const QString pattern = QLatin1Char('%') + escapeLikeText(needle) + QLatin1Char('%');
    where += QStringLiteral(
        " AND (CAST(\"Transaction\".id AS TEXT) LIKE ? ESCAPE '\\' OR \"Transaction\".receiptNumber LIKE ? ESCAPE "
        "'\\' OR \"Transaction\".customerName LIKE ? ESCAPE '\\' OR EXISTS (SELECT 1 FROM \"OrderedProduct\" op "
        "WHERE op.transactionId = \"Transaction\".id AND op.name LIKE ? ESCAPE '\\'))");
    args << pattern << pattern << pattern << pattern;
  }
  return where;
}

}  // namespace

TransactionLocalDataSource::TransactionLocalDataSource(AppDatabase& db, ActorSource actor, int inPlaceRows)
    : db_(db), actor_(std::move(actor)) {
  // A few thousand sales are indexed in milliseconds; a large file made by
  // an older copy is indexed off the UI thread (buildIndexesLater).
  const QList<LaterIndex> left = makeSmallIndexes(db_, indexes(), inPlaceRows);
  receiptCounterIndexed_ = std::none_of(left.begin(), left.end(), [](const LaterIndex& index) {
    return index.name == QLatin1String(kReceiptCounterIndex);
  });
}

QList<LaterIndex> TransactionLocalDataSource::lookupIndexes() {
  return {
      // Lines of one sale (history, returns, documents).
      laterIndex("idx_ordered_product_transaction", "OrderedProduct", "(\"transactionId\")"),
      // Receipt numbers by text (LIKE 'prefix%' ranges over this index).
      laterIndex("idx_transaction_owner_receipt", "Transaction", "(\"createdById\", \"receiptNumber\" COLLATE NOCASE)"),
      laterIndex("idx_transaction_owner_created", "Transaction", "(\"createdById\", \"createdAt\")"),
  };
}

QList<LaterIndex> TransactionLocalDataSource::indexes() {
  // The counter's first: the next receipt number waits for it the most.
  return QList<LaterIndex>{receiptCounterIndex()} + lookupIndexes();
}

QStringList TransactionLocalDataSource::indexStatements() { return indexStatementsOf(lookupIndexes()); }

QString TransactionLocalDataSource::receiptCounterIndexStatement() {
  // The highest receipt counter of a prefix in one step, however many
  // sales the month holds: a number is kept under its text without the
  // trailing digits, with those digits as an integer (by text, 10000
  // sorts before 9999). SQLite keeps it for every row, whoever writes it.
  return QStringLiteral("CREATE INDEX IF NOT EXISTS \"%1\" ON \"Transaction\" "
                        "(\"createdById\", %2 COLLATE NOCASE, %3)")
      .arg(QLatin1String(kReceiptCounterIndex), kReceiptPrefixExpr, kReceiptCounterExpr);
}

LaterIndex TransactionLocalDataSource::receiptCounterIndex() {
  return {QLatin1String(kReceiptCounterIndex), QStringLiteral("Transaction"), receiptCounterIndexStatement()};
}

bool TransactionLocalDataSource::hasReceiptCounterIndex(AppDatabase& db) {
  return db
      .selectOne(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?"),
                 {QLatin1String(kReceiptCounterIndex)})
      .has_value();
}

void TransactionLocalDataSource::recheckReceiptCounterIndex() {
  try {
    receiptCounterIndexed_ = hasReceiptCounterIndex(db_);
  } catch (const std::exception& e) {
    receiptCounterIndexed_ = false;
    logError(QStringLiteral("TransactionLocalDataSource: cannot read the indexes: ") + QString::fromUtf8(e.what()));
  }
}

void TransactionLocalDataSource::buildReceiptCounterIndexLater(AppDatabase& db, QObject* owner,
                                                               std::function<void(bool made)> done,
                                                               std::function<void()> onWorker) {
  pos::buildIndexesLater(db, owner, {receiptCounterIndex()}, std::move(done), std::move(onWorker));
}

void TransactionLocalDataSource::buildIndexesLater(AppDatabase& db, QObject* owner, std::function<void(bool)> done,
                                                   std::function<void()> onWorker) {
  pos::buildIndexesLater(db, owner, indexes(), std::move(done), std::move(onWorker));
}

std::optional<ActorStamp> TransactionLocalDataSource::currentActor() const {
  return actor_ ? actor_() : currentActorStamp(db_);
}

qint64 TransactionLocalDataSource::maxNumberSequenceInTransaction(const QString& column, const QString& ownerId,
                                                                  const QString& prefix) {
  if (column != QLatin1String("receiptNumber") && column != QLatin1String("invoiceNumber")) {
    throw MessageException(QStringLiteral("Not a number column: ") + column);
  }
  // A receipt prefix ends with its dash: its counters are the trailing digits.
  // Without the counter's index this statement would walk every sale of the
  // owner: the range of the prefix's text is read instead, as before it.
  qint64 last = 0;
  if (receiptCounterIndexed_ && column == QLatin1String("receiptNumber") && !prefix.isEmpty() &&
      !prefix.back().isDigit()) {
    static const QString counter =
        QStringLiteral("SELECT MAX(%1) AS seq FROM \"Transaction\" WHERE createdById = ? AND %2 = ? COLLATE NOCASE")
            .arg(kReceiptCounterExpr, kReceiptPrefixExpr);
    const auto row = db_.selectOne(counter, {ownerId, prefix});
    last = std::max<qint64>(row ? readInt(row->value(QStringLiteral("seq"))) : 0, 0);
  } else {
    const QString sql = QStringLiteral(
                            "SELECT MAX(CAST(substr(\"%1\", ?) AS INTEGER)) AS seq FROM \"Transaction\" "
                            "WHERE createdById = ? AND \"%1\" LIKE ? ESCAPE '\\'")
                            .arg(column);
    const auto row = db_.selectOne(sql, {prefix.size() + 1, ownerId, escapeLikeText(prefix) + QLatin1Char('%')});
    if (!row) return 0;
    const QVariant seq = row->value(QStringLiteral("seq"));
    if (seq.typeId() == QMetaType::LongLong) {
      last = seq.toLongLong();
    } else {
      bool ok = false;
      const qint64 n = seq.toString().toLongLong(&ok);
      last = ok ? n : 0;
    }
  }
  // A counter at the end of 64 bits has no next.
  if (last == std::numeric_limits<qint64>::max()) throw AmountException(QStringLiteral("receipt number"));
  return last;
}

Result<qint64> TransactionLocalDataSource::maxNumberSequence(const QString& column, const QString& ownerId,
                                                             const QString& prefix) {
  auto r = guarded([&] { return maxNumberSequenceInTransaction(column, ownerId, prefix); });
  if (r.isFailure()) logDatabaseFailure(QStringLiteral("TransactionLocalDataSource.maxNumberSequence"), r.error());
  return r;
}

void TransactionLocalDataSource::insertTransactionRow(const TransactionModel& model) {
  insertRowMap(db_, QStringLiteral("Transaction"), transactionColumns(model.toMap()));
}

void TransactionLocalDataSource::insertLineRow(const OrderedProductModel& l) {
  static const QString sql =
      QStringLiteral("INSERT OR REPLACE INTO \"OrderedProduct\" (%1) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)")
          .arg(kLineColumns);
  db_.run(sql, {l.id, l.transactionId, l.productId, l.quantity, l.stock, l.name, l.imageUrl, l.price, l.purchasePrice,
                l.saleUnit, l.packSize < 1 ? qint64(1) : l.packSize, optText(l.createdAt), optText(l.updatedAt)});
}

qint64 TransactionLocalDataSource::insertWithLinesInTransaction(TransactionModel& model,
                                                                const std::optional<QString>& receiptPrefix) {
  if (!db_.inTransaction()) throw std::logic_error("insertWithLinesInTransaction outside a transaction");
  if (!model.actor) model.actor = currentActor();
  if (receiptPrefix) {
    const qint64 last =
        maxNumberSequenceInTransaction(QStringLiteral("receiptNumber"), model.createdById, *receiptPrefix);
    model.receiptNumber = *receiptPrefix + paddedSequence(last + 1);
  }
  if (model.orderedProducts) {
    for (OrderedProductModel& line : *model.orderedProducts) {
      line.transactionId = model.id;
      if (line.packSize < 1) line.packSize = 1;
    }
  }
  if (model.orderedProducts) {
    // A line or a sum that leaves 64 bits refuses the whole sale: the
    // transaction rolls back and nothing of it stays.
    AmountTotal total;
    for (const OrderedProductModel& line : std::as_const(*model.orderedProducts))
      total.addProduct(line.price, line.quantity);
    amountOrThrow(total.value(), "sale lines");
  }
  insertTransactionRow(model);
  if (!model.orderedProducts) return model.id;

  static const QString readProduct =
      QStringLiteral("SELECT \"name\", \"stock\", \"sold\" FROM \"Product\" WHERE id = ? LIMIT 1");
  static const QString writeProduct = QStringLiteral("UPDATE \"Product\" SET \"stock\" = ?, \"sold\" = ? WHERE id = ?");
  const QString movementType =
      model.kind == QLatin1String("return") ? QStringLiteral("saleReturn") : QStringLiteral("sale");
  for (const OrderedProductModel& line : std::as_const(*model.orderedProducts)) {
    insertLineRow(line);
    const auto product = db_.selectOne(readProduct, {line.productId});
    if (!product) continue;  // deleted since the line was added: no stock to move
    const qint64 before = readInt(product->value(QStringLiteral("stock")));
    const qint64 sold = readInt(product->value(QStringLiteral("sold")));
    const qint64 after = differenceOrThrow(before, line.quantity, "stock after sale");
    const qint64 soldAfter = sumOrThrow(sold, line.quantity, "sold after sale");
    const qint64 moved = negationOrThrow(line.quantity, "stock movement");
    db_.run(writeProduct, {after, soldAfter, line.productId});
    StockMovementInput movement;
    movement.productId = line.productId;
    movement.productName = product->value(QStringLiteral("name")).toString();
    movement.quantity = moved;
    movement.refId = model.id;
    movement.refType = QStringLiteral("transaction");
    movement.stockBefore = before;
    movement.stockAfter = after;
    movement.ownerId = model.createdById;
    movement.type = movementType;
    movement.refNumber = model.receiptNumber;
    writeStockMovement(db_, movement, model.actor);
  }
  return model.id;
}

Result<qint64> TransactionLocalDataSource::insertWithLines(const TransactionModel& model) {
  TransactionModel copy = model;
  auto r = guarded([&] { return db_.transaction([&] { return insertWithLinesInTransaction(copy); }); });
  if (r.isFailure()) logDatabaseFailure(QStringLiteral("TransactionLocalDataSource.insertWithLines"), r.error());
  return r;
}

Result<Unit> TransactionLocalDataSource::update(const TransactionModel& model) {
  auto r = guarded([&] {
    const RowMap row = transactionColumns(model.toMap());
    QString sets;
    QVariantList args;
    for (const auto& [key, value] : row) {
      if (!sets.isEmpty()) sets += QLatin1Char(',');
      sets += QLatin1Char('"') + key + QStringLiteral("\" = ?");
      args << value;
    }
    args << model.id;
    db_.run(QStringLiteral("UPDATE \"Transaction\" SET %1 WHERE id = ?").arg(sets), args);
    return Unit{};
  });
  if (r.isFailure()) logDatabaseFailure(QStringLiteral("TransactionLocalDataSource.update"), r.error());
  return r;
}

QList<OrderedProductModel> TransactionLocalDataSource::readLines(qint64 transactionId, UnreadableLines unreadable) {
  static const QString sql = QStringLiteral("SELECT * FROM \"OrderedProduct\" WHERE transactionId = ?");
  QList<OrderedProductModel> lines;
  for (const RowMap& row : db_.select(sql, {transactionId})) {
    auto line = OrderedProductModel::fromMap(row);
    if (line.isFailure()) {
      if (unreadable == UnreadableLines::refuse)
        throw MessageException(QStringLiteral("Unreadable sale line: ") + line.error().toString());
      writeLog(LogLevel::warning, QStringLiteral("TransactionLocalDataSource: sale %1 shown without its line %2, "
                                                 "which does not read: %3")
                                      .arg(transactionId)
                                      .arg(row.value(QStringLiteral("id")).toString(), line.error().toString()));
      continue;
    }
    lines.append(line.data());
  }
  return lines;
}

namespace {
// Rows a search reads per statement.
constexpr int kSearchSlice = 256;

// The texts most rows of a page repeat (the owner, the payment, the seller
// and the device, a line's product and unit), held once for the page: a
// day's history keeps thousands of sales.
class PageTexts {
 public:
  void share(QString& text) {
    if (text.isEmpty()) return;
    const auto it = texts_.constFind(text);
    if (it == texts_.constEnd())
      texts_.insert(text);
    else
      text = *it;
  }
  void share(std::optional<QString>& text) {
    if (text) share(*text);
  }
  // A time equal to one already held: stamps of one save are the same text.
  static void sameAs(std::optional<QString>& text, const std::optional<QString>& held) {
    if (text && held && *text == *held) text = held;
  }
  void shareAll(TransactionModel& sale) {
    share(sale.paymentMethod);
    share(sale.createdById);
    share(sale.kind);
    share(sale.saleType);
    sameAs(sale.updatedAt, sale.createdAt);
    if (sale.actor) {
      share(sale.actor->userId);
      share(sale.actor->userName);
      share(sale.actor->deviceId);
      share(sale.actor->deviceName);
    }
    if (!sale.orderedProducts) return;
    for (OrderedProductModel& line : *sale.orderedProducts) {
      share(line.name);
      share(line.imageUrl);
      share(line.saleUnit);
      sameAs(line.createdAt, sale.createdAt);
      sameAs(line.updatedAt, sale.updatedAt);
    }
  }

 private:
  QSet<QString> texts_;
};
}  // namespace

QList<TransactionModel> TransactionLocalDataSource::readRows(const QString& sql, const QVariantList& args,
                                                             bool withCreator, UnreadableLines unreadable) {
  static const QString creatorSql = QStringLiteral("SELECT * FROM \"User\" WHERE id = ?");
  QList<TransactionModel> out;
  // The rows' owners, each read once: a page of a day's sales has one, and
  // its rows share the texts of that one read.
  QHash<QString, std::optional<UserModel>> creators;
  PageTexts texts;
  for (const RowMap& row : db_.select(sql, args)) {
    TransactionModel model = readModel(row);
    model.orderedProducts = readLines(model.id, unreadable);
    if (withCreator) {
      auto known = creators.constFind(model.createdById);
      if (known == creators.constEnd()) {
        std::optional<UserModel> creator;
        if (const auto user = db_.selectOne(creatorSql, {model.createdById})) {
          const auto parsed = UserModel::fromMap(*user);
          if (parsed.isSuccess()) creator = parsed.data();
        }
        known = creators.insert(model.createdById, std::move(creator));
      }
      model.createdBy = *known;
    }
    texts.shareAll(model);
    out.append(std::move(model));
  }
  return out;
}

Result<QList<TransactionModel>> TransactionLocalDataSource::getByUserWithLines(const QString& ownerId) {
  auto r = guarded([&] {
    return db_.transaction([&] {
      return readRows(QStringLiteral("SELECT * FROM \"Transaction\" WHERE createdById = ? ORDER BY createdAt DESC"),
                      {ownerId}, true);
    });
  });
  if (r.isFailure()) logDatabaseFailure(QStringLiteral("TransactionLocalDataSource.getByUserWithLines"), r.error());
  return r;
}

Result<QList<TransactionModel>> TransactionLocalDataSource::search(const QString& ownerId,
                                                                   const std::optional<QString>& text, int limit,
                                                                   std::optional<int> offset,
                                                                   const QString& orderColumn, const QString& direction,
                                                                   UnreadableLines unreadable) {
  auto r = guarded([&] {
    const QString dir = direction.trimmed().toUpper();
    if (!orderableColumns().contains(orderColumn) || (dir != QLatin1String("ASC") && dir != QLatin1String("DESC"))) {
      throw MessageException(QStringLiteral("Unknown order: ") + orderColumn + QLatin1Char(' ') + direction);
    }
    QVariantList args;
    const QString where = searchWhere(ownerId, text, args);
    const QString sql =
        QStringLiteral("SELECT * FROM \"Transaction\" WHERE %1 ORDER BY \"%2\" %3, id %3 LIMIT ? OFFSET ?")
            .arg(where, orderColumn, dir);
    // Read a slice at a time, all in one transaction (one view of the file;
    // the order ends on the id, so the slices follow on exactly): the
    // history asks again for as many sales as it holds, a busy day's
    // thousands, and their raw rows are not all held at once besides the
    // sales made of them.
    return db_.transaction([&] {
      return readInSlices(limit, offset.value_or(0), kSearchSlice, [&](int count, int from) {
        QVariantList sliceArgs = args;
        sliceArgs << count << from;
        return readRows(sql, sliceArgs, true, unreadable);
      });
    });
  });
  if (r.isFailure()) logDatabaseFailure(QStringLiteral("TransactionLocalDataSource.search"), r.error());
  return r;
}

Result<QList<TransactionLocalDataSource::TimeTotal>> TransactionLocalDataSource::totalsByTime(
    const QString& ownerId, const std::optional<QString>& text, SumKinds kinds, const QString& from,
    const QString& to) {
  auto r = guarded([&] {
    QVariantList args;
    QString where = searchWhere(ownerId, text, args);
    switch (kinds) {
      case SumKinds::all: break;
      // As a row reads: no kind is a sale, no sale type retail.
      case SumKinds::retailSales:
        where += QStringLiteral(" AND kind IS NOT 'return' AND saleType IS NOT 'wholesale'");
        break;
      case SumKinds::wholesaleSales:
        where += QStringLiteral(" AND kind IS NOT 'return' AND saleType = 'wholesale'");
        break;
      case SumKinds::returns: where += QStringLiteral(" AND kind = 'return'"); break;
    }
    // The texts of the range, and those that do not start with a digit (a
    // space before the date), which are few: each is read as the list reads
    // it. Three ranges of the owner's time index, not a walk of every row.
    const QString part = QStringLiteral(
                             "SELECT createdAt AS at, totalAmount AS total, typeof(totalAmount) <> 'integer' AS odd "
                             "FROM \"Transaction\" WHERE %1 AND %2")
                             .arg(where);
    const QString sql =
        QStringLiteral(
            "SELECT at, SUM(total) AS total, SUM(odd) AS odd FROM (%1 UNION ALL %2 UNION ALL %3) GROUP BY at")
            .arg(part.arg(QStringLiteral("createdAt >= ? AND createdAt < ?")),
                 part.arg(QStringLiteral("createdAt < '0'")), part.arg(QStringLiteral("createdAt >= ':'")));
    const QVariantList matched = args;
    args << from << to;
    args << matched << matched;
    QList<TimeTotal> out;
    for (const RowMap& row : db_.select(sql, args)) {
      const QVariant total = row.value(QStringLiteral("total"));
      // A total that is not a whole number fails the list's read as well.
      if (row.value(QStringLiteral("odd")).toLongLong() != 0 || total.typeId() != QMetaType::LongLong)
        throw MessageException(QStringLiteral("Unreadable transaction total"));
      const QVariant at = row.value(QStringLiteral("at"));
      out.append({at.isNull() ? std::nullopt : std::optional<QString>(at.toString()), total.toLongLong()});
    }
    return out;
  });
  if (r.isFailure()) logDatabaseFailure(QStringLiteral("TransactionLocalDataSource.totalsByTime"), r.error());
  return r;
}

Result<std::optional<TransactionModel>> TransactionLocalDataSource::getById(qint64 id) {
  auto r = guarded([&] {
    return db_.transaction([&]() -> std::optional<TransactionModel> {
      auto rows = readRows(QStringLiteral("SELECT * FROM \"Transaction\" WHERE id = ?"), {id}, true);
      if (rows.isEmpty()) return std::nullopt;
      return rows.first();
    });
  });
  if (r.isFailure()) logDatabaseFailure(QStringLiteral("TransactionLocalDataSource.getById"), r.error());
  return r;
}

QList<TransactionModel> TransactionLocalDataSource::getReturnsOfSaleInTransaction(qint64 saleId) {
  return readRows(QStringLiteral("SELECT * FROM \"Transaction\" WHERE sourceTransactionId = ? AND kind = ? "
                                 "ORDER BY createdAt, id"),
                  {saleId, QStringLiteral("return")}, false);
}

Result<QList<TransactionModel>> TransactionLocalDataSource::getReturnsOfSale(qint64 saleId) {
  auto r = guarded([&] { return db_.transaction([&] { return getReturnsOfSaleInTransaction(saleId); }); });
  if (r.isFailure()) logDatabaseFailure(QStringLiteral("TransactionLocalDataSource.getReturnsOfSale"), r.error());
  return r;
}

Result<Unit> TransactionLocalDataSource::deleteWithLines(qint64 id) {
  auto r = guarded([&] {
    db_.transaction([&] {
      db_.run(QStringLiteral("DELETE FROM \"OrderedProduct\" WHERE transactionId = ?"), {id});
      db_.run(QStringLiteral("DELETE FROM \"Transaction\" WHERE id = ?"), {id});
    });
    return Unit{};
  });
  if (r.isFailure()) logDatabaseFailure(QStringLiteral("TransactionLocalDataSource.deleteWithLines"), r.error());
  return r;
}

Result<Unit> TransactionLocalDataSource::saveFromCloud(const TransactionModel& model) {
  auto r = guarded([&] {
    db_.transaction([&] {
      insertTransactionRow(model);
      db_.run(QStringLiteral("DELETE FROM \"OrderedProduct\" WHERE transactionId = ?"), {model.id});
      if (model.orderedProducts) {
        for (OrderedProductModel line : *model.orderedProducts) {
          line.transactionId = model.id;
          insertLineRow(line);
        }
      }
    });
    return Unit{};
  });
  if (r.isFailure()) logDatabaseFailure(QStringLiteral("TransactionLocalDataSource.saveFromCloud"), r.error());
  return r;
}

}  // namespace pos
