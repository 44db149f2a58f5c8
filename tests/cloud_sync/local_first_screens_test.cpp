// The till, the checkout, wholesale, the catalogue and the customers in cloud
// mode while the realtime mirror is not live (start-up, and a while after a
// failed poll), against the loopback stand-in behind the REST adapter, the
// cloud slow: every read answers from the local store at once and no blocking
// cloud call runs on the UI thread (the adapter counts them). What only the
// cloud knows comes later, read on a worker, and shows: a product scanned
// before it reached this device, a customer, an account, a store barcode
// another device took. An import of many rows is sent by the queue's sender
// while the window goes on.

#include <QAbstractButton>
#include <QLineEdit>
#include <algorithm>
#include <QTest>
#include <QTimer>

#include "catalog/catalog_links.h"
#include "catalog/product_form_notifier.h"
#include "catalog/screens/product_editor_screen.h"
#include "catalog/spreadsheet/product_import_job.h"
#include "catalog/spreadsheet/xlsx_writer.h"
#include "catalog/store_barcode.h"
#include "cloud/cloud_call.h"
#include "cloud/cloud_layout.h"
#include "cloud/cloud_sender.h"
#include "cloud/customer_account_remote_data_source.h"
#include "cloud/customer_remote_data_source.h"
#include "cloud/product_remote_data_source.h"
#include "cloud/queued_action_repository_impl.h"
#include "cloud/rest/rest_document_store.h"
#include "cloud/rest/rest_http.h"
#include "cloud_rest/stand_in/cloud_stand_in.h"
#include "customers/customer_account_notifier.h"
#include "customers/screens/customer_account_screen.h"
#include "customers/screens/customers_screen.h"
#include "sales/screens/checkout_screen.h"
#include "sales/screens/sale_screen.h"
#include "sales/screens/wholesale_screen.h"
#include "sales/sales_screens_fixture.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_text_field.h"

namespace pos::test {
namespace {

class LocalFirstScreens : public TillFixture {
 protected:
  CloudGate tillGate() override {
    CloudGate g;
    g.isConnected = [] { return true; };
    g.mirrorLive = [] { return false; };  // not live yet: the reads would have asked the cloud in place
    g.queue = &queue;
    g.clock = cloudClock;
    return g;
  }
  void SetUp() override {
    cloudClock->setCloudModeActive(true);
    TillFixture::SetUp();
    session.mode = AppMode::cloud;
    // As the catalogue's wiring does: what a cloud read brought in shows.
    products->listenCloud(productList.get(), [this] { productList->refresh(); });
    env.catalog.info = [this](const QString& m) { infos << m; };
    env.catalog.error = [this](const QString& m) { errors << m; };
    env.catalog.errorDialog = [this](const QString& m) { errors << m; };
    env.catalog.close = [this](const QVariant&) { ++pops; };
    env.catalog.go = [this](const QString& l) { went << l; };
    tick.start(5);
    QObject::connect(&tick, &QTimer::timeout, [this] { ++ticks; });
  }
  void TearDown() override {
    tick.stop();
    EXPECT_EQ(rest::uiThreadCallCount(), uiThreadCallsBefore) << "a blocking cloud call ran on the UI thread";
    // Nothing reads the stand-in once it goes (the repositories go after it).
    stopCloudWork();
    TillFixture::TearDown();
  }
  static CloudOptions quick(CloudOptions o) {
    o.requestTimeoutMs = 5000;
    return o;
  }

  // Another device of the store wrote it: it is in the cloud, not here.
  ProductModel cloudOnlyProduct(const QString& name, const QString& barcode, qint64 price, qint64 stock) {
    ProductModel p;
    p.id = generateRowId();
    p.createdById = kTillStore;
    p.name = name;
    p.barcode = barcode;
    p.price = price;
    p.stock = stock;
    p.wholesaleQuantity = 1;
    p.createdAt = p.updatedAt = QStringLiteral("2026-03-11T09:00:00.000");
    rest::UiThreadCallsAllowed direct;
    EXPECT_TRUE(ProductRemoteDataSource(store).set(p).isSuccess());
    return p;
  }
  CustomerModel cloudOnlyCustomer(const QString& name, std::optional<qint64> balance) {
    CustomerModel c;
    c.id = generateRowId();
    c.createdById = kTillStore;
    c.name = name;
    c.createdAt = c.updatedAt = QStringLiteral("2026-03-11T09:00:00.000");
    rest::UiThreadCallsAllowed direct;
    EXPECT_TRUE(CustomerRemoteDataSource(store).set(c).isSuccess());
    if (balance) {
      CustomerAccountModel a;
      a.customerId = c.id;
      a.currentBalance = *balance;
      a.updatedAt = c.updatedAt;
      EXPECT_TRUE(CustomerAccountRemoteDataSource(store).set(a).isSuccess());
    }
    return c;
  }
  bool storedHere(const QString& table, qint64 id) {
    return count(QStringLiteral("SELECT COUNT(*) AS n FROM \"%1\" WHERE id = %2").arg(table).arg(id)) == 1;
  }
  qint64 queued() { return count(QStringLiteral("SELECT COUNT(*) AS n FROM \"QueuedAction\"")); }
  bool inCloud(const QString& collection, qint64 id) {
    return standIn.server().document(documentRef(collection, id)).has_value();
  }
  // Waits for the sender to have sent everything queued.
  bool allSent(int ms = 30000) {
    return QTest::qWaitFor([&] { return sender.idle() && queued() == 0; }, ms);
  }

  // A scanner: one key every 5 ms, then Enter.
  void scan(QWidget* w, const QString& code) {
    micros += 2'000'000;  // well apart from the last scan
    for (QChar ch : code) {
      micros += 5000;
      QTest::keyClick(w, ch.toLatin1());
    }
    micros += 5000;
    QTest::keyClick(w, Qt::Key_Return);
  }
  static void type(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
  }

  CloudStandIn standIn;
  RestDocumentStore store{quick(standIn.options()), nullptr};
  std::shared_ptr<SyncedClock> cloudClock = std::make_shared<SyncedClock>();
  QueuedActionLocalDataSource queueTable{db};
  QueuedActionRepositoryImpl queue{queueTable, store, [] { return true; }, cloudClock};
  CloudSender sender{queue};
  QTimer tick;
  int ticks = 0;
  const int uiThreadCallsBefore = rest::uiThreadCallCount();
};

// A scan, the checkout with a customer search and a sale on credit, then a
// wholesale invoice: nothing waits on the slow cloud; the product and the
// customer only the cloud knew are found once its answers came.
TEST_F(LocalFirstScreens, TheTillCheckoutAndWholesaleAnswerFromHereAndTheCloudsRowsComeLater) {
  Product p;
  p.createdById = kTillStore;
  p.name = QStringLiteral("Lait 1L");
  p.barcode = QStringLiteral("6130000000017");
  p.price = 150;
  p.semiWholesalePrice = 140;
  p.wholesalePrice = 130;
  p.wholesaleQuantity = 1;
  p.stock = 20;
  const qint64 milk = products->createProduct(p).valueOr(0);
  const qint64 karim = addCustomer(QStringLiteral("Karim Benali"));
  const ProductModel bread = cloudOnlyProduct(QStringLiteral("Pain de mie"), QStringLiteral("6130000000024"), 220, 9);
  const CustomerModel sara = cloudOnlyCustomer(QStringLiteral("Sara Haddad"), 700);
  ASSERT_TRUE(allSent());
  standIn.delayNext(150, 1000);  // every answer of the cloud is late from now on

  auto till = std::make_unique<SaleScreen>(env);
  till->resize(800, 650);
  till->show();
  settle();
  till->setFocus();
  scan(till.get(), QStringLiteral("6130000000017"));
  EXPECT_EQ(carts->activeQuantityOf(milk), 1);

  // Not here yet: the till says so at once; the cloud's answer stores it.
  scan(till.get(), bread.barcode);
  EXPECT_EQ(ui.notFound, QStringList{bread.barcode});
  EXPECT_FALSE(storedHere(QStringLiteral("Product"), bread.id));
  ASSERT_TRUE(QTest::qWaitFor([&] { return storedHere(QStringLiteral("Product"), bread.id); }, 10000));
  EXPECT_EQ(product(bread.id).name, QStringLiteral("Pain de mie"));
  scan(till.get(), bread.barcode);
  EXPECT_EQ(carts->activeQuantityOf(bread.id), 1);
  EXPECT_EQ(ui.notFound.size(), 1);
  till.reset();

  // The checkout: the customer search answers from here; Sara comes with the cloud's page.
  auto checkout = std::make_unique<CheckoutScreen>(env);
  checkout->resize(900, 760);
  checkout->show();
  settle();
  type(checkout->customerNameField(), QStringLiteral("Sa"));
  EXPECT_TRUE(checkout->suggestionRows().isEmpty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return storedHere(QStringLiteral("Customer"), sara.id); }, 10000));
  type(checkout->customerNameField(), QStringLiteral("Sar"));
  ASSERT_EQ(checkout->suggestionRows().size(), 1);
  // Her account is in the cloud only: none shows at once, the cloud's comes later.
  checkout->suggestionRows()[0]->click();
  EXPECT_EQ(carts->activeCart().customerId, std::optional<qint64>(sara.id));
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM \"CustomerAccount\" WHERE customerId = %1").arg(sara.id)),
            0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return services.customerBalance(sara.id).data().has_value(); }, 10000));
  EXPECT_EQ(services.customerBalance(sara.id).data(), std::optional<qint64>(700));
  type(checkout->receivedField(), QStringLiteral("100"));
  QTest::keyClick(checkout->receivedField(), Qt::Key_Return);  // less than the total: on her account
  ASSERT_TRUE(checkout->sellButton()->isEnabled());
  checkout->sellButton()->click();
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM \"Transaction\" WHERE customerId = %1 AND "
                                 "paymentMethod = 'debt' AND totalAmount = 370").arg(sara.id)),
            1);
  EXPECT_EQ(stockOf(milk), 19);
  EXPECT_EQ(stockOf(bread.id), 8);
  checkout.reset();

  // Wholesale: a barcode, a customer search, a sale.
  auto wholesale = std::make_unique<WholesaleScreen>(env);
  wholesale->resize(1280, 760);
  wholesale->show();
  settle();
  ASSERT_TRUE(invoices->addProductByBarcode(QStringLiteral("6130000000017")).isSuccess());
  const auto unknown = invoices->addProductByBarcode(QStringLiteral("999"));
  ASSERT_TRUE(unknown.isSuccess());
  EXPECT_FALSE(unknown.data().has_value());
  settle();
  QTest::keyClicks(wholesale->customerSearchField(), QStringLiteral("Kar"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !wholesale->customerResultRows().isEmpty(); }, 5000));
  wholesale->customerResultRows()[0]->click();
  settle();
  EXPECT_EQ(invoices->state().activeInvoice().customer->id, std::optional<qint64>(karim));
  ASSERT_TRUE(wholesale->sellButton()->isEnabled());
  wholesale->sellButton()->click();
  EXPECT_EQ(stockOf(milk), 18);
  wholesale.reset();

  // The two sales reach the cloud through the sender, the loop turning meanwhile.
  ASSERT_TRUE(allSent());
  EXPECT_EQ(standIn.server().documents(cloud_collection::kTransaction).size(), 2);
  EXPECT_GT(ticks, 20) << "the loop turned while the cloud answered";
}

// The editor's barcode button answers from here at once; the cloud's list,
// read after, shows the code taken by another device, and the field takes the
// next free one. The product saved goes up through the sender.
TEST_F(LocalFirstScreens, TheCatalogueGeneratesAndSavesWithoutWaitingAndATakenCodeIsReplaced) {
  const QString prefix = storeBarcodePrefix(kTillStore);
  cloudOnlyProduct(QStringLiteral("Huile 1L"), prefix + QStringLiteral("000001"), 400, 3);
  standIn.delayNext(150, 1000);

  auto editor = std::make_unique<ProductEditorScreen>(env.catalog, std::nullopt);
  editor->resize(1200, 900);
  editor->show();
  settle();
  auto* generate = editor->findChild<QAbstractButton*>(QStringLiteral("generateBarcode"));
  ASSERT_TRUE(generate);
  generate->click();
  EXPECT_EQ(editor->barcodeField()->text(), prefix + QStringLiteral("000001")) << "free here";
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return editor->barcodeField()->text() == prefix + QStringLiteral("000002"); }, 10000))
      << "the code another device took is replaced";
  EXPECT_EQ(editor->form().state().barcode, std::optional<QString>(prefix + QStringLiteral("000002")));

  type(editor->nameField()->edit(), QStringLiteral("Semoule 1kg"));
  type(editor->priceField()->edit(), QStringLiteral("120"));
  editor->saveButton()->click();
  const auto saved = db.selectOne(QStringLiteral("SELECT id FROM \"Product\" WHERE name = 'Semoule 1kg'"));
  ASSERT_TRUE(saved.has_value()) << errors.join(QLatin1Char('\n')).toStdString();
  editor.reset();
  ASSERT_TRUE(allSent());
  EXPECT_TRUE(inCloud(cloud_collection::kProduct, saved->value(QStringLiteral("id")).toLongLong()));
}

// The customers page lists what is here at once; a customer only the cloud
// had joins the list when its page is merged.
TEST_F(LocalFirstScreens, TheCustomersPageShowsTheCloudsCustomersWhenTheyCome) {
  addCustomer(QStringLiteral("Karim Benali"));
  const CustomerModel sara = cloudOnlyCustomer(QStringLiteral("Sara Haddad"), std::nullopt);
  standIn.delayNext(150, 1000);
  auto names = [&] {
    QStringList out;
    for (const Customer& c : customers->state().customers) out << c.name;
    out.sort();
    return out;
  };
  customers->loadFirstPage();
  EXPECT_EQ(names(), QStringList{QStringLiteral("Karim Benali")}) << "answered from here";
  CustomerAccountNotifier account(*accounts, CustomerSession{});
  CustomerScreenEnv customersEnv;
  customersEnv.customers = customers.get();
  customersEnv.account = &account;
  CustomersScreen page(customersEnv);
  page.resize(800, 700);
  page.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return names().size() == 2; }, 10000));
  settle();
  EXPECT_EQ(names(), (QStringList{QStringLiteral("Karim Benali"), QStringLiteral("Sara Haddad")}));
  EXPECT_TRUE(storedHere(QStringLiteral("Customer"), sara.id));
  EXPECT_EQ(page.rowCount(), 2);
}

QByteArray sheetOf(int rows) {
  QList<Product> products;
  for (int i = 0; i < rows; ++i) {
    Product p;
    p.name = QStringLiteral("Produit %1").arg(i);
    p.barcode = QStringLiteral("614%1").arg(i, 10, 10, QLatin1Char('0'));
    p.stock = 1 + i % 50;
    p.price = 100 + i % 900;
    p.purchasePrice = 80;
    p.wholesaleQuantity = 1;
    products << p;
  }
  return encodeXlsxWorkbook(productsToWorkbook(products)).data();
}

// An import of several sender slices in cloud mode: written, queued, and sent
// afterwards by the queue's sender off the UI thread, each row once; the
// window's loop turns all along.
TEST_F(LocalFirstScreens, AnImportOfManyRowsIsSentByTheSenderWhileTheWindowGoesOn) {
  constexpr int kRows = CloudSender::kReplaySlice * 3 + 17;
  const ProductModel elsewhere =
      cloudOnlyProduct(QStringLiteral("Produit 42 (ailleurs)"), QStringLiteral("614%1").arg(42, 10, 10, QLatin1Char('0')),
                       300, 4);
  auto service = std::make_shared<ProductImportService>(
      db, tillGate(), std::make_shared<ProductLocalDataSource>(db), std::make_shared<StockMovementLocalDataSource>(db),
      [](const QString& k) { return k; });
  ProductImportJob job(service);
  std::optional<Result<ProductImportPlan>> planned;
  job.plan(sheetOf(kRows), kTillStore, [&](Result<ProductImportPlan> p) { planned = std::move(p); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return planned.has_value(); }, 60000));
  ASSERT_TRUE(planned->isSuccess());
  ASSERT_EQ(planned->data().rows.size(), kRows);
  // A code another device gave a product that is not here yet: its row updates that product.
  const auto& rows = planned->data().rows;
  const auto known = std::find_if(rows.begin(), rows.end(), [&](const PlannedImportRow& r) {
    return r.product.barcode == elsewhere.barcode;
  });
  ASSERT_NE(known, rows.end());
  ASSERT_TRUE(known->existing.has_value());
  EXPECT_EQ(known->existing->id, elsewhere.id);
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const PlannedImportRow& r) { return r.existing.has_value(); }),
            1);

  standIn.delayNext(5, kRows * 2);  // a cloud a little slow on every call
  const int sentBefore = sender.sentCount();
  std::optional<ImportSummary> summary;
  job.apply(planned->data(), true, [&](ImportSummary s, bool) { summary = s; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return summary.has_value(); }, 60000));
  EXPECT_EQ(summary->added, kRows - 1);
  EXPECT_EQ(summary->updated, 1);
  // Handed to the sender, not sent in place.
  EXPECT_FALSE(sender.idle());
  EXPECT_GT(queued(), kRows - CloudSender::kReplaySlice);
  const int ticksBefore = ticks;
  ASSERT_TRUE(allSent(120000));
  EXPECT_EQ(sender.sentCount() - sentBefore, kRows) << "each row once";
  EXPECT_EQ(standIn.server().documents(cloud_collection::kProduct).size(), kRows) << "no second product of a code";
  EXPECT_EQ(standIn.server()
                .document(documentRef(cloud_collection::kProduct, elsewhere.id))
                ->value(QStringLiteral("name"))
                .toString(),
            QStringLiteral("Produit 42"));
  EXPECT_GT(ticks - ticksBefore, 20) << "the loop turned while the rows went up";
}

// A long replay goes a slice at a time. With the cloud refusing every call,
// the first slice fails and the rest stay queued untried, for the next
// replay. Back, two replays of the same actions handed in one behind the
// other send each action once: the second passes by what the first sent.
TEST_F(LocalFirstScreens, ALongReplayGoesBySlicesStopsWhenTheCloudIsAwayAndSendsEachActionOnce) {
  constexpr int kActions = CloudSender::kReplaySlice * 2 + 50;
  QList<QueuedAction> actions;
  for (int i = 0; i < kActions; ++i) {
    ProductModel p;
    p.id = generateRowId();
    p.createdById = kTillStore;
    p.name = QStringLiteral("Article %1").arg(i);
    p.wholesaleQuantity = 1;
    p.createdAt = p.updatedAt = QStringLiteral("2026-03-11T09:00:00.000");
    const QueuedAction a = catalogQueuedAction(QueuedOperation::createProduct, rowMapParam(p.toMap()));
    ASSERT_TRUE(queueTable.insert(QueuedActionModel::fromEntity(a)).isSuccess());
    actions << a;
  }

  standIn.failNext(503, 100000, QStringLiteral(":commit"));
  std::optional<QueueReplayReport> away;
  sender.replay(actions, [&](const QueueReplayReport& r) { away = r; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return away.has_value(); }, 60000));
  EXPECT_EQ(away->sent, 0);
  EXPECT_EQ(away->failed, CloudSender::kReplaySlice);
  EXPECT_EQ(away->parked, 0);
  EXPECT_EQ(away->skipped, kActions - CloudSender::kReplaySlice) << "the rest wait for the next replay";
  EXPECT_EQ(queued(), kActions);
  standIn.clearSwitches();

  const int commits = standIn.requestCount(QStringLiteral(":commit"));
  std::optional<QueueReplayReport> first;
  std::optional<QueueReplayReport> second;
  sender.replay(actions, [&](const QueueReplayReport& r) { first = r; });
  sender.replay(actions, [&](const QueueReplayReport& r) { second = r; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return first.has_value() && second.has_value(); }, 60000));
  EXPECT_EQ(first->sent, kActions);
  EXPECT_EQ(second->sent, 0);
  EXPECT_EQ(second->failed, 0);
  EXPECT_EQ(second->skipped, 0) << "passed by: sent meanwhile";
  EXPECT_EQ(queued(), 0);
  EXPECT_EQ(standIn.requestCount(QStringLiteral(":commit")) - commits, kActions) << "each action sent once";
  EXPECT_EQ(standIn.server().documents(cloud_collection::kProduct).size(), kActions);
}

}  // namespace
}  // namespace pos::test
