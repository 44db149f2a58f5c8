#pragma once
// How the store's tables link, written once: each captured table's key, the
// columns that point at a row of another table, how a row is known to be a
// store's own, and the counter columns whose changes add up rather than
// replace. Change capture, the LAN push, the snapshot, the store file's
// import and the cloud mirror read it, so a column added here is handled by
// all of them.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace pos {

struct ParentLink {
  // How the column holds its reference.
  enum class Form {
    id,        // one integer id of `table`
    idList,    // a JSON array of ids of `table`, or of `otherTable` when `selector` holds `selectorValue`
    itemIds,   // a JSON array of objects whose "productId" member is an id of `table`
    anyTable,  // an integer id of a table named by another column (StockMovement.refId): no fixed parent
  };
  // What the import of another store's file, which gives every row a new id,
  // does when the parent is not among the rows it brought.
  enum class Missing {
    dropRow,   // the row means nothing without it
    clear,     // the link becomes null (for an id list: the ids left out)
    keepOld,   // the old id stays (a sale line keeps naming the product it sold)
  };
  QString column;
  QString table;
  Form form = Form::id;
  Missing missing = Missing::clear;
  QString selector;
  QString selectorValue;
  QString otherTable;
  bool operator==(const ParentLink&) const = default;
};

struct TableRelation {
  QString table;
  QString keyColumn;
  bool integerKey = true;      // User and LocalUser are keyed by text
  QStringList counterColumns;  // the first gives delta1, the second delta2
  QList<ParentLink> parents;
  // The column naming the store the row belongs to ("id" for the store's own
  // User row). A row of a table with an `ownerLink` may lack it; the row then
  // belongs to the store of its parent, through that link.
  QString storeColumn;
  QString ownerLink;

  const ParentLink* link(const QString& column) const;
  // The link a row without `storeColumn` is owned through; none for most tables.
  const ParentLink* owner() const { return ownerLink.isEmpty() ? nullptr : link(ownerLink); }
  // Whether every row names its store itself (storeColumn is never absent).
  bool namesStoreAlways() const { return ownerLink.isEmpty() && storeColumn != QLatin1String("createdById"); }
};

// The seventeen captured tables in capture order, which is also the order a
// snapshot fills them in.
const QList<TableRelation>& tableRelations();
const TableRelation* findTableRelation(const QString& table);

// The parent table of an id link column of any table ("productId" -> "Product"),
// empty for a column that is no such link. Every table that has a column of
// that name points at the same table.
QString linkedTableOfColumn(const QString& column);
// Whether some table has a link column of this name that holds one integer id
// (an id link or an anyTable link).
bool isIdLinkColumn(const QString& column);

// The tables whose rows the table's links point at, itself left out.
QStringList parentTablesOf(const QString& table);

// The SQL condition choosing a table's rows of one store, with one "?" for
// the store id. A table owned through a parent takes the parent's rows, by
// `parentCondition` when given (the parent's own condition, its "?"s
// included).
QString storeRowsCondition(const TableRelation& relation, const QString& parentCondition = {});

}  // namespace pos
