/*
 * Maps each part of a store's data to its tables and to the SQL condition that picks the store's
 * rows in them. The fixed list in allStoreDataParts() sets the order, and the other functions
 * derive theirs from it. A StorePartTable carries its condition and its day arguments together,
 * and storePartArgs() turns them into bindings in the order of the placeholders. The first table
 * listed for a part is its main table, which the lookups in both directions rely on.
 */
#include "sync/store_data/store_data_part.h"

#include "data/db/table_relations.h"

namespace pos {
namespace {

const QString kStoreCondition = QStringLiteral("createdById = ?");
// The days are bound, never pasted into the statement.
const QString kRangeCondition =
    QStringLiteral("createdById = ? AND substr(createdAt, 1, 10) >= ? AND substr(createdAt, 1, 10) <= ?");

StorePartTable own(const QString& table) { return StorePartTable{table, kStoreCondition, {}}; }

// A table whose rows are the store's through their parent's rows.
StorePartTable throughParent(const QString& table, const QString& parentCondition = kStoreCondition,
                             const QList<QString>& days = {}) {
  // The relation is dereferenced unchecked, so the table must have an entry in the table
  // relations. Days passed here must match the placeholders in parentCondition.
  return StorePartTable{table, storeRowsCondition(*findTableRelation(table), parentCondition), days};
}

}  // namespace

const QList<StoreDataPart>& allStoreDataParts() {
  static const QList<StoreDataPart> parts = {
      StoreDataPart::categories, StoreDataPart::products,     StoreDataPart::customers, StoreDataPart::suppliers,
      StoreDataPart::purchases,  StoreDataPart::transactions, StoreDataPart::expenses};
  return parts;
}

StoreDataParts everyStoreDataPart() {
  const auto& all = allStoreDataParts();
  return StoreDataParts(all.cbegin(), all.cend());
}

QList<StoreDataPart> orderedParts(const StoreDataParts& parts) {
  QList<StoreDataPart> out;
  // A QSet has no order of its own, so the fixed list is walked and filtered instead of the set.
  for (StoreDataPart p : allStoreDataParts())
    if (parts.contains(p)) out.append(p);
  return out;
}

QString storeDataPartName(StoreDataPart part) {
  switch (part) {
    case StoreDataPart::categories: return QStringLiteral("categories");
    case StoreDataPart::products: return QStringLiteral("products");
    case StoreDataPart::customers: return QStringLiteral("customers");
    case StoreDataPart::suppliers: return QStringLiteral("suppliers");
    case StoreDataPart::purchases: return QStringLiteral("purchases");
    case StoreDataPart::transactions: return QStringLiteral("transactions");
    case StoreDataPart::expenses: return QStringLiteral("expenses");
  }
  // Reached only by a value outside the enum.
  return {};
}

QString storeDataPartKey(StoreDataPart part) { return QStringLiteral("storeDataPart_") + storeDataPartName(part); }

QString quotedName(const QString& name) {
  // An inner quote is doubled, so a"b becomes "a""b" and stays one name.
  QString n = name;
  return QLatin1Char('"') + n.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

QList<StorePartTable> storePartTables(StoreDataPart part, const std::optional<TransactionDayRange>& dayRange) {
  switch (part) {
    case StoreDataPart::categories: return {own(QStringLiteral("Category"))};
    case StoreDataPart::products:
      return {own(QStringLiteral("Product")), own(QStringLiteral("StockMovement")),
              own(QStringLiteral("InventoryCount")), own(QStringLiteral("InventoryLine"))};
    case StoreDataPart::customers:
      return {own(QStringLiteral("Customer")), throughParent(QStringLiteral("CustomerAccount")),
              own(QStringLiteral("AccountMovement"))};
    case StoreDataPart::suppliers: return {own(QStringLiteral("Supplier"))};
    case StoreDataPart::purchases: return {own(QStringLiteral("Purchase"))};
    case StoreDataPart::transactions: {
      QList<QString> days;
      QString sales = kStoreCondition;
      if (dayRange) {
        // Days compare as text: the first ten characters of createdAt against yyyy-MM-dd, a form
        // that sorts like the dates themselves. Both ends are included.
        sales = kRangeCondition;
        days = {dayRange->start.toString(QStringLiteral("yyyy-MM-dd")),
                dayRange->end.toString(QStringLiteral("yyyy-MM-dd"))};
      }
      // The lines take the same condition and days as their sales, so a range never selects a line
      // without its sale.
      return {StorePartTable{QStringLiteral("Transaction"), sales, days},
              throughParent(QStringLiteral("OrderedProduct"), sales, days)};
    }
    case StoreDataPart::expenses: return {own(QStringLiteral("Expense")), own(QStringLiteral("CashCount"))};
  }
  return {};
}

// Relies on every part listing at least one table, with the main one first.
QString storePartMainTable(StoreDataPart part) { return storePartTables(part).first().table; }

std::optional<StoreDataPart> partOfMainTable(const QString& table) {
  for (StoreDataPart p : allStoreDataParts())
    if (storePartMainTable(p) == table) return p;
  return std::nullopt;
}

QString keyColumnOf(const QString& table) {
  const TableRelation* relation = findTableRelation(table);
  return relation ? relation->keyColumn : QStringLiteral("id");
}

QList<QVariant> storePartArgs(const StorePartTable& t, const QString& storeId) {
  // The store id is bound first because createdById is the first placeholder in both conditions.
  QList<QVariant> args{storeId};
  for (const QString& d : t.dayArgs) args.append(d);
  return args;
}

}  // namespace pos
