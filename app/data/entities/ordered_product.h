#pragma once
// One line of a sale or return. `retailPrice` and `wholesalePrice` are not
// columns: they are read from joined rows only and never written.

#include <QString>
#include <optional>

#include "data/result.h"
#include "data/row_map.h"

namespace pos {

enum class SaleUnit { unit, pack };
QString saleUnitName(SaleUnit unit);
// Exact name match, else unit ("Pack" reads as unit).
SaleUnit saleUnitFromName(const QString& name);

struct OrderedProduct;

struct OrderedProductModel {
  qint64 id = 0;
  qint64 transactionId = 0;
  qint64 productId = 0;
  qint64 quantity = 0;
  qint64 stock = 0;
  QString name;
  QString imageUrl;
  qint64 price = 0;
  qint64 purchasePrice = 0;
  qint64 retailPrice = 0;
  qint64 wholesalePrice = 0;
  QString saleUnit = QStringLiteral("unit");
  qint64 packSize = 1;
  std::optional<QString> createdAt;
  std::optional<QString> updatedAt;

  // id, transactionId, productId, quantity, stock, price (integers) and name,
  // imageUrl (texts) are required; a missing retailPrice reads `price`.
  static Result<OrderedProductModel> fromMap(const RowMap& map);
  // Missing ids get generateRowId, packSize below 1 becomes 1, missing times syncedNow.
  static OrderedProductModel fromEntity(const OrderedProduct& line);
  // 13 columns; never retailPrice or wholesalePrice.
  RowMap toMap() const;

  bool operator==(const OrderedProductModel&) const = default;
};

// Copy-with: copy the struct and assign the fields to change.
struct OrderedProduct {
  std::optional<qint64> id;
  std::optional<qint64> transactionId;
  qint64 productId = 0;
  qint64 quantity = 0;
  qint64 stock = 0;
  QString name;
  QString imageUrl;
  qint64 price = 0;
  qint64 purchasePrice = 0;
  qint64 retailPrice = 0;
  qint64 wholesalePrice = 0;
  qint64 packSize = 1;
  SaleUnit saleUnit = SaleUnit::unit;
  std::optional<QString> createdAt;
  std::optional<QString> updatedAt;

  static OrderedProduct fromModel(const OrderedProductModel& model);

  bool operator==(const OrderedProduct&) const = default;
};

inline Result<OrderedProductModel> orderedProductFromMap(const RowMap& map) {
  return OrderedProductModel::fromMap(map);
}

}  // namespace pos

// Every member is a Qt text or list, an optional of one, a number or an
// enum: the lists of them grow by moving their bytes.
Q_DECLARE_TYPEINFO(pos::OrderedProductModel, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(pos::OrderedProduct, Q_RELOCATABLE_TYPE);
