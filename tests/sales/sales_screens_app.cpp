// The till in the running application, offscreen, on an empty data folder:
// set up a store, sign in, ring up three products by scanner keystrokes, pay
// in cash from the keyboard, and find the stock lower and the sale listed.

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QFuture>
#include <QLineEdit>
#include <QMainWindow>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "catalog/product_repository.h"
#include "catalog/screens/catalog_scope.h"
#include "customers/screens/customer_scope.h"
#include "data/db/app_database.h"
#include "data/platform/log.h"
#include "data/platform/preferences_store.h"
#include "data/platform/secrets_store.h"
#include "data/row_keys.h"
#include "documents/screens/documents_routes.h"
#include "printing/screens/printing_scope.h"
#include "sales/sale_carts_controller.h"
#include "sales/screens/activity_screen.h"
#include "sales/screens/checkout_screen.h"
#include "sales/screens/sale_screen.h"
#include "sales/screens/sales_routes.h"
#include "sales/screens/till_printing.h"
#include "sales/transaction_local_data_source.h"
#include "sales/transaction_repository.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/translate.h"
#include "shell/router/app_router.h"
#include "shell/scope/app_scope.h"
#include "shell/screens/home_screens.h"
#include "shell/startup/startup_gate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/shared_panels.h"
#include "support/running_app.h"
#include "support/screen_support.h"
#include "support/test_main.h"
#include "users/screens/sign_in_screen.h"
#include "users/session_controller.h"
#include "users/wiring/users_wiring.h"

namespace pos::test {
namespace {

template <typename T>
T awaitFuture(QFuture<T> future) {
  EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 60000));
  return future.result();
}

class RunningTill : public RunningApp {
 public:
  RunningTill()
      : RunningApp({.registerScreens = [](AppComposition& c) {
          // In the entry's order.
          registerCatalogScreens(c);
          registerCustomerScreens(c);
          registerDocumentScreens(c);
          registerPrintingScreens(c);
          installHomeScreens(c);
          registerSalesScreens(c);
        }}) {}
};

TEST(TillInTheApplication, SignInScanThreeProductsPayCashAndSeeTheSaleInTheHistory) {
  RunningTill app;
  ASSERT_TRUE(app.session().startStandaloneStore().isSuccess());
  ASSERT_TRUE(app.waitFor("/local/setup"));
  ASSERT_TRUE(awaitFuture(app.session().createStore("Épicerie du Centre", "Amine", "amine", "Owner123")).isSuccess());
  app.session().clearPendingRecoveryCode();
  ASSERT_TRUE(app.waitFor("/home"));
  ASSERT_TRUE(app.session().logout().isSuccess());
  ASSERT_TRUE(app.waitFor("/local/sign-in"));

  // Sign in from the sign-in page.
  auto* signIn = app.find<SignInScreen>();
  ASSERT_TRUE(signIn);
  signIn->usernameField()->setText("amine");
  signIn->passwordField()->setText("Owner123");
  QTest::mouseClick(signIn->signInButton(), Qt::LeftButton);
  ASSERT_TRUE(app.waitFor("/home", 20000));
  const QString store = app.scope().session().state().user->id;

  // Three products of the store's catalogue.
  auto& catalog = catalogServices(app.scope());
  struct Item {
    const char* name;
    qint64 price;
    const char* code;
    qint64 id = 0;
  } items[] = {{"Lait 1L", 150, "6130000000017"}, {"Pain", 30, "6130000000024"}, {"Café 250g", 480, "6130000000031"}};
  for (Item& item : items) {
    Product p;
    p.createdById = store;
    p.name = QString::fromUtf8(item.name);
    p.price = item.price;
    p.stock = 10;
    p.barcode = QString::fromLatin1(item.code);
    const auto r = catalog.products->createProduct(p);
    ASSERT_TRUE(r.isSuccess());
    item.id = r.data();
  }

  auto* sale = app.find<SaleScreen>();
  ASSERT_TRUE(sale);
  ASSERT_TRUE(sale->isInFront());
  if (QWidget* f = QApplication::focusWidget()) f->clearFocus();
  // A keyboard-wedge scanner: the digits, then Enter.
  for (const Item& item : items) {
    QTest::keyClicks(sale, QString::fromLatin1(item.code));
    QTest::keyClick(sale, Qt::Key_Return);
    const qsizetype scanned = &item - items + 1;
    (void)test::waitUntil([&] { return tillServices(app.scope()).carts->activeCart().lines.size() == scanned; }, 3000);
  }
  SaleCartsController& carts = *tillServices(app.scope()).carts;
  ASSERT_EQ(carts.activeCart().lines.size(), 3);
  EXPECT_EQ(carts.activeCartTotal(), 150 + 30 + 480);
  settle();  // the window's turn, as before it draws
  app.window().grab().save(artifactsDir() + "/till_app_sale.png");

  // F9, then Enter on the received amount: cash, the whole total.
  QTest::keyClick(sale, Qt::Key_F9);
  ASSERT_TRUE(app.waitFor("/sale-payment"));
  auto* checkout = app.find<CheckoutScreen>();
  ASSERT_TRUE(checkout);
  (void)test::waitUntil([&] { return checkout->receivedField()->text() == QLatin1String("660"); }, 3000);
  EXPECT_EQ(checkout->receivedField()->text(), QStringLiteral("660"));
  // Enter sells and asks thermal or A4; this till has no printer: cancel.
  QTimer::singleShot(300, [] {
    if (auto* d = qobject_cast<ReceiptChoiceDialog*>(QApplication::activeModalWidget())) d->reject();
  });
  QTest::keyClick(checkout->receivedField(), Qt::Key_Return);
  ASSERT_TRUE(app.waitFor("/home"));
  for (const Item& item : items) EXPECT_EQ(catalog.products->getById(item.id).data()->stock, 9) << item.name;
  EXPECT_TRUE(carts.activeCart().lines.isEmpty());

  app.router().go("/transactions");
  auto* history = app.find<ActivityScreen>();
  ASSERT_TRUE(history);
  ASSERT_TRUE(QTest::qWaitFor([&] { return history->shownEntries().size() == 1; }, 5000));
  EXPECT_EQ(history->shownEntries()[0].amount, formatSignedMoney(QStringLiteral("+"), 660));
  EXPECT_EQ(history->shownEntries()[0].payment, translate(QStringLiteral("cash")));
  app.window().grab().save(artifactsDir() + "/till_app_history.png");
}

// Labels printed from a product page reach the shop's receipt printer (here a
// raw printer on loopback), not an error about a printer that was chosen.
TEST(TillInTheApplication, ProductLabelsGoToTheChosenNetworkPrinter) {
  RunningTill app;
  QTcpServer printer;
  ASSERT_TRUE(printer.listen(QHostAddress::LocalHost));
  QByteArray received;
  QObject::connect(&printer, &QTcpServer::newConnection, &printer, [&] {
    while (QTcpSocket* s = printer.nextPendingConnection())
      QObject::connect(s, &QTcpSocket::readyRead, s, [&received, s] { received += s->readAll(); });
  });
  app.scope().preferences().setString(QStringLiteral("selected_device_id"),
                                      QStringLiteral("127.0.0.1:") + QString::number(printer.serverPort()));
  app.scope().preferences().setString(QStringLiteral("selected_connection_type"), QStringLiteral("network"));
  tillServices(app.scope());
  auto& send = catalogServices(app.scope()).sendLabel;
  ASSERT_TRUE(send);
  const QByteArray label = QByteArray("\x1b@LABEL 6130001 Cola\n", 21);
  std::optional<std::pair<bool, QString>> answer;
  send(label, [&](bool ok, QString error) { answer = std::make_pair(ok, error); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 20000));
  EXPECT_TRUE(answer->first) << answer->second.toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() >= label.size(); }, 5000));
  EXPECT_EQ(received, label);
}

// The history's first visit after a data refresh shows the list, not the
// empty view.
TEST(TillInTheApplication, TheHistoryOpenedAfterARefreshShowsItsRows) {
  RunningTill app;
  app.openStandaloneStore(QStringLiteral("Épicerie des Halles"), QStringLiteral("Owner123"));
  const QString store = app.scope().session().state().user->id;
  const QDateTime base(QDate::currentDate(), QTime(0, 1));
  for (int i = 0; i < 45; ++i) {
    Transaction t;
    t.id = generateRowId();
    t.kind = QStringLiteral("sale");
    t.paymentMethod = QStringLiteral("cash");
    t.createdById = store;
    t.totalAmount = t.receivedAmount = 500;
    t.totalOrderedProduct = 1;
    t.createdAt = t.updatedAt = base.addSecs(i).toString(Qt::ISODateWithMs);
    ASSERT_TRUE(CreateTransaction(tillServices(app.scope()).sales.transactions).store(t, QStringLiteral("1226-"))
                    .isSuccess());
  }
  // The refresh a count approval or a saved purchase makes, before the history was ever opened.
  app.scope().refreshDataProviders();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !tillServices(app.scope()).activity->state().loading; }, 5000));
  app.router().go("/transactions");
  auto* history = app.find<ActivityScreen>();
  ASSERT_TRUE(history);
  // The newest day takes more than a page of sales: it is read whole.
  ASSERT_TRUE(QTest::qWaitFor([&] { return history->shownEntries().size() == 45; }, 5000));
  app.window().grab().save(artifactsDir() + "/till_app_history_after_refresh.png");
  // The window closes at once: the till page the visit let go still had its
  // first load queued, which must not run after the scope is gone.
}

// Sales another device pushed, one of them with a line that carries no
// picture reference: the history on screen learns of them through the
// refresh the host asks for after its answers, reads its first page on the
// read worker, and shows every sale whole, without a warning per line.
TEST(TillInTheApplication, PushedSalesReachTheHistoryShownWholeAfterTheAnswers) {
  RunningTill app;
  app.openStandaloneStore(QStringLiteral("Épicerie du Port"), QStringLiteral("Owner123"));
  const QString store = app.scope().session().state().user->id;
  app.router().go("/transactions");
  auto* history = app.find<ActivityScreen>();
  ASSERT_TRUE(history);
  ASSERT_TRUE(QTest::qWaitFor([&] { return history->shownEntries().isEmpty() && !tillServices(app.scope()).activity->state().loading; }, 5000));
  QStringList warnings;
  setLogSink([&](LogLevel level, const QString& m) {
    if (level != LogLevel::info) warnings << m;
  });
  AppDatabase& db = app.scope().database();
  const QString at = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
  const qint64 first = generateRowId();
  for (int i = 0; i < 3; ++i) {
    // As a push writes them: rows as the device holds them.
    db.run(QStringLiteral("INSERT INTO \"Transaction\" (id, paymentMethod, createdById, receivedAmount, returnAmount, "
                          "totalAmount, totalOrderedProduct, kind, createdAt, updatedAt) "
                          "VALUES (?, 'cash', ?, 300, 0, 300, 1, 'sale', ?, ?)"),
           {first + 10 * i, store, at, at});
    db.run(QStringLiteral("INSERT INTO \"OrderedProduct\" (id, transactionId, productId, quantity, stock, name, "
                          "imageUrl, price, createdAt, updatedAt) VALUES (?, ?, 1, 1, 5, 'Lait', ?, 300, ?, ?)"),
           {first + 10 * i + 1, first + 10 * i, i == 1 ? QVariant() : QVariant(QString()), at, at});
    app.scope().refreshLater({QStringLiteral("Transaction"), QStringLiteral("OrderedProduct")});
  }
  EXPECT_TRUE(history->shownEntries().isEmpty()) << "nothing is read on the answering path";
  ASSERT_TRUE(QTest::qWaitFor([&] { return history->shownEntries().size() == 3; }, 10000));
  setLogSink({});
  for (const Transaction& t : tillServices(app.scope()).activity->loadedTransactions()) {
    ASSERT_TRUE(t.orderedProducts.has_value());
    EXPECT_EQ(t.orderedProducts->size(), 1) << t.id;
  }
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
  app.window().grab().save(artifactsDir() + "/till_app_history_pushed_sales.png");
}

// A large file an older copy made gets the receipt counter's index off the UI
// thread: the till's services are made without building it, read the numbers
// by text meanwhile, and through the index once it is there.
TEST(TillInTheApplication, ALargeOlderFileGetsItsReceiptIndexOffTheUiThread) {
  RunningTill app;
  AppDatabase& db = app.scope().database();
  db.exec(QStringLiteral("DROP INDEX IF EXISTS \"idx_transaction_owner_receipt_counter\""));
  const QString owner = QStringLiteral("older-store");
  constexpr int kRows = TransactionLocalDataSource::kReceiptCounterInPlaceRows + 1;
  db.transaction([&] {
    db.run(QStringLiteral("INSERT INTO \"User\" (id, name) VALUES (?, 'Older')"), {owner});
    for (int i = 1; i <= kRows; ++i)
      db.run(QStringLiteral("INSERT INTO \"Transaction\" (id, createdById, receiptNumber, totalAmount, createdAt) "
                            "VALUES (?, ?, ?, 0, '2026-12-01T10:00:00.000')"),
             {generateRowId(), owner, QStringLiteral("AB-1226-") + QString::number(i).rightJustified(4, QLatin1Char('0'))});
  });
  TransactionLocalDataSource& local = tillServices(app.scope()).sales.transactions->local();
  // Told only through the event loop, after the worker's commit.
  EXPECT_FALSE(local.receiptCounterIndexed());
  EXPECT_EQ(local.maxNumberSequence(QStringLiteral("receiptNumber"), owner, QStringLiteral("AB-1226-")).data(), kRows);
  ASSERT_TRUE(QTest::qWaitFor([&] { return local.receiptCounterIndexed(); }, 20000));
  EXPECT_TRUE(TransactionLocalDataSource::hasReceiptCounterIndex(db));
  EXPECT_EQ(local.maxNumberSequence(QStringLiteral("receiptNumber"), owner, QStringLiteral("AB-1226-")).data(), kRows);
}

}  // namespace
}  // namespace pos::test
