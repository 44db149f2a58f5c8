#pragma once
// The scope of a count as an SQL condition over Product (alias p) and as a
// test on one product, and the count numbers ("B-I-2026-001").

#include <QString>
#include <QVariantList>
#include <optional>

#include "data/entities/inventory_count.h"

namespace pos {

struct ScopeFilter {
  QString condition;  // "1 = 1", "0 = 1", "p.categoryId IN (?,?)", "p.id IN (?)"
  QVariantList args;
};

ScopeFilter inventoryScopeFilter(const InventoryCount& count);
// A product without a category is outside every "categories" scope.
bool isInCountScope(const InventoryCount& count, std::optional<qint64> categoryId, qint64 productId);

// "<code>-I-<year>-" with a device code, else "I-<year>-".
QString inventoryNumberPrefix(const QString& deviceCode, int year);
// The prefix and the sequence padded to at least three digits.
QString formatInventoryNumber(const QString& prefix, qint64 sequence);

}  // namespace pos
