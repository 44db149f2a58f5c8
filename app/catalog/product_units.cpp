/*
 * Turns the unit texts stored on products into fixed keys, and picks a product's unit cost and
 * pack size with fallbacks. Two tables pair each key with the texts accepted for it. The key lists
 * and the normalising functions both read these tables, so a row added there reaches both.
 */
#include "catalog/product_units.h"

#include <QList>
#include <utility>

namespace pos {

namespace {
using UnitTexts = QList<std::pair<QString, QStringList>>;

// Row order is the order in which retailUnitKeys() lists the keys. The table is built on the first
// call and then shared.
const UnitTexts& retailTexts() {
  static const UnitTexts t = {
      {QStringLiteral("piece"), {QStringLiteral("piece"), QStringLiteral("قطعة"), QStringLiteral("Piece")}},
      {QStringLiteral("kilogram"), {QStringLiteral("kilogram"), QStringLiteral("كغ"), QStringLiteral("Kilogram")}},
      {QStringLiteral("gram"), {QStringLiteral("gram"), QStringLiteral("غرام"), QStringLiteral("Gram")}},
      {QStringLiteral("liter"), {QStringLiteral("liter"), QStringLiteral("لتر"), QStringLiteral("Liter")}},
  };
  return t;
}

const UnitTexts& wholesaleTexts() {
  static const UnitTexts t = {
      {QStringLiteral("carton"), {QStringLiteral("carton"), QStringLiteral("كرتون"), QStringLiteral("Carton")}},
      {QStringLiteral("bag"), {QStringLiteral("bag"), QStringLiteral("كيس"), QStringLiteral("Bag")}},
      {QStringLiteral("box"), {QStringLiteral("box"), QStringLiteral("صندوق"), QStringLiteral("Box")}},
      {QStringLiteral("pack"), {QStringLiteral("pack"), QStringLiteral("حزمة"), QStringLiteral("Pack")}},
      {QStringLiteral("bundle"), {QStringLiteral("bundle"), QStringLiteral("باك"), QStringLiteral("Bundle")}},
  };
  return t;
}

// The match is exact, with no trimming or case folding: "Kilogram" gives "kilogram", but
// "KILOGRAM" or " kilogram" gives the fallback, just as a missing text does.
QString normalise(const UnitTexts& table, const std::optional<QString>& text, const QString& fallback) {
  if (!text) return fallback;
  for (const auto& [key, accepted] : table)
    if (accepted.contains(*text)) return key;
  return fallback;
}

QStringList keysOf(const UnitTexts& table) {
  QStringList keys;
  for (const auto& entry : table) keys.append(entry.first);
  return keys;
}
}  // namespace

const QStringList& retailUnitKeys() {
  static const QStringList keys = keysOf(retailTexts());
  return keys;
}

const QStringList& wholesaleUnitKeys() {
  static const QStringList keys = keysOf(wholesaleTexts());
  return keys;
}

QString normaliseRetailUnit(const std::optional<QString>& text) {
  return normalise(retailTexts(), text, QStringLiteral("piece"));
}

QString normaliseWholesaleUnit(const std::optional<QString>& text) {
  return normalise(wholesaleTexts(), text, QStringLiteral("carton"));
}

qint64 productUnitCost(const Product& p) { return p.averageCost >= 1 ? p.averageCost : p.purchasePrice; }

// The result is at least 1, so callers can divide by it. With wholesaleQuantity 1 and
// quantityInCarton 12 it is 12.
qint64 productPackSize(const Product& p) {
  if (p.wholesaleQuantity >= 2) return p.wholesaleQuantity;
  if (p.quantityInCarton >= 2) return p.quantityInCarton;
  return 1;
}

}  // namespace pos
