// The page of a store the computer deleted: the typed confirmation, the
// buttons that follow the password and the name, export behind the owner's
// password, the failure texts; in the running program the guard's page, the
// store leaving the device, and the start page's notice of a store removed
// without the owner.

#include "support/running_app.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPromise>
#include <QTest>

#include "data/db/app_database.h"
#include "lan/screens/lan_host_screen.h"
#include "lan/screens/linked_store_deleted_screen.h"
#include "lan/sync/leave_linked_store.h"
#include "lan/sync/wiring/lan_sync_wiring.h"
#include "lan/wiring/lan_device_pages_wiring.h"
#include "lan/wiring/lan_wiring.h"
#include "shell/app_flags.h"
#include "shell/i18n/language_notifier.h"
#include "shell/i18n/translate.h"
#include "shell/screens/home_screens.h"
#include "shell/screens/start_screen.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_text_field.h"
#include "support/screen_support.h"
#include "support/test_main.h"
#include "test_lan_wiring.h"
#include "users/local_user_error.h"
#include "users/session_store.h"
#include "users/wiring/users_wiring.h"

namespace pos {
namespace {

// The recorded env accepts this one password, and LinkedApp creates its owner with it, so the same
// constant passes the check on a lone screen and in the running program. A new value must still be
// one that createStore takes.
const QString kOwnerPassword = QStringLiteral("Owner-pass-1");

// Holds both sides of the fake env: name and leaveResult are answers the test sets, the rest is
// what the screen asked for. The env's functions keep a reference to it, so it has to be declared
// before the screen and outlive it.
struct DeletedRecorded {
  std::optional<QString> name;
  int exports = 0;
  int done = 0;
  QStringList verified;
  QStringList left;
  // Read anew at each call of leave, so a test can change the answer between two clicks on the
  // same screen.
  Result<Unit> leaveResult = Success();
};

// The futures are already finished when they are returned, so one round of posted events after a
// click is enough for the screen to show the outcome; no thread or timer takes part.
LinkedStoreDeletedEnv deletedEnv(DeletedRecorded& r) {
  LinkedStoreDeletedEnv env;
  env.storeName = [&r] { return r.name; };
  env.pending = [] { return PendingCounts{}; };
  env.verifyOwnerPassword = [&r](const QString& password) {
    r.verified << password;
    return QtFuture::makeReadyFuture(password == kOwnerPassword);
  };
  env.openExport = [&r] { ++r.exports; };
  env.leave = [&r](const QString& password) {
    r.left << password;
    return QtFuture::makeReadyFuture(r.leaveResult);
  };
  env.done = [&r] { ++r.done; };
  return env;
}

// Keys for plain letters; a script the test keyboard lacks is put in as an edit.
void typeText(AppTextField* field, const QString& text) {
  QLineEdit* line = field->lineEdit();
  // Each call replaces the earlier text instead of adding to it, and an empty text stops here with
  // the field left empty.
  line->clear();
  if (text.isEmpty()) return;
  bool ascii = true;
  // One character outside ASCII is enough to send the whole text down the edit path; a text is
  // never split between keys and edit.
  for (const QChar c : text) ascii = ascii && c.unicode() < 0x80;
  if (ascii) {
    QTest::keyClicks(line, text);
    return;
  }
  line->setText(text);
  // QLineEdit::setText emits textChanged but not textEdited, which Qt keeps for the user's own
  // edits. Without this line, code listening for typing would miss the text.
  emit line->textEdited(text);
}

TEST(LinkedStoreDeletedScreen, ButtonsFollowPasswordAndTypedName) {
  // Taken from the translations and not written out, so the typed word matches the one the screen
  // expects in the current language.
  const QString word = translate(QStringLiteral("delete"));
  struct Case {
    const char* name;
    std::optional<QString> store;
    QString password;
    QString typed;
    // Follows the password field alone: a plain "x" is enough, as the buttons do not judge whether
    // the password is right. That happens on the click.
    bool exportOn;
    // Needs the password and the matching name together.
    bool deleteOn;
  };
  // The comparison trims and ignores case: " chez ALI " passes for "Chez Ali", while "Chez Alii"
  // fails by one letter. A name of two blanks counts as no name, so the translated word is asked
  // for, and that word is refused once the store has a real name.
  const Case cases[] = {
      {"empty name asks for the word, any case, blanks", QStringLiteral("  "), QStringLiteral("x"),
       QStringLiteral("  ") + word.toUpper() + QStringLiteral(" "), true, true},
      {"no name at all", std::nullopt, QStringLiteral("x"), word, true, true},
      {"store name in other case", QStringLiteral("Chez Ali"), QStringLiteral("x"), QStringLiteral(" chez ALI "), true,
       true},
      {"wrong name leaves export only", QStringLiteral("Chez Ali"), QStringLiteral("x"), QStringLiteral("Chez Alii"),
       true, false},
      {"empty password disables both", QStringLiteral("Chez Ali"), QString(), QStringLiteral("Chez Ali"), false, false},
      {"the word does not stand for a named store", QStringLiteral("Chez Ali"), QStringLiteral("x"), word, true, false},
  };
  for (const Case& c : cases) {
    DeletedRecorded r;
    r.name = c.store;
    LinkedStoreDeletedScreen screen(deletedEnv(r));
    screen.show();
    test::runPosted();  // the name loads after the first frame
    typeText(screen.passwordField(), c.password);
    typeText(screen.nameField(), c.typed);
    // EXPECT and not ASSERT, so a failing row does not hide the rows after it; the row's name
    // tells which one failed.
    EXPECT_EQ(screen.exportButton()->isEnabled(), c.exportOn) << c.name;
    EXPECT_EQ(screen.deleteButton()->isEnabled(), c.deleteOn) << c.name;
    EXPECT_TRUE(screen.nameField()->labelWidget()->text().contains(expectedDeleteName(c.store))) << c.name;
  }
  // Trimming is the only change made to the name that is shown: capitals stay as the store wrote
  // them, and ignoring case is left to the comparison.
  EXPECT_EQ(expectedDeleteName(QStringLiteral("  Nour ")), QStringLiteral("Nour"));
}

// One screen goes through all the export and delete steps, each building on the last: the right
// password typed for the export is still in the field for the three deletes, and the name typed
// before the first delete serves the other two. Moving a step means filling the fields again.
TEST(LinkedStoreDeletedScreen, ExportAndDeleteCheckThePassword) {
  DeletedRecorded r;
  r.name = QStringLiteral("Shop");
  LinkedStoreDeletedScreen screen(deletedEnv(r));
  screen.show();
  test::runPosted();
  // The env reports a default PendingCounts, so both placeholders are expected to become 0.
  EXPECT_EQ(screen.pendingText(), translate(QStringLiteral("linkedStoreDeletedPending"))
                                      .replace(QStringLiteral("{changes}"), QStringLiteral("0"))
                                      .replace(QStringLiteral("{sales}"), QStringLiteral("0")));

  // Export: a wrong password shows the sign-in error and opens nothing.
  typeText(screen.passwordField(), QStringLiteral("nope"));
  // The button is enabled although the password is wrong, so the click does reach
  // verifyOwnerPassword and the refusal comes from its answer.
  QTest::mouseClick(screen.exportButton(), Qt::LeftButton);
  test::runPosted();  // the check's answer
  EXPECT_EQ(r.exports, 0);
  EXPECT_EQ(screen.errorText(), translate(QStringLiteral("localUserError_invalidCredentials")));
  typeText(screen.passwordField(), kOwnerPassword);
  QTest::mouseClick(screen.exportButton(), Qt::LeftButton);
  test::runPosted();
  EXPECT_EQ(r.exports, 1);
  EXPECT_EQ(screen.errorText(), QString());

  // Delete: a refusal shows its text and keeps the fields; success leaves.
  typeText(screen.nameField(), QStringLiteral("shop"));
  // The fake leave ignores the password it is given and returns this result, so the refusal can be
  // shown while the right password stays in the field.
  r.leaveResult = Failure(localUserError(LocalUserError::invalidCredentials));
  QTest::mouseClick(screen.deleteButton(), Qt::LeftButton);
  test::runPosted();
  // Exactly one call, carrying the password as typed.
  EXPECT_EQ(r.left, QStringList{kOwnerPassword});
  EXPECT_EQ(r.done, 0);
  // A screen still busy after a failure could not be tried again, and the next two clicks depend
  // on that.
  EXPECT_FALSE(screen.isBusy());
  EXPECT_EQ(screen.errorText(), translate(QStringLiteral("localUserError_invalidCredentials")));
  EXPECT_EQ(screen.nameField()->text(), QStringLiteral("shop"));
  // A failure that is not a LocalUserError: its raw text must not reach the page, which shows the
  // general message instead.
  r.leaveResult = Failure(QStringLiteral("disk full"));
  QTest::mouseClick(screen.deleteButton(), Qt::LeftButton);
  test::runPosted();
  EXPECT_EQ(screen.errorText(), translate(QStringLiteral("somethingWentWrongTryLater")));
  r.leaveResult = Success();
  QTest::mouseClick(screen.deleteButton(), Qt::LeftButton);
  test::runPosted();
  // Three clicks on delete, one call of done: the two failures before it must not have left the
  // page.
  EXPECT_EQ(r.done, 1);

  // Without an export the button stays off.
  DeletedRecorded none;
  LinkedStoreDeletedEnv env = deletedEnv(none);
  env.openExport = nullptr;
  LinkedStoreDeletedScreen bare(env);
  // The password is filled in because an empty one would disable the button too, and the check
  // would then prove nothing about the missing export.
  typeText(bare.passwordField(), kOwnerPassword);
  EXPECT_FALSE(bare.exportButton()->isEnabled());
}

// The store's rows as the store data's delete would remove them (what this
// suite reads of them).
void deleteStoreUsers(AppScope& scope, const QString& storeId) {
  // One id serves both statements: the LocalUser rows carry it as storeId, while the User row has
  // it as its own id.
  scope.database().run(QStringLiteral("DELETE FROM \"LocalUser\" WHERE storeId = ?"), {storeId});
  scope.database().run(QStringLiteral("DELETE FROM \"User\" WHERE id = ?"), {storeId});
}

// A standalone store with its owner, then turned into a linked one.
class LinkedApp : public test::RunningApp {
 public:
  // Creates a real standalone store, signs out, saves the same store id under the linked mode and
  // restores the session. It ends on the sign-in page with nobody signed in. The checks are EXPECT
  // because gtest's fatal assertions cannot be used in a constructor, so after a failed step the
  // remaining ones still run.
  explicit LinkedApp(const QString& name, std::function<void(AppComposition&)> more = {})
      : RunningApp({.size = {1000, 800}, .users = {}, .registerScreens = [more](AppComposition& c) {
                      (void)test::installTestLanWiring(c);
                      (void)installLanSyncWiring(c, {.deleteStoreData = deleteStoreUsers, .updateCheck = nullptr});
                      // An empty std::function throws when called, and the default argument is
                      // empty.
                      if (more) more(c);
                    }}) {
    EXPECT_TRUE(session().startStandaloneStore().isSuccess());
    EXPECT_TRUE(waitFor(QStringLiteral("/local/setup")));
    auto made = session().createStore(name, QStringLiteral("Owner"), QStringLiteral("owner"), kOwnerPassword);
    // Waits by running the event loop, so that work which reports back to this thread can finish;
    // the limit is a minute.
    EXPECT_TRUE(QTest::qWaitFor([&] { return made.isFinished(); }, 60000));
    EXPECT_TRUE(made.result().isSuccess()) << made.result().error().toString().toStdString();
    session().clearPendingRecoveryCode();
    EXPECT_TRUE(waitFor(QStringLiteral("/home")));
    // Has to be read while the store is saved, since the optional is dereferenced unchecked. The
    // id is then saved back unchanged, which keeps the owner's account attached to the store.
    storeId = *usersServices(scope()).sessionStore->storeId();
    EXPECT_TRUE(session().logout().isSuccess());
    EXPECT_TRUE(usersServices(scope()).sessionStore->saveStore(AppMode::linked, storeId).isSuccess());
    session().restore();
    EXPECT_TRUE(waitFor(QStringLiteral("/local/sign-in")));
  }
  QString storeId;
};

// The flag off and on again: the guard builds the page anew.
void reopen(LinkedApp& app) {
  // The wait between the two changes matters: set back at once, the flag could end up true before
  // the router had left the page, and the old page would stay. Page pointers taken before this
  // call are stale afterwards and must be fetched again.
  app.scope().flags().hostStoreDeleted.set(false);
  // A fatal assertion leaves only this helper, not the test that called it; callers notice a
  // missing page through their own check of the pointer.
  ASSERT_TRUE(app.waitFor(QStringLiteral("/local/sign-in")));
  app.scope().flags().hostStoreDeleted.set(true);
  ASSERT_TRUE(app.waitFor(QStringLiteral("/store-deleted")));
}

TEST(LinkedStoreDeletedRoute, GuardSendsThereAndTheOwnerDeletesTheStore) {
  int exports = 0;
  LinkedApp app(QStringLiteral("Deleted shop"), [&exports](AppComposition& c) {
    // Stands in for the export page: opening it only adds to the counter, so the test stays on the
    // deleted-store page.
    registerLinkedStoreDeletedScreen(c, [&exports](AppScope&) { ++exports; });
  });
  // The test never navigates to the page itself; changing the flag has to be enough.
  app.scope().flags().hostStoreDeleted.set(true);
  ASSERT_TRUE(app.waitFor(QStringLiteral("/store-deleted")));
  auto* screen = app.page<LinkedStoreDeletedScreen>();
  ASSERT_TRUE(screen);
  test::runPosted();
  EXPECT_TRUE(screen->nameField()->labelWidget()->text().contains(QStringLiteral("Deleted shop")));
  for (const char* code : {"ar", "fr"}) {
    (void)app.scope().language().setLanguageCode(QString::fromLatin1(code));
    reopen(app);
    test::runPosted();
    screen = app.page<LinkedStoreDeletedScreen>();
    ASSERT_TRUE(screen);
    typeText(screen->passwordField(), kOwnerPassword);
    // One letter short of "Deleted shop", so the pictures show the page with a password given and
    // the delete button still off.
    typeText(screen->nameField(), QStringLiteral("Deleted sho"));
    EXPECT_TRUE(QDir().mkpath(test::artifactsDir()));
    EXPECT_TRUE(app.window().grab().save(test::artifactsDir() +
                                         QStringLiteral("/lan_store_deleted_%1.png").arg(QLatin1String(code))));
  }
  (void)app.scope().language().setLanguageCode(QStringLiteral("en"));
  // Builds the page in English with empty fields; the texts typed for the pictures are gone.
  reopen(app);
  screen = app.page<LinkedStoreDeletedScreen>();
  ASSERT_TRUE(screen);
  test::runPosted();

  typeText(screen->passwordField(), kOwnerPassword);
  typeText(screen->nameField(), QStringLiteral("Deleted sho"));
  EXPECT_TRUE(screen->exportButton()->isEnabled());
  EXPECT_FALSE(screen->deleteButton()->isEnabled());
  QTest::mouseClick(screen->exportButton(), Qt::LeftButton);
  // The recorded env answers at once, but here the program's own password check runs, so the
  // result is waited for.
  EXPECT_TRUE(QTest::qWaitFor([&] { return exports == 1; }, 20000));

  typeText(screen->nameField(), QStringLiteral(" deleted SHOP"));
  ASSERT_TRUE(screen->deleteButton()->isEnabled());
  QTest::mouseClick(screen->deleteButton(), Qt::LeftButton);
  ASSERT_TRUE(app.waitFor(QStringLiteral("/start"), 20000));
  // The flag sent the program to /store-deleted earlier in this test; it must not outlast the
  // store it spoke of.
  EXPECT_FALSE(app.scope().flags().hostStoreDeleted.value());
  EXPECT_FALSE(usersServices(app.scope()).sessionStore->storeId().has_value());
  // Left with the owner's password: no removed-store notice.
  EXPECT_FALSE(app.scope().preferences().contains(LanClient::kDeletedNoticeKey));
}

TEST(LinkedStoreDeletedRoute, StoreRemovedWithoutTheOwnerIsNoticedOnTheStartPage) {
  LinkedApp app(QStringLiteral("Chez Nour"), [](AppComposition& c) { installHomeScreens(c); });
  // No password is passed, which marks a removal without the owner. QFuture::result() blocks this
  // thread, so this path must be able to finish without the thread's event loop.
  const Result<Unit> left = leaveLinkedStore(leaveLinkedStoreDeps(app.scope()), std::nullopt).result();
  ASSERT_TRUE(left.isSuccess()) << left.error().toString().toStdString();
  EXPECT_EQ(app.scope().preferences().getString(LanClient::kDeletedNoticeKey), QStringLiteral("Chez Nour"));
  ASSERT_TRUE(app.waitFor(QStringLiteral("/start")));
  // Runs pending events first, then counts only visible labels, because a label that is hidden may
  // still be found among the window's children.
  auto notices = [&] {
    QCoreApplication::processEvents();
    QList<QLabel*> shown;
    for (QLabel* l : app.window().findChildren<QLabel*>(QStringLiteral("removedNoticeText")))
      if (l->isVisible()) shown << l;
    return shown;
  };
  // Exactly one: a missing notice and a doubled one both fail. The outcome is kept so that the
  // message below can be built after the wait.
  const bool one = QTest::qWaitFor([&] { return notices().size() == 1; }, 3000);
  // The message separates the causes: labels found whether visible or not, start pages present,
  // and the store name still saved.
  ASSERT_TRUE(one) << app.window().findChildren<QLabel*>(QStringLiteral("removedNoticeText")).size() << " "
                   << app.window().findChildren<StartScreen*>().size() << " "
                   << app.scope().preferences().getString(LanClient::kDeletedNoticeKey).value_or("none").toStdString();
  EXPECT_TRUE(notices().first()->text().contains(QStringLiteral("Chez Nour")));
  auto* close = app.window().findChild<QAbstractButton*>(QStringLiteral("removedNoticeClose"));
  ASSERT_TRUE(close);
  QTest::mouseClick(close, Qt::LeftButton);
  (void)test::waitUntil([&] { return notices().isEmpty(); }, 3000);
  // Gives the verdict; the wait above only allows time, and its own result is dropped.
  EXPECT_TRUE(notices().isEmpty());
  // Closing must remove the saved name and not just hide the label, or the start page would show
  // the notice again when rebuilt.
  EXPECT_FALSE(app.scope().preferences().contains(LanClient::kDeletedNoticeKey));
  app.router().push(QStringLiteral("/start/connect-pc"));
  ASSERT_TRUE(app.waitFor(QStringLiteral("/start/connect-pc")));
  app.router().pop();
  ASSERT_TRUE(app.waitFor(QStringLiteral("/start")));
  test::runPosted();  // the start page is built again: the notice stays gone
  EXPECT_TRUE(notices().isEmpty());
}

}  // namespace
}  // namespace pos
