// Saves sales (some on a customer's account, some returns), manual account
// movements and new customers in an endless loop into the database given as
// the only argument, in cloud mode with the cloud out of reach (every write
// keeps its queued action), until it is killed. The crash-safety test kills
// it at random moments.

#include <QCoreApplication>
#include <QList>
#include <QRandomGenerator>
#include <cstdio>

#include "cloud/in_process_cloud_store.h"
#include "cloud/queued_action_repository_impl.h"
#include "customers/customer_account_repository.h"
#include "customers/customer_repository.h"
#include "data/db/app_database.h"
#include "data/row_keys.h"
#include "sales/sales_services.h"
#include "sales/transaction_repository.h"

using namespace pos;

// Opens the database, picks the products and two customers it will work with, wires the
// repositories to a gate that always reports no connection, then loops without an end of its own.
// Each pass builds one sale or return from random products and stores it; the loop counter decides
// whether it goes on account and whether a manual movement or a new customer follows. Whatever
// fails ends the process with its own exit code from 2 to 7, so a normal exit tells the parent
// that a step failed.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) return 2;
  AppDatabase db;
  if (db.openAt(QString::fromLocal8Bit(argv[1])).isFailure()) return 3;
  const auto products = db.select(QStringLiteral("SELECT id, price FROM \"Product\" ORDER BY id"));
  // Later runs find the same two people: the parent seeds Ali and Bilal, and the "Walk-in" names
  // added below sort after both.
  const auto customers = db.select(QStringLiteral("SELECT id FROM \"Customer\" ORDER BY name LIMIT 2"));
  if (products.isEmpty() || customers.size() < 2) return 4;
  const qint64 customerId = customers.at(0).value(QStringLiteral("id")).toLongLong();  // buys on account
  const qint64 payerId = customers.at(1).value(QStringLiteral("id")).toLongLong();     // manual movements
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
  auto local = std::make_shared<TransactionLocalDataSource>(db, [] { return std::optional<ActorStamp>(); });
  auto repo = std::make_shared<TransactionRepositoryImpl>(gate, local);
  auto accounts = std::make_shared<CustomerAccountRepositoryImpl>(db, gate);
  CustomerRepositoryImpl customerRepo(db, gate);
  // The updater works on the same db object as the sale's repository, so a call from inside the
  // sale's write can commit or roll back with it.
  const CustomerAccountUpdater updateAccount = customerAccountUpdaterOf(accounts);
  CreateTransaction create(repo);
  auto* random = QRandomGenerator::global();
  for (qint64 n = 0;; ++n) {
    // "ready" once the first sale is in: every round then has saved something
    // before it is killed, however slow the machine.
    if (n == 1) {
      // Output to a pipe is block buffered, so without the flush the parent would wait for this
      // line until its timeout.
      std::fputs("ready\n", stdout);
      std::fflush(stdout);
    }
    Transaction t;
    t.id = generateRowId();
    t.createdById = QStringLiteral("store-1");
    t.paymentMethod = QStringLiteral("cash");
    // Passes 4, 9, 14 and so on are returns.
    t.kind = n % 5 == 4 ? QStringLiteral("return") : QStringLiteral("sale");
    QList<OrderedProduct> lines;
    const int count = t.kind == QLatin1String("return") ? 1 : 1 + random->bounded(6);
    for (int i = 0; i < count; ++i) {
      // The same product can be drawn twice in one sale; the draws stay separate lines and are
      // counted separately.
      const RowMap& p = products.at(random->bounded(static_cast<int>(products.size())));
      OrderedProduct line;
      line.productId = p.value(QStringLiteral("id")).toLongLong();
      // Returned goods carry a negative quantity, which makes the line's share of the total
      // negative and puts stock back.
      line.quantity = t.kind == QLatin1String("return") ? -1 : 1 + random->bounded(3);
      line.price = p.value(QStringLiteral("price")).toLongLong();
      line.name = QStringLiteral("P");
      t.totalAmount += line.price * line.quantity;
      lines.append(line);
    }
    t.orderedProducts = lines;
    // Counts lines, not units: three lines of two units each give 3, and a return gives -1. The
    // parent compares the absolute value with the stored line rows.
    t.totalOrderedProduct = t.kind == QLatin1String("return") ? -count : count;
    t.receivedAmount = t.totalAmount;
    TransactionWriteHooks hooks;
    // Passes 0, 3, 6, 12 and so on go on account; pass 9 is divisible by 3 but is already a
    // return.
    if (t.kind == QLatin1String("sale") && n % 3 == 0) {
      t.customerId = customerId;
      // Each sale on account leaves exactly 10 unpaid. The parent's cheapest product costs 10, so
      // the received amount is never below zero.
      t.receivedAmount = t.totalAmount - 10;
      t.paymentMethod = QStringLiteral("debt");
      // Runs as part of storing the sale. Throwing is how the hook reports a failed account write:
      // store() then fails and the sale is not kept without its debt.
      hooks.after = [&](const TransactionModel& stored) {
        const auto done = updateAccount({stored.createdById,
                                         customerId,
                                         {},
                                         stored.receivedAmount,
                                         QStringLiteral("cash"),
                                         stored.totalAmount,
                                         stored.id});
        if (done.isFailure()) throw std::runtime_error("account");
      };
    }
    // Comes after the account branch because that lowers receivedAmount: the result is -10 for a
    // sale on account and 0 otherwise.
    t.returnAmount = t.receivedAmount - t.totalAmount;
    const QString prefix = t.kind == QLatin1String("return") ? QStringLiteral("V0101-") : QStringLiteral("0101-");
    if (create.store(t, prefix, hooks).isFailure()) return 5;
    if (n % 4 == 1) {
      // Saved after the sale has been stored, so a kill may fall between the two. No transactionId
      // is set, which keeps these amounts out of the parent's sum of sale debts.
      AccountMovement m;
      m.id = generateRowId();
      m.customerId = payerId;
      m.amount = 1 + random->bounded(500);
      m.type = QStringLiteral("credit");
      m.paymentMethod = QStringLiteral("cash");
      m.createdById = QStringLiteral("store-1");
      m.createdAt = m.updatedAt = syncedNowText();
      if (accounts->createAccountMovement(m).isFailure()) return 6;
    }
    if (n % 7 == 3) {
      Customer c;
      c.createdById = QStringLiteral("store-1");
      // The parent recognises the child's customers by this prefix. The counter restarts with each
      // process, so names repeat between runs and only ids identify a row.
      c.name = QStringLiteral("Walk-in %1").arg(n);
      if (customerRepo.createCustomer(c).isFailure()) return 7;
    }
  }
}
