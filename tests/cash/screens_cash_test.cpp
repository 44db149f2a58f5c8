// The drawer's dialogs, sheet and pages offscreen, and the counts at sign-in,
// sign-out and user switch in the running application (real router and
// session controller, empty data folder). Grabs go to the artifacts folder.

#include "support/running_app.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>

#include "cash/cash_count_service.h"
#include "cash/screens/cash_count_dialog.h"
#include "cash/screens/cash_count_flow.h"
#include "cash/screens/cash_count_result_sheet.h"
#include "cash/screens/cash_count_screen.h"
#include "cash/screens/cash_count_switches_card.h"
#include "cash/screens/cash_drawer_screen.h"
#include "cash/screens/cash_movement_dialog.h"
#include "cash/screens/cash_screen_parts.h"
#include "cash/wiring/cash_wiring.h"
#include "cash_fixture.h"
#include "data/entities/expense.h"
#include "data/platform/preferences_store.h"
#include "data/platform/secrets_store.h"
#include "sales/screens/activity_list_notifier.h"
#include "sales/screens/till_env.h"
#include "shell/feedback/user_feedback.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/language_notifier.h"
#include "shell/i18n/translate.h"
#include "shell/router/app_router.h"
#include "shell/scope/app_scope.h"
#include "shell/screens/home_screens.h"
#include "shell/screens/home_shell.h"
#include "shell/startup/startup_gate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/theme_access.h"
#include "support/statement_count.h"
#include "support/test_main.h"
#include "sync/store_data/wiring/store_wiring.h"
#include "users/cash_count_settings.h"
#include "users/local_user_repository.h"
#include "users/screens/account_widgets.h"
#include "users/screens/sign_in_screen.h"
#include "users/session_controller.h"
#include "users/wiring/users_wiring.h"

namespace pos {
namespace {

using test::CashFixture;

using test::shownWidget;
// Replaces the field's content with real key presses, so validation and edit signals run as for a
// person. The assertion leaves just this helper, before a null field is used.
void type(AppTextField* field, const QString& text) {
  ASSERT_TRUE(field && field->lineEdit());
  field->lineEdit()->clear();
  QTest::keyClicks(field->lineEdit(), text);
}
QString messageBarText() {
  QWidget* bar = currentMessageBar();
  if (!bar) return {};
  QStringList texts;
  for (QLabel* l : bar->findChildren<QLabel*>()) texts << l->text();
  return texts.join(QLatin1Char(' '));
}

// ---- Dialogs and sheet, without an application ----

class CashDialogsTest : public CashFixture {
 protected:
  // The window is shown and made the feedback root so that message bars raised by the cash code
  // have a place to appear in a test without the shell.
  void SetUp() override {
    CashFixture::SetUp();
    window.resize(900, 700);
    window.show();
    setFeedbackRoot(&window);
  }
  void TearDown() override {
    // topLevelWidgets() returns its own list, so deleting a dialog does not change what the loop
    // walks over. Dialogs go before the base TearDown, while the fixture still stands.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<QDialog*>(w)) delete w;
    // The window is a member and dies with the fixture, so the global root must not keep pointing
    // at it.
    setFeedbackRoot(nullptr);
    CashFixture::TearDown();
  }
  QWidget window;
};

TEST_F(CashDialogsTest, CountDialogCountsByAmountOrByNotesAndNeverWraps) {
  // The outer optional says whether the callback ran at all, the inner one what it brought: an
  // amount, -1 for skip, nullopt for cancel.
  std::optional<std::optional<qint64>> got;
  CashCountDialog* d = showCashCountDialog(&window, std::nullopt, false, [&](std::optional<qint64> a) { got = a; });
  EXPECT_EQ(d->skipButton(), nullptr);  // sellers never see skip
  EXPECT_FALSE(d->saveButton()->isEnabled());
  // Twenty digits exceed the largest qint64, 9223372036854775807, so the text is refused instead
  // of wrapping into some other amount.
  type(d->countedField(), "12345678901234567890");
  EXPECT_FALSE(d->saveButton()->isEnabled());
  // From here the total comes from the note fields; the refused text in the amount field no longer
  // counts.
  d->setDenominationMode(true);
  EXPECT_TRUE(d->saveButton()->isEnabled());  // an empty form is 0
  type(d->denominationFields().at(0), "3");
  type(d->denominationFields().at(8), "4");
  // Three of field 0 and four of field 8 add up to 6020; fields left empty add 0.
  EXPECT_EQ(d->totalLabel()->text(), formatMoney(6020));
  QTest::mouseClick(d->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 2000));
  EXPECT_EQ(*got, 6020);

  got.reset();
  d = showCashCountDialog(&window, std::nullopt, false, [&](std::optional<qint64> a) { got = a; });
  d->setDenominationMode(true);
  // Saving an untouched form gives the amount 0, a real count that a caller must not take for a
  // cancel or a skip.
  QTest::mouseClick(d->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 2000));
  EXPECT_EQ(*got, 0);

  got.reset();
  d = showCashCountDialog(&window, QStringLiteral("T"), true, [&](std::optional<qint64> a) { got = a; });
  ASSERT_TRUE(d->skipButton());
  QTest::mouseClick(d->skipButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 2000));
  EXPECT_EQ(*got, -1);
  got.reset();
  d = showCashCountDialog(&window, std::nullopt, true, [&](std::optional<qint64> a) { got = a; });
  QTest::mouseClick(d->cancelButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 2000));
  EXPECT_EQ(*got, std::nullopt);
}

// At sign-in and sign-out the saved amount is recorded while the dialog stays
// open showing "calculating": nothing can be pressed or escaped until the
// expected cash was read (off the UI thread) and the count written.
TEST_F(CashDialogsTest, ASavedCountKeepsTheDialogCalculatingUntilItIsRecorded) {
  std::optional<std::optional<qint64>> got;
  std::function<void()> finish;
  qint64 recorded = -1;
  // The extra callback takes over the saved amount: the dialog calls it, stays open, and reports
  // its result only after `finished` is called. The test keeps `finished` in `finish` and so
  // decides when the recording ends.
  CashCountDialog* d = showCashCountDialog(
      &window, std::nullopt, true, [&](std::optional<qint64> a) { got = a; },
      [&](qint64 amount, std::function<void()> finished) {
        recorded = amount;
        finish = std::move(finished);
      });
  // Turns null if the dialog is deleted, which lets the check below tell a closed dialog from an
  // open one without touching freed memory.
  QPointer<CashCountDialog> alive(d);
  EXPECT_FALSE(d->calculatingLabel()->isVisible());
  type(d->countedField(), "700");
  QTest::mouseClick(d->saveButton(), Qt::LeftButton);
  EXPECT_EQ(recorded, 700);
  ASSERT_TRUE(finish);
  EXPECT_TRUE(d->isCalculating());
  EXPECT_TRUE(d->calculatingLabel()->isVisible());
  EXPECT_EQ(d->calculatingLabel()->text(), translate("cashCalculating"));
  for (AppButton* b : {d->saveButton(), d->cancelButton(), d->skipButton()}) EXPECT_FALSE(b->isEnabled());
  EXPECT_TRUE(test::grab(d, "cash_count_dialog_calculating"));
  QTest::keyClick(d, Qt::Key_Escape);
  d->submit();  // a second save starts no second recording
  // Runs posted events, so a close queued by Escape or by the second submit would have taken
  // effect before the checks.
  test::runPosted();
  EXPECT_TRUE(alive && alive->isVisible());
  EXPECT_FALSE(got.has_value());
  finish();
  ASSERT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 2000));
  EXPECT_EQ(*got, 700);
}

// The count's expected cash is read when the count is asked for; a sale that
// commits before the answer arrives is still in the count's expected cash.
TEST_F(CashDialogsTest, ASaleBetweenTheReadAndTheCountIsInTheCountsExpectedCash) {
  sale(900, 900, QStringLiteral("2026-12-17T09:00:00.000"));
  std::function<void()> answer;
  CashCountServiceDeps deps;
  deps.counts = counts.get();
  // Stands in for the read worker: the cash is read at once on a second, read-only connection, but
  // the result is kept in `answer` until the test releases it. The breakdown is captured by value,
  // so a sale made later cannot alter it.
  deps.readExpected = [&](QObject*, const QString& storeId, std::function<void(Result<ExpectedCashBreakdown>)> done) {
    AppDatabase reader;
    ASSERT_TRUE(reader.openReadOnly(db.filePath()).isSuccess());
    const ExpectedCashBreakdown read = CashCountLocalDataSource(reader).expectedOrThrow(storeId, std::nullopt);
    answer = [read, done] { done(Success(read)); };
  };
  CashCountService service(deps);
  std::optional<CashCountOutcome> out;
  service.recordCount(700, QStringLiteral("logout"), kStore, [&](CashCountOutcome o) { out = std::move(o); });
  ASSERT_TRUE(answer);
  EXPECT_FALSE(out.has_value());
  sale(300, 300, QStringLiteral("2026-12-17T10:00:00.000"));
  // The held answer says 900, the sales now say 900 + 300. The count must carry 1200, so the
  // service cannot simply store the figure it was handed.
  answer();
  ASSERT_TRUE(out && out->count.isSuccess());
  EXPECT_EQ(out->count.data().expected, 1200);
  EXPECT_EQ(scalar("SELECT expected FROM CashCount WHERE kind = 'logout'"), 1200);

  // Nothing in between: the read is the count's expected cash.
  out.reset();
  // The logout count of 700 is now the starting point and nothing followed it, so 700 is expected.
  // The row appears once the answer is released, not when the count is requested.
  service.recordAutoCount(kStore, QStringLiteral("login"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM CashCount WHERE kind = 'login'"), 0);
  answer();
  EXPECT_EQ(scalar("SELECT expected FROM CashCount WHERE kind = 'login'"), 700);
}

// A red line about what was wrong goes as soon as the person edits the
// field, not at the next press of Save.
TEST_F(CashDialogsTest, MovementDialogDropsItsMessageOnceTheFieldIsEdited) {
  CashMovementDialog* d = showCashMovementDialog(&window, QStringLiteral("withdraw"), std::nullopt,
                                                 [](std::optional<CashMovementResult>) {});
  ASSERT_TRUE(d);
  d->save();
  EXPECT_EQ(d->errorText(), translate("invalidAmount"));
  // One key is enough, without clearing first. The amount 2 is valid, so the next save gets as far
  // as the reason.
  QTest::keyClicks(d->amountField()->lineEdit(), QStringLiteral("2"));
  EXPECT_TRUE(d->errorText().isEmpty());
  d->save();
  EXPECT_EQ(d->errorText(), translate("cashReasonRequired"));
  QTest::keyClicks(d->notesField()->lineEdit(), QStringLiteral("L"));
  EXPECT_TRUE(d->errorText().isEmpty());
  d->reject();
}

TEST_F(CashDialogsTest, MovementDialogChecksAmountAndReason) {
  std::optional<std::optional<CashMovementResult>> got;
  // Clears the last result before opening, so a wait on `got` cannot be met by an earlier dialog.
  // Without a kind, the dialog takes it from the existing movement.
  auto open = [&](std::optional<QString> kind, std::optional<Expense> existing) {
    got.reset();
    return showCashMovementDialog(&window, kind, existing, [&](std::optional<CashMovementResult> r) { got = r; });
  };
  CashMovementDialog* d = open(QStringLiteral("withdraw"), std::nullopt);
  EXPECT_EQ(d->deleteButton(), nullptr);
  type(d->amountField(), "0");
  d->save();
  EXPECT_EQ(d->errorText(), translate("invalidAmount"));
  // Spaces around the amount are ignored, while a reason made of spaces counts as none: the amount
  // passes and the reason is refused.
  type(d->amountField(), " 250 ");
  type(d->notesField(), "   ");
  type(d->categoryField(), "Rent");
  d->save();
  EXPECT_EQ(d->errorText(), translate("cashReasonRequired"));
  d->setKind(QStringLiteral("ownerDraw"));  // no reason needed; the category is dropped
  d->save();
  ASSERT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 2000));
  ASSERT_TRUE(*got);
  // The blank note comes back as nullopt rather than as spaces, and the category typed for the
  // withdrawal is gone with the change of kind.
  EXPECT_EQ(**got, (CashMovementResult{250, std::nullopt, false, QStringLiteral("ownerDraw"), std::nullopt}));

  Expense draw;
  draw.id = 9;
  draw.amount = 75;
  draw.kind = QStringLiteral("ownerDraw");
  d = open(std::nullopt, draw);
  // An owner's draw is shown as two choices: withdrawal among the main kinds, and owner's draw in
  // the second selector, picked by the flag true.
  EXPECT_TRUE(d->choiceButton(QStringLiteral("withdraw"), false)->property("chosen").toBool());
  EXPECT_TRUE(d->choiceButton(QStringLiteral("ownerDraw"), true)->property("chosen").toBool());
  ASSERT_TRUE(d->deleteButton());
  // Changing to a deposit hides the second selector and the category; the amount of 75 filled in
  // from the movement stays.
  QTest::mouseClick(d->choiceButton(QStringLiteral("deposit"), false), Qt::LeftButton);
  EXPECT_TRUE(d->drawSelector()->isHidden());
  EXPECT_TRUE(d->categoryField()->isHidden());
  d->save();
  ASSERT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 2000));
  EXPECT_EQ((*got)->kind, QStringLiteral("deposit"));
  EXPECT_EQ((*got)->amount, 75);
  EXPECT_FALSE((*got)->category);
}

// The withdrawal dialog in French and Arabic: every field lies inside its
// frame, with no sideways scroll bar.
TEST_F(CashDialogsTest, MovementDialogFitsItsFieldsInEveryLanguage) {
  for (const char* lang : {"fr", "ar"}) {
    setInterfaceLocale(QLocale(QString::fromLatin1(lang)));
    QApplication::setLayoutDirection(QLatin1String(lang) == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
    CashMovementDialog* d = showCashMovementDialog(&window, QStringLiteral("withdraw"), std::nullopt, {});
    ASSERT_TRUE(d);
    ASSERT_TRUE(QTest::qWaitFor([&] { return d->isVisible(); }, 2000));
    auto* scroll = d->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    // The dialog takes its width once shown and styled: wait for that layout.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return scroll->viewport()->width() > 0 && scroll->widget()->width() <= scroll->viewport()->width(); },
        2000))
        << lang << " body " << scroll->widget()->width() << " in " << scroll->viewport()->width();
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << lang;
    // Looks at what the body needs, not at the width it happened to get, so a layout squeezed into
    // the frame is caught too.
    EXPECT_LE(scroll->widget()->minimumSizeHint().width(), scroll->viewport()->width()) << lang;
    for (QWidget* w : {static_cast<QWidget*>(d->amountField()), static_cast<QWidget*>(d->notesField()),
                       static_cast<QWidget*>(d->choiceButton(QStringLiteral("ownerDraw"), true))}) {
      // In viewport coordinates, so contains() checks each edge: a field cut at the side or lying
      // below the visible part fails.
      const QRect r(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size());
      EXPECT_TRUE(scroll->viewport()->rect().contains(r))
          << lang << " " << w->objectName().toStdString() << " " << r.x() << "+" << r.width() << " in "
          << scroll->viewport()->width();
    }
    EXPECT_TRUE(test::grab(d, QStringLiteral("cash_withdraw_dialog_") + QLatin1String(lang)));
    d->reject();
  }
  // Layout direction belongs to the whole application and would carry over into later tests; the
  // language is put back with it.
  setInterfaceLocale(QLocale(QLocale::English));
  QApplication::setLayoutDirection(Qt::LeftToRight);
}

TEST_F(CashDialogsTest, ResultSheetShowsTermsToOwnersOnly) {
  CashCount count;
  count.kind = QStringLiteral("logout");
  count.counted = 1500;
  count.expected = 2000;
  ExpectedCashBreakdown b;
  b.cashSales = 2000;
  // The second argument marks the viewer as owner, the third gives the breakdown. Opening is
  // listed although nothing set it here, while the refunds row stays out until there is a refund.
  CashCountResultSheet owner(count, true, b, &window);
  EXPECT_TRUE(owner.rowLabels().contains(translate("cashExpected")));
  EXPECT_TRUE(owner.rowLabels().contains(translate("cashOpening")));
  EXPECT_FALSE(owner.rowLabels().contains("− " + translate("cashSaleRefunds")));
  // 2000 expected less 1500 counted is 500 short; the label shows the amount without a sign.
  EXPECT_EQ(owner.differenceLabel()->text(), translate("cashShort") + " " + formatMoney(500));
  // A seller's sheet gets no breakdown and has one row, the counted amount.
  CashCountResultSheet seller(count, false, std::nullopt, &window);
  EXPECT_EQ(seller.rowLabels(), QStringList{translate("cashCounted")});
  b.saleRefunds = 1;
  CashCountResultSheet refunds(count, true, b, &window);
  EXPECT_TRUE(refunds.rowLabels().contains("− " + translate("cashSaleRefunds")));
}

// Only a count somebody made gets a verdict; an automatic one (expected cash
// stored as counted) says so, in a muted colour, never "Matching" in green.
TEST_F(CashDialogsTest, AutomaticCountHasNoVerdict) {
  struct Case {
    const char* name;
    qint64 counted, expected;
    bool isAuto;
    QString verdict;
    QColor colour;
  };
  const ColorScheme& c = activeTheme().scheme;
  // The first two cases hold the same amounts and differ in `isAuto` alone, which proves the
  // verdict follows the flag and not the difference of 0. The third is 2000 - 1500 = 500 short.
  const Case cases[] = {
      {"automatic", 2000, 2000, true, translate("cashAutoNotCounted"), c.onSurfaceVariant},
      {"counted, matching", 2000, 2000, false, translate("cashMatching"), c.success},
      {"counted, short", 1500, 2000, false, translate("cashShort") + " " + formatMoney(500), c.error},
  };
  for (const Case& k : cases) {
    CashCount count;
    count.kind = QStringLiteral("login");
    count.counted = k.counted;
    count.expected = k.expected;
    count.isAuto = k.isAuto;
    EXPECT_EQ(cashCountVerdictText(count), k.verdict) << k.name;
    EXPECT_EQ(cashCountColor(count), k.colour) << k.name;
    CashCountResultSheet sheet(count, true, ExpectedCashBreakdown{}, &window);
    EXPECT_EQ(sheet.differenceLabel()->text(), k.verdict) << k.name;
  }
}

// A sync that never answers, and its 6-second limit fired by hand.
class SilentSync : public CashCountSync {
 public:
  // Keeps the completion callback without calling it, so the test can deliver the answer after the
  // limit has passed.
  void syncNow(std::function<void(bool)> done) override { pending = std::move(done); }
  qint64 pendingSales() override { return 0; }
  qint64 pendingChanges() override { return 3; }
  std::function<void(bool)> pending;
};

TEST_F(CashDialogsTest, ALinkedHostThatNeverAnswersStillRecordsAndWarnsFirst) {
  auto sync = std::make_shared<SilentSync>();
  std::function<void()> fireLimit;
  int limitMs = 0;
  CashCountServiceDeps deps;
  deps.counts = counts.get();
  // A linked store syncs before it counts; this mode is what makes the service call `sync` and
  // start the limit.
  deps.storeMode = [] { return AppMode::linked; };
  deps.sync = sync;
  // Replaces the timer: the delay is noted and the callback kept, so the test need not wait six
  // seconds.
  deps.startLimit = [&](int ms, std::function<void()> fire) {
    limitMs = ms;
    fireLimit = std::move(fire);
  };
  CashCountService service(deps);
  SessionState session;
  session.user = User{};
  session.user->id = kStore;
  CashCountFlowEnv env{[&] { return session; }, &service};
  bool done = false;
  recordCountAndShow(&window, env, 700, QStringLiteral("logout"), [&](bool) { done = true; });
  EXPECT_EQ(limitMs, 6000);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM CashCount"), 0);
  ASSERT_TRUE(fireLimit);
  // Firing the limit records the count and raises the warning within this call, so the two checks
  // after it need no wait.
  fireLimit();
  EXPECT_EQ(scalar("SELECT counted FROM CashCount WHERE kind = 'logout'"), 700);
  EXPECT_TRUE(messageBarText().contains(translate("cashSyncPending")));
  auto* sheet = shownWidget<CashCountResultSheet>();
  ASSERT_TRUE(sheet);
  // The flow reports back after the sheet is closed, not when the count is stored, so the person
  // can read the result before sign-out goes on.
  EXPECT_FALSE(done);
  sync->pending(true);  // the late answer changes nothing
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM CashCount"), 1);
  sheet->accept();
  EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 2000));
}

// ---- The running application ----

const QString kOwnerPw = QStringLiteral("Owner123");

// The running application with the home, settings and cash screens installed. It connects the
// session's login check to the cash count, and gives tests shortcuts for signing in and out,
// adding users and counting rows in CashCount.
class CashApp : public test::RunningApp {
 public:
  CashApp()
      : test::RunningApp({.size = {1100, 760},
                          .users =
                              [](UsersWiringOptions& o, AppComposition&) {
                                // Sign-in asks checkLoginCount whether a count is due; this port
                                // is what ties the session to the cash switches.
                                o.scopePorts = [](AppScope& scope, SessionPorts& ports) {
                                  ports.checkLoginCount = cashLoginCountCheck(scope);
                                };
                              },
                          .registerScreens =
                              [](AppComposition& c) {
                                installHomeScreens(c);
                                installSettingsHub(c);
                                installCashWiring(c);
                              }}) {}
  // `where` is pasted into the statement as it stands; the default 1 matches each row. -1 means
  // the query gave no row, which keeps a failed read apart from zero counts.
  qint64 counts(const QString& where = QStringLiteral("1")) {
    const auto row = scope().database().selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM CashCount WHERE ") + where);
    return row ? row->value(QStringLiteral("n")).toLongLong() : -1;
  }
  // Returns once the router has left the sign-in page, which may lead to /home or to /cash-count;
  // callers wait for the one they expect.
  void signInAs(const QString& username, const QString& password) {
    const auto r = test_await(session().signInWithPassword(username, password));
    ASSERT_TRUE(r.isSuccess()) << r.error().toString().toStdString();
    // The router leaves the sign-in page once the session changed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return location() != QLatin1String("/local/sign-in"); }, 8000));
  }
  // Runs the event loop until the future is done. Calling result() straight away would block this
  // thread, and with it anything the sign-in needs delivered here.
  static Result<QString> test_await(QFuture<Result<QString>> f) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.isFinished(); }, 60000));
    return f.result();
  }
  // Needs a signed-in store, since the new user joins the current one. The user is created as a
  // cashier, then the given permissions are set; the returned value is the one from before that
  // second step.
  LocalUser addUser(const QString& username, const LocalPermissions& permissions) {
    const QString storeId = *session().currentStoreId();
    auto f = usersServices(scope()).users->createUser(username, QStringLiteral("Pass1234"), LocalUserRole::cashier,
                                                      storeId, username);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.isFinished(); }, 60000));
    const auto made = f.result();
    EXPECT_TRUE(made.isSuccess());
    EXPECT_TRUE(usersServices(scope()).users->setPermissions(permissions, made.data().id).isSuccess());
    return made.data();
  }
  // The account page's sign-out, after its confirmation.
  void signOutFromAccount() {
    router().go(QStringLiteral("/account"));
    // The page is looked up again at each try because the router may still be building it, and
    // `button` is kept from the try that succeeds.
    SignOutButton* button = nullptr;
    (void)test::waitUntil(
        [&] { return router().currentPage() && (button = router().currentPage()->findChild<SignOutButton*>()); }, 3000);
    ASSERT_TRUE(button);
    button->signOutNow();
  }
};

CashCountDialog* openCountDialog() { return shownWidget<CashCountDialog>(); }
CashCountResultSheet* openSheet() { return shownWidget<CashCountResultSheet>(); }

// One application goes through the cases in turn, so the order matters: first both switches off,
// then both on for a user without `sell`, then for a seller at sign-in, at sign-out and at a user
// switch.
TEST(CashInTheApplication, CountsAtSignInSignOutAndSwitchFollowTheSwitches) {
  CashApp app;
  // A fatal failure inside a helper leaves the helper alone; this macro makes it end the test too.
  ASSERT_NO_FATAL_FAILURE(app.openStandaloneStore(QStringLiteral("Shop"), kOwnerPw));
  app.addUser("sara", {LocalPermission::sell});
  app.addUser("noor", {});

  // Switches off: every sign-in of a user who sells leaves an automatic count.
  ASSERT_TRUE(app.session().logout().isSuccess());
  // Taken after the logout, so counts left by opening the store or signing out do not enter the
  // comparison.
  const qint64 before = app.counts();
  app.signInAs("owner", kOwnerPw);
  ASSERT_TRUE(app.waitFor("/home"));
  // Written once the read worker answered with the expected cash.
  EXPECT_TRUE(QTest::qWaitFor([&] { return app.counts() == before + 1; }, 3000));
  EXPECT_EQ(app.counts("kind = 'login' AND auto = 1"), app.counts("kind = 'login'"));
  {
    // The drawer shows that last count as automatic, without a verdict.
    app.router().go("/cash-drawer");
    ASSERT_TRUE(app.waitFor("/cash-drawer"));
    auto* drawer = app.page<CashDrawerScreen>();
    ASSERT_TRUE(drawer);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !drawer->notifier().state().loading; }, 3000));
    // Looked up in a loop because the label may be created after the load has ended.
    QLabel* verdict = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (verdict = drawer->findChild<QLabel*>(QStringLiteral("cashLastCountVerdict"))) != nullptr; },
        3000));
    EXPECT_EQ(verdict->text(), translate("cashAutoNotCounted"));
    EXPECT_FALSE(drawer->summaryText().contains(translate("cashMatching")));
    app.router().go("/home");
    ASSERT_TRUE(app.waitFor("/home"));
  }
  ASSERT_TRUE(cashServices(app.scope()).settings->save(true, true).isSuccess());

  // A user without `sell` is never asked and never counted.
  ASSERT_TRUE(app.session().logout().isSuccess());
  const qint64 beforeNoor = app.counts();
  app.signInAs("noor", "Pass1234");
  EXPECT_FALSE(app.session().state().cashCountRequired);
  app.signOutFromAccount();
  EXPECT_EQ(shownWidget<CashCountDialog>({}, 0), nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app.session().state().localUser; }, 4000));
  EXPECT_EQ(app.counts(), beforeNoor);

  // A seller with the switch on must count before anything else.
  app.signInAs("sara", "Pass1234");
  ASSERT_TRUE(app.waitFor("/cash-count"));
  // While a count is due, this attempt to open another page ends back at /cash-count.
  app.router().go("/cash-drawer");
  EXPECT_TRUE(app.waitFor("/cash-count"));
  auto* screen = app.page<CashCountScreen>();
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->skipButton(), nullptr);
  QTest::mouseClick(screen->countButton(), Qt::LeftButton);
  CashCountDialog* dialog = openCountDialog();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->skipButton(), nullptr);
  type(dialog->countedField(), "500");
  QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
  CashCountResultSheet* sheet = openSheet();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->rowLabels(), QStringList{translate("cashCounted")});  // sellers see no expected part
  // The page holds until the sheet is accepted, so the seller sees the result before moving on.
  EXPECT_EQ(app.location(), "/cash-count");
  sheet->accept();
  ASSERT_TRUE(app.waitFor("/home"));
  EXPECT_EQ(app.counts("kind = 'login' AND counted = 500 AND auto = 0"), 1);

  // Cancel at sign-out keeps the seller in and records nothing.
  const qint64 beforeOut = app.counts();
  app.signOutFromAccount();
  dialog = openCountDialog();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->skipButton(), nullptr);
  QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return shownWidget<CashCountDialog>({}, 0) == nullptr; }));
  // Checking that nothing happened needs the posted events run first; a sign-out queued by the
  // closing dialog would show here.
  test::runPosted();
  EXPECT_TRUE(app.session().state().localUser);
  EXPECT_EQ(app.counts(), beforeOut);

  // Switching user counts like signing out, then opens the switch page.
  app.router().go("/home");
  ASSERT_TRUE(app.waitFor("/home"));
  auto* shell = app.window().findChild<HomeShell*>();
  ASSERT_TRUE(shell);
  shell->requestSwitchUser();
  dialog = openCountDialog();
  ASSERT_TRUE(dialog);
  type(dialog->countedField(), "300");
  QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
  sheet = openSheet();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(app.counts("kind = 'switch' AND counted = 300"), 1);
  sheet->accept();
  EXPECT_TRUE(app.waitFor("/switch-user"));
}

// A load is applied to the page as it stands: the summary, the buttons and
// the filters stay the same widgets and show the new figures, and the whole
// load (the expected cash, the counts, the movements) is read on the read
// worker, not on the UI thread's connection.
TEST(CashInTheApplication, ALoadIsReadOnTheWorkerAndAppliedToThePageInPlace) {
  CashApp app;
  ASSERT_NO_FATAL_FAILURE(app.openStandaloneStore(QStringLiteral("Shop"), kOwnerPw));
  app.router().go("/cash-drawer");
  ASSERT_TRUE(app.waitFor("/cash-drawer"));
  auto* drawer = app.page<CashDrawerScreen>();
  ASSERT_TRUE(drawer);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !drawer->notifier().state().loading; }, 3000));
  // Guarded pointers to the widgets as they are before the load: one that was deleted and made
  // again would read as null afterwards, even if its replacement looks the same.
  QPointer<QLabel> expected = drawer->findChild<QLabel*>(QStringLiteral("cashExpectedNowValue"));
  QPointer<QWidget> summary = drawer->findChild<QWidget*>(QStringLiteral("cashDrawerSummary"));
  QPointer<AppButton> countButton = drawer->countButton();
  ASSERT_TRUE(expected && summary && countButton);
  const QString before = expected->text();

  ASSERT_TRUE(drawer->notifier()
                  .saveMovement(1500, std::nullopt, std::nullopt, QStringLiteral("deposit"), std::nullopt)
                  .isSuccess());
  // The write is the UI thread's; the reload it starts is not.
  test::StatementCount reads(app.scope().database().db(), [](const char* sql) {
    // Matches reads of the two drawer tables, with the Expense name quoted or bare. Statements are
    // counted on the application's own connection; the worker's reads do not pass through it.
    return std::strstr(sql, "SELECT") && (std::strstr(sql, "FROM \"Expense\"") || std::strstr(sql, "FROM Expense") ||
                                          std::strstr(sql, "FROM \"CashCount\""));
  });
  // Waits for the row as well as for loading to end, since `loading` alone does not show that the
  // new movement is in.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !drawer->notifier().state().loading && drawer->rowTitles().size() == 1; }, 3000));
  reads.stop();
  EXPECT_EQ(reads.count(), 0) << "the drawer was read on the UI thread";

  EXPECT_TRUE(expected) << "the summary was made again";
  EXPECT_TRUE(summary);
  EXPECT_EQ(drawer->countButton(), countButton.data());
  ASSERT_TRUE(expected);
  EXPECT_NE(expected->text(), before);
  // A new store starts at 0, so one deposit of 1500 is the whole expected cash.
  EXPECT_EQ(expected->text(), formatMoney(1500));
  EXPECT_TRUE(drawer->summaryText().contains(formatMoney(1500)));
  EXPECT_EQ(drawer->listHeaderText(), translate("cashWithdraw") + " −" + formatMoney(0) + "   •   " +
                                          translate("cashDeposit") + " +" + formatMoney(1500));
}

// The history reads the drawer's movements on the read worker too, and
// shows those of its last read until the new read comes.
TEST(CashInTheApplication, TheHistoryReadsTheMovementsOnTheWorkerAndKeepsThemMeanwhile) {
  CashApp app;
  ASSERT_NO_FATAL_FAILURE(app.openStandaloneStore(QStringLiteral("Shop"), kOwnerPw));
  const QString store = *app.session().currentStoreId();
  const auto save = [&](const QString& notes) {
    Expense e;
    e.createdById = store;
    e.amount = 700;
    e.kind = QStringLiteral("deposit");
    e.notes = notes;
    ASSERT_TRUE(cashServices(app.scope()).expenses->createExpense(e).isSuccess());
  };
  // Collects the notes of cash movements in list order; entries without `cash` are of other kinds
  // and are passed over.
  const auto notes = [](const ActivityListNotifier& history) {
    QStringList out;
    for (const ActivityDayGroup& g : history.state().groups.value_or(QList<ActivityDayGroup>()))
      for (const ActivityEntry& e : g.entries)
        if (e.cash) out << e.cash->notes.value_or(QString());
    return out;
  };
  save(QStringLiteral("float"));
  ActivityListNotifier& history = *tillServices(app.scope()).activity;
  test::StatementCount reads(app.scope().database().db(),
                             [](const char* sql) { return std::strstr(sql, "SELECT") && std::strstr(sql, "Expense"); });
  history.load();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !history.state().loading && notes(history).size() == 1; }, 5000));
  EXPECT_EQ(reads.count(), 0) << "the history read the movements on the UI thread";
  save(QStringLiteral("change"));
  reads.reset();  // the save is the UI thread's
  history.load();
  // No event loop has run since load(), so the worker's answer cannot have arrived: the list must
  // still be the first read's, with "float" alone.
  EXPECT_EQ(notes(history), QStringList{QStringLiteral("float")}) << "the list was emptied while read again";
  ASSERT_TRUE(QTest::qWaitFor([&] { return !history.state().loading && notes(history).size() == 2; }, 5000));
  reads.stop();
  EXPECT_EQ(reads.count(), 0) << "the history read the movements on the UI thread";
}

TEST(CashInTheApplication, TheDrawerWorksForOwnersAndSellersAndIsGrabbed) {
  CashApp app;
  ASSERT_NO_FATAL_FAILURE(app.openStandaloneStore(QStringLiteral("Shop"), kOwnerPw));
  app.addUser("sara", {LocalPermission::sell, LocalPermission::manageExpenses});

  app.router().go("/cash-drawer");
  ASSERT_TRUE(app.waitFor("/cash-drawer"));
  auto* drawer = app.page<CashDrawerScreen>();
  ASSERT_TRUE(drawer);
  for (QLabel* l : app.window().findChildren<QLabel*>())
    EXPECT_FALSE(l->isVisible() && l->text().contains("Coming soon"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !drawer->notifier().state().loading; }, 3000));
  ASSERT_TRUE(drawer->notifier()
                  .saveMovement(250, QStringLiteral("Power"), std::nullopt, QStringLiteral("withdraw"),
                                QStringLiteral("Electricity"))
                  .isSuccess());
  ASSERT_TRUE(drawer->notifier()
                  .saveMovement(1000, std::nullopt, std::nullopt, QStringLiteral("deposit"), std::nullopt)
                  .isSuccess());
  // Expected is 1000 - 250 = 750, so counting 700 leaves the drawer 50 short, which the summary
  // says further down.
  QTest::mouseClick(drawer->countButton(), Qt::LeftButton);
  CashCountDialog* dialog = openCountDialog();
  ASSERT_TRUE(dialog);
  // Even the owner gets no skip here: a count started by hand can simply be cancelled.
  EXPECT_EQ(dialog->skipButton(), nullptr);
  type(dialog->countedField(), "700");
  QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
  CashCountResultSheet* sheet = openSheet();
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(sheet->rowLabels().contains("+ " + translate("cashDeposit")))
      << sheet->rowLabels().join("|").toStdString();
  sheet->accept();
  // The expected cash comes back from the read worker.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !drawer->notifier().state().loading; }, 3000));
  EXPECT_TRUE(drawer->summaryText().contains(translate("cashExpectedNow")));
  EXPECT_TRUE(drawer->summaryText().contains(translate("cashShort")));
  EXPECT_EQ(drawer->rowTitles().size(), 2);
  EXPECT_EQ(drawer->listHeaderText(), translate("cashWithdraw") + " −" + formatMoney(250) + "   •   " +
                                          translate("cashDeposit") + " +" + formatMoney(1000));
  // Grabs: the page, then the dialog and the sheet over it (a language change builds the page again).
  app.grabBoth("cash_drawer", [&] { return static_cast<QWidget*>(&app.window()); });
  // Builds the widget to grab. Dialogs from an earlier grab are deleted first, so no more than one
  // lies over the page.
  app.grabBoth("cash_count_dialog", [&]() -> QWidget* {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<QDialog*>(w)) delete w;
    CashCountDialog* d = showCashCountDialog(&app.window(), std::nullopt, true, {});
    d->setDenominationMode(true);
    d->denominationFields().at(0)->lineEdit()->setText("3");
    return d;
  });
  app.grabBoth("cash_result_sheet", [&]() -> QWidget* {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<QDialog*>(w)) delete w;
    // The page is asked for again because the language change has replaced the one `drawer` points
    // at; that pointer is not used again until it is set anew.
    auto* p = app.page<CashDrawerScreen>();
    if (!p) return nullptr;
    const auto last = p->notifier().state().breakdown->lastCount;
    p->showCashCountResult(*last);
    return shownWidget<CashCountResultSheet>({}, 0);
  });
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<QDialog*>(w)) delete w;

  // The switches card: loaded and editable for the owner; a change saves that switch alone.
  CashCountSettings& settings = *cashServices(app.scope()).settings;
  SessionController* controller = &app.session();
  {
    // The card asks the callback who may edit, so it follows the session in force. It lives in
    // this block so that it is gone before the seller signs in.
    CashCountSwitchesCard card(settings, [controller] { return controller->state().canOwnerEdit(); });
    EXPECT_TRUE(card.loginSwitch()->isEnabled());
    EXPECT_FALSE(card.loginSwitch()->isChecked());
    card.loginSwitch()->click();
    ASSERT_TRUE(settings.flags());
    // Sign-in is on and sign-out untouched. The settings in memory and those loaded again for the
    // store must agree, which shows the click was stored.
    EXPECT_EQ(*settings.flags(), (CashCountFlags{true, false}));
    EXPECT_EQ(settings.loadFlags(*controller->currentStoreId()), (CashCountFlags{true, false}));
    EXPECT_TRUE(card.loginSwitch()->isChecked());
    // nullopt leaves the other switch as it is. Sign-in must be off again, or the seller below
    // would be sent to /cash-count instead of the drawer.
    ASSERT_TRUE(settings.save(false, std::nullopt).isSuccess());
  }

  // A seller sees the last count but not the expected cash.
  ASSERT_TRUE(app.session().logout().isSuccess());
  app.signInAs("sara", "Pass1234");
  app.router().go("/cash-drawer");
  ASSERT_TRUE(app.waitFor("/cash-drawer"));
  drawer = app.page<CashDrawerScreen>();
  ASSERT_TRUE(drawer);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !drawer->notifier().state().loading; }, 3000));
  EXPECT_TRUE(drawer->summaryText().contains(translate("cashLastCount")));
  EXPECT_FALSE(drawer->summaryText().contains(translate("cashExpectedNow")));
  CashCountSwitchesCard sellerCard(settings, [controller] { return controller->state().canOwnerEdit(); });
  EXPECT_FALSE(sellerCard.loginSwitch()->isEnabled());
  EXPECT_TRUE(test::grab(&app.window(), "cash_drawer_seller"));

  // The last count's "date • time • user • device" line stands on one line
  // beside its verdict, at 1280 and at 800 wide, in French and in Arabic: no
  // "•" left alone on a second line, no first letter clipped.
  for (const char* language : {"fr", "ar"}) {
    ASSERT_TRUE(app.scope().language().setLanguageCode(QString::fromLatin1(language)).isSuccess());
    for (const int width : {1280, 800}) {
      app.window().resize(width, 720);
      // Leaving and coming back builds the page afresh at this width and in this language.
      app.router().go("/home");
      ASSERT_TRUE(app.waitFor("/home"));
      app.router().go("/cash-drawer");
      ASSERT_TRUE(app.waitFor("/cash-drawer"));
      // The page shown, not one left and still on its way out.
      QPointer<QLabel> line;
      // `line` is set from the current page at each try. Being guarded, it turns null if that page
      // goes, so a label already deleted is never measured.
      ASSERT_TRUE(QTest::qWaitFor(
          [&] {
            auto* page = app.page<CashDrawerScreen>();
            return page && (line = page->findChild<QLabel*>(QStringLiteral("cashLastCountLine")));
          },
          3000))
          << language << " " << width;
      // The line takes its width once the page is laid out.
      (void)test::waitUntil(
          [&] {
            // Waits for the final layout with the same two conditions that are checked below. The
            // result is dropped on purpose, so a failure is reported by those checks with the
            // language and width.
            return line && line->height() < 2 * line->fontMetrics().lineSpacing() &&
                   line->width() >= line->fontMetrics().horizontalAdvance(line->text());
          },
          3000);
      ASSERT_TRUE(line) << "the page shown went";
      const QString shown = line->text();
      EXPECT_TRUE(shown.contains(QStringLiteral(" • "))) << shown.toStdString();
      // Two lines of text need about twice the line spacing, so with a spacing of 16 a height of
      // 32 or more means the line wrapped.
      EXPECT_LT(line->height(), 2 * line->fontMetrics().lineSpacing())
          << language << " " << width << ": the line wraps: " << shown.toStdString();
      EXPECT_GE(line->width(), line->fontMetrics().horizontalAdvance(shown))
          << language << " " << width << ": the line is cut";
      EXPECT_TRUE(test::grab(
          &app.window(), QStringLiteral("cash_last_count_line_%1_%2").arg(QString::fromLatin1(language)).arg(width)));
    }
  }
  (void)app.scope().language().setLanguageCode(QStringLiteral("ar"));
}

}  // namespace
}  // namespace pos
