#pragma once
// The seven parts of a store's data and the tables each of them holds. Every
// loop over parts (export, counts, import, deletion, check lists) walks them
// in this fixed order; deletion walks them backwards so children go before
// their parents.

#include <QDate>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace pos {

enum class StoreDataPart { categories, products, customers, suppliers, purchases, transactions, expenses };

inline constexpr int kStoreDataPartCount = 7;
// The seven parts in their fixed order.
const QList<StoreDataPart>& allStoreDataParts();
using StoreDataParts = QSet<StoreDataPart>;
StoreDataParts everyStoreDataPart();
// The chosen parts, in the fixed order.
QList<StoreDataPart> orderedParts(const StoreDataParts& parts);

// "categories", ... (the value name).
QString storeDataPartName(StoreDataPart part);
// "storeDataPart_categories", ...
QString storeDataPartKey(StoreDataPart part);

// The days of sales to export; both days are included.
struct TransactionDayRange {
  QDate start;
  QDate end;
  bool operator==(const TransactionDayRange&) const = default;
};

// One table of a part with the condition that selects the store's rows. The
// condition has exactly one parameter, the store id; a day range adds two
// more (first and last day as yyyy-MM-dd), bound after it.
struct StorePartTable {
  QString table;
  QString condition;
  QList<QString> dayArgs;  // empty without a day range
};

// The tables of a part in order; the range only limits `transactions`.
QList<StorePartTable> storePartTables(StoreDataPart part,
                                      const std::optional<TransactionDayRange>& dayRange = std::nullopt);
QString storePartMainTable(StoreDataPart part);
// The part whose main table this is; none for the other tables.
std::optional<StoreDataPart> partOfMainTable(const QString& table);
// "customerId" for CustomerAccount, "id" for every other table.
QString keyColumnOf(const QString& table);
// The arguments of a part table's statement: the store id, then its days.
QList<QVariant> storePartArgs(const StorePartTable& t, const QString& storeId);

// Double-quoted SQL name (the table names are ours, never outside text).
QString quotedName(const QString& name);

}  // namespace pos
