/*
 * Converts one sale or return line between a stored row and the two structs that carry it. A row
 * enters through fromMap as a model, whose ids are plain integers and whose sale unit is text;
 * OrderedProduct::fromModel then makes the entity, with the unit as an enum. The way back is
 * fromEntity, which fills missing ids and times and corrects the pack size, followed by toMap. The
 * trip is not symmetric, since two prices are read but not written.
 */
#include "data/entities/ordered_product.h"

#include "data/entities/record_reader.h"
#include "data/row_keys.h"

namespace pos {

// These words must stay the ones saleUnitFromName compares with, or a saved pack line would read
// back as a single unit.
QString saleUnitName(SaleUnit unit) { return unit == SaleUnit::pack ? QStringLiteral("pack") : QStringLiteral("unit"); }

SaleUnit saleUnitFromName(const QString& name) {
  return name == QLatin1String("pack") ? SaleUnit::pack : SaleUnit::unit;
}

Result<OrderedProductModel> OrderedProductModel::fromMap(const RowMap& map) {
  return guarded([&] {
    FieldReader r(map, QStringLiteral("OrderedProduct"));
    OrderedProductModel m;
    m.id = r.requiredInt(QStringLiteral("id"));
    m.transactionId = r.requiredInt(QStringLiteral("transactionId"));
    m.productId = r.requiredInt(QStringLiteral("productId"));
    m.quantity = r.requiredInt(QStringLiteral("quantity"));
    m.stock = r.requiredInt(QStringLiteral("stock"));
    m.name = r.requiredText(QStringLiteral("name"));
    // The column allows none, and a line copied from a cloud document or
    // another release may hold it: none is no picture, as for a product.
    m.imageUrl = r.textOr(QStringLiteral("imageUrl"), {});
    // Read before retailPrice, which takes it as its default: a row with price 500 and no
    // retailPrice gets 500 for both.
    m.price = r.requiredInt(QStringLiteral("price"));
    m.purchasePrice = r.intOr(QStringLiteral("purchasePrice"), 0);
    m.retailPrice = r.intOr(QStringLiteral("retailPrice"), m.price);
    m.wholesalePrice = r.intOr(QStringLiteral("wholesalePrice"), 0);
    // Kept as the row has it, even an unknown word; fromModel is where such a word becomes
    // SaleUnit::unit.
    m.saleUnit = r.textOr(QStringLiteral("saleUnit"), QStringLiteral("unit"));
    m.packSize = r.intOr(QStringLiteral("packSize"), 1);
    m.createdAt = r.optionalText(QStringLiteral("createdAt"));
    m.updatedAt = r.optionalText(QStringLiteral("updatedAt"));
    return m;
  });
}

OrderedProductModel OrderedProductModel::fromEntity(const OrderedProduct& e) {
  OrderedProductModel m;
  m.id = e.id ? *e.id : generateRowId();
  // The new id is not tied to any sale, so a caller that has one sets transactionId before
  // converting.
  m.transactionId = e.transactionId ? *e.transactionId : generateRowId();
  m.productId = e.productId;
  m.quantity = e.quantity;
  m.stock = e.stock;
  m.name = e.name;
  m.imageUrl = e.imageUrl;
  m.price = e.price;
  m.purchasePrice = e.purchasePrice;
  m.retailPrice = e.retailPrice;
  m.wholesalePrice = e.wholesalePrice;
  m.saleUnit = saleUnitName(e.saleUnit);
  // The lower bound is applied in this direction only: a row holding 0 passes fromMap and
  // fromModel as 0.
  m.packSize = e.packSize < 1 ? 1 : e.packSize;
  m.createdAt = e.createdAt;
  m.updatedAt = e.updatedAt;
  fillMissingTimes(m.createdAt, m.updatedAt);
  return m;
}

RowMap OrderedProductModel::toMap() const {
  return RowMap{
      {QStringLiteral("id"), intValue(id)},
      {QStringLiteral("transactionId"), intValue(transactionId)},
      {QStringLiteral("productId"), intValue(productId)},
      {QStringLiteral("quantity"), intValue(quantity)},
      {QStringLiteral("stock"), intValue(stock)},
      {QStringLiteral("name"), name},
      {QStringLiteral("imageUrl"), imageUrl},
      {QStringLiteral("price"), intValue(price)},
      {QStringLiteral("purchasePrice"), intValue(purchasePrice)},
      {QStringLiteral("saleUnit"), saleUnit},
      {QStringLiteral("packSize"), intValue(packSize)},
      {QStringLiteral("createdAt"), noneOr(createdAt)},
      {QStringLiteral("updatedAt"), noneOr(updatedAt)},
  };
}

OrderedProduct OrderedProduct::fromModel(const OrderedProductModel& m) {
  OrderedProduct e;
  e.id = m.id;
  e.transactionId = m.transactionId;
  e.productId = m.productId;
  e.quantity = m.quantity;
  e.stock = m.stock;
  e.name = m.name;
  e.imageUrl = m.imageUrl;
  e.price = m.price;
  e.purchasePrice = m.purchasePrice;
  e.retailPrice = m.retailPrice;
  e.wholesalePrice = m.wholesalePrice;
  e.packSize = m.packSize;
  e.saleUnit = saleUnitFromName(m.saleUnit);
  e.createdAt = m.createdAt;
  e.updatedAt = m.updatedAt;
  return e;
}

}  // namespace pos
