// The product search through the trigram index answers exactly what the plain
// scan answers, stays current for every writer of the connection, and is
// rebuilt when its file is gone; the store file keeps its schema.

#include "catalog_fixture.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include "catalog/product_search_index.h"
#include "catalog/spreadsheet/product_import_service.h"
#include "data/db/read_worker.h"
#include "data/like_pattern.h"
#include "sync/lan/push_row_merge.h"
#include "lan/sync/sync_change_log.h"

using namespace pos;
using namespace pos::test;

namespace {

class ProductSearchIndexTest : public CatalogFixture {
 protected:
  void SetUp() override {
    CatalogFixture::SetUp();
    reads = ReadWorker::makeFor(db);
  }
  void TearDown() override {
    index.reset();
    reads.reset();
    CatalogFixture::TearDown();
  }

  // A new index over the fixture's store, built a few rows per job, started
  // and waited for.
  bool startIndex() {
    makeIndex();
    index->start();
    return waitReady();
  }
  void makeIndex() {
    index = std::make_unique<ProductSearchIndex>(db, dir.path(), reads);
    index->setRowsPerBuildJob(3);
    productLocal->useSearchIndex(index.get());
  }
  bool waitReady() {
    return QTest::qWaitFor([this] { return index->isReady(); }, 20000);
  }
  QString indexPath() const { return dir.filePath(ProductSearchIndex::kFileName); }

  qint64 add(const QString& owner, const QString& name, const QString& barcode = {}, const QString& barcode2 = {},
             const QString& createdAt = {}) {
    ProductModel p;
    p.id = generateRowId();
    p.createdById = owner;
    p.name = name;
    p.barcode = barcode;
    p.barcode2 = barcode2;
    p.price = 100;
    p.createdAt = p.updatedAt = createdAt.isEmpty() ? QStringLiteral("2024-01-01T00:00:00.000") : createdAt;
    productLocal->insert(p);
    return p.id;
  }

  // The search as one plain statement over the whole table, the answer every
  // shortcut must give row for row.
  QList<qint64> plainScan(const ProductSearch& q) {
    const QString text = q.text.value_or(QString()).trimmed();
    QString sql = QStringLiteral(
        "SELECT \"id\" FROM \"Product\" WHERE \"createdById\" = ? AND (\"name\" LIKE ? ESCAPE '\\' OR \"barcode\" "
        "LIKE ? ESCAPE '\\' OR \"barcode2\" LIKE ? ESCAPE '\\')");
    QVariantList args{q.ownerId, containsPattern(text), containsPattern(text), containsPattern(text)};
    if (q.categoryId) {
      sql += QStringLiteral(" AND \"categoryId\" = ?");
      args << *q.categoryId;
    }
    // Column and direction come from the test's own fixed lists.
    sql += QStringLiteral(
               " ORDER BY CASE WHEN \"name\" LIKE ? ESCAPE '\\' THEN 0 ELSE 1 END, \"%1\" %2, \"id\" %2 "
               "LIMIT ? OFFSET ?")
               .arg(q.orderColumn, q.direction);
    args << prefixPattern(text) << q.limit << q.offset.value_or(0);
    QList<qint64> out;
    for (const RowMap& row : db.select(sql, args)) out << row.value(QStringLiteral("id")).toLongLong();
    return out;
  }

  static QList<qint64> idsOf(const QList<ProductModel>& rows) {
    QList<qint64> out;
    for (const auto& r : rows) out << r.id;
    return out;
  }
  ProductSearch query(const QString& text, const QString& order = QStringLiteral("createdAt"),
                      const QString& direction = QStringLiteral("DESC"), int limit = 40, int offset = 0) {
    ProductSearch q = searchFor(text);
    q.orderColumn = order;
    q.direction = direction;
    q.limit = limit;
    q.offset = offset;
    return q;
  }
  QStringList found(const QString& text) {
    QStringList out;
    for (const auto& p : productLocal->search(query(text))) out << p.name;
    return out;
  }

  // The store every comparison searches: case and accents as LIKE sees them,
  // Arabic, LIKE's special characters, barcodes, and rows that must never show.
  void fillMixedStore() {
    const QString owner = QStringLiteral("owner-1");
    const QString other = QStringLiteral("owner-2");
    int minute = 0;
    auto at = [&minute] {
      return QStringLiteral("2024-01-01T10:%1:00.000").arg(minute++ % 60, 2, 10, QLatin1Char('0'));
    };
    const QStringList names = {
        QStringLiteral("Éclair au café"),
        QStringLiteral("éclair vanille"),
        QStringLiteral("ECLAIR chocolat"),
        QStringLiteral("Crème fraîche"),
        QStringLiteral("CRÈME dessert"),
        QStringLiteral("Garçon pâtissier"),
        QStringLiteral("حليب طازج"),
        QStringLiteral("حليب بالشوكولاتة"),
        QStringLiteral("زيت زيتون"),
        QStringLiteral("Remise 50% été"),
        QStringLiteral("Prix_net 10"),
        QStringLiteral("Dossier C:\\caisse"),
        QStringLiteral("Cola 1L"),
        QStringLiteral("cola zéro"),
        QStringLiteral("Coca-Cola 33cl"),
        QStringLiteral("Pepsi \"max\""),
        QStringLiteral("ab"),
        QStringLiteral("a"),
    };
    for (int i = 0; i < names.size(); ++i)
      add(owner, names[i], QStringLiteral("6130%1").arg(i, 6, 10, QLatin1Char('0')),
          i % 3 == 0 ? QStringLiteral("99%1").arg(i, 4, 10, QLatin1Char('0')) : QString(), at());
    // Same names in another store: never in this store's answers.
    add(other, QStringLiteral("Cola 1L"), QStringLiteral("6130000012"), {}, at());
    add(other, QStringLiteral("حليب طازج"), QStringLiteral("8880001"), {}, at());
  }

  std::shared_ptr<ReadWorker> reads;
  std::unique_ptr<ProductSearchIndex> index;
};

TEST_F(ProductSearchIndexTest, AnswersExactlyWhatTheScanAnswers) {
  fillMixedStore();
  // Deleted products leave both ways, before the index is made and after.
  const qint64 gone = add(kOwner, QStringLiteral("Cola supprimé"), QStringLiteral("6139999999"));
  const qint64 goneLater = add(kOwner, QStringLiteral("Cola retirée"), QStringLiteral("6139999998"));
  productLocal->remove(gone);
  ASSERT_TRUE(startIndex());
  productLocal->remove(goneLater);

  // Cases: texts of 1 and 2 characters (scanned), accents and case as LIKE
  // treats them, Arabic, %, _, \ and quotes as literal text, barcodes.
  const QStringList texts = {
      QStringLiteral("c"),     QStringLiteral("co"),     QStringLiteral("ح"),       QStringLiteral("حل"),
      QStringLiteral("%"),     QStringLiteral("_"),      QStringLiteral("\\"),      QStringLiteral("cola"),
      QStringLiteral("COLA"),  QStringLiteral("éclair"), QStringLiteral("ÉCLAIR"),  QStringLiteral("eclair"),
      QStringLiteral("crème"), QStringLiteral("CRÈME"),  QStringLiteral("çon"),     QStringLiteral("حليب"),
      QStringLiteral("ليب ط"), QStringLiteral("زيتون"),  QStringLiteral("50%"),     QStringLiteral("50% é"),
      QStringLiteral("x_n"),   QStringLiteral("x_ne"),   QStringLiteral("prix_"),   QStringLiteral("C:\\ca"),
      QStringLiteral("\\ca"),  QStringLiteral("\"max"),  QStringLiteral("613000"),  QStringLiteral("0000012"),
      QStringLiteral("990"),   QStringLiteral("9900"),   QStringLiteral("  cola "), QStringLiteral("retiré"),
      QStringLiteral("abc"),   QStringLiteral("zzz"),    QStringLiteral("a%b"),     QStringLiteral("%%%"),
  };
  struct Order {
    QString column;
    QString direction;
  };
  const QList<Order> orders = {{QStringLiteral("createdAt"), QStringLiteral("DESC")},
                               {QStringLiteral("name"), QStringLiteral("ASC")}};
  for (const QString& text : texts) {
    for (const Order& o : orders) {
      for (const auto& [limit, offset] : QList<std::pair<int, int>>{{40, 0}, {2, 1}}) {
        const auto expected = plainScan(query(text, o.column, o.direction, limit, offset));
        const auto actual = idsOf(productLocal->search(query(text, o.column, o.direction, limit, offset)));
        EXPECT_EQ(actual, expected) << "text \"" << text.toStdString() << "\" by " << o.column.toStdString() << " "
                                    << o.direction.toStdString() << " limit " << limit << " offset " << offset;
      }
    }
  }
  // The table is not empty of answers: the comparison compares something.
  EXPECT_EQ(found(QStringLiteral("cola")),
            (QStringList{QStringLiteral("cola zéro"), QStringLiteral("Cola 1L"), QStringLiteral("Coca-Cola 33cl"),
                         QStringLiteral("ECLAIR chocolat")}));
  EXPECT_EQ(found(QStringLiteral("éclair")), QStringList{QStringLiteral("éclair vanille")});  // LIKE keeps É apart
  EXPECT_EQ(found(QStringLiteral("حليب")).size(), 2);
  EXPECT_EQ(found(QStringLiteral("x_n")), QStringList{QStringLiteral("Prix_net 10")});
}

// Texts of three characters and more are answered through the index: a row
// taken out of the index alone is no longer found, while shorter texts scan.
TEST_F(ProductSearchIndexTest, TextsOfThreeCharactersGoThroughTheIndex) {
  const qint64 id = add(kOwner, QStringLiteral("Thé vert"), QStringLiteral("6131"));
  ASSERT_TRUE(startIndex());
  EXPECT_EQ(found(QStringLiteral("thé")), QStringList{QStringLiteral("Thé vert")});
  db.run(QStringLiteral("DELETE FROM \"search_index\".\"product_search\" WHERE rowid = ?"), {id});
  EXPECT_TRUE(found(QStringLiteral("thé")).isEmpty());
  EXPECT_EQ(found(QStringLiteral("th")), QStringList{QStringLiteral("Thé vert")});
}

// A text found in a great share of the products is scanned: fetching that
// many candidates one by one would cost more than the scan.
TEST_F(ProductSearchIndexTest, ACommonTextIsScanned) {
  db.transaction([&] {
    for (int i = 0; i < 2100; ++i) add(kOwner, QStringLiteral("Biscuit %1").arg(i), QStringLiteral("6130%1").arg(i));
  });
  const qint64 rare = add(kOwner, QStringLiteral("Miel de montagne"), QStringLiteral("6139"));
  makeIndex();
  index->setRowsPerBuildJob(1000);
  index->start();
  ASSERT_TRUE(waitReady());
  ASSERT_EQ(index->candidateLimit(), 2000);
  const qint64 common =
      productLocal->search(query(QStringLiteral("biscuit"), QStringLiteral("name"), QStringLiteral("ASC"), 1))
          .value(0)
          .id;
  db.run(QStringLiteral("DELETE FROM \"search_index\".\"product_search\" WHERE rowid IN (?, ?)"), {common, rare});
  // Over the limit: the scan still finds what the index lost; under it, the index answers.
  EXPECT_EQ(
      idsOf(productLocal->search(query(QStringLiteral("biscuit"), QStringLiteral("name"), QStringLiteral("ASC"), 1))),
      QList<qint64>{common});
  EXPECT_TRUE(found(QStringLiteral("miel")).isEmpty());
}

// A common text, newest first, looks for names starting with it among the
// newest products before scanning: the same rows, in the same order, as the
// scan, whether the page fills up there (biscuit, first pages), runs past them
// (later pages), or no name starts with the text (iscuit), and with dates
// shared by many products. "sablé" and "pack" have few candidates (fetched).
TEST_F(ProductSearchIndexTest, ACommonTextAmongTheNewestAnswersWhatTheScanAnswers) {
  db.transaction([&] {
    for (int i = 0; i < 3000; ++i) {
      ProductModel p;
      p.id = generateRowId();
      p.createdById = kOwner;
      const QStringList names = {QStringLiteral("Biscuit %1"), QStringLiteral("Pack biscuit %1 sablés"),
                                 QStringLiteral("Gaufre %1"), QStringLiteral("Sablés BISCUITS %1"),
                                 QStringLiteral("Gâteau %1")};
      p.name = names[i % 5].arg(i);
      p.barcode = i % 5 == 2 ? QStringLiteral("biscuit%1").arg(i) : QStringLiteral("6130%1").arg(i);
      p.price = 100;
      if (i % 3) p.categoryId = i % 3;
      // Few distinct times: the id orders the ties.
      p.createdAt = p.updatedAt = QStringLiteral("2024-01-0%1T00:00:00.000").arg(1 + (i * 7919) % 9);
      productLocal->insert(p);
    }
  });
  add(QStringLiteral("owner-2"), QStringLiteral("Biscuit d'un autre"), QStringLiteral("6139"));
  makeIndex();
  index->setRowsPerBuildJob(1000);
  index->start();
  ASSERT_TRUE(waitReady());
  ASSERT_EQ(index->candidateLimit(), 2000);

  const QStringList texts = {QStringLiteral("biscuit"), QStringLiteral("BISCUIT"), QStringLiteral("iscuit"),
                             QStringLiteral("sablé"), QStringLiteral("pack")};
  const QList<std::pair<int, int>> pages = {{40, 0}, {2, 1}, {40, 580}, {30, 590}, {40, 2390}, {40, 2401}, {10, 5000}};
  int compared = 0;
  for (const QString& text : texts) {
    for (const QString& direction : {QStringLiteral("DESC"), QStringLiteral("ASC")}) {
      for (const std::optional<qint64> category : {std::optional<qint64>{}, std::optional<qint64>{2}}) {
        for (const auto& [limit, offset] : pages) {
          ProductSearch q = query(text, QStringLiteral("createdAt"), direction, limit, offset);
          q.categoryId = category;
          const auto expected = plainScan(q);
          const auto actual = idsOf(productLocal->search(q));
          EXPECT_EQ(actual, expected) << "text \"" << text.toStdString() << "\" " << direction.toStdString()
                                      << " category " << category.value_or(0) << " limit " << limit << " offset "
                                      << offset;
          compared += int(expected.size());
        }
      }
    }
  }
  EXPECT_GT(compared, 0);
  // The text is common: the index would hand over more candidates than the limit.
  EXPECT_GE(
      plainScan(query(QStringLiteral("iscuit"), QStringLiteral("createdAt"), QStringLiteral("DESC"), 5000)).size(),
      2000);
}

// Newest first, names starting with the text come from the name index and the
// other matches from a walk of the newest products. Row for row the scan's
// answer with the index and without: when more names start with the text than
// the page sorts itself ("lait", "l"), when the walk runs out (late pages),
// with products without a name or a date, ties on dates, a category, and
// texts in no name but in barcodes.
TEST_F(ProductSearchIndexTest, NamesStartingWithTheTextThenTheNewestAnswerWhatTheScanAnswers) {
  db.transaction([&] {
    for (int i = 0; i < 5600; ++i) {
      ProductModel p;
      p.id = generateRowId();
      p.createdById = kOwner;
      const QStringList names = {QStringLiteral("Lait entier %1"),    QStringLiteral("LAIT demi-écrémé %1"),
                                 QStringLiteral("Yaourt au lait %1"), QStringLiteral("Lait de coco %1"),
                                 QStringLiteral("Lait %1"),           QStringLiteral("Beurre %1"),
                                 QStringLiteral("Lait fermenté %1"),  QStringLiteral("Lait caillé %1")};
      if (i % 97 != 5) p.name = names[i % names.size()].arg(i);
      p.barcode = i % 11 == 0 ? QStringLiteral("lait%1").arg(i) : QStringLiteral("6130%1").arg(i);
      p.price = 100;
      if (i % 4) p.categoryId = i % 4;
      if (i % 89 != 3) p.createdAt = QStringLiteral("2024-02-0%1T00:00:00.000").arg(1 + (i * 7919) % 7);
      p.updatedAt = p.createdAt;
      productLocal->insert(p);
    }
  });
  const QStringList texts = {QStringLiteral("lait"), QStringLiteral("LAIT"),   QStringLiteral("l"),
                             QStringLiteral("ait"),  QStringLiteral("beurre"), QStringLiteral("yaourt"),
                             QStringLiteral("613"),  QStringLiteral("lait1"),  QStringLiteral("coco 1")};
  const QList<std::pair<int, int>> pages = {{40, 0}, {3, 2}, {40, 560}, {40, 1990}, {40, 3990}, {40, 4160}, {40, 5560}};
  auto compareAll = [&](const char* how) {
    int compared = 0;
    for (const QString& text : texts) {
      for (const std::optional<qint64> category : {std::optional<qint64>{}, std::optional<qint64>{3}}) {
        for (const auto& [limit, offset] : pages) {
          ProductSearch q = query(text, QStringLiteral("createdAt"), QStringLiteral("DESC"), limit, offset);
          q.categoryId = category;
          const auto expected = plainScan(q);
          EXPECT_EQ(idsOf(productLocal->search(q)), expected)
              << how << " text \"" << text.toStdString() << "\" category " << category.value_or(0) << " limit " << limit
              << " offset " << offset;
          compared += int(expected.size());
        }
      }
    }
    return compared;
  };
  EXPECT_GT(compareAll("scan"), 0);
  makeIndex();
  index->setRowsPerBuildJob(2000);
  index->start();
  ASSERT_TRUE(waitReady());
  EXPECT_GT(compareAll("index"), 0);
  // More names start with "lait" than the page sorts itself.
  EXPECT_GT(plainScan(query(QStringLiteral("lait"), QStringLiteral("createdAt"), QStringLiteral("DESC"), 5000)).size(),
            4000);
}

TEST_F(ProductSearchIndexTest, EditsImportsAndSyncAppliesShowInTheNextSearch) {
  const qint64 tea = create(product(QStringLiteral("Green tea"), QStringLiteral("6130001")));
  const qint64 soap = create(product(QStringLiteral("Soap bar"), QStringLiteral("6130002")));
  ASSERT_TRUE(startIndex());

  // A user's edit through the repository.
  Product renamed = Product::fromModel(stored(tea));
  renamed.name = QStringLiteral("Mint tea");
  ASSERT_TRUE(products->updateProduct(renamed).isSuccess());
  EXPECT_EQ(found(QStringLiteral("mint")), QStringList{QStringLiteral("Mint tea")});
  EXPECT_TRUE(found(QStringLiteral("green")).isEmpty());
  // A sale's stock change leaves the index alone and the product found.
  db.run(QStringLiteral("UPDATE \"Product\" SET \"stock\" = \"stock\" - 1 WHERE \"id\" = ?"), {tea});
  EXPECT_EQ(found(QStringLiteral("mint")), QStringList{QStringLiteral("Mint tea")});

  // A sheet import: one update, one new product.
  ProductImportService importer(db, CloudGate{}, productLocal, std::make_shared<StockMovementLocalDataSource>(db),
                                [](const QString& k) { return k; });
  SpreadsheetWorkbook wb;
  auto& sheet = wb.sheets().first();
  const QList<QStringList> rows = {
      {"name", "barcode", "barcode2", "stock", "price", "purchasePrice", "wholesalePrice", "retailUnit",
       "wholesaleUnit", "wholesaleQuantity", "quantityInCarton", "lowStockThreshold", "expiryDate", "description"},
      {"Savon d'Alep", "6130002", "", "3", "250", "80", "90", "piece", "carton", "12", "0", "0", "", ""},
      {"Huile d'argan", "6130003", "", "2", "900", "80", "90", "piece", "carton", "12", "0", "0", "", ""}};
  for (int r = 0; r < rows.size(); ++r)
    for (int c = 0; c < rows[r].size(); ++c)
      if (!rows[r][c].isEmpty()) sheet.setCell(r, c, SpreadsheetCell::ofText(rows[r][c]));
  const auto plan = importer.plan(wb, kOwner);
  ASSERT_TRUE(plan.ok());
  const auto summary = importer.run(plan, true);
  ASSERT_TRUE(summary.failure.isEmpty()) << summary.failure.toStdString();
  EXPECT_EQ(found(QStringLiteral("alep")), QStringList{QStringLiteral("Savon d'Alep")});
  EXPECT_EQ(found(QStringLiteral("argan")), QStringList{QStringLiteral("Huile d'argan")});
  EXPECT_TRUE(found(QStringLiteral("soap")).isEmpty());

  // A page pulled from the LAN host: an upsert, a new row and a delete.
  SyncChangeLog log(db, {}, pushRowMerge());
  auto change = [](const QString& op, qint64 id, const QString& name) {
    QJsonObject c{{QStringLiteral("tableName"), QStringLiteral("Product")},
                  {QStringLiteral("rowKey"), QString::number(id)},
                  {QStringLiteral("op"), op}};
    if (op == QLatin1String("upsert"))
      c.insert(QStringLiteral("row"),
               QJsonObject{{QStringLiteral("id"), id},
                           {QStringLiteral("createdById"), kOwner},
                           {QStringLiteral("name"), name},
                           {QStringLiteral("barcode"), QStringLiteral("77%1").arg(id % 1000)},
                           {QStringLiteral("stock"), 1},
                           {QStringLiteral("sold"), 0},
                           {QStringLiteral("price"), 100},
                           {QStringLiteral("updatedAt"), QStringLiteral("2030-01-01T00:00:00.000")}});
    return c;
  };
  const qint64 fresh = 424242;
  EXPECT_EQ(log.applyPulled(QJsonArray{change(QStringLiteral("upsert"), tea, QStringLiteral("Jasmine tea")),
                                       change(QStringLiteral("upsert"), fresh, QStringLiteral("Dates Deglet Nour")),
                                       change(QStringLiteral("delete"), soap, {})},
                            log.maxSeq()),
            3);
  EXPECT_EQ(found(QStringLiteral("jasmine")), QStringList{QStringLiteral("Jasmine tea")});
  EXPECT_TRUE(found(QStringLiteral("mint")).isEmpty());
  EXPECT_EQ(found(QStringLiteral("deglet")), QStringList{QStringLiteral("Dates Deglet Nour")});
  EXPECT_TRUE(found(QStringLiteral("alep")).isEmpty());
  EXPECT_TRUE(index->isReady());
}

// A file that is gone, out of date (written while no index watched) or not a
// database is rebuilt; products written during the rebuild are in it.
TEST_F(ProductSearchIndexTest, AMissingStaleOrDamagedFileIsRebuilt) {
  add(kOwner, QStringLiteral("Couscous fin"), QStringLiteral("6130001"));
  ASSERT_TRUE(startIndex());
  EXPECT_TRUE(QFile::exists(indexPath()));

  struct Case {
    const char* what;
    std::function<void()> damage;
  };
  const QList<Case> cases = {
      {"deleted file", [this] { ASSERT_TRUE(QFile::remove(indexPath())); }},
      {"stale file", [this] { add(kOwner, QStringLiteral("Semoule moyenne"), QStringLiteral("6130002")); }},
      {"not a database",
       [this] {
         QFile f(indexPath());
         ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
         f.write(QByteArray(8192, 'x'));
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    index.reset();  // detaches the file; the next writes go unwatched
    c.damage();
    makeIndex();
    index->start();
    // Written while the check or the build runs.
    const QString during = QStringLiteral("Harissa %1").arg(++n);
    add(kOwner, during, QStringLiteral("6131%1").arg(n));
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(found(QStringLiteral("couscous")), QStringList{QStringLiteral("Couscous fin")});
    EXPECT_EQ(found(during), QStringList{during});
    if (n >= 2) {
      EXPECT_EQ(found(QStringLiteral("semoule")), QStringList{QStringLiteral("Semoule moyenne")});
    }
  }
}

// A long write holding the store (an import, an index built at start) refuses
// the index's own writes busy when it starts and when it goes live: it waits
// for the write's end and goes live, noting what was written meanwhile; before
// it gave up and every search scanned for the rest of the session.
TEST_F(ProductSearchIndexTest, ALongWriteHoldingTheStoreDelaysTheIndexWithoutStoppingIt) {
  for (int i = 0; i < 12; ++i) add(kOwner, QStringLiteral("Couscous %1").arg(i), QStringLiteral("613000%1").arg(i));
  ASSERT_TRUE(startIndex());
  struct Case {
    const char* what;
    bool heldFromTheStart;  // else taken once the capture is on, held over the go-live
  };
  int n = 0;
  for (const Case& c : {Case{"at the start", true}, Case{"at the go-live", false}}) {
    SCOPED_TRACE(c.what);
    index.reset();
    ASSERT_TRUE(QFile::remove(indexPath()));
    makeIndex();
    auto write = std::make_unique<LongWrite>(db.filePath());
    if (c.heldFromTheStart) write->begin();
    index->start();
    if (!c.heldFromTheStart) {
      write->begin();
      // Built and moved into place; the replay waits for the write.
      ASSERT_TRUE(QTest::qWaitFor(
          [&] { return QFile::exists(indexPath()) && !QFile::exists(indexPath() + QStringLiteral(".new")); }, 20000));
    }
    EXPECT_FALSE(index->isReady());
    write->commit();
    write.reset();
    const QString during = QStringLiteral("Harissa %1").arg(++n);
    add(kOwner, during, QStringLiteral("6131%1").arg(n));
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(found(QStringLiteral("couscous 1")).size(), 3);
    EXPECT_EQ(found(during), QStringList{during});
  }
}

// An index file that matches the table is kept: no rebuild at the next start.
TEST_F(ProductSearchIndexTest, AMatchingFileIsKept) {
  add(kOwner, QStringLiteral("Pois chiches"), QStringLiteral("6130001"));
  ASSERT_TRUE(startIndex());
  index.reset();
  QList<ProductSearchIndex::State> states;
  makeIndex();
  QObject::connect(index.get(), &ProductSearchIndex::stateChanged, [&states](auto s) { states << s; });
  index->start();
  ASSERT_TRUE(waitReady());
  EXPECT_EQ(states,
            (QList<ProductSearchIndex::State>{ProductSearchIndex::State::checking, ProductSearchIndex::State::ready}));
  EXPECT_EQ(found(QStringLiteral("chiche")), QStringList{QStringLiteral("Pois chiches")});
}

// The index lives in its own file: the store keeps its 22 tables and 51
// triggers, with the index attached and after.
TEST_F(ProductSearchIndexTest, TheStoreFileKeepsItsSchema) {
  add(kOwner, QStringLiteral("Lentilles"), QStringLiteral("6130001"));
  ASSERT_TRUE(startIndex());
  auto countOf = [this](const char* type) {
    return count(QStringLiteral("SELECT count(*) AS n FROM \"main\".sqlite_master WHERE type = ? AND name NOT LIKE "
                                "'sqlite_%'"),
                 {QString::fromLatin1(type)});
  };
  EXPECT_EQ(countOf("table"), 22);
  EXPECT_EQ(countOf("trigger"), 51);
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) AS n FROM \"search_index\".\"product_search\"")), 1);
  index.reset();
  db.close();
  AppDatabase reopened;
  ASSERT_TRUE(reopened.openAt(dir.filePath(QStringLiteral("app_database.db"))).isSuccess());
  EXPECT_EQ(reopened
                .selectOne(QStringLiteral("SELECT count(*) AS n FROM sqlite_master WHERE type = 'table' AND name "
                                          "NOT LIKE 'sqlite_%'"))
                ->value(QStringLiteral("n")),
            QVariant(22LL));
  EXPECT_EQ(reopened.selectOne(QStringLiteral("SELECT count(*) AS n FROM sqlite_master WHERE type = 'trigger'"))
                ->value(QStringLiteral("n")),
            QVariant(51LL));
  // Nothing of the index is left on the connection once it is gone.
  EXPECT_FALSE(reopened.selectOne(QStringLiteral("SELECT 1 FROM temp.sqlite_master LIMIT 1")).has_value());
}

TEST(ProductSearchIndexText, ThreeCharactersAndALiteralPhrase) {
  struct Case {
    QString text;
    bool narrows;
    QString match;
  };
  const QList<Case> cases = {
      {QStringLiteral("ab"), false, QStringLiteral("\"ab\"")},
      {QStringLiteral("abc"), true, QStringLiteral("\"abc\"")},
      {QStringLiteral("حل"), false, QStringLiteral("\"حل\"")},
      {QStringLiteral("حلب"), true, QStringLiteral("\"حلب\"")},
      {QString::fromUcs4(U"🍞🥛"), false, QString::fromUcs4(U"\"🍞🥛\"")},  // two characters, four UTF-16 units
      {QStringLiteral("a\"b"), true, QStringLiteral("\"a\"\"b\"")},
      {QStringLiteral("x OR y*"), true, QStringLiteral("\"x OR y*\"")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProductSearchIndex::narrows(c.text), c.narrows) << c.text.toStdString();
    EXPECT_EQ(ProductSearchIndex::matchExpression(c.text), c.match) << c.text.toStdString();
  }
}

}  // namespace

// A text in more products than are fetched at once, none of them among the
// newest: the index's ids are read in two steps, the second going on after
// the first, and the page is the scan's row for row.
TEST_F(ProductSearchIndexTest, CandidatesReadInTwoStepsAnswerWhatTheScanAnswers) {
  db.transaction([&] {
    for (int i = 0; i < 1700; ++i)
      add(kOwner, QStringLiteral("Pot de miel %1").arg(i), QStringLiteral("6130%1").arg(i), {},
          QStringLiteral("2023-0%1-01T00:00:00.000").arg(1 + i % 9));
    for (int i = 0; i < 2000; ++i)
      add(kOwner, QStringLiteral("Confiture %1").arg(i), QStringLiteral("6131%1").arg(i), {},
          QStringLiteral("2024-0%1-01T00:00:00.000").arg(1 + i % 9));
  });
  add(QStringLiteral("owner-2"), QStringLiteral("Miel d'un autre"));
  makeIndex();
  index->setRowsPerBuildJob(1000);
  index->start();
  ASSERT_TRUE(waitReady());
  ASSERT_EQ(index->candidateLimit(), 2000);
  const QList<std::pair<int, int>> pages = {{40, 0}, {40, 1480}, {30, 1495}, {40, 1660}, {40, 1690}};
  for (const QString& text : {QStringLiteral("miel"), QStringLiteral("de mi")})
    for (const QString& order : {QStringLiteral("createdAt"), QStringLiteral("name")})
      for (const QString& direction : {QStringLiteral("DESC"), QStringLiteral("ASC")})
        for (const auto& [limit, offset] : pages) {
          const ProductSearch q = query(text, order, direction, limit, offset);
          const QList<qint64> expected = plainScan(q);
          EXPECT_FALSE(expected.isEmpty());
          EXPECT_EQ(idsOf(productLocal->search(q)), expected)
              << text.toStdString() << " " << order.toStdString() << " " << direction.toStdString() << " " << offset;
        }
  // The page came from the index: a product it lost is not on it.
  const QList<qint64> first = idsOf(productLocal->search(query(QStringLiteral("miel"))));
  ASSERT_FALSE(first.isEmpty());
  db.run(QStringLiteral("DELETE FROM \"search_index\".\"product_search\" WHERE rowid = ?"), {first.first()});
  EXPECT_FALSE(idsOf(productLocal->search(query(QStringLiteral("miel")))).contains(first.first()));
}
