// The supplier accounts read by grouped and indexed statements give what the
// whole list of rows gives through supplier_balance.h, which stays the
// reference here: balances, counts, totals, movements and their order, the
// products bought, over a generated store with every awkward row.

#include "suppliers_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <random>

#include "data/db/read_worker.h"
#include "suppliers/supplier_balance.h"
#include "suppliers/supplier_ledger.h"
#include "suppliers/supplier_names.h"

namespace pos::test {
namespace {

class SupplierLedgerTest : public SuppliersFixture {
 protected:
  void SetUp() override {
    SuppliersFixture::SetUp();
    notifier = std::make_unique<SuppliersNotifier>(supplierRepo, purchases,
                                                   [] { return std::optional<QString>(kOwner); });
  }
  QList<Purchase> allRows() {
    const auto rows = purchases->getPurchasesByUser(kOwner);
    EXPECT_TRUE(rows.isSuccess());
    return rows.valueOr({});
  }
  void insert(qint64 id, const QString& owner, const QVariant& kind, const QVariant& name, const QVariant& total,
              const QVariant& paid, const QVariant& createdAt, const QString& items) {
    db.run(QStringLiteral("INSERT INTO \"Purchase\" (id, createdById, kind, supplierName, totalAmount, paidAmount, "
                          "itemsJson, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
           {id, owner, kind, name, total, paid, items, createdAt, createdAt});
  }
  std::unique_ptr<SuppliersNotifier> notifier;
};

QString linesJson(std::mt19937_64& random, int count) {
  QJsonArray lines;
  for (int i = 0; i < count; ++i) {
    const qint64 quantity = qint64(random() % 9) + 1;
    lines.append(QJsonObject{{"productId", qint64(1000 + random() % 12)},
                             {"name", QStringLiteral("Produit")},
                             {"quantity", quantity},
                             {"purchaseCost", 50},
                             {"stockBefore", 0},
                             {"stockAfter", quantity}});
  }
  return QString::fromUtf8(QJsonDocument(lines).toJson(QJsonDocument::Compact));
}

QList<qint64> idsOf(const QList<Purchase>& rows) {
  QList<qint64> out;
  for (const Purchase& p : rows) out << p.id;
  return out;
}

TEST_F(SupplierLedgerTest, GroupedAccountsEqualTheWholeListsFigures) {
  // Names that are one supplier (case, outer spaces, the full lower-case
  // mapping) and names that are not (inner spaces, accents, decomposed
  // letters), Arabic, and names that count for nobody.
  const QList<QVariant> names = {
      QStringLiteral("Atlas"),   QStringLiteral("atlas"),       QStringLiteral("  ATLAS "),
      QStringLiteral("Atlas\t"), QStringLiteral("At las"),      QStringLiteral("Café"),
      QStringLiteral("CAFÉ"),    QStringLiteral("cafe"),        QStringLiteral("cafe\u0301"),
      QStringLiteral("İnci"),    QStringLiteral("i\u0307nci"),  QStringLiteral("مؤسسة النور"),
      QStringLiteral(" مؤسسة النور"), QStringLiteral("مؤسسة  النور"), QStringLiteral(""),
      QStringLiteral("   "),     QVariant(),
  };
  // Kinds that count as purchases too: none, empty, another case, unknown.
  const QList<QVariant> kinds = {QStringLiteral("purchase"), QStringLiteral("return"),  QStringLiteral("payment"),
                                 QStringLiteral("payment"),  QVariant(),                QStringLiteral(""),
                                 QStringLiteral("Payment"),  QStringLiteral("transfer")};
  std::mt19937_64 random(44);
  const qint64 big = (qint64(1) << 53) + 1;
  QList<qint64> ids;
  for (int i = 0; i < 700; ++i) {
    // Realistic keys, consecutive ones, and keys around 2^53.
    const qint64 id = i % 50 == 0 ? big + i : generateRowId();
    ids << id;
    const QVariant kind = kinds[random() % kinds.size()];
    const bool payment = kind == QVariant(QStringLiteral("payment"));
    QVariant total = qint64(random() % 100000);
    if (payment && random() % 3 == 0) total = -qint64(random() % 5000);  // received from the supplier
    if (payment && random() % 5 == 0) total = qint64(0);                 // a deleted payment
    if (random() % 40 == 0) total = QVariant();
    QVariant paid;
    if (random() % 2) paid = qint64(random() % 120000);
    // Times that tie, times missing, and an empty one.
    QVariant when = QStringLiteral("2026-%1-%2T%3:00:00.000")
                        .arg(1 + random() % 12, 2, 10, QLatin1Char('0'))
                        .arg(1 + random() % 28, 2, 10, QLatin1Char('0'))
                        .arg(random() % 3 + 8, 2, 10, QLatin1Char('0'));
    if (random() % 30 == 0) when = QVariant();
    if (random() % 60 == 0) when = QStringLiteral("");
    insert(id, kOwner, kind, names[random() % names.size()], total, paid, when,
           payment ? QStringLiteral("[]") : linesJson(random, 1 + int(random() % 4)));
  }
  // Another store account's rows under the same names count for nobody here.
  for (int i = 0; i < 40; ++i)
    insert(generateRowId(), QStringLiteral("store-2"), QStringLiteral("purchase"), names[i % 4], qint64(777), qint64(0),
           QStringLiteral("2026-06-01T10:00:00.000"), linesJson(random, 2));
  // Edited rows (a payment deleted, an amount changed, a supplier renamed) and deleted rows.
  for (int i = 0; i < 60; ++i) {
    const qint64 id = ids[random() % ids.size()];
    switch (i % 4) {
      case 0: db.run(QStringLiteral("UPDATE \"Purchase\" SET totalAmount = 0 WHERE id = ? AND kind = 'payment'"), {id}); break;
      case 1: db.run(QStringLiteral("UPDATE \"Purchase\" SET paidAmount = ?, totalAmount = ? WHERE id = ?"),
                     {qint64(random() % 900), qint64(random() % 1000), id});
        break;
      case 2: db.run(QStringLiteral("UPDATE \"Purchase\" SET supplierName = ? WHERE id = ?"), {names[i % 3], id}); break;
      default: db.run(QStringLiteral("DELETE FROM \"Purchase\" WHERE id = ?"), {id});
    }
  }

  const QList<Purchase> rows = allRows();
  ASSERT_GT(rows.size(), 600);
  const SupplierLedgers ledgers = SupplierLedgerSource::ledgersOrThrow(db, kOwner);
  const QHash<QString, qint64> reference = supplierBalancesByName(rows);
  EXPECT_EQ(supplierBalancesOf(ledgers), reference);
  ASSERT_GE(ledgers.size(), 8);

  notifier->load(QString());
  EXPECT_EQ(notifier->state().balancesByName, reference);
  EXPECT_EQ(notifier->state().ledgers, ledgers);
  // The application's list sums on the read worker: the same accounts, later.
  SuppliersNotifier later(supplierRepo, purchases, [] { return std::optional<QString>(kOwner); });
  const std::shared_ptr<ReadWorker> reads = ReadWorker::makeFor(db);
  later.setReads(reads);
  later.load(QString());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !later.state().ledgers.isEmpty(); }, 10000));
  EXPECT_EQ(later.state().ledgers, ledgers);
  EXPECT_EQ(later.state().balancesByName, reference);

  for (auto it = ledgers.cbegin(); it != ledgers.cend(); ++it) {
    const QString shown = it->storedNames.first();
    SCOPED_TRACE(shown.toStdString());
    const QList<Purchase> moves = supplierMovements(rows, shown);
    qint64 count = 0, total = 0;
    for (const Purchase& r : moves) {
      if (!isReturnRow(r) && !isPaymentRow(r)) ++count;
      total += signedPurchaseAmount(r);
    }
    EXPECT_EQ(it->movementCount, moves.size());
    EXPECT_EQ(it->purchaseCount, count);
    EXPECT_EQ(it->purchasesTotal, total);
    for (const QString& stored : it->storedNames) EXPECT_EQ(normalizedSupplierName(stored), it.key());

    // The rows, whole and the newest ten, in the same order.
    EXPECT_EQ(idsOf(SupplierLedgerSource::movementsOrThrow(db, kOwner, it->storedNames)), idsOf(moves));
    EXPECT_EQ(idsOf(notifier->movementsOf(shown, 10).valueOr({})), idsOf(moves.mid(0, 10)));
    const QList<Purchase> whole = SupplierLedgerSource::movementsOrThrow(db, kOwner, it->storedNames);
    for (int i = 0; i < whole.size() && i < moves.size(); ++i) ASSERT_EQ(whole[i], moves[i]) << i;

    // The products bought from the supplier, from its own rows.
    EXPECT_EQ(supplierProductIds(SupplierLedgerSource::purchasesOfOrThrow(db, kOwner, shown), shown),
              supplierProductIds(rows, shown));
  }
  EXPECT_TRUE(notifier->movementsOf(QStringLiteral("nobody")).valueOr({QList<Purchase>{Purchase{}}}).isEmpty());
}

// A value the row reader refuses fails the grouped read as it fails the
// rows' read, and the notifier keeps the accounts it had.
TEST_F(SupplierLedgerTest, AValueTheRowReaderRefusesFailsTheGroupedReadToo) {
  insert(generateRowId(), kOwner, QStringLiteral("purchase"), QStringLiteral("Atlas"), qint64(5000), qint64(1000),
         QStringLiteral("2026-01-01T10:00:00.000"), QStringLiteral("[]"));
  notifier->load(QString());
  ASSERT_EQ(notifier->state().balanceOf(QStringLiteral("atlas")), 4000);
  struct Case {
    const char* what;
    const char* column;
    QVariant value;
  } cases[] = {
      {"a total with a fraction", "totalAmount", 12.5},
      {"a paid amount that is a word", "paidAmount", QStringLiteral("abc")},
      {"a supplier name of bytes", "supplierName", QByteArray("\x01\x02", 2)},
      {"a kind of bytes", "kind", QByteArray("\x03", 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const qint64 id = generateRowId();
    insert(id, kOwner, QStringLiteral("purchase"), QStringLiteral("Atlas"), qint64(10), qint64(0),
           QStringLiteral("2026-01-02T10:00:00.000"), QStringLiteral("[]"));
    db.run(QStringLiteral("UPDATE \"Purchase\" SET \"%1\" = ? WHERE id = ?").arg(QLatin1String(c.column)), {c.value, id});
    EXPECT_TRUE(purchases->getPurchasesByUser(kOwner).isFailure());
    EXPECT_TRUE(SupplierLedgerSource(db).ledgers(kOwner).isFailure());
    notifier->load(QString());
    EXPECT_EQ(notifier->state().balanceOf(QStringLiteral("atlas")), 4000);
    db.run(QStringLiteral("DELETE FROM \"Purchase\" WHERE id = ?"), {id});
  }
}

}  // namespace
}  // namespace pos::test
