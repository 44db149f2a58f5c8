// The store PC and two devices on 127.0.0.1 with faults at each device's
// request seam: requests dropped, replies dropped after the host applied,
// requests sent twice, old pushes repeated later. A seeded mix of sales and
// returns of shared products on all three sites, with runs overlapping, then
// faults off until quiet: every unit of stock and every sale accounted for
// once, and the devices equal to the PC. Set VYK_SYNC_SEEDS=a,b,c to replay.

#include "sync_fixture.h"

#include <QProcessEnvironment>

namespace pos::test {
namespace {

struct Ledger {
  QMap<qint64, qint64> opening;
  QMap<qint64, qint64> net;  // sold less returned, per product
  QList<qint64> sales;
};

void runSeed(quint64 seed, int steps) {
  std::mt19937_64 random(seed);
  HostSite pc;
  Ledger ledger;
  for (qint64 p = 1; p <= 4; ++p) {
    pc.addProduct(p, QStringLiteral("P") + QString::number(p), 1000);
    ledger.opening.insert(p, 1000);
  }
  DeviceSite a(QStringLiteral("dev-a"), pc, QStringLiteral("token-a"));
  DeviceSite b(QStringLiteral("dev-b"), pc, QStringLiteral("token-b"));
  QList<DeviceSite*> devices{&a, &b};
  for (DeviceSite* d : devices) {
    auto first = d->sync();
    ASSERT_TRUE(first.isSuccess()) << first.error().toString().toStdString();
    d->faults = Faults{&random, 15, 15, 10, 10, {}, 0};
  }
  QList<Site*> sites{&pc, &a, &b};
  qint64 nextSale = 1;
  auto trade = [&](Site* site) {
    const qint64 product = 1 + qint64(random() % 4);
    qint64 quantity = 1 + qint64(random() % 3);
    if (random() % 4 == 0) quantity = -quantity;  // a return
    const qint64 id = qint64(sites.indexOf(site) + 1) * 1000000 + nextSale++;
    site->sell(id, product, quantity);
    ledger.net[product] += quantity;
    ledger.sales << id;
  };

  for (int step = 0; step < steps; ++step) {
    // Both devices run at once; sales go on everywhere meanwhile.
    QList<QFuture<Result<SyncRunResult>>> runs;
    for (DeviceSite* d : devices)
      if (random() % 3 != 0) runs << d->runner->run(d->link);
    const int tradesDuring = int(random() % 4);
    for (int t = 0; t < tradesDuring; ++t) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      trade(sites.at(int(random() % 3)));
    }
    for (auto& r : runs) (void)await(r);
    trade(sites.at(int(random() % 3)));
  }

  for (DeviceSite* d : devices) d->faults = Faults{};
  for (int round = 0; round < 3; ++round)
    for (DeviceSite* d : devices) {
      auto r = d->sync();
      ASSERT_TRUE(r.isSuccess()) << r.error().toString().toStdString();
    }

  for (auto it = ledger.opening.constBegin(); it != ledger.opening.constEnd(); ++it) {
    const RowMap p = *pc.row(QStringLiteral("Product"), it.key());
    EXPECT_EQ(p.value(QStringLiteral("stock")).toLongLong(), it.value() - ledger.net.value(it.key()))
        << "product " << it.key();
    EXPECT_EQ(p.value(QStringLiteral("sold")).toLongLong(), ledger.net.value(it.key())) << "product " << it.key();
  }
  EXPECT_EQ(pc.integer(QStringLiteral("SELECT COUNT(*) FROM \"Transaction\"")), ledger.sales.size());
  for (qint64 id : ledger.sales)
    EXPECT_EQ(pc.integer(QStringLiteral("SELECT COUNT(*) FROM \"OrderedProduct\" WHERE transactionId = ?"), {id}), 1)
        << "sale " << id;
  const auto pcRows = pc.syncedRows();
  for (DeviceSite* d : devices) {
    EXPECT_EQ(d->log->pendingCounts(d->records->readCursor(kStore).pushed), (PendingCounts{0, 0}))
        << d->name.toStdString();
    const auto rows = d->syncedRows();
    for (auto it = pcRows.constBegin(); it != pcRows.constEnd(); ++it)
      EXPECT_TRUE(rows.value(it.key()) == it.value())
          << d->name.toStdString() << " differs in " << it.key().toStdString();
  }
}

QList<quint64> seeds() {
  const QString given = QProcessEnvironment::systemEnvironment().value(QStringLiteral("VYK_SYNC_SEEDS"));
  QList<quint64> out;
  for (const QString& s : given.split(QLatin1Char(','), Qt::SkipEmptyParts)) out << s.trimmed().toULongLong();
  if (out.isEmpty()) out = {1, 2, 3, 4};
  return out;
}

TEST(SyncReliability, SeededFaultsLoseAndDoubleNothing) {
  for (quint64 seed : seeds()) {
    std::cout << "[ seed ] " << seed << std::endl;
    SCOPED_TRACE(testing::Message() << "seed " << seed << " (VYK_SYNC_SEEDS=" << seed << " replays it)");
    runSeed(seed, 60);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace pos::test
