// A device pairs with a real host on 127.0.0.1: the owner's decision, the
// trusted certificate, the snapshot import and cursors, re-pairing and
// same-name replacement, relink to another store's PC, and the snapshot
// document itself.

#include "pairing_fixture.h"

#include <QTimer>

#include "data/app_exception.h"
#include "lan/lan_session_port.h"
#include "lan/sync/lan_local_data_source.h"

namespace pos::test {
namespace {

// Runs the linking of a device to a store's host over loopback and compares both databases and
// stored records afterwards. A test seeds hostSide and deviceSide, starts the host, opens the
// pairing window with a prepared owner's answer, and only then reads the pairing code and links.
// The fixture's lists deviceCodes and enteredStores collect what linking reported, so checks on
// them cover the whole test so far. The snapshot document tests further down leave out the server
// and pass exported or handmade documents straight to the import.
class DeviceLinkTest : public PairingFixture {
 protected:
  // Gives the host products 1 to 3 and one transaction for kStore, plus product 50 of another
  // store, which must not reach the device.
  void fillHost() {
    hostSide.db.run(QStringLiteral("INSERT INTO \"User\" (id, storeName) VALUES (?, 'Shop')"), {kStore});
    for (int i = 1; i <= 3; ++i) addProduct(hostSide.db, i, kStore, QStringLiteral("P%1").arg(i));
    addProduct(hostSide.db, 50, QStringLiteral("store-2"), QStringLiteral("Elsewhere"));
    hostSide.db.run(QStringLiteral("INSERT INTO \"Transaction\" (id, createdById, totalAmount) VALUES (7, ?, 300)"),
                    {kStore});
  }
  // The window comes from startRealHost, so that call must precede this one. The owner's answer is
  // arranged here, before the device asks, because linkNew waits for it.
  void openWindow(bool approve = true, bool replace = false) {
    window->openPairingWindow();
    autoDecide(approve, replace);
  }
};

TEST_F(DeviceLinkTest, ANewDeviceImportsTheStoreGetsItsLetterAndStartsItsCursors) {
  fillHost();
  startRealHost();
  addProduct(deviceSide.db, 900, kOtherStore, QStringLiteral("Mine"));
  // Counted after the device's own product is added, so whatever that insert logged is already in
  // the baseline and only the import could change the number.
  const qint64 deviceChanges = count(deviceSide.db, QStringLiteral("SyncChange"));
  openWindow();

  const auto linked = linkNew(window->pairingCode());
  ASSERT_TRUE(linked.isSuccess()) << linked.error().toString().toStdString();

  const HostLink link = storedLink();
  EXPECT_EQ(link.address, QStringLiteral("127.0.0.1"));
  EXPECT_EQ(link.port, port);
  EXPECT_EQ(link.fingerprint, suiteIdentity().fingerprint());
  EXPECT_EQ(link.storeName, QStringLiteral("Shop"));
  EXPECT_EQ(link.hostName, QStringLiteral("STORE-PC"));
  // The device stores the token itself while the host's record holds its hash, so the two are
  // compared through tokenHashOf.
  EXPECT_EQ(hostSide.records->loadPairedDevices().first().tokenHash, tokenHashOf(link.token));
  EXPECT_EQ(deviceCodes, QStringList{QStringLiteral("B")});
  EXPECT_EQ(hostSide.prefs->getString(QStringLiteral("receipt_device_code")), QStringLiteral("A"));
  EXPECT_EQ(enteredStores, QStringList{kStore});

  // Three store filters pin down the import's scope: the 3 products of the linked store arrive,
  // product 50 of store-2 stays behind, and the device's own product 900 of store-9 survives.
  EXPECT_EQ(count(deviceSide.db, QStringLiteral("Product"), QStringLiteral("createdById = 'store-1'")), 3);
  EXPECT_EQ(count(deviceSide.db, QStringLiteral("Product"), QStringLiteral("createdById = 'store-2'")), 0);
  EXPECT_EQ(count(deviceSide.db, QStringLiteral("Product"), QStringLiteral("createdById = 'store-9'")), 1);
  EXPECT_EQ(count(deviceSide.db, QStringLiteral("Transaction")), 1);
  EXPECT_EQ(count(deviceSide.db, QStringLiteral("SyncChange")), deviceChanges);  // the import logs nothing
  // The first number is the device's own last change, so older local rows do not count as unsent.
  // The second is the host's last change, so syncing continues right after the state the snapshot
  // holds.
  EXPECT_EQ(deviceSide.records->readCursor(kStore), (SyncCursor{LanLocalDataSource(deviceSide.db).maxChangeSeq(),
                                                                LanLocalDataSource(hostSide.db).maxChangeSeq()}));
  // Without this, a cursor of zero on the host's side could pass the comparison above without
  // showing anything.
  EXPECT_GT(LanLocalDataSource(hostSide.db).maxChangeSeq(), 0);

  // The start page asks the session port.
  LanSessionPortImpl port;
  // Before attach the port has no records to ask, so the answer is false even though the link is
  // already stored.
  EXPECT_FALSE(port.hasPairedHost(kStore));
  port.attach(deviceSide.records, nullptr);
  EXPECT_TRUE(port.hasPairedHost(kStore));
  EXPECT_FALSE(port.hasPairedHost(kOtherStore));
}

TEST_F(DeviceLinkTest, PairingAgainKeepsOneRecordAndTheOldTokenStopsWorking) {
  startRealHost();
  // The same device id is already on record for store-2. Pairing with the hosted store must
  // replace a record by device and store together, not by device id alone.
  addDevice(deviceId, QStringLiteral("token-of-store-2"), QStringLiteral("store-2"));
  openWindow();
  ASSERT_TRUE(linkNew(window->pairingCode()).isSuccess());
  // Copied now, because the second pairing overwrites the stored link and with it the first token.
  const QString first = storedLink().token;
  ASSERT_TRUE(linkNew(window->pairingCode()).isSuccess());
  const QString second = storedLink().token;
  EXPECT_NE(first, second);

  int forStore = 0, forOther = 0;
  for (const PairedDevice& d : hostSide.records->loadPairedDevices()) {
    if (d.deviceId != deviceId) continue;
    (d.storeId == kStore ? forStore : forOther) += 1;
  }
  EXPECT_EQ(forStore, 1);
  EXPECT_EQ(forOther, 1);
  // Asks for the snapshot with a chosen token, which shows what the host accepts rather than what
  // its records say.
  auto snapshotWith = [this](const QString& token) {
    return rawRequest(port, httpRequest("GET", "/api/snapshot", {"authorization: Bearer " + token.toUtf8()})).status;
  };
  EXPECT_EQ(snapshotWith(first), 401);
  EXPECT_EQ(snapshotWith(second), 200);
  EXPECT_EQ(deviceCodes, (QStringList{QStringLiteral("B"), QStringLiteral("B")}));  // it keeps its letter
}

TEST_F(DeviceLinkTest, ReplacingSameNameDevicesRemovesExactlyThatNameAndHandsTheLetterOn) {
  startRealHost();
  // Relies on addDevice putting the new record at the end of the list: the last entry is renamed
  // and the whole list saved again.
  auto named = [this](const QString& id, const QString& name, const QString& store) {
    addDevice(id, id + QStringLiteral("-token"), store);
    auto devices = hostSide.records->loadPairedDevices();
    devices.last().name = name;
    ASSERT_TRUE(hostSide.records->savePairedDevices(devices).isSuccess());
  };
  // The four records mark the edges of the name match. Both devices named exactly "Phone" must go,
  // even the one of store-2, while "phone" in lower case and "Phone " with a trailing space must
  // stay.
  named(QStringLiteral("old-1"), QStringLiteral("Phone"), kStore);
  named(QStringLiteral("old-2"), QStringLiteral("Phone"), QStringLiteral("store-2"));
  named(QStringLiteral("keep-1"), QStringLiteral("phone"), kStore);
  named(QStringLiteral("keep-2"), QStringLiteral("Phone "), kStore);
  ASSERT_EQ(codes->assign(QStringLiteral("keep-1")), QStringLiteral("B"));  // the host becomes A
  // The letter C belongs to a device about to be replaced. The new device must receive C again
  // instead of the next unused letter.
  ASSERT_EQ(codes->assign(QStringLiteral("old-1")), QStringLiteral("C"));
  openWindow(true, true);
  ASSERT_TRUE(linkNew(window->pairingCode()).isSuccess());

  QStringList ids;
  for (const PairedDevice& d : hostSide.records->loadPairedDevices()) ids << d.deviceId;
  // The order matters in this comparison: the kept records stay in their old order and the new
  // device comes last.
  EXPECT_EQ(ids, (QStringList{QStringLiteral("keep-1"), QStringLiteral("keep-2"), deviceId}));
  EXPECT_EQ(deviceCodes, QStringList{QStringLiteral("C")});
  EXPECT_FALSE(codes->loadCodes().contains(QStringLiteral("old-1")));
}

TEST_F(DeviceLinkTest, AReplyNamingAnotherCertificateIsUntrustedAndStoresNoLink) {
  // Makes the pairing reply name a fingerprint other than that of the certificate the host really
  // presents, which is the only thing wrong in this exchange.
  startRealHost([](PairingWindowDeps& deps) { deps.fingerprint = [] { return QStringLiteral("someone-else"); }; });
  openWindow();
  const auto linked = linkNew(window->pairingCode());
  ASSERT_TRUE(linked.isFailure());
  EXPECT_EQ(lanErrorOf(linked.error()), LanError::untrustedHost);
  // The owner approved and the code was right, yet nothing may remain on the device: no link is
  // saved and no store is entered.
  EXPECT_FALSE(deviceSide.records->pairedHostOf(kStore));
  EXPECT_TRUE(enteredStores.isEmpty());
}

TEST_F(DeviceLinkTest, ADeviceWithUnsentChangesOfTheStoreKeepsItsRowsAndCursors) {
  fillHost();
  startRealHost();
  // An earlier link to the same store, with an old address and token, makes the next linkNew a
  // repeated pairing instead of a first one.
  ASSERT_TRUE(deviceSide.records
                  ->saveLink(HostLink{QStringLiteral("10.0.0.9"), 1, QStringLiteral("old"), kStore, std::nullopt,
                                      std::nullopt, std::nullopt})
                  .isSuccess());
  // Position 0 on the device's side means nothing has been sent yet, so the product added next
  // counts as unsent. The 7 is a recognisable value that must come through unchanged.
  ASSERT_TRUE(deviceSide.records->writeCursor(kStore, SyncCursor{0, 7}).isSuccess());
  addProduct(deviceSide.db, 77, kStore, QStringLiteral("Sold offline"));  // an unsent change
  openWindow();
  ASSERT_TRUE(linkNew(window->pairingCode()).isSuccess());

  // Importing would have replaced the store's rows and lost product 77 before the host had it. The
  // count stays 1 instead of becoming the host's 3.
  EXPECT_EQ(count(deviceSide.db, QStringLiteral("Product")), 1);
  EXPECT_EQ(deviceSide.records->readCursor(kStore), (SyncCursor{0, 7}));
  // Only the data is left alone; the link itself is renewed with the new token and address.
  EXPECT_NE(storedLink().token, QStringLiteral("old"));
  EXPECT_EQ(storedLink().address, QStringLiteral("127.0.0.1"));

  // Once nothing is unsent the same device starts again from the snapshot.
  ASSERT_TRUE(deviceSide.records->writeCursor(kStore, SyncCursor{LanLocalDataSource(deviceSide.db).maxChangeSeq(), 7})
                  .isSuccess());
  ASSERT_TRUE(linkNew(window->pairingCode()).isSuccess());
  // With the cursor moved to the device's last change, the import goes ahead: product 77 is
  // replaced by the host's three.
  EXPECT_EQ(count(deviceSide.db, QStringLiteral("Product")), 3);
}

TEST_F(DeviceLinkTest, RelinkToAnotherStoresPcIsRefusedAndKeepsTheLink) {
  startRealHost();
  const HostLink old{
      QStringLiteral("10.0.0.9"), 47321, QStringLiteral("t"), kOtherStore, std::nullopt, std::nullopt, std::nullopt};
  ASSERT_TRUE(deviceSide.records->saveLink(old).isSuccess());
  enteredStores << kOtherStore;
  openWindow();
  // The address, port and code are all valid, so the refusal comes from the store: the device is
  // linked to kOtherStore and this host serves kStore.
  const auto relinked =
      await(linkService().relink(QStringLiteral("127.0.0.1"), window->pairingCode(), QString(), port));
  ASSERT_TRUE(relinked.isFailure());
  EXPECT_EQ(lanErrorOf(relinked.error()), LanError::differentStore);
  EXPECT_EQ(deviceSide.records->pairedHostOf(kOtherStore), old);
  EXPECT_TRUE(hostSide.records->loadPairedDevices().isEmpty());  // it never asked to pair
}

TEST_F(DeviceLinkTest, ASnapshotOfANewerProtocolImportsNothing) {
  // Serves a document whose format is the accepted 1 and whose "sync" is "2". It carries one
  // complete product, so an import that began before the version check would leave a row behind.
  struct NewerSnapshot : LanSnapshotService {
    QFuture<QByteArray> snapshot(const QString& storeId) override {
      return QtFuture::makeReadyFuture(
          QJsonDocument(
              QJsonObject{{QStringLiteral("format"), 1},
                          {QStringLiteral("sync"), QStringLiteral("2")},
                          {QStringLiteral("storeId"), storeId},
                          {QStringLiteral("tables"),
                           QJsonObject{{QStringLiteral("Product"),
                                        QJsonArray{QJsonObject{{QStringLiteral("id"), 1},
                                                               {QStringLiteral("createdById"), storeId},
                                                               {QStringLiteral("name"), QStringLiteral("x")}}}}}}})
              .toJson());
    }
  };
  LanHostServices services;
  services.snapshot = std::make_shared<NewerSnapshot>();
  makeHost(services);
  startHosting();
  // No pairing takes place here, so the device is recorded by hand with the same token that the
  // download presents.
  addDevice(deviceId, kToken, kStore);
  const auto imported = await(linkService().downloadAndImportSnapshot(QStringLiteral("127.0.0.1"),
                                                                      suiteIdentity().fingerprint(), port, kToken));
  ASSERT_TRUE(imported.isFailure());
  EXPECT_EQ(lanErrorOf(imported.error()), LanError::schemaMismatch);
  EXPECT_EQ(count(deviceSide.db, QStringLiteral("Product")), 0);
}

// Two separate installations without a server between them, so export and import can be tested as
// plain functions on documents.
class SnapshotDocumentTest : public ::testing::Test {
 protected:
  // The transaction lets every table and the change number be read from one state of the database.
  // The time is fixed, so it does not vary between runs.
  QJsonObject exported(AppDatabase& db, const QString& store) {
    db.exec(QStringLiteral("BEGIN"));
    const QByteArray bytes = exportStoreSnapshot(db, store, QDateTime(QDate(2026, 3, 2), QTime(9, 0)));
    db.exec(QStringLiteral("COMMIT"));
    return QJsonDocument::fromJson(bytes).object();
  }
  Installation host;
  Installation device;
};

TEST_F(SnapshotDocumentTest, MalformedDocumentsAreRefusedAndChangeNothing) {
  addProduct(device.db, 1, QStringLiteral("store-1"), QStringLiteral("Kept"));
  // An empty product list is deliberate: if a faulty document carrying it were accepted, replacing
  // the store's rows would delete "Kept", and the count at the end would show it.
  const QJsonObject tables{{QStringLiteral("Product"), QJsonArray{}}};
  const QList<std::pair<const char*, QJsonObject>> cases{
      {"format 2",
       {{QStringLiteral("format"), 2},
        {QStringLiteral("storeId"), QStringLiteral("store-1")},
        {QStringLiteral("tables"), tables}}},
      {"empty storeId",
       {{QStringLiteral("format"), 1}, {QStringLiteral("storeId"), QString()}, {QStringLiteral("tables"), tables}}},
      {"tables a list",
       {{QStringLiteral("format"), 1},
        {QStringLiteral("storeId"), QStringLiteral("store-1")},
        {QStringLiteral("tables"), QJsonArray{}}}},
  };
  for (const auto& [name, doc] : cases) {
    SCOPED_TRACE(name);
    try {
      importStoreSnapshot(device.db, doc);
      ADD_FAILURE() << "accepted";
    } catch (const AppException& e) {
      // Error::fromCurrentException reads the exception being handled, so it has to be called
      // inside the catch block.
      EXPECT_EQ(Error::fromCurrentException().message, QStringLiteral("Invalid store snapshot"));
    }
  }
  EXPECT_EQ(device.db.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM \"Product\""))->value(QStringLiteral("n")),
            1);
}

TEST_F(SnapshotDocumentTest, TheImportReplacesOneStoreDropsUnknownColumnsAndLogsNoChange) {
  addProduct(host.db, 1, QStringLiteral("store-1"), QStringLiteral("Tea"));
  host.db.run(QStringLiteral("INSERT INTO \"Customer\" (id, createdById, name) VALUES (3, 'store-1', 'Amina')"));
  QJsonObject doc = exported(host.db, QStringLiteral("store-1"));
  EXPECT_TRUE(doc.value(QStringLiteral("storeName")).isNull());  // no User row
  EXPECT_EQ(doc.value(QStringLiteral("tables")).toObject().value(QStringLiteral("User")).toArray().size(), 0);
  // The document's change number must match its rows, since the device takes it as the point from
  // which to go on syncing.
  EXPECT_EQ(doc.value(QStringLiteral("seq")).toInteger(), LanLocalDataSource(host.db).maxChangeSeq());
  // Tables without rows are listed too, as the empty User table above shows.
  EXPECT_EQ(doc.value(QStringLiteral("tables")).toObject().keys().size(), snapshotTables().size());
  // A column the device lacks.
  QJsonObject tables = doc.value(QStringLiteral("tables")).toObject();
  QJsonArray products = tables.value(QStringLiteral("Product")).toArray();
  QJsonObject row = products.first().toObject();
  row.insert(QStringLiteral("colourOfTheFuture"), QStringLiteral("blue"));
  // Qt's JSON objects and arrays are values, so the changed row reaches the document only by being
  // put back at each level: row, products, tables, document.
  products.replace(0, row);
  tables.insert(QStringLiteral("Product"), products);
  doc.insert(QStringLiteral("tables"), tables);

  // Product 2 is of the imported store but absent from the snapshot, so it must disappear. Product
  // 9 is of another store and must stay.
  addProduct(device.db, 2, QStringLiteral("store-1"), QStringLiteral("Stale"));
  addProduct(device.db, 9, QStringLiteral("store-9"), QStringLiteral("Other shop"));
  const qint64 changes = LanLocalDataSource(device.db).maxChangeSeq();
  // The number of log lines is kept beside the highest sequence, because deleted lines would leave
  // the highest sequence as it was.
  const qint64 lines = device.db.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM \"SyncChange\""))
                           ->value(QStringLiteral("n"))
                           .toLongLong();
  EXPECT_EQ(importStoreSnapshot(device.db, doc), QStringLiteral("store-1"));

  QStringList names;
  for (const RowMap& r : device.db.select(QStringLiteral("SELECT name FROM \"Product\" ORDER BY id")))
    names << r.value(QStringLiteral("name")).toString();
  EXPECT_EQ(names, (QStringList{QStringLiteral("Tea"), QStringLiteral("Other shop")}));
  EXPECT_EQ(
      device.db.selectOne(QStringLiteral("SELECT name FROM \"Customer\" WHERE id = 3"))->value(QStringLiteral("name")),
      QStringLiteral("Amina"));
  EXPECT_EQ(LanLocalDataSource(device.db).maxChangeSeq(), changes);
  EXPECT_EQ(device.db.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM \"SyncChange\""))
                ->value(QStringLiteral("n"))
                .toLongLong(),
            lines);
  // The flag must read 0 once the import is over, whatever it was while the rows were written.
  EXPECT_EQ(device.db.selectOne(QStringLiteral("SELECT applying FROM \"SyncControl\""))
                ->value(QStringLiteral("applying"))
                .toInt(),
            0);
}

}  // namespace
}  // namespace pos::test
