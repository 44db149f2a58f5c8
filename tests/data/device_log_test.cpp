/*
 * Checks the device log: which row deletions leave an entry, what the entry says, whose clock
 * stamps it, and how a stored row is read back into a record. The fixture opens a fresh database
 * for each test, and the host context and user label are set on that database. Deletions go
 * through deleteRowById, and the tests then compare the log with the SyncChange rows written
 * beside it. The clocks are installed globally, so the fixture puts them back after each test.
 */
#include "db_test_support.h"

#include <gtest/gtest.h>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include "data/db/device_log.h"
#include "data/db/row_delete.h"
#include "data/platform/clock.h"
#include "data/row_keys.h"

using namespace pos;
using pos::test::DbFile;

namespace {
class DeviceLogFixture : public ::testing::Test {
 protected:
  void SetUp() override { db_ = file_.open(); }
  // Runs while db_ is still open, as the first two calls need it. Passing null to the clock
  // setters keeps a fixed or shifted time from reaching later tests.
  void TearDown() override {
    setHostLogContext(*db_, std::nullopt);
    setHostLogUserLabel(*db_, std::nullopt);
    setAppClock(nullptr);
    installRowStampClock(nullptr);
  }
  // Ordering by id puts the newest entry last, which the tests rely on when they call last().
  QList<RowMap> entries() { return db_->select(QStringLiteral("SELECT * FROM \"DeviceLog\" ORDER BY id")); }
  // COUNT(*) returns one row even when nothing matches, so the optional can be dereferenced
  // directly.
  qint64 changes(const QString& table, const QString& op) {
    return db_
        ->selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM \"SyncChange\" WHERE tableName = ? AND op = ?"),
                    {table, op})
        ->value("n")
        .toLongLong();
  }
  QVariantMap details(const RowMap& row) {
    // Text that is not a JSON object comes back as an empty map, so a malformed entry fails the
    // comparison instead of crashing.
    return QJsonDocument::fromJson(row.value("details").toString().toUtf8()).object().toVariantMap();
  }

  DbFile file_;
  // Declared after file_, so it is destroyed first and the database closes before its temporary
  // folder is removed.
  std::unique_ptr<AppDatabase> db_;
  const HostLogContext host_{"store-1", "device-pc", "Caisse 1"};
};
}  // namespace

TEST_F(DeviceLogFixture, DeleteByIdLogsOnlySyncedTablesOnTheHost) {
  db_->run(QStringLiteral("INSERT INTO \"Customer\" (id, name) VALUES (5, 'Karim')"));
  db_->run(QStringLiteral(
      "INSERT INTO \"Transaction\" (id, receiptNumber, totalAmount, customerName) VALUES (1, 'R-7', 900, 'Karim'),"
      " (2, NULL, 50, NULL)"));
  db_->run(
      QStringLiteral("INSERT INTO \"AccountMovement\" (id, customerId, amount, type) VALUES (3, 5, 300, 'debit')"));
  db_->run(QStringLiteral("INSERT INTO \"Expense\" (id, amount, category, notes) VALUES (4, 70, '', 'bread')"));
  db_->run(QStringLiteral("INSERT INTO \"Supplier\" (id, name) VALUES (6, 'Sarl')"));
  db_->run(QStringLiteral("INSERT INTO \"Product\" (id, name) VALUES (7, 'Milk'), (8, 'Tea')"));

  struct Case {
    const char* what;
    bool host;
    QString table;
    qint64 id;
    QVariantMap logged;  // empty: no entry
  };
  // A sale is numbered by its receipt, or by its id when it has none: sale 2 logs number 2. Its
  // missing customer is logged as an explicit null, not left out. The account movement stores only
  // customerId 5, so the name Karim has to be looked up in Customer.
  const QList<Case> cases = {
      {"sale with receipt number",
       true,
       "Transaction",
       1,
       {{"number", "R-7"}, {"amount", 900}, {"customer", "Karim"}, {"user", "Amina"}}},
      {"sale without receipt number",
       true,
       "Transaction",
       2,
       {{"number", 2}, {"amount", 50}, {"customer", QVariant::fromValue(nullptr)}, {"user", "Amina"}}},
      {"account movement names its customer",
       true,
       "AccountMovement",
       3,
       {{"amount", 300}, {"type", "debit"}, {"customer", "Karim"}, {"user", "Amina"}}},
      {"expense falls back to notes", true, "Expense", 4, {{"amount", 70}, {"name", "bread"}, {"user", "Amina"}}},
      {"supplier is never logged", true, "Supplier", 6, {}},
      {"missing row", true, "Product", 99, {}},
      {"no host context", false, "Product", 8, {}},
      {"product", true, "Product", 7, {{"name", "Milk"}, {"user", "Amina"}}},
  };
  setHostLogUserLabel(*db_, QStringLiteral("Amina"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set anew for each case, so the one without a host does not affect the product case after it.
    setHostLogContext(*db_, c.host ? std::optional(host_) : std::nullopt);
    const qint64 deletesBefore = changes(c.table, "delete");
    // The cases share one database and entries pile up, so each case is measured against the count
    // just before it.
    const auto before = entries().size();
    deleteRowById(*db_, c.table, c.id);
    EXPECT_FALSE(db_->selectOne(QStringLiteral("SELECT 1 FROM \"%1\" WHERE id = ?").arg(c.table), {c.id}).has_value());
    // The change record does not depend on the log: the supplier and the product deleted without a
    // host each add one, though neither is logged. Only the missing row 99 adds none.
    EXPECT_EQ(changes(c.table, "delete"), deletesBefore + (c.id == 99 ? 0 : 1));
    const auto after = entries();
    if (c.logged.isEmpty()) {
      EXPECT_EQ(after.size(), before);
      continue;
    }
    // Stops here if no entry was added, because last() on an empty list is not allowed.
    ASSERT_EQ(after.size(), before + 1);
    const RowMap& e = after.last();
    EXPECT_EQ(e.value("action"), QVariant("delete"));
    EXPECT_EQ(e.value("tableName"), QVariant(c.table));
    EXPECT_EQ(e.value("rowKey"), QVariant(QString::number(c.id)));
    EXPECT_EQ(e.value("storeId"), QVariant("store-1"));
    EXPECT_EQ(e.value("deviceName"), QVariant("Caisse 1"));
    // Passing both sides through JSON evens out the number and null types, which differ between a
    // literal such as 900 and a parsed value.
    EXPECT_EQ(QJsonDocument::fromVariant(details(e)), QJsonDocument::fromVariant(c.logged));
  }
  // A table name cannot be bound as a parameter, so text that is not a plain table name has to be
  // refused with an exception.
  EXPECT_THROW(deleteRowById(*db_, QStringLiteral("Product; DROP TABLE x"), 1), DatabaseException);
}

TEST_F(DeviceLogFixture, EntriesUseTheDeviceClockAndTheSignedInLabel) {
  auto clock = std::make_shared<FixedClock>();
  clock->setLocal(QDateTime(QDate(2025, 3, 1), QTime(10, 0)));
  setAppClock(clock);
  auto synced = std::make_shared<SyncedClock>();  // in cloud mode, the server 90 s ahead
  // 90,000 ms is 1 min 30 s, so the fixed 10:00:00 becomes 10:01:30 for row stamps. The entries
  // below must still read 10:00:00, which shows that they bypass this clock.
  synced->setServerClockOffsetMs(90'000);
  installRowStampClock(synced);
  EXPECT_EQ(syncedNowText(), "2025-03-01T10:01:30.000");  // rows would carry the server's time

  logDeviceAction(*db_, host_, QStringLiteral("login"), QStringLiteral("LocalUser"), QStringLiteral("u1"),
                  {{"name", "amina"}, {"user", "caller"}});
  setHostLogUserLabel(*db_, std::nullopt);
  logDeviceAction(*db_, host_, QStringLiteral("logout"), QStringLiteral("LocalUser"), QStringLiteral("u1"),
                  {{"user", "caller"}});
  const auto rows = entries();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].value("createdAt"), QVariant("2025-03-01T10:00:00.000"));
  EXPECT_EQ(details(rows[0]), QVariantMap({{"name", "amina"}, {"user", "caller"}}));  // no label set yet
  EXPECT_EQ(details(rows[1]), QVariantMap({{"user", "caller"}}));
  // Once a label is set it replaces the "user" passed by the caller; without one, the caller's
  // value stands.
  setHostLogUserLabel(*db_, QStringLiteral("Amina B."));
  logDeviceAction(*db_, host_, QStringLiteral("login"), QStringLiteral("LocalUser"), QStringLiteral("u1"),
                  {{"user", "caller"}});
  EXPECT_EQ(details(entries().last()), QVariantMap({{"user", "Amina B."}}));
  // Each of the three logged actions is itself recorded as a change to be synced.
  EXPECT_EQ(changes(QStringLiteral("DeviceLog"), QStringLiteral("upsert")), 3);
}

TEST(DeviceLogEntity, FromMap) {
  const QDateTime epoch = QDateTime::fromMSecsSinceEpoch(0, QTimeZone::utc());
  struct Case {
    const char* what;
    RowMap row;
    QString device;
    QVariantMap details;
    // True where createdAt is absent or unreadable; the record then falls back to the epoch
    // instead of failing.
    bool epochTime;
  };
  const QList<Case> cases = {
      {"complete row",
       {{"id", 1LL},
        {"deviceId", "d1"},
        {"deviceName", "PC"},
        {"action", "login"},
        {"tableName", "LocalUser"},
        {"details", "{\"name\":\"x\"}"},
        {"createdAt", "2025-03-01T10:00:00.000"}},
       "PC",
       {{"name", "x"}},
       false},
      {"no name shows the device id; a JSON list reads as empty",
       {{"id", 2LL}, {"deviceId", "d1"}, {"action", "login"}, {"tableName", "T"}, {"details", "[1,2]"}},
       "d1",
       {},
       true},
      {"unparsable details and time",
       {{"id", 3LL},
        {"deviceId", "d2"},
        {"action", "a"},
        {"tableName", "T"},
        {"details", "{oops"},
        {"createdAt", "yesterday"}},
       "d2",
       {},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = DeviceLog::fromMap(c.row);
    ASSERT_TRUE(r.isSuccess());
    EXPECT_EQ(r.data().device, c.device);
    EXPECT_EQ(r.data().details, c.details);
    if (c.epochTime)
      EXPECT_EQ(r.data().createdAt, epoch);
    else
      EXPECT_EQ(r.data().createdAt, QDateTime(QDate(2025, 3, 1), QTime(10, 0)));
  }
  // Here the id is text, and action and tableName are absent. That is a failure, unlike the bad
  // details or time above, which are replaced by defaults.
  EXPECT_FALSE(DeviceLog::fromMap(RowMap({{"id", "1"}, {"deviceId", "d"}})).isSuccess());
}
