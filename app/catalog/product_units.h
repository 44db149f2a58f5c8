#pragma once
// Unit keys of products. The stored key is also the translation key of the
// unit's name; older rows may hold an English or Arabic name instead.

#include <QString>
#include <QStringList>
#include <optional>

#include "data/entities/product.h"

namespace pos {

// In the order the editor offers them.
const QStringList& retailUnitKeys();     // piece, kilogram, gram, liter
const QStringList& wholesaleUnitKeys();  // carton, bag, box, pack, bundle

// The key whose accepted texts hold the text exactly; "piece" / "carton" otherwise.
QString normaliseRetailUnit(const std::optional<QString>& text);
QString normaliseWholesaleUnit(const std::optional<QString>& text);

// averageCost when 1 or more, else purchasePrice.
qint64 productUnitCost(const Product& product);
// wholesaleQuantity when 2 or more, else quantityInCarton when 2 or more, else 1.
qint64 productPackSize(const Product& product);

}  // namespace pos
