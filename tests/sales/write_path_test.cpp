// The one write of a sale or return: rows, stock, movements and the number in
// one database transaction.

#include "sales_fixture.h"

#include <sqlite3.h>

#include <QObject>
#include <QSemaphore>
#include <QTest>
#include <algorithm>
#include <memory>
#include <optional>

#include "catalog/product_local_data_source.h"
#include "data/db/app_database.h"
#include "data/db/later_indexes.h"
#include "data/db/row_sql.h"
#include "data/row_keys.h"
#include "sales/number_texts.h"
#include "sales/sale_messages.h"
#include "sales/transaction_local_data_source.h"
#include "sales/transaction_repository.h"

namespace pos::test {
namespace {

class WritePathTest : public SalesFixture {};

QList<RowMap> stockMovesOf(AppDatabase& db, qint64 productId) {
  return db.select(QStringLiteral("SELECT type, quantity, stockBefore, stockAfter, refNumber, userName FROM "
                                  "\"StockMovement\" WHERE productId = ? ORDER BY rowid"),
                   {productId});
}

TEST_F(WritePathTest, TwoLinesOfOneProductMoveStockTwiceAndAReturnPutsItBack) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 10);
  const auto stored = CreateTransaction(repo).store(sale({line(milk, 2), line(milk, 3)}), QStringLiteral("1226-"));
  ASSERT_TRUE(stored.isSuccess()) << stored.error().toString().toStdString();
  EXPECT_EQ(stockOf(milk), 5);
  EXPECT_EQ(*product(milk).sold, 5);
  auto moves = stockMovesOf(db, milk);
  ASSERT_EQ(moves.size(), 2);
  const QList<QList<qint64>> expected = {{-2, 10, 8}, {-3, 8, 5}};
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(moves[i].value("type").toString(), "sale");
    EXPECT_EQ(moves[i].value("quantity").toLongLong(), expected[i][0]);
    EXPECT_EQ(moves[i].value("stockBefore").toLongLong(), expected[i][1]);
    EXPECT_EQ(moves[i].value("stockAfter").toLongLong(), expected[i][2]);
    EXPECT_EQ(moves[i].value("refNumber").toString(), "1226-0001");
    EXPECT_EQ(moves[i].value("userName").toString(), "cashier1");
  }

  Transaction giveBack = sale({line(milk, -2)});
  giveBack.kind = QStringLiteral("return");
  ASSERT_TRUE(CreateTransaction(repo).call(giveBack).isSuccess());
  EXPECT_EQ(stockOf(milk), 7);
  EXPECT_EQ(*product(milk).sold, 3);
  moves = stockMovesOf(db, milk);
  ASSERT_EQ(moves.size(), 3);
  EXPECT_EQ(moves[2].value("type").toString(), "saleReturn");
  EXPECT_EQ(moves[2].value("quantity").toLongLong(), 2);
}

TEST_F(WritePathTest, AFailureInsideTheWriteLeavesNothingBehind) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 10);
  TransactionWriteHooks hooks;
  hooks.after = [](const TransactionModel&) { throw SaleException(SaleError::customerAccountFailed); };
  const auto stored = CreateTransaction(repo).store(sale({line(milk, 4)}), QStringLiteral("1226-"), hooks);
  EXPECT_TRUE(stored.isFailure());
  EXPECT_EQ(stockOf(milk), 10);
  EXPECT_EQ(count(QStringLiteral("Transaction")), 0);
  EXPECT_EQ(count(QStringLiteral("OrderedProduct")), 0);
  EXPECT_EQ(count(QStringLiteral("StockMovement")), 0);
  // The number was not used up: the next sale gets the first one.
  const auto next = CreateTransaction(repo).store(sale({line(milk, 1)}), QStringLiteral("1226-"));
  EXPECT_EQ(next.data().receiptNumber.value_or(QString()), "1226-0001");
}

// The number is taken inside the write: a second save that runs while the
// first is open (here from the first's own hook) takes the next number, and
// the two never share one.
TEST_F(WritePathTest, InterleavedSavesTakeDifferentNumbersInOrder) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 10);
  std::optional<Result<Transaction>> inner;
  TransactionWriteHooks hooks;
  hooks.before = [&] {
    if (!inner) inner = CreateTransaction(repo).store(sale({line(milk, 1)}), QStringLiteral("1226-"));
  };
  const auto outer = CreateTransaction(repo).store(sale({line(milk, 2)}), QStringLiteral("1226-"), hooks);
  ASSERT_TRUE(inner.has_value());
  ASSERT_TRUE(inner->isSuccess()) << inner->error().toString().toStdString();
  ASSERT_TRUE(outer.isSuccess()) << outer.error().toString().toStdString();
  EXPECT_EQ(inner->data().receiptNumber.value_or(QString()), "1226-0001");
  EXPECT_EQ(outer.data().receiptNumber.value_or(QString()), "1226-0002");
  EXPECT_EQ(count(QStringLiteral("Transaction")), 2);
  EXPECT_EQ(stockOf(milk), 7);
}

TEST_F(WritePathTest, NumbersFollowTheHighestStoredOneOfTheirPrefix) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 100);
  const auto storeNumbered = [&](const QString& number) {
    Transaction t = sale({line(milk, 1)});
    t.receiptNumber = number;
    ASSERT_TRUE(CreateTransaction(repo).call(t).isSuccess());
  };
  storeNumbered(QStringLiteral("1226-9999"));
  storeNumbered(QStringLiteral("AX-1226-0005"));  // "_" must not match the X
  storeNumbered(QStringLiteral("1226-X007"));     // no digits after the prefix: counts 0
  const auto next = CreateTransaction(repo).store(sale({line(milk, 1)}), QStringLiteral("1226-"));
  EXPECT_EQ(next.data().receiptNumber.value_or(QString()), "1226-10000");
  EXPECT_EQ(local->maxNumberSequence(QStringLiteral("receiptNumber"), kStore, QStringLiteral("A_-1226-")).data(), 0);
  EXPECT_EQ(local->maxNumberSequence(QStringLiteral("receiptNumber"), kStore, QStringLiteral("AX-1226-")).data(), 5);
  EXPECT_EQ(local->maxNumberSequence(QStringLiteral("receiptNumber"), QStringLiteral("other"), QStringLiteral("1226-"))
                .data(),
            0);

  // First numbers of December 2026: a sale with device code AB, a return without one.
  inDecember2026();
  deviceCode = QStringLiteral("AB");
  EXPECT_EQ(services.numbers->nextReceiptNumber(kStore).value_or(QString()), "AB-1226-0001");
  deviceCode.reset();
  EXPECT_EQ(services.numbers->nextSaleReturnNumber(kStore).value_or(QString()), "V1226-0001");
}

TEST(NumberTexts, Forms) {
  EXPECT_EQ(monthYearCode(QDate(2009, 12, 1)), "1209");
  EXPECT_EQ(receiptNumberText(QDate(2026, 3, 7), QStringLiteral("AB"), 7), "AB-0326-0007");
  EXPECT_EQ(receiptNumberText(QDate(2026, 3, 7), QString(), 12345), "0326-12345");
  EXPECT_EQ(invoiceNumberText(QDate(2026, 3, 7), 1), "F03260001");
  EXPECT_EQ(saleReturnNumberText(QDate(2026, 5, 1), QStringLiteral("AB"), 7), "AB-V0526-0007");
  Transaction blank;
  blank.id = 42;
  blank.receiptNumber = QStringLiteral("   ");
  EXPECT_EQ(transactionDisplayNumber(blank), "42");
  EXPECT_EQ(firstFreeDeviceLetter(QSet<QString>{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("D")}).value(),
            "C");
  const QString code = deviceCodeFromId(QStringLiteral("device-0123"));
  EXPECT_EQ(code.size(), 2);
  EXPECT_EQ(code, deviceCodeFromId(QStringLiteral("device-0123")));
  EXPECT_EQ(receiptDeviceCode(std::nullopt, AppMode::standalone, QStringLiteral("d")), "");
  EXPECT_EQ(receiptDeviceCode(QStringLiteral("Q"), AppMode::cloud, QStringLiteral("d")), "Q");
}

// The statements the connection prepares while f runs.
QStringList preparedWhile(AppDatabase& db, const std::function<void()>& f) {
  QStringList seen;
  const auto record = [](unsigned, void* ctx, void* stmt, void*) -> int {
    static_cast<QStringList*>(ctx)->append(QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt))));
    return 0;
  };
  sqlite3_trace_v2(db.db(), SQLITE_TRACE_STMT, record, &seen);
  f();
  sqlite3_trace_v2(db.db(), 0, nullptr, nullptr);
  return seen;
}

TEST_F(WritePathTest, TheNumberLookupUsesAnIndex) {
  // The plan of the statement the data source really runs, with its own arguments.
  const QStringList sql = preparedWhile(db, [&] {
    EXPECT_TRUE(local->maxNumberSequence(QStringLiteral("receiptNumber"), kStore, QStringLiteral("1226-")).isSuccess());
  });
  ASSERT_FALSE(sql.isEmpty());
  const auto plan = db.select(QStringLiteral("EXPLAIN QUERY PLAN ") + sql.last(), {kStore, QStringLiteral("1226-")});
  QString text;
  for (const auto& row : plan) text += row.value(QStringLiteral("detail")).toString() + QLatin1Char('\n');
  // Both the owner and the prefix are index terms: the highest counter is one
  // step down the index, not a walk over the month's receipts.
  EXPECT_TRUE(text.contains(QStringLiteral("idx_transaction_owner_receipt_counter (createdById=? AND <expr>=?)")))
      << text.toStdString();
}

// Rows written outside the sale's own path (a peer's push, an older copy of
// the program that knew nothing of the counter's index) count as much as the
// till's own: the next number follows the highest counter of its prefix,
// numbers past 9999 and gaps included, other prefixes and owners apart.
TEST_F(WritePathTest, TheNextReceiptFollowsEveryStoredNumberOfItsPrefix) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 100);
  const auto written = [&](const QString& owner, const QString& number) {
    db.run(QStringLiteral("INSERT INTO \"Transaction\" (id, createdById, receiptNumber, totalAmount, createdAt) "
                          "VALUES (?, ?, ?, 0, '2026-12-01T10:00:00.000')"),
           {generateRowId(), owner, number});
  };
  // An older copy's file: its receipts were stored before the index existed.
  db.exec(QStringLiteral("DROP INDEX \"idx_transaction_owner_receipt_counter\""));
  for (const char* n : {"AB-1226-0001", "AB-1226-0002", "AB-1226-9998", "AB-1226-9999", "AB-1226-10000"})
    written(kStore, QString::fromLatin1(n));
  // A large file's source reads the numbers by text until the index is
  // built; a small file's builds it at once: both answer the same.
  TransactionLocalDataSource byText(db, {}, 0);
  ASSERT_FALSE(byText.receiptCounterIndexed());
  TransactionLocalDataSource reopened(db);
  ASSERT_TRUE(reopened.receiptCounterIndexed());
  struct Source {
    TransactionLocalDataSource* source;
    const char* statementHas;
  };
  const Source sources[] = {{&byText, "LIKE ?"}, {&reopened, "rtrim("}};
  struct Case {
    const char* stored;  // written as a peer would, then the next number asked
    const char* prefix;
    const char* next;
  };
  const Case cases[] = {
      {nullptr, "AB-1226-", "AB-1226-10001"},          // past 9999: 10000 sorts before 9999 as text
      {"AB-1226-12040", "AB-1226-", "AB-1226-12041"},  // a gap of 2039 numbers
      {"ab-1226-12100", "AB-1226-", "AB-1226-12101"},  // the prefix in any case, as LIKE matched it
      {"AB-1226-0007", "AB-1226-", "AB-1226-12101"},   // a lower number changes nothing
      {"AB-V1226-20000", "AB-1226-", "AB-1226-12101"},  // a return's counter is its own
      {"AB-0127-30000", "AB-1226-", "AB-1226-12101"},   // another month's too
      {"1226-40000", "AB-1226-", "AB-1226-12101"},      // and another device code's
      {nullptr, "1226-", "1226-40001"},
      {nullptr, "AB-V1226-", "AB-V1226-20001"},
      {nullptr, "CD-1226-", "CD-1226-0001"},
  };
  for (const Case& c : cases) {
    if (c.stored) written(kStore, QString::fromLatin1(c.stored));
    for (const Source& s : sources) {
      Result<qint64> last = Success(qint64(0));
      const QStringList ran = preparedWhile(db, [&] {
        last = s.source->maxNumberSequence(QStringLiteral("receiptNumber"), kStore, QString::fromLatin1(c.prefix));
      });
      ASSERT_TRUE(last.isSuccess()) << c.prefix;
      EXPECT_EQ(QString::fromLatin1(c.prefix) + paddedSequence(last.data() + 1), QString::fromLatin1(c.next))
          << (c.stored ? c.stored : "") << " " << c.prefix << " " << s.statementHas;
      ASSERT_EQ(ran.size(), 1);
      EXPECT_TRUE(ran.first().contains(QLatin1String(s.statementHas))) << ran.first().toStdString();
    }
  }
  db.run(QStringLiteral("INSERT INTO \"User\" (id, name) VALUES ('other-store', 'Other')"));
  written(QStringLiteral("other-store"), QStringLiteral("AB-1226-50000"));
  // The till's own save takes its number in its transaction from the same counter.
  const auto stored = CreateTransaction(repo).store(sale({line(milk, 1)}), QStringLiteral("AB-1226-"));
  ASSERT_TRUE(stored.isSuccess()) << stored.error().toString().toStdString();
  EXPECT_EQ(stored.data().receiptNumber.value_or(QString()), "AB-1226-12101");
  const auto again = CreateTransaction(repo).store(sale({line(milk, 1)}), QStringLiteral("AB-1226-"));
  EXPECT_EQ(again.data().receiptNumber.value_or(QString()), "AB-1226-12102");

  // A counter at the end of 64 bits has no next: refused, nothing stored.
  written(kStore, QStringLiteral("EF-1226-9223372036854775807"));
  const qint64 before = count(QStringLiteral("Transaction"));
  EXPECT_TRUE(CreateTransaction(repo).store(sale({line(milk, 1)}), QStringLiteral("EF-1226-")).isFailure());
  EXPECT_EQ(count(QStringLiteral("Transaction")), before);
  EXPECT_EQ(stockOf(milk), 98);
  for (const Source& s : sources)
    EXPECT_TRUE(s.source->maxNumberSequence(QStringLiteral("receiptNumber"), kStore, QStringLiteral("EF-1226-"))
                    .isFailure())
        << s.statementHas;
}

// A file of an older copy too large to index on the UI thread gets the
// receipt counter's index in one long write on a worker: meanwhile the
// numbers are read by text and the file's other writers are refused busy
// (nothing stored); once it is there the source reads through it, and the
// numbers follow on from the same stored counters.
TEST_F(WritePathTest, ALargeFileGetsTheCounterIndexOffTheUiThread) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 100);
  db.exec(QStringLiteral("DROP INDEX \"idx_transaction_owner_receipt_counter\""));
  for (const char* n : {"AB-1226-9999", "AB-1226-10000", "ab-1226-10007", "AB-V1226-20000"})
    db.run(QStringLiteral("INSERT INTO \"Transaction\" (id, createdById, receiptNumber, totalAmount, createdAt) "
                          "VALUES (?, ?, ?, 0, '2026-12-01T10:00:00.000')"),
           {generateRowId(), kStore, QString::fromLatin1(n)});
  auto late = std::make_shared<TransactionLocalDataSource>(db, ActorSource{}, 0);
  auto lateRepo = std::make_shared<TransactionRepositoryImpl>(gate, late);
  ASSERT_FALSE(late->receiptCounterIndexed());
  const auto numbered = [&] {
    return CreateTransaction(lateRepo).store(sale({line(milk, 1)}), QStringLiteral("AB-1226-"));
  };
  const auto first = numbered();
  ASSERT_TRUE(first.isSuccess()) << first.error().toString().toStdString();
  EXPECT_EQ(first.data().receiptNumber.value_or(QString()), "AB-1226-10008");

  QSemaphore inside, release;
  std::optional<bool> made;
  auto owner = std::make_unique<QObject>();
  TransactionLocalDataSource::buildReceiptCounterIndexLater(
      db, owner.get(),
      [&](bool there) {
        made = there;
        late->recheckReceiptCounterIndex();
      },
      [&] {
        inside.release();
        release.acquire();
      });
  ASSERT_TRUE(QTest::qWaitFor([&] { return inside.available() > 0; }, 10000));
  const qint64 before = count(QStringLiteral("Transaction"));
  const auto during = numbered();
  ASSERT_TRUE(during.isFailure());
  EXPECT_TRUE(during.error().is(DatabaseError::busy)) << during.error().toString().toStdString();
  EXPECT_EQ(count(QStringLiteral("Transaction")), before);
  EXPECT_EQ(stockOf(milk), 99);
  release.release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return made.has_value(); }, 10000));
  EXPECT_TRUE(*made);
  EXPECT_TRUE(TransactionLocalDataSource::hasReceiptCounterIndex(db));
  EXPECT_TRUE(late->receiptCounterIndexed());
  QString number;
  const QStringList ran = preparedWhile(db, [&] {
    const auto after = numbered();
    ASSERT_TRUE(after.isSuccess()) << after.error().toString().toStdString();
    number = after.data().receiptNumber.value_or(QString());
  });
  EXPECT_EQ(number, "AB-1226-10009");
  EXPECT_TRUE(ran.filter(QStringLiteral("rtrim(")).size() == 1) << ran.join(QLatin1Char('\n')).toStdString();
  // Already there: answered at once, nothing started.
  std::optional<bool> again;
  TransactionLocalDataSource::buildReceiptCounterIndexLater(db, owner.get(), [&](bool there) { again = there; });
  EXPECT_EQ(again, std::optional<bool>(true));

  // A build whose owner goes stops and keeps nothing; the file is free again.
  db.exec(QStringLiteral("DROP INDEX \"idx_transaction_owner_receipt_counter\""));
  std::optional<bool> answered;
  TransactionLocalDataSource::buildReceiptCounterIndexLater(
      db, owner.get(), [&](bool there) { answered = there; },
      [&] {
        inside.release();
        release.acquire();
      });
  ASSERT_TRUE(QTest::qWaitFor([&] { return inside.available() > 1; }, 10000));
  owner.reset();
  release.release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !LongWrite::holds(db.filePath()); }, 10000));
  EXPECT_FALSE(answered.has_value());
  EXPECT_FALSE(TransactionLocalDataSource::hasReceiptCounterIndex(db));
}

// A store of an older copy lacks the history's, the receipt counter's and
// the product lookups' indexes, and holds more rows than are indexed in
// place: the sources made on the UI thread's connection build none there
// (nor those of a read-only one); they are built on a writer of their own,
// and the reads answer the same before, while one is being built and after.
TEST_F(WritePathTest, AnOlderStoresLookupIndexesAreBuiltOffTheUiThread) {
  inDecember2026();
  const qint64 milk = addProduct(QStringLiteral("Milk 1L"), 100);
  const qint64 tea = addProduct(QStringLiteral("Mint tea"), 100);
  db.run(QStringLiteral("UPDATE \"Product\" SET barcode = '6130001' WHERE id = ?"), {milk});
  QList<qint64> sales;
  for (int i = 0; i < 3; ++i) {
    const auto stored = CreateTransaction(repo).store(sale({line(milk, 1), line(tea, 2)}), QStringLiteral("AB-1226-"));
    ASSERT_TRUE(stored.isSuccess()) << stored.error().toString().toStdString();
    sales << stored.data().id;
  }
  // Another account's rows make every table one of those built later.
  db.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                         "INSERT INTO \"Product\" (id, createdById, name, barcode, stock, price, createdAt, updatedAt) "
                         "SELECT 1000000 + i, 'store-2', 'Milk ' || i, '7' || i, 1, 10, '2026-01-01T08:00:00.000', "
                         "'2026-01-01T08:00:00.000' FROM n; "
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                         "INSERT INTO \"Transaction\" (id, createdById, receiptNumber, totalAmount, createdAt) "
                         "SELECT 2000000 + i, 'store-2', 'AB-1226-' || i, 10, '2026-12-01T10:00:00.000' FROM n; "
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                         "INSERT INTO \"OrderedProduct\" (id, transactionId, productId, quantity, name, price) "
                         "SELECT 3000000 + i, 2000000 + i, 1000000 + i, 1, 'Milk', 10 FROM n")
              .arg(kIndexInPlaceRows));
  const auto reads = [&](TransactionLocalDataSource& sales_, ProductLocalDataSource& products) {
    QStringList out;
    const auto history = sales_.search(kStore, QStringLiteral("AB-1226"), 10, std::nullopt);
    const auto returns = sales_.getReturnsOfSale(sales.first());
    const auto next = sales_.maxNumberSequence(QStringLiteral("receiptNumber"), kStore, QStringLiteral("AB-1226-"));
    EXPECT_TRUE(history.isSuccess() && returns.isSuccess() && next.isSuccess())
        << (history.isFailure() ? history.error().toString().toStdString() : "")
        << (returns.isFailure() ? returns.error().toString().toStdString() : "");
    for (const TransactionModel& t : history.isSuccess() ? history.data() : QList<TransactionModel>())
      out << t.receiptNumber.value_or(QString()) +
                 QStringLiteral(":%1").arg(t.orderedProducts.value_or(QList<OrderedProductModel>()).size());
    out << QStringLiteral("returns %1").arg(returns.isSuccess() ? returns.data().size() : -1);
    out << QStringLiteral("next %1").arg(next.isSuccess() ? next.data() : -1);
    const auto found = products.findByBarcode(kStore, QStringLiteral("6130001"));
    out << (found ? found->name : QStringLiteral("no barcode"));
    ProductSearch search;
    search.ownerId = kStore;
    search.text = QStringLiteral("mi");
    for (const ProductModel& p : products.search(search)) out << p.name;
    return out.join(QLatin1Char('\n')).toStdString();
  };
  // As a store of this copy answers, every index there.
  const QList<LaterIndex> older = TransactionLocalDataSource::indexes() + ProductLocalDataSource::indexes();
  for (const LaterIndex& index : older) db.exec(index.statement);
  const std::string shown = [&] {
    ProductLocalDataSource products(db);
    return reads(*local, products);
  }();
  ASSERT_EQ(std::count(shown.begin(), shown.end(), '\n'), 7) << shown;
  for (const LaterIndex& index : older) db.exec(QStringLiteral("DROP INDEX \"%1\"").arg(index.name));
  const auto missing = [&] { return missingIndexes(db, older).size(); };
  ASSERT_EQ(missing(), older.size());

  QObject owner;
  std::optional<bool> salesBuilt, productsBuilt;
  QSemaphore inside, release;
  QStringList meanwhile;
  std::unique_ptr<TransactionLocalDataSource> started;
  std::unique_ptr<ProductLocalDataSource> products;
  const QStringList ran = preparedWhile(db, [&] {
    started = std::make_unique<TransactionLocalDataSource>(db);
    products = std::make_unique<ProductLocalDataSource>(db);
    TransactionLocalDataSource::buildIndexesLater(
        db, &owner, [&](bool all) { salesBuilt = all; },
        [&] {
          inside.release();
          release.acquire();
        });
    buildIndexesLater(db, &owner, ProductLocalDataSource::indexes(), [&](bool all) { productsBuilt = all; });
    EXPECT_EQ(reads(*started, *products), shown);
  });
  EXPECT_FALSE(ran.join(QLatin1Char('\n')).contains(QLatin1String("CREATE INDEX")))
      << ran.join(QLatin1Char('\n')).toStdString();
  EXPECT_FALSE(started->receiptCounterIndexed());
  // The first build holds the file: the lists' reads (a read worker's
  // connection, in its own transaction) answer the same meanwhile.
  ASSERT_TRUE(QTest::qWaitFor([&] { return inside.available() > 0; }, 10000));
  {
    AppDatabase reader;
    ASSERT_TRUE(reader.openReadOnly(db.filePath()).isSuccess());
    reader.exec(QStringLiteral("BEGIN"));
    TransactionLocalDataSource readSales(reader);
    ProductLocalDataSource readProducts(reader);
    EXPECT_EQ(reads(readSales, readProducts), shown);
    reader.exec(QStringLiteral("COMMIT"));
  }
  release.release(older.size());
  ASSERT_TRUE(QTest::qWaitFor([&] { return salesBuilt.has_value() && productsBuilt.has_value(); }, 60000));
  EXPECT_TRUE(*salesBuilt);
  EXPECT_TRUE(*productsBuilt);
  EXPECT_EQ(missing(), 0);
  started->recheckReceiptCounterIndex();
  EXPECT_TRUE(started->receiptCounterIndexed());
  EXPECT_EQ(reads(*started, *products), shown);
}

TEST_F(WritePathTest, HistorySearchEscapesItsText) {
  const qint64 a = addProduct(QStringLiteral("Soap 50%"), 10);
  const qint64 b = addProduct(QStringLiteral("axb"), 10);
  ASSERT_TRUE(CreateTransaction(repo).call(sale({line(a, 1)})).isSuccess());
  ASSERT_TRUE(CreateTransaction(repo).call(sale({line(b, 1), line(b, 1)})).isSuccess());
  const auto search = [&](const QString& text) {
    ListQuery q;
    q.ownerId = kStore;
    q.search = text;
    q.limit = 40;
    return GetTransactions(repo).call(q).data().size();
  };
  EXPECT_EQ(search(QStringLiteral("50%")), 1);
  EXPECT_EQ(search(QStringLiteral("a_b")), 0);
  EXPECT_EQ(search(QStringLiteral("axb")), 1);
  EXPECT_EQ(search(QStringLiteral("   ")), 2);
  ListQuery evil;
  evil.ownerId = kStore;
  evil.orderColumn = QStringLiteral("createdAt; DROP TABLE Product");
  EXPECT_TRUE(GetTransactions(repo).call(evil).isFailure());
}

// The history holds a busy day's sales: a page read together keeps the
// store's profile and the texts its rows repeat once, and each row reads as
// the same sale read alone.
TEST_F(WritePathTest, AHistoryPageHoldsTheProfileAndRepeatedTextsOnce) {
  const qint64 soap = addProduct(QStringLiteral("Soap"), 100);
  const qint64 salt = addProduct(QStringLiteral("Salt"), 100);
  for (int i = 0; i < 4; ++i)
    ASSERT_TRUE(CreateTransaction(repo).call(sale({line(soap, 1), line(salt, 2)})).isSuccess());
  ListQuery q;
  q.ownerId = kStore;
  q.limit = 40;
  const auto page = GetTransactions(repo).call(q);
  ASSERT_TRUE(page.isSuccess());
  const QList<Transaction>& rows = page.data();
  ASSERT_EQ(rows.size(), 4);
  const Transaction& first = rows.first();
  ASSERT_TRUE(first.createdBy.has_value());
  EXPECT_EQ(first.createdBy->name, QStringLiteral("Shop"));
  for (const Transaction& t : rows) {
    SCOPED_TRACE(t.id);
    const auto alone = local->getById(t.id);
    ASSERT_TRUE(alone.isSuccess() && alone.data().has_value());
    EXPECT_EQ(t, Transaction::fromModel(*alone.data()));
    EXPECT_TRUE(t.createdBy.sharesWith(first.createdBy));
    EXPECT_EQ(t.paymentMethod.constData(), first.paymentMethod.constData());
    EXPECT_EQ(t.createdById.constData(), first.createdById.constData());
    ASSERT_TRUE(t.orderedProducts && t.orderedProducts->size() == 2);
    for (qsizetype i = 0; i < 2; ++i) {
      const OrderedProduct& l = t.orderedProducts->at(i);
      const OrderedProduct& firstLine = first.orderedProducts->at(i);
      EXPECT_EQ(l.name.constData(), firstLine.name.constData());
      ASSERT_TRUE(l.createdAt && t.createdAt);
      if (*l.createdAt == *t.createdAt) {
        EXPECT_EQ(l.createdAt->constData(), t.createdAt->constData());
      }
    }
  }
}

// A long page is read a slice at a time: the rows come as one statement
// gives them, each once, whatever the page's size and start, both as rows
// and as the history's sales.
TEST_F(WritePathTest, ALongHistoryPageReadsAsOneStatement) {
  db.transaction([&] {
    for (int i = 0; i < 700; ++i) {
      TransactionModel m;
      m.id = generateRowId();
      m.paymentMethod = QStringLiteral("cash");
      m.createdById = kStore;
      m.totalAmount = m.receivedAmount = 100 + i;
      // Pairs of sales at one time: the order goes on by id between them.
      m.createdAt = m.updatedAt = QStringLiteral("2026-12-05T10:%1:00.000").arg(i / 2 % 60, 2, 10, QLatin1Char('0'));
      insertRowMap(db, QStringLiteral("Transaction"), transactionColumns(m.toMap()));
    }
  });
  struct Case {
    int limit;
    int offset;
  };
  for (const Case c : {Case{40, 0}, Case{256, 0}, Case{257, 3}, Case{600, 0}, Case{512, 100}, Case{1000, 650},
                       Case{300, 700}}) {
    SCOPED_TRACE(QStringLiteral("limit %1 offset %2").arg(c.limit).arg(c.offset).toStdString());
    QList<qint64> expected;
    for (const RowMap& row : db.select(QStringLiteral("SELECT id FROM \"Transaction\" WHERE createdById = ? "
                                                      "ORDER BY createdAt DESC, id DESC LIMIT ? OFFSET ?"),
                                       {kStore, c.limit, c.offset}))
      expected << row.value(QStringLiteral("id")).toLongLong();
    const auto page = local->search(kStore, std::nullopt, c.limit, c.offset, QStringLiteral("createdAt"),
                                    QStringLiteral("DESC"));
    ASSERT_TRUE(page.isSuccess());
    QList<qint64> got;
    for (const TransactionModel& m : page.data()) got << m.id;
    EXPECT_EQ(got, expected);
    // The history's reload, made into sales a slice at a time.
    ListQuery q;
    q.ownerId = kStore;
    q.limit = c.limit;
    q.offset = c.offset;
    QList<qint64> sales;
    for (const Transaction& t : readTransactionsInSlices(*local, db, q)) sales << t.id;
    EXPECT_EQ(sales, expected);
  }
}

}  // namespace
}  // namespace pos::test
