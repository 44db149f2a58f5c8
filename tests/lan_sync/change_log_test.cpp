// The change log on both ends: what a device sends, what the host serves and
// how each side applies the other's changes.

#include "sync_fixture.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "data/db/sync_triggers.h"

namespace pos::test {
namespace {

// Runs the change log on small test stores and checks each leg of the exchange between devices and
// host. Writes to a Site's tables leave numbered lines in SyncChange, from which its log reads
// batches to push and pages to pull; the same log applies what the other side sent. The builders
// below make the JSON a device would send, with row contents kept apart from the changes under
// "table|key". Counters such as stock and balance travel as differences and are added up, while
// for other columns the newer updatedAt wins. Seq numbers give the order on each side, and a
// device's numbers must rise from push to push to be applied.
QJsonObject change(qint64 seq, const QString& table, const QString& key, const QString& op = QStringLiteral("upsert"),
                   qint64 d1 = 0, qint64 d2 = 0) {
  return QJsonObject{{QStringLiteral("seq"), seq},    {QStringLiteral("tableName"), table},
                     {QStringLiteral("rowKey"), key}, {QStringLiteral("op"), op},
                     {QStringLiteral("delta1"), d1},  {QStringLiteral("delta2"), d2}};
}

// Every push is for kStore and comes without an owner permit unless asked for. The device name is
// built from the id, "A" giving "A phone", which is what the device log is later checked against.
PushApplyInput pushOf(const QString& device, QJsonArray changes, QJsonObject rows, bool permit = false) {
  PushApplyInput in;
  in.storeId = kStore;
  in.deviceId = device;
  in.deviceName = device + QStringLiteral(" phone");
  in.changes = std::move(changes);
  in.rows = std::move(rows);
  in.ownerPermitValid = permit;
  return in;
}

// stock and sold are the totals as the device sees them. The host must not copy them over its own,
// so tests pass the matching differences in change(). updatedAt decides which copy of the other
// columns wins; its fixed-width format sorts as text in time order.
QJsonObject productRow(qint64 id, qint64 stock, qint64 sold, const QString& name = QStringLiteral("Tea"),
                       const QString& updatedAt = QStringLiteral("2026-03-02T10:00:00.000")) {
  return QJsonObject{{QStringLiteral("id"), id},
                     {QStringLiteral("createdById"), kStore},
                     {QStringLiteral("name"), name},
                     {QStringLiteral("stock"), stock},
                     {QStringLiteral("sold"), sold},
                     {QStringLiteral("price"), 100},
                     {QStringLiteral("purchasePrice"), 50},
                     {QStringLiteral("wholesalePrice"), 80},
                     {QStringLiteral("updatedAt"), updatedAt}};
}

TEST(ChangeLog, EmptyLogGivesEmptyBatchAndPage) {
  Site site(QStringLiteral("A"));
  EXPECT_EQ(site.log->maxSeq(), 0);
  const PushBatch batch = site.log->readPushBatch(7);
  EXPECT_TRUE(batch.changes.isEmpty());
  // With nothing to send, the batch ends where it was asked to start, even though 7 lies past the
  // end of this log. A sender that stores toSeq therefore does not fall back to 0.
  EXPECT_EQ(batch.toSeq, 7);
  const QJsonObject page = site.log->readPullPage(0, kStore);
  EXPECT_TRUE(page.value(QStringLiteral("changes")).toArray().isEmpty());
  EXPECT_EQ(page.value(QStringLiteral("seq")).toInteger(), 0);
  EXPECT_FALSE(page.value(QStringLiteral("hasMore")).toBool());
}

TEST(ChangeLog, RowChangedFiveTimesAndDeletedTravelsAsFiveChangesWithoutRow) {
  Site site(QStringLiteral("A"));
  // One insert, three updates and one delete make the five changes: the push batch does not merge
  // the changes of one row.
  site.addProduct(1, QStringLiteral("Tea"), 10);
  for (int i = 0; i < 3; ++i) site.run(QStringLiteral("UPDATE \"Product\" SET stock = stock + 1 WHERE id = 1"));
  site.run(QStringLiteral("DELETE FROM \"Product\" WHERE id = 1"));
  const PushBatch batch = site.log->readPushBatch(0);
  ASSERT_EQ(batch.changes.size(), 5);
  // The row no longer exists when the batch is read, so there is no content to send, only the
  // changes that name it.
  EXPECT_FALSE(batch.rows.contains(QStringLiteral("Product|1")));
  EXPECT_EQ(batch.toSeq, batch.changes.last().toObject().value(QStringLiteral("seq")).toInteger());
  EXPECT_EQ(batch.changes.last().toObject().value(QStringLiteral("op")).toString(), QStringLiteral("delete"));
}

TEST(ChangeLog, PullPageKeepsOtherStoresRowsButSendsTheirDeletes) {
  Site host(QStringLiteral("PC"));
  // Customer 5 belongs to store-2. Its account row carries no store of its own, so the page can
  // leave it out only by way of the customer.
  host.run(QStringLiteral("INSERT INTO \"Customer\" (id, createdById, name) VALUES (5, 'store-2', 'Other')"));
  host.run(QStringLiteral("INSERT INTO \"CustomerAccount\" (customerId, currentBalance) VALUES (5, 300)"));
  host.run(QStringLiteral("INSERT INTO \"Customer\" (id, createdById, name) VALUES (6, ?, 'Ours')"), {kStore});
  host.run(QStringLiteral("INSERT INTO \"CustomerAccount\" (customerId, currentBalance) VALUES (6, 100)"));
  // Turns a page into short "table|key op" strings, so one comparison checks the content and the
  // order.
  auto keys = [](const QJsonObject& page) {
    QStringList out;
    for (const QJsonValue& v : page.value(QStringLiteral("changes")).toArray())
      out << v[QStringLiteral("tableName")].toString() + QLatin1Char('|') + v[QStringLiteral("rowKey")].toString() +
                 QLatin1Char(' ') + v[QStringLiteral("op")].toString();
    return out;
  };
  EXPECT_EQ(keys(host.log->readPullPage(0, kStore)),
            (QStringList{QStringLiteral("Customer|6 upsert"), QStringLiteral("CustomerAccount|6 upsert")}));
  // Starting the second page here leaves the four inserts behind and shows the delete alone.
  const qint64 before = host.log->maxSeq();
  // Customer 5 of store-2 is still there, yet the delete of its account is listed for kStore. A
  // delete carries only a table and a key, and a receiver without that row has nothing to remove.
  host.run(QStringLiteral("DELETE FROM \"CustomerAccount\" WHERE customerId = 5"));
  EXPECT_EQ(keys(host.log->readPullPage(before, kStore)), QStringList{QStringLiteral("CustomerAccount|5 delete")});
}

TEST(ChangeLog, PageFullToTheLimitSaysThereIsMore) {
  Site host(QStringLiteral("PC"));
  host.addProduct(1, QStringLiteral("A"), 1);
  host.addProduct(2, QStringLiteral("B"), 1);
  // Two changes and a limit of 2: a full page says there is more without looking ahead. The reader
  // then needs one further page, which comes back empty and ends the loop.
  const QJsonObject first = host.log->readPullPage(0, kStore, 2);
  EXPECT_TRUE(first.value(QStringLiteral("hasMore")).toBool());
  const QJsonObject next = host.log->readPullPage(first.value(QStringLiteral("seq")).toInteger(), kStore, 2);
  EXPECT_TRUE(next.value(QStringLiteral("changes")).toArray().isEmpty());
  EXPECT_FALSE(next.value(QStringLiteral("hasMore")).toBool());
}

// A day's log: rows changed many times, interleaved, some deleted. Paged from
// any point with any page size, each row comes once, at its latest change, in
// the order of those changes; a row whose last change is before the point
// does not come at all.
TEST(ChangeLog, PullPagesGiveEachRowOnceAtItsLatestChangeFromAnyPoint) {
  Site host(QStringLiteral("PC"));
  for (qint64 id = 1; id <= 6; ++id) host.addProduct(id, QStringLiteral("P%1").arg(id), 10);
  // Each round skips two ids and updates four: round 0 skips 3 and 6, round 1 skips 2 and 5, round
  // 2 skips 1 and 4, round 3 skips 3 and 6 again. That is 16 updates, which with 6 inserts, the
  // delete and the last update makes 24 changes.
  for (int round = 0; round < 4; ++round)
    for (qint64 id = 1; id <= 6; ++id)
      if ((id + round) % 3 != 0) host.run(QStringLiteral("UPDATE \"Product\" SET stock = stock + 1 WHERE id = ?"), {id});
  host.run(QStringLiteral("DELETE FROM \"Product\" WHERE id = 4"));
  // Counted from 1, the latest changes are now product 3 at 16, 6 at 18, 1 at 19, 5 at 22, 4 at 23
  // and 2 at 24. That is the order in which the pages must bring them.
  host.run(QStringLiteral("UPDATE \"Product\" SET stock = 0 WHERE id = 2"));

  // The latest change of each row, from the log itself.
  std::map<QString, qint64> latest;
  for (const RowMap& r : host.db.select(QStringLiteral("SELECT seq, tableName, rowKey FROM \"SyncChange\"")))
    latest[r.value(QStringLiteral("tableName")).toString() + QLatin1Char('|') + r.value(QStringLiteral("rowKey")).toString()] =
        r.value(QStringLiteral("seq")).toLongLong();
  const qint64 last = host.log->maxSeq();
  // Makes sure the log is long enough for the starting points below to lie apart, with last - 3
  // well beyond the inserts.
  ASSERT_GT(last, 20);

  // The starting points cover the beginning, the middle of the inserts, the middle of the log, its
  // tail and its very end. With 24 changes, last - 3 is 21 and leaves products 5, 4 and 2;
  // starting at last must give nothing.
  for (const qint64 since : {qint64(0), qint64(5), last / 2, last - 3, last}) {
    // 1 and 2 split the six rows over several pages, 5 leaves one row for a second page, and 500
    // takes them all at once.
    for (const int limit : {1, 2, 5, 500}) {
      SCOPED_TRACE(QStringLiteral("since %1, limit %2").arg(since).arg(limit).toStdString());
      std::vector<std::pair<qint64, QString>> expected;
      for (const auto& [key, seq] : latest)
        if (seq > since) expected.emplace_back(seq, key);
      // The map is ordered by key, but the pages come in order of change. The pairs have seq
      // first, so a plain sort gives that order.
      std::sort(expected.begin(), expected.end());
      QStringList wanted;
      for (const auto& [seq, key] : expected) wanted << key;

      QStringList got;
      qint64 cursor = since;
      // A bound against a page that never says it is the last. Even with limit 1 the six rows need
      // at most seven pages, the seventh being empty.
      for (int pages = 0; pages < 100; ++pages) {
        const QJsonObject page = host.log->readPullPage(cursor, kStore, limit);
        const QJsonArray changes = page.value(QStringLiteral("changes")).toArray();
        for (const QJsonValue& v : changes) {
          const QString key = v[QStringLiteral("tableName")].toString() + QLatin1Char('|') + v[QStringLiteral("rowKey")].toString();
          got << key;
          // Product 4 is the only deleted row, and its earlier updates must not show up as an
          // upsert.
          EXPECT_EQ(v[QStringLiteral("op")].toString(),
                    key == QStringLiteral("Product|4") ? QStringLiteral("delete") : QStringLiteral("upsert"));
        }
        const qint64 seq = page.value(QStringLiteral("seq")).toInteger();
        // The cursor may stay where it is on an empty page but never goes back, or rows would come
        // twice.
        EXPECT_GE(seq, cursor);
        if (!changes.isEmpty()) {
          // The page ends at the latest change of its last row. A higher value would skip rows, a
          // lower one would repeat them.
          EXPECT_EQ(seq, latest[got.last()]);
        }
        cursor = seq;
        if (!page.value(QStringLiteral("hasMore")).toBool()) break;
        // Reached only when more was promised, and then the page has to be full; a short page that
        // claims more would cost needless requests.
        EXPECT_EQ(changes.size(), limit);
      }
      // Compares the pages joined together, so a missing, repeated or misplaced row fails here.
      EXPECT_EQ(got, wanted);
    }
  }
}

TEST(ChangeLog, PendingCountsCountSalesOnce) {
  Site device(QStringLiteral("A"));
  device.addProduct(1, QStringLiteral("Tea"), 10);
  // Counting starts after the product's insert, as if that had already been sent.
  const qint64 after = device.log->maxSeq();
  device.run(QStringLiteral("INSERT INTO \"Transaction\" (id, createdById, totalAmount) VALUES (9, ?, 100)"), {kStore});
  device.run(QStringLiteral("UPDATE \"Transaction\" SET totalAmount = 200 WHERE id = 9"));
  device.run(QStringLiteral("UPDATE \"Product\" SET stock = 9 WHERE id = 1"));
  // Three changes are pending, the sale's insert and update and the product's update, but only one
  // sale, because both sale changes name Transaction 9.
  EXPECT_EQ(device.log->pendingCounts(after), (PendingCounts{3, 1}));
}

// ---- host apply ----

TEST(HostApply, SameBatchTwiceAppliesNothingTheSecondTime) {
  Site host(QStringLiteral("PC"));
  host.addProduct(1, QStringLiteral("Tea"), 10);
  // A sale of two pieces: stock goes down by 2 and sold up by 2. The row holds the device's totals
  // after it, 8 and 2.
  const auto input =
      pushOf(QStringLiteral("A"),
             QJsonArray{change(4, QStringLiteral("Product"), QStringLiteral("1"), QStringLiteral("upsert"), -2, 2)},
             QJsonObject{{QStringLiteral("Product|1"), productRow(1, 8, 2)}});
  const PushApplyResult first = host.log->applyPushed(input);
  EXPECT_EQ(first.applied, 1);
  EXPECT_EQ(first.pushedSeq, 4);
  // The host remembers 4 as the last seq taken from device A, so a batch repeated after a lost
  // answer is passed over. Applied again, it would bring the stock to 6.
  const PushApplyResult again = host.log->applyPushed(input);
  EXPECT_EQ(again.applied, 0);
  EXPECT_EQ(again.pushedSeq, 4);
  EXPECT_EQ(host.row(QStringLiteral("Product"), 1)->value(QStringLiteral("stock")).toLongLong(), 8);
}

TEST(HostApply, SalesOfTwoDevicesAddUpInEitherOrder) {
  for (bool aFirst : {true, false}) {
    SCOPED_TRACE(aFirst ? "A first" : "B first");
    Site host(QStringLiteral("PC"));
    host.addProduct(1, QStringLiteral("Tea"), 10);
    // A's row is older than B's: last writer wins must not touch the counters.
    const auto a =
        pushOf(QStringLiteral("A"),
               QJsonArray{change(1, QStringLiteral("Product"), QStringLiteral("1"), QStringLiteral("upsert"), -2, 2)},
               QJsonObject{{QStringLiteral("Product|1"),
                            productRow(1, 8, 2, QStringLiteral("Tea"), QStringLiteral("2026-03-02T10:05:00.000"))}});
    // B also starts at seq 1. What was already taken is kept per device, so A's push does not make
    // this one look old.
    const auto b =
        pushOf(QStringLiteral("B"),
               QJsonArray{change(1, QStringLiteral("Product"), QStringLiteral("1"), QStringLiteral("upsert"), -3, 3)},
               QJsonObject{{QStringLiteral("Product|1"),
                            productRow(1, 7, 3, QStringLiteral("Tea"), QStringLiteral("2026-03-02T10:06:00.000"))}});
    // With B first, A's older row arrives second and loses on its other columns, but its -2 still
    // has to be counted.
    host.log->applyPushed(aFirst ? a : b);
    host.log->applyPushed(aFirst ? b : a);
    const RowMap p = *host.row(QStringLiteral("Product"), 1);
    // 10 - 2 - 3 = 5 left and 2 + 3 = 5 sold. Copying the row of either device would give 8 or 7
    // instead.
    EXPECT_EQ(p.value(QStringLiteral("stock")).toLongLong(), 5);
    EXPECT_EQ(p.value(QStringLiteral("sold")).toLongLong(), 5);
  }
}

TEST(HostApply, PushedPriceChangeLogsOneEntryPerChangedColumnUnderTheDevice) {
  Site host(QStringLiteral("PC"));
  host.addProduct(1, QStringLiteral("Tea"), 10);
  // The later time lets this row win over the host's copy. price and wholesalePrice are changed
  // and purchasePrice keeps its value, so two entries are expected and not three.
  QJsonObject row = productRow(1, 10, 0, QStringLiteral("Tea"), QStringLiteral("2026-03-02T11:00:00.000"));
  row.insert(QStringLiteral("price"), 120);
  row.insert(QStringLiteral("wholesalePrice"), 90);
  host.log->applyPushed(pushOf(QStringLiteral("A"),
                               QJsonArray{change(1, QStringLiteral("Product"), QStringLiteral("1"))},
                               QJsonObject{{QStringLiteral("Product|1"), row}}));
  // Ordered by rowid, the order of writing, so the entry for price comes before the one for
  // wholesalePrice.
  const auto entries =
      host.db.select(QStringLiteral("SELECT action, deviceId, deviceName, details FROM \"DeviceLog\" ORDER BY rowid"));
  ASSERT_EQ(entries.size(), 2);
  EXPECT_EQ(entries.at(0).value(QStringLiteral("action")).toString(), QStringLiteral("price"));
  EXPECT_EQ(entries.at(0).value(QStringLiteral("deviceId")).toString(), QStringLiteral("A"));
  EXPECT_EQ(entries.at(0).value(QStringLiteral("deviceName")).toString(), QStringLiteral("A phone"));
  EXPECT_TRUE(
      entries.at(0).value(QStringLiteral("details")).toString().contains(QStringLiteral("\"field\":\"price\"")));
  EXPECT_TRUE(entries.at(1).value(QStringLiteral("details")).toString().contains(QStringLiteral("wholesalePrice")));
}

// What the host refuses goes back as a host change of the row.
TEST(HostApply, RefusedAndSkippedChanges) {
  struct Case {
    const char* name;
    QJsonArray changes;
    QJsonObject rows;
    bool permit;
    int applied;
    QStringList sentBack;  // new host changes: refused rows, and what was applied
  };
  // An ordinary cashier account of this store; whether it is taken depends on the permit alone.
  const QJsonObject seller{{QStringLiteral("id"), QStringLiteral("u2")},
                           {QStringLiteral("storeId"), kStore},
                           {QStringLiteral("username"), QStringLiteral("sam")},
                           {QStringLiteral("role"), QStringLiteral("cashier")},
                           {QStringLiteral("passwordHash"), QStringLiteral("h")},
                           {QStringLiteral("salt"), QStringLiteral("s")},
                           {QStringLiteral("iterations"), 1}};
  // The same account with its own id and username and the role owner, which the host refuses even
  // with a valid permit.
  QJsonObject promoted = seller;
  promoted.insert(QStringLiteral("id"), QStringLiteral("u3"));
  promoted.insert(QStringLiteral("username"), QStringLiteral("boss"));
  promoted.insert(QStringLiteral("role"), QStringLiteral("owner"));
  // A complete product whose only flaw is that it belongs to store-2.
  QJsonObject otherStore = productRow(77, 1, 0);
  otherStore.insert(QStringLiteral("createdById"), QStringLiteral("store-2"));
  // A refused row is logged again on the host so that the device gets the host's state back.
  // Applied rows appear in the log as well, which is why "seller with permit" lists its row too.
  // Another store's product, an unknown table and a change whose seq is text leave no line at all.
  const QList<Case> cases = {
      {"sale delete",
       QJsonArray{change(1, QStringLiteral("Transaction"), QStringLiteral("9"), QStringLiteral("delete"))},
       {},
       false,
       0,
       {QStringLiteral("Transaction|9")}},
      {"seller without permit",
       QJsonArray{change(1, QStringLiteral("LocalUser"), QStringLiteral("u2"))},
       QJsonObject{{QStringLiteral("LocalUser|u2"), seller}},
       false,
       0,
       {QStringLiteral("LocalUser|u2")}},
      {"seller with permit",
       QJsonArray{change(1, QStringLiteral("LocalUser"), QStringLiteral("u2"))},
       QJsonObject{{QStringLiteral("LocalUser|u2"), seller}},
       true,
       1,
       {QStringLiteral("LocalUser|u2")}},
      {"owner made on a device",
       QJsonArray{change(1, QStringLiteral("LocalUser"), QStringLiteral("u3"))},
       QJsonObject{{QStringLiteral("LocalUser|u3"), promoted}},
       true,
       0,
       {QStringLiteral("LocalUser|u3")}},
      {"device log row",
       QJsonArray{change(1, QStringLiteral("DeviceLog"), QStringLiteral("5"))},
       QJsonObject{{QStringLiteral("DeviceLog|5"), QJsonObject{{QStringLiteral("id"), 5}}}},
       true,
       0,
       {QStringLiteral("DeviceLog|5")}},
      {"another store's product",
       QJsonArray{change(1, QStringLiteral("Product"), QStringLiteral("77"))},
       QJsonObject{{QStringLiteral("Product|77"), otherStore}},
       false,
       0,
       {}},
      {"unknown table and bad seq",
       QJsonArray{change(1, QStringLiteral("Nope"), QStringLiteral("1")),
                  QJsonObject{{QStringLiteral("seq"), QStringLiteral("2")}}},
       {},
       false,
       0,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Site host(QStringLiteral("PC"));
    // Gives the host a sale 9, the one the first case tries to delete.
    host.sell(9, 1, 0);
    // Taken after the sale, so its own changes are not mistaken for something sent back.
    const qint64 before = host.log->maxSeq();
    const PushApplyResult r = host.log->applyPushed(pushOf(QStringLiteral("A"), c.changes, c.rows, c.permit));
    EXPECT_EQ(r.applied, c.applied);
    QStringList back;
    // Entries the host writes to its device log while applying are changes of their own and would
    // clutter the list. They are filtered out, except key 5, which is the row a device tried to
    // push.
    for (const RowMap& line :
         host.db.select(QStringLiteral("SELECT tableName, rowKey FROM \"SyncChange\" WHERE seq > ? AND "
                                       "(tableName <> 'DeviceLog' OR rowKey = '5') ORDER BY seq"),
                        {before}))
      back << line.value(QStringLiteral("tableName")).toString() + QLatin1Char('|') +
                  line.value(QStringLiteral("rowKey")).toString();
    EXPECT_EQ(back, c.sentBack);
  }
}

TEST(HostApply, SellerWithPermitIsAuditedAsOwnerEdit) {
  Site host(QStringLiteral("PC"));
  const QJsonObject seller{
      {QStringLiteral("id"), QStringLiteral("u2")},        {QStringLiteral("storeId"), kStore},
      {QStringLiteral("username"), QStringLiteral("sam")}, {QStringLiteral("displayName"), QStringLiteral("Sam")},
      {QStringLiteral("role"), QStringLiteral("cashier")}, {QStringLiteral("passwordHash"), QStringLiteral("h")},
      {QStringLiteral("salt"), QStringLiteral("s")},       {QStringLiteral("iterations"), 1}};
  // The permit is valid here; without it the account would be refused, as the case above shows.
  host.log->applyPushed(pushOf(QStringLiteral("A"),
                               QJsonArray{change(1, QStringLiteral("LocalUser"), QStringLiteral("u2"))},
                               QJsonObject{{QStringLiteral("LocalUser|u2"), seller}}, true));
  ASSERT_TRUE(host.row(QStringLiteral("LocalUser"), QStringLiteral("u2")).has_value());
  // No filter is needed: the store is new and this push is the only thing that writes to the
  // device log.
  const auto audit = host.db.selectOne(QStringLiteral("SELECT action, tableName, details FROM \"DeviceLog\""));
  ASSERT_TRUE(audit.has_value());
  EXPECT_EQ(audit->value(QStringLiteral("action")).toString(), QStringLiteral("ownerEdit"));
  // The entry holds the display name and nothing else, so neither the password hash nor the salt
  // gets into the log.
  EXPECT_EQ(audit->value(QStringLiteral("details")).toString(), QStringLiteral("{\"name\":\"Sam\"}"));
}

// The host reads the rows a push names by the keys as the device sent them:
// a text key with JSON's own characters still finds its row, so an older
// pushed copy loses to the host's newer one instead of replacing it.
TEST(HostApply, StoredRowsAreFoundByTheirKeysAsSent) {
  // A quote, a backslash and a tab have to be escaped inside JSON, "[1,2]" looks like a JSON array
  // itself, and the last key is not plain ASCII. Each must reach the lookup exactly as it was
  // stored.
  const QStringList keys = {QStringLiteral("u\"q\""), QStringLiteral("back\\slash"), QStringLiteral("tab\tkey"),
                            QStringLiteral("[1,2]"), QString::fromUtf8("n\u00e4me")};
  Site host(QStringLiteral("PC"));
  QJsonArray changes;
  QJsonObject rows;
  // For each key the host holds a row of 12:00 named "Kept", and the push brings one of 10:00
  // named "Older". If the host failed to find its own row, it would have nothing to compare the
  // times with.
  for (int i = 0; i < keys.size(); ++i) {
    const QString name = QStringLiteral("user%1").arg(i);
    host.run(QStringLiteral("INSERT INTO \"LocalUser\" (id, storeId, username, displayName, role, passwordHash, salt, "
                            "iterations, updatedAt) VALUES (?, ?, ?, 'Kept', 'cashier', 'h', 's', 1, "
                            "'2026-03-02T12:00:00.000')"),
             {keys.at(i), kStore, name});
    // Seqs run from 1 to 5; each must be above the one before it in the same push.
    changes.append(change(i + 1, QStringLiteral("LocalUser"), keys.at(i)));
    rows.insert(QStringLiteral("LocalUser|") + keys.at(i),
                QJsonObject{{QStringLiteral("id"), keys.at(i)},
                            {QStringLiteral("storeId"), kStore},
                            {QStringLiteral("username"), name},
                            {QStringLiteral("displayName"), QStringLiteral("Older")},
                            {QStringLiteral("role"), QStringLiteral("cashier")},
                            {QStringLiteral("passwordHash"), QStringLiteral("h")},
                            {QStringLiteral("salt"), QStringLiteral("s")},
                            {QStringLiteral("iterations"), 1},
                            {QStringLiteral("updatedAt"), QStringLiteral("2026-03-02T10:00:00.000")}});
  }
  // The permit is valid, so a kept row proves that the older time lost and not that the push was
  // refused for lack of one.
  host.log->applyPushed(pushOf(QStringLiteral("A"), changes, rows, true));
  for (const QString& key : keys) {
    const auto row = host.row(QStringLiteral("LocalUser"), key);
    ASSERT_TRUE(row.has_value()) << key.toStdString();
    EXPECT_EQ(row->value(QStringLiteral("displayName")).toString(), QStringLiteral("Kept")) << key.toStdString();
  }
  // Also catches an older copy that was stored beside the right row under a differently written
  // key.
  EXPECT_FALSE(
      host.db.selectOne(QStringLiteral("SELECT 1 FROM \"LocalUser\" WHERE displayName = 'Older'")).has_value());
}

TEST(HostApply, PushedAccountBalanceAddsTheDeviceDeltas) {
  Site host(QStringLiteral("PC"));
  host.run(QStringLiteral("INSERT INTO \"Customer\" (id, createdById, name) VALUES (6, ?, 'Ours')"), {kStore});
  host.run(QStringLiteral("INSERT INTO \"CustomerAccount\" (customerId, currentBalance) VALUES (6, 100)"));
  // Two changes name one account, and their differences add up: 100 + 30 + 20 = 150. The 999 in
  // the row is the device's own total and must not be stored.
  host.log->applyPushed(pushOf(
      QStringLiteral("A"),
      QJsonArray{change(1, QStringLiteral("CustomerAccount"), QStringLiteral("6"), QStringLiteral("upsert"), 30),
                 change(2, QStringLiteral("CustomerAccount"), QStringLiteral("6"), QStringLiteral("upsert"), 20)},
      QJsonObject{{QStringLiteral("CustomerAccount|6"),
                   QJsonObject{{QStringLiteral("customerId"), 6}, {QStringLiteral("currentBalance"), 999}}}}));
  EXPECT_EQ(host.row(QStringLiteral("CustomerAccount"), 6)->value(QStringLiteral("currentBalance")).toLongLong(), 150);
}

// The host keeps what it learnt of the store file from one push to the next
// (its statements and the tables' columns), but not what it learnt of the
// rows: a column added in between is written, and a sale that arrived in
// between is found by its lines.
TEST(HostApply, NextPushSeesColumnsAndRowsAddedSinceTheLast) {
  Site host(QStringLiteral("PC"));
  host.addProduct(1, QStringLiteral("Tea"), 10);
  const QString at = QStringLiteral("2026-03-02T10:00:00.000");
  // The sale carries the store in createdById. The line below has only transactionId, so the host
  // can tell whose line it is only through this sale.
  const QJsonObject sale{{QStringLiteral("id"), 7},
                         {QStringLiteral("createdById"), kStore},
                         {QStringLiteral("receiptNumber"), QStringLiteral("R7")},
                         {QStringLiteral("paymentMethod"), QStringLiteral("cash")},
                         {QStringLiteral("totalAmount"), 100},
                         {QStringLiteral("receivedAmount"), 100},
                         {QStringLiteral("returnAmount"), 0},
                         {QStringLiteral("totalOrderedProduct"), 1},
                         {QStringLiteral("createdAt"), at},
                         {QStringLiteral("updatedAt"), at}};
  const QJsonObject line{{QStringLiteral("id"), 70},
                         {QStringLiteral("transactionId"), 7},
                         {QStringLiteral("productId"), 1},
                         {QStringLiteral("name"), QStringLiteral("Tea")},
                         {QStringLiteral("quantity"), 1},
                         {QStringLiteral("stock"), 9},
                         {QStringLiteral("price"), 100},
                         {QStringLiteral("updatedAt"), at}};
  // The line is the same each time but the seq is passed in: a number the host has already taken
  // would be skipped, and the second try would prove nothing.
  auto lineAlone = [&](qint64 seq) {
    return pushOf(QStringLiteral("A"), QJsonArray{change(seq, QStringLiteral("OrderedProduct"), QStringLiteral("70"))},
                  QJsonObject{{QStringLiteral("OrderedProduct|70"), line}});
  };
  // A line whose sale the host does not hold yet is not taken.
  EXPECT_EQ(host.log->applyPushed(lineAlone(1)).applied, 0);
  // Not applied must also mean not stored, or the line would stand without its sale.
  EXPECT_FALSE(host.row(QStringLiteral("OrderedProduct"), 70).has_value());
  // Brings the missing sale with seq 2, after the refused line's 1.
  EXPECT_EQ(host.log
                ->applyPushed(pushOf(QStringLiteral("A"),
                                     QJsonArray{change(2, QStringLiteral("Transaction"), QStringLiteral("7"))},
                                     QJsonObject{{QStringLiteral("Transaction|7"), sale}}))
                .applied,
            1);
  // The same line is accepted now. An answer remembered from the first push, that sale 7 is
  // unknown, would make this fail.
  EXPECT_EQ(host.log->applyPushed(lineAlone(3)).applied, 1);
  EXPECT_TRUE(host.row(QStringLiteral("OrderedProduct"), 70).has_value());

  auto productPush = [&](qint64 seq, const QJsonObject& product) {
    return pushOf(QStringLiteral("A"), QJsonArray{change(seq, QStringLiteral("Product"), QStringLiteral("1"))},
                  QJsonObject{{QStringLiteral("Product|1"), product}});
  };
  // This push makes the host learn the columns of Product before the new one exists.
  EXPECT_EQ(host.log->applyPushed(productPush(4, productRow(1, 10, 0))).applied, 1);
  // The table changes under a log object that stays in use, so a column list kept from the push
  // before is now out of date.
  host.run(QStringLiteral("ALTER TABLE \"Product\" ADD COLUMN \"shelf\" TEXT"));
  // One hour later than the previous push, so this copy wins and its shelf is written.
  QJsonObject product = productRow(1, 10, 0, QStringLiteral("Tea"), QStringLiteral("2026-03-02T11:00:00.000"));
  product.insert(QStringLiteral("shelf"), QStringLiteral("B2"));
  EXPECT_EQ(host.log->applyPushed(productPush(5, product)).applied, 1);
  EXPECT_EQ(host.row(QStringLiteral("Product"), 1)->value(QStringLiteral("shelf")).toString(), QStringLiteral("B2"));
}

// ---- device apply ----

TEST(DeviceApply, PageSkipsRowsWithUnsentChangesAndDropsUnknownColumns) {
  Site device(QStringLiteral("A"));
  device.addProduct(1, QStringLiteral("Tea"), 10);
  device.addProduct(2, QStringLiteral("Mint"), 10);
  // Drops the changes of the two inserts, so neither product counts as having unsent work.
  device.log->trimUpTo(device.log->maxSeq());
  // The point up to which the device's changes count as sent. The rename that follows lies after
  // it, which leaves product 1 with an unsent change.
  const qint64 pushed = device.log->maxSeq();
  device.run(QStringLiteral("UPDATE \"Product\" SET name = 'Green tea' WHERE id = 1"));
  // Taken after the device's own rename, so any further line would come from applying the page.
  const qint64 before = device.log->maxSeq();
  QJsonObject newer = productRow(3, 4, 0, QStringLiteral("Coffee"));
  // A column this store file does not have. It has to be left out, without losing the rest of the
  // row.
  newer.insert(QStringLiteral("futureColumn"), 1);
  // One of the three changes counts. The delete of product 1 is passed over because of the unsent
  // rename, product 3 is stored, and product 404 does not exist, so its delete changes nothing.
  const int applied =
      device.log->applyPulled(QJsonArray{QJsonObject{{QStringLiteral("tableName"), QStringLiteral("Product")},
                                                     {QStringLiteral("rowKey"), QStringLiteral("1")},
                                                     {QStringLiteral("op"), QStringLiteral("delete")}},
                                         QJsonObject{{QStringLiteral("tableName"), QStringLiteral("Product")},
                                                     {QStringLiteral("rowKey"), QStringLiteral("3")},
                                                     {QStringLiteral("op"), QStringLiteral("upsert")},
                                                     {QStringLiteral("row"), newer}},
                                         QJsonObject{{QStringLiteral("tableName"), QStringLiteral("Product")},
                                                     {QStringLiteral("rowKey"), QStringLiteral("404")},
                                                     {QStringLiteral("op"), QStringLiteral("delete")}}},
                              pushed);
  EXPECT_EQ(applied, 1);
  // The user's unsent edit outlives the host's delete, and its change is still in the log to be
  // pushed.
  EXPECT_EQ(device.row(QStringLiteral("Product"), 1)->value(QStringLiteral("name")).toString(),
            QStringLiteral("Green tea"));
  EXPECT_EQ(device.row(QStringLiteral("Product"), 3)->value(QStringLiteral("name")).toString(),
            QStringLiteral("Coffee"));
  // Pulled rows must leave no lines in the device's log, or the device would send the host its own
  // changes back.
  EXPECT_EQ(device.log->maxSeq(), before);
  // The mark set while a page is applied has to be back at 0, so that later writes by the user are
  // logged again.
  EXPECT_EQ(device.integer(QStringLiteral("SELECT applying FROM \"SyncControl\"")), 0);
}

}  // namespace
}  // namespace pos::test
