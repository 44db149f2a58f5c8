#include "catalog/spreadsheet/product_import_service.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <iterator>
#include <vector>

#include "catalog/catalog_links.h"
#include "catalog/product_local_data_source.h"
#include "catalog/product_price_log.h"
#include "catalog/product_repository.h"
#include "catalog/product_search_index.h"
#include "catalog/spreadsheet/xls_reader.h"
#include "catalog/stock_movement_writer.h"
#include "cloud/cloud_sender.h"
#include "data/db/app_database.h"
#include "data/db/device_log.h"
#include "data/db/kept_statement.h"
#include "data/json_sql_value.h"
#include "data/platform/log.h"
#include "data/platform/memory_tuning.h"
#include "data/row_keys.h"
#include "data/synced_clock.h"
#include "shell/i18n/failure_text.h"

namespace pos {

ProductImportService::ProductImportService(AppDatabase& db, CloudGate gate,
                                           std::shared_ptr<ProductLocalDataSource> local,
                                           std::shared_ptr<StockMovementLocalDataSource> stockMovements,
                                           TranslateFn translate)
    : db_(db),
      gate_(std::move(gate)),
      local_(std::move(local)),
      stockMovements_(std::move(stockMovements)),
      reader_(std::make_shared<ProductRepositoryImpl>(gate_, local_, stockMovements_)),
      translate_(std::move(translate)) {}

Result<SpreadsheetWorkbook> ProductImportService::decode(const QByteArray& fileBytes) {
  return decodeSpreadsheetBytes(fileBytes);
}

Result<ProductSheetParse> ProductImportService::readFile(const QByteArray& fileBytes, const QString& storeId) {
  const Result<SpreadsheetWorkbook> decoded = decode(fileBytes);
  if (decoded.isSuccess()) return Success(parseProductSheet(decoded.data(), storeId));
  if (!decoded.error().is(SpreadsheetError::corrupted)) return Failure(decoded.error());
  ProductSheetParse damaged;
  damaged.problem = ImportProblem::corruptedFile;
  return Success(damaged);
}

ImportPlanner::ImportPlanner(ProductImportService& service, ProductSheetParse parse, const QString& storeId)
    : service_(service), parse_(std::move(parse)), storeId_(storeId) {
  plan_.hasSemiWholesaleColumn = parse_.hasSemiWholesaleColumn;
  plan_.invalidRows = parse_.invalidRows;
  plan_.rows.reserve(parse_.rows.size());
  // A column of our own template is named in the shop's language, not by its
  // key ("price"); any other header as the sheet writes it.
  auto columnLabel = [this](const QString& header) {
    static const QHash<QString, QString> labels = {
        {QStringLiteral("name"), QStringLiteral("name")},
        {QStringLiteral("barcode"), QStringLiteral("barcode")},
        {QStringLiteral("barcode2"), QStringLiteral("secondBarcode")},
        {QStringLiteral("stock"), QStringLiteral("stock")},
        {QStringLiteral("price"), QStringLiteral("price")},
        {QStringLiteral("purchaseprice"), QStringLiteral("purchaseCost")},
        {QStringLiteral("semiwholesaleprice"), QStringLiteral("semiWholesalePrice")},
        {QStringLiteral("wholesaleprice"), QStringLiteral("wholesalePrice")},
        {QStringLiteral("retailunit"), QStringLiteral("retailUnit")},
        {QStringLiteral("wholesaleunit"), QStringLiteral("wholesaleUnit")},
        {QStringLiteral("wholesalequantity"), QStringLiteral("wholesaleQuantity")},
        {QStringLiteral("expirydate"), QStringLiteral("expiryDate")},
        {QStringLiteral("description"), QStringLiteral("description")}};
    const QString key = labels.value(header.trimmed().toLower());
    return key.isEmpty() ? header : service_.translate_(key);
  };
  for (const RefusedSheetRow& r : parse_.refused)
    plan_.rejected << RejectedImportRow{
        r.rowNumber, service_.translate_(r.reasonKey).replace(QStringLiteral("{field}"), columnLabel(r.column))};
  if (parse_.problem) {
    plan_.problem = parse_.problem;
    plan_.missingColumns = parse_.missingColumns;
    next_ = total();
  }
}

bool ImportPlanner::step(int maxRows) {
  const int end = std::min(total(), next_ + std::max(1, maxRows));
  prefetch(end);
  for (; next_ < end; ++next_) checkRow(parse_.rows[next_]);
  return next_ >= total();
}

bool ImportPlanner::stepUntil(const std::function<bool()>& enough) {
  while (next_ < total()) {
    if (next_ >= readTo_) prefetch(std::min(total(), next_ + kRowsPerRead));
    checkRow(parse_.rows[next_++]);
    if (next_ < total() && enough()) return false;
  }
  return true;
}

// Each row is planned once: its product moves into the plan.
void ImportPlanner::checkRow(ImportRow& row) {
  const TranslateFn& tr = service_.translate_;
  // Each code once per file: a code seen on an earlier row refuses the row.
  auto lookup = [&](const QString& code) -> Result<std::optional<Product>> {
    auto it = lookups_.constFind(code);
    if (it == lookups_.constEnd()) {
      auto found = service_.reader_->findByBarcode(storeId_, code);
      if (found.isFailure()) return found;
      it = lookups_.insert(code, found.data());
    }
    if (it->has_value() || !cloudByCode_.contains(code)) return Success(*it);
    return keepCloudProduct(code);
  };
  auto reject = [&](int row, const QString& reason) {
    plan_.rejected << RejectedImportRow{row, reason};
    plan_.invalidRows << row;
  };

  const QString code = row.product.barcode;
  const QString code2 = row.product.barcode2;
  if (!code.isEmpty() && code == code2) {
    reject(row.rowNumber, tr(QStringLiteral("importBarcodesMustDiffer")));
    return;
  }
  bool repeated = false;
  for (const QString& c : {code, code2}) {
    if (c.isEmpty()) continue;
    if (codeRows_.contains(c)) {
      reject(row.rowNumber, tr(QStringLiteral("importBarcodeRepeated"))
                                .replace(QStringLiteral("{code}"), c)
                                .replace(QStringLiteral("{n}"), QString::number(codeRows_.value(c))));
      repeated = true;
      break;
    }
  }
  if (repeated) return;

  PlannedImportRow planned{row.rowNumber, std::move(row.product), std::nullopt};
  if (!code.isEmpty()) {
    auto found = lookup(code);
    if (found.isFailure()) {
      reject(row.rowNumber,
             tr(failureSentenceKeyOr(found.error(), "failedToSearchProduct", QStringLiteral("Import"))));
      return;
    }
    planned.existing = found.data();
  }
  if (!code2.isEmpty()) {
    auto found = lookup(code2);
    if (found.isSuccess() && found.data() && (!planned.existing || found.data()->id != planned.existing->id)) {
      reject(row.rowNumber, tr(QStringLiteral("importBarcodeUsed"))
                                .replace(QStringLiteral("{code}"), code2)
                                .replace(QStringLiteral("{name}"), found.data()->name));
      return;
    }
  }
  for (const QString& c : {code, code2})
    if (!c.isEmpty()) codeRows_.insert(c, row.rowNumber);

  std::optional<StoredPrices> stored;
  if (planned.existing)
    stored = StoredPrices{planned.existing->price, planned.existing->purchasePrice,
                          planned.existing->semiWholesalePrice, planned.existing->wholesalePrice};
  const Product& p = planned.product;
  // The label only for a row with findings: most rows have none.
  QString label;
  for (PriceIssue issue :
       checkProductPrices(stored, p.price, p.purchasePrice, p.semiWholesalePrice, p.wholesalePrice)) {
    if (label.isEmpty())
      label = tr(QStringLiteral("rowNumber")) + QLatin1Char(' ') + QString::number(row.rowNumber) +
              QStringLiteral(" · ") + p.name;
    issue.label = label;
    plan_.findings << issue;
  }
  plan_.rows << std::move(planned);
}

void ImportPlanner::prefetch(int end) {
  if (end <= readTo_) return;
  const int from = std::max(next_, readTo_);
  readTo_ = end;
  QStringList wanted;
  QSet<QString> seen;
  for (int i = from; i < end; ++i)
    for (const QString* c : {&parse_.rows[i].product.barcode, &parse_.rows[i].product.barcode2})
      if (!c->isEmpty() && !lookups_.contains(*c) && !seen.contains(*c)) {
        seen.insert(*c);
        wanted << *c;
      }
  if (wanted.isEmpty()) return;
  // A failed read leaves the codes to the rows' own lookups, which say why.
  const auto found = service_.reader_->findLocalByBarcodes(storeId_, wanted);
  if (found.isFailure()) return;
  for (auto it = found.data().cbegin(); it != found.data().cend(); ++it) lookups_.insert(it.key(), it.value());
}

void ImportPlanner::useCloudProducts(const QList<ProductModel>& products) {
  // As the cloud's own lookup answers: by first barcode, then by second.
  for (const ProductModel& p : products)
    if (!p.barcode.isEmpty() && !cloudByCode_.contains(p.barcode)) cloudByCode_.insert(p.barcode, p);
  for (const ProductModel& p : products)
    if (!p.barcode2.isEmpty() && !cloudByCode_.contains(p.barcode2)) cloudByCode_.insert(p.barcode2, p);
}

Result<std::optional<Product>> ImportPlanner::keepCloudProduct(const QString& code) {
  const ProductModel row = cloudByCode_.take(code);
  auto here = guarded([&] { return service_.local_->getById(row.id); });
  if (here.isFailure()) return Failure(here.error());
  // Changed here since (its code too): this device's row stands.
  if (here.data()) return Success(std::optional<Product>());
  const auto stored = guarded([&] { return service_.local_->insert(row); });
  if (stored.isFailure()) return Failure(stored.error());
  const Product product = Product::fromModel(row);
  for (const QString& c : {row.barcode, row.barcode2}) {
    if (c.isEmpty()) continue;
    lookups_.insert(c, product);
    cloudByCode_.remove(c);
  }
  return Success(std::optional<Product>(product));
}

ProductImportPlan ImportPlanner::finish() {
  ProductImportPlan out = std::move(plan_);
  plan_ = {};
  if (out.problem) return out;
  std::sort(out.invalidRows.begin(), out.invalidRows.end());
  if (out.rows.isEmpty()) out.problem = ImportProblem::noValidProducts;
  return out;
}

bool ProductImportService::checksCloud() const { return gate_.online() && !gate_.live(); }

CloudDocumentStore* ProductImportService::cloudStore() const {
  return gate_.queue ? &gate_.queue->store() : nullptr;
}

Result<QList<ProductModel>> ProductImportService::readCloudProducts(CloudDocumentStore& store,
                                                                    const QString& storeId) {
  return ProductRemoteDataSource(store).listForStore(storeId);
}

ProductImportPlan ProductImportService::plan(const SpreadsheetWorkbook& workbook, const QString& storeId) {
  ImportPlanner planner(*this, parseProductSheet(workbook, storeId), storeId);
  if (checksCloud()) {
    const auto cloud = readCloudProducts(*cloudStore(), storeId);
    if (cloud.isSuccess())
      planner.useCloudProducts(cloud.data());
    else
      logError(QStringLiteral("Product import: the cloud's products: ") + cloud.error().toString());
  }
  while (!planner.step(1 << 30)) {
  }
  return planner.finish();
}

ImportWriter::ImportWriter(const ProductImportPlan& plan, ImportWriterSetup setup)
    : plan_(plan), setup_(std::move(setup)) {}

namespace {
const QString kImportIndexSchema = QStringLiteral("\"search_index\"");
constexpr int kImportRowsPerProgress = 100;
// New products written by one statement: each statement of a table with
// triggers saves the pages it touches first, so a row at a time would save
// them once per row.
constexpr int kNewRowsPerInsert = 100;

const QString kMovementColumns = QStringLiteral(
    "\"id\", \"createdById\", \"productId\", \"productName\", \"type\", \"quantity\", \"stockBefore\", "
    "\"stockAfter\", \"refType\", \"refId\", \"refNumber\", \"reason\", \"userId\", \"userName\", \"deviceId\", "
    "\"deviceName\", \"createdAt\", \"updatedAt\", \"uploaded\"");
constexpr int kProductValues = 23;
constexpr int kMovementValues = 19;

// The columns of ProductLocalDataSource::insert, in toMap's order.
void bindProduct(KeptStatement& s, int at, const ProductModel& m) {
  s.bind(at + 1, m.id);
  s.bind(at + 2, m.createdById);
  s.bind(at + 3, m.name);
  s.bind(at + 4, m.barcode);
  s.bind(at + 5, m.barcode2);
  s.bind(at + 6, m.imageUrl);
  s.bind(at + 7, m.stock);
  s.bind(at + 8, m.sold);
  s.bind(at + 9, m.price);
  s.bind(at + 10, m.purchasePrice);
  s.bind(at + 11, m.averageCost);
  s.bind(at + 12, m.semiWholesalePrice);
  s.bind(at + 13, m.wholesalePrice);
  s.bind(at + 14, m.retailUnit);
  s.bind(at + 15, m.wholesaleUnit);
  s.bind(at + 16, m.wholesaleQuantity);
  s.bind(at + 17, m.categoryId);
  s.bind(at + 18, m.quantityInCarton);
  s.bind(at + 19, m.lowStockThreshold);
  s.bind(at + 20, m.expiryDate);
  s.bind(at + 21, m.description);
  s.bind(at + 22, m.createdAt);
  s.bind(at + 23, m.updatedAt);
}

void bindMovement(KeptStatement& s, int at, const StockMovementModel& m) {
  s.bind(at + 1, m.id);
  s.bind(at + 2, m.createdById);
  s.bind(at + 3, m.productId);
  s.bind(at + 4, m.productName);
  s.bind(at + 5, m.type);
  s.bind(at + 6, m.quantity);
  s.bind(at + 7, m.stockBefore);
  s.bind(at + 8, m.stockAfter);
  s.bind(at + 9, m.refType);
  s.bind(at + 10, m.refId);
  s.bind(at + 11, m.refNumber);
  s.bind(at + 12, m.reason);
  s.bind(at + 13, m.userId);
  s.bind(at + 14, m.userName);
  s.bind(at + 15, m.deviceId);
  s.bind(at + 16, m.deviceName);
  s.bind(at + 17, m.createdAt);
  s.bind(at + 18, m.updatedAt);
  s.bind(at + 19, qint64(0));  // uploaded: not yet
}

QString multiRowInsert(const QString& table, const QString& columns, int values, int rows) {
  QString one = QStringLiteral("(?");
  for (int i = 1; i < values; ++i) one += QStringLiteral(",?");
  one += QLatin1Char(')');
  QStringList all(rows, one);
  return QStringLiteral("INSERT OR REPLACE INTO \"%1\" (%2) VALUES ").arg(table, columns) + all.join(u',');
}

// The price-change entries of an updating import, as logProductPriceChanges
// writes them (the same row and details text), through one statement
// prepared for the whole import: building the details through a variant map
// and the JSON document, and binding through the generic run, cost more than
// the row's own writes. Entries this cannot write byte for byte as the JSON
// document would (a price that is not a whole number, a text with a control
// character, a lone surrogate or DEL) go through logProductPriceChanges.
class PriceLogWriter {
 public:
  PriceLogWriter(AppDatabase& db, QString at)
      : db_(db), at_(std::move(at)), context_(hostLogContext(db)), label_(hostLogUserLabel(db)) {
    if (!context_) return;
    insert_.emplace(db, QStringLiteral("INSERT INTO \"DeviceLog\" (\"id\", \"storeId\", \"deviceId\", \"deviceName\", "
                                       "\"action\", \"tableName\", \"rowKey\", \"details\", \"createdAt\") "
                                       "VALUES (?, ?, ?, ?, 'price', 'Product', ?, ?, ?)"));
    if (label_) plainLabel_ = plainJsonText(*label_);
  }

  // stored and updated hold the price columns (updated also id and name).
  void write(const RowMap& stored, const RowMap& updated) {
    if (!context_) return;
    const QVariant* id = updated.find(kId);
    const QVariant* name = updated.find(kName);
    bool plain = (!label_ || plainLabel_) && id && isWhole(*id) && name && name->typeId() == QMetaType::QString &&
                 !name->toString().isEmpty() && plainJsonText(name->toString());
    for (const QString& key : fields())
      plain = plain && isWhole(stored.value(key)) && isWhole(updated.value(key));
    if (!plain) {
      logProductPriceChanges(db_, stored, updated, at_);
      return;
    }
    const QByteArray rowKey = QByteArray::number(*static_cast<const qlonglong*>(id->constData()));
    const QByteArray quotedName = jsonString(name->toString());
    for (const QString& key : fields()) {
      const qlonglong from = *static_cast<const qlonglong*>(stored.find(key)->constData());
      const qlonglong to = *static_cast<const qlonglong*>(updated.find(key)->constData());
      if (from == to) continue;
      // The document's keys in its order (sorted), as the JSON document writes them.
      QByteArray details = "{\"field\":" + jsonString(key) + ",\"from\":" + QByteArray::number(from) +
                           ",\"name\":" + quotedName + ",\"to\":" + QByteArray::number(to);
      if (label_) details += ",\"user\":" + jsonString(*label_);
      details += '}';
      KeptStatement& s = *insert_;
      s.bind(1, generateRowId());
      s.bind(2, context_->storeId);
      s.bind(3, context_->deviceId);
      s.bind(4, context_->deviceName);
      bindUtf8(s, 5, rowKey);
      bindUtf8(s, 6, details);
      s.bind(7, at_);
      s.run();
    }
  }

  // Whether the JSON document writes `text` as its UTF-8 with only quotes and
  // backslashes escaped.
  static bool plainJsonText(const QString& text) {
    for (const QChar c : text) {
      const char16_t u = c.unicode();
      if (u < 0x20 || u == 0x7f || QChar::isSurrogate(u)) return false;
    }
    return true;
  }

 private:
  // In logProductPriceChanges' order: the entries go in as it writes them.
  static const QList<QString>& fields() {
    static const QList<QString> names = {QStringLiteral("price"), QStringLiteral("purchasePrice"),
                                         QStringLiteral("wholesalePrice"), QStringLiteral("semiWholesalePrice")};
    return names;
  }
  static bool isWhole(const QVariant& v) { return v.typeId() == QMetaType::LongLong && !v.isNull(); }
  // A text plainJsonText accepts, quoted.
  static QByteArray jsonString(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 2);
    out += '"';
    for (const char c : utf8) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
    return out;
  }
  void bindUtf8(KeptStatement& s, int i, const QByteArray& text) {
    if (const int rc = sqlite3_bind_text64(s.handle(), i, text.constData(), static_cast<sqlite3_uint64>(text.size()),
                                           SQLITE_TRANSIENT, SQLITE_UTF8);
        rc != SQLITE_OK)
      db_.raise(rc);
  }

  AppDatabase& db_;
  const QString at_;
  const std::optional<HostLogContext> context_;
  const std::optional<QString> label_;
  bool plainLabel_ = false;
  std::optional<KeptStatement> insert_;
  const QString kId = QStringLiteral("id");
  const QString kName = QStringLiteral("name");
};

// Writes the rows that update stored products. Only the columns whose value
// differs from the stored one are set (updatedAt always): setting a column
// of an index rewrites the index entry even when the value stays, and an
// updating sheet mostly changes prices. The row ends as if every column had
// been written; the stored stock and sold are never touched.
class UpdatedRowWriter {
 public:
  // The columns the update writes, by their place in ProductModel's columns.
  static constexpr int kWritten[] = {1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
  static constexpr int kUpdatedAt = 22;

  // logAt: the time of the price-change entries, one reading for all.
  UpdatedRowWriter(AppDatabase& db, const QString& logAt) : db_(db), priceLog_(db, logAt) {
    // Whether each written column holds the new value already (IS compares
    // as storing would: the column's affinity applies to the bound value;
    // texts byte for byte, so a name typed in other case is written), then
    // what the price log and the queued copy need.
    const QStringList& names = ProductModel::columnNames();
    QStringList same;
    for (int i = 0; i < kColumnCount; ++i)
      same << QStringLiteral("\"%1\" IS ?%2 COLLATE BINARY").arg(names.at(kWritten[i])).arg(i + 1);
    read_.emplace(db, QStringLiteral("SELECT %1, \"price\", \"purchasePrice\", \"wholesalePrice\", "
                                     "\"semiWholesalePrice\", \"stock\", \"sold\" FROM \"Product\" WHERE \"id\" = ?%2")
                          .arg(same.join(QStringLiteral(", ")))
                          .arg(kColumnCount + 1));
  }

  struct Written {
    bool found = false;
    bool textChanged = false;  // name or a barcode: the search index needs the row again
    qint64 stock = 0;
    qint64 sold = 0;
  };

  Written write(const ProductModel& row) {
    Written out;
    const QVariantList values = row.columnValues();
    KeptStatement& read = *read_;
    for (int i = 0; i < kColumnCount; ++i) read.bind(i + 1, values.at(kWritten[i]));
    read.bind(kColumnCount + 1, values.at(0));
    if (!read.step()) return out;  // gone meanwhile: nothing to update, as an UPDATE would find
    out.found = true;
    sqlite3_stmt* r = read.handle();
    quint32 changed = 0;
    for (int i = 0; i < kColumnCount; ++i)
      if (sqlite3_column_int(r, i) == 0) changed |= quint32(1) << i;
    static constexpr int kPrices[] = {8, 9, 12, 11};  // price, purchasePrice, wholesalePrice, semiWholesalePrice
    bool pricesChanged = false;
    for (int c : kPrices) pricesChanged = pricesChanged || (changed & (quint32(1) << columnIndex(c)));
    RowMap stored;
    if (pricesChanged) {
      static const char* const kPriceNames[] = {"price", "purchasePrice", "wholesalePrice", "semiWholesalePrice"};
      for (int i = 0; i < 4; ++i) stored.insert(QString::fromLatin1(kPriceNames[i]), sqlColumnValue(r, kColumnCount + i));
    }
    out.stock = sqlite3_column_int64(r, kColumnCount + 4);
    out.sold = sqlite3_column_int64(r, kColumnCount + 5);
    read.done();
    for (int c : {2, 3, 4}) out.textChanged = out.textChanged || (changed & (quint32(1) << columnIndex(c)));

    if (pricesChanged) {
      const QStringList& names = ProductModel::columnNames();
      RowMap updated;
      for (int c : {0, 2, 8, 9, 11, 12}) updated.insert(names.at(c), values.at(c));
      priceLog_.write(stored, updated);
    }
    KeptStatement& update = updateFor(changed);
    int at = 0;
    for (int i = 0; i < kColumnCount; ++i)
      if (changed & (quint32(1) << i)) update.bind(++at, values.at(kWritten[i]));
    update.bind(++at, values.at(kUpdatedAt));
    update.bind(++at, values.at(0));
    update.run();
    return out;
  }

 private:
  static constexpr int kColumnCount = int(std::size(kWritten));
  static constexpr int columnIndex(int column) {
    for (int i = 0; i < kColumnCount; ++i)
      if (kWritten[i] == column) return i;
    return -1;
  }

  KeptStatement& updateFor(quint32 changed) {
    std::shared_ptr<KeptStatement>& s = updates_[changed];
    if (!s) {
      const QStringList& names = ProductModel::columnNames();
      QStringList sets;
      for (int i = 0; i < kColumnCount; ++i)
        if (changed & (quint32(1) << i)) sets << QStringLiteral("\"%1\" = ?").arg(names.at(kWritten[i]));
      sets << QStringLiteral("\"%1\" = ?").arg(names.at(kUpdatedAt));
      s = std::make_shared<KeptStatement>(
          db_, QStringLiteral("UPDATE \"Product\" SET %1 WHERE \"id\" = ?").arg(sets.join(QStringLiteral(", "))));
    }
    return *s;
  }

  AppDatabase& db_;
  PriceLogWriter priceLog_;
  std::optional<KeptStatement> read_;
  QHash<quint32, std::shared_ptr<KeptStatement>> updates_;
};

// A new product of the plan, with its opening stock movement if it has stock.
struct NewRow {
  int planIndex = 0;
  ProductModel product;
  std::optional<StockMovementModel> opening;
};

// The opening movement StockMovementLocalDataSource::writeOpening writes for
// a new product (the writer's source has no actor: the user fields stay none).
StockMovementModel openingOf(const ProductModel& row, const QString& now) {
  StockMovementModel m;
  m.id = generateRowId();
  m.createdById = row.createdById;
  m.productId = row.id;
  m.productName = row.name;
  m.type = QStringLiteral("opening");
  m.quantity = row.stock;
  m.stockBefore = 0;
  m.stockAfter = row.stock;
  m.refType = QStringLiteral("product");
  m.refId = row.id;
  m.createdAt = now;
  m.updatedAt = now;
  return m;
}

// Writes new products and their opening movements, a batch per statement.
class NewRowInserter {
 public:
  explicit NewRowInserter(AppDatabase& db) : db_(db) {
    const int variables = sqlite3_limit(db.db(), SQLITE_LIMIT_VARIABLE_NUMBER, -1);
    rowsPerInsert_ = std::clamp(variables / kProductValues, 1, kNewRowsPerInsert);
  }
  int rowsPerInsert() const { return rowsPerInsert_; }

  // Throws as the row-at-a-time writes would; *failedIndex is then the plan
  // index of the row that failed.
  void write(const std::vector<NewRow>& rows, int* failedIndex) {
    if (rows.empty()) return;
    try {
      insertAll(rows);
    } catch (...) {
      // Which row: each again on its own, in the order the rows came.
      for (const NewRow& r : rows) {
        *failedIndex = r.planIndex;
        insertAll({r});
      }
      *failedIndex = rows.front().planIndex;
      throw;
    }
    for (const NewRow& r : rows)
      if (r.opening) writeLog(LogLevel::info, stockMovementLogLine(StockMovement::fromModel(*r.opening)));
  }

 private:
  void insertAll(const std::vector<NewRow>& rows) {
    KeptStatement& products = statement(productStatements_, QStringLiteral("Product"),
                                          ProductLocalDataSource::columnList(), kProductValues, int(rows.size()));
    for (int i = 0; i < int(rows.size()); ++i) bindProduct(products, i * kProductValues, rows[i].product);
    products.run();
    int openings = 0;
    for (const NewRow& r : rows) openings += r.opening ? 1 : 0;
    if (openings == 0) return;
    KeptStatement& movements =
        statement(movementStatements_, QStringLiteral("StockMovement"), kMovementColumns, kMovementValues, openings);
    int at = 0;
    for (const NewRow& r : rows)
      if (r.opening) bindMovement(movements, kMovementValues * at++, *r.opening);
    movements.run();
  }

  KeptStatement& statement(QHash<int, std::shared_ptr<KeptStatement>>& made, const QString& table,
                             const QString& columns, int values, int rows) {
    std::shared_ptr<KeptStatement>& s = made[rows];
    if (!s) s = std::make_shared<KeptStatement>(db_, multiRowInsert(table, columns, values, rows));
    return *s;
  }

  AppDatabase& db_;
  int rowsPerInsert_ = 1;
  QHash<int, std::shared_ptr<KeptStatement>> productStatements_;
  QHash<int, std::shared_ptr<KeptStatement>> movementStatements_;
};
}  // namespace

ImportWriteResult ImportWriter::run(const std::function<bool()>& cancelled, const std::function<void(int)>& progress) {
  ImportWriteResult result;
  ImportSummary& summary = result.summary;
  summary.invalidRows = static_cast<int>(plan_.invalidRows.size());
  const int total = static_cast<int>(plan_.rows.size());
  auto fail = [&](const QString& why) {
    summary.added = summary.updated = 0;
    summary.failed = total;
    summary.failure = why;
    logError(QStringLiteral("Product import: ") + why);
  };
  try {
    LongWrite write(setup_.filePath);
    AppDatabase& db = write.db();
    db.logContexts() = setup_.logContexts;
    bool withIndex = false;
    if (!setup_.searchIndexFile.isEmpty()) {
      // Outside the transaction: ATTACH cannot run inside one. Without the
      // index the program rebuilds it afterwards.
      try {
        db.run(QStringLiteral("ATTACH DATABASE ? AS ") + kImportIndexSchema, {setup_.searchIndexFile});
        db.exec(QStringLiteral("PRAGMA %1.synchronous = NORMAL").arg(kImportIndexSchema));
        withIndex = db.selectOne(QStringLiteral("SELECT 1 FROM %1.sqlite_master WHERE name = 'product_search'")
                                     .arg(kImportIndexSchema))
                        .has_value();
        if (withIndex)
          db.exec(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS \"import_ids\" (\"id\" INTEGER PRIMARY KEY)"));
      } catch (const std::exception& e) {
        writeLog(LogLevel::warning, QStringLiteral("Product import: search index: ") + QString::fromUtf8(e.what()));
        withIndex = false;
      }
    }
    QueuedActionLocalDataSource queue(db);
    // One time for every row: the clock costs a look at the time zone each call.
    const QString now = syncedNowText();
    write.begin();
    std::optional<KeptStatement> noteId;
    if (withIndex) {
      db.run(QStringLiteral("DELETE FROM temp.\"import_ids\""));
      noteId.emplace(db, QStringLiteral("INSERT OR IGNORE INTO temp.\"import_ids\" (\"id\") VALUES (?)"));
    }
    NewRowInserter inserter(db);
    UpdatedRowWriter updater(db, deviceNowText());
    std::vector<NewRow> pending;
    pending.reserve(inserter.rowsPerInsert());
    int failedIndex = 0;  // the row being written, for the message
    int written = 0;
    auto report = [&](int done) {
      if (progress && done != written &&
          (done / kImportRowsPerProgress != written / kImportRowsPerProgress || done == total))
        progress(done);
      written = done;
    };
    // Pending new rows go in before anything that follows them in the plan.
    auto flush = [&](int done) {
      inserter.write(pending, &failedIndex);
      if (noteId)
        for (const NewRow& r : pending) {
          noteId->bind(1, r.product.id);
          noteId->run();
        }
      pending.clear();
      report(done);
    };
    try {
      for (int i = 0; i < total; ++i) {
        if (cancelled && cancelled()) {
          write.rollback();
          result.cancelled = true;
          summary.added = summary.updated = 0;
          return result;
        }
        const PlannedImportRow& planned = plan_.rows.at(i);
        failedIndex = i;
        if (!planned.existing) {
          Product p = planned.product;
          if (!setup_.isOwner) p.stock = 0;
          if (!p.createdAt) p.createdAt = now;
          if (!p.updatedAt) p.updatedAt = now;
          NewRow row{i, ProductModel::fromEntity(p), std::nullopt};
          if (row.product.stock != 0) row.opening = openingOf(row.product, now);
          if (setup_.queueActions)
            queue.insertInTransaction(QueuedActionModel::fromEntity(
                catalogQueuedAction(QueuedOperation::createProduct, rowMapParam(row.product.toMap()))));
          pending.push_back(std::move(row));
          ++summary.added;
          if (int(pending.size()) >= inserter.rowsPerInsert()) flush(i + 1);
          continue;
        }
        flush(i);
        failedIndex = i;
        const Product& e = *planned.existing;
        Product p = planned.product;
        p.id = e.id;
        p.imageUrl = e.imageUrl;
        p.sold = e.sold;
        p.averageCost = e.averageCost;
        p.categoryId = e.categoryId;
        p.createdAt = e.createdAt;
        p.stock = e.stock;  // the update keeps the stored stock and sold anyway
        // Set before the model is made: a missing time would cost a reading of the clock per row.
        p.updatedAt = setup_.updatedAt;
        if (p.barcode2.isEmpty()) p.barcode2 = e.barcode2;
        if (!plan_.hasSemiWholesaleColumn) p.semiWholesalePrice = e.semiWholesalePrice;
        ProductModel row = ProductModel::fromEntity(p);
        // Other devices take the newer row; an edit that kept the old time would be lost.
        row.updatedAt = setup_.updatedAt;
        const UpdatedRowWriter::Written stored = updater.write(row);
        if (setup_.queueActions) {
          // The cloud's copy gets the stock as stored now, not as planned.
          if (stored.found) {
            row.stock = stored.stock;
            row.sold = stored.sold;
          }
          queue.insertInTransaction(QueuedActionModel::fromEntity(
              catalogQueuedAction(QueuedOperation::updateProduct, rowMapParam(row.toMap()))));
        }
        if (noteId && stored.textChanged) {
          noteId->bind(1, row.id);
          noteId->run();
        }
        ++summary.updated;
        report(i + 1);
      }
      flush(total);
    } catch (...) {
      const QString why = Error::fromCurrentException().toString();
      write.rollback();
      fail(QStringLiteral("%1 %2: %3").arg(setup_.rowLabel).arg(plan_.rows.at(failedIndex).rowNumber).arg(why));
      return result;
    }
    if (withIndex) {
      // The index's triggers live on the UI thread's connection; here the
      // rows go in with one statement each way.
      const QString table = kImportIndexSchema + QStringLiteral(".\"product_search\"");
      db.run(QStringLiteral("DELETE FROM %1 WHERE rowid IN (SELECT \"id\" FROM temp.\"import_ids\")").arg(table));
      db.run(QStringLiteral("INSERT INTO %1 (rowid, \"name\", \"barcode\", \"barcode2\") SELECT p.\"id\", p.\"name\", "
                            "p.\"barcode\", p.\"barcode2\" FROM \"main\".\"Product\" p WHERE p.\"id\" IN (SELECT "
                            "\"id\" FROM temp.\"import_ids\")")
                 .arg(table));
    }
    if (cancelled && cancelled()) {
      write.rollback();
      result.cancelled = true;
      summary.added = summary.updated = 0;
      return result;
    }
    write.commit();
    result.committed = true;
    result.indexWritten = withIndex;
  } catch (const AppException& e) {
    fail(e.detail().isEmpty() ? e.toString() : e.detail());
  } catch (const std::exception& e) {
    fail(QString::fromUtf8(e.what()));
  }
  return result;
}

ImportWriterSetup ProductImportService::writerSetup(bool isOwner) const {
  ImportWriterSetup setup;
  setup.filePath = db_.filePath();
  setup.isOwner = isOwner;
  setup.queueActions = gate_.queue && gate_.queue->storesActions();
  if (ProductSearchIndex* index = local_ ? local_->searchIndex() : nullptr; index && index->isReady())
    setup.searchIndexFile = index->filePath();
  setup.rowLabel = translate_(QStringLiteral("rowNumber"));
  setup.updatedAt = gate_.nowText();
  setup.logContexts = db_.logContexts();
  return setup;
}

void ProductImportService::afterWrite(const ImportWriteResult& result) {
  // The sheet's rows and the write's statements are let go by now.
  returnFreedMemoryLater();
  if (!result.committed) return;
  // The index missed rows written beside it (not ready when the import began,
  // or it failed meanwhile): it checks the table again and rebuilds.
  ProductSearchIndex* index = local_ ? local_->searchIndex() : nullptr;
  if (index && (!result.indexWritten || index->state() != ProductSearchIndex::State::ready)) index->recheck();
  // Send what was queued now that it is stored for good: through the queue's
  // sender, off the UI thread (a call per row); in place only where there is
  // none (tests of the write rules).
  if (gate_.online() && gate_.queue) {
    auto actions = gate_.queue->getAll();
    if (actions.isFailure()) return;
    if (CloudSender* sender = CloudSender::of(gate_.queue)) {
      sender->replay(actions.data(), [](const QueueReplayReport& report) {
        if (report.failed > 0 || report.skipped > 0)
          writeLog(LogLevel::warning, QStringLiteral("Product import: %1 queued actions sent, %2 failed, %3 left queued")
                                          .arg(report.sent)
                                          .arg(report.failed)
                                          .arg(report.skipped));
      });
    } else {
      gate_.queue->replay(actions.data());
    }
  }
}

ImportSummary ProductImportService::run(const ProductImportPlan& plan, bool isOwner) {
  const ImportWriteResult result = ImportWriter(plan, writerSetup(isOwner)).run();
  afterWrite(result);
  return result.summary;
}

}  // namespace pos
