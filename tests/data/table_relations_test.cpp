#include "db_test_support.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QSet>
#include <QString>

#include "data/db/app_database.h"
#include "data/db/row_sql.h"
#include "data/db/table_relations.h"

using namespace pos;
using pos::test::DbFile;

namespace {

// column -> declared type, as the store file has the table.
QHash<QString, QString> columnsOf(AppDatabase& db, const QString& table) {
  QHash<QString, QString> out;
  for (const RowMap& r : db.select(QStringLiteral("PRAGMA table_info(") + quotedIdentifier(table) + QLatin1Char(')')))
    out.insert(r.value(QStringLiteral("name")).toString(), r.value(QStringLiteral("type")).toString().toUpper());
  return out;
}

}  // namespace

// The movers take a table's links from the relations alone: a link column
// the schema has and the relations lack would pass the wire's id and store
// checks unseen, and keep another store's id through a store file's import.
TEST(TableRelations, EveryIdColumnOfTheSchemaIsTheKeyOrALink) {
  DbFile file;
  auto db = file.open();
  for (const TableRelation& r : tableRelations()) {
    SCOPED_TRACE(r.table.toStdString());
    const auto columns = columnsOf(*db, r.table);
    ASSERT_FALSE(columns.isEmpty());
    for (auto it = columns.constBegin(); it != columns.constEnd(); ++it) {
      if (!it.key().endsWith(QLatin1String("Id")) || it.value() != QLatin1String("INTEGER")) continue;
      EXPECT_TRUE(it.key() == r.keyColumn || r.link(it.key())) << it.key().toStdString();
    }
  }
}

TEST(TableRelations, NamesOnlyColumnsAndTablesTheSchemaHas) {
  DbFile file;
  auto db = file.open();
  for (const TableRelation& r : tableRelations()) {
    SCOPED_TRACE(r.table.toStdString());
    const auto columns = columnsOf(*db, r.table);
    ASSERT_TRUE(columns.contains(r.keyColumn));
    EXPECT_EQ(r.integerKey, columns.value(r.keyColumn) == QLatin1String("INTEGER"));
    for (const QString& counter : r.counterColumns) EXPECT_EQ(columns.value(counter), QStringLiteral("INTEGER"));
    // A row names its store, or is the store's through the link it is owned by.
    EXPECT_TRUE(columns.contains(r.storeColumn) || r.owner()) << r.storeColumn.toStdString();
    if (!r.ownerLink.isEmpty()) {
      ASSERT_NE(r.owner(), nullptr);
    }
    for (const ParentLink& l : r.parents) {
      SCOPED_TRACE(l.column.toStdString());
      EXPECT_TRUE(columns.contains(l.column));
      if (l.form == ParentLink::Form::anyTable) continue;
      EXPECT_NE(findTableRelation(l.table), nullptr);
      if (l.form == ParentLink::Form::id) {
        EXPECT_EQ(columns.value(l.column), QStringLiteral("INTEGER"));
      }
      if (!l.otherTable.isEmpty()) {
        EXPECT_NE(findTableRelation(l.otherTable), nullptr);
      }
      if (!l.selector.isEmpty()) {
        EXPECT_TRUE(columns.contains(l.selector));
      }
    }
  }
}

// The wire looks a link up by its column name alone.
TEST(TableRelations, AColumnNameLinksToOneTableWhereverItIs) {
  QHash<QString, QString> seen;
  for (const TableRelation& r : tableRelations())
    for (const ParentLink& l : r.parents) {
      if (l.form != ParentLink::Form::id) continue;
      const auto it = seen.constFind(l.column);
      if (it != seen.constEnd()) {
        EXPECT_EQ(*it, l.table) << l.column.toStdString();
      }
      seen.insert(l.column, l.table);
      EXPECT_EQ(linkedTableOfColumn(l.column), l.table);
    }
}

// The store's rows of a table owned through its parent are those of the
// parent's rows of the store, on a real file.
TEST(TableRelations, StoreRowsConditionPicksTheRowsOfTheStoresParents) {
  DbFile file;
  auto db = file.open();
  db->run(QStringLiteral("INSERT INTO \"Transaction\" (id, createdById) VALUES (1, 'a'), (2, 'b')"));
  db->run(QStringLiteral("INSERT INTO \"OrderedProduct\" (id, transactionId) VALUES (10, 1), (11, 2), (12, 1)"));
  db->run(QStringLiteral("INSERT INTO \"Product\" (id, createdById) VALUES (20, 'a'), (21, 'b')"));
  const auto idsOf = [&](const QString& table) {
    QSet<qint64> ids;
    for (const RowMap& r : db->select(QStringLiteral("SELECT id FROM ") + quotedIdentifier(table) +
                                          QStringLiteral(" WHERE ") + storeRowsCondition(*findTableRelation(table)),
                                      {QStringLiteral("a")}))
      ids.insert(r.value(QStringLiteral("id")).toLongLong());
    return ids;
  };
  EXPECT_EQ(idsOf(QStringLiteral("OrderedProduct")), (QSet<qint64>{10, 12}));
  EXPECT_EQ(idsOf(QStringLiteral("Product")), (QSet<qint64>{20}));
}
