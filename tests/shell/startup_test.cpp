// The start-up work, the preferences migration, the gate and the splash minimum.

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QJsonValue>
#include <QLabel>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "data/platform/preferences_store.h"
#include "data/row_keys.h"
#include "data/db/app_database.h"
#include "shell/i18n/translate.h"
#include "shell/app_flags.h"
#include "shell/router/app_router.h"
#include "shell/scope/app_scope.h"
#include "shell/screens/shell_screens.h"
#include "shell/startup/startup_gate.h"
#include "support/screen_support.h"

namespace pos {
namespace {

// Makes a task that answers from the event loop after ms, even when ms is 0, so done is not called
// while the task is being started. The name is appended before done, so order lists the tasks as
// they end. The list is held by plain pointer and must outlive the timers.
StartupTask after(int ms, Result<Unit> result, QStringList* order = nullptr, QString name = {}) {
  return [=](std::function<void(Result<Unit>)> done) {
    QTimer::singleShot(ms, [=] {
      if (order) order->append(name);
      done(result);
    });
  };
}

// The preferences counterpart of after: it always succeeds, and the captured shared pointer keeps
// the store alive until the timer fires.
PreferencesTask preferencesAfter(int ms, std::shared_ptr<PreferencesStore> store) {
  return [=](std::function<void(Result<PreferencesPtr>)> done) {
    QTimer::singleShot(ms, [=] { done(Success<PreferencesPtr>(store)); });
  };
}

// A plan in which the five tasks succeed at once. Tests replace the one task they care about;
// startSession is left unset.
StartupPlan quickPlan(std::shared_ptr<PreferencesStore> prefs) {
  StartupPlan p;
  p.initializeCloud = after(0, Success());
  p.openDatabase = after(0, Success());
  p.loadDateSymbols = after(0, Success());
  p.loadPreferences = preferencesAfter(0, prefs);
  p.readAppVersion = after(0, Success());
  return p;
}

TEST(RunStartup, ReportsTheFirstFailureInTimeAfterAllTasksEnded) {
  QStringList order;
  StartupPlan p = quickPlan(std::make_shared<InMemoryPreferences>());
  // Both failures and the slow success are spread in time: database at 10 ms, cloud at 60 ms,
  // version at 120 ms. The error to report is the earliest one, not the one whose task stands
  // first in the plan.
  p.initializeCloud = after(60, Failure("cloud down"), &order, "cloud");
  p.openDatabase = after(10, Failure("database locked"), &order, "database");
  p.readAppVersion = after(120, Success(), &order, "version");
  StartupRun* run = runStartup(p);
  // The spy can be attached after runStartup because the tasks answer only from the event loop,
  // which starts turning in wait.
  QSignalSpy finished(run, &StartupRun::finished);
  ASSERT_TRUE(finished.wait(2000));
  // All three names are present, so the run waited for the 120 ms task although the result was
  // already a failure at 10 ms.
  EXPECT_EQ(order, QStringList({"database", "cloud", "version"}));
  ASSERT_TRUE(run->result().isFailure());
  EXPECT_EQ(run->result().error().message, "database locked");
  // Nothing in the test takes over the run, so it is deleted by hand.
  delete run;
}

TEST(RunStartup, ReadsTheServerClockOffset) {
  struct Case {
    std::optional<QJsonValue> stored;
    bool ok;
    qint64 offset;
  };
  // A missing value means 0, and whole numbers of either sign are accepted. Text or a fraction
  // such as 1.5 fails the start-up instead of falling back to 0, and the offset in those two rows
  // is not checked.
  const Case cases[] = {{std::nullopt, true, 0},
                        {QJsonValue(qint64(1500)), true, 1500},
                        {QJsonValue(-250.0), true, -250},
                        {QJsonValue("abc"), false, 0},
                        {QJsonValue(1.5), false, 0}};
  for (const Case& c : cases) {
    auto prefs = std::make_shared<InMemoryPreferences>();
    if (c.stored) prefs->setValue("sync.serverClockOffsetMs", *c.stored);
    StartupRun* run = runStartup(quickPlan(prefs));
    QSignalSpy finished(run, &StartupRun::finished);
    ASSERT_TRUE(finished.wait(2000));
    EXPECT_EQ(run->result().isSuccess(), c.ok);
    if (c.ok) {
      EXPECT_EQ(run->serverClockOffsetMs(), c.offset);
      // The result must carry the very store the plan supplied, compared by address and not by
      // content.
      EXPECT_EQ(run->result().data().get(), prefs.get());
    }
    delete run;
  }
}

TEST(MigratePreferences, CopiesOnceFromTheEarlierFolder) {
  QTemporaryDir appData, support;
  const QString file = "shared_preferences.json";
  const auto& [company, product] = oldPreferencesLocations().first();
  // The earlier file lies in a company/product folder under the application data folder. The first
  // known location is enough for this test.
  const QString oldDir = appData.filePath(company + "/" + product);
  QDir().mkpath(oldDir);
  QFile old(oldDir + "/" + file);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write(R"({"selected_language":"fr"})");
  // Closing writes the buffered text to disk, so the migration reads a complete file.
  old.close();
  // Neither level of this folder exists yet, so the migration has to create both.
  const QString target = support.filePath("new/VYK POS");

  EXPECT_FALSE(migratePreferencesFile("", target, file));  // no APPDATA: nothing
  // True means that a file was copied; the other calls in this test copy nothing and return false.
  EXPECT_TRUE(migratePreferencesFile(appData.path(), target, file));
  auto loaded = FilePreferences::load(target + "/" + file);
  ASSERT_TRUE(loaded.isSuccess());
  EXPECT_EQ(loaded.data()->getString("selected_language"), std::optional<QString>("fr"));
  // A file already there is never replaced, even by a newer one.
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write(R"({"selected_language":"en"})");
  old.close();
  EXPECT_FALSE(migratePreferencesFile(appData.path(), target, file));
  EXPECT_EQ(FilePreferences::load(target + "/" + file).data()->getString("selected_language"),
            std::optional<QString>("fr"));
  // With no earlier file there is nothing to copy, and the target folder must not be left behind
  // either.
  QTemporaryDir empty;
  EXPECT_FALSE(migratePreferencesFile(empty.path(), support.filePath("other"), file));
  EXPECT_FALSE(QFileInfo::exists(support.filePath("other")));
}

TEST(StartupGate, AFailureShowsStartupErrorAndTheKindsSentenceOnTheNextLine) {
  // The start failed before any language was read: the page shows the
  // interface language in force, English here whatever an earlier test left.
  setInterfaceLocale(QLocale(QLocale::English));
  struct Case {
    Error error;
    const char* key;
  };
  // A plain message has no kind and gets the general sentence, while newerSchema has a sentence of
  // its own.
  for (const Case& c : {Case{Error::fromMessage("disk is full"), "somethingWentWrongTryLater"},
                        Case{Error::of(DatabaseError::newerSchema, "file version 99"), "databaseError_newerSchema"}}) {
    StartupPlan p = quickPlan(std::make_shared<InMemoryPreferences>());
    p.openDatabase = after(5, Failure(c.error));
    QMainWindow window;
    // The last argument is the splash minimum in milliseconds, kept short here. The database task
    // fails from the event loop after 5 ms, so the spy on the next line is attached in time.
    StartupGate* gate = startApplication(&window, nullptr, p, 10);
    QSignalSpy failed(gate, &StartupGate::startupFailed);
    ASSERT_TRUE(failed.wait(2000));
    auto* screen = qobject_cast<StartupErrorScreen*>(gate->currentWidget());
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->text(), "Startup error:\n" + translate(QString::fromLatin1(c.key)));
    EXPECT_FALSE(screen->text().contains(c.error.message)) << "the error's own text stays in the log";
    // A failed start leaves the gate without a scope, so code that uses scope() has to check it
    // first.
    EXPECT_FALSE(gate->scope());
  }
}

TEST(StartupGate, TheScopeClockStartsWithTheStoredOffsetAndStampsTheRows) {
  auto prefs = std::make_shared<InMemoryPreferences>();
  // An offset of 90 seconds is far larger than any delay in the test, so it cannot be confused
  // with elapsed time.
  prefs->setValue("sync.serverClockOffsetMs", QJsonValue(qint64(90'000)));
  QMainWindow window;
  StartupGate* gate = startApplication(&window, nullptr, quickPlan(prefs), 10);
  QSignalSpy built(gate, &StartupGate::applicationBuilt);
  ASSERT_TRUE(built.wait(2000));
  ASSERT_TRUE(gate->scope());
  SyncedClock& clock = gate->scope()->clock();
  EXPECT_EQ(clock.serverClockOffsetMs(), 90'000);
  EXPECT_TRUE(clock.cloudModeActive());  // no store is open yet
  // Row stamps must come from this same clock object; a second clock could miss later changes of
  // the offset.
  EXPECT_EQ(rowStampClock().get(), &clock);
  // The two times are read one after the other, so a second of tolerance on each side of 90,000
  // absorbs the gap.
  const qint64 ahead = deviceNow().msecsTo(syncedNow());
  EXPECT_GE(ahead, 89'000);
  EXPECT_LE(ahead, 91'000);
}

// The splash gives way only when two things have happened, the session's answer and the end of the
// minimum time. Each test makes one of them quick and the other slow.
class SplashMinimum : public ::testing::Test {
 protected:
  // The location of the router once what is queued has run.
  static QString locationNow(StartupGate* gate) {
    // A change of session or flag may reach the router through queued events, so these run before
    // the location is read.
    test::runPosted();
    return gate->scope() ? gate->scope()->router().currentLocation() : QStringLiteral("(gate)");
  }
  // Also false while the gate has no scope yet, so it can be polled from the very start.
  static bool splashOver(StartupGate* gate) { return gate->scope() && gate->scope()->flags().splashElapsed.value(); }
};

TEST_F(SplashMinimum, StaysUntilTheTimerWhenTheSessionIsQuick) {
  StartupPlan plan = quickPlan(std::make_shared<InMemoryPreferences>());
  bool answered = false;
  // The scope is the timer's context object, so the callback is dropped if the scope goes first.
  // answered is set after the session state, so seeing it true means the state is already in
  // place.
  plan.startSession = [&answered](AppScope& scope) {
    QTimer::singleShot(20, &scope, [&scope, &answered] {
      scope.session().setState(SessionState::signedOut());
      answered = true;
    });
  };
  QMainWindow window;
  StartupGate* gate = startApplication(&window, nullptr, plan, 400);
  // The known point: the session answered, the 400 ms minimum (almost
  // always) not yet over.
  ASSERT_TRUE(test::waitUntil([&] { return answered; }));
  // On a slow machine the 400 ms may already be over here. The check for the splash page is then
  // skipped, since leaving it would be right.
  if (!splashOver(gate)) {
    EXPECT_EQ(locationNow(gate), "/");
    EXPECT_TRUE(qobject_cast<SplashScreen*>(gate->scope()->router().currentPage()));
  }
  // The flag is awaited before the location, so a timer that never ends fails here and not as a
  // routing error.
  EXPECT_TRUE(test::waitUntil([&] { return splashOver(gate); }));
  EXPECT_TRUE(test::waitUntil([&] { return locationNow(gate) == QLatin1String("/start"); }, 3000));
  EXPECT_EQ(locationNow(gate), "/start");
}

TEST_F(SplashMinimum, StaysUntilTheSessionWhenTheTimerIsQuick) {
  StartupPlan plan = quickPlan(std::make_shared<InMemoryPreferences>());
  bool answered = false;
  plan.startSession = [&answered](AppScope& scope) {
    // The order is reversed: the session takes 1500 ms against a minimum of 50 ms, so the timer
    // alone must not open the start page.
    QTimer::singleShot(1500, &scope, [&scope, &answered] {
      scope.session().setState(SessionState::signedOut());
      answered = true;
    });
  };
  QMainWindow window;
  StartupGate* gate = startApplication(&window, nullptr, plan, 50);
  // Wait for the quick timer itself rather than a fixed time: the start-up
  // tasks before it are slow under the sanitizers.
  EXPECT_TRUE(QTest::qWaitFor([&] { return gate->scope() && gate->scope()->flags().splashElapsed.value(); }, 10000));
  // The minimum is over at this point. If the session is still silent the router has to remain on
  // the splash; if it has answered meanwhile, there is nothing to check.
  if (!answered) {
    EXPECT_EQ(locationNow(gate), "/");
  }
  ASSERT_TRUE(test::waitUntil([&] { return answered; }));
  // Once the session has answered both conditions hold, and the router gets up to 3 seconds to
  // reach the start page.
  EXPECT_TRUE(test::waitUntil([&] { return locationNow(gate) == QLatin1String("/start"); }, 3000));
  EXPECT_EQ(locationNow(gate), "/start");
}

}  // namespace
}  // namespace pos
