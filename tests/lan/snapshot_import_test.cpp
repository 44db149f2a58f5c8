// A new device imports the store's snapshot on a worker with a connection of
// its own: the window's event loop keeps turning while the rows are written,
// the rows are those the import writes in place, a refused document leaves
// the device as it was, and the imported products are found through the
// search index at once.

#include "pairing_fixture.h"

#include <QFuture>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "catalog/product_local_data_source.h"
#include "catalog/product_search_index.h"
#include "data/row_keys.h"
#include "lan/sync/lan_local_data_source.h"
#include "support/indexed_search.h"
#include "support/temp_store.h"
#include "support/wire_values.h"
#include "sync/lan/store_snapshot.h"

namespace pos::test {
namespace {

// Every row of the snapshot's tables, each value with its type, sorted.
QStringList dump(AppDatabase& db) {
  QStringList out;
  for (const SnapshotTable& t : snapshotTables())
    for (const RowMap& row : db.select(QStringLiteral("SELECT * FROM \"") + t.table + QLatin1Char('"'))) {
      QString line = t.table;
      for (const auto& [column, value] : row)
        line += QLatin1Char('|') + column + QLatin1Char('=') + QString::fromLatin1(value.typeName()) +
                QLatin1Char(':') + value.toString();
      out << line;
    }
  out.sort();
  return out;
}

// The rows one side has and the other lacks, for a failure that names them.
QStringList onlyIn(const QStringList& a, const QStringList& b) {
  QStringList out;
  for (const QString& line : a)
    if (!std::binary_search(b.begin(), b.end(), line)) out << line;
  return out;
}

// Answers every snapshot request with the same document.
struct FixedSnapshot : LanSnapshotService {
  explicit FixedSnapshot(QByteArray d) : document(std::move(d)) {}
  QFuture<QByteArray> snapshot(const QString&) override { return QtFuture::makeReadyFuture(document); }
  QByteArray document;
};

class SnapshotImportTest : public PairingFixture {
 protected:
  void TearDown() override {
    index.reset();
    deviceReads.reset();
    PairingFixture::TearDown();
  }

  // A shop's store with ids as the program makes them: generated, consecutive
  // runs of them, and one just above 2^53.
  void fillHost(int products) {
    AppDatabase& db = hostSide.db;
    db.run(QStringLiteral("INSERT INTO \"User\" (id, storeName) VALUES (?, 'Shop')"), {kStore});
    db.transaction([&] {
      const qint64 first = consecutiveRowIds(products);
      for (int i = 0; i < products; ++i)
        addProduct(db, first + i, kStore,
                   i % 2 ? QStringLiteral("Lait entier %1").arg(i) : QStringLiteral("حليب كامل %1").arg(i));
      addProduct(db, (qint64(1) << 53) + 1, kStore, QStringLiteral("Café moulu 250g"));
      addProduct(db, generateRowId(), QStringLiteral("store-2"), QStringLiteral("Elsewhere"));
      const qint64 customer = generateRowId();
      db.run(QStringLiteral("INSERT INTO \"Customer\" (id, createdById, name) VALUES (?, ?, 'Amina')"),
             {customer, kStore});
      const qint64 sale = consecutiveRowIds(products);
      for (int i = 0; i < products; ++i) {
        db.run(QStringLiteral("INSERT INTO \"Transaction\" (id, receiptNumber, createdById, customerId, totalAmount) "
                              "VALUES (?, ?, ?, ?, 300)"),
               {sale + i, QStringLiteral("R-%1").arg(i), kStore, customer});
        db.run(QStringLiteral("INSERT INTO \"OrderedProduct\" (id, transactionId, productId, quantity, price) "
                              "VALUES (?, ?, ?, 3, 100)"),
               {sale + i, sale + i, first + i});
      }
    });
  }
  QByteArray hostDocument() {
    hostSide.db.exec(QStringLiteral("BEGIN"));
    const QByteArray bytes = exportStoreSnapshot(hostSide.db, kStore, QDateTime(QDate(2026, 3, 2), QTime(9, 0)));
    hostSide.db.exec(QStringLiteral("COMMIT"));
    return bytes;
  }
  void linkWithRealHost() {
    startRealHost();
    window->openPairingWindow();
    autoDecide(true);
    const auto linked = linkNew(window->pairingCode());
    ASSERT_TRUE(linked.isSuccess()) << linked.error().toString().toStdString();
  }

  std::shared_ptr<ReadWorker> deviceReads;
  std::unique_ptr<ProductSearchIndex> index;
};

TEST_F(SnapshotImportTest, TheImportWritesOnItsOwnConnectionWhileTheWindowTurnsAndWritesTheInPlaceRows) {
  fillHost(3000);
  addProduct(deviceSide.db, generateRowId(), kOtherStore, QStringLiteral("Mine"));
  addProduct(deviceSide.db, generateRowId(), kStore, QStringLiteral("Stale"));
  // The same document imported in place, on a device alike.
  Installation inPlace;
  const RowMap mine = *deviceSide.db.selectOne(
      QStringLiteral("SELECT id, createdAt, updatedAt FROM \"Product\" WHERE name = 'Mine'"));
  addProduct(inPlace.db, mine.value(QStringLiteral("id")).toLongLong(), kOtherStore, QStringLiteral("Mine"));
  // The same row whole: its times are taken when it is written, and the second may have turned.
  inPlace.db.run(QStringLiteral("UPDATE \"Product\" SET createdAt = ?, updatedAt = ? WHERE name = 'Mine'"),
                 {mine.value(QStringLiteral("createdAt")), mine.value(QStringLiteral("updatedAt"))});
  EXPECT_EQ(importStoreSnapshot(inPlace.db, hostDocument()), kStore);

  // Rows written on the window's connection would land here.
  deviceSide.db.exec(QStringLiteral(
      "CREATE TEMP TABLE seen (n INTEGER); CREATE TEMP TRIGGER seen_insert AFTER INSERT ON \"main\".\"Product\" "
      "BEGIN INSERT INTO seen VALUES (1); END;"));
  // Each turn of the window's loop tries a short write: refused (busy) while
  // the import holds the file.
  int refusedTurns = 0;
  QTimer turns;
  turns.setInterval(0);
  QObject::connect(&turns, &QTimer::timeout, [&] {
    try {
      deviceSide.db.run(QStringLiteral("UPDATE \"SyncControl\" SET \"applying\" = \"applying\" WHERE \"id\" = 1"));
    } catch (const DatabaseException& e) {
      if (e.kind() == DatabaseError::busy) ++refusedTurns;
    }
  });
  turns.start();
  linkWithRealHost();
  turns.stop();

  EXPECT_GT(refusedTurns, 0);
  EXPECT_EQ(deviceSide.db.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM temp.seen"))->value(QStringLiteral("n")),
            0);
  EXPECT_EQ(count(deviceSide.db, QStringLiteral("Product"), QStringLiteral("createdById = 'store-1'")), 3001);
  EXPECT_EQ(count(deviceSide.db, QStringLiteral("Product"), QStringLiteral("id = 9007199254740993")), 1);
  const QStringList linked = dump(deviceSide.db), alike = dump(inPlace.db);
  EXPECT_TRUE(onlyIn(linked, alike).isEmpty()) << onlyIn(linked, alike).join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(onlyIn(alike, linked).isEmpty()) << onlyIn(alike, linked).join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(deviceSide.records->readCursor(kStore), (SyncCursor{LanLocalDataSource(deviceSide.db).maxChangeSeq(),
                                                                LanLocalDataSource(hostSide.db).maxChangeSeq()}));
  EXPECT_EQ(storedLink().storeName, QStringLiteral("Shop"));
  EXPECT_EQ(enteredStores, QStringList{kStore});
}

TEST_F(SnapshotImportTest, TheHostsPiecesJoinToTheDocumentADeviceImportsAndTheWindowTurnsMeanwhile) {
  fillHost(6000);
  std::shared_ptr<ReadWorker> hostReads = ReadWorker::makeFor(hostSide.db);
  SnapshotHostService service(hostReads, hostSide.clock);
  int turns = 0;
  QTimer turn;
  turn.setInterval(0);
  QObject::connect(&turn, &QTimer::timeout, [&] { ++turns; });
  turn.start();
  QFuture<std::shared_ptr<ReplyPieces>> future = service.snapshotPieces(kStore);
  ASSERT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 30000));
  turn.stop();
  EXPECT_GT(turns, 0);
  const QList<QByteArray> pieces = future.result()->pieces;

  // Each piece ends after the row that filled it; joined they are the
  // document as one piece, byte for byte.
  ASSERT_GT(pieces.size(), 2);
  for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
    EXPECT_GE(pieces.at(i).size(), kSnapshotPieceBytes);
    EXPECT_LT(pieces.at(i).size(), kSnapshotPieceBytes + 4096);
    EXPECT_TRUE(pieces.at(i).endsWith('}')) << i;
  }
  hostSide.db.exec(QStringLiteral("BEGIN"));
  const QByteArray whole = exportStoreSnapshot(hostSide.db, kStore, hostSide.clock->nowLocal());
  hostSide.db.exec(QStringLiteral("COMMIT"));
  const QByteArray joined = pieces.join();
  EXPECT_EQ(joined.size(), whole.size());
  EXPECT_TRUE(joined == whole);

  // A device reads the joined bytes as it reads the one document.
  Installation device, alike;
  EXPECT_EQ(importStoreSnapshot(device.db, joined), kStore);
  EXPECT_EQ(importStoreSnapshot(alike.db, whole), kStore);
  EXPECT_EQ(count(device.db, QStringLiteral("OrderedProduct")), 6000);
  EXPECT_TRUE(dump(device.db) == dump(alike.db));
  hostReads.reset();
}

TEST_F(SnapshotImportTest, ARefusedSnapshotLeavesTheDeviceAsItWas) {
  const QByteArray head = "{\"format\":1,\"sync\":1,\"storeId\":\"store-1\",\"seq\":4,\"tables\":{\"Product\":[";
  const qint64 id = generateRowId();
  const QByteArray idText = QByteArray::number(id);
  struct Case {
    const char* what;
    QByteArray document;
  };
  const QList<Case> cases{
      {"format 2", "{\"format\":2,\"sync\":1,\"storeId\":\"store-1\",\"seq\":4,\"tables\":{}}"},
      {"an id that is no number", head + "{\"id\":\"tea\",\"createdById\":\"store-1\",\"name\":\"Tea\"}]}}"},
      {"a row of another store after good ones",
       head + "{\"id\":" + idText + ",\"createdById\":\"store-1\",\"name\":\"Tea\"},{\"id\":" +
           QByteArray::number(id + 1) + ",\"createdById\":\"store-2\",\"name\":\"Soap\"}]}}"},
      {"text that ends early", head + "{\"id\":" + idText + ",\"createdById\":\"store-1\""},
  };
  addProduct(deviceSide.db, generateRowId(), kStore, QStringLiteral("Kept"));
  addProduct(deviceSide.db, (qint64(1) << 53) + 1, kOtherStore, QStringLiteral("Mine"));
  const QStringList before = dump(deviceSide.db);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LanHostServices services;
    services.snapshot = std::make_shared<FixedSnapshot>(c.document);
    makeHost(services);
    startHosting();
    addDevice(deviceId, kToken, kStore);
    const auto imported = await(linkService().downloadAndImportSnapshot(QStringLiteral("127.0.0.1"),
                                                                        suiteIdentity().fingerprint(), port, kToken));
    EXPECT_TRUE(imported.isFailure());
    EXPECT_EQ(dump(deviceSide.db), before);
    // The file is free again for the window's writes.
    EXPECT_EQ(deviceSide.db.run(QStringLiteral("UPDATE \"SyncControl\" SET \"applying\" = 0 WHERE \"id\" = 1")), 1);
    host.reset();
  }
}

TEST_F(SnapshotImportTest, ImportedProductsAreFoundThroughTheSearchIndexAtOnce) {
  fillHost(20);
  addProduct(deviceSide.db, generateRowId(), kStore, QStringLiteral("Stale soap"));
  ProductLocalDataSource products(deviceSide.db);
  deviceReads = ReadWorker::makeFor(deviceSide.db);
  index = std::make_unique<ProductSearchIndex>(deviceSide.db, deviceSide.dir.path(), deviceReads);
  products.useSearchIndex(index.get());
  index->start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return index->isReady(); }, 20000));
  ASSERT_EQ(indexedSearchNames(products, kStore, QStringLiteral("soap")), QStringList{QStringLiteral("Stale soap")});
  productsWrittenElsewhere = [&] { index->recheck(); };

  linkWithRealHost();

  ASSERT_TRUE(QTest::qWaitFor([&] { return index->isReady(); }, 20000));
  EXPECT_EQ(indexedSearchNames(products, kStore, QStringLiteral("moulu")),
            QStringList{QStringLiteral("Café moulu 250g")});
  EXPECT_EQ(indexedSearchNames(products, kStore, QStringLiteral("Lait entier")).size(), 10);
  EXPECT_EQ(indexedSearchNames(products, kStore, QStringLiteral("حليب كامل")).size(), 10);
  EXPECT_TRUE(indexedSearchNames(products, kStore, QStringLiteral("soap")).isEmpty());
}

}  // namespace
}  // namespace pos::test
