// The supplier and purchase screens in the running application (real router,
// session and database, empty data folder), driven offscreen. Grabs in Arabic
// and French go to the artifacts folder.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <cstring>

#include "catalog/product_repository.h"
#include "catalog/screens/catalog_scope.h"
#include "catalog/screens/product_detail_screen.h"
#include "data/db/app_database.h"
#include "data/db/read_worker.h"
#include "data/entities/product.h"
#include "data/platform/preferences_store.h"
#include "data/platform/secrets_store.h"
#include "data/row_keys.h"
#include "sales/sales_services.h"
#include "sales/screens/activity_screen.h"
#include "sales/screens/line_edit_dialog.h"
#include "sales/screens/sales_routes.h"
#include "shell/feedback/user_feedback.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/language_notifier.h"
#include "shell/i18n/translate.h"
#include "shell/router/app_router.h"
#include "shell/scope/app_composition.h"
#include "shell/scope/app_scope.h"
#include "shell/screens/home_screens.h"
#include "shell/startup/startup_gate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/editor_pieces.h"
#include "shell/widgets/painted_list.h"
#include "shell/widgets/theme_access.h"
#include "suppliers/purchase_cart.h"
#include "suppliers/purchase_detail.h"
#include "suppliers/purchase_repository.h"
#include "suppliers/screens/purchase_cart_screen.h"
#include "suppliers/screens/purchase_detail_screen.h"
#include "suppliers/screens/purchase_screen_parts.h"
#include "suppliers/screens/purchases_screen.h"
#include "suppliers/screens/supplier_screens.h"
#include "suppliers/supplier_repository.h"
#include "suppliers/suppliers_notifier.h"
#include "suppliers/wiring/suppliers_wiring.h"
#include "support/running_app.h"
#include "support/screen_support.h"
#include "support/statement_count.h"
#include "support/test_main.h"
#include "users/session_controller.h"
#include "users/wiring/users_wiring.h"

namespace pos {
namespace {

const QString kOwnerPw = QStringLiteral("Owner123");

void type(AppTextField* field, const QString& text) {
  ASSERT_TRUE(field && field->lineEdit());
  QLineEdit* edit = field->lineEdit();
  edit->clear();
  // Keys typed while the field has no focus (its dialog not yet active, as
  // under the sanitizers' slower start) would reach the till's scanner buffer
  // behind it: give the field focus first.
  edit->window()->activateWindow();
  edit->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }, 3000));
  QTest::keyClicks(edit, text);
}
void closeDialogs() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->close();
  QCoreApplication::processEvents();
}

class RunningApp : public test::RunningApp {
 public:
  explicit RunningApp(QSize size = {1100, 760})
      : test::RunningApp({.size = size, .registerScreens = [](AppComposition& c) {
                            registerCatalogScreens(c);
                            installHomeScreens(c);
                            registerSalesScreens(c);
                            installSuppliersWiring(c);
                          }}) {
    static int stores = 0;
    openStandaloneStore(QStringLiteral("Shop %1").arg(++stores), kOwnerPw);
  }
  ~RunningApp() override { closeDialogs(); }
  SuppliersServices& services() { return suppliersServices(scope()); }
  QString owner() { return currentUserId(scope()).value_or(QString()); }
  template <typename T>
  T* open(const QString& where, const QVariant& extra = {}) {
    router().go(where, extra);
    T* page = nullptr;
    (void)QTest::qWaitFor([&] { return (page = qobject_cast<T*>(router().currentPage())) != nullptr; }, 3000);
    test::runPosted();  // the page asks for its rows on a zero-delay timer
    return page;
  }
  template <typename T>
  T* current() {
    return qobject_cast<T*>(router().currentPage());
  }

  // ---- Data ----
  qint64 product(const QString& name, qint64 stock, qint64 price = 1000, qint64 purchasePrice = 500, qint64 pack = 1,
                 const QString& barcode = {}) {
    ProductModel p;
    p.id = generateRowId();
    p.createdById = owner();
    p.name = name;
    p.stock = stock;
    p.price = price;
    p.purchasePrice = purchasePrice;
    p.averageCost = purchasePrice;
    p.wholesaleQuantity = pack;
    if (!barcode.isEmpty()) p.barcode = barcode;
    p.createdAt = p.updatedAt = syncedNowText();
    QStringList cols, marks;
    QVariantList args;
    for (const auto& [k, v] : p.toMap()) {
      cols << QLatin1Char('"') + k + QLatin1Char('"');
      marks << QStringLiteral("?");
      args << v;
    }
    scope().database().run(
        QStringLiteral("INSERT INTO \"Product\" (%1) VALUES (%2)").arg(cols.join(u','), marks.join(u',')), args);
    return p.id;
  }
  Purchase row(const QString& kind, const std::optional<QString>& supplier, qint64 total,
               std::optional<qint64> paid = std::nullopt, const QList<PurchaseLine>& lines = {}, int minutesAgo = 0,
               std::optional<qint64> source = std::nullopt) {
    Purchase p;
    p.sourcePurchaseId = source;
    p.id = generateRowId();
    p.createdById = owner();
    p.kind = kind;
    p.supplierName = supplier;
    p.totalAmount = total;
    p.paidAmount = paid;
    p.paymentMethod = QStringLiteral("cash");
    p.lines = lines;
    for (const PurchaseLine& l : lines) p.totalQuantity += l.quantity;
    p.createdAt = p.updatedAt = QDateTime::currentDateTime().addSecs(-60 * minutesAgo).toString(Qt::ISODateWithMs);
    const auto saved = services().purchases->createPurchase(p);
    EXPECT_TRUE(saved.isSuccess()) << saved.error().toString().toStdString();
    return saved.isSuccess() ? saved.data() : p;
  }
  qint64 supplier(const QString& name, const QString& phone = {}) {
    Supplier s;
    s.createdById = owner();
    s.name = name;
    if (!phone.isEmpty()) s.phone = phone;
    const auto made = services().suppliers->createSupplier(s);
    EXPECT_TRUE(made.isSuccess());
    return made.isSuccess() ? made.data() : 0;
  }
  qint64 stockOf(qint64 id) {
    return scope()
        .database()
        .selectOne(QStringLiteral("SELECT stock FROM Product WHERE id = ?"), {id})
        ->value(QStringLiteral("stock"))
        .toLongLong();
  }
  void setStock(qint64 id, qint64 stock) {
    scope().database().run(QStringLiteral("UPDATE Product SET stock = ? WHERE id = ?"), {stock, id});
  }
  void dropProduct(qint64 id) { scope().database().run(QStringLiteral("DELETE FROM Product WHERE id = ?"), {id}); }
  void reloadSuppliers() {
    services().supplierList->load(QString());
    // The rows come at once, the balances from the read worker.
    EXPECT_TRUE(test::readsIdle(*scope().readWorker()));
  }

};

PurchaseLine line(qint64 productId, const QString& name, qint64 quantity, qint64 cost) {
  PurchaseLine l;
  l.productId = productId;
  l.name = name;
  l.quantity = quantity;
  l.purchaseCost = cost;
  return l;
}

// The env of the running program with the messages and dialogs caught.
struct Caught {
  QStringList info, error, errorDialog;
  QList<QList<PriceIssue>> guards;
  bool guardAnswer = false;
  QStringList pushed;
};
PurchaseScreenEnv caughtEnv(RunningApp& app, Caught& c) {
  PurchaseScreenEnv env = purchaseScreenEnv(app.scope());
  env.info = [&c](const QString& t) { c.info << t; };
  env.error = [&c](const QString& t) { c.error << t; };
  env.errorDialog = [&c](const QString& t) { c.errorDialog << t; };
  env.priceGuard = [&c](const QList<PriceIssue>& issues, std::function<void(bool)> answer) {
    c.guards << issues;
    answer(c.guardAnswer);
  };
  env.withProgress = [](const std::function<void()>& work) { work(); };
  env.push = [&c](const QString& where, const QVariant&) { c.pushed << where; };
  env.openDialog = [](QDialog* d) { d->show(); };
  return env;
}
template <typename T>
T* hosted(RunningApp& app, T* screen, QSize size = {1100, 700}) {
  screen->setParent(&app.window());
  screen->setWindowFlags(Qt::Window);
  screen->resize(size);
  screen->show();
  test::runPosted();
  EXPECT_TRUE(test::readsIdle(*app.scope().readWorker()));  // an account's rows come from the read worker
  return screen;
}

// ---- Suppliers ----

TEST(SuppliersScreenTest, TotalOwedBalancesDeletionSearchAndName) {
  RunningApp app;
  app.supplier(QStringLiteral("ACME"));
  app.supplier(QStringLiteral("acme "));  // the same supplier by name
  app.supplier(QStringLiteral("Sarl 100%_x"));
  app.row("purchase", QStringLiteral("ACME"), 10000, 4000);  // owes 6000
  app.row("purchase", QStringLiteral(" acme"), 2000, 0);     // owes 2000 more
  app.row("purchase", QStringLiteral("Ghost"), 1500, 500);   // no supplier row: 1000
  auto* screen = app.open<SuppliersScreen>("/suppliers");
  ASSERT_TRUE(screen);
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->rows().size() == 3; }, 3000));
  // The accounts are summed on the read worker and arrive after the rows.
  EXPECT_TRUE(QTest::qWaitFor([&] { return screen->owedText() == formatMoney(9000); }, 3000))
      << screen->owedText().toStdString();
  const QString acme = translate("youOweSupplier") + ": " + formatMoney(8000);
  EXPECT_EQ(screen->rowBalanceTexts().count(acme), 2);

  // Deleting a supplier leaves its purchases: the total owed stays.
  Supplier first = app.services().supplierList->state().suppliers.last();
  screen->deleteSupplier(first, 8000);
  auto* confirm = test::shownWidget<QDialog>("confirmDeleteSupplier");
  ASSERT_TRUE(confirm);
  QTest::mouseClick(confirm->findChild<AppButton*>("confirmDelete"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->rows().size() == 2; }, 3000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return screen->owedText() == formatMoney(9000); }, 3000))
      << screen->owedText().toStdString();

  // "%" and "_" are matched as they are.
  for (const auto& [query, rows] : QList<QPair<QString, int>>{{"%", 1}, {"_", 1}, {"0%_", 1}, {"%z", 0}}) {
    type(screen->searchField(), query);
    ASSERT_TRUE(QTest::qWaitFor(
        [&, &query = query] { return app.services().supplierList->state().searchText == query; }, 2000));
    ASSERT_TRUE(test::waitUntil([&] { return !app.services().supplierList->state().loading; }, 2000));
    test::runPosted();
    EXPECT_EQ(screen->rows().size(), rows) << query.toStdString();
  }
  EXPECT_EQ(screen->bodyMessage(), translate("noSearchResults"));
  screen->searchField()->clear();
  ASSERT_TRUE(test::readsIdle(*app.scope().readWorker()));  // the whole list again, from the read worker

  // A blank name is refused and nothing is stored.
  const int before = app.services().supplierList->state().suppliers.size();
  screen->openEditor(std::nullopt);
  auto* editor = test::shownWidget<SupplierEditorDialog>();
  ASSERT_TRUE(editor);
  EXPECT_FALSE(editor->legalExpanded());
  type(editor->field("name"), "   ");
  type(editor->field("phone"), "  ");
  QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
  EXPECT_TRUE(editor->isVisible());
  EXPECT_EQ(editor->errorLabel()->text(), translate("supplierNameRequired"));
  type(editor->field("name"), "  Nouveau  ");
  QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return app.services().supplierList->state().suppliers.size() == before + 1; }, 3000));
  const Supplier made = app.services().supplierList->state().suppliers.first();
  EXPECT_EQ(made.name, "Nouveau");
  EXPECT_FALSE(made.phone.has_value());  // a blank field is stored as none
  app.grabBoth("suppliers_screen", [&] { return app.current<SuppliersScreen>(); });
}

// An e-mail that is not one is refused under its field and the supplier is
// not saved; a real one is kept, trimmed.
TEST(SuppliersScreenTest, TheEditorRefusesAnEmailThatIsNotOne) {
  RunningApp app;
  auto* screen = app.open<SuppliersScreen>("/suppliers");
  ASSERT_TRUE(screen);
  screen->openEditor(std::nullopt);
  auto* editor = test::shownWidget<SupplierEditorDialog>();
  ASSERT_TRUE(editor);
  type(editor->field("name"), "Atlas");
  for (const char* notOne : {"not-an-email", "achats@atlas", "achats@@atlas.dz", "achats @atlas.dz"}) {
    type(editor->field("email"), notOne);
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    EXPECT_TRUE(editor->isVisible()) << notOne;
    EXPECT_EQ(editor->field("email")->errorText(), translate("invalidEmail")) << notOne;
  }
  type(editor->field("email"), " achats@atlas.dz ");
  QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return app.services().supplierList->state().suppliers.size() == 1; }, 3000));
  EXPECT_EQ(app.services().supplierList->state().suppliers.first().email, QStringLiteral("achats@atlas.dz"));
}

// A list row puts the balance's words over the amount: in French the longer
// sentence no longer breaks the amount away ("Vous devez au / fournisseur…").
TEST(SuppliersScreenTest, ARowShowsItsBalanceWordsOverTheWholeAmount) {
  RunningApp app({1400, 860});
  app.supplier(QStringLiteral("Grossiste El Amel"), QStringLiteral("0550 11 22 33"));
  app.row("purchase", QStringLiteral("Grossiste El Amel"), 12000, 5000, {}, 90);
  for (const char* language : {"fr", "ar"}) {
    ASSERT_TRUE(app.scope().language().setLanguageCode(QString::fromLatin1(language)).isSuccess());
    app.router().go(QStringLiteral("/home"));
    ASSERT_TRUE(app.waitFor(QStringLiteral("/home")));
    auto* s = app.open<SuppliersScreen>("/suppliers");
    ASSERT_TRUE(s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->rows().size() == 1; }, 3000)) << language;
    test::settle();
    // The row is painted: its texts in reading order, and room for the
    // words and the amount on two lines of their own.
    const QStringList texts = s->list()->rowTexts(0);
    ASSERT_EQ(texts.size(), 4) << language;
    EXPECT_EQ(texts.at(2), translate("youOweSupplier")) << language;
    EXPECT_EQ(texts.at(3), formatMoney(7000)) << language;
    QFont words = s->list()->font(), amount = s->list()->font();
    words.setPixelSize(12);
    amount.setPixelSize(14);
    EXPECT_GE(s->list()->rowRect(0).height(), QFontMetrics(words).height() + QFontMetrics(amount).height())
        << language;
    EXPECT_TRUE(test::grab(s, QStringLiteral("suppliers_row_balance_") + QString::fromLatin1(language)));
  }
}

// The list's rows and the account's movements are painted, not made of
// widgets; a click on a row still picks its supplier, a click on a movement
// still opens it.
TEST(SuppliersScreenTest, PaintedRowsPickTheirSupplierAndOpenTheirMovements) {
  RunningApp app({1400, 860});
  app.supplier(QStringLiteral("Alpha"), QStringLiteral("0550 00 00 01"));
  app.supplier(QStringLiteral("Beta"));
  for (int i = 0; i < 12; ++i) app.row("purchase", QStringLiteral("Beta"), 1000, 1000, {}, 10 + i);
  app.row("payment", QStringLiteral("Beta"), 500);
  auto* s = app.open<SuppliersScreen>("/suppliers");
  ASSERT_TRUE(s);
  ASSERT_TRUE(QTest::qWaitFor([&] { return s->rows().size() == 2; }, 3000));
  ASSERT_TRUE(s->isSplit());
  const QRegularExpression rowNames(QStringLiteral("^(supplierRow|movement-)"));
  const int beta = s->rows().at(0).name == QLatin1String("Beta") ? 0 : 1;
  QTest::mouseClick(s->list()->viewport(), Qt::LeftButton, {}, s->list()->rowRect(beta).center());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return s->detailView() && s->detailView()->movementTileCount() == SupplierAccountView::kRecentRows; },
      3000));
  EXPECT_EQ(s->selection()->selected().value_or(Supplier{}).name, QStringLiteral("Beta"));
  EXPECT_TRUE(s->findChildren<QWidget*>(rowNames).isEmpty()) << "a widget per row";
  EXPECT_TRUE(s->detailView()->movementsHeading().endsWith(QStringLiteral("(10 / 13)")))
      << s->detailView()->movementsHeading().toStdString();

  // The newest movement is the payment: a click opens it to be edited.
  PaintedList* moves = s->detailView()->movementList();
  QTest::mouseClick(moves->viewport(), Qt::LeftButton, {}, moves->rowRect(0).center());
  auto* edit = test::shownWidget<SupplierPaymentDialog>();
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->windowTitle(), translate("payToSupplier"));
  EXPECT_EQ(edit->amountField()->text(), QStringLiteral("500"));
  edit->reject();
  EXPECT_TRUE(test::grab(s, QStringLiteral("suppliers_painted_rows")));

  // Narrow, a click on a row opens the supplier's account page.
  app.window().resize(800, 860);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !s->isSplit(); }, 3000));
  test::settle();
  QTest::mouseClick(s->list()->viewport(), Qt::LeftButton, {}, s->list()->rowRect(1 - beta).center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return s->accountPage() != nullptr; }, 3000));
  EXPECT_TRUE(test::showsText(s->accountPage(), QStringLiteral("Alpha")));
}

// The account beside the list is made in parts over a few turns: a pick
// moved while it is made shows the new supplier's account, one and whole
// (header, balance, movements, payment buttons), narrow or wide.
TEST(SupplierAccountTest, APickMovedWhileTheAccountIsMadeShowsTheNewOneWhole) {
  for (const int width : {1400, 2400}) {
    RunningApp app({width, 860});
    app.supplier(QStringLiteral("Alpha"));
    app.supplier(QStringLiteral("Beta"), QStringLiteral("0550 00 00 02"));
    app.row("purchase", QStringLiteral("Beta"), 3000, 1000, {}, 4);
    auto* s = app.open<SuppliersScreen>("/suppliers");
    ASSERT_TRUE(s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->rows().size() == 2; }, 3000));
    ASSERT_TRUE(s->isSplit());
    const Supplier beta = s->rows().at(s->rows().at(0).name == QLatin1String("Beta") ? 0 : 1);
    s->selection()->select(beta);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->detailView() && s->detailView()->isVisible(); }, 3000)) << width;
    SupplierAccountView* v = s->detailView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return v->movementTileCount() == 1; }, 3000)) << width;
    EXPECT_GE(v->movementList()->width(), 400) << width;  // not a sliver beside the header
    EXPECT_EQ(s->findChildren<SupplierAccountView*>().size(), 1) << width;
    EXPECT_TRUE(test::showsText(v, QStringLiteral("Beta"))) << width;
    EXPECT_TRUE(test::showsText(v, supplierBalanceText(2000))) << width;
    EXPECT_TRUE(v->payButton() && v->payButton()->isVisible()) << width;
    EXPECT_TRUE(v->actionTile(QStringLiteral("edit")) && v->actionTile(QStringLiteral("edit"))->isVisible()) << width;
    EXPECT_TRUE(test::grab(s, QStringLiteral("supplier_account_beside_%1").arg(width)));
  }
}

// New sums for the supplier shown (a payment saved) change its balance card
// and its rows in place: the rest of the account stays as it was made.
TEST(SupplierAccountTest, APaymentChangesTheBalanceInPlace) {
  RunningApp app({1400, 860});
  app.supplier(QStringLiteral("ACME"));
  app.row("purchase", QStringLiteral("ACME"), 5000, 1000, {}, 5);
  auto* s = app.open<SuppliersScreen>("/suppliers");
  ASSERT_TRUE(s);
  ASSERT_TRUE(QTest::qWaitFor([&] { return s->detailView() && s->detailView()->movementTileCount() == 1; }, 3000));
  SupplierAccountView* v = s->detailView();
  QPointer<QWidget> edit = v->actionTile(QStringLiteral("edit"));
  ASSERT_TRUE(edit);
  QPointer<QLabel> balance = v->findChild<QLabel*>(QStringLiteral("balanceText"));
  ASSERT_TRUE(balance);
  ASSERT_TRUE(app.services().supplierList->addPayment(1500, QStringLiteral("cash"), {}, QStringLiteral("ACME")).isSuccess());
  ASSERT_TRUE(QTest::qWaitFor([&] { return v->movementTileCount() == 2; }, 3000));
  EXPECT_TRUE(test::readsIdle(*app.scope().readWorker()));
  EXPECT_EQ(v->balance(), 2500);
  EXPECT_EQ(v->findChild<QLabel*>(QStringLiteral("balanceText"))->text(), supplierBalanceText(2500));
  EXPECT_EQ(s->detailView(), v);
  EXPECT_EQ(v->actionTile(QStringLiteral("edit")), edit.data()) << "the account was made again";
  EXPECT_EQ(v->findChild<QLabel*>(QStringLiteral("balanceText")), balance.data()) << "the balance card was made again";
}

TEST(SupplierAccountTest, HeadingTotalsAndDeletedPayments) {
  RunningApp app;
  Caught c;
  app.supplier(QStringLiteral("Many"));
  app.supplier(QStringLiteral("Few"));
  app.supplier(QStringLiteral("Totals"));
  for (int i = 0; i < 25; ++i) app.row("purchase", QStringLiteral("Many"), 100, 100, {}, i);
  for (int i = 0; i < 7; ++i) app.row("purchase", QStringLiteral("Few"), 100, 100, {}, i);
  app.row("purchase", QStringLiteral("Totals"), 5000, 0, {}, 3);
  app.row("purchase", QStringLiteral("Totals"), 5000, 5000, {}, 2);
  app.row("return", QStringLiteral("Totals"), 1000, std::nullopt, {}, 1);
  app.row("payment", QStringLiteral("Totals"), 0);  // a deleted payment
  app.reloadSuppliers();
  auto account = [&](const QString& name) {
    for (const Supplier& s : app.services().supplierList->state().suppliers)
      if (s.name == name) return hosted(app, new SupplierAccountView(caughtEnv(app, c), s, {}, {}), {700, 800});
    return static_cast<SupplierAccountView*>(nullptr);
  };
  const QList<QPair<QString, QString>> headings = {{"Many", "(10 / 25)"}, {"Few", "(7)"}};
  for (const auto& [name, want] : headings) {
    SupplierAccountView* v = account(name);
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->movementsHeading().endsWith(want)) << v->movementsHeading().toStdString();
    EXPECT_EQ(v->movementTileCount(), std::min(10, name == "Many" ? 25 : 7));
    delete v;
  }
  SupplierAccountView* totals = account("Totals");
  ASSERT_TRUE(totals);
  EXPECT_EQ(totals->movementTileCount(), 3);  // the deleted payment is no movement
  const QString summary = totals->findChild<QLabel*>("purchasesSummary")->text();
  EXPECT_TRUE(summary.contains(": 2   •   ")) << summary.toStdString();
  EXPECT_TRUE(summary.endsWith(formatMoney(9000))) << summary.toStdString();
  EXPECT_EQ(totals->balance(), 4000);
  // "call" builds the tel: link with QUrl; with no phone the tile is inert.
  EXPECT_FALSE(totals->actionTile("call")->isEnabled());
  delete totals;
}

// An account's newest rows are read on the store's read worker: the UI
// thread's connection reads none of them, and the tiles come with the answer.
TEST(SupplierAccountTest, TheMovementsAreReadOnTheReadWorker) {
  RunningApp app;
  Caught c;
  app.supplier(QStringLiteral("ACME"));
  app.row("purchase", QStringLiteral("ACME"), 5000, 1000, {}, 2);
  app.row("payment", QStringLiteral("ACME"), 1500);
  app.reloadSuppliers();
  const Supplier acme = app.services().supplierList->state().suppliers.first();
  test::StatementCount rowReads(app.scope().database().db(),
                                [](const char* sql) { return std::strstr(sql, "FROM \"Purchase\""); });
  auto* v = hosted(app, new SupplierAccountView(caughtEnv(app, c), acme, {}, {}), {700, 800});
  EXPECT_TRUE(QTest::qWaitFor([&] { return v->movementTileCount() == 2; }, 3000));
  app.reloadSuppliers();  // the list's answer reads them again, there too
  rowReads.stop();
  EXPECT_EQ(rowReads.count(), 0) << "the rows were read on the UI thread";
  EXPECT_EQ(v->movementTileCount(), 2);
  EXPECT_EQ(v->balance(), 2500);
  EXPECT_TRUE(test::grab(v, QStringLiteral("supplier_account_read_on_worker")));
  delete v;
}

// The list's page is read on the read worker too: a load reads no supplier
// on the UI thread's connection, and the rows come with the answer.
TEST(SuppliersScreenTest, TheListPageIsReadOnTheReadWorker) {
  RunningApp app;
  app.supplier(QStringLiteral("ACME"));
  app.supplier(QStringLiteral("Atlas"));
  app.reloadSuppliers();
  test::StatementCount pageReads(app.scope().database().db(),
                                 [](const char* sql) { return std::strstr(sql, "FROM \"Supplier\""); });
  app.supplier(QStringLiteral("Nouveau"));
  pageReads.reset();
  app.reloadSuppliers();
  pageReads.stop();
  EXPECT_EQ(pageReads.count(), 0) << "the page was read on the UI thread";
  EXPECT_EQ(app.services().supplierList->state().suppliers.size(), 3);
  EXPECT_FALSE(app.services().supplierList->state().loading);
}

// An action tile is one painted button: a click or Space runs its action,
// and a tile without one (no phone to call) stays inert.
TEST(SupplierAccountTest, ATileRunsItsActionOnAClickOrSpace) {
  RunningApp app;
  Caught c;
  app.supplier(QStringLiteral("ACME"));
  app.reloadSuppliers();
  const Supplier acme = app.services().supplierList->state().suppliers.first();
  int edits = 0;
  auto* v =
      hosted(app, new SupplierAccountView(caughtEnv(app, c), acme, [&](const Supplier&) { ++edits; }, {}), {700, 800});
  QWidget* edit = v->actionTile(QStringLiteral("edit"));
  ASSERT_TRUE(edit);
  EXPECT_TRUE(edit->findChildren<QWidget*>().isEmpty()) << "the tile is made of widgets";
  QTest::mouseClick(edit, Qt::LeftButton);
  EXPECT_EQ(edits, 1);
  QTest::keyClick(edit, Qt::Key_Space);
  EXPECT_EQ(edits, 2);
  QWidget* call = v->actionTile(QStringLiteral("call"));
  EXPECT_FALSE(call->isEnabled());
  EXPECT_TRUE(test::grab(v, QStringLiteral("supplier_account_tiles")));
  delete v;
}

// French sets a space before the colon wherever a label meets its value.
TEST(SupplierAccountTest, FrenchLabelsTakeASpaceBeforeTheColon) {
  RunningApp app;
  Caught c;
  app.supplier(QStringLiteral("ACME"));
  app.row("purchase", QStringLiteral("ACME"), 5000, 0, {}, 3);
  app.reloadSuppliers();
  ASSERT_TRUE(app.scope().language().setLanguageCode(QStringLiteral("fr")).isSuccess());
  const Supplier acme = app.services().supplierList->state().suppliers.first();
  auto* v = hosted(app, new SupplierAccountView(caughtEnv(app, c), acme, {}, {}), {700, 800});
  const QString summary = v->findChild<QLabel*>("purchasesSummary")->text();
  EXPECT_TRUE(summary.startsWith(translate("purchasesCount") + QStringLiteral("\u00A0: 1   •   ")))
      << summary.toStdString();
  EXPECT_FALSE(summary.contains(QRegularExpression(QStringLiteral("[^\\x{00A0}]:")))) << summary.toStdString();
  EXPECT_TRUE(test::grab(v, QStringLiteral("supplier_account_fr_colons")));
  delete v;
  (void)app.scope().language().setLanguageCode(QStringLiteral("ar"));
}

TEST(SupplierPaymentTest, ProposalsSignsEditsAndDeletion) {
  RunningApp app;
  Caught c;
  app.supplier(QStringLiteral("Owed"), QStringLiteral(" 0550 12 34 "));
  app.supplier(QStringLiteral("Credit"));
  app.row("purchase", QStringLiteral("Owed"), 10000, 2500);  // 7500
  app.row("return", QStringLiteral("Credit"), 3000);         // -3000
  app.reloadSuppliers();
  auto view = [&](const QString& name) {
    for (const Supplier& s : app.services().supplierList->state().suppliers)
      if (s.name == name) return hosted(app, new SupplierAccountView(caughtEnv(app, c), s, {}, {}), {1000, 800});
    return static_cast<SupplierAccountView*>(nullptr);
  };
  SupplierAccountView* owed = view("Owed");
  ASSERT_TRUE(owed);
  QList<QUrl> opened;
  // Pay proposes the balance; receive starts empty with save disabled.
  owed->openPayment(false);
  auto* pay = test::shownWidget<SupplierPaymentDialog>();
  ASSERT_TRUE(pay);
  EXPECT_EQ(pay->windowTitle(), translate("payToSupplier"));
  EXPECT_EQ(pay->amountField()->text(), "7500");
  pay->reject();
  test::runPosted();
  owed->openPayment(true);
  auto* receive = test::shownWidget<SupplierPaymentDialog>();
  ASSERT_TRUE(receive);
  EXPECT_TRUE(receive->amountField()->text().isEmpty());
  EXPECT_FALSE(receive->saveButton()->isEnabled());
  EXPECT_FALSE(receive->amountError()->isVisible());
  type(receive->amountField(), "0");
  EXPECT_TRUE(receive->amountError()->isVisible());
  EXPECT_FALSE(receive->saveButton()->isEnabled());
  receive->reject();
  test::runPosted();
  delete owed;

  SupplierAccountView* credit = view("Credit");
  ASSERT_TRUE(credit);
  credit->openPayment(true);
  auto* back = test::shownWidget<SupplierPaymentDialog>();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->amountField()->text(), "3000");
  type(back->noteField(), "   ");
  QTest::mouseClick(back->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return c.info.contains(translate("supplierPaymentSaved")); }, 3000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return app.services().supplierList->state().balanceOf("Credit") == 0; }, 3000));
  credit = view("Credit");
  ASSERT_TRUE(credit);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return credit->findChild<QLabel*>("balanceText")->text() == translate("supplierSettled"); }, 3000));
  Purchase received;
  for (const Purchase& p : app.services().purchases->getPurchasesByUser(app.owner()).valueOr({}))
    if (p.kind == "payment") received = p;
  EXPECT_EQ(received.totalAmount, -3000);
  EXPECT_FALSE(received.notes.has_value());

  // A received 3 000 edited to 2 000 stays a receipt.
  credit->openMovement(received);
  auto* edit = test::shownWidget<SupplierPaymentDialog>();
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->windowTitle(), translate("receiveFromSupplier"));
  type(edit->amountField(), "2000");
  QTest::mouseClick(edit->saveButton(), Qt::LeftButton);
  // The dialog closes once the edit is saved.
  ASSERT_TRUE(test::waitUntil(
      [&, editing = QPointer<SupplierPaymentDialog>(edit)] { return !editing || !editing->isVisible(); }, 3000));
  test::runPosted();
  auto stored = [&] {
    for (const Purchase& p : app.services().purchases->getPurchasesByUser(app.owner()).valueOr({}))
      if (p.id == received.id) return p;
    return Purchase{};
  };
  EXPECT_EQ(stored().totalAmount, -2000);

  // Deleting keeps the row at 0 and says so.
  credit->openMovement(stored());
  auto* del = test::shownWidget<SupplierPaymentDialog>();
  ASSERT_TRUE(del && del->deleteButton());
  QTest::mouseClick(del->deleteButton(), Qt::LeftButton);
  auto* confirm = test::shownWidget<QDialog>("confirmDeletePayment");
  ASSERT_TRUE(confirm);
  QTest::mouseClick(confirm->findChild<AppButton*>("confirmDelete"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return c.info.contains(translate("supplierPaymentDeleted")); }, 3000));
  EXPECT_EQ(stored().totalAmount, 0);
  EXPECT_EQ(stored().notes.value_or(QString()), "");
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return app.services().supplierList->state().balanceOf("Credit") == -3000; }, 3000));
  // The movements are read again on the read worker; the totals may answer first.
  EXPECT_TRUE(QTest::qWaitFor([&] { return credit->movementTileCount() == 1; }, 3000))
      << credit->movementTileCount() << " movements shown";
  delete credit;
  EXPECT_EQ(supplierPhoneUrl(QStringLiteral(" 0550 12 34 "))->toString(), "tel:0550 12 34");
  EXPECT_FALSE(supplierPhoneUrl(QStringLiteral("  ")));
}

// The picker's supplier products: read later, off the UI thread, the most
// bought first and no more than the picker shows; names in any stored form,
// purchases only.
TEST(SupplierProductsTest, TheMostBoughtComeLaterAndNoMoreThanShown) {
  RunningApp app;
  const int count = SuppliersServices::kSupplierProductsShown + 20;
  QList<qint64> ids;
  QList<PurchaseLine> lines;
  for (int i = 0; i < count; ++i) {
    ids << app.product(QStringLiteral("P%1").arg(i), 0);
    lines << line(ids.last(), QStringLiteral("P"), i + 1, 10);
  }
  app.row("purchase", QStringLiteral("ACME"), 0, 0, lines.mid(0, count / 2));
  app.row("purchase", QStringLiteral(" acme"), 0, 0, lines.mid(count / 2));
  const qint64 elsewhere = app.product(QStringLiteral("Elsewhere"), 0);
  app.row("purchase", QStringLiteral("Other"), 0, 0, {line(elsewhere, QStringLiteral("E"), 5000, 10)});
  app.row("return", QStringLiteral("ACME"), 0, std::nullopt, {line(ids.first(), QStringLiteral("P"), 1, 10)});

  std::optional<QList<Product>> got;
  app.services().supplierProducts(app.owner(), QStringLiteral("Acme"), [&](QList<Product> list) { got = list; });
  EXPECT_FALSE(got.has_value()) << "answered while the UI thread waited";
  ASSERT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 8000));
  ASSERT_EQ(got->size(), SuppliersServices::kSupplierProductsShown);
  for (int i = 0; i < got->size(); ++i) EXPECT_EQ(got->at(i).id, ids[count - 1 - i]) << i;
}

// ---- Purchase cart ----

// A 13-digit barcode scanned into the quantity of a purchase line costing
// 2,000,000: the line dialog reads "too large" and keeps Confirm disabled;
// a cart already past the range cannot be saved.
TEST(PurchaseCartScreenTest, AScannedQuantityPastTheRangeKeepsConfirmAndSaveDisabled) {
  RunningApp app;
  Caught c;
  const qint64 oil = app.product(QStringLiteral("Huile 5L"), 5, 2500000, 2000000);
  app.services().cart->clear();
  auto* screen = hosted(app, new PurchaseCartScreen(caughtEnv(app, c)), {900, 700});
  const Product p = *catalogServices(app.scope()).products->getById(oil).data();
  app.services().cart->addProduct(p, 1, 2000000);
  test::runPosted();
  screen->editLine(app.services().cart->state().lines.first());
  auto* dialog = test::shownWidget<LineEditDialog>();
  ASSERT_TRUE(dialog);
  dialog->quantityField()->selectAll();
  QTest::keyClicks(dialog->quantityField(), QStringLiteral("6130000000017"));
  EXPECT_EQ(dialog->totalLabel()->text(), translate("valueTooLarge"));
  EXPECT_FALSE(dialog->confirmButton()->isEnabled());
  QTest::keyClick(dialog->quantityField(), Qt::Key_Return);
  EXPECT_EQ(app.services().cart->state().lines.first().quantity, 1);
  dialog->quantityField()->selectAll();
  QTest::keyClicks(dialog->quantityField(), QStringLiteral("3"));
  ASSERT_TRUE(dialog->confirmButton()->isEnabled());
  QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
  EXPECT_EQ(app.services().cart->state().lines.first().quantity, 3);

  // Past the range already (a line restored as it was): "too large", Save disabled.
  app.services().cart->addProduct(p, 6130000000017 - 3, 2000000);
  test::runPosted();
  PurchaseCheckoutBar* bar = screen->checkoutBar();
  EXPECT_EQ(bar->statusText(), translate("purchaseAmountTooLarge"));
  EXPECT_FALSE(bar->saveButton()->isEnabled());
  QLabel* total = bar->findChild<QLabel*>(QStringLiteral("cartTotal"));
  ASSERT_TRUE(total);
  EXPECT_EQ(total->text(), translate("valueTooLarge"));
  EXPECT_EQ(app.stockOf(oil), 5);
  delete screen;
}

// The line dialog writes the quantity in cartons with every count:
// "= 1 × carton", never a bare "= carton".
TEST(PurchaseCartScreenTest, TheLineDialogWritesEveryCartonCount) {
  RunningApp app;
  Caught c;
  const qint64 water = app.product(QStringLiteral("Eau minérale 1,5L"), 5, 60, 40, 6);
  app.services().cart->clear();
  auto* screen = hosted(app, new PurchaseCartScreen(caughtEnv(app, c)), {900, 700});
  const Product p = *catalogServices(app.scope()).products->getById(water).data();
  app.services().cart->addProduct(p, 6, 40);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app.services().cart->state().lines.isEmpty(); }, 2000));
  for (const char* language : {"en", "fr", "ar"}) {
    ASSERT_TRUE(app.scope().language().setLanguageCode(QString::fromLatin1(language)).isSuccess());
    screen->editLine(app.services().cart->state().lines.first());
    auto* dialog = test::shownWidget<LineEditDialog>();
    ASSERT_TRUE(dialog) << language;
    const QString carton = translate("carton").toLower();
    const QString piece = translate("piece").toLower();
    EXPECT_EQ(dialog->quantityHint()->text(), QStringLiteral("= 1 × ") + carton) << language;
    dialog->quantityField()->selectAll();
    QTest::keyClicks(dialog->quantityField(), QStringLiteral("27"));
    EXPECT_EQ(dialog->quantityHint()->text(), QStringLiteral("= 4 × ") + carton + QStringLiteral(" + 3 × ") + piece)
        << language;
    if (QLatin1String(language) != QLatin1String("en")) {
      EXPECT_TRUE(test::grab(dialog, QStringLiteral("purchase_line_cartons_") + QString::fromLatin1(language)));
    }
    QPointer<LineEditDialog> gone(dialog);
    dialog->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, 2000));
  }
  delete screen;
}

TEST(PurchaseCartScreenTest, StatusSaveShortcutScanAndBar) {
  RunningApp app;
  Caught c;
  const qint64 milk = app.product(QStringLiteral("Lait"), 5, 120, 100);
  app.supplier(QStringLiteral("ACME"));
  app.services().cart->clear();
  auto* screen = hosted(app, new PurchaseCartScreen(caughtEnv(app, c)), {900, 700});
  PurchaseCheckoutBar* bar = screen->checkoutBar();
  // Empty: no clear, no status, save disabled.
  EXPECT_FALSE(screen->clearVisible());
  EXPECT_TRUE(bar->statusText().isEmpty());
  EXPECT_FALSE(bar->saveButton()->isEnabled());

  // The supplier list opens under the whole field, as wide as it: it never
  // covers what is being typed.
  {
    AppTextField* field = screen->supplierField();
    ASSERT_TRUE(field && field->lineEdit() && field->lineEdit()->completer());
    field->lineEdit()->setFocus();
    QTest::keyClicks(field->lineEdit(), "AC");
    QWidget* list = field->lineEdit()->completer()->popup();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, 2000));
    // The list is placed once shown: wait for its place before checking it.
    (void)test::waitUntil(
        [&] {
          const QRect box(field->mapToGlobal(QPoint(0, 0)), field->size());
          const QRect shown(list->mapToGlobal(QPoint(0, 0)), list->size());
          return !shown.intersects(box) && shown.left() == box.left() && shown.width() == box.width();
        },
        2000);
    const QRect box(field->mapToGlobal(QPoint(0, 0)), field->size());
    const QRect shown(list->mapToGlobal(QPoint(0, 0)), list->size());
    EXPECT_FALSE(shown.intersects(box)) << "list " << shown.top() << ".." << shown.bottom() << ", field " << box.top()
                                        << ".." << box.bottom();
    EXPECT_EQ(shown.left(), box.left());
    EXPECT_EQ(shown.width(), box.width());
    list->hide();
    field->setText(QString());
    app.services().cart->setSupplierName(std::nullopt);
    test::runPosted();
  }

  Product p = *catalogServices(app.scope()).products->getById(milk).data();
  app.services().cart->addProduct(p, 10, 100);
  test::runPosted();
  EXPECT_TRUE(screen->clearVisible());
  EXPECT_EQ(bar->statusText(), translate("wholesaleFullPayment"));
  EXPECT_TRUE(bar->saveButton()->isEnabled());
  type(bar->paidField(), "0");
  EXPECT_EQ(bar->statusText(), translate("supplierRequiredForDebt"));
  EXPECT_FALSE(bar->saveButton()->isEnabled());
  // Ctrl+S is not held back by the button: the save says why.
  screen->activateWindow();
  screen->setFocus();
  QTest::keyClick(screen, Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !c.errorDialog.isEmpty(); }, 2000));
  EXPECT_EQ(c.errorDialog.last(), translate("supplierRequiredForDebt"));
  EXPECT_EQ(app.services().cart->state().lines.size(), 1);

  screen->selectSupplier(QStringLiteral("ACME"));
  EXPECT_EQ(bar->statusText(), translate("supplierDebtAdd") + ": " + formatMoney(1000));
  ASSERT_TRUE(screen->supplierChip());
  type(bar->paidField(), "1500");
  EXPECT_EQ(bar->statusText(), translate("supplierCreditAdd") + ": " + formatMoney(500));
  // Past fifteen digits the paid field refuses the key and says so: it never
  // wipes itself and starts again from the digits that follow.
  type(bar->paidField(), "1234567890123456789012345");
  EXPECT_EQ(bar->paidField()->text(), "123456789012345");
  EXPECT_EQ(bar->paidField()->errorText(),
            translate("numberTooManyDigits").replace(QStringLiteral("{n}"), QStringLiteral("15")));
  EXPECT_EQ(app.services().cart->state().paidAmount, std::optional<qint64>(123456789012345));
  type(bar->paidField(), "1500");

  // One row only where the summary still fits on one line beside the
  // controls; at every width the summary, the total and the status never
  // overlap and the summary is shown whole.
  {
    PurchaseCheckoutBar alone(*app.services().cart);
    alone.show();
    const int oneRow = alone.oneRowWidth();
    EXPECT_GT(oneRow, 640) << "the controls alone take 640";
    for (const auto& [width, expectOneRow] : QList<QPair<int, bool>>{
             {oneRow, true}, {oneRow - 1, false}, {520, false}, {700, oneRow <= 700}, {1100, true}}) {
      alone.resize(width, 160);
      ASSERT_TRUE(test::waitUntil([&, width = width] { return alone.width() == width; }, 2000));
      test::runPosted();
      EXPECT_EQ(alone.isOneRow(), expectOneRow) << width;
      QLabel* total = alone.findChild<QLabel*>(QStringLiteral("cartTotal"));
      ASSERT_TRUE(total);
      for (QLabel* l : alone.findChildren<QLabel*>()) {
        if (l == total || !l->isVisible() || l->text().isEmpty()) continue;
        if (!l->text().contains(translate("totalQuantity"))) continue;
        EXPECT_GE(l->height(), l->heightForWidth(l->width())) << width << ": the summary is cut";
        EXPECT_LE(l->geometry().bottom(), total->geometry().top()) << width << ": the summary overlaps the total";
      }
    }
  }
  // An unknown scanned code offers to create the product, code encoded.
  PurchaseScreenEnv env = caughtEnv(app, c);
  env.askBarcode = [](std::function<void(std::optional<QString>)> answer) { answer(QStringLiteral("12 34/&5")); };
  auto* scanning = hosted(app, new PurchaseCartScreen(env), {900, 700});
  scanning->scan();
  auto* offer = test::shownWidget<QDialog>("productNotFound");
  ASSERT_TRUE(offer);
  QTest::mouseClick(offer->findChild<AppButton*>("addProduct"), Qt::LeftButton);
  ASSERT_FALSE(c.pushed.isEmpty());
  EXPECT_EQ(c.pushed.last(), "/products/product-create?barcode=12%2034%2F%265");
  delete scanning;

  // Saved on credit: stock rises, the supplier owes grows, the cart empties.
  type(bar->paidField(), "400");
  QTest::mouseClick(bar->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return app.services().cart->state().isEmpty(); }, 3000));
  EXPECT_EQ(app.stockOf(milk), 15);
  EXPECT_TRUE(c.info.last().startsWith(translate("purchaseSaved")));
  app.reloadSuppliers();
  EXPECT_TRUE(QTest::qWaitFor([&] { return app.services().supplierList->state().balanceOf("ACME") == 600; }, 3000));
  EXPECT_TRUE(bar->paidField()->text().isEmpty());
  delete screen;

  app.services().cart->addProduct(p, 24, 100);
  app.services().cart->setSupplierName(QStringLiteral("ACME"));
  app.grabBoth("purchase_cart_screen", [&] { return app.open<PurchaseCartScreen>("/purchases/cart"); });
  app.window().resize(1400, 860);
  app.grabBoth("purchase_cart_screen_wide", [&] { return app.open<PurchaseCartScreen>("/purchases/cart"); });
}

// Scanned codes are read on the till's lookup worker, never on the UI
// connection, and land in the order scanned whatever order the answers come
// in; a code no product has gives the same offer as before, and a save asked
// while a scan is out saves its line too.
TEST(PurchaseCartScreenTest, ScansAreLookedUpOnTheWorkerAndLandInTheirOrder) {
  RunningApp app;
  Caught c;
  const qint64 milk = app.product(QStringLiteral("Lait"), 5, 120, 100, 1, QStringLiteral("1111"));
  const qint64 sugar = app.product(QStringLiteral("Sucre"), 5, 120, 100, 6, QStringLiteral("2222"));
  PurchaseCartNotifier& cart = *app.services().cart;
  cart.clear();
  const auto lineIds = [&] {
    QList<qint64> ids;
    for (const PurchaseCartLine& l : cart.state().lines) ids << l.product.id.value_or(0);
    return ids;
  };
  {
    test::StatementCount uiReads(app.scope().database().db(),
                                 [](const char* sql) { return std::strstr(sql, "\"barcode\" = ?") != nullptr; });
    auto* screen = app.open<PurchaseCartScreen>("/purchases/cart");
    ASSERT_TRUE(screen);
    screen->addScannedCode(QStringLiteral("1111"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return lineIds() == QList<qint64>{milk}; }, 3000));
    EXPECT_EQ(uiReads.count(), 0);
  }
  cart.clear();

  // Lookups answered when the test says.
  struct Asked {
    QString code;
    std::function<void(Result<std::optional<Product>>)> done;
  };
  QList<Asked> asked;
  SalesServices lookups;
  lookups.session = [&app] { return app.scope().session().state(); };
  lookups.findByBarcodeLater = [&asked](QObject*, const QString&, const QString& code,
                                        std::function<void(Result<std::optional<Product>>)> done) {
    asked << Asked{code, std::move(done)};
  };
  c.guardAnswer = true;
  PurchaseScreenEnv env = caughtEnv(app, c);
  env.codeLookups = &lookups;
  auto* screen = hosted(app, new PurchaseCartScreen(env), {900, 700});
  for (const char* code : {"2222", "1111", "12 34/&5"}) screen->addScannedCode(QString::fromLatin1(code));
  ASSERT_EQ(asked.size(), 3);
  EXPECT_EQ(asked.at(2).code, "12 34/&5");
  const auto productOf = [&](qint64 id) {
    return Result<std::optional<Product>>(
        Success(std::optional<Product>(*catalogServices(app.scope()).products->getById(id).data())));
  };
  asked.at(1).done(productOf(milk));
  test::runPosted();
  EXPECT_TRUE(cart.state().isEmpty()) << "the second scan waits for the first";
  // Saved now, the purchase waits for the scans still out.
  screen->submit();
  test::runPosted();
  EXPECT_TRUE(c.info.isEmpty());
  asked.at(0).done(productOf(sugar));
  EXPECT_EQ(lineIds(), (QList<qint64>{sugar, milk}));
  EXPECT_EQ(cart.state().lines.first().quantity, 6);  // a scanned pack
  EXPECT_TRUE(c.info.isEmpty());
  asked.at(2).done(Result<std::optional<Product>>(Success(std::optional<Product>())));
  auto* offer = test::shownWidget<QDialog>("productNotFound");
  ASSERT_TRUE(offer);
  EXPECT_TRUE(test::showsText(offer, translate("noProductWithBarcode") + QLatin1Char('\n') + "12 34/&5"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return cart.state().isEmpty(); }, 3000));
  EXPECT_EQ(app.stockOf(sugar), 11);
  EXPECT_EQ(app.stockOf(milk), 6);
  QTest::mouseClick(offer->findChild<AppButton*>("addProduct"), Qt::LeftButton);
  ASSERT_FALSE(c.pushed.isEmpty());
  EXPECT_EQ(c.pushed.last(), "/products/product-create?barcode=12%2034%2F%265");
  delete screen;
}

// ---- Purchases list ----

// A click in the middle of a painted row.
void clickRow(PaintedList* list, int row) {
  list->scrollTo(list->model()->index(row, 0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(row).center());
}

// The pixels of a row drawn in colour, in its first and its last `edge` pixels.
QPair<int, int> colourAtTheEdges(PaintedList* list, int row, const QColor& colour, int edge) {
  const QImage image = list->viewport()->grab(list->rowRect(row)).toImage();
  int start = 0, end = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      if (QColor(image.pixel(x, y)).rgb() != colour.rgb()) continue;
      if (x < edge) ++start;
      if (x >= image.width() - edge) ++end;
    }
  return {start, end};
}

TEST(PurchasesScreenTest, EmptyAndTotals) {
  RunningApp app;
  app.row("payment", QStringLiteral("ACME"), 700);
  auto* screen = app.open<PurchasesScreen>("/purchases");
  ASSERT_TRUE(screen);
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->showsEmptyView(); }, 3000));
  EXPECT_EQ(screen->messageTexts(), (QStringList{translate("noPurchases"), translate("addPurchaseNow")}));
  // The window's sheet styles the page: a sheet of a widget's own styles it on its own.
  for (QWidget* w : screen->findChildren<QWidget*>())
    EXPECT_TRUE(w->styleSheet().isEmpty()) << w->metaObject()->className() << " " << w->objectName().toStdString();
  // The totals are summed on the read worker and arrive after the rows.
  const auto tilesAre = [&](const QStringList& tiles) {
    return QTest::qWaitFor([&] { return screen->totalTiles() == tiles; }, 3000);
  };
  EXPECT_TRUE(tilesAre({"totalPurchases=" + formatMoney(0), "purchaseOperations=0", "todayPurchases=" + formatMoney(0)}))
      << screen->totalTiles().join(" | ").toStdString();
  // The cards drawn show the figures; later totals are set in the same cards.
  const auto shownFigures = [&] {
    QStringList out;
    for (auto* card : screen->findChildren<PurchaseFigureCard*>())
      if (card->isVisibleTo(screen)) out << card->value();
    return out;
  };
  EXPECT_EQ(shownFigures(), (QStringList{formatMoney(0), "0", formatMoney(0)}));
  const QList<PurchaseFigureCard*> firstCards = screen->findChildren<PurchaseFigureCard*>();
  const qint64 a = app.product(QStringLiteral("Sucre"), 20);
  app.row("purchase", QStringLiteral("ACME"), 1000, std::nullopt, {line(a, QStringLiteral("Sucre"), 10, 100)});
  app.row("return", QStringLiteral("ACME"), 200, std::nullopt, {line(a, QStringLiteral("Sucre"), 2, 100)});
  screen->load();
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->list()->rowCount() == 2; }, 3000));
  EXPECT_TRUE(tilesAre({"totalPurchases=" + formatMoney(800), "purchaseOperations=1",
                        "todayPurchases=" + formatMoney(800), "supplierReturns=" + formatMoney(200)}))
      << screen->totalTiles().join(" | ").toStdString();
  EXPECT_EQ(shownFigures(), (QStringList{formatMoney(800), "1", formatMoney(800), formatMoney(200)}));
  EXPECT_EQ(screen->findChildren<PurchaseFigureCard*>().mid(0, 3), firstCards);
  EXPECT_TRUE(screen->messageTexts().isEmpty());
  // The rows show their purchases in the list's order, each with its texts.
  // The list is held: a reference into the returned copy would dangle.
  const QList<Purchase> filtered = screen->filteredPurchases();
  QList<qint64> listIds;
  for (const Purchase& p : filtered) listIds << p.id;
  EXPECT_EQ(screen->shownIds(), listIds);
  for (int row = 0; row < 2; ++row) {
    const Purchase& p = filtered.at(row);
    EXPECT_EQ(screen->list()->model()->index(row, 0).data(PaintedList::keyRole).toLongLong(), p.id);
    const QStringList texts = screen->list()->rowTexts(row);
    const bool isReturn = p.kind == QLatin1String("return");
    EXPECT_TRUE(texts.contains(isReturn ? QString(QChar(0x2212)) + formatMoney(200) : formatMoney(1000)))
        << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains(isReturn ? translate("returnShort") + " • ACME" : QStringLiteral("ACME")))
        << texts.join(" | ").toStdString();
  }
  // A search that keeps nothing says so; the store is not empty.
  type(screen->searchField(), "zzz");
  EXPECT_TRUE(screen->showsNoResults());
  EXPECT_FALSE(screen->showsEmptyView());
  EXPECT_EQ(screen->messageTexts(), QStringList{translate("noSearchResults")});
  EXPECT_FALSE(screen->list()->isVisible());
  EXPECT_EQ(screen->totals().netTotal, 800);
  screen->searchField()->clear();
  (void)test::waitUntil([&] { return screen->list()->isVisible(); }, 2000);
  ASSERT_TRUE(screen->list()->isVisible());
  EXPECT_FALSE(screen->showsNoResults());
  // Narrow: a click on a row opens the detail page with its purchase.
  ASSERT_FALSE(screen->isSplit());
  const qint64 clickedId = screen->shownIds().at(1);
  clickRow(screen->list(), 1);
  ASSERT_TRUE(app.waitFor("/purchases/purchase-detail", 3000));
  auto* detail = app.current<PurchaseDetailScreen>();
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->shown().id, clickedId);
  // Wide: a click picks the row and the pane shows its note; again clears the pick.
  app.window().resize(1400, 860);
  screen = app.open<PurchasesScreen>("/purchases");
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->isSplit() && screen->list()->rowCount() == 2; }, 3000));
  clickRow(screen->list(), 0);
  ASSERT_TRUE(screen->pane()->note());
  ASSERT_TRUE(screen->selection()->selected());
  EXPECT_EQ(screen->selection()->selected()->id, screen->shownIds().at(0));
  EXPECT_TRUE(screen->pane()->unpinButton());
  clickRow(screen->list(), 0);
  EXPECT_FALSE(screen->selection()->selected());
  // The keyboard: Down moves to the next row, Enter picks it.
  screen->list()->setFocus();
  screen->list()->setCurrentIndex(screen->list()->model()->index(0, 0));
  QTest::keyClick(screen->list(), Qt::Key_Down);
  QTest::keyClick(screen->list(), Qt::Key_Return);
  ASSERT_TRUE(screen->selection()->selected());
  EXPECT_EQ(screen->selection()->selected()->id, screen->shownIds().at(1));
  screen->selection()->clear();
  app.grabBoth("purchases_screen_wide", [&] {
    auto* s = app.open<PurchasesScreen>("/purchases");
    (void)QTest::qWaitFor([&] { return s->list()->rowCount() == 2; }, 2000);
    s->tap(s->filteredPurchases().last());
    test::runPosted();
    return s;
  });
  screen = app.open<PurchasesScreen>("/purchases");
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->isSplit() && screen->list()->rowCount() == 2; }, 3000));
  screen->tap(screen->filteredPurchases().last());
  EXPECT_FALSE(screen->pane()->showsHint());
  screen->tap(screen->filteredPurchases().last());
  EXPECT_TRUE(screen->pane()->showsHint());
  // The pick's note follows the search: hidden while the search leaves it
  // out, shown again when a line's name keeps it.
  screen->tap(screen->filteredPurchases().last());
  ASSERT_FALSE(screen->pane()->showsHint());
  type(screen->searchField(), "zzz");
  EXPECT_TRUE(screen->pane()->showsHint());
  screen->searchField()->clear();
  type(screen->searchField(), "SUCRE");
  ASSERT_EQ(screen->filteredPurchases().size(), 2);
  EXPECT_FALSE(screen->pane()->showsHint());
  EXPECT_TRUE(screen->pane()->note());
}

// Holds the read worker after the job posted last: what the screen asks for
// after that answer waits until release().
struct ReadWorkerHold {
  explicit ReadWorkerHold(RunningApp& app) {
    app.scope().readWorker()->run(
        nullptr, QStringLiteral("testHold"),
        [gate = gate](ReadContext&) {
          gate->acquire();
          return 0;
        },
        [](Result<int>) {});
  }
  ~ReadWorkerHold() { release(); }
  void release() {
    if (!released_) gate->release();
    released_ = true;
  }
  std::shared_ptr<QSemaphore> gate = std::make_shared<QSemaphore>();
  bool released_ = false;
};

TEST(PurchasesScreenTest, TheFirstPageAndTotalsShowAtOnceAndTheRestFollowsForTheSearch) {
  RunningApp app;
  const qint64 flour = app.product(QStringLiteral("Farine"), 5);
  qint64 net = 0;
  for (int i = 0; i < 130; ++i) {
    const bool isReturn = i % 10 == 3;
    const bool oldest = i == 129;
    app.row(isReturn ? "return" : "purchase", QStringLiteral("Supplier %1").arg(i % 3), 100 + i, std::nullopt,
            oldest ? QList<PurchaseLine>{line(flour, QStringLiteral("Farine"), 1, 100 + i)} : QList<PurchaseLine>{}, i);
    net += isReturn ? -(100 + i) : 100 + i;
  }
  app.row("payment", QStringLiteral("Supplier 1"), 5000);
  auto* screen = app.open<PurchasesScreen>("/purchases");
  ASSERT_TRUE(screen);
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->hasWholeList(); }, 5000));
  PaintedList* list = screen->list();
  QSignalSpy resets(list->model(), &QAbstractItemModel::modelReset);
  QSignalSpy inserted(list->model(), &QAbstractItemModel::rowsInserted);
  // One page of rows first, read on the read worker, every total kept; the
  // whole list comes later. The UI thread's connection reads no row.
  test::StatementCount rowReads(app.scope().database().db(),
                                [](const char* sql) { return std::strstr(sql, "FROM \"Purchase\""); });
  screen->load();
  auto hold = std::make_unique<ReadWorkerHold>(app);
  ASSERT_TRUE(QTest::qWaitFor([&] { return resets.count() > 0; }, 5000));
  rowReads.stop();
  EXPECT_EQ(rowReads.count(), 0) << "the first page was read on the UI thread";
  EXPECT_FALSE(screen->hasWholeList());
  EXPECT_EQ(list->rowCount(), 100);
  EXPECT_EQ(screen->totals().netTotal, net);
  EXPECT_EQ(screen->totals().operationCount, 117);
  // Newest first; a return shows its amount below zero and says it is one.
  for (const auto& [row, amount, supplier] :
       QList<std::tuple<int, QString, QString>>{{0, formatMoney(100), "Supplier 0"},
                                                {3, QString(QChar(0x2212)) + formatMoney(103),
                                                 translate("returnShort") + " • Supplier 0"},
                                                {99, formatMoney(199), "Supplier 0"}}) {
    const QStringList texts = list->rowTexts(row);
    EXPECT_TRUE(texts.contains(amount) && texts.contains(supplier)) << row << ": " << texts.join(" | ").toStdString();
  }
  const QList<qint64> shownFirst = screen->shownIds();
  resets.clear();
  inserted.clear();
  hold.reset();
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->hasWholeList(); }, 5000));
  // The page already shown stays: its rows are not made again.
  EXPECT_EQ(screen->shownIds(), shownFirst);
  EXPECT_EQ(resets.count(), 0);
  EXPECT_EQ(inserted.count(), 0);
  EXPECT_EQ(screen->purchases().size(), 130);
  EXPECT_EQ(screen->totals(), purchaseListTotals(screen->purchases(), QDate::currentDate()));
  EXPECT_EQ(screen->purchases().first().totalAmount, 100);  // newest first
  // A search typed while only the first page is there fills its page once
  // the rest has come, keeping the rows it showed.
  resets.clear();
  screen->load();
  hold = std::make_unique<ReadWorkerHold>(app);
  ASSERT_TRUE(QTest::qWaitFor([&] { return resets.count() > 0; }, 5000));
  ASSERT_FALSE(screen->hasWholeList());
  QTest::keyClicks(screen->searchField()->lineEdit(), QStringLiteral("Supplier 1"));  // no turn of the loop
  ASSERT_FALSE(screen->hasWholeList());
  const QList<qint64> onFirstPage = screen->shownIds();
  ASSERT_EQ(onFirstPage.size(), 33);
  hold.reset();
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->hasWholeList(); }, 5000));
  ASSERT_EQ(screen->filteredPurchases().size(), 43);
  EXPECT_EQ(list->rowCount(), 43);
  EXPECT_EQ(screen->shownIds().mid(0, 33), onFirstPage);
  screen->searchField()->clear();
  type(screen->searchField(), "farine");
  ASSERT_EQ(screen->filteredPurchases().size(), 1);
  EXPECT_EQ(screen->filteredPurchases().first().totalAmount, 229);
  ASSERT_EQ(list->rowCount(), 1);
  EXPECT_TRUE(list->rowTexts(0).contains(formatMoney(229)));

  // Cleared, a page of rows again; scrolled to the end, the next rows join
  // the ones shown so far, in the list's order.
  screen->searchField()->clear();
  ASSERT_EQ(list->rowCount(), 100);
  const QList<qint64> firstPage = screen->shownIds();
  QScrollBar* bar = list->verticalScrollBar();
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0; }, 3000));
  resets.clear();
  bar->setValue(bar->maximum());
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->rowCount() == 130; }, 3000));
  EXPECT_EQ(resets.count(), 0);
  EXPECT_EQ(screen->shownIds().mid(0, 100), firstPage);
  QList<qint64> listIds;
  for (const Purchase& p : screen->purchases()) listIds << p.id;
  EXPECT_EQ(screen->shownIds(), listIds);
  for (int row = 0; row < 130; row += 43)
    EXPECT_EQ(list->model()->index(row, 0).data(PaintedList::keyRole).toLongLong(), listIds.at(row)) << row;
  // The end: no page beyond the last row.
  bar->setValue(bar->maximum());
  test::runPosted();  // a next page would be asked for here
  EXPECT_EQ(list->rowCount(), 130);

  // The rows read in the language's direction: the amount at the end of the
  // row, on the right in French and on the left in Arabic.
  for (const char* language : {"fr", "ar"}) {
    ASSERT_TRUE(app.scope().language().setLanguageCode(QString::fromLatin1(language)).isSuccess());
    auto* s = app.open<PurchasesScreen>("/purchases");
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->hasWholeList() && s->list()->rowCount() == 100; }, 5000));
    test::settle();
    EXPECT_EQ(s->list()->layoutDirection(), QString(language) == "ar" ? Qt::RightToLeft : Qt::LeftToRight);
    const auto [start, end] = colourAtTheEdges(s->list(), 0, activeTheme().scheme.primary, 130);
    if (QString(language) == "ar")
      EXPECT_TRUE(start > 0 && end == 0) << start << " / " << end;
    else
      EXPECT_TRUE(end > 0 && start == 0) << start << " / " << end;
  }
  app.grabBoth("purchases_list", [&] {
    auto* s = app.open<PurchasesScreen>("/purchases");
    (void)QTest::qWaitFor([&] { return s->hasWholeList() && s->list()->rowCount() == 100; }, 3000);
    return s;
  });

  // A search after scrolling starts from the top with one page.
  screen = app.open<PurchasesScreen>("/purchases");
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->hasWholeList(); }, 5000));
  list = screen->list();
  bar = list->verticalScrollBar();
  bar->setValue(bar->maximum());
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->rowCount() == 130; }, 3000));
  type(screen->searchField(), "s");
  EXPECT_EQ(list->rowCount(), 100);
  EXPECT_EQ(bar->value(), 0);
  QList<qint64> matches;
  for (const Purchase& p : screen->filteredPurchases().mid(0, 100)) matches << p.id;
  EXPECT_EQ(screen->shownIds(), matches);
}

// The search over the whole list runs a slice at a time: what it shows while
// it runs, and what it shows at the end, are the plain filter's rows; a
// search typed over a running one drops the older one's slices.
TEST(PurchasesScreenTest, ASearchRunASliceAtATimeShowsThePlainFiltersRows) {
  RunningApp app;
  for (int i = 0; i < 150; ++i) app.row("purchase", QStringLiteral("Supplier %1").arg(i % 4), 100 + i, std::nullopt, {}, i);
  auto* screen = app.open<PurchasesScreen>("/purchases");
  ASSERT_TRUE(screen);
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->hasWholeList(); }, 5000));
  // A few rows' text a slice.
  screen->setSearchSlice(60);
  PaintedList* list = screen->list();
  const auto filteredIds = [&] {
    QList<qint64> ids;
    for (const Purchase& p : screen->filteredPurchases().mid(0, 100)) ids << p.id;
    return ids;
  };
  for (const QString& query : {QStringLiteral("supplier 3"), QStringLiteral("supplier"), QStringLiteral("Supplier 0")}) {
    SCOPED_TRACE(query.toStdString());
    QTest::keyClicks(screen->searchField()->lineEdit(), query);  // no turn of the loop
    const QList<qint64> want = filteredIds();
    ASSERT_FALSE(want.isEmpty());
    // Whatever shows so far is the start of the filter's rows.
    EXPECT_EQ(screen->shownIds(), want.mid(0, screen->shownIds().size()));
    EXPECT_FALSE(screen->showsNoResults());
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->shownIds() == want; }, 5000)) << screen->shownIds().size();
    EXPECT_EQ(list->rowCount(), want.size());
    screen->searchField()->clear();
  }
  // Nothing found is said only once every row was searched.
  QTest::keyClicks(screen->searchField()->lineEdit(), QStringLiteral("zzz"));
  EXPECT_FALSE(screen->showsNoResults());
  EXPECT_EQ(screen->messageTexts(), QStringList{QStringLiteral("…")});
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->showsNoResults(); }, 5000));
  EXPECT_EQ(screen->messageTexts(), QStringList{translate("noSearchResults")});
  // A search typed over a running one: only the newer one's rows show.
  screen->searchField()->clear();
  QTest::keyClicks(screen->searchField()->lineEdit(), QStringLiteral("supplier 1"));
  QTest::keyClick(screen->searchField()->lineEdit(), Qt::Key_Backspace);
  QTest::keyClicks(screen->searchField()->lineEdit(), QStringLiteral("2"));
  ASSERT_EQ(screen->searchField()->text(), QStringLiteral("supplier 2"));
  const QList<qint64> want = filteredIds();
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->shownIds().size() == want.size(); }, 5000));
  test::runPosted();
  EXPECT_EQ(screen->shownIds(), want);
}

// ---- Purchase detail ----

TEST(PurchaseDetailScreenTest, DeletedProductsReturnLimitAndCostGuard) {
  RunningApp app;
  Caught c;
  // All products deleted: return disabled, repeat reports 2 skipped lines.
  const qint64 x = app.product(QStringLiteral("X"), 0), y = app.product(QStringLiteral("Y"), 0);
  const Purchase gone = app.row("purchase", QStringLiteral("ACME"), 300, std::nullopt,
                                {line(x, QStringLiteral("X"), 1, 100), line(y, QStringLiteral("Y"), 1, 200)});
  app.dropProduct(x);
  app.dropProduct(y);
  auto* d1 = hosted(app, new PurchaseDetailScreen(caughtEnv(app, c), gone));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app.services().detail->state().loading; }, 6000));
  test::runPosted();
  ASSERT_TRUE(d1->returnButton());
  EXPECT_FALSE(d1->returnButton()->isEnabled());
  EXPECT_EQ(d1->lineCards().first()->findChildren<QLabel*>("deletedProduct").size(), 1);
  app.services().cart->clear();
  d1->runRepeat();
  EXPECT_EQ(c.error.last(), translate("deletedProductsSkipped") + ": 2");
  delete d1;

  // Bought 10, 4 returned, 3 in stock: plus stops at 3.
  const qint64 oil = app.product(QStringLiteral("Huile"), 0, 400, 300);
  const Purchase bought =
      app.row("purchase", QStringLiteral("ACME"), 3000, std::nullopt, {line(oil, QStringLiteral("Huile"), 10, 300)}, 5);
  app.row("return", QStringLiteral("ACME"), 1200, std::nullopt, {line(oil, QStringLiteral("Huile"), 4, 300)}, 4,
          bought.id);
  app.setStock(oil, 3);
  auto* d2 = hosted(app, new PurchaseDetailScreen(caughtEnv(app, c), bought));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto& s = app.services().detail->state();
        return !s.loading && s.purchase && s.purchase->id == bought.id;
      },
      6000));
  test::runPosted();
  EXPECT_EQ(d2->badgeText(), translate("partiallyReturned"));
  ASSERT_TRUE(d2->returnButton()->isEnabled());
  d2->runReturn();
  auto* ret = test::shownWidget<ReturnToSupplierDialog>();
  ASSERT_TRUE(ret);
  for (int i = 0; i < 5; ++i) QTest::mouseClick(ret->plusButton(oil), Qt::LeftButton);
  EXPECT_EQ(ret->chosen(oil), 3);
  EXPECT_FALSE(ret->plusButton(oil)->isEnabled());
  EXPECT_FALSE(ret->allButton(oil)->isEnabled());
  ret->change(oil, 1);
  ret->reasonField()->textEdit()->setPlainText(QStringLiteral("  cassé  "));
  QTest::mouseClick(ret->confirmButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !c.info.isEmpty() && c.info.last().startsWith(translate("supplierReturnSaved")); }, 3000));
  EXPECT_EQ(app.stockOf(oil), 2);
  auto* preview = test::shownWidget<PurchasePreviewDialog>();
  ASSERT_TRUE(preview);  // the saved return opens its note
  EXPECT_EQ(preview->note()->model().title, translate("supplierReturnNote"));
  EXPECT_TRUE(test::grab(preview, "purchase_return_preview"));
  preview->close();

  // A cashier cannot confirm a cost three times the line's: the dialog stays.
  c.guardAnswer = false;
  d2->runCostEdit(bought.lines.first());
  auto* cost = test::shownWidget<EditPurchaseCostDialog>();
  ASSERT_TRUE(cost);
  type(cost->costField(), "900");
  QTest::mouseClick(cost->saveButton(), Qt::LeftButton);
  EXPECT_TRUE(cost->isVisible());
  ASSERT_FALSE(c.guards.isEmpty());
  EXPECT_FALSE(cost->chosenCost().has_value());
  cost->close();
  delete d2;
  app.grabBoth("purchase_detail_screen", [&] {
    auto* page = app.open<PurchaseDetailScreen>("/purchases/purchase-detail", QVariant::fromValue(bought));
    (void)QTest::qWaitFor([&] { return !app.services().detail->state().loading; }, 3000);
    test::runPosted();
    return page;
  });
}

// A return refused by the save (the stock fell meanwhile, sold on the till)
// reads as the kind's sentence, never the error's class or its detail.
TEST(PurchaseDetailScreenTest, AReturnTheStockNoLongerCoversShowsItsSentence) {
  RunningApp app;
  Caught c;
  app.supplier(QStringLiteral("ACME"));
  const qint64 oil = app.product(QStringLiteral("Huile"), 0, 400, 300);
  const Purchase bought =
      app.row("purchase", QStringLiteral("ACME"), 3000, std::nullopt, {line(oil, QStringLiteral("Huile"), 10, 300)}, 5);
  app.setStock(oil, 3);
  auto* page = hosted(app, new PurchaseDetailScreen(caughtEnv(app, c), bought));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto& s = app.services().detail->state();
        return !s.loading && s.purchase && s.purchase->id == bought.id;
      },
      6000));
  page->runReturn();
  auto* ret = test::shownWidget<ReturnToSupplierDialog>();
  ASSERT_TRUE(ret);
  ret->change(oil, 3);
  app.setStock(oil, 1);
  QTest::mouseClick(ret->confirmButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !c.errorDialog.isEmpty(); }, 3000));
  EXPECT_EQ(c.errorDialog.last(), translate("returnQuantityTooHigh"));
  EXPECT_FALSE(c.errorDialog.last().contains(QStringLiteral("Exception")));
  EXPECT_FALSE(c.errorDialog.last().contains(QStringLiteral("Huile")));
  EXPECT_EQ(app.stockOf(oil), 1);
}

TEST(PurchaseDetailScreenTest, AnOpenDetailFollowsAReturnMadeOnAnotherDevice) {
  RunningApp app;
  Caught c;
  const qint64 oil = app.product(QStringLiteral("Huile"), 10, 400, 300);
  const Purchase bought =
      app.row("purchase", QStringLiteral("ACME"), 3000, std::nullopt, {line(oil, QStringLiteral("Huile"), 10, 300)});
  auto* d = hosted(app, new PurchaseDetailScreen(caughtEnv(app, c), bought));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app.services().detail->state().loading; }, 6000));
  EXPECT_TRUE(d->badgeText().isEmpty()) << d->badgeText().toStdString();
  // The return arrives from a peer; the sync then refreshes the data views.
  app.row("return", QStringLiteral("ACME"), 1200, std::nullopt, {line(oil, QStringLiteral("Huile"), 4, 300)}, 0,
          bought.id);
  app.scope().refreshDataProviders();
  ASSERT_TRUE(QTest::qWaitFor([&] { return d->badgeText() == translate("partiallyReturned"); }, 3000))
      << d->badgeText().toStdString();
  EXPECT_EQ(app.services().detail->state().returnedQuantities.value(oil), 4);
  delete d;
}

// ---- Hooks and history ----

TEST(PurchaseHooksTest, BuyFromProductDetailAndHistoryRows) {
  RunningApp app;
  const qint64 cola = app.product(QStringLiteral("Cola"), 12, 80, 50, 6);
  app.services().cart->clear();
  auto* page = app.open<QWidget>(QStringLiteral("/products/product-detail/%1").arg(cola));
  ASSERT_TRUE(page);
  AppButton* buy = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (buy = app.router().currentPage()->findChild<AppButton*>("buyProduct")) != nullptr; }, 3000))
      << "no buy button";
  QTest::mouseClick(buy, Qt::LeftButton);
  ASSERT_TRUE(app.waitFor("/purchases/cart", 3000));
  ASSERT_EQ(app.services().cart->state().lines.size(), 1);
  EXPECT_EQ(app.services().cart->state().lines.first().quantity, 6);

  const Purchase p =
      app.row("purchase", QStringLiteral("ACME"), 300, std::nullopt, {line(cola, QStringLiteral("Cola"), 6, 50)});
  auto tapPurchase = [&](ActivityScreen* s) {
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          for (const ActivityEntryTexts& t : s->shownEntries())
            if (t.entry.purchase && t.entry.purchase->id == p.id) return true;
          return false;
        },
        4000));
    for (const ActivityEntryTexts& t : s->shownEntries())
      if (t.entry.purchase && t.entry.purchase->id == p.id) {
        s->tap(t.entry);
        return true;
      }
    return false;
  };
  auto* narrow = app.open<ActivityScreen>("/transactions");
  ASSERT_TRUE(narrow);
  ASSERT_TRUE(tapPurchase(narrow));
  ASSERT_TRUE(app.waitFor("/purchases/purchase-detail", 3000));
  EXPECT_EQ(app.current<PurchaseDetailScreen>()->shown().id, p.id);

  app.window().resize(1400, 860);
  auto* wide = app.open<ActivityScreen>("/transactions");
  ASSERT_TRUE(QTest::qWaitFor([&] { return wide->isSplit(); }, 2000));
  ASSERT_TRUE(tapPurchase(wide));
  ASSERT_TRUE(wide->purchasePane());
  auto* note = wide->purchasePane()->findChild<PurchaseNoteView*>();
  ASSERT_TRUE(note);
  EXPECT_EQ(note->model().valueOf(translate("totalCost")), formatMoney(300));
  EXPECT_EQ(app.location(), "/transactions");
  app.grabBoth("history_purchase_pane", [&] {
    auto* s = app.open<ActivityScreen>("/transactions");
    tapPurchase(s);
    return s;
  });
}

TEST(SuppliersGrabTest, AccountPageAndDialogs) {
  RunningApp app({1400, 860});
  app.supplier(QStringLiteral("Grossiste El Amel"), QStringLiteral("0550 11 22 33"));
  const qint64 a = app.product(QStringLiteral("Farine 25kg"), 10);
  app.row("purchase", QStringLiteral("Grossiste El Amel"), 12000, 5000,
          {line(a, QStringLiteral("Farine 25kg"), 4, 3000)}, 90);
  app.row("payment", QStringLiteral("Grossiste El Amel"), 2000, std::nullopt, {}, 30);
  app.grabBoth("suppliers_screen_wide", [&] {
    auto* s = app.open<SuppliersScreen>("/suppliers");
    EXPECT_TRUE(QTest::qWaitFor([&] { return s->detailView() != nullptr; }, 2000)) << "the first one shown beside";
    // The accounts arrive from the read worker and the detail is built again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return test::showsText(s, QStringLiteral("Grossiste El Amel")); }, 3000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return test::showsText(s, QStringLiteral("0550 11 22 33")); }, 3000));
    return s;
  });
  app.window().resize(800, 860);
  app.grabBoth("supplier_account_page", [&] {
    auto* s = app.open<SuppliersScreen>("/suppliers");
    (void)QTest::qWaitFor([&] { return !s->rows().isEmpty(); }, 2000);
    s->openSupplier(app.services().supplierList->state().suppliers.first());
    (void)test::waitUntil([&] { return s->accountPage() && test::showsText(s, QStringLiteral("Grossiste El Amel")); },
                          3000);
    EXPECT_TRUE(s->accountPage());
    EXPECT_TRUE(test::showsText(s, QStringLiteral("Grossiste El Amel")));
    return s;
  });
  app.grabBoth("supplier_payment_dialog", [&]() -> QWidget* {
    closeDialogs();
    auto* s = app.open<SuppliersScreen>("/suppliers");
    (void)QTest::qWaitFor([&] { return !s->rows().isEmpty(); }, 2000);
    s->openSupplier(app.services().supplierList->state().suppliers.first());
    if (!s->accountPage()) return nullptr;
    s->accountPage()->openPayment(false);
    return test::shownWidget<SupplierPaymentDialog>();
  });
}

}  // namespace
}  // namespace pos
