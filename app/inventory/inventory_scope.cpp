/*
 * Turns a count's scope into an SQL condition and into a test on one product, and builds count
 * numbers from a prefix and a sequence.
 */
#include "inventory/inventory_scope.h"

#include <QStringList>

namespace pos {

ScopeFilter inventoryScopeFilter(const InventoryCount& count) {
  if (count.scope == QLatin1String("all")) return {QStringLiteral("1 = 1"), {}};
  // A chosen scope with no ids matches no product, rather than every product.
  if (count.scopeIds.isEmpty()) return {QStringLiteral("0 = 1"), {}};
  QStringList marks;
  QVariantList args;
  // One mark per id keeps marks and arguments in step: categories 3 and 5 give IN (?,?) with 3 and
  // 5 bound.
  for (qint64 id : count.scopeIds) {
    marks << QStringLiteral("?");
    args << id;
  }
  const QString column =
      count.scope == QLatin1String("categories") ? QStringLiteral("p.\"categoryId\"") : QStringLiteral("p.\"id\"");
  return {column + QStringLiteral(" IN (") + marks.join(u',') + QLatin1Char(')'), args};
}

bool isInCountScope(const InventoryCount& count, std::optional<qint64> categoryId, qint64 productId) {
  if (count.scope == QLatin1String("categories")) return categoryId && count.scopeIds.contains(*categoryId);
  if (count.scope == QLatin1String("products")) return count.scopeIds.contains(productId);
  return true;
}

QString inventoryNumberPrefix(const QString& deviceCode, int year) {
  const QString tail = QStringLiteral("I-%1-").arg(year);
  return deviceCode.isEmpty() ? tail : deviceCode + QLatin1Char('-') + tail;
}

QString formatInventoryNumber(const QString& prefix, qint64 sequence) {
  // Three is a minimum width: 7 becomes "007", 1234 stays whole.
  return prefix + QStringLiteral("%1").arg(sequence, 3, 10, QLatin1Char('0'));
}

}  // namespace pos
