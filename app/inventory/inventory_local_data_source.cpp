/*
 * Keeps stock counts in SQLite, from creating a count through counting, review and approval to
 * merging rows from the server. Saved quantities go into one line per count, product and device,
 * next to the stock at that moment; the review folds the lines of a product into one, and approval
 * adds the difference it shows to the current stock. A count takes quantities, recount requests,
 * cancelling and approval while its status is "open". Local writes set "uploaded" to 0, which also
 * shields a row from being overwritten by a remote one. Errors travel as exceptions, which undo
 * the surrounding transaction.
 */
#include "inventory/inventory_local_data_source.h"

#include <sqlite3.h>

#include <QByteArrayView>
#include <QHash>
#include <QSet>
#include <QVarLengthArray>
#include <algorithm>
#include <stdexcept>

#include "catalog/stock_movement_writer.h"
#include "data/checked_amount.h"
#include "data/db/app_database.h"
#include "data/db/kept_statement.h"
#include "data/db/row_sql.h"
#include "data/entities/record_reader.h"
#include "data/entities/stock_movement.h"
#include "data/json_sql_value.h"
#include "data/like_pattern.h"
#include "data/platform/log.h"
#include "data/row_keys.h"
#include "inventory/inventory_errors.h"
#include "inventory/inventory_scope.h"
#include "users/log_contexts.h"

namespace pos {

namespace {

// Ends in a space so that callers can append their WHERE. DISTINCT is needed because a product
// counted on two devices has two lines but is one counted product.
const QString kCountSelect = QStringLiteral(
    "SELECT c.*, (SELECT COUNT(DISTINCT l.\"productId\") FROM \"InventoryLine\" l WHERE l.\"countId\" = c.\"id\") "
    "AS \"countedProducts\" FROM \"InventoryCount\" c ");

// A row the model cannot read becomes an exception, so a bad row ends the whole read or
// transaction instead of being skipped.
InventoryCount countOf(const RowMap& row) {
  auto model = InventoryCountModel::fromMap(row);
  if (model.isFailure()) throw MessageException(model.error().toString());
  return InventoryCount::fromModel(model.data());
}

InventoryLine lineOf(const RowMap& row) {
  auto model = InventoryLineModel::fromMap(row);
  if (model.isFailure()) throw MessageException(model.error().toString());
  return InventoryLine::fromModel(model.data());
}

// The columns a line is read from, in lineOfCells' order.
enum LineColumn { lcId, lcCreatedById, lcCountId, lcProductId, lcProductName, lcExpected, lcCounted, lcRecount,
                  lcUserId, lcUserName, lcDeviceId, lcDeviceName, lcCreatedAt, lcUpdatedAt, lcColumns };
// The order must match LineColumn: the SELECTs built from this list place the columns by position,
// and the fallback in lineOfCells names its cells by the same index.
const QStringList kLineColumns{
    QStringLiteral("id"),        QStringLiteral("createdById"), QStringLiteral("countId"),
    QStringLiteral("productId"), QStringLiteral("productName"), QStringLiteral("expected"),
    QStringLiteral("counted"),   QStringLiteral("recount"),     QStringLiteral("userId"),
    QStringLiteral("userName"),  QStringLiteral("deviceId"),    QStringLiteral("deviceName"),
    QStringLiteral("createdAt"), QStringLiteral("updatedAt")};
// The join puts the inner quotes and commas, the two outer characters the first and last quote,
// which gives "id", "createdById" and so on.
const QString kLineColumnList = QLatin1Char('"') + kLineColumns.join(QStringLiteral("\", \"")) + QLatin1Char('"');

QString optText(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }

// readInt and readBool of a cell, an integer one read without a variant.
qint64 intCell(sqlite3_stmt* st, int column) {
  if (sqlite3_column_type(st, column) == SQLITE_INTEGER) return sqlite3_column_int64(st, column);
  return readInt(sqlColumnValue(st, column));
}
bool boolCell(sqlite3_stmt* st, int column) {
  // Just the value 1 is true here; an integer such as 2 reads as false.
  if (sqlite3_column_type(st, column) == SQLITE_INTEGER) return sqlite3_column_int64(st, column) == 1;
  return readBool(sqlColumnValue(st, column));
}

// A column's text read as optText reads its cell, the text of the row before
// given again while the bytes are the same.
class RepeatedText {
 public:
  QString read(sqlite3_stmt* st, int column) {
    // A cell that is not text bypasses the cache and leaves it as it was, so a NULL between two
    // equal texts does not cost a new string.
    if (sqlite3_column_type(st, column) != SQLITE_TEXT) return optText(sqlColumnValue(st, column));
    // The view points into memory SQLite owns and may reuse at the next step, hence the copy in
    // bytes_ for comparing with later rows.
    const QByteArrayView bytes(reinterpret_cast<const char*>(sqlite3_column_text(st, column)),
                               sqlite3_column_bytes(st, column));
    // known_ tells a cache that holds nothing yet from one that holds an empty text; the bytes
    // alone would look the same.
    if (!known_ || bytes != QByteArrayView(bytes_)) {
      bytes_ = bytes.toByteArray();
      last_ = QString::fromUtf8(bytes);
      known_ = true;
    }
    return last_;
  }

 private:
  bool known_ = false;
  QByteArray bytes_;
  QString last_;
};

// The texts of a line that repeat down a count's lines (the account, who
// counted and on which device), each made once and shared.
struct LineTexts {
  // One cache per column, because a RepeatedText remembers a single value: shared between user and
  // device it would miss on nearly every read.
  RepeatedText createdById, userId, userName, deviceId, deviceName;
};

// A line read straight off the statement's cells (kLineColumns), as lineOf
// reads the row: cells of the types the program writes are read by the same
// rules without a map; a row with any other goes through lineOf itself, with
// its errors. With `texts`, the texts that repeat are shared through them.
// `fromCells` is told whether the line was read here (not through lineOf).
InventoryLine lineOfCells(sqlite3_stmt* st, LineTexts* texts = nullptr, bool* fromCells = nullptr) {
  // Cleared before anything else, so the fallback below, or an exception from it, leaves it false.
  if (fromCells) *fromCells = false;
  const auto type = [st](LineColumn c) { return sqlite3_column_type(st, c); };
  const auto intOrNull = [&](LineColumn c) { return type(c) == SQLITE_INTEGER || type(c) == SQLITE_NULL; };
  const auto textOrNull = [&](LineColumn c) { return type(c) == SQLITE_TEXT || type(c) == SQLITE_NULL; };
  // The ids and the owner must be present with their exact type, while quantities, the recount
  // flag and times may also be NULL. The name, user and device columns are not tested, since a
  // cell there that is not text simply counts as none.
  if (type(lcId) != SQLITE_INTEGER || type(lcCreatedById) != SQLITE_TEXT || type(lcCountId) != SQLITE_INTEGER ||
      type(lcProductId) != SQLITE_INTEGER || !intOrNull(lcExpected) || !intOrNull(lcCounted) ||
      !intOrNull(lcRecount) || !textOrNull(lcCreatedAt) || !textOrNull(lcUpdatedAt)) {
    RowMap row;
    for (int c = 0; c < lcColumns; ++c) row.insert(kLineColumns[c], sqlColumnValue(st, c));
    return lineOf(row);
  }
  const auto integer = [st](LineColumn c) { return qint64(sqlite3_column_int64(st, c)); };
  const auto text = [st](LineColumn c) {
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)), sqlite3_column_bytes(st, c));
  };
  const auto time = [&](LineColumn c) { return type(c) == SQLITE_NULL ? std::nullopt : std::optional<QString>(text(c)); };
  // nonBlankText of the cell: none for a cell that is no text or only blanks.
  const auto blank = [](const QString& t) { return std::all_of(t.cbegin(), t.cend(), [](QChar ch) { return ch.isSpace(); }); };
  const auto nonBlank = [&](LineColumn c) -> std::optional<QString> {
    if (type(c) != SQLITE_TEXT) return std::nullopt;
    QString t = text(c);
    if (blank(t)) return std::nullopt;
    return t;
  };
  // The same, the text shared with the rows before.
  const auto repeated = [&](LineColumn c, RepeatedText LineTexts::*cache) -> std::optional<QString> {
    // The blank test comes after the cache, because RepeatedText hands back blank texts too; a
    // user name of two spaces ends up as none on both paths.
    if (!texts || type(c) != SQLITE_TEXT) return nonBlank(c);
    QString read = ((*texts).*cache).read(st, c);
    if (blank(read)) return std::nullopt;
    return read;
  };
  InventoryLine line;
  line.id = integer(lcId);
  line.createdById = texts ? texts->createdById.read(st, lcCreatedById) : text(lcCreatedById);
  line.countId = integer(lcCountId);
  line.productId = integer(lcProductId);
  line.productName = nonBlank(lcProductName);
  // NULL quantities read as 0, and a NULL recount flag as not sent back.
  line.expected = type(lcExpected) == SQLITE_INTEGER ? integer(lcExpected) : 0;
  line.counted = type(lcCounted) == SQLITE_INTEGER ? integer(lcCounted) : 0;
  line.recount = type(lcRecount) == SQLITE_INTEGER && integer(lcRecount) == 1;
  ActorStamp actor{repeated(lcUserId, &LineTexts::userId), repeated(lcUserName, &LineTexts::userName),
                   repeated(lcDeviceId, &LineTexts::deviceId), repeated(lcDeviceName, &LineTexts::deviceName)};
  // The actor is set when at least one of its four texts exists; otherwise the line has no actor
  // at all rather than an empty one.
  if (actor.userId || actor.userName || actor.deviceId || actor.deviceName) line.actor = std::move(actor);
  line.createdAt = time(lcCreatedAt);
  line.updatedAt = time(lcUpdatedAt);
  if (fromCells) *fromCells = true;
  return line;
}

void updateRow(AppDatabase& db, const QString& table, qint64 id, const RowMap& row) {
  updateRowMap(db, table, row, QStringLiteral("id"), id);
}

// The approval's writes of one line: the stock read and written, and its
// movement inserted as writeStockMovement inserts it (the same columns and
// values). Should the movement's columns ever differ from the ones bound
// here, each movement goes through writeStockMovement instead.
class ApprovalLineWriter {
 public:
  // Prepares the statements once for the whole approval, so that each line just binds new values.
  explicit ApprovalLineWriter(AppDatabase& db)
      : db_(db),
        read_(db, "SELECT \"stock\", \"name\" FROM \"Product\" WHERE \"id\" = ? AND \"createdById\" = ? LIMIT 1"),
        update_(db, "UPDATE \"Product\" SET \"stock\" = ? WHERE \"id\" = ?") {
    // Compares the columns of a default movement, order included, with the list this class was
    // written for. On a mismatch movement_ stays empty and writeMovement takes the slower general
    // path, so a new column in the model is not silently left out of the INSERT.
    if (StockMovementModel().toMapWithUploaded(false).keys() == kMovementColumns)
      movement_.emplace(db,
                        "INSERT OR REPLACE INTO \"StockMovement\" (\"id\", \"createdById\", \"productId\", "
                        "\"productName\", \"type\", \"quantity\", \"stockBefore\", \"stockAfter\", \"refType\", "
                        "\"refId\", \"refNumber\", \"reason\", \"userId\", \"userName\", \"deviceId\", "
                        "\"deviceName\", \"createdAt\", \"updatedAt\", \"uploaded\") "
                        "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,0)");
  }

  struct Stock {
    qint64 stock = 0;
    QString name;
  };
  // The product's stock and name, none when it is gone or another owner's.
  std::optional<Stock> read(qint64 productId, const QString& ownerId) {
    // Asking for the owner along with the id makes a product of another owner look the same as a
    // deleted one.
    read_.bind(1, productId);
    read_.bind(2, ownerId);
    if (!read_.step()) return std::nullopt;
    sqlite3_stmt* r = read_.handle();
    Stock out;
    out.stock = sqlite3_column_int64(r, 0);
    // A name that is not text stays empty, and approveCountTx then uses the name from the review
    // line. The text is copied before done(), as its bytes belong to the statement.
    if (sqlite3_column_type(r, 1) == SQLITE_TEXT)
      out.name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(r, 1)), sqlite3_column_bytes(r, 1));
    read_.done();
    return out;
  }

  // Writes the final figure, not a step up or down, and goes by id alone. It therefore relies on
  // read() having matched the owner and read the stock within the same transaction.
  void setStock(qint64 productId, qint64 stock) {
    update_.bind(1, stock);
    update_.bind(2, productId);
    update_.run();
  }

  void writeMovement(const StockMovementInput& m, const std::optional<ActorStamp>& actor) {
    if (!movement_) {
      writeStockMovement(db_, m, actor);
      return;
    }
    // A movement of zero changes nothing and is not recorded; approveCountTx already skips equal
    // quantities before it gets here.
    if (m.quantity == 0) return;
    // Kept as a variable because both the bound row and the log line below are made from it, so
    // they describe the same movement.
    const StockMovement movement = stockMovementOf(m, actor);
    const StockMovementModel row = StockMovementModel::fromEntity(movement);
    KeptStatement& s = *movement_;
    // Parameter numbers start at 1 and follow the column list of the INSERT. "uploaded" has no
    // parameter: it is the literal 0 at the end. A change to the columns has to be made in the
    // SQL, in kMovementColumns and in these binds together.
    s.bind(1, row.id);
    s.bind(2, row.createdById);
    s.bind(3, row.productId);
    s.bind(4, row.productName);
    s.bind(5, row.type);
    s.bind(6, row.quantity);
    s.bind(7, row.stockBefore);
    s.bind(8, row.stockAfter);
    s.bind(9, row.refType);
    s.bind(10, row.refId);
    s.bind(11, row.refNumber);
    s.bind(12, row.reason);
    s.bind(13, row.userId);
    s.bind(14, row.userName);
    s.bind(15, row.deviceId);
    s.bind(16, row.deviceName);
    s.bind(17, row.createdAt);
    s.bind(18, row.updatedAt);
    s.run();
    writeLog(LogLevel::info, stockMovementLogLine(movement));
  }

 private:
  inline static const QStringList kMovementColumns{
      QStringLiteral("id"),         QStringLiteral("createdById"), QStringLiteral("productId"),
      QStringLiteral("productName"), QStringLiteral("type"),       QStringLiteral("quantity"),
      QStringLiteral("stockBefore"), QStringLiteral("stockAfter"), QStringLiteral("refType"),
      QStringLiteral("refId"),      QStringLiteral("refNumber"),  QStringLiteral("reason"),
      QStringLiteral("userId"),     QStringLiteral("userName"),   QStringLiteral("deviceId"),
      QStringLiteral("deviceName"), QStringLiteral("createdAt"),  QStringLiteral("updatedAt"),
      QStringLiteral("uploaded")};
  AppDatabase& db_;
  KeptStatement read_;
  KeptStatement update_;
  // Empty when the model's columns differ from kMovementColumns; writeMovement tests this to
  // choose its path.
  std::optional<KeptStatement> movement_;
};

}  // namespace

QString countNotOpenMessage(qint64 countId) { return QStringLiteral("Inventory count %1 is not open").arg(countId); }

// Without a given function, the actor is asked from the database at every call, so a change of
// user is seen by the next write. The lambda holds a reference to db, which must outlive this
// object.
InventoryLocalDataSource::InventoryLocalDataSource(AppDatabase& db, ActorFn actor)
    : db_(db), actor_(actor ? std::move(actor) : ActorFn([&db] { return currentActorStamp(db); })) {}

std::optional<ActorStamp> InventoryLocalDataSource::currentActor() const { return actor_(); }

// No actor or no device gives an empty string, which is what COALESCE("deviceId", '') in the
// queries turns a missing device into.
QString InventoryLocalDataSource::currentDeviceId() const {
  const auto a = currentActor();
  return a && a->deviceId ? *a->deviceId : QString();
}

qint64 InventoryLocalDataSource::maxNumberSequence(const QString& ownerId, const QString& prefix) {
  // substr counts from 1, so the digits start at the prefix length plus 1: with "INV-" that is
  // position 5, and "INV-0012" gives 12. The cast makes MAX compare numbers, where 10 beats 9; as
  // text "9" would win. The prefix is escaped because LIKE would otherwise take a "_" or "%" in it
  // as a wildcard.
  const auto row = db_.selectOne(
      QStringLiteral("SELECT MAX(CAST(substr(\"number\", ?) AS INTEGER)) AS \"seq\" FROM \"InventoryCount\" "
                     "WHERE \"createdById\" = ? AND \"number\" LIKE ? ESCAPE '\\'"),
      {qint64(prefix.size() + 1), ownerId, escapeLikeText(prefix) + QLatin1Char('%')});
  if (!row) return 0;
  return readInt(row->value(QStringLiteral("seq")));
}

qint64 InventoryLocalDataSource::insertCount(const InventoryCount& count) {
  InventoryCount stamped = count;
  // An id set by the caller is dropped; the one the model carries after the conversion is inserted
  // and returned.
  stamped.id.reset();
  // An actor already on the count is kept, and the current one is only a fallback.
  if (!stamped.actor) stamped.actor = currentActor();
  const InventoryCountModel model = InventoryCountModel::fromEntity(stamped);
  insertRowMap(db_, QStringLiteral("InventoryCount"), model.toMapWithUploaded(false), OnConflict::Abort);
  return model.id;
}

// The id breaks ties between equal creation times, so pages neither repeat nor lose a count while
// the rows stay the same. Limit 20 with offset 40 gives the 41st to 60th newest. A negative offset
// is read as 0.
QList<InventoryCount> InventoryLocalDataSource::listCounts(const QString& ownerId, int limit, int offset) {
  const auto rows =
      db_.select(kCountSelect + QStringLiteral("WHERE c.\"createdById\" = ? "
                                               "ORDER BY c.\"createdAt\" DESC, c.\"id\" DESC LIMIT ? OFFSET ?"),
                 {ownerId, qint64(limit), qint64(std::max(0, offset))});
  QList<InventoryCount> out;
  for (const RowMap& r : rows) out << countOf(r);
  return out;
}

std::optional<InventoryCount> InventoryLocalDataSource::getCount(qint64 countId) {
  const auto row = db_.selectOne(kCountSelect + QStringLiteral("WHERE c.\"id\" = ? LIMIT 1"), {countId});
  if (!row) return std::nullopt;
  return countOf(*row);
}

// Finds this device's line for the product and updates it, or inserts the first one. With `add`
// the quantity goes on top of the counted figure, otherwise it replaces it. The line is returned
// as it was stored.
InventoryLine InventoryLocalDataSource::saveCountLine(bool add, qint64 countId, qint64 productId, qint64 quantity,
                                                      const QString& ownerId) {
  // Zero is accepted: it records that the product was looked for and none was found.
  if (quantity < 0) throw MessageException(QStringLiteral("Counted quantity must not be negative"));
  // The status check, the lookup and the write share one transaction, so the count cannot be
  // approved or cancelled in between, and two saves cannot both insert a first line.
  return db_.transaction([&]() -> InventoryLine {
    const auto count = db_.selectOne(
        QStringLiteral("SELECT \"status\" FROM \"InventoryCount\" WHERE \"id\" = ? AND \"createdById\" = ? LIMIT 1"),
        {countId, ownerId});
    // A count that does not exist or belongs to another owner gets the same message as a closed
    // one.
    if (!count || optText(count->value(QStringLiteral("status"))) != QLatin1String("open"))
      throw MessageException(countNotOpenMessage(countId));
    const auto product = db_.selectOne(
        QStringLiteral("SELECT \"name\", \"stock\" FROM \"Product\" WHERE \"id\" = ? AND \"createdById\" = ? LIMIT 1"),
        {productId, ownerId});
    if (!product) throw MessageException(QStringLiteral("Product %1 not found").arg(productId));
    const qint64 stock = readInt(product->value(QStringLiteral("stock")));
    const QString name = optText(product->value(QStringLiteral("name")));
    const std::optional<ActorStamp> actor = currentActor();
    // An absent device becomes "", matching the COALESCE in the lookup, so repeated saves without
    // a device find the same line again.
    const QString deviceId = actor && actor->deviceId ? *actor->deviceId : QString();
    const QString now = syncedNowText();

    const auto existing =
        db_.selectOne(QStringLiteral("SELECT * FROM \"InventoryLine\" WHERE \"countId\" = ? AND \"productId\" = ? "
                                     "AND COALESCE(\"deviceId\", '') = ? LIMIT 1"),
                      {countId, productId, deviceId});
    InventoryLineModel line;
    if (existing) {
      auto read = InventoryLineModel::fromMap(*existing);
      if (read.isFailure()) throw MessageException(read.error().toString());
      line = read.data();
      // A line sent back for a recount starts afresh even when adding: 5 counted plus 3 gives 8,
      // but with the recount flag set the old 5 is discarded and the result is 3.
      if (add && !line.recount) {
        line.counted = sumOrThrow(line.counted, quantity, "counted quantity");
      } else {
        line.counted = quantity;
      }
      line.recount = false;
      // Taken again at every save, so that counted and expected belong to the same moment.
      // Approval works on their difference, and an expected value left from an earlier save would
      // count the sales made since as missing goods.
      line.expected = stock;
      line.productName = name.isEmpty() ? std::nullopt : std::optional<QString>(name);
      // With nobody to name, the line keeps the actor it already has.
      if (actor) line.actor = actor;
      line.updatedAt = now;
      // "uploaded" goes back to 0, so the changed line is pending again and writeIfNewer will not
      // replace it with a remote copy.
      updateRow(db_, QStringLiteral("InventoryLine"), line.id, line.toMapWithUploaded(false));
    } else {
      line.id = generateRowId();
      line.createdById = ownerId;
      line.countId = countId;
      line.productId = productId;
      line.productName = name.isEmpty() ? std::nullopt : std::optional<QString>(name);
      line.expected = stock;
      line.counted = quantity;
      line.actor = actor;
      line.createdAt = line.updatedAt = now;
      insertRowMap(db_, QStringLiteral("InventoryLine"), line.toMapWithUploaded(false), OnConflict::Fail);
    }
    return InventoryLine::fromModel(line);
  });
}

QList<InventoryLine> InventoryLocalDataSource::listLinesForDevice(qint64 countId, const QString& deviceId) {
  QList<InventoryLine> out;
  // An empty device id selects the lines stored without a device. The text cache lives inside the
  // lambda, which is mutable for that reason, and so lasts from row to row.
  db_.forEachRow(QStringLiteral("SELECT ") + kLineColumnList +
                     QStringLiteral(" FROM \"InventoryLine\" WHERE \"countId\" = ? AND COALESCE(\"deviceId\", '') = ? "
                                    "ORDER BY \"updatedAt\" DESC, \"id\" DESC"),
                 {countId, deviceId}, [&out, texts = LineTexts()](sqlite3_stmt* st) mutable {
                   out << lineOfCells(st, &texts);
                 });
  return out;
}

// Flags the product's lines of every device, so that no older line of another device steps in as
// the valid one. Lines already flagged keep their time and are not counted in the result, which is
// 0 when the count is not open. The next saveCountLine on a device clears the flag of that
// device's line.
qint64 InventoryLocalDataSource::requestRecount(qint64 countId, qint64 productId) {
  return db_.run(QStringLiteral("UPDATE \"InventoryLine\" SET \"recount\" = 1, \"updatedAt\" = ?, \"uploaded\" = 0 "
                                "WHERE \"countId\" = ? AND \"productId\" = ? AND \"recount\" = 0 AND \"countId\" IN "
                                "(SELECT \"id\" FROM \"InventoryCount\" WHERE \"status\" = 'open')"),
                 {syncedNowText(), countId, productId});
}

bool InventoryLocalDataSource::cancelCount(qint64 countId) {
  // The status test is part of the UPDATE, so an approved or already cancelled count is left alone
  // and the result is false. The lines stay in place.
  return db_.run(QStringLiteral("UPDATE \"InventoryCount\" SET \"status\" = 'cancelled', \"updatedAt\" = ?, "
                                "\"uploaded\" = 0 WHERE \"id\" = ? AND \"status\" = ?"),
                 {syncedNowText(), countId, QStringLiteral("open")}) > 0;
}

QList<QPair<InventoryLine, std::optional<QString>>> InventoryLocalDataSource::listOpenLinesForProduct(
    qint64 productId) {
  // A product may be in several open counts and on several devices, so one product can give many
  // rows. The count's number travels as an extra column beside those of the line.
  const auto rows = db_.select(
      QStringLiteral("SELECT l.*, c.\"number\" AS \"countNumber\" FROM \"InventoryLine\" l JOIN \"InventoryCount\" c "
                     "ON c.\"id\" = l.\"countId\" WHERE l.\"productId\" = ? AND c.\"status\" = 'open' "
                     "ORDER BY l.\"updatedAt\" DESC, l.\"id\" DESC"),
      {productId});
  QList<QPair<InventoryLine, std::optional<QString>>> out;
  for (const RowMap& r : rows) {
    const QString number = optText(r.value(QStringLiteral("countNumber")));
    out.append({lineOf(r), number.isEmpty() ? std::nullopt : std::optional<QString>(number)});
  }
  return out;
}

std::optional<CountReview> InventoryLocalDataSource::loadCountReview(qint64 countId, ReviewRead read) {
  return loadCountReview(countId, read, {});
}

// Fetches the page in one pass when the review is wanted: loadCountReview walks the count's lines
// anyway, and the callback picks out this device's lines on the way. Without the review just the
// device's own lines are queried.
InventoryLocalDataSource::CountPageRead InventoryLocalDataSource::readCountPage(qint64 countId,
                                                                                const QString& deviceId,
                                                                                bool withReview) {
  CountPageRead page;
  page.count = getCount(countId);
  // For a count that does not exist the page comes back with nothing in it.
  if (!page.count) return page;
  if (!withReview) {
    page.myLines = listLinesForDevice(countId, deviceId);
    return page;
  }
  // The device's lines as listLinesForDevice picks them: COALESCE(deviceId,
  // '') equal to the id as text, in the review's order (the same as theirs).
  const QByteArray device = deviceId.toUtf8();
  LineTexts texts;
  page.review = loadCountReview(countId, ReviewRead::shown, [&](sqlite3_stmt* st) -> const InventoryLine* {
    bool mine = false;
    switch (sqlite3_column_type(st, lcDeviceId)) {
      case SQLITE_NULL:
        mine = device.isEmpty();
        break;
      case SQLITE_TEXT:
        mine = QByteArrayView(reinterpret_cast<const char*>(sqlite3_column_text(st, lcDeviceId)),
                              sqlite3_column_bytes(st, lcDeviceId)) == device;
        break;
      default:
        // Any other type is compared by its text, so an integer cell 7 matches the device id "7".
        mine = optText(sqlColumnValue(st, lcDeviceId)) == deviceId;
    }
    if (!mine) return nullptr;
    bool fromCells = false;
    page.myLines << lineOfCells(st, &texts, &fromCells);
    // The pointer goes into page.myLines and holds until the next append may move the list, so
    // loadCountReview may use it for the current row only. A line that went through lineOf is not
    // passed on, and the review reads that row's cells itself.
    return fromCells ? &page.myLines.last() : nullptr;
  });
  return page;
}

// Folds the count's lines into one per product. Rows come newest first: the first row of a product
// opens its group, and a later one takes over only if the first was sent back for a recount and it
// was not. Quantities of different devices are not added up. For approval the people, devices,
// times and the number of uncounted products are left out.
std::optional<CountReview> InventoryLocalDataSource::loadCountReview(
    qint64 countId, ReviewRead read, const std::function<const InventoryLine*(sqlite3_stmt*)>& eachLine) {
  const bool shown = read == ReviewRead::shown;
  const auto countRow =
      db_.selectOne(QStringLiteral("SELECT * FROM \"InventoryCount\" WHERE \"id\" = ? LIMIT 1"), {countId});
  if (!countRow) return std::nullopt;
  const InventoryCount count = countOf(*countRow);
  // Read straight off the statement: of a product's lines (newest first)
  // only the newest and the newest not sent back for a recount are shown, so
  // only those are turned into a line; the others give their device.
  // A line's columns first (lineOfCells'), then its product's.
  enum Column { productId = lcProductId, productName = lcProductName, expected = lcExpected, counted = lcCounted,
                recount = lcRecount, userName = lcUserName, deviceName = lcDeviceName, deviceId = lcDeviceId,
                updatedAt = lcUpdatedAt, currentName = lcColumns, averageCost, purchasePrice };
  struct Group {
    // An index and not a pointer, since review.lines moves its elements as it grows.
    qsizetype line = 0;      // in review.lines
    bool effective = false;  // that line is not sent back for a recount
    QVarLengthArray<int, 2> devices;  // in `devices` below; a product is counted on few
  };
  // The count's devices as text (NULL and "" are one), each kept once: a
  // count has a few over thousands of lines.
  QList<QByteArray> devices;
  // Neighbouring rows often come from the same device, so the last match is tried before the list
  // is searched; -1 means none yet.
  int lastDevice = -1;
  const auto deviceOf = [&devices, &lastDevice](QByteArrayView text) {
    if (lastDevice >= 0 && devices[lastDevice] == text) return lastDevice;
    for (qsizetype i = 0; i < devices.size(); ++i)
      if (devices[i] == text) return lastDevice = int(i);
    devices << text.toByteArray();
    return lastDevice = int(devices.size() - 1);
  };
  // Who counted and on which device repeat over thousands of lines: each
  // text made once and shared.
  RepeatedText users, deviceNames;
  // `made`: the row read as a line already (this device's), whose texts
  // the review's line shares where they are the same cells.
  const auto lineOfRow = [shown, &users, &deviceNames](sqlite3_stmt* st, qint64 pid, bool effective,
                                                       const InventoryLine* made) {
    const auto cell = [st](Column c) { return sqlColumnValue(st, c); };
    const auto bytes = [st](Column c) {
      return QByteArrayView(reinterpret_cast<const char*>(sqlite3_column_text(st, c)), sqlite3_column_bytes(st, c));
    };
    CountReviewLine line;
    line.productId = pid;
    // The product's name as it is now, else the line's: the line's own text
    // when the product's is none, empty or the same.
    const int current = sqlite3_column_type(st, currentName);
    if (made && made->productName && sqlite3_column_type(st, productName) == SQLITE_TEXT &&
        (current == SQLITE_NULL || (current == SQLITE_TEXT && (sqlite3_column_bytes(st, currentName) == 0 ||
                                                               bytes(currentName) == bytes(productName))))) {
      line.name = *made->productName;
    } else {
      // Reached when the names differ or no ready line was passed. A product that is gone falls
      // back to the name stored in the line, and with neither the label is its id, such as "#12".
      QString name = optText(cell(currentName));
      if (name.isEmpty()) name = optText(cell(productName));
      line.name = !name.isEmpty() ? name : QStringLiteral("#%1").arg(pid);
    }
    line.expected = intCell(st, expected);
    line.counted = intCell(st, counted);
    const qint64 average = intCell(st, averageCost);
    // The average cost counts from 1 upward: with an average of 0 and a purchase price of 250 the
    // unit cost is 250.
    line.unitCost = average >= 1 ? average : intCell(st, purchasePrice);
    line.needsRecount = !effective;
    // Approval needs the name, quantities and flag set so far, so the remaining texts are not read
    // for it.
    if (!shown) return line;
    const QString user = users.read(st, userName);
    const QString device = deviceNames.read(st, deviceName);
    if (!user.isEmpty()) line.userName = user;
    if (!device.isEmpty()) line.deviceName = device;
    if (made && made->updatedAt) {
      // An empty time is treated as no time, as in the branch below.
      if (!made->updatedAt->isEmpty()) line.updatedAt = made->updatedAt;
    } else {
      const QString at = optText(cell(updatedAt));
      if (!at.isEmpty()) line.updatedAt = at;
    }
    return line;
  };
  CountReview review;
  QHash<qint64, Group> groups;
  // The LEFT JOIN keeps lines whose product has been deleted. The descending order is what makes
  // the first row of a product the newest, and the grouping below depends on it.
  db_.forEachRow(
      QStringLiteral("SELECT l.\"") + kLineColumns.join(QStringLiteral("\", l.\"")) +
          QStringLiteral(
              "\", p.\"name\" AS \"currentName\", "
              "p.\"averageCost\" AS \"averageCost\", p.\"purchasePrice\" AS \"purchasePrice\" "
              "FROM \"InventoryLine\" l LEFT JOIN \"Product\" p ON p.\"id\" = l.\"productId\" "
              "WHERE l.\"countId\" = ? ORDER BY l.\"updatedAt\" DESC, l.\"id\" DESC"),
      {countId}, [&](sqlite3_stmt* st) {
        // Called before the grouping, so that it sees every row, including those the review does
        // not show.
        const InventoryLine* made = eachLine ? eachLine(st) : nullptr;
        const qint64 pid = intCell(st, productId);
        const bool effective = !boolCell(st, recount);
        auto it = groups.find(pid);
        if (it == groups.end()) {
          it = groups.insert(pid, Group{review.lines.size(), effective, {}});
          // Until a valid line turns up, the newest one stands in for the product with
          // needsRecount set.
          review.lines << lineOfRow(st, pid, effective, made);
        } else if (effective && !it->effective) {
          it->effective = true;
          // Example: the newest line has 5 and is flagged, an older one from another device has 7
          // and is not. The 7 takes the place of the 5 at the same index, and further rows change
          // nothing because the group is now effective.
          review.lines[it->line] = lineOfRow(st, pid, true, made);
        }
        if (!shown) return;
        // As text: NULL and "" are one device; a text cell is compared as its
        // bytes, and copied only for a device not met yet.
        QByteArray other;
        // `text` may point into `other`, so `other` is declared outside the branch to live as long
        // as the view.
        QByteArrayView text;
        if (sqlite3_column_type(st, deviceId) == SQLITE_TEXT) {
          text = QByteArrayView(reinterpret_cast<const char*>(sqlite3_column_text(st, deviceId)),
                                sqlite3_column_bytes(st, deviceId));
        } else {
          other = optText(sqlColumnValue(st, deviceId)).toUtf8();
          text = other;
        }
        const int device = deviceOf(text);
        if (!it->devices.contains(device)) it->devices.append(device);
      });
  // Must come before sorting, because each group holds the position its line had when it was
  // added.
  for (auto it = groups.cbegin(); it != groups.cend(); ++it) review.lines[it->line].devices = int(it->devices.size());
  sortReviewLines(review.lines);
  if (shown) {
    const ScopeFilter filter = inventoryScopeFilter(count);
    // The arguments follow the question marks in the SQL: the owner, then those of the scope
    // condition, then the count. The parentheses around the condition keep an OR inside it from
    // reaching past the owner check.
    QVariantList args{count.createdById};
    args += filter.args;
    args << countId;
    const auto n = db_.selectOne(
        QStringLiteral("SELECT COUNT(*) AS \"n\" FROM \"Product\" p WHERE p.\"createdById\" = ? AND (%1) AND "
                       "p.\"id\" NOT IN (SELECT \"productId\" FROM \"InventoryLine\" WHERE \"countId\" = ?)")
            .arg(filter.condition),
        args);
    review.notCounted = n ? readInt(n->value(QStringLiteral("n"))) : 0;
  }
  return review;
}

// A count that does not exist is a success without a value; a failure stands for an exception
// during the read.
Result<std::optional<CountReview>> InventoryLocalDataSource::getCountReview(qint64 countId) {
  return guarded([&] { return loadCountReview(countId); });
}

StockChanges InventoryLocalDataSource::approveCount(qint64 countId, const StockChangedHook& onChanged,
                                                   const ApprovalProgress& progress) {
  return db_.transaction([&] { return approveCountTx(countId, onChanged, progress); });
}

StockChanges InventoryLocalDataSource::approveCountInOpenTransaction(qint64 countId, const StockChangedHook& onChanged,
                                                                    const ApprovalProgress& progress) {
  // Outside a transaction, a refusal halfway would leave some stocks changed and others not.
  if (!db_.inTransaction()) throw std::logic_error("approveCountInOpenTransaction outside a transaction");
  return approveCountTx(countId, onChanged, progress);
}

// Checks that the count is open, applies the differences of the review line by line, then marks
// the count approved. It must run inside a transaction, which both callers see to.
StockChanges InventoryLocalDataSource::approveCountTx(qint64 countId, const StockChangedHook& onChanged,
                                                      const ApprovalProgress& progress) {
  const auto countRow =
      db_.selectOne(QStringLiteral("SELECT * FROM \"InventoryCount\" WHERE \"id\" = ? LIMIT 1"), {countId});
  if (!countRow) throw MessageException(QStringLiteral("Inventory count %1 not found").arg(countId));
  const InventoryCount count = countOf(*countRow);
  if (count.status != QLatin1String("open")) throw MessageException(countNotOpenMessage(countId));
  // Has a value here, since the count was found just above in the same transaction.
  const std::optional<CountReview> review = loadCountReview(countId, ReviewRead::forApproval);
  const std::optional<ActorStamp> actor = currentActor();
  // Read once: turning the clock into local time text consults the time zone
  // under a process-wide lock, which a row-by-row stamp paid per movement.
  const QString now = syncedNowText();
  const qint64 total = review->lines.size();
  // Reports progress and asks whether to go on; a false answer throws, which also undoes the lines
  // already written.
  const auto keepGoing = [&](qint64 done) {
    if (progress && !progress(done, total)) throw AppException(InventoryError::cancelled);
  };
  StockChanges changes;
  ApprovalLineWriter writer(db_);
  qint64 done = 0;
  for (const CountReviewLine& line : review->lines) {
    // Asked before the first line and then every 64 lines. With 150 lines the calls get 0, 64 and
    // 128, and the one after the loop gets 150.
    if (done++ % 64 == 0) keepGoing(done - 1);
    // A line still waiting for a recount does not change the stock, though the count as a whole
    // becomes approved.
    if (line.needsRecount || line.counted == line.expected) continue;
    const auto product = writer.read(line.productId, count.createdById);
    if (!product) continue;
    // Refused as a whole: the transaction leaves every stock as it was.
    const qint64 change = differenceOrThrow(line.counted, line.expected, "count difference");
    const qint64 current = product->stock;
    // The difference goes onto today's stock and does not replace it, so sales since the count
    // survive. With 10 expected and 8 counted the change is -2; if 3 were sold meanwhile, the
    // stock of 7 becomes 5, not 8.
    const qint64 after = sumOrThrow(current, change, "stock after count");
    writer.setStock(line.productId, after);
    const QString& name = product->name;
    StockMovementInput m;
    m.productId = line.productId;
    m.productName = name.isEmpty() ? line.name : name;
    m.quantity = change;
    m.refId = countId;
    m.refType = QStringLiteral("inventory");
    m.stockAfter = after;
    m.stockBefore = current;
    m.ownerId = count.createdById;
    // An opening count differs in the type alone; refType stays "inventory", and refId leads back
    // to the count in both cases.
    m.type = count.opening ? QStringLiteral("opening") : QStringLiteral("inventory");
    m.reason = count.notes;
    m.refNumber = count.number;
    m.createdAt = now;
    writer.writeMovement(m, actor);
    changes.append({line.productId, change});
    // Runs before the commit, so the hook may be told of a change that a later cancel or error
    // takes back.
    if (onChanged) onChanged(line.productId, change);
  }
  QStringList approver;
  if (actor && actor->userName && !actor->userName->isEmpty()) approver << *actor->userName;
  if (actor && actor->deviceName && !actor->deviceName->isEmpty()) approver << *actor->deviceName;
  // The last chance to cancel, placed before the status changes; for a count without lines it is
  // the only call, with 0 of 0.
  keepGoing(total);
  // User and device are joined by " • ", or NULL is stored when neither is known. The new status
  // makes a second approval fail the check at the top, so the differences cannot be applied twice.
  db_.run(QStringLiteral("UPDATE \"InventoryCount\" SET \"status\" = 'approved', \"approvedByName\" = ?, "
                         "\"approvedAt\" = ?, \"updatedAt\" = ?, \"uploaded\" = 0 WHERE \"id\" = ?"),
          {approver.isEmpty() ? QVariant() : QVariant(approver.join(QStringLiteral(" • "))), now, now, countId});
  return changes;
}

// Inserts a remote row that is not here yet, or replaces the local one unless that has unsent
// changes or a later time. Returns whether anything was written. The table name becomes part of
// the SQL, and the callers pass fixed names.
bool InventoryLocalDataSource::writeIfNewer(const QString& table, qint64 id, const RowMap& row) {
  const auto local = db_.selectOne(
      QStringLiteral("SELECT \"uploaded\", \"updatedAt\" FROM \"%1\" WHERE \"id\" = ? LIMIT 1").arg(table), {id});
  if (!local) {
    insertRowMap(db_, table, row, OnConflict::Fail);
    return true;
  }
  // Unsent local work wins whatever the times say.
  if (readInt(local->value(QStringLiteral("uploaded"))) == 0) return false;
  const QString localAt = optText(local->value(QStringLiteral("updatedAt")));
  const QString remoteAt = optText(row.value(QStringLiteral("updatedAt")));
  // The times are compared as text, which follows the clock only while both sides use the same
  // sortable format. Equal times let the remote row through.
  if (localAt > remoteAt) return false;
  updateRow(db_, table, id, row);
  return true;
}

Result<qint64> InventoryLocalDataSource::applyRemoteCounts(const QList<InventoryCountModel>& counts,
                                                           const QList<qint64>& countIdsToDelete,
                                                           const QList<qint64>& lineIdsToDelete,
                                                           const QList<InventoryLineModel>& lines) {
  // One transaction for the whole batch: an error on any row undoes the rest, and the caller gets
  // a failure.
  return guarded([&] {
    return db_.transaction([&]() -> qint64 {
      qint64 applied = 0;
      // Stored with "uploaded" set, so rows that came from the server are not taken for local
      // changes waiting to be sent.
      for (const InventoryCountModel& c : counts)
        if (writeIfNewer(QStringLiteral("InventoryCount"), c.id, c.toMapWithUploaded(true))) ++applied;
      for (const InventoryLineModel& l : lines)
        if (writeIfNewer(QStringLiteral("InventoryLine"), l.id, l.toMapWithUploaded(true))) ++applied;
      // Deletions come after the writes, so an id found in both lists ends up deleted. They do not
      // look at "uploaded": a remote deletion also removes a line with unsent changes.
      for (qint64 id : lineIdsToDelete)
        applied += db_.run(QStringLiteral("DELETE FROM \"InventoryLine\" WHERE \"id\" = ?"), {id});
      for (qint64 id : countIdsToDelete) {
        // The lines go before their count. They are left out of the result, so a deleted count
        // with 30 lines adds 1.
        db_.run(QStringLiteral("DELETE FROM \"InventoryLine\" WHERE \"countId\" = ?"), {id});
        applied += db_.run(QStringLiteral("DELETE FROM \"InventoryCount\" WHERE \"id\" = ?"), {id});
      }
      return applied;
    });
  });
}

}  // namespace pos
