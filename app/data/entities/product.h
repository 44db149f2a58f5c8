#pragma once
// A catalogue product. Rows written by older releases and cloud documents do
// not always carry every column, so the reader fixes the defaults.

#include <QString>
#include <optional>

#include "data/result.h"
#include "data/row_map.h"

namespace pos {

struct Product;

struct ProductModel {
  qint64 id = 0;
  QString createdById;
  QString name;
  QString barcode;
  QString barcode2;
  QString imageUrl;
  qint64 stock = 0;
  qint64 sold = 0;
  qint64 price = 0;
  qint64 purchasePrice = 0;
  qint64 averageCost = 0;
  qint64 semiWholesalePrice = 0;
  qint64 wholesalePrice = 0;
  QString retailUnit;
  QString wholesaleUnit;
  qint64 wholesaleQuantity = 1;
  std::optional<qint64> categoryId;
  qint64 quantityInCarton = 0;
  qint64 lowStockThreshold = 0;
  std::optional<QString> expiryDate;
  std::optional<QString> description;
  std::optional<QString> createdAt;
  std::optional<QString> updatedAt;

  // `id` an integer and `createdById`, `name` texts, all required; missing
  // texts read empty, missing numbers 0 (wholesaleQuantity 1); a present
  // value of another kind (stock 5.0, a price as text) fails.
  static Result<ProductModel> fromMap(const RowMap& map);
  // A missing id gets generateRowId, a missing sold 0, missing times syncedNow.
  static ProductModel fromEntity(const Product& product);
  // The 23 columns in table order.
  RowMap toMap() const;
  // The table's columns in their order, and this row's values in the same
  // order (an insert binds them without building the map).
  static const QStringList& columnNames();
  QVariantList columnValues() const;

  bool operator==(const ProductModel&) const = default;
};

// Copy-with: copy the struct and assign the fields to change.
struct Product {
  std::optional<qint64> id;
  QString createdById;
  QString name;
  QString barcode;
  QString barcode2;
  QString imageUrl;
  qint64 stock = 0;
  std::optional<qint64> sold;
  qint64 price = 0;
  qint64 purchasePrice = 0;
  qint64 averageCost = 0;
  qint64 semiWholesalePrice = 0;
  qint64 wholesalePrice = 0;
  QString retailUnit;
  QString wholesaleUnit;
  qint64 wholesaleQuantity = 1;
  std::optional<qint64> categoryId;
  qint64 quantityInCarton = 0;
  qint64 lowStockThreshold = 0;
  std::optional<QString> expiryDate;
  std::optional<QString> description;
  std::optional<QString> createdAt;
  std::optional<QString> updatedAt;

  static Product fromModel(const ProductModel& model);

  bool operator==(const Product&) const = default;
};

// The reader as a function value, for mapping query results.
inline Result<ProductModel> productFromMap(const RowMap& map) { return ProductModel::fromMap(map); }

}  // namespace pos

// Every member is a Qt text or list, an optional of one, a number or an
// enum: the lists of them grow by moving their bytes.
Q_DECLARE_TYPEINFO(pos::ProductModel, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(pos::Product, Q_RELOCATABLE_TYPE);
