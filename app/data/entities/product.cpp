/*
 * Moves catalogue products between stored rows, the row-shaped ProductModel and the entity
 * Product. Reading goes from fromMap to Product::fromModel; writing goes from fromEntity to either
 * toMap or the pair columnNames and columnValues, which an insert can bind directly. The two
 * structs differ only in id and sold, which may be absent in the entity, so one template copies
 * the rest in both directions. The name list and the value list are matched by position alone and
 * have to change together.
 */
#include "data/entities/product.h"

#include "data/entities/record_reader.h"
#include "data/row_keys.h"

namespace pos {

namespace {
// Serves both directions, so a field added to the two structs but not here silently keeps its
// default after either conversion. id and sold are left to the callers, because an optional cannot
// be assigned to a plain integer without choosing a value for none.
template <typename From, typename To>
void copyProduct(const From& f, To& t) {
  t.createdById = f.createdById;
  t.name = f.name;
  t.barcode = f.barcode;
  t.barcode2 = f.barcode2;
  t.imageUrl = f.imageUrl;
  t.stock = f.stock;
  t.price = f.price;
  t.purchasePrice = f.purchasePrice;
  t.averageCost = f.averageCost;
  t.semiWholesalePrice = f.semiWholesalePrice;
  t.wholesalePrice = f.wholesalePrice;
  t.retailUnit = f.retailUnit;
  t.wholesaleUnit = f.wholesaleUnit;
  t.wholesaleQuantity = f.wholesaleQuantity;
  t.categoryId = f.categoryId;
  t.quantityInCarton = f.quantityInCarton;
  t.lowStockThreshold = f.lowStockThreshold;
  t.expiryDate = f.expiryDate;
  t.description = f.description;
  t.createdAt = f.createdAt;
  t.updatedAt = f.updatedAt;
}
}  // namespace

Result<ProductModel> ProductModel::fromMap(const RowMap& map) {
  // The first field that cannot be read ends the lambda, and guarded hands back the error instead
  // of a half-filled model.
  return guarded([&] {
    FieldReader r(map, QStringLiteral("Product"));
    ProductModel m;
    m.id = r.requiredInt(QStringLiteral("id"));
    m.createdById = r.requiredText(QStringLiteral("createdById"));
    m.name = r.requiredText(QStringLiteral("name"));
    m.barcode = r.textOr(QStringLiteral("barcode"), {});
    m.barcode2 = r.textOr(QStringLiteral("barcode2"), {});
    m.imageUrl = r.textOr(QStringLiteral("imageUrl"), {});
    m.stock = r.intOr(QStringLiteral("stock"), 0);
    m.sold = r.intOr(QStringLiteral("sold"), 0);
    m.price = r.intOr(QStringLiteral("price"), 0);
    m.purchasePrice = r.intOr(QStringLiteral("purchasePrice"), 0);
    m.averageCost = r.intOr(QStringLiteral("averageCost"), 0);
    m.semiWholesalePrice = r.intOr(QStringLiteral("semiWholesalePrice"), 0);
    m.wholesalePrice = r.intOr(QStringLiteral("wholesalePrice"), 0);
    m.retailUnit = r.textOr(QStringLiteral("retailUnit"), {});
    m.wholesaleUnit = r.textOr(QStringLiteral("wholesaleUnit"), {});
    // One rather than 0, the same default as the struct member has.
    m.wholesaleQuantity = r.intOr(QStringLiteral("wholesaleQuantity"), 1);
    // Stays none when absent, so a product without a category is kept apart from one whose
    // category id is 0.
    m.categoryId = r.optionalInt(QStringLiteral("categoryId"));
    m.quantityInCarton = r.intOr(QStringLiteral("quantityInCarton"), 0);
    m.lowStockThreshold = r.intOr(QStringLiteral("lowStockThreshold"), 0);
    m.expiryDate = r.optionalText(QStringLiteral("expiryDate"));
    m.description = r.optionalText(QStringLiteral("description"));
    m.createdAt = r.optionalText(QStringLiteral("createdAt"));
    m.updatedAt = r.optionalText(QStringLiteral("updatedAt"));
    return m;
  });
}

ProductModel ProductModel::fromEntity(const Product& p) {
  ProductModel m;
  copyProduct(p, m);
  m.id = p.id ? *p.id : generateRowId();
  m.sold = p.sold.value_or(0);
  // Has to follow copyProduct, which would otherwise overwrite the filled times with the entity's
  // empty ones.
  fillMissingTimes(m.createdAt, m.updatedAt);
  return m;
}

// Built on the first call and shared afterwards, so the returned reference stays valid until the
// program's static objects are destroyed.
const QStringList& ProductModel::columnNames() {
  static const QStringList names{
      QStringLiteral("id"),
      QStringLiteral("createdById"),
      QStringLiteral("name"),
      QStringLiteral("barcode"),
      QStringLiteral("barcode2"),
      QStringLiteral("imageUrl"),
      QStringLiteral("stock"),
      QStringLiteral("sold"),
      QStringLiteral("price"),
      QStringLiteral("purchasePrice"),
      QStringLiteral("averageCost"),
      QStringLiteral("semiWholesalePrice"),
      QStringLiteral("wholesalePrice"),
      QStringLiteral("retailUnit"),
      QStringLiteral("wholesaleUnit"),
      QStringLiteral("wholesaleQuantity"),
      QStringLiteral("categoryId"),
      QStringLiteral("quantityInCarton"),
      QStringLiteral("lowStockThreshold"),
      QStringLiteral("expiryDate"),
      QStringLiteral("description"),
      QStringLiteral("createdAt"),
      QStringLiteral("updatedAt"),
  };
  return names;
}

// Position i belongs to columnNames at i. Swapping two integers here, such as stock and sold,
// would still compile and store each under the other's column.
QVariantList ProductModel::columnValues() const {
  return QVariantList{intValue(id),
                      createdById,
                      name,
                      barcode,
                      barcode2,
                      imageUrl,
                      intValue(stock),
                      intValue(sold),
                      intValue(price),
                      intValue(purchasePrice),
                      intValue(averageCost),
                      intValue(semiWholesalePrice),
                      intValue(wholesalePrice),
                      retailUnit,
                      wholesaleUnit,
                      intValue(wholesaleQuantity),
                      noneOr(categoryId),
                      intValue(quantityInCarton),
                      intValue(lowStockThreshold),
                      noneOr(expiryDate),
                      noneOr(description),
                      noneOr(createdAt),
                      noneOr(updatedAt)};
}

RowMap ProductModel::toMap() const {
  RowMap out;
  const QStringList& names = columnNames();
  const QVariantList values = columnValues();
  // The loop runs over the names, so a value list that is shorter would be read past its end.
  for (qsizetype i = 0; i < names.size(); ++i) out.insert(names.at(i), values.at(i));
  return out;
}

Product Product::fromModel(const ProductModel& m) {
  Product p;
  copyProduct(m, p);
  // Both optionals are set from here on, so converting this entity back keeps its id and does not
  // generate another.
  p.id = m.id;
  p.sold = m.sold;
  return p;
}

}  // namespace pos
