// The update card, its actions and "/update-required", offscreen: what they
// show for each state and language, what their buttons start, and the router
// entering and leaving the update-required page with the checker's flag.

#include "support/running_app.h"

#include <gtest/gtest.h>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "data/platform/preferences_store.h"
#include "shell/app_flags.h"
#include "shell/i18n/language_notifier.h"
#include "shell/i18n/translate.h"
#include "shell/screens/home_screens.h"
#include "shell/widgets/app_button.h"
#include "store/screens/update_card.h"
#include "store/screens/update_required_screen.h"
#include "store/update_checker.h"
#include "store/update_installer.h"
#include "sync/store_data/wiring/store_wiring.h"
#include "store/wiring/update_wiring.h"
#include "support/screen_support.h"
#include "support/test_main.h"

namespace pos::test {
namespace {

// The manifest's sha256 and size and the file written by keepInstaller() are all taken from these
// bytes, which is what lets the kept file pass as the manifest's installer.
const QByteArray kInstaller = "installer bytes";

// With 3.1.4 installed, latest 3.2.0 and minimum 3.0.0 evaluate to available; tests that need
// another level set it themselves.
UpdateManifest manifest(QMap<QString, QString> notes = {{"ar", QStringLiteral("تحسينات في البيع")},
                                                        {"fr", QStringLiteral("Améliorations de la vente")}}) {
  UpdateManifest m;
  m.latest = {3, 2, 0};
  m.minSupported = {3, 0, 0};
  m.url = QStringLiteral("https://update.example/setup.exe");
  m.sha256 = QString::fromLatin1(QCryptographicHash::hash(kInstaller, QCryptographicHash::Sha256).toHex());
  m.size = kInstaller.size();
  m.notes = std::move(notes);
  return m;
}

// Joins a real checker and installer, with the launch, the exit and the confirmation replaced by
// lambdas. Tests push a status into the checker or a state into the installer, then read what the
// widgets show.
class UpdateScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    UpdateCheckerDeps c;
    c.outsideTests = [] { return false; };
    c.requiredFlag = &flag;
    checker = std::make_unique<UpdateChecker>(std::move(c));
    UpdateInstallerDeps i;
    // Asked at call time, so the installer sees whatever status show() set last, not the one
    // present during SetUp.
    i.status = [this] { return checker->status(); };
    i.outsideTests = [] { return true; };
    i.updatesDir = dir.filePath("updates");
    // Starts no process; it only counts, and the tests read `launches` to learn whether an install
    // was begun.
    i.launch = [this](const QString&, const QStringList&) -> std::optional<QString> {
      ++launches;
      return std::nullopt;
    };
    // An empty exit keeps the test process alive once the installer has launched, and the 1 ms
    // delay keeps that step short.
    i.exitApp = [] {};
    i.timings.exitDelayMs = 1;
    installer = std::make_unique<UpdateInstaller>(std::move(i));
    language = std::make_unique<LanguageNotifier>(prefs);
  }
  // translate() is called without a language, so the language in force reaches beyond this
  // fixture. Going back to "ar" keeps one test's choice out of the next.
  void TearDown() override { (void)language->setLanguageCode("ar"); }

  UpdateViews views() {
    UpdateViews v;
    v.checker = checker.get();
    v.installer = installer.get();
    v.outsideTests = [] { return true; };
    // Answers inside the call itself and reads confirmAnswer at that moment, so a test can change
    // the answer between two clicks.
    v.confirmUpdateNow = [this](std::function<void(bool)> answer) { answer(confirmAnswer); };
    return v;
  }
  // The evaluated level is overwritten, so a test can show required or none with the same
  // manifest, while the versions and the manifest in the status stay real.
  void show(UpdateLevel level, const UpdateManifest& m = manifest()) {
    UpdateStatus s = UpdateStatus::evaluate(AppVersion{3, 1, 4}, m);
    s.level = level;
    checker->setStatus(s);
  }
  // A verified installer already in the private folder: no request is made.
  void keepInstaller() {
    // The folder is the installer's updatesDir and the file name carries the manifest's latest
    // version, 3.2.0. Changing the version in manifest() means changing this name too.
    QDir().mkpath(dir.filePath("updates"));
    QFile f(dir.filePath("updates/VYK_POS_Setup_3.2.0.exe"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(kInstaller);
  }

  // Order matters, as members are destroyed in reverse: the installer goes before the checker its
  // status callback uses, the notifier before the preferences it was built on, and the folder
  // last.
  QTemporaryDir dir;
  BoolFlag flag{false};
  InMemoryPreferences prefs;
  std::unique_ptr<LanguageNotifier> language;
  std::unique_ptr<UpdateChecker> checker;
  std::unique_ptr<UpdateInstaller> installer;
  bool confirmAnswer = false;
  int launches = 0;
};

TEST_F(UpdateScreens, TheStatusLineFollowsThePhase) {
  (void)language->setLanguageCode("en");
  show(UpdateLevel::available);
  UpdateActions actions(views(), true);
  struct Case {
    UpdateInstallState state;
    QString line;
    bool bar;
    bool onCloseShown;
    bool enabled;
  };
  // Keeps the logged text and the failure kind apart, so the table can make them disagree.
  const auto failed = [](const char* logged, UpdateFailure failure) {
    UpdateInstallState state;
    state.phase = UpdateInstallPhase::failed;
    state.message = QString::fromLatin1(logged);
    state.failure = failure;
    return state;
  };
  // The language must already be set here, because translate() runs while the table is built.
  // 0.456 is shown rounded, as 46%. The on-close button disappears only while waiting for the
  // close, and "now" is disabled only while downloading or installing. A launch failure shares the
  // download sentence.
  const Case cases[] = {
      {{UpdateInstallPhase::idle, 0.0, {}}, QString(), false, true, true},
      {{UpdateInstallPhase::downloading, 0.456, {}}, "Downloading the update... 46%", true, true, false},
      {{UpdateInstallPhase::waitingForClose, 1.0, {}}, translate("updateWaitingForClose"), false, false, true},
      {{UpdateInstallPhase::installing, 1.0, {}}, translate("updateInstalling"), true, true, false},
      {failed("verify", UpdateFailure::verify), translate("updateVerifyFailed"), false, true, true},
      {failed("download", UpdateFailure::download), translate("updateDownloadFailed"), false, true, true},
      {failed("disk full", UpdateFailure::launch), translate("updateDownloadFailed"), false, true, true},
      // The sentence follows the failure, never the logged text.
      {failed("verify", UpdateFailure::download), translate("updateDownloadFailed"), false, true, true},
  };
  for (const Case& c : cases) {
    // One UpdateActions lives through all the rows, so each row also checks that what the previous
    // state showed is undone.
    installer->restoreState(c.state);
    const std::string name = c.line.toStdString();
    EXPECT_EQ(actions.statusLine(), c.line) << name;
    // `actions` is not shown on screen, so isVisible() would be false for its children in every
    // row; isVisibleTo() tells whether they would appear with it.
    EXPECT_EQ(actions.progressBar()->isVisibleTo(&actions), c.bar) << name;
    ASSERT_TRUE(actions.onCloseButton());
    EXPECT_EQ(actions.onCloseButton()->isVisibleTo(&actions), c.onCloseShown) << name;
    EXPECT_EQ(actions.nowButton()->isEnabled(), c.enabled) << name;
  }
  installer->restoreState({UpdateInstallPhase::downloading, 0.456, {}});
  // The bar counts in thousandths, finer than the whole per cent in the text: 0.456 is 456 here
  // and 46% there.
  EXPECT_EQ(actions.progressBar()->value(), 456);
}

TEST_F(UpdateScreens, OnCloseGoesAfterItIsChosenAndUpdateNowAsksFirst) {
  // Must come before the first click, so that choosing "on close" finds the file and reaches
  // waitingForClose without a download.
  keepInstaller();
  show(UpdateLevel::available);
  UpdateCard card(views(), 18);
  card.resize(460, 400);
  // Really shown, unlike in the other tests of this fixture that read a card without a page, since
  // isVisible() is checked after the click.
  card.show();
  ASSERT_TRUE(card.actions() && card.actions()->onCloseButton());
  QTest::mouseClick(card.actions()->onCloseButton(), Qt::LeftButton);
  // The phase may change after the click has returned, so the event loop has to run until it does.
  ASSERT_TRUE(QTest::qWaitFor([&] { return installer->state().phase == UpdateInstallPhase::waitingForClose; }, 5000));
  EXPECT_FALSE(card.actions()->onCloseButton()->isVisible());
  EXPECT_TRUE(card.actions()->nowButton()->isEnabled());
  EXPECT_TRUE(installer->wantsInstallOnClose());

  confirmAnswer = false;  // "Cancel"
  QTest::mouseClick(card.actions()->nowButton(), Qt::LeftButton);
  test::runPosted();  // the refused confirmation answered at once: nothing may follow
  EXPECT_EQ(launches, 0);
  // Refusing "update now" must not cancel the earlier choice to install on close.
  EXPECT_EQ(installer->state().phase, UpdateInstallPhase::waitingForClose);
  confirmAnswer = true;
  QTest::mouseClick(card.actions()->nowButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return launches == 1; }, 5000));
}

TEST_F(UpdateScreens, RequiredHasNoOnCloseAndNoneTakesNoSpace) {
  show(UpdateLevel::required);
  UpdateCard card(views(), 0);
  ASSERT_TRUE(card.actions());
  // For a required update the button is not created at all, whereas waitingForClose only hides an
  // existing one.
  EXPECT_EQ(card.actions()->onCloseButton(), nullptr);
  EXPECT_TRUE(card.isRequiredLook());
  show(UpdateLevel::none);
  EXPECT_FALSE(card.isVisibleTo(&card) && card.actions());
  EXPECT_TRUE(card.isHidden());

  UpdateViews harness = views();
  // With outsideTests false the card builds no install actions and offers a plain download button,
  // which passes the manifest's url to openUrl. Capturing that call keeps a browser from opening.
  harness.outsideTests = [] { return false; };
  QUrl opened;
  harness.openUrl = [&](const QUrl& url) {
    opened = url;
    return true;
  };
  show(UpdateLevel::available);
  UpdateCard plain(harness, 0);
  EXPECT_EQ(plain.actions(), nullptr);
  auto* download = plain.findChild<AppButton*>("updateDownload");
  ASSERT_TRUE(download);
  QTest::mouseClick(download, Qt::LeftButton);
  EXPECT_EQ(opened, QUrl("https://update.example/setup.exe"));
  EXPECT_TRUE(openUpdatePage("  update.example/x ", [&](const QUrl& u) {
    opened = u;
    return true;
  }));
  EXPECT_EQ(opened, QUrl("https://update.example/x"));
}

TEST_F(UpdateScreens, GrabsOfTheCardInArabicAndFrench) {
  show(UpdateLevel::available);
  // Puts the installer in mid-download without any transfer, so the pictures include the progress
  // bar and the status line.
  installer->restoreState({UpdateInstallPhase::downloading, 0.456, {}});
  for (const char* code : {"ar", "fr"}) {
    (void)language->setLanguageCode(code);
    QWidget page;
    page.resize(520, 420);
    auto* layout = new QVBoxLayout(&page);
    auto* card = new UpdateCard(views(), 18, &page);
    layout->addWidget(card);
    layout->addStretch(1);
    page.show();
    settle();
    // Comparing with a QByteArray compares the characters; `code == "ar"` would compare two
    // pointers.
    EXPECT_TRUE(card->notesText().contains(code == QByteArray("ar") ? QStringLiteral("تحسينات")
                                                                    : QStringLiteral("Améliorations")));
    EXPECT_TRUE(grab(&page, QStringLiteral("update_card_") + code));
  }
}

TEST_F(UpdateScreens, NotesFallBackToArabicThenToTheFirstLanguage) {
  struct Case {
    const char* screen;
    QMap<QString, QString> notes;
    QString shown;
  };
  // Order of choice: the screen's language, then Arabic, then whatever there is. French with
  // Arabic and English notes shows the Arabic, not the English; Arabic with only French notes
  // shows the French; no notes give an empty text.
  const Case cases[] = {
      {"ar", {{"fr", "Corrections"}}, "Corrections"},
      {"fr", {{"ar", QStringLiteral("تحسينات")}, {"en", "Improvements"}}, QStringLiteral("تحسينات")},
      {"en", {{"ar", QStringLiteral("تحسينات")}, {"en", "Improvements"}}, "Improvements"},
      {"fr", {}, QString()},
  };
  for (const Case& c : cases) {
    (void)language->setLanguageCode(c.screen);
    show(UpdateLevel::available, manifest(c.notes));
    UpdateCard card(views(), 0);
    EXPECT_EQ(card.notesText(), c.shown) << c.screen;
  }
}

// A running application with the home screens, the settings hub and the update wiring, for
// checking routes instead of single widgets.
class UpdateApp : public RunningApp {
 public:
  UpdateApp()
      : RunningApp({.size = {1000, 720}, .registerScreens = [](AppComposition& c) {
                      installHomeScreens(c);
                      installSettingsHub(c);
                      installUpdateWiring(c, nullptr, [] { return true; });
                    }}) {}
  // The application's own checker, so a status set on it also reaches the flag the router follows.
  UpdateChecker& checker() { return *updateViews(scope()).checker; }
};

TEST(UpdateRequiredRoute, RequiredLocksEveryRouteAndAvailableLeavesIt) {
  UpdateApp app;
  UpdateStatus required = UpdateStatus::evaluate(AppVersion{3, 1, 4}, manifest());
  // Forced, because 3.1.4 is above the manifest's minimum of 3.0.0 and would evaluate to
  // available.
  required.level = UpdateLevel::required;
  app.checker().setStatus(required);
  ASSERT_TRUE(app.waitFor("/update-required"));
  auto* screen = app.page<UpdateRequiredScreen>();
  ASSERT_TRUE(screen);
  EXPECT_TRUE(screen->hintText().contains("3.1.4") && screen->hintText().contains("3.2.0"))
      << screen->hintText().toStdString();
  ASSERT_TRUE(screen->card()->actions());
  EXPECT_EQ(screen->card()->actions()->onCloseButton(), nullptr);
  // Leaving by hand must end on the same page again while the update is required.
  app.router().go("/start");
  EXPECT_TRUE(app.waitFor("/update-required"));

  for (const char* code : {"ar", "fr"}) {
    (void)app.scope().language().setLanguageCode(code);
    app.router().go("/update-required");
    settle();
    EXPECT_TRUE(grab(&app.window(), QStringLiteral("update_required_") + code));
  }

  UpdateStatus available = required;
  available.level = UpdateLevel::available;
  app.checker().setStatus(available);
  // The flag is read with no wait, so it has to drop within setStatus(); leaving the page is the
  // router's reaction and needs the event loop, hence the wait below.
  EXPECT_FALSE(app.scope().flags().updateRequired.value());
  EXPECT_TRUE(QTest::qWaitFor([&] { return app.location() != "/update-required"; }, 8000));
}

TEST(UpdateRequiredRoute, TheHubShowsTheCardAtItsTop) {
  UpdateApp app;
  // The hub is reached through a real store: standalone start, setup page, store creation, then
  // home. Each wait confirms one stage before the next step relies on it.
  ASSERT_TRUE(app.session().startStandaloneStore().isSuccess());
  ASSERT_TRUE(app.waitFor("/local/setup"));
  auto made = app.session().createStore("Update Shop", "Owner", "owner", "Owner123");
  // Waiting this way keeps events running during the creation; calling result() on an unfinished
  // future would block the thread instead.
  ASSERT_TRUE(QTest::qWaitFor([&] { return made.isFinished(); }, 60000));
  ASSERT_TRUE(made.result().isSuccess());
  app.session().clearPendingRecoveryCode();
  ASSERT_TRUE(app.waitFor("/home"));
  // The level is not forced here: 3.1.4 lies between 3.0.0 and 3.2.0, so it evaluates to
  // available, and the on-close button is expected below.
  UpdateStatus available = UpdateStatus::evaluate(AppVersion{3, 1, 4}, manifest());
  app.checker().setStatus(available);
  for (const char* code : {"ar", "fr"}) {
    (void)app.scope().language().setLanguageCode(code);
    app.router().go("/account");
    ASSERT_TRUE(app.waitFor("/account"));
    settle();
    auto* card = app.find<UpdateCard>();
    ASSERT_TRUE(card && card->actions());
    EXPECT_TRUE(card->actions()->onCloseButton());
    EXPECT_TRUE(grab(&app.window(), QStringLiteral("update_hub_") + code));
  }
  app.checker().setStatus(UpdateStatus{});
}

}  // namespace
}  // namespace pos::test
