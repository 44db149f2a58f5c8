/*
 * Holds the one list of table links and answers questions about it. The list is built on first use
 * and then stays unchanged for the life of the process; the lookups by table and by column are
 * indexes derived from it, also built once. storeRowsCondition follows the owner links in the list
 * to write the SQL that picks one store's rows.
 */
#include "data/db/table_relations.h"

#include <QHash>
#include <QSet>

#include "data/db/row_sql.h"

namespace pos {
namespace {

using Form = ParentLink::Form;
using Missing = ParentLink::Missing;

// Covers the plain case of one integer id; the JSON lists and refId need other forms and are
// written out in full.
ParentLink to(const char* column, const char* table, Missing missing) {
  return ParentLink{QString::fromLatin1(column), QString::fromLatin1(table), Form::id, missing, {}, {}, {}};
}

QList<TableRelation> build() {
  const QString id = QStringLiteral("id");
  const QString createdById = QStringLiteral("createdById");
  const QString storeId = QStringLiteral("storeId");
  // For tables with an integer "id" key whose createdById names the store and which have no owner
  // link. Tables that differ in any of these are spelled out below.
  auto own = [&](const char* table, QList<ParentLink> parents = {}, QStringList counters = {}) {
    return TableRelation{QString::fromLatin1(table), id, true, std::move(counters), std::move(parents), createdById, {}};
  };
  // The order is not strictly parents first: AccountMovement stands before the Transaction it may
  // link to, and Purchase and Transaction can link to rows of their own table.
  return {
      {QStringLiteral("User"), id, false, {}, {}, id, {}},
      {QStringLiteral("LocalUser"), id, false, {}, {}, storeId, {}},
      own("Category"),
      own("Product", {to("categoryId", "Category", Missing::clear)}, {QStringLiteral("stock"), QStringLiteral("sold")}),
      own("Customer"),
      {QStringLiteral("CustomerAccount"),
       QStringLiteral("customerId"),
       true,
       {QStringLiteral("currentBalance")},
       {to("customerId", "Customer", Missing::dropRow)},
       createdById,
       QStringLiteral("customerId")},
      own("AccountMovement",
          {to("customerId", "Customer", Missing::dropRow), to("transactionId", "Transaction", Missing::clear)}),
      own("Supplier"),
      own("Purchase", {to("sourcePurchaseId", "Purchase", Missing::clear),
                       ParentLink{QStringLiteral("itemsJson"), QStringLiteral("Product"), Form::itemIds,
                                  Missing::keepOld, {}, {}, {}}}),
      own("Expense"),
      own("Transaction", {to("customerId", "Customer", Missing::clear),
                          to("sourceTransactionId", "Transaction", Missing::clear)}),
      {QStringLiteral("OrderedProduct"),
       id,
       true,
       {},
       {to("transactionId", "Transaction", Missing::dropRow), to("productId", "Product", Missing::keepOld)},
       createdById,
       QStringLiteral("transactionId")},
      {QStringLiteral("DeviceLog"), id, true, {}, {}, storeId, {}},
      own("StockMovement", {to("productId", "Product", Missing::dropRow),
                            ParentLink{QStringLiteral("refId"), {}, Form::anyTable, Missing::clear, {}, {}, {}}}),
      own("InventoryCount", {ParentLink{QStringLiteral("scopeIds"), QStringLiteral("Product"), Form::idList,
                                        Missing::clear, QStringLiteral("scope"), QStringLiteral("categories"),
                                        QStringLiteral("Category")}}),
      own("InventoryLine",
          {to("countId", "InventoryCount", Missing::dropRow), to("productId", "Product", Missing::dropRow)}),
      own("CashCount"),
  };
}

}  // namespace

// The pointer leads into this relation's own parents list, so it lasts only as long as the
// relation and that list stay unchanged.
const ParentLink* TableRelation::link(const QString& column) const {
  for (const ParentLink& l : parents)
    if (l.column == column) return &l;
  return nullptr;
}

const QList<TableRelation>& tableRelations() {
  static const QList<TableRelation> relations = build();
  return relations;
}

// Asked for every id cell of a big snapshot: looked up, not searched.
const TableRelation* findTableRelation(const QString& table) {
  // Holds addresses of elements in the static list, which stay valid because that list is const
  // and never rebuilt.
  static const QHash<QString, const TableRelation*> byName = [] {
    QHash<QString, const TableRelation*> out;
    for (const TableRelation& r : tableRelations()) out.insert(r.table, &r);
    return out;
  }();
  return byName.value(table, nullptr);
}

QString linkedTableOfColumn(const QString& column) {
  static const QHash<QString, QString> targets = [] {
    QHash<QString, QString> out;
    // A column found in several tables is inserted again each time and the last one wins, so a
    // shared name must keep one target: customerId occurs in three tables and means Customer in
    // each.
    for (const TableRelation& r : tableRelations())
      for (const ParentLink& l : r.parents)
        if (l.form == Form::id) out.insert(l.column, l.table);
    return out;
  }();
  return targets.value(column);
}

bool isIdLinkColumn(const QString& column) {
  static const QSet<QString> columns = [] {
    QSet<QString> out;
    // refId counts here although linkedTableOfColumn gives nothing for it, as it holds an integer
    // id without a fixed table. The JSON columns itemsJson and scopeIds are in neither set.
    for (const TableRelation& r : tableRelations())
      for (const ParentLink& l : r.parents)
        if (l.form == Form::id || l.form == Form::anyTable) out.insert(l.column);
    return out;
  }();
  return columns.contains(column);
}

QStringList parentTablesOf(const QString& table) {
  QStringList out;
  const TableRelation* r = findTableRelation(table);
  if (!r) return out;
  // Both possible targets of a selector link count, so InventoryCount gives Product and Category.
  // The empty names of refId and of unused otherTable fields are skipped.
  for (const ParentLink& l : r->parents)
    for (const QString& parent : {l.table, l.otherTable})
      if (!parent.isEmpty() && parent != table && !out.contains(parent)) out << parent;
  return out;
}

// For OrderedProduct this gives transactionId IN (SELECT id FROM "Transaction" WHERE createdById =
// ?). With no parentCondition the parent's own condition is built by the same function, which ends
// at a table without an owner link. A table that has no owner link ignores parentCondition.
QString storeRowsCondition(const TableRelation& relation, const QString& parentCondition) {
  if (const ParentLink* via = relation.owner()) {
    const TableRelation* parent = findTableRelation(via->table);
    const QString condition =
        parentCondition.isEmpty() && parent ? storeRowsCondition(*parent) : parentCondition;
    return via->column + QStringLiteral(" IN (SELECT ") + (parent ? parent->keyColumn : QStringLiteral("id")) +
           QStringLiteral(" FROM ") + quotedIdentifier(via->table) + QStringLiteral(" WHERE ") + condition +
           QLatin1Char(')');
  }
  return relation.storeColumn + QStringLiteral(" = ?");
}

}  // namespace pos
