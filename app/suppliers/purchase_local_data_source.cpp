#include "suppliers/purchase_local_data_source.h"

#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "catalog/stock_movement_writer.h"
#include "data/checked_amount.h"
#include "data/db/app_database.h"
#include "data/db/connection_lock.h"
#include "data/db/later_indexes.h"
#include "data/db/row_sql.h"
#include "data/entities/purchase_lines_utf8.h"
#include "data/entities/record_reader.h"
#include "data/like_pattern.h"
#include "data/platform/log.h"
#include "data/row_keys.h"
#include "data/running_cost.h"
#include "data/utf8_text.h"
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
    {"invalidAmount", "invalidAmount"},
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

// Column positions of a purchase statement, found once by name; -1 for a
// column the statement does not give.
struct PurchaseColumns {
  int id = -1, createdById = -1, kind = -1, sourcePurchaseId = -1, sourcePurchaseNumber = -1, purchaseNumber = -1,
      supplierName = -1, supplierInvoice = -1, paidAmount = -1, paymentMethod = -1, notes = -1, totalAmount = -1,
      totalQuantity = -1, itemsJson = -1, items = -1, createdAt = -1, updatedAt = -1, userId = -1, userName = -1,
      deviceId = -1, deviceName = -1;

  explicit PurchaseColumns(sqlite3_stmt* stmt) {
    const std::pair<const char*, int*> known[] = {
        {"id", &id},
        {"createdById", &createdById},
        {"kind", &kind},
        {"sourcePurchaseId", &sourcePurchaseId},
        {"sourcePurchaseNumber", &sourcePurchaseNumber},
        {"purchaseNumber", &purchaseNumber},
        {"supplierName", &supplierName},
        {"supplierInvoice", &supplierInvoice},
        {"paidAmount", &paidAmount},
        {"paymentMethod", &paymentMethod},
        {"notes", &notes},
        {"totalAmount", &totalAmount},
        {"totalQuantity", &totalQuantity},
        {"itemsJson", &itemsJson},
        {"items", &items},
        {"createdAt", &createdAt},
        {"updatedAt", &updatedAt},
        {"userId", &userId},
        {"userName", &userName},
        {"deviceId", &deviceId},
        {"deviceName", &deviceName},
    };
    const int count = sqlite3_column_count(stmt);
    for (int i = 0; i < count; ++i) {
      const char* name = sqlite3_column_name(stmt, i);
      for (const auto& [key, slot] : known)
        if (std::strcmp(name, key) == 0 && *slot < 0) *slot = i;
    }
  }
};

// Texts that come back row after row (the store account, the kind, the
// payment method, suppliers, users and devices): decoded once and shared by
// the rows that hold them, instead of one copy per row.
class RepeatedTexts {
 public:
  QString decode(const char* bytes, int size) {
    for (const Seen& s : seen_)
      if (s.bytes.size() == size && std::memcmp(s.bytes.constData(), bytes, size_t(size)) == 0) return s.text;
    QString text = utf8Text(bytes, size);
    if (seen_.size() < kKept) seen_.push_back({QByteArray(bytes, size), text});
    return text;
  }

 private:
  static constexpr size_t kKept = 32;
  struct Seen {
    QByteArray bytes;
    QString text;
  };
  std::vector<Seen> seen_;
};

// One column as the plain reader takes it; `odd` is set for a value of a kind
// the row reader would refuse or read another way, so the row takes the
// general path and gives exactly what (or fails exactly as) fromMap does.
class PlainRow {
 public:
  // Cells are read as the statement's values: the caller holds the
  // connection's lock (HeldConnectionLock) for the whole run, which makes
  // them safe to read and spares each read a lock of its own.
  explicit PlainRow(sqlite3_stmt* stmt) : stmt_(stmt) {}
  bool odd() const { return odd_; }

  std::optional<qint64> integer(int column) {
    if (column < 0) return std::nullopt;
    sqlite3_value* v = at(column);
    switch (sqlite3_value_type(v)) {
      case SQLITE_NULL: return std::nullopt;
      case SQLITE_INTEGER: return sqlite3_value_int64(v);
      default: odd_ = true; return std::nullopt;
    }
  }
  std::optional<QString> text(int column, RepeatedTexts* repeated = nullptr) {
    if (column < 0) return std::nullopt;
    sqlite3_value* v = at(column);
    switch (sqlite3_value_type(v)) {
      case SQLITE_NULL: return std::nullopt;
      case SQLITE_TEXT: {
        // Built as select() builds it; a null string reads as none there too.
        QString s = textOf(v, repeated);
        if (s.isNull()) return std::nullopt;
        return s;
      }
      default: odd_ = true; return std::nullopt;
    }
  }
  // The actor's rule: text with a non-blank character, anything else none.
  std::optional<QString> nonBlank(int column, RepeatedTexts* repeated = nullptr) {
    if (column < 0) return std::nullopt;
    sqlite3_value* v = at(column);
    if (sqlite3_value_type(v) != SQLITE_TEXT) return std::nullopt;
    QString s = textOf(v, repeated);
    if (s.trimmed().isEmpty()) return std::nullopt;
    return s;
  }
  // Only lines in the form this program writes; anything else is odd.
  template <typename Line>
  QList<Line> lines(int column) {
    if (column < 0) return {};
    sqlite3_value* v = at(column);
    const int type = sqlite3_value_type(v);
    if (type == SQLITE_NULL) return {};
    if (type != SQLITE_TEXT) {
      odd_ = true;
      return {};
    }
    // Read from the stored bytes: the whole text is never decoded.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(v));
    const QByteArrayView json(bytes, sqlite3_value_bytes(v));
    std::optional<QList<Line>> plain;
    if constexpr (std::is_same_v<Line, PurchaseLine>)
      plain = readPlainPurchaseEntityLinesUtf8(json);
    else
      plain = readPlainPurchaseLinesUtf8(json);
    if (!plain) {
      odd_ = true;
      return {};
    }
    return std::move(*plain);
  }
  // Both columns texts of the same bytes.
  bool sameText(int a, int b) {
    if (a < 0 || b < 0) return false;
    sqlite3_value* va = at(a);
    sqlite3_value* vb = at(b);
    if (sqlite3_value_type(va) != SQLITE_TEXT || sqlite3_value_type(vb) != SQLITE_TEXT) return false;
    const unsigned char* ta = sqlite3_value_text(va);
    const unsigned char* tb = sqlite3_value_text(vb);
    const int size = sqlite3_value_bytes(va);
    if (sqlite3_value_bytes(vb) != size) return false;
    return std::memcmp(ta, tb, size_t(size)) == 0;
  }
  void markOdd() { odd_ = true; }

 private:
  sqlite3_value* at(int column) const { return sqlite3_column_value(stmt_, column); }
  static QString textOf(sqlite3_value* v, RepeatedTexts* repeated) {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(v));
    const int size = sqlite3_value_bytes(v);
    if (repeated && bytes) return repeated->decode(bytes, size);
    return utf8Text(bytes, size);
  }
  sqlite3_stmt* stmt_;
  bool odd_ = false;
};

// The list's arguments: texts, integers and none.
void bindPlain(sqlite3_stmt* stmt, const QVariantList& args) {
  for (int i = 0; i < args.size(); ++i) {
    const QVariant& v = args.at(i);
    if (isNone(v)) {
      sqlite3_bind_null(stmt, i + 1);
    } else if (v.typeId() == QMetaType::QString) {
      const QByteArray utf8 = v.toString().toUtf8();
      sqlite3_bind_text(stmt, i + 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    } else if (isStrictInt(v)) {
      sqlite3_bind_int64(stmt, i + 1, v.toLongLong());
    } else {
      throw MessageException(QStringLiteral("Unsupported purchase list argument"));
    }
  }
}

// One row as AppDatabase::select gives it, for rows the plain reader leaves.
RowMap rowAsSelectGivesIt(sqlite3_stmt* stmt) {
  RowMap row;
  const int columns = sqlite3_column_count(stmt);
  for (int i = 0; i < columns; ++i) {
    QVariant value;
    switch (sqlite3_column_type(stmt, i)) {
      case SQLITE_INTEGER: value = QVariant(static_cast<qlonglong>(sqlite3_column_int64(stmt, i))); break;
      case SQLITE_FLOAT: value = QVariant(sqlite3_column_double(stmt, i)); break;
      case SQLITE_TEXT:
        value = QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                                           sqlite3_column_bytes(stmt, i)));
        break;
      case SQLITE_BLOB: {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, i));
        const int size = sqlite3_column_bytes(stmt, i);
        value = QVariant(size > 0 ? QByteArray(data, size) : QByteArray(""));
        break;
      }
      default: break;
    }
    row.insert(QString::fromUtf8(sqlite3_column_name(stmt, i)), value);
  }
  return row;
}

// The columns whose texts repeat across a list's rows (notes such as "morning
// delivery" too).
struct RepeatedColumns {
  RepeatedTexts owner, kind, supplier, paymentMethod, notes, userId, userName, deviceId, deviceName;
};

// One row by position, as a model or straight as the entity, into `m` (a
// fresh row); false when the row must take the general path, `m` then left
// half filled.
template <typename Row>
bool readPlainPurchase(sqlite3_stmt* stmt, const PurchaseColumns& c, RepeatedColumns& repeated, Row& m) {
  PlainRow row(stmt);
  if (c.items >= 0 && sqlite3_column_type(stmt, c.items) != SQLITE_NULL) row.markOdd();
  m.lines = row.lines<typename decltype(m.lines)::value_type>(c.itemsJson);
  const auto id = row.integer(c.id);
  auto owner = row.text(c.createdById, &repeated.owner);
  if (!id || !owner) row.markOdd();
  if (row.odd()) return false;
  m.id = *id;
  m.createdById = std::move(*owner);
  if (auto kind = row.text(c.kind, &repeated.kind)) m.kind = std::move(*kind);
  m.sourcePurchaseId = row.integer(c.sourcePurchaseId);
  m.sourcePurchaseNumber = row.text(c.sourcePurchaseNumber);
  m.purchaseNumber = row.text(c.purchaseNumber);
  m.supplierName = row.text(c.supplierName, &repeated.supplier);
  m.supplierInvoice = row.text(c.supplierInvoice);
  m.paidAmount = row.integer(c.paidAmount);
  m.paymentMethod = row.text(c.paymentMethod, &repeated.paymentMethod);
  m.notes = row.text(c.notes, &repeated.notes);
  m.totalAmount = row.integer(c.totalAmount).value_or(0);
  m.totalQuantity = row.integer(c.totalQuantity).value_or(0);
  m.createdAt = row.text(c.createdAt);
  // Most rows were never edited: one text for both times, decoded once.
  if (m.createdAt && row.sameText(c.createdAt, c.updatedAt))
    m.updatedAt = m.createdAt;
  else
    m.updatedAt = row.text(c.updatedAt);
  ActorStamp actor{row.nonBlank(c.userId, &repeated.userId), row.nonBlank(c.userName, &repeated.userName),
                   row.nonBlank(c.deviceId, &repeated.deviceId), row.nonBlank(c.deviceName, &repeated.deviceName)};
  if (actor.userId || actor.userName || actor.deviceId || actor.deviceName) m.actor = std::move(actor);
  return !row.odd();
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

QList<LaterIndex> PurchaseLocalDataSource::listIndexes() {
  return {
      // The number query looks up the highest number under a prefix per account.
      laterIndex("idx_purchase_owner_number", "Purchase", "(\"createdById\", \"purchaseNumber\")"),
      // The list's totals read from the index alone.
      laterIndex("idx_purchase_owner_created", "Purchase",
                 "(\"createdById\", \"createdAt\", \"kind\", \"totalAmount\")"),
      // The list's order itself, newest first and ties by id (the rowid that ends
      // every index entry): rows come in order, none sorted whole.
      laterIndex("idx_purchase_owner_time", "Purchase", "(\"createdById\", \"createdAt\")"),
  };
}

void PurchaseLocalDataSource::ensureIndexes() {
  // Not inside a transaction: a rollback would undo the index unseen. Those
  // of a large table are built off the UI thread with the store's other
  // indexes (cash/report_indexes.h); the reads answer the same meanwhile.
  if (indexed_ || db_.inTransaction()) return;
  indexed_ = makeSmallIndexes(db_, listIndexes()).isEmpty();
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
    if (!checkedProduct(line.quantity, line.purchaseCost)) throw AppException(PurchaseError::purchaseAmountTooLarge);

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
    return readRowsOrThrow(
        db_, QStringLiteral("SELECT * FROM \"Purchase\" WHERE createdById = ? ORDER BY \"createdAt\" DESC, id DESC"),
        {ownerId});
  });
  if (r.isFailure()) logError(QStringLiteral("PurchaseLocalDataSource.getByUser: ") + r.error().toString());
  return r;
}

namespace {

// The statement's current row into `into` (a fresh row), by the plain
// reader or else as fromMap reads it; throws where fromMap refuses it.
template <typename Row>
void readRowInto(sqlite3_stmt* stmt, const PurchaseColumns& columns, RepeatedColumns& repeated, Row& into) {
  if (readPlainPurchase<Row>(stmt, columns, repeated, into)) return;
  auto m = PurchaseModel::fromMap(rowAsSelectGivesIt(stmt));
  if (m.isFailure()) throw MessageException(m.error().toString());
  if constexpr (std::is_same_v<Row, Purchase>)
    into = Purchase::fromModel(std::move(m.data()));
  else
    into = std::move(m.data());
}

// Each row of the statement in turn to `read`, with the statement, its
// columns and the repeated texts, until it answers false; true when the rows
// ended.
template <typename Read>
bool forEachStep(AppDatabase& db, const QString& sql, const QVariantList& args, Read&& read) {
  sqlite3* connection = db.db();
  sqlite3_stmt* raw = nullptr;
  const QByteArray text = sql.toUtf8();
  int rc = sqlite3_prepare_v2(connection, text.constData(), int(text.size()), &raw, nullptr);
  const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
  if (rc != SQLITE_OK) db.raise(rc);
  bindPlain(stmt.get(), args);
  std::optional<PurchaseColumns> columns;
  RepeatedColumns repeated;
  const HeldConnectionLock held(connection);
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    if (!columns) columns.emplace(stmt.get());
    if (!read(stmt.get(), *columns, repeated)) return false;
  }
  if (rc != SQLITE_DONE) db.raise(rc);
  return true;
}

// Each row of the statement in turn to `take`, until it answers false; true
// when the rows ended.
template <typename Row, typename Take>
bool forEachRow(AppDatabase& db, const QString& sql, const QVariantList& args, Take&& take) {
  return forEachStep(db, sql, args, [&](sqlite3_stmt* stmt, const PurchaseColumns& columns, RepeatedColumns& repeated) {
    Row row;
    readRowInto(stmt, columns, repeated, row);
    return take(std::move(row));
  });
}

// The rows made in place at the list's end: none is moved or copied after.
template <typename Row>
QList<Row> readRows(AppDatabase& db, const QString& sql, const QVariantList& args, qsizetype expected = 0) {
  QList<Row> out;
  out.reserve(expected);
  forEachStep(db, sql, args, [&out](sqlite3_stmt* stmt, const PurchaseColumns& columns, RepeatedColumns& repeated) {
    readRowInto(stmt, columns, repeated, out.emplaceBack());
    return true;
  });
  return out;
}

const QString kListRows = QStringLiteral(
    "SELECT * FROM \"Purchase\" WHERE createdById = ? AND COALESCE(kind, 'purchase') != 'payment' ORDER BY "
    "\"createdAt\" DESC, id DESC");

}  // namespace

QList<PurchaseModel> PurchaseLocalDataSource::readRowsOrThrow(AppDatabase& db, const QString& sql,
                                                              const QVariantList& args) {
  return readRows<PurchaseModel>(db, sql, args);
}

QList<PurchaseModel> PurchaseLocalDataSource::listRowsOrThrow(AppDatabase& db, const QString& ownerId) {
  return readRows<PurchaseModel>(db, kListRows, {ownerId});
}

QList<Purchase> PurchaseLocalDataSource::listPurchasesOrThrow(AppDatabase& db, const QString& ownerId) {
  // Counted first from the index: a year's list is sized once instead of
  // copied each time it grows. Only a size hint if rows change meanwhile.
  static const QString count = QStringLiteral(
      "SELECT COUNT(*) AS n FROM \"Purchase\" WHERE createdById = ? AND COALESCE(kind, 'purchase') != 'payment'");
  const auto rows = db.selectOne(count, {ownerId});
  return readRows<Purchase>(db, kListRows, {ownerId}, rows ? rows->value(QStringLiteral("n")).toLongLong() : 0);
}

QList<Purchase> PurchaseLocalDataSource::accountRowsOrThrow(AppDatabase& db, const QString& ownerId) {
  // Sized once from the index's count, as the list is.
  static const QString count = QStringLiteral("SELECT COUNT(*) AS n FROM \"Purchase\" WHERE createdById = ?");
  const auto rows = db.selectOne(count, {ownerId});
  return readRows<Purchase>(
      db, QStringLiteral("SELECT * FROM \"Purchase\" WHERE createdById = ? ORDER BY \"createdAt\" DESC, id DESC"),
      {ownerId}, rows ? rows->value(QStringLiteral("n")).toLongLong() : 0);
}

Result<QList<Purchase>> PurchaseLocalDataSource::getPurchasesByUser(const QString& ownerId) {
  auto r = guarded([&] {
    ensureIndexes();
    return accountRowsOrThrow(db_, ownerId);
  });
  if (r.isFailure()) logError(QStringLiteral("PurchaseLocalDataSource.getPurchasesByUser: ") + r.error().toString());
  return r;
}

bool PurchaseLocalDataSource::forEachAccountRowOrThrow(AppDatabase& db, const QString& ownerId, int offset,
                                                       const std::function<bool(Purchase&&)>& take) {
  return forEachRow<Purchase>(
      db,
      QStringLiteral(
          "SELECT * FROM \"Purchase\" WHERE createdById = ? ORDER BY \"createdAt\" DESC, id DESC LIMIT -1 OFFSET ?"),
      {ownerId, qint64(std::max(0, offset))}, take);
}

Result<QList<PurchaseModel>> PurchaseLocalDataSource::getListPage(const QString& ownerId, int limit, int offset) {
  auto r = guarded([&] {
    ensureIndexes();
    return listPageOrThrow(db_, ownerId, limit, offset);
  });
  if (r.isFailure()) logError(QStringLiteral("PurchaseLocalDataSource.getListPage: ") + r.error().toString());
  return r;
}

QList<PurchaseModel> PurchaseLocalDataSource::listPageOrThrow(AppDatabase& db, const QString& ownerId, int limit,
                                                             int offset) {
  return readRowsOrThrow(
      db,
      QStringLiteral("SELECT * FROM \"Purchase\" WHERE createdById = ? AND COALESCE(kind, "
                     "'purchase') != 'payment' ORDER BY \"createdAt\" DESC, id DESC LIMIT ? OFFSET ?"),
      {ownerId, qint64(limit), qint64(std::max(0, offset))});
}

Result<PurchaseListTotals> PurchaseLocalDataSource::getListTotals(const QString& ownerId, const QDate& today) {
  auto r = guarded([&] {
    ensureIndexes();
    return listTotalsOrThrow(db_, ownerId, today);
  });
  if (r.isFailure()) logError(QStringLiteral("PurchaseLocalDataSource.getListTotals: ") + r.error().toString());
  return r;
}

PurchaseListTotals PurchaseLocalDataSource::listTotalsOrThrow(AppDatabase& db, const QString& ownerId,
                                                              const QDate& today) {
  // No kind reads as a purchase; a NULL total adds nothing, as SUM skips it.
  // Today's sum reads only today's range of the index. A row counts for
  // today when its text lies in today's range and reads as a time at all
  // (julianday is NULL for what does not).
  static const QString kListRowsWhere = QStringLiteral("createdById = ? AND (kind IS NULL OR kind != 'payment')");
  static const QString kSigned =
      QStringLiteral("COALESCE(SUM(CASE WHEN kind = 'return' THEN -totalAmount ELSE totalAmount END), 0)");
  static const QString sql =
      QStringLiteral(
          "SELECT %1 AS net, COALESCE(SUM(kind IS NOT 'return'), 0) AS operations, "
          "COALESCE(SUM(CASE WHEN kind = 'return' THEN totalAmount ELSE 0 END), 0) AS returns, "
          "(SELECT %1 FROM \"Purchase\" WHERE %2 AND \"createdAt\" >= ? AND \"createdAt\" < ? AND "
          "julianday(\"createdAt\") IS NOT NULL) AS today FROM \"Purchase\" WHERE %2")
          .arg(kSigned, kListRowsWhere);
  const auto row =
      db.selectOne(sql, {ownerId, today.toString(Qt::ISODate), today.addDays(1).toString(Qt::ISODate), ownerId});
  PurchaseListTotals t;
  if (!row) return t;
  t.netTotal = row->value(QStringLiteral("net")).toLongLong();
  t.operationCount = row->value(QStringLiteral("operations")).toLongLong();
  t.returnsTotal = row->value(QStringLiteral("returns")).toLongLong();
  t.todayNetTotal = row->value(QStringLiteral("today")).toLongLong();
  return t;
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
    if (newerSide(local.isNull() ? std::nullopt : std::optional<QString>(local.toString()), cloud.updatedAt,
                  UntimedRow::localLoses) != NewerSide::remote)
      return false;
    qint64 changed = 0;
    updateEditColumns(db_, cloud, &changed);
    return true;
  });
}

}  // namespace pos
