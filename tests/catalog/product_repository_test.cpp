// Product and category repositories: search, barcodes, stock on create and
// update, the offline queue and reconciliation with the cloud.

#include "catalog_fixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QTest>
#include <algorithm>
#include <sqlite3.h>

#include "catalog/catalog_input.h"
#include "catalog/category_list_notifier.h"

namespace pos::test {
namespace {

using ProductRepositoryTest = CatalogFixture;

// Three of the four names contain "cola"; two begin with it whatever the case, and "Coca cola" has
// it further on. Reversing the direction turns the order inside each group but not the groups
// themselves, so "Coca cola" stays last both times.
TEST_F(ProductRepositoryTest, NamesThatBeginWithTheTextComeFirstInEitherOrder) {
  create(product(QStringLiteral("Coca cola")));
  create(product(QStringLiteral("Cola 1L")));
  create(product(QStringLiteral("Fanta")));
  create(product(QStringLiteral("cola zero")));
  for (const char* dir : {"DESC", "ASC"}) {
    // The outer spaces must be trimmed before matching: no stored name contains the text with
    // them, so an untrimmed search would find nothing.
    ProductSearch q = searchFor(QStringLiteral("  cola "));
    q.direction = QString::fromLatin1(dir);
    const QStringList found = names(q);
    // Stops the test before found.last(), which needs a list that is not empty.
    ASSERT_EQ(found.size(), 3) << dir;
    EXPECT_EQ(found.last(), QStringLiteral("Coca cola")) << dir;
    // Positions 0 and 1 belong to the two names that begin with the text. Which of them leads
    // depends on the direction, so it is left open here.
    EXPECT_TRUE(found.indexOf(QStringLiteral("Cola 1L")) < 2 && found.indexOf(QStringLiteral("cola zero")) < 2) << dir;
  }
  // Within a group the requested order holds (newest first by default).
  EXPECT_EQ(names(searchFor(QStringLiteral("cola"))).first(), QStringLiteral("cola zero"));
  EXPECT_EQ(names(searchFor(QStringLiteral("   "))).size(), 4);  // blank text: no filter
}

// Each special character has a near twin without it, such as "a_b" and "axb". Read as LIKE
// wildcards, "%" and "_" would each match all eight names instead of one.
TEST_F(ProductRepositoryTest, SearchTextMatchesSpecialCharactersLiterally) {
  for (const char* n : {"100% juice", "1000 juice", "a_b", "axb", "back\\slash", "backslash", "O'Hara", "Ohara"})
    create(product(QString::fromUtf8(n)));
  // The text typed and the one name it may find. "\\" is a single backslash once compiled, and the
  // quote cases fail if the text ever ends an SQL string early.
  const struct {
    const char* text;
    const char* only;
  } cases[] = {{"%", "100% juice"}, {"_", "a_b"}, {"\\", "back\\slash"}, {"'", "O'Hara"}, {"O'H", "O'Hara"}};
  for (const auto& c : cases) {
    const QStringList found = names(searchFor(QString::fromUtf8(c.text)));
    // Comparing the whole list checks both sides at once: the wanted name is found and its twin is
    // not.
    EXPECT_EQ(found, QStringList{QString::fromUtf8(c.only)}) << c.text;
  }
}

// SQL parameters can carry values but not a column name or ASC/DESC, so these two strings have to
// be recognised before a statement uses them. An unknown one gives a failure, not a fallback to
// some default order.
TEST_F(ProductRepositoryTest, OrderColumnAndDirectionComeFromTheFixedList) {
  create(product(QStringLiteral("Tea")));
  // The pairs separate the two checks: a bad column with a good direction, a good column with a
  // bad direction, then an expression that is valid SQL but names no column.
  for (const auto& [column, dir] :
       {std::pair{"name; DROP TABLE \"Product\"", "ASC"}, std::pair{"name", "ASC; DELETE FROM \"Product\""},
        std::pair{"(SELECT 1)", "DESC"}}) {
    ProductSearch q = searchFor(QStringLiteral("t"));
    q.orderColumn = QString::fromLatin1(column);
    q.direction = QString::fromLatin1(dir);
    EXPECT_TRUE(products->search(q).isFailure()) << column << dir;
  }
  // The count needs the table to exist and the row to be in it, so 1 shows that neither the DROP
  // nor the DELETE ran.
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM \"Product\"")), 1);
  ProductSearch byName = searchFor(QStringLiteral("t"));
  byName.orderColumn = QStringLiteral("name");
  // Lower case on purpose: the direction is accepted in this form too, so a caller need not send
  // "ASC".
  byName.direction = QStringLiteral("asc");
  EXPECT_EQ(names(byName), QStringList{QStringLiteral("Tea")});
}

TEST_F(ProductRepositoryTest, FindsByEitherBarcodeAndNeverQueriesABlankCode) {
  Product p = product(QStringLiteral("Milk"), QStringLiteral("111"));
  p.barcode2 = QStringLiteral("222");
  const qint64 id = create(p);
  // "222" is stored in barcode2 and "111" in barcode; both must lead to the same product.
  EXPECT_EQ(products->findByBarcode(kOwner, QStringLiteral("222")).data()->id, id);
  EXPECT_EQ(products->findByBarcode(kOwner, QStringLiteral("111")).data()->id, id);
  // The same code asked for another owner finds nothing: a barcode identifies a product only
  // within its store.
  EXPECT_FALSE(products->findByBarcode(QStringLiteral("other-store"), QStringLiteral("111")).data());
  EXPECT_FALSE(products->findByBarcode(kOwner, QStringLiteral(" 111")).data());  // looked up as given

  // Without the table any query fails: blank codes must answer none before one.
  db.exec(QStringLiteral("DROP TABLE \"Product\""));
  for (const char* blank : {"", "   ", "\t"}) {
    const auto r = products->findByBarcode(kOwner, QString::fromLatin1(blank));
    ASSERT_TRUE(r.isSuccess()) << blank;
    EXPECT_FALSE(r.data());
  }
  // The control for the loop above: a real code does reach the missing table and fails, so the
  // blank codes succeeded without running a query.
  EXPECT_TRUE(products->findByBarcode(kOwner, QStringLiteral("111")).isFailure());
}

// A shop's catalogue leaves the second code empty on nearly every product.
// Once the file's statistics say so (ANALYZE), a lookup must still step
// through the codes' indexes, not walk the catalogue at every scan (30 ms at
// 100 000 products, hundreds when a sale has just been written).
TEST_F(ProductRepositoryTest, ABarcodeLookupStaysOnTheIndexesWhenNearlyNoProductHasASecondCode) {
  // Large enough that walking the catalogue takes far more steps than the limit of 50 used below.
  constexpr int kProducts = 2000;
  // Row i gets id 1000 + i and the code "613" followed by i padded to ten digits: i = 1234 gives
  // id 2234 and code 6130000001234. One transaction spares a commit for each row.
  db.transaction([&] {
    for (int i = 0; i < kProducts; ++i)
      db.run(QStringLiteral("INSERT INTO \"Product\" (id, createdById, name, barcode, barcode2, stock) VALUES "
                            "(?, ?, ?, ?, ?, 5)"),
             {1000 + i, kOwner, QStringLiteral("Item %1").arg(i), QStringLiteral("613%1").arg(i, 10, 10, QChar(u'0')),
              QString()});
  });
  // Has to run before the update below, so that the stored statistics describe a catalogue in
  // which no product has a second code.
  db.exec(QStringLiteral("ANALYZE"));
  // Row i = 7 becomes the single product with a second code. The statistics are not refreshed, so
  // the planner still works from the earlier picture.
  db.run(QStringLiteral("UPDATE \"Product\" SET barcode2 = '222' WHERE id = 1007"));
  db.close();  // as the program meets them: in a file analyzed before it opened
  ASSERT_TRUE(openStore());
  productLocal = std::make_shared<ProductLocalDataSource>(db);

  // The steps of full scans each statement took, read as it ends.
  QList<int> scanSteps;
  // SQLite calls the lambda as each statement finishes, handing it the statement and the address
  // of scanSteps. The lambda captures nothing because it must convert to a plain C function
  // pointer.
  sqlite3_trace_v2(
      db.db(), SQLITE_TRACE_PROFILE,
      [](unsigned, void* out, void* stmt, void*) -> int {
        // The final 1 resets the counter after reading it. Without that, a prepared statement that
        // is run again would add its earlier steps to the new count.
        static_cast<QList<int>*>(out)->append(
            sqlite3_stmt_status(static_cast<sqlite3_stmt*>(stmt), SQLITE_STMTSTATUS_FULLSCAN_STEP, 1));
        return 0;
      },
      &scanSteps);
  // Tells whether a statement since the last call scanned more than 50 steps, then empties the
  // list so that each check judges its own lookup. The limit leaves room for short scans over a
  // handful of rows.
  const auto walkedTheCatalogue = [&] {
    const bool walked = std::any_of(scanSteps.begin(), scanSteps.end(), [](int steps) { return steps > 50; });
    scanSteps.clear();
    return walked;
  };
  // One hit through each column and one miss. The miss matters as well: it has to search both
  // columns before it can answer, and must still not walk the table.
  const struct {
    const char* code;
    qint64 id;  // 0: no product
  } cases[] = {{"6130000001234", 2234}, {"222", 1007}, {"6139999999999", 0}};
  for (const auto& c : cases) {
    const auto found = productLocal->findByBarcode(kOwner, QString::fromLatin1(c.code));
    EXPECT_EQ(found ? found->id : 0, c.id) << c.code;
    EXPECT_FALSE(walkedTheCatalogue()) << c.code;
  }
  // Three codes are asked and two exist. The result is keyed by the code asked for, so product
  // 1007 is found under "222" although its first code is 6130000000007.
  const auto many = productLocal->findByBarcodes(
      kOwner, {QStringLiteral("6130000000005"), QStringLiteral("222"), QStringLiteral("6139999999999")});
  EXPECT_EQ(many.size(), 2);
  EXPECT_EQ(many.value(QStringLiteral("222")).id, 1007);
  EXPECT_FALSE(walkedTheCatalogue());
  // The callback writes into scanSteps, a local of this test. It must be removed before the list
  // goes out of scope, or a later statement on this connection would write to freed memory.
  sqlite3_trace_v2(db.db(), 0, nullptr, nullptr);
}

// A movement is written when the opening stock differs from zero, negative stock included, so
// three products leave two rows.
TEST_F(ProductRepositoryTest, CreateWritesOneOpeningMovementOnlyForStock) {
  const qint64 withStock = create(product(QStringLiteral("Rice"), {}, 12));
  const qint64 without = create(product(QStringLiteral("Salt"), {}, 0));
  const qint64 negative = create(product(QStringLiteral("Oil"), {}, -3));
  // Sorting by product id makes the row positions predictable: the checks below expect the product
  // with 12 first and the negative one second.
  const auto rows = db.select(QStringLiteral("SELECT * FROM \"StockMovement\" ORDER BY \"productId\""));
  ASSERT_EQ(rows.size(), 2);
  const RowMap& m = rows[0];
  EXPECT_EQ(m["productId"].toLongLong(), withStock);
  EXPECT_EQ(m["type"].toString(), QStringLiteral("opening"));
  EXPECT_EQ(m["quantity"].toLongLong(), 12);
  // An opening movement starts from nothing: 0 before, plus a quantity of 12, gives 12 after.
  EXPECT_EQ(m["stockBefore"].toLongLong(), 0);
  EXPECT_EQ(m["stockAfter"].toLongLong(), 12);
  EXPECT_EQ(m["refType"].toString(), QStringLiteral("product"));
  EXPECT_EQ(m["refId"].toLongLong(), withStock);
  EXPECT_EQ(rows[1]["productId"].toLongLong(), negative);
  // The quantity keeps its sign, so a product created at -3 has a movement of -3.
  EXPECT_EQ(rows[1]["quantity"].toLongLong(), -3);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM \"StockMovement\" WHERE \"productId\" = ?"), {without}), 0);
}

TEST_F(ProductRepositoryTest, UpdateKeepsStoredStockAndSoldAndStampsANewTime) {
  Product p = product(QStringLiteral("Bread"), QStringLiteral("5"), 10);
  p.updatedAt = QStringLiteral("2020-01-01T00:00:00.000");
  const qint64 id = create(p);
  // A sale lands after the editor loaded the product.
  db.run(QStringLiteral("UPDATE \"Product\" SET \"stock\" = 7, \"sold\" = 3 WHERE \"id\" = ?"), {id});
  // This copy already holds the sale's counts, so the next two lines put back the old ones, 10 and
  // 0, to act as an editor that was opened before the sale.
  Product edited = Product::fromModel(stored(id));
  edited.stock = 10;
  edited.sold = 0;
  edited.name = QStringLiteral("Bread 250g");
  edited.price = 120;
  ASSERT_TRUE(products->updateProduct(edited).isSuccess());
  const ProductModel after = stored(id);
  // 7 and not the 10 sent with the edit: an update writes the name and price but leaves the counts
  // to the row. Taking the edit's value would undo the sale.
  EXPECT_EQ(after.stock, 7);
  EXPECT_EQ(after.sold, 3);
  EXPECT_EQ(after.name, QStringLiteral("Bread 250g"));
  EXPECT_EQ(after.price, 120);
  // Timestamps in this fixed format, widest unit first, sort as text in the order of time, so a
  // string comparison is enough.
  EXPECT_GT(*after.updatedAt, QStringLiteral("2020-01-01T00:00:00.000"));
}

TEST_F(ProductRepositoryTest, OfflineCloudWritesEachQueueOneCriticalAction) {
  online = false;
  const qint64 id = create(product(QStringLiteral("Sugar"), {}, 4));
  Product edited = Product::fromModel(stored(id));
  edited.price = 150;
  ASSERT_TRUE(products->updateProduct(edited).isSuccess());
  ASSERT_TRUE(products->deleteProduct(id).isSuccess());
  const auto actions = queued();
  // The three writes concern one product, yet each keeps its own action; the later delete does not
  // absorb the create and the update.
  ASSERT_EQ(actions.size(), 3);
  const QStringList methods{actions[0].method, actions[1].method, actions[2].method};
  EXPECT_TRUE(methods.contains(QStringLiteral("createProduct")) && methods.contains(QStringLiteral("updateProduct")) &&
              methods.contains(QStringLiteral("deleteProduct")));
  // The parameter's form depends on the method: a delete carries the bare id as text, while create
  // and update carry a JSON object with the id inside.
  for (const auto& a : actions) {
    EXPECT_EQ(a.repository, QStringLiteral("ProductRepositoryImpl"));
    EXPECT_TRUE(a.isCritical);
    if (a.method == QLatin1String("deleteProduct"))
      EXPECT_EQ(a.param, QString::number(id));
    else
      EXPECT_EQ(QJsonDocument::fromJson(a.param.toUtf8()).object().value(QStringLiteral("id")).toInteger(), id);
  }
  // While offline the writes exist in the local queue alone; no product document has reached the
  // server.
  EXPECT_TRUE(server->documents(QStringLiteral("Product")).isEmpty());
}

TEST_F(ProductRepositoryTest, OnlineWritesReachTheCloudAndLeaveNothingQueued) {
  online = true;
  const qint64 id = create(product(QStringLiteral("Tea"), QStringLiteral("42"), 5));
  EXPECT_TRUE(queued().isEmpty());
  ASSERT_TRUE(server->document(documentRef(QStringLiteral("Product"), id)).has_value());
  // The cloud's counts are never overwritten by an edit.
  server->putDocument(documentRef(QStringLiteral("Product"), id), [&] {
    auto m = stored(id).toMap();
    // The local row still says 5. Giving the cloud 9 makes the two differ, so the check after the
    // edit can tell which count survived.
    m.insert(QStringLiteral("stock"), 9);
    return m;
  }());
  Product edited = Product::fromModel(stored(id));
  edited.price = 130;
  ASSERT_TRUE(products->updateProduct(edited).isSuccess());
  const RowMap doc = *server->document(documentRef(QStringLiteral("Product"), id));
  EXPECT_EQ(doc.value(QStringLiteral("price")).toLongLong(), 130);
  // The edit sent the new price but not the local stock of 5, so counts changed elsewhere are
  // kept.
  EXPECT_EQ(doc.value(QStringLiteral("stock")).toLongLong(), 9);
  ASSERT_TRUE(products->deleteProduct(id).isSuccess());
  EXPECT_FALSE(server->document(documentRef(QStringLiteral("Product"), id)).has_value());
  EXPECT_TRUE(queued().isEmpty());
}

// With cloud mode off, writes are not queued for later either; this differs from being offline in
// cloud mode, where each write leaves an action.
TEST_F(ProductRepositoryTest, StandaloneWritesStayLocalAndQueueNothing) {
  syncedClock->setCloudModeActive(false);
  const qint64 id = create(product(QStringLiteral("Soap"), {}, 2));
  ASSERT_TRUE(products->deleteProduct(id).isSuccess());
  EXPECT_TRUE(queued().isEmpty());
}

// Three local rows meet a cloud list with one entry. The rows named by a waiting action must come
// through untouched, while the row without one follows the cloud.
TEST_F(ProductRepositoryTest, ReconcileLeavesQueuedIdsAlone) {
  online = false;
  const qint64 queuedCreate = create(product(QStringLiteral("Queued new")));
  syncedClock->setCloudModeActive(false);  // these two stay out of the queue
  const qint64 plain = create(product(QStringLiteral("Plain")));
  const qint64 edited = create(product(QStringLiteral("Edited")));
  syncedClock->setCloudModeActive(true);
  Product e = Product::fromModel(stored(edited));
  e.name = QStringLiteral("Edited here");
  ASSERT_TRUE(products->updateProduct(e).isSuccess());  // queued update

  // The copy gets a far later time so that it would win on age alone; what protects the local name
  // is the queued update.
  ProductModel cloudEdited = stored(edited);
  cloudEdited.name = QStringLiteral("Edited in the cloud");
  cloudEdited.updatedAt = QStringLiteral("2999-01-01T00:00:00.000");
  // The last argument is true here, and a local row missing from the cloud's list is then deleted.
  // "Queued new" is missing as well but is spared by its queued create.
  const auto counts = products->reconcile(productLocal->listByOwner(kOwner), {cloudEdited}, true);
  ASSERT_TRUE(counts.isSuccess());
  EXPECT_EQ(stored(edited).name, QStringLiteral("Edited here"));       // named by a queued action
  EXPECT_EQ(stored(queuedCreate).name, QStringLiteral("Queued new"));  // created offline: kept
  EXPECT_FALSE(productLocal->getById(plain).has_value());              // gone from the cloud
  // The one change is the removal of "Plain"; the two rows left alone are not counted.
  EXPECT_EQ(counts.data().changed, 1);
}

TEST_F(ProductRepositoryTest, NewerCloudRowWinsButKeepsLocalCountsWhileTheQueueIsBusy) {
  // Creating the product outside cloud mode keeps the queue empty, which the first reconcile below
  // depends on.
  syncedClock->setCloudModeActive(false);
  const qint64 id = create(product(QStringLiteral("Jam"), {}, 5));
  syncedClock->setCloudModeActive(true);
  ProductModel cloud = stored(id);
  cloud.name = QStringLiteral("Jam 500g");
  cloud.stock = 2;
  cloud.updatedAt = QStringLiteral("2999-01-01T00:00:00.000");
  ASSERT_TRUE(products->reconcile({stored(id)}, {cloud}, false).isSuccess());
  EXPECT_EQ(stored(id).name, QStringLiteral("Jam 500g"));
  // With nothing queued, the newer cloud row is taken whole, so the stock goes from 5 to 2.
  EXPECT_EQ(stored(id).stock, 2);

  online = false;
  create(product(QStringLiteral("Other")));  // something waits in the queue now
  cloud.name = QStringLiteral("Jam 1kg");
  cloud.stock = 40;
  cloud.updatedAt = QStringLiteral("2999-06-01T00:00:00.000");
  // The waiting action concerns another product, yet it is enough to hold back the counts: the
  // name follows the cloud, while the stock stays at 2 instead of becoming 40.
  ASSERT_TRUE(products->reconcile({stored(id)}, {cloud}, false).isSuccess());
  EXPECT_EQ(stored(id).name, QStringLiteral("Jam 1kg"));
  EXPECT_EQ(stored(id).stock, 2);
}

// Online while the mirror is not live, a code not found here is answered at
// once (none) and looked up in the cloud afterwards: the cloud's product is
// stored here, the listeners hear it, and the next lookup finds it. Live, the
// local table is the answer.
TEST_F(ProductRepositoryTest, OnlineBarcodeLookupStoresACloudOnlyProduct) {
  online = true;
  // This product is put on the server and not in the local table, so a lookup can find it here
  // only after the cloud's copy has been stored.
  ProductModel p = ProductModel::fromEntity(product(QStringLiteral("Cloud only"), QStringLiteral("777")));
  putCloudProduct(p);
  ProductModel live = ProductModel::fromEntity(product(QStringLiteral("Cloud too"), QStringLiteral("778")));
  putCloudProduct(live);
  QObject screen;
  int heard = 0;
  products->listenCloud(&screen, [&] { ++heard; });

  mirrorLive = true;
  // Asked while the mirror is live, so a miss is final and starts no cloud lookup; the last check
  // of the test confirms that nothing was stored.
  EXPECT_FALSE(products->findByBarcode(kOwner, QStringLiteral("778")).data());
  mirrorLive = false;
  const auto found = products->findByBarcode(kOwner, QStringLiteral("777"));
  ASSERT_TRUE(found.isSuccess());
  EXPECT_FALSE(found.data()) << "answered from here, without waiting for the cloud";
  // The cloud's answer arrives through the event loop, which this wait keeps running; a plain
  // sleep would block it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return stored(p.id).name == QStringLiteral("Cloud only"); }, 5000));
  EXPECT_EQ(heard, 1);
  const auto again = products->findByBarcode(kOwner, QStringLiteral("777"));
  ASSERT_TRUE(again.isSuccess() && again.data());
  EXPECT_EQ(again.data()->id, p.id);
  EXPECT_FALSE(productLocal->getById(live.id).has_value()) << "asked while the mirror was live";
}

// The cloud's copy of a row read here comes later, off the caller's thread:
// a newer one replaces the row, one older than this device's goes up, and
// one the cloud lacks deletes nothing here. The ids asked in one turn of the
// event loop are read together.
TEST_F(ProductRepositoryTest, OnlineReadsByIdAnswerHereAndMergeTheCloudsCopyLater) {
  // Gives each product a fixed time in 2026, so that the cloud copies dated 2999 and 2000 are
  // clearly newer and older than the local rows.
  auto made = [&](const QString& name) {
    Product p = product(name);
    p.createdAt = p.updatedAt = QStringLiteral("2026-01-01T10:00:00.000");
    return create(p);
  };
  syncedClock->setCloudModeActive(false);
  const qint64 renamed = made(QStringLiteral("Jam"));
  const qint64 editedHere = made(QStringLiteral("Tea"));
  const qint64 onlyHere = made(QStringLiteral("Salt"));
  syncedClock->setCloudModeActive(true);
  ProductModel newer = stored(renamed);
  newer.name = QStringLiteral("Jam 1kg");
  newer.updatedAt = QStringLiteral("2999-01-01T00:00:00.000");
  putCloudProduct(newer);
  ProductModel older = stored(editedHere);
  older.name = QStringLiteral("Old tea");
  older.updatedAt = QStringLiteral("2000-01-01T00:00:00.000");
  putCloudProduct(older);
  online = true;
  // The counter is compared with this starting value because only the reads made from here on
  // matter.
  const int before = products->cloudReadsFinished();
  // The loop does not return to the event loop between calls, so the three ids fall in one turn
  // and can share a single cloud read.
  for (qint64 id : {renamed, editedHere, onlyHere})
    EXPECT_EQ(products->getById(id).data()->id, id);
  EXPECT_EQ(stored(renamed).name, QStringLiteral("Jam")) << "answered from here first";
  ASSERT_TRUE(QTest::qWaitFor([&] { return products->cloudReadsFinished() > before; }, 5000));
  EXPECT_EQ(stored(renamed).name, QStringLiteral("Jam 1kg"));
  EXPECT_TRUE(productLocal->getById(onlyHere).has_value());
  // Sending the newer local row up is a separate step that may end after the read does, so it
  // needs its own wait.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto doc = server->document(documentRef(QStringLiteral("Product"), editedHere));
        return doc && doc->value(QStringLiteral("name")).toString() == QStringLiteral("Tea");
      },
      5000))
      << "the row newer here went up";
  EXPECT_EQ(products->cloudReadsFinished(), before + 1) << "one read for the three";
}

// A keystroke of the product search never waits on the cloud nor writes,
// even online while the mirror is not live: the pulls bring cloud changes.
TEST_F(ProductRepositoryTest, AnOnlineSearchReadsOnlyTheLocalRowsAndWritesNothing) {
  syncedClock->setCloudModeActive(false);
  const qint64 id = create(product(QStringLiteral("Jam"), {}, 5));
  syncedClock->setCloudModeActive(true);
  // A newer cloud version of a local row, and below it a product known to the cloud alone: a
  // search that read the cloud would show or store one of them.
  ProductModel newer = stored(id);
  newer.name = QStringLiteral("Jam 1kg");
  newer.updatedAt = QStringLiteral("2999-01-01T00:00:00.000");
  putCloudProduct(newer);
  ProductModel cloudOnly = ProductModel::fromEntity(product(QStringLiteral("Jam jar"), QStringLiteral("778")));
  putCloudProduct(cloudOnly);
  online = true;
  server->failNext(CloudOp::query, cloud_code::kUnavailable, 1);  // a cloud read would take it
  EXPECT_EQ(names(searchFor(QStringLiteral("jam"))), QStringList{QStringLiteral("Jam")});
  EXPECT_EQ(stored(id).name, QStringLiteral("Jam"));
  EXPECT_FALSE(productLocal->getById(cloudOnly.id).has_value());
  // The fault was set for a single query. This direct query fails, so it was the first to reach
  // the server, and the search before it sent none.
  EXPECT_TRUE(store.query(CloudQuery(QStringLiteral("Product")), ReadSource::serverThenCache, {}).isFailure())
      << "the fault meant for a search's cloud read is still waiting";
}

using CategoryRepositoryTest = CatalogFixture;

TEST_F(CategoryRepositoryTest, SearchEscapesLikeTheProductSearch) {
  for (const char* n : {"50% off", "500 off", "a_b", "axb"}) {
    Category c;
    c.createdById = kOwner;
    c.name = QString::fromLatin1(n);
    ASSERT_TRUE(CreateCategoryUseCase(categories).call(c).isSuccess());
  }
  // Hides the fixture's names(), which searches products; this one lists category names in
  // ascending order.
  auto names = [&](const QString& text) {
    QStringList out;
    const auto r = categories->list(kOwner, text, 100, std::nullopt, QStringLiteral("name"), QStringLiteral("ASC"));
    for (const auto& c : r.data()) out << c.name;
    return out;
  };
  EXPECT_EQ(names(QStringLiteral("%")), QStringList{QStringLiteral("50% off")});
  EXPECT_EQ(names(QStringLiteral("_")), QStringList{QStringLiteral("a_b")});
  EXPECT_EQ(names(QString()).size(), 4);
  // The order column is checked for categories too: "name--" is refused, although it starts with a
  // valid column name.
  EXPECT_TRUE(categories->list(kOwner, {}, 100, {}, QStringLiteral("name--"), QStringLiteral("ASC")).isFailure());
}

TEST_F(CategoryRepositoryTest, EditsStampANewTimeAndOfflineWritesQueue) {
  online = false;
  Category c;
  c.createdById = kOwner;
  c.name = QStringLiteral("Drinks");
  c.createdAt = c.updatedAt = QStringLiteral("2020-01-01T00:00:00.000");
  const qint64 id = CreateCategoryUseCase(categories).call(c).data();
  // The category sent for the update still carries the 2020 times, so the later updatedAt found
  // below has to come from the update itself.
  c.id = id;
  c.name = QStringLiteral("Cold drinks");
  ASSERT_TRUE(UpdateCategoryUseCase(categories).call(c).isSuccess());
  const auto row = db.selectOne(QStringLiteral("SELECT * FROM \"Category\" WHERE \"id\" = ?"), {id});
  EXPECT_EQ(row->value(QStringLiteral("name")).toString(), QStringLiteral("Cold drinks"));
  EXPECT_GT(row->value(QStringLiteral("updatedAt")).toString(), QStringLiteral("2020-01-01T00:00:00.000"));
  // The creation time passed in by the caller is kept, both when the row is made and when it is
  // edited.
  EXPECT_EQ(row->value(QStringLiteral("createdAt")).toString(), QStringLiteral("2020-01-01T00:00:00.000"));
  ASSERT_TRUE(DeleteCategoryUseCase(categories).call(id).isSuccess());
  const auto actions = queued();
  ASSERT_EQ(actions.size(), 3);
  for (const auto& a : actions) EXPECT_EQ(a.repository, QStringLiteral("CategoryRepositoryImpl"));
  EXPECT_EQ(actions.last().method, QStringLiteral("deleteCategory"));
  EXPECT_EQ(actions.last().param, QString::number(id));
}

TEST_F(CategoryRepositoryTest, ListHolderNeedsASignedInStoreAndDropsDeletedRows) {
  std::optional<QString> owner;
  // The owner is captured by reference and asked for again at each use, so assigning it below
  // signs the store in without building a new list.
  CategoryListNotifier list(categories, [&] { return owner; });
  list.load();
  // Loading without an owner reports an error in the state instead of showing an empty list as if
  // the store had no categories.
  EXPECT_EQ(list.state().error, CategoryListNotifier::kNotAuthenticated);
  owner = kOwner;
  Category c;
  c.name = QStringLiteral("Snacks");
  ASSERT_TRUE(list.createCategory(c));
  ASSERT_EQ(list.state().categories.size(), 1);
  // A successful action clears the error left by the earlier load.
  EXPECT_FALSE(list.state().error);
  ASSERT_TRUE(list.deleteCategory(*list.state().categories.first().id));
  // The state already lacks the deleted row; the caller does not have to load the list again.
  EXPECT_TRUE(list.state().categories.isEmpty());
}

TEST(CatalogInput, WholeNumbersOutsideTheRangeAreRefused) {
  // Spaces around the number, a sign and hexadecimal are accepted. The limits are those of a
  // signed 64-bit integer: 9223372036854775807 passes and one more is refused, not wrapped.
  // Sixteen F digits are refused as too large, not read as -1.
  const struct {
    const char* text;
    std::optional<qint64> value;
  } cases[] = {
      {" 42 ", 42},
      {"-7", -7},
      {"+8", 8},
      {"0x1F", 31},
      {"9223372036854775807", std::numeric_limits<qint64>::max()},
      {"-9223372036854775808", std::numeric_limits<qint64>::min()},
      {"9223372036854775808", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"0xFFFFFFFFFFFFFFFF", std::nullopt},
      {"12a", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"0x", std::nullopt},
      {"1 2", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseWholeNumber(QString::fromLatin1(c.text)), c.value) << c.text;
  // Without the C++ escapes, a\%_b becomes a\\\%\_b: five characters turn into eight. The
  // backslash must be doubled too, or it would act as the escape for whatever follows it in the
  // pattern.
  EXPECT_EQ(escapeLikeText(QStringLiteral("a\\%_b")), QStringLiteral("a\\\\\\%\\_b"));
}

}  // namespace
}  // namespace pos::test
