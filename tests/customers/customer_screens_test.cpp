// The customer screens offscreen: margins, the search pause, the name rule of
// the forms, and grabs in Arabic and French.

#include "customers_fixture.h"

#include <sqlite3.h>
#include <QApplication>
#include <QCalendarWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimeEdit>
#include <cstring>

#include "customers/screens/account_movement_dialog.h"
#include "customers/screens/customer_account_screen.h"
#include "customers/screens/customer_forms.h"
#include "customers/screens/customer_view_parts.h"
#include "customers/screens/customers_screen.h"
#include "data/db/read_worker.h"
#include "shell/feedback/user_feedback.h"
#include "shell/i18n/translate.h"
#include "shell/theme/app_theme.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/painted_list.h"
#include "shell/widgets/theme_access.h"
#include "support/screen_support.h"
#include "support/statement_count.h"
#include "support/test_main.h"

namespace pos::test {
namespace {

// Runs the customer pages and dialogs as real widgets on the fixture's store and checks what they
// show, what they write and when they read. Most tests fill the store through addCustomer() or
// seed(), build a screen from env(), show it, then poll with waitUntil(), because searches, dialog
// answers and worker reads land on later turns of the event loop. The screens share the fixture's
// list and account, so a change made through one of these reaches the widgets without a call on
// the screen. Locale and style sheet belong to the whole process, so SetUp() and TearDown() set
// them around each test.
class CustomerScreensTest : public CustomersFixture {
 protected:
  // The base runs first because it makes the store the tests use. French is the default here; a
  // test that needs Arabic switches by itself through useLanguage().
  void SetUp() override {
    CustomersFixture::SetUp();
    useLanguage(QStringLiteral("fr_FR"));
    const ThemeData theme = AppTheme::build(Brightness::light);
    qApp->setPalette(theme.palette);
    qApp->setStyleSheet(theme.styleSheet);
  }
  // Undoes the process-wide settings before the base takes the store down, so a later test in the
  // same program starts left to right in en_US with no style sheet.
  void TearDown() override {
    useLanguage(QStringLiteral("en_US"));
    qApp->setStyleSheet(QString());
    CustomersFixture::TearDown();
  }
  // Sets the text language and the layout direction together, as the application's direction is
  // set apart from the locale: "ar_DZ" gives right to left, "fr_FR" left to right. Call it before
  // building a screen, so the texts are made in the wanted language.
  void useLanguage(const QString& locale) {
    setInterfaceLocale(QLocale(locale));
    qApp->setLayoutDirection(locale.startsWith(QLatin1String("ar")) ? Qt::RightToLeft : Qt::LeftToRight);
  }
  // The environment lends pointers to the fixture's own list and account, and the callback
  // captures this, so a screen must not outlive the test. Opening an account page is only recorded
  // in opened, which lets a test tell a page opening from a pick beside the list.
  CustomerScreenEnv env() {
    CustomerScreenEnv e;
    e.customers = &list;
    e.account = &account;
    e.openAccountPage = [this](const Customer& c) { opened.append(c); };
    return e;
  }
  // A shop with debts and credits.
  void seed() {
    // Karim ends at 500 - 200 + 100 = 400 owed and Sara at -250, a credit in her favour; the third
    // customer has no movement. Many expected figures below rest on these amounts, so a change
    // here means recomputing them.
    const qint64 karim = addCustomer(QStringLiteral("Karim Benali"), QStringLiteral("0555 12 34 56"));
    const qint64 sara = addCustomer(QStringLiteral("Sara Haddad"), std::nullopt, QStringLiteral("sara@mail.dz"));
    addCustomer(QStringLiteral("Épicerie du Centre"), QStringLiteral("0661 00 11 22"));
    account.load(karim);
    ASSERT_TRUE(account.addMovement(500, karim, std::nullopt, kDebitMovement));
    ASSERT_TRUE(account.addMovement(200, karim, QStringLiteral("versement"), kCreditMovement));
    // The sale adds 100 to Karim's debt but is not counted among the takes: the totals test
    // expects a debt of 400 beside takes of 500 and gives of 200 + 250 = 450.
    ASSERT_TRUE(
        afterSale.updateCustomerBalanceAfterSale(kOwner, karim, {}, 0, QStringLiteral("cash"), 100, 42).isSuccess());
    ASSERT_TRUE(account.addMovement(250, sara, std::nullopt, kCreditMovement));
  }
  // The qualified name is needed because this member hides the free grab() helper. It returns
  // void, as the ASSERT macros require, and a failure leaves this function but not the test that
  // called it.
  void grab(QWidget& w, const QString& name) { ASSERT_TRUE(test::grab(&w, name)) << name.toStdString(); }
  // Customers passed to openAccountPage, in order. It starts empty in every test, since the
  // framework builds a new fixture object for each one.
  QList<Customer> opened;
};

// Pins the edge between the two paddings: 699 still gets 10 and 700 gets 18. The same two widths
// are then given to a live screen, so the margin must also follow a resize after the screen is
// shown.
TEST_F(CustomerScreensTest, PagePaddingFollowsWindowWidth) {
  EXPECT_EQ(pagePaddingForWidth(699), 10);
  EXPECT_EQ(pagePaddingForWidth(700), 18);
  CustomersScreen screen(env());
  screen.resize(699, 600);
  screen.show();
  settle();
  EXPECT_EQ(screen.listMargin(), 10);
  screen.resize(700, 600);
  settle();
  EXPECT_EQ(screen.listMargin(), 18);
  // At 700 the margin is already the larger one while the list still has the window to itself, so
  // the split starts at a greater width than the padding change.
  EXPECT_FALSE(screen.isSplit());
}

// Each key must restart the pause, so five letters give one search that carries the final text
// rather than one search per letter.
TEST_F(CustomerScreensTest, FastTypingStartsOneSearch) {
  addCustomer(QStringLiteral("Karim"));
  addCustomer(QStringLiteral("Kamel"));
  CustomersScreen screen(env());
  screen.resize(800, 700);
  screen.show();
  settle();
  // The spy is made after the screen has settled, so a search run while opening would not be
  // counted as one caused by typing.
  QSignalSpy runs(&screen, &CustomersScreen::searchRun);
  screen.searchField()->setFocus();
  for (const char c : QByteArray("karim")) {
    QTest::keyClick(screen.searchField(), c);
    QTest::qWait(60);  // a typing gap, far under kSearchPauseMs
  }
  EXPECT_EQ(runs.count(), 0) << "nothing runs while typing";
  // The limit is ten pauses to leave room for a slow machine; the wait ends as soon as the first
  // search is signalled.
  ASSERT_TRUE(test::waitUntil([&] { return runs.count() > 0; }, 10 * CustomersScreen::kSearchPauseMs));
  // A second search left over from an earlier key would fire soon after the first, so the count is
  // watched for half a pause more before it is taken as final.
  EXPECT_TRUE(test::neverWithin([&] { return runs.count() > 1; }, CustomersScreen::kSearchPauseMs / 2));
  ASSERT_EQ(runs.count(), 1);
  // The signal's first argument is the text searched. The typed "karim" is in lower case and still
  // finds "Karim", while "Kamel" drops out, which leaves one row.
  EXPECT_EQ(runs[0][0].toString(), QStringLiteral("karim"));
  settle();
  ASSERT_EQ(screen.rowCount(), 1);
  EXPECT_EQ(list.state().customers.at(0).name, QStringLiteral("Karim"));

  // Tapping a row on a narrow window opens the account page.
  QTest::mouseClick(screen.list()->viewport(), Qt::LeftButton, {}, screen.list()->rowRect(0).center());
  settle();
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0].name, QStringLiteral("Karim"));
}

// The rows are painted from the list's state: new totals repaint the rows
// shown (no new rows, the scroll kept), a search gives the matching rows in
// order, and a row opens by click or by the keyboard.
TEST_F(CustomerScreensTest, RowsFollowTheListWithoutBeingMadeAgain) {
  seed();
  // Padding to two digits gives "Client 00" to "Client 39". The search for "Client 1" below relies
  // on it: it matches 10 to 19 but not "Client 01". With the three seeded customers the list holds
  // 43 rows.
  for (int i = 0; i < 40; ++i) addCustomer(QStringLiteral("Client %1").arg(i, 2, 10, QLatin1Char('0')));
  list.loadFirstPage();
  CustomersScreen screen(env());
  screen.resize(800, 700);
  screen.show();
  ASSERT_TRUE(waitUntil([&] { return screen.rowCount() == 43; }));
  settle();
  PaintedList* rows = screen.list();
  // Reads the first text of each painted row, the name, so that what the widget shows can be
  // compared with the list's state.
  const auto names = [&] {
    QStringList out;
    for (int r = 0; r < rows->rowCount(); ++r) out << rows->rowTexts(r).value(0);
    return out;
  };
  QStringList listed;
  for (const Customer& c : list.state().customers) listed << c.name;
  EXPECT_EQ(names(), listed) << "the list's order";
  // indexOf() gives -1 when the name is absent, so the index is checked before it is used to read
  // a row.
  const int sara = int(listed.indexOf(QStringLiteral("Sara Haddad")));
  ASSERT_GE(sara, 0);
  EXPECT_EQ(rows->rowTexts(sara),
            (QStringList{QStringLiteral("Sara Haddad"), QStringLiteral("sara@mail.dz"), balanceText(-250)}));

  // New totals: the rows and the cards stay, showing the new amounts.
  rows->verticalScrollBar()->setValue(rows->verticalScrollBar()->maximum() / 2);
  // Without a scroll above zero, the later check that the position is kept would pass even if the
  // rows had jumped back to the top.
  const int scrolled = rows->verticalScrollBar()->value();
  ASSERT_GT(scrolled, 0);
  // Made after the first fill, so it counts only resets caused by the new totals. A reset would
  // mean the rows were made again.
  QSignalSpy resets(rows->model(), &QAbstractItemModel::modelReset);
  // The pointer is kept to compare identity later: the same address shows that the cards were
  // updated in place and not replaced.
  CustomerTotalsCards* const cards = screen.totalsCard();
  const qint64 saraId = *list.state().customers.at(sara).id;
  // Sara goes from -250 to -250 + 1000 = 750, which turns her credit into a debt. Her row must
  // show 750, and the debt total becomes 400 + 750 = 1150.
  ASSERT_TRUE(account.addMovement(1000, saraId, std::nullopt, kDebitMovement));
  list.reloadTotals();
  settle();
  EXPECT_EQ(resets.count(), 0);
  EXPECT_EQ(rows->verticalScrollBar()->value(), scrolled);
  EXPECT_EQ(rows->rowTexts(sara).last(), balanceText(750));
  ASSERT_EQ(screen.totalsCard(), cards);
  EXPECT_EQ(cards->card(1).value, formatMoneyForContext(&screen, list.state().totalDebt));

  // A keystroke's search: the matching rows, in order.
  screen.searchField()->setFocus();
  QTest::keyClicks(screen.searchField(), QStringLiteral("Client 1"));
  ASSERT_TRUE(waitUntil([&] { return screen.rowCount() == 10; }, 10 * CustomersScreen::kSearchPauseMs));
  QStringList found;
  for (const Customer& c : list.state().customers) found << c.name;
  EXPECT_EQ(names(), found) << "the search's order";
  QStringList tens;
  for (int i = 10; i < 20; ++i) tens << QStringLiteral("Client %1").arg(i);
  // The order was compared with the state just above, so sorting here only makes the check of
  // which customers were found independent of it.
  found.sort();
  EXPECT_EQ(found, tens);
  // The letters are added to the text already in the field, so the search becomes "Client 1zz",
  // which matches no name and must empty the list.
  QTest::keyClicks(screen.searchField(), QStringLiteral("zz"));
  ASSERT_TRUE(waitUntil([&] { return screen.rowCount() == 0; }, 10 * CustomersScreen::kSearchPauseMs));

  // The keyboard: down to the second row, Enter opens it.
  screen.clearCustomerSearch();
  // The full list has to be back before the keys are sent, or Down and Enter would act on the
  // empty list. Its order must equal the one stored in listed before the search.
  ASSERT_TRUE(waitUntil([&] { return screen.rowCount() == 43; }));
  rows->setFocus();
  QTest::keyClick(rows, Qt::Key_Down);
  QTest::keyClick(rows, Qt::Key_Down);
  QTest::keyClick(rows, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
  // The expected name is looked up from the row that is current after the keys, so the check ties
  // the opened customer to the marked row and does not fix a row number.
  EXPECT_EQ(opened.last().name, listed.at(rows->currentIndex().row()));
}

// On a wide window a click picks the customer shown beside: its row is marked
// and the account beside is the customer's.
TEST_F(CustomerScreensTest, ClickOnWideWindowPicksTheCustomer) {
  seed();
  CustomersScreen screen(env());
  screen.resize(1280, 760);
  screen.show();
  // The detail is built after the list has its rows, so both are awaited before a row is clicked.
  ASSERT_TRUE(waitUntil([&] { return screen.rowCount() == 3 && screen.detailScreen(); }));
  settle();
  PaintedList* rows = screen.list();
  // The last row is used because the first customer is shown beside the list without any click;
  // clicking the first one would prove nothing.
  const int last = rows->rowCount() - 1;
  const QString name = rows->rowTexts(last).value(0);
  QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->rowRect(last).center());
  // detailScreen() is asked again on each poll and not kept in a variable, since picking another
  // customer may replace the screen beside the list.
  ASSERT_TRUE(waitUntil([&] { return screen.detailScreen() && screen.detailScreen()->heldCustomer().name == name; }));
  EXPECT_TRUE(opened.isEmpty()) << "no page of its own beside the list";
}

// The account beside the list is made over turns; it is shown only once its
// header (contact lines and chips) is made, and its movements come with them.
TEST_F(CustomerScreensTest, TheAccountBesideTheListShowsWhole) {
  seed();
  CustomersScreen screen(env());
  screen.resize(1280, 760);
  screen.show();
  ASSERT_TRUE(waitUntil([&] { return screen.detailScreen() && screen.detailScreen()->isVisible(); }));
  CustomerAccountScreen* detail = screen.detailScreen();
  // Checked as soon as the screen is visible, with no further wait: a header still being built at
  // that moment would have fewer than five chips.
  EXPECT_EQ(detail->findChildren<CustomerActionChip*>().size(), 5) << "shown without its header";
  ASSERT_TRUE(waitUntil([&] { return detail->movementsSection() != nullptr; }));
  // Sharing a parent with the balance card is how the test tells the side column layout.
  EXPECT_EQ(detail->movementsSection()->parentWidget(), detail->findChild<QWidget*>(QStringLiteral("balanceCard"))->parentWidget())
      << "the movements sit in the side column beside the list";
}

// A row reads from the language's side: the avatar starts it, on the right in
// Arabic, on the left in French.
TEST_F(CustomerScreensTest, RowsStartOnTheLanguagesSide) {
  seed();
  // Rebuilds the avatar's fill from the theme, the primary colour mixed at 0.15 with the surface.
  // The pixels are compared for exact equality, so this must stay the same mix as the one painted.
  const QColor avatar = blend(activeTheme().scheme.primary, activeTheme().scheme.surfaceContainerLowest, 0.15);
  for (const QString& locale : {QStringLiteral("ar_DZ"), QStringLiteral("fr_FR")}) {
    useLanguage(locale);
    CustomersScreen screen(env());
    screen.resize(420, 760);
    screen.show();
    ASSERT_TRUE(waitUntil([&] { return screen.rowCount() == 3; }));
    settle();
    const QRect row = screen.list()->rowRect(0);
    const QImage shot = screen.list()->viewport()->grab().toImage();
    // Counts pixels of exactly the avatar's colour between two columns over the height of the
    // first row. The end column is left out.
    const auto avatarPixels = [&](int from, int to) {
      int n = 0;
      for (int x = from; x < to; ++x)
        for (int y = row.top(); y <= row.bottom(); ++y)
          if (shot.pixelColor(x, y).rgb() == avatar.rgb()) ++n;
      return n;
    };
    // A strip of 70 pixels at each end is enough to hold the avatar. More than 100 matching pixels
    // on one side and none on the other shows that it is drawn once, at the start of the row.
    const int left = avatarPixels(row.left(), row.left() + 70);
    const int right = avatarPixels(row.right() - 70, row.right());
    if (locale.startsWith(QLatin1String("ar"))) {
      EXPECT_GT(right, 100);
      EXPECT_EQ(left, 0);
    } else {
      EXPECT_GT(left, 100);
      EXPECT_EQ(right, 0);
    }
  }
}

// The three forms must treat spaces and tabs as no name: save() yields no customer, shows the same
// message and writes nothing. The last part is the opposite case, an edit that must go through
// without losing data the form has hidden.
TEST_F(CustomerScreensTest, BlankNameIsRefusedByEveryForm) {
  CustomerDialog edit(std::nullopt);
  edit.nameField()->setText(QStringLiteral("   "));
  edit.save();
  EXPECT_FALSE(edit.result().has_value());
  EXPECT_FALSE(edit.nameError()->isHidden());
  EXPECT_EQ(edit.nameError()->text(), translate(QStringLiteral("customerNameRequired")));

  CheckoutCustomerDialog checkout(list);
  checkout.nameField()->setText(QStringLiteral(" \t "));
  checkout.save();
  EXPECT_FALSE(checkout.result().has_value());
  EXPECT_EQ(checkout.errorLabel()->text(), translate(QStringLiteral("customerNameRequired")));

  QuickAddCustomerDialog quick(list, QStringLiteral("  "));
  quick.save();
  EXPECT_FALSE(quick.saved());
  EXPECT_EQ(quick.errorLabel()->text(), translate(QStringLiteral("customerNameRequired")));
  // Counts rows in the table itself, so a form that showed its error but still inserted a customer
  // would be caught.
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Customer")), 0);

  // A wholesale customer set back to retail keeps its legal ids.
  Customer stored;
  // This customer is never stored; the dialog takes a value and hands one back through result(),
  // so the id need not exist in the table.
  stored.id = 5;
  stored.name = QStringLiteral("Gros");
  stored.priceLevel = PriceLevel::wholesale;
  stored.rc = QStringLiteral("RC-1");
  CustomerDialog back(stored);
  EXPECT_FALSE(back.legalSection()->isHidden());
  // Index 0 is retail, as the result below confirms. Choosing it hides the legal section, yet the
  // value held there must still reach the result, so switching the level by mistake does not erase
  // "RC-1".
  back.priceLevelBox()->setCurrentIndex(0);
  EXPECT_TRUE(back.legalSection()->isHidden());
  back.save();
  ASSERT_TRUE(back.result().has_value());
  EXPECT_EQ(back.result()->priceLevel, PriceLevel::retail);
  EXPECT_EQ(back.result()->rc, QStringLiteral("RC-1"));
}

// Each movement row shows the balance after it, newest first. The debit of 500, credit of 200 and
// debit of 100 give 500, 300 and 400, so reading down the list gives 400, 300, 500.
TEST_F(CustomerScreensTest, AccountShowsRunningBalances) {
  const qint64 id = addCustomer(QStringLiteral("Nadia"));
  account.load(id);
  ASSERT_TRUE(account.addMovement(500, id, std::nullopt, kDebitMovement));
  ASSERT_TRUE(account.addMovement(200, id, std::nullopt, kCreditMovement));
  ASSERT_TRUE(account.addMovement(100, id, std::nullopt, kDebitMovement));
  CustomerAccountScreen screen(env(), customers.getCustomerById(id).data().value(), false);
  screen.resize(600, 800);
  screen.show();
  settle();
  EXPECT_EQ(screen.shownBalance(), 400);
  QStringList texts;
  for (int r = 0; r < screen.movementList()->rowCount(); ++r) texts << screen.movementList()->rowTexts(r);
  // The texts are joined so that positions can be compared: each balance must be found, and in the
  // order 400, 300, 500. The separator keeps the digits of neighbouring texts from running
  // together.
  const QString all = texts.join(QLatin1Char('|'));
  const int first = all.indexOf(balanceText(400));
  const int second = all.indexOf(balanceText(300));
  const int third = all.indexOf(balanceText(500));
  EXPECT_TRUE(first >= 0 && first < second && second < third) << all.toStdString();

  AccountMovementDialog dialog(env(), id, kDebitMovement, QStringLiteral("Nadia"));
  // Twenty digits do not fit in a signed 64-bit integer, whose largest value has nineteen, so the
  // form must report an invalid amount instead of storing a wrapped one.
  dialog.amountField()->setText(QStringLiteral("99999999999999999999"));
  dialog.save();
  EXPECT_EQ(dialog.errorLabel()->text(), translate(QStringLiteral("invalidAmount")));
}

// The account's header is made once: the avatar, name and contact lines are
// one painted widget, and an edit of the customer changes what they show,
// not the chips a person clicks (the message chip follows the phone).
TEST_F(CustomerScreensTest, AnEditedCustomerKeepsTheAccountHeader) {
  const qint64 id = addCustomer(QStringLiteral("Nadia"));
  list.loadFirstPage();
  CustomerAccountScreen page(env(), customers.getCustomerById(id).data().value(), false);
  page.resize(600, 800);
  page.show();
  settle();
  // Keeps the chip pointers in order. Comparing this list with a fresh search after the edit shows
  // whether the same objects are still there, which a count of five would not.
  const QList<CustomerActionChip*> chips = page.findChildren<CustomerActionChip*>();
  ASSERT_EQ(chips.size(), 5);
  EXPECT_FALSE(chips.last()->isEnabled()) << "a message without a phone";
  Customer edited = page.heldCustomer();
  edited.name = QStringLiteral("Nadia B.");
  edited.phone = QStringLiteral("0661 00 11 22");
  ASSERT_TRUE(list.updateCustomer(edited));
  ASSERT_TRUE(waitUntil([&] { return page.heldCustomer().name == QLatin1String("Nadia B."); }));
  settle();
  EXPECT_EQ(page.findChildren<CustomerActionChip*>(), chips) << "the header was made again";
  EXPECT_TRUE(chips.last()->isEnabled());
  EXPECT_TRUE(showsText(&page, QStringLiteral("Nadia B.")));
  EXPECT_TRUE(showsText(&page, QStringLiteral("0661 00 11 22")));
  // A label holding the name would mean it is shown by a separate widget and not by the painted
  // header.
  for (QLabel* l : page.findChildren<QLabel*>())
    EXPECT_NE(l->text(), QStringLiteral("Nadia B.")) << "a label of its own";
  grab(page, QStringLiteral("customer_account_header_edited"));
}

// The movements are painted rows, newest first, made again only when the
// movements change; a click or Enter on a row opens it as its button did.
TEST_F(CustomerScreensTest, MovementRowsFollowTheAccountWithoutBeingMadeAgain) {
  const qint64 id = addCustomer(QStringLiteral("Nadia"));
  account.load(id);
  ASSERT_TRUE(account.addMovement(500, id, std::nullopt, kDebitMovement));
  ASSERT_TRUE(account.addMovement(200, id, std::nullopt, kCreditMovement));
  CustomerAccountScreen screen(env(), customers.getCustomerById(id).data().value(), false);
  screen.resize(600, 800);
  screen.show();
  PaintedList* rows = screen.movementList();
  ASSERT_TRUE(waitUntil([&] { return rows->rowCount() == 2; }));
  settle();
  // The first text is the movement's date, which depends on when the test runs, so it is dropped.
  // What remains is the balance after the movement, who made it, the amount and the word for its
  // direction.
  const auto withoutDate = [&](int r) { return rows->rowTexts(r).mid(1); };
  const ActorStamp& actor = account.state().movements.at(0).actor.value();
  const QString who = joinNonEmpty(actor.userName, actor.deviceName);
  // Newest first: the credit of 200 leaves 500 - 200 = 300, and the older debit of 500 stands
  // below it with a balance of 500.
  EXPECT_EQ(withoutDate(0), (QStringList{balanceText(300), who, formatMoney(200), translate(QStringLiteral("give"))}));
  EXPECT_EQ(withoutDate(1), (QStringList{balanceText(500), who, formatMoney(500), translate(QStringLiteral("take"))}));
  EXPECT_GE(rows->height(), rows->rowRect(1).bottom()) << "every row shows, the column scrolls";

  QSignalSpy resets(rows->model(), &QAbstractItemModel::modelReset);
  list.reloadTotals();
  // Loads the same movements again. Since nothing differs, the model must not be reset, which
  // would drop the selection and the scroll position.
  account.load(id);
  settle();
  EXPECT_EQ(resets.count(), 0);
  // The balance over the take and give buttons, painted, follows the account.
  const QWidget* balance = screen.findChild<QWidget*>(QStringLiteral("balanceCard"));
  ASSERT_TRUE(balance);
  EXPECT_EQ(balance->accessibleName(),
            translate(QStringLiteral("currentBalance")) + QLatin1Char('\n') + balanceText(300));
  ASSERT_TRUE(account.addMovement(100, id, std::nullopt, kDebitMovement));
  ASSERT_TRUE(waitUntil([&] { return rows->rowCount() == 3; }));
  EXPECT_EQ(withoutDate(0).first(), balanceText(400));
  EXPECT_TRUE(balance->accessibleName().endsWith(balanceText(400)));

  QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->rowRect(1).center());
  ASSERT_TRUE(waitUntil([&] { return screen.findChild<QDialog*>(QStringLiteral("editMovementPage")) != nullptr; }));
  // The first dialog is deleted at once, because the wait after Enter searches by the same object
  // name and would otherwise find the old one.
  delete screen.findChild<QDialog*>(QStringLiteral("editMovementPage"));
  rows->setFocus();
  rows->setCurrentIndex(rows->model()->index(0, 0));
  QTest::keyClick(rows, Qt::Key_Return);
  EXPECT_TRUE(waitUntil([&] { return screen.findChild<QDialog*>(QStringLiteral("editMovementPage")) != nullptr; }));
}

// A year of movements and the offline queue are read on the store's read
// worker: the UI thread's connection reads none of them, and the rows come
// when the answer does.
TEST_F(CustomerScreensTest, TheMovementsAreReadOnTheReadWorker) {
  const qint64 id = addCustomer(QStringLiteral("Nadia"));
  account.load(id);
  ASSERT_TRUE(account.addMovement(500, id, std::nullopt, kDebitMovement));
  ASSERT_TRUE(account.addMovement(200, id, std::nullopt, kCreditMovement));
  const qint64 other = addCustomer(QStringLiteral("Karim"));
  // Moves the shared account to another customer, so Nadia's movements are not already in its
  // state and the screen has to read them. This is done before the worker is set and the counting
  // starts.
  account.load(other);
  const auto reads = ReadWorker::makeFor(db);
  account.setReads(reads);
  // Watches the UI thread's connection and counts statements that name either table. The match is
  // on plain text with the quoted table name, so it depends on how the queries are written.
  test::StatementCount movementReads(db.db(), [](const char* sql) {
    return (std::strstr(sql, "FROM \"AccountMovement\"") || std::strstr(sql, "FROM \"QueuedAction\""));
  });
  CustomerAccountScreen screen(env(), customers.getCustomerById(id).data().value(), false);
  screen.resize(600, 800);
  screen.show();
  // Waits for the worker's queue to empty as well as for the rows, so a late read is finished
  // before the counter is stopped.
  EXPECT_TRUE(waitUntil([&] { return screen.movementList()->rowCount() == 2 && reads->pendingJobs() == 0; }));
  movementReads.stop();
  EXPECT_EQ(movementReads.count(), 0) << "the movements were read on the UI thread";
  EXPECT_EQ(screen.shownBalance(), 300);
  EXPECT_EQ(screen.movementList()->rowTexts(0).value(1), balanceText(300));
  grab(screen, QStringLiteral("customer_account_read_on_worker_fr"));
}

// The first page of customers with the totals is read on the store's read
// worker, as the account beside: opening the page reads none of it on the UI
// thread's connection, and the rows, the cards and the account come with the
// answers.
TEST_F(CustomerScreensTest, TheListAndItsTotalsAreReadOnTheReadWorker) {
  seed();
  const auto reads = ReadWorker::makeFor(db);
  list.setReads(reads);
  // One worker serves both the list and the account, so pendingJobs() below covers the reads of
  // the whole page.
  account.setReads(reads);
  // Counts statements that begin with SELECT and name one of the three tables. It is set up after
  // seed(), whose own statements must not be counted.
  test::StatementCount uiReads(db.db(), [](const char* sql) {
    return std::strncmp(sql, "SELECT", 6) == 0 &&
           (std::strstr(sql, "FROM \"Customer\"") || std::strstr(sql, "FROM \"AccountMovement\"") ||
            std::strstr(sql, "FROM \"Transaction\""));
  });
  CustomersScreen screen(env());
  screen.resize(1280, 760);
  screen.show();
  // The page is complete when the rows are in, the account beside is visible, the account's state
  // belongs to the customer shown there and no job is left. Checking the customer id guards
  // against taking another customer's loaded state for the awaited one.
  const auto in = [&] {
    return screen.rowCount() == 3 && screen.detailScreen() && screen.detailScreen()->isVisible() &&
           account.state().customerId == screen.detailScreen()->heldCustomer().id && !account.state().loading &&
           reads->pendingJobs() == 0;
  };
  EXPECT_TRUE(waitUntil(in));
  uiReads.stop();
  EXPECT_EQ(uiReads.count(), 0) << "the list or its totals were read on the UI thread";
  // Sara's credit of 250 does not reduce the debt: the total is Karim's 400, not 400 - 250 = 150.
  EXPECT_EQ(list.state().totalDebt, 400);
  const CustomerTotalsCards* cards = screen.totalsCard();
  ASSERT_EQ(cards->count(), 5);
  EXPECT_EQ(cards->card(0).value, QStringLiteral("3"));
  EXPECT_EQ(cards->card(1).value, formatMoneyForContext(&screen, 400));
  EXPECT_TRUE(cards->card(1).debt) << "a debt is shown in the error colour";
  EXPECT_EQ(screen.detailScreen()->heldCustomer().id, list.state().customers.first().id);
  settle();
  grab(screen, QStringLiteral("customers_read_on_worker_fr"));
}

// The five totals are one painted part, not twenty labels and frames: they
// show the list's totals, the debt in the error colour, mirrored in
// right-to-left, and follow a new debt and the payments made on accounts.
TEST_F(CustomerScreensTest, TheTotalsArePaintedAsOneAndFollowTheAccounts) {
  seed();
  // Links the account to the list so that the totals follow each movement; this test never calls
  // reloadTotals() itself.
  account.setCustomersNotifier(&list);
  CustomersScreen screen(env());
  screen.resize(1280, 760);
  screen.show();
  ASSERT_TRUE(waitUntil([&] { return screen.rowCount() == 3; }));
  CustomerTotalsCards* const cards = screen.totalsCard();
  ASSERT_EQ(cards->count(), 5);
  EXPECT_TRUE(cards->findChildren<QWidget*>().isEmpty()) << "the cards are painted, not made of widgets";
  const auto values = [&] {
    QStringList out;
    for (int i = 0; i < cards->count(); ++i) out << cards->card(i).value;
    return out;
  };
  // Builds the five expected texts in card order: number of customers, debt, a zero, takes and
  // gives. The count stays 3 and the third card stays 0 throughout.
  const auto totals = [&](qint64 debt, qint64 takes, qint64 gives) {
    return QStringList{QStringLiteral("3"), formatMoneyForContext(&screen, debt), formatMoneyForContext(&screen, 0),
                       formatMoneyForContext(&screen, takes), formatMoneyForContext(&screen, gives)};
  };
  // Whether a card's texts, beyond its 40-wide icon, show pixels of the colour.
  const QColor red = activeTheme().scheme.error;
  const auto paints = [&](int index, const QColor& colour) {
    // The crop leaves out the first 40 pixels, where the icon is in left to right, so that only
    // the texts are searched. It is therefore used before the direction is switched below.
    const QImage shot = cards->grab(cards->cardRect(index).adjusted(40, 0, 0, 0)).toImage();
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x)
        if (shot.pixelColor(x, y).rgb() == colour.rgb()) return true;
    return false;
  };
  EXPECT_EQ(values(), totals(400, 500, 450));
  EXPECT_TRUE(cards->card(1).debt);
  EXPECT_TRUE(paints(1, red)) << "the debt is painted in the error colour";
  EXPECT_FALSE(paints(0, red));

  // Zero stands for "not found", and the check after the loop stops the test before a movement is
  // added to no customer.
  qint64 karim = 0, sara = 0;
  for (const Customer& c : list.state().customers) {
    if (c.name == QLatin1String("Karim Benali")) karim = c.id.value_or(0);
    if (c.name == QLatin1String("Sara Haddad")) sara = c.id.value_or(0);
  }
  ASSERT_TRUE(karim && sara);
  account.load(sara);
  ASSERT_TRUE(account.addMovement(1000, sara, std::nullopt, kDebitMovement));
  // Sara moves from -250 to 750, so the debt is 400 + 750 = 1150 and the takes are 500 + 1000 =
  // 1500. The gives stay at 450.
  EXPECT_TRUE(waitUntil([&] { return values() == totals(1150, 1500, 450); }))
      << values().join(QLatin1String(" | ")).toStdString();
  ASSERT_TRUE(account.addMovement(750, sara, std::nullopt, kCreditMovement));
  account.load(karim);
  ASSERT_TRUE(account.addMovement(400, karim, std::nullopt, kCreditMovement));
  // Both accounts are now settled: Sara 750 - 750 and Karim 400 - 400. The debt is 0 and the gives
  // are 450 + 750 + 400 = 1600.
  EXPECT_TRUE(waitUntil([&] { return values() == totals(0, 1500, 1600); }))
      << values().join(QLatin1String(" | ")).toStdString();
  EXPECT_FALSE(cards->card(1).debt);
  EXPECT_FALSE(paints(1, red)) << "a settled debt is no longer red";

  screen.setLayoutDirection(Qt::RightToLeft);
  // QRect::right() is the last column inside the rectangle, hence the width less one.
  EXPECT_EQ(cards->cardRect(0).right(), cards->width() - 1) << "the first card starts on the right";
  EXPECT_EQ(cards->cardRect(1).left(), 0);
}

// Every form and confirmation of the customer pages opens without a loop of
// its own; what it answers runs once it is closed.
TEST_F(CustomerScreensTest, FormsAndConfirmationsAnswerWhenClosed) {
  CustomersScreen screen(env());
  screen.resize(900, 760);
  screen.show();
  settle();
  setFeedbackRoot(&screen);
  // Looks the customer up in the store and not in the list's state, so a match proves that the
  // form's answer was written. A failed read counts as no customers.
  const auto named = [this](const QString& name) -> std::optional<Customer> {
    const auto page = customers.getCustomersPage(kOwner, std::nullopt, 100, std::nullopt, QStringLiteral("name"),
                                                 QStringLiteral("ASC"));
    for (const Customer& c : page.valueOr({}))
      if (c.name == name) return c;
    return std::nullopt;
  };

  screen.addCustomerAction();
  auto* add = qobject_cast<CustomerDialog*>(shownDialog());
  ASSERT_TRUE(add);
  // Opening the form must write nothing; the customer appears only after save().
  EXPECT_FALSE(named(QStringLiteral("Nadia")));
  add->nameField()->setText(QStringLiteral("Nadia"));
  add->save();
  // The answer runs after the dialog has closed, so the store is polled. The lookup that follows
  // dereferences the result and needs this to have succeeded.
  ASSERT_TRUE(waitUntil([&] { return named(QStringLiteral("Nadia")).has_value(); }));

  CustomerAccountScreen page(env(), *named(QStringLiteral("Nadia")), false);
  page.resize(900, 760);
  page.show();
  settle();
  page.editCustomerAction();
  auto* edit = qobject_cast<CustomerDialog*>(shownDialog());
  ASSERT_TRUE(edit);
  edit->nameField()->setText(QStringLiteral("Nadia B."));
  edit->save();
  EXPECT_TRUE(waitUntil([&] { return page.heldCustomer().name == QLatin1String("Nadia B."); }));

  page.editCustomerNoteAction();
  auto* note = qobject_cast<CustomerNoteDialog*>(shownDialog());
  ASSERT_TRUE(note);
  note->textField()->setPlainText(QStringLiteral("paie le lundi"));
  note->save();
  EXPECT_TRUE(waitUntil([&] { return page.heldCustomer().notes == QStringLiteral("paie le lundi"); }));

  const qint64 id = *page.heldCustomer().id;
  page.openMovementDialog(kDebitMovement);
  auto* movement = qobject_cast<AccountMovementDialog*>(shownDialog());
  ASSERT_TRUE(movement);
  movement->amountField()->setText(QStringLiteral("300"));
  movement->save();
  account.load(id);
  // The account is loaded again on every poll, because the movement may be written after an
  // earlier load has already returned.
  ASSERT_TRUE(waitUntil([&] {
    account.load(id);
    return account.state().movements.size() == 1;
  }));

  // The movement's page: a new day and time, then its deletion confirmed.
  page.openEditMovement(account.state().movements.at(0));
  QDialog* movementPage = shownDialog();
  ASSERT_TRUE(movementPage);
  auto* editor = movementPage->findChild<EditMovementScreen*>();
  ASSERT_TRUE(editor);
  editor->pickMovementDate();
  QDialog* day = shownDialog();
  ASSERT_TRUE(day);
  ASSERT_EQ(day->objectName(), QStringLiteral("movementDayDialog"));
  day->findChild<QCalendarWidget*>()->setSelectedDate(QDate(2026, 2, 3));
  day->accept();
  // Accepting the day opens the time dialog on a later turn. Waiting for its object name avoids
  // taking the day dialog, which may still be closing, for the new one.
  ASSERT_TRUE(waitUntil([&] { return shownDialog(0) && shownDialog(0)->objectName() == "movementTimeDialog"; }));
  QDialog* time = shownDialog();
  time->findChild<QTimeEdit*>()->setTime(QTime(9, 45));
  time->accept();
  EXPECT_TRUE(waitUntil([&] { return editor->chosenDateTime() == QDateTime(QDate(2026, 2, 3), QTime(9, 45)); }));

  // QPointer turns null when the dialog is destroyed, which is what the wait below looks for; a
  // raw pointer would be left dangling.
  QPointer<QDialog> closing(movementPage);
  editor->deleteMovementAction();
  QDialog* confirm = shownDialog();
  ASSERT_TRUE(confirm);
  // Makes sure the confirmation was found and not the movement's page beneath it, as the button is
  // searched for inside this dialog.
  ASSERT_NE(confirm, movementPage);
  QTest::mouseClick(confirm->findChild<QPushButton*>(QStringLiteral("secondAction")), Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return !closing; })) << "the deleted movement's page closes";
  account.load(id);
  EXPECT_TRUE(account.state().movements.isEmpty());

  page.deleteCustomerAction();
  confirm = shownDialog();
  ASSERT_TRUE(confirm);
  // The customer must still be in the store while the question is open; only the click on the
  // confirming button removes it.
  EXPECT_TRUE(named(QStringLiteral("Nadia B.")));
  QTest::mouseClick(confirm->findChild<QPushButton*>(QStringLiteral("secondAction")), Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return !named(QStringLiteral("Nadia B.")).has_value(); }));
  // The feedback root points to a local screen, so it is cleared before that screen is destroyed
  // at the end of the test.
  setFeedbackRoot(nullptr);
}

// Draws each page and form in both languages for the image files and checks the layout facts that
// depend on width or on label length. Each block closes its screen before the next is built, so
// one screen's changes to the shared list and account are not followed by another.
TEST_F(CustomerScreensTest, GrabsInArabicAndFrench) {
  seed();
  for (const QString& locale : {QStringLiteral("ar_DZ"), QStringLiteral("fr_FR")}) {
    useLanguage(locale);
    // The first two letters name the files, so "ar_DZ" gives customers_wide_ar.png.
    const QString lang = locale.left(2);
    {
      CustomersScreen wide(env());
      wide.resize(1280, 760);
      wide.show();
      settle();
      EXPECT_TRUE(wide.isSplit());
      ASSERT_NE(wide.detailScreen(), nullptr) << "the first customer is shown without a tap";
      grab(wide, QStringLiteral("customers_wide_%1.png").arg(lang));
    }
    {
      CustomersScreen narrow(env());
      narrow.resize(420, 760);
      narrow.show();
      settle();
      grab(narrow, QStringLiteral("customers_narrow_%1.png").arg(lang));
    }
    {
      // Takes the last customer in the list's order. It must be one with movements, since the
      // editor below is given the first of them without a check.
      const Customer karim = list.state().customers.last();
      CustomerAccountScreen page(env(), karim, false);
      page.resize(1000, 700);
      page.show();
      settle();
      EXPECT_TRUE(page.isWide());
      // Every action chip shows its whole label, however long the language's.
      const auto chips = page.findChildren<CustomerActionChip*>();
      EXPECT_EQ(chips.size(), 5);
      for (CustomerActionChip* chip : chips) {
        // Arabic and French labels differ in length, so the width is compared with the chip's own
        // size hint and not with a fixed number.
        EXPECT_GE(chip->width(), chip->sizeHint().width()) << chip->text().toStdString();
        // The kit's icon, not a text glyph above the label.
        EXPECT_FALSE(chip->icon().isNull()) << chip->text().toStdString();
        EXPECT_FALSE(chip->text().contains(QLatin1Char('\n'))) << chip->text().toStdString();
      }
      grab(page, QStringLiteral("customer_account_%1.png").arg(lang));
      account.load(*karim.id);
      EditMovementScreen editor(env(), account.state().movements.at(0), karim);
      editor.resize(480, 640);
      editor.show();
      // This movement is locked: neither its amount nor its deletion is offered, unlike the
      // movement entered by hand that the forms test deletes.
      EXPECT_FALSE(editor.amountField()->isEnabled());
      EXPECT_FALSE(editor.deleteButton()->isEnabled());
      grab(editor, QStringLiteral("edit_movement_%1.png").arg(lang));
    }
    {
      CustomerDialog form(list.state().customers.first());
      // Index 0 is the retail level, so this shows the form at another price level in the image.
      form.priceLevelBox()->setCurrentIndex(2);
      form.show();
      grab(form, QStringLiteral("customer_dialog_%1.png").arg(lang));
    }
  }
}

}  // namespace
}  // namespace pos::test
