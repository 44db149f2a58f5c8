#pragma once
// SQL on table Product. Every method throws DatabaseException (or a record
// error for a row it cannot read); the repository turns them into Failures.

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <optional>

#include "data/db/later_indexes.h"
#include "data/entities/product.h"

namespace pos {

class AppDatabase;
class ProductSearchIndex;

struct ProductSearch {
  QString ownerId;
  std::optional<QString> text;
  int limit = 30;
  std::optional<int> offset;
  std::optional<qint64> categoryId;
  QString orderColumn = QStringLiteral("createdAt");
  QString direction = QStringLiteral("DESC");
};

class ProductLocalDataSource {
 public:
  // Creates the missing lookup indexes (indexes()) when table Product holds
  // at most `inPlaceRows` rows (makeSmallIndexes); a larger one gets them
  // from buildIndexesLater at the program's start.
  explicit ProductLocalDataSource(AppDatabase& db, int inPlaceRows = kIndexInPlaceRows);

  AppDatabase& database() const { return db_; }

  std::optional<ProductModel> getById(qint64 id);
  // Insert or replace; the row's id.
  qint64 insert(const ProductModel& row);
  // A user's edit: in one transaction the price-change device log, then every
  // column but stock and sold, which only stock-moving operations write.
  void update(const ProductModel& row);
  // Every column, stock and sold included (rows that come from the cloud).
  void replace(const ProductModel& row);
  void remove(qint64 id);
  // Names that begin with the text first, then the requested order. The order
  // column and direction must come from the fixed lists (else a Failure text
  // is thrown as MessageException).
  // Texts of three characters or more are looked up in the search index when
  // one is given, ready and on this connection; the answer is the scan's.
  QList<ProductModel> search(const ProductSearch& query);
  // The same page as products (the lists' pages read on the read worker).
  QList<Product> searchProducts(const ProductSearch& query);
  // The index that narrows text searches (not owned; may go away).
  void useSearchIndex(ProductSearchIndex* index);
  ProductSearchIndex* searchIndex() const;
  // None for a blank code, without a query; the code is matched as given.
  std::optional<ProductModel> findByBarcode(const QString& ownerId, const QString& code);
  // findByBarcode for many codes in a few statements: each code found maps
  // to the row findByBarcode gives (several rows with one code: the first
  // by name, as its walk of the name index meets them).
  QHash<QString, ProductModel> findByBarcodes(const QString& ownerId, const QStringList& codes);
  QList<ProductModel> listByOwner(const QString& ownerId);

  // The 23 columns of ProductModel::toMap, quoted, in its order.
  static const QString& columnList();

  // The indexes of the barcode lookups, the newest-first lists and the name
  // prefixes: the reads answer the same without them, only slower.
  static QList<LaterIndex> indexes();
  static QStringList indexStatements();

 private:
  AppDatabase& db_;
  QPointer<ProductSearchIndex> searchIndex_;
};

}  // namespace pos
