// The device log page: entry sentences with money and reasons, the device
// drop-down only with two devices, the newest 300 of 400 entries, the empty
// and error views, and the page on its route of the running program.

#include "support/running_app.h"

#include <gtest/gtest.h>
#include <QComboBox>
#include <QDir>
#include <QTest>

#include "data/db/app_database.h"
#include "data/db/device_log.h"
#include "data/platform/preferences_store.h"
#include "lan/screens/device_log_screen.h"
#include "lan/wiring/lan_device_pages_wiring.h"
#include "lan/wiring/lan_wiring.h"
#include "shell/app_flags.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/language_notifier.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/shared_panels.h"
#include "support/screen_support.h"
#include "support/test_main.h"
#include "test_lan_wiring.h"
#include "users/session_store.h"
#include "users/wiring/users_wiring.h"

namespace pos {
namespace {

// Checks the log page at three levels: the text functions on entries built by hand, the screen
// alone over a database in a temporary folder, and the page on its route. Expected sentences are
// put together from translation keys, not fixed words, so they do not depend on the language set.
// The fixture's tests insert rows, open the screen and read back its view, titles, drop-down and
// chips. Rows and session carry the same store id, and a row's age decides its place in the list.
const QString kLogRoute = QStringLiteral("/account/store-settings/device-log");

// Device and time are fixed so that a subtitle can be compared as literal text. The table stays
// empty for actions whose sentence does not depend on one, such as login.
DeviceLog entry(const QString& action, const QVariantMap& details, const QString& table = {}) {
  DeviceLog e;
  e.device = QStringLiteral("Caisse 1");
  e.action = action;
  e.tableName = table;
  e.details = details;
  e.createdAt = QDateTime(QDate(2026, 3, 7), QTime(9, 5));
  return e;
}

TEST(DeviceLogTexts, EntrySentences) {
  const QString money150 = formatMoney(150);
  struct Case {
    const char* name;
    DeviceLog entry;
    QString expected;
  };
  // The sentence key follows the action, and for deletions the table too: "delete" on Transaction
  // gives deviceLog_delete_Transaction, while "ownerEdit" with deleted set gives
  // deviceLog_ownerDelete_LocalUser. Amounts may be text ("150") or numbers (1200); a missing or
  // unreadable one becomes "-", whereas a missing name becomes empty text. For a refused row,
  // "Product|12" is shown as "Product 12:" before the reason, or by its name in guillemets when
  // there is one. With no row at all, the reason stands alone.
  const Case cases[] = {
      {"price from text, no to",
       entry(QStringLiteral("price"), {{"field", "price"}, {"name", "Lait"}, {"from", "150"}}),
       translate(QStringLiteral("deviceLog_price"))
           .replace(QStringLiteral("{field}"), translate(QStringLiteral("deviceLogField_price")))
           .replace(QStringLiteral("{name}"), QStringLiteral("Lait"))
           .replace(QStringLiteral("{from}"), money150)
           .replace(QStringLiteral("{to}"), QStringLiteral("-"))},
      {"host down with a reason", entry(QStringLiteral("hostDown"), {{"reason", "closed"}}),
       translate(QStringLiteral("deviceLog_hostDown")) + QStringLiteral(" (closed)")},
      {"host down without a reason", entry(QStringLiteral("hostDown"), {}),
       translate(QStringLiteral("deviceLog_hostDown"))},
      {"login", entry(QStringLiteral("login"), {{"name", "sami"}}),
       translate(QStringLiteral("deviceLog_login")).replace(QStringLiteral("{name}"), QStringLiteral("sami"))},
      {"deleted sale with a number amount",
       entry(QStringLiteral("delete"), {{"number", "A-0326-0001"}, {"amount", 1200}}, QStringLiteral("Transaction")),
       translate(QStringLiteral("deviceLog_delete_Transaction"))
           .replace(QStringLiteral("{number}"), QStringLiteral("A-0326-0001"))
           .replace(QStringLiteral("{amount}"), formatMoney(1200))},
      {"amount that is no number", entry(QStringLiteral("delete"), {{"amount", "abc"}}, QStringLiteral("Expense")),
       translate(QStringLiteral("deviceLog_delete_Expense"))
           .replace(QStringLiteral("{amount}"), QStringLiteral("-"))
           .replace(QStringLiteral("{name}"), QString())},
      {"owner deleted a user",
       entry(QStringLiteral("ownerEdit"), {{"deleted", true}, {"name", "sami"}}, QStringLiteral("LocalUser")),
       translate(QStringLiteral("deviceLog_ownerDelete_LocalUser"))
           .replace(QStringLiteral("{name}"), QStringLiteral("sami"))},
      {"a refused row leads with the row",
       entry(QStringLiteral("syncRefused"),
             {{"row", "Product|12"}, {"reason", "Product.stock = 15 + 9223372036854775797"}, {"kind", "outOfRange"}},
             QStringLiteral("Product")),
       translate(QStringLiteral("deviceLog_syncRefused"))
           .replace(QStringLiteral("{name}"), QStringLiteral("Product 12: Product.stock = 15 + 9223372036854775797"))},
      {"a refused row with a name is named by it",
       entry(QStringLiteral("syncRefused"),
             {{"row", "Product|12"}, {"name", "Tea"}, {"reason", "Product.price = cheap"}, {"kind", "wrongType"}},
             QStringLiteral("Product")),
       translate(QStringLiteral("deviceLog_syncRefused"))
           .replace(QStringLiteral("{name}"), QStringLiteral("Product \u00abTea\u00bb: Product.price = cheap"))},
      {"an older refusal names its reason alone",
       entry(QStringLiteral("syncRefused"), {{"reason", "Product.id = nine"}}, QStringLiteral("SyncChange")),
       translate(QStringLiteral("deviceLog_syncRefused"))
           .replace(QStringLiteral("{name}"), QStringLiteral("Product.id = nine"))},
  };
  for (const Case& c : cases) EXPECT_EQ(deviceLogEntryTitle(c.entry), c.expected) << c.name;
  EXPECT_EQ(formatLogAmount(QVariant()), QStringLiteral("-"));
  EXPECT_EQ(formatLogAmount(QStringLiteral(" 150 ")), money150);
  // 1e30 is a valid floating-point number but lies far beyond a 64-bit integer, whose limit is
  // about 9.2e18, so a dash is expected here and not an amount.
  EXPECT_EQ(formatLogAmount(QStringLiteral("1e30")), QStringLiteral("-"));

  DeviceLog withUser = entry(QStringLiteral("login"), {{"user", "Samir"}});
  EXPECT_EQ(deviceLogEntrySubtitle(withUser), QStringLiteral("Caisse 1  \u2022  Samir  \u2022  2026-03-07 09:05"));
  // An empty user drops out together with its separator, so one bullet remains and not two in a
  // row.
  EXPECT_EQ(deviceLogEntrySubtitle(entry(QStringLiteral("login"), {{"user", ""}})),
            QStringLiteral("Caisse 1  \u2022  2026-03-07 09:05"));
}

// The page on its own, on a database of its own.
class LogPage : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running on a database that did not open. The
  // store id saved is the one add() writes into its rows.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(db.openAt(dir.filePath(QStringLiteral("pos.db"))).isSuccess());
    store = std::make_shared<SessionStore>(prefs);
    ASSERT_TRUE(store->saveStore(AppMode::standalone, kStore).isSuccess());
  }
  // A larger secondsAgo makes an older row, which is how the tests set the order of the list. The
  // device name is derived from the id: "a" becomes "Phone a".
  void add(const QString& action, const QString& device, int secondsAgo, const QVariantMap& details = {}) {
    insertDeviceLog(db, action, details, device, QStringLiteral("Phone ") + device, QStringLiteral("k"), kStore,
                    QStringLiteral("Product"), QDateTime::currentDateTime().addSecs(-secondsAgo));
  }
  // Without a repository the screen reads the fixture's database; the error case passes its own.
  // The screen's callback uses the fixture, so the screen must go first, as a local of the test
  // body does.
  std::unique_ptr<DeviceLogScreen> open(std::shared_ptr<DeviceLogRepository> repository = {}) {
    DeviceLogScreenEnv env;
    env.repository = repository ? repository : std::make_shared<DeviceLogRepository>(db);
    env.sessionStore = store;
    // The flag's new value is dropped because reload takes no argument. With receiver as the
    // context object, Qt cuts the connection when the receiver is destroyed, so a later change
    // cannot call into a deleted page.
    env.watchDataRevision = [this](QObject* receiver, std::function<void()> reload) {
      QObject::connect(&revision, &BoolFlag::changed, receiver, [reload] { reload(); });
    };
    auto screen = std::make_unique<DeviceLogScreen>(env);
    screen->resize(900, 700);
    screen->show();
    return screen;
  }
  const QString kStore = QStringLiteral("store-9");
  // Declared before the database: members are destroyed in reverse order, so the database goes
  // first and its folder is removed afterwards.
  QTemporaryDir dir;
  AppDatabase db;
  std::shared_ptr<InMemoryPreferences> prefs = std::make_shared<InMemoryPreferences>();
  std::shared_ptr<SessionStore> store;
  BoolFlag revision{false};
};

TEST_F(LogPage, DeviceDropDownOnlyWithTwoDevicesAndItFilters) {
  add(QStringLiteral("login"), QStringLiteral("a"), 30, {{"name", "sami"}});
  add(QStringLiteral("price"), QStringLiteral("a"), 20, {{"field", "price"}, {"name", "Lait"}, {"from", "150"}});
  auto screen = open();
  // Read without waiting, so the first load has to be finished by the time open() returns.
  EXPECT_EQ(screen->view(), QStringLiteral("list"));
  EXPECT_EQ(screen->rowTitles().size(), 2);
  EXPECT_EQ(screen->deviceDropdown(), nullptr);

  // A second device writes; the data revision reloads the page.
  add(QStringLiteral("logout"), QStringLiteral("b"), 10, {{"name", "nour"}});
  // The connection is direct within one thread, so the reload runs inside this call and the checks
  // below need no wait.
  revision.set(true);
  ASSERT_NE(screen->deviceDropdown(), nullptr);
  QComboBox* combo = screen->deviceDropdown()->comboBox();
  ASSERT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->itemText(0), translate(QStringLiteral("logAllDevices")));
  EXPECT_EQ(combo->currentIndex(), 0);
  EXPECT_EQ(screen->rowTitles().size(), 3);

  // Looked up by the device id kept as item data, so neither the label nor the order of the
  // devices matters.
  const int b = combo->findData(QStringLiteral("b"));
  ASSERT_GE(b, 0);
  combo->setCurrentIndex(b);
  // QComboBox sends activated for a person's choice but not for setCurrentIndex, so the signal is
  // sent by hand to imitate one.
  emit combo->activated(b);
  (void)test::waitUntil([&] { return screen->rowTitles().size() == 1; }, 3000);
  ASSERT_EQ(screen->rowTitles().size(), 1);
  EXPECT_EQ(screen->rowTitles().first(),
            translate(QStringLiteral("deviceLog_logout")).replace(QStringLiteral("{name}"), QStringLiteral("nour")));
  EXPECT_EQ(screen->controller()->state().deviceId, QStringLiteral("b"));

  // Kinds: the chosen one is marked; choosing it again does not reload.
  QTest::mouseClick(screen->kindChips().at(2), Qt::LeftButton);  // logins
  EXPECT_TRUE(screen->kindChips().at(2)->isChosen());
  EXPECT_FALSE(screen->kindChips().at(0)->isChosen());
  EXPECT_EQ(screen->controller()->state().filter, DeviceLogFilter::logins);
}

TEST_F(LogPage, ARefusedPushedRowIsListedWithItsRowAndReason) {
  add(QStringLiteral("login"), QStringLiteral("a"), 30, {{"name", "sami"}});
  // Ten seconds newer than the login, so it must come first. The sum in the reason, 15 +
  // 9223372036854775797, is 5 more than a signed 64-bit integer can hold. As text it keeps all its
  // digits on the way through the database.
  add(QStringLiteral("syncRefused"), QStringLiteral("a"), 20,
      {{"row", "Product|12"}, {"reason", "Product.stock = 15 + 9223372036854775797"}, {"kind", "outOfRange"}});
  auto screen = open();
  const QStringList titles = screen->rowTitles();
  ASSERT_EQ(titles.size(), 2);
  EXPECT_EQ(titles.first(), translate(QStringLiteral("deviceLog_syncRefused"))
                                .replace(QStringLiteral("{name}"),
                                         QStringLiteral("Product 12: Product.stock = 15 + 9223372036854775797")));
  EXPECT_TRUE(QDir().mkpath(test::artifactsDir()));
  EXPECT_TRUE(screen->grab().save(test::artifactsDir() + QStringLiteral("/device_log_sync_refused.png")));
}

TEST_F(LogPage, NewestThreeHundredOfFourHundred) {
  db.transaction([&] {
    // Row 0 is 1000 seconds old and row 399 is 601, so a higher number means a newer entry. The
    // newest 300 are therefore 399 down to 100, and 99 to 0 are cut off.
    for (int i = 0; i < 400; ++i)
      add(QStringLiteral("login"), QStringLiteral("a"), 1000 - i, {{"name", QString::number(i)}});
  });
  auto screen = open();
  const QStringList titles = screen->rowTitles();
  ASSERT_EQ(titles.size(), 300);
  const QString login = translate(QStringLiteral("deviceLog_login"));
  EXPECT_EQ(titles.first(), QString(login).replace(QStringLiteral("{name}"), QStringLiteral("399")));
  EXPECT_EQ(titles.last(), QString(login).replace(QStringLiteral("{name}"), QStringLiteral("100")));
}

TEST_F(LogPage, EmptyAndErrorViews) {
  struct Case {
    const char* name;
    bool broken;
    const char* view;
  };
  const Case cases[] = {{"no entries", false, "empty"}, {"unreadable database", true, "error"}};
  for (const Case& c : cases) {
    // Declared before the screen so that it is destroyed after it, as the screen's repository is
    // built on it.
    AppDatabase closed;  // never opened: every read throws
    // A null repository makes open() fall back on the fixture's database, which is open but has no
    // rows.
    auto screen = open(c.broken ? std::make_shared<DeviceLogRepository>(closed) : nullptr);
    EXPECT_EQ(screen->view(), QString::fromLatin1(c.view)) << c.name;
    EXPECT_TRUE(screen->rowTitles().isEmpty()) << c.name;
    if (c.broken) {
      EXPECT_TRUE(screen->controller()->state().error.has_value());
      // The filters stay usable after a failure.
      QTest::mouseClick(screen->kindChips().at(1), Qt::LeftButton);
      EXPECT_EQ(screen->controller()->state().filter, DeviceLogFilter::operations);
    }
  }
}

// Takes the whole program from a standalone start through the setup page to the home page of a new
// store, so that a test begins with a store id to write rows under.
class LogShopApp : public test::RunningApp {
 public:
  LogShopApp()
      : RunningApp({.size = {1100, 760}, .users = {}, .registerScreens = [](AppComposition& c) {
                      (void)test::installTestLanWiring(c);
                      registerDeviceLogScreen(c);
                    }}) {
    // A constructor cannot hold ASSERT macros, which return from the function, so a failed step is
    // reported and the next ones still run.
    EXPECT_TRUE(session().startStandaloneStore().isSuccess());
    EXPECT_TRUE(waitFor(QStringLiteral("/local/setup")));
    auto made = session().createStore(QStringLiteral("Log shop"), QStringLiteral("Owner"), QStringLiteral("owner"),
                                      QStringLiteral("Owner-pass-1"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return made.isFinished(); }, 60000));
    EXPECT_TRUE(made.result().isSuccess()) << made.result().error().toString().toStdString();
    session().clearPendingRecoveryCode();
    EXPECT_TRUE(waitFor(QStringLiteral("/home")));
  }
};

TEST(DeviceLogRoute, PageOnItsRouteInArabicAndFrench) {
  LogShopApp app;
  // Rows have to carry the id of the store just created, which is not known beforehand.
  const QString storeId = *usersServices(app.scope()).sessionStore->storeId();
  const QDateTime now = QDateTime::currentDateTime();
  auto add = [&](const QString& action, const QString& device, const QVariantMap& details, int ago,
                 const QString& table = QStringLiteral("Product")) {
    insertDeviceLog(app.scope().database(), action, details, device, QStringLiteral("Phone ") + device,
                    QStringLiteral("k"), storeId, table, now.addSecs(-ago));
  };
  add(QStringLiteral("price"), QStringLiteral("p1"),
      {{"field", "purchasePrice"}, {"name", "Huile"}, {"from", "150"}, {"to", 175}}, 50);
  add(QStringLiteral("hostDown"), QStringLiteral("p1"), {{"reason", "closed"}}, 40);
  add(QStringLiteral("loginFailed"), QStringLiteral("p2"), {{"name", "sami"}}, 30);
  add(QStringLiteral("delete"), QStringLiteral("p2"), {{"number", "B-1226-0012"}, {"amount", 2450}, {"user", "Sami"}},
      20, QStringLiteral("Transaction"));
  add(QStringLiteral("ownerPermit"), QStringLiteral("p2"), {{"name", "Owner"}}, 10);
  // The language is switched before the push, so each pass builds the page afresh in that
  // language.
  for (const char* code : {"ar", "fr"}) {
    (void)app.scope().language().setLanguageCode(QString::fromLatin1(code));
    app.router().push(kLogRoute);
    ASSERT_TRUE(app.waitFor(kLogRoute));
    auto* screen = app.page<DeviceLogScreen>();
    ASSERT_TRUE(screen) << code;
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen->view() == QLatin1String("list"); }, 3000));
    // Five rows were added above; "at least" leaves room for entries the running program may log
    // itself.
    EXPECT_GE(screen->rowTitles().size(), 5);
    EXPECT_NE(screen->deviceDropdown(), nullptr);
    test::runPosted();
    EXPECT_TRUE(QDir().mkpath(test::artifactsDir()));
    EXPECT_TRUE(app.window().grab().save(test::artifactsDir() +
                                         QStringLiteral("/lan_device_log_%1.png").arg(QLatin1String(code))));
    // Back to home, so that the next pass really opens a new page; otherwise the wait for the
    // route would be met at once by the old one.
    app.router().pop();
    ASSERT_TRUE(app.waitFor(QStringLiteral("/home")));
  }
}

}  // namespace
}  // namespace pos
