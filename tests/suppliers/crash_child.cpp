// Saves purchases (some with two lines of one product), returns to suppliers
// and supplier payments in an endless loop into the database given as the
// only argument, in cloud mode with the cloud out of reach (every save keeps
// its queued action), until it is killed. The crash-safety test kills it at
// random moments.

#include <QCoreApplication>
#include <QList>
#include <QRandomGenerator>
#include <cstdio>

#include "cloud/in_process_cloud_store.h"
#include "cloud/queued_action_repository_impl.h"
#include "data/db/app_database.h"
#include "data/row_keys.h"
#include "sales/document_number_service.h"
#include "suppliers/purchase_repository.h"

using namespace pos;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) return 2;
  AppDatabase db;
  if (db.openAt(QString::fromLocal8Bit(argv[1])).isFailure()) return 3;
  const auto products = db.select(QStringLiteral("SELECT id FROM \"Product\" ORDER BY id"));
  if (products.isEmpty()) return 4;
  auto syncedClock = std::make_shared<SyncedClock>();
  syncedClock->setCloudModeActive(true);
  InProcessCloudStore store(std::make_shared<InProcessCloudServer>());
  QueuedActionLocalDataSource queueTable(db);
  QueuedActionRepositoryImpl queue(
      queueTable, store, [] { return false; }, syncedClock);
  CloudGate gate;
  gate.isConnected = [] { return false; };
  gate.queue = &queue;
  gate.clock = syncedClock;
  auto repo = std::make_shared<PurchaseRepositoryImpl>(gate, std::make_shared<PurchaseLocalDataSource>(db));
  DeviceCodeSource codes;
  codes.storedCode = [] { return std::optional<QString>(QStringLiteral("AB")); };
  PurchaseNumbers numbers(repo, codes);
  auto* random = QRandomGenerator::global();
  auto productId = [&] {
    return products.at(random->bounded(static_cast<int>(products.size()))).value(QStringLiteral("id")).toLongLong();
  };
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  for (qint64 n = 0;; ++n) {
    Purchase p;
    p.id = generateRowId();
    p.createdById = QStringLiteral("store-1");
    p.supplierName = QStringLiteral("Atlas");
    p.kind = n % 4 == 3   ? QStringLiteral("return")
             : n % 7 == 6 ? QStringLiteral("payment")
                          : QStringLiteral("purchase");
    if (p.kind == QLatin1String("payment")) {
      p.totalAmount = 100;
    } else {
      const int count = 1 + random->bounded(4);
      for (int i = 0; i < count; ++i) {
        PurchaseLine line;
        line.productId = i == 1 && p.kind == QLatin1String("purchase") ? p.lines.first().productId : productId();
        line.quantity = 1 + random->bounded(5);
        line.purchaseCost = 50 + random->bounded(100);
        p.totalAmount += line.quantity * line.purchaseCost;
        p.totalQuantity += line.quantity;
        p.lines.append(line);
      }
    }
    const bool isReturn = p.kind == QLatin1String("return");
    const auto prefix = p.kind == QLatin1String("payment")
                            ? std::nullopt
                            : std::optional<QString>(numbers.prefix(syncedNow().date(), isReturn));
    const auto saved = repo->createPurchase(p, prefix);
    // A return may find too little stock; that is a refusal, not a fault.
    if (saved.isFailure() && !saved.error().toString().startsWith(QLatin1String("notEnoughStockToReturn"))) {
      std::fprintf(stderr, "%s\n", saved.error().toString().toUtf8().constData());
      return 5;
    }
  }
}
