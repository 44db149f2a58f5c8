// The network sharing page: who may see it, the switch starting the real
// host on this machine, the pairing code and countdown, the pair request
// dialog answering the real pairing window, the paired devices, and the
// window closing when the page goes. Grabs go to the artifacts folder.

#include "support/running_app.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include "lan/lan_client_api.h"
#include "lan/lan_error.h"
#include "lan/screens/lan_host_screen.h"
#include "lan/wiring/lan_screens_wiring.h"
#include "lan/wiring/lan_wiring.h"
#include "shell/feedback/user_feedback.h"
#include "shell/format/bidi_text.h"
#include "shell/i18n/translate.h"
#include "shell/scope/app_scope.h"
#include "shell/widgets/app_button.h"
#include "support/screen_support.h"
#include "support/test_main.h"
#include "test_lan_wiring.h"
#include "users/session_controller.h"

namespace pos {
namespace {

// Drives the sharing page with a host listening on a free port, while pair requests go directly to
// the pairing window. HostShopApp first creates a store and brings its owner to the home page;
// tests then open the page, switch sharing on, send requests and answer or abandon the dialogs,
// reading the outcome from each request's future. Smaller tests build the screen or dialog from
// prepared input, or call the text helpers alone. Waits keep the event loop running so that
// signals and timers are delivered.
const QString kHostRoute = QStringLiteral("/account/store-settings/lan-host");

class HostShopApp : public test::RunningApp {
 public:
  // The default argument is evaluated at each call, so each app asks for a free port of its own.
  // The wiring lambda captures the parameter and not port_, because the base class is constructed
  // before the members. Both hold the same number, so hostPort() matches what the wiring was
  // given.
  explicit HostShopApp(QSize size, quint16 port = test::freeLanPort())
      : RunningApp({.size = size,
                    .registerScreens = [port](AppComposition& c) { (void)test::installTestLanWiring(c, port); }}),
        port_(port) {
    EXPECT_TRUE(session().startStandaloneStore().isSuccess());
    EXPECT_TRUE(waitFor(QStringLiteral("/local/setup")));
    auto made = session().createStore(QStringLiteral("Shop"), QStringLiteral("Owner"), QStringLiteral("owner"),
                                      QStringLiteral("Owner-pass-1"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return made.isFinished(); }, 60000));
    EXPECT_TRUE(made.result().isSuccess()) << made.result().error().toString().toStdString();
    // Home is waited for after the pending recovery code has been cleared.
    session().clearPendingRecoveryCode();
    EXPECT_TRUE(waitFor(QStringLiteral("/home")));
  }
  // Returns null when the route is not reached in time, so callers assert the result before using
  // it.
  LanHostScreen* openHostPage() {
    router().push(kHostRoute);
    if (!waitFor(kHostRoute)) return nullptr;
    return page<LanHostScreen>();
  }
  // Dereferenced without a check: the LAN wiring must have registered this object in the scope, as
  // the constructor's registerScreens does.
  PairingWindow& pairing() { return *scope().find<PairingWindow>(); }
  LanHostAccess& access() { return *scope().find<LanHostAccess>(); }
  // The only port the host may take.
  quint16 hostPort() const { return port_; }
  // A pair request as a device would send it, with the code on show.
  QFuture<std::pair<int, QJsonObject>> requestPairing(const QString& deviceId, const QString& code) {
    // Calls the pairing window itself, with no network in between. The future stays unfinished
    // while the owner has yet to decide; its pair holds the status, such as 200 when allowed or
    // 403 when refused, and the fields of the reply. A user must be signed in, since the id is
    // read from the session.
    const QJsonObject body{{QStringLiteral("code"), code},
                           {QStringLiteral("deviceId"), deviceId},
                           {QStringLiteral("deviceName"), QStringLiteral("Phone ") + deviceId}};
    // The owner's id is the store's: the host answers only that store's devices.
    return pairing().pair(body, session().state().user->id, QStringLiteral("Shop"), QStringLiteral("127.0.0.1"));
  }

 private:
  quint16 port_;
};

// Saving a pixmap creates no folders, so a missing artifacts folder fails the check.
void saveHostGrab(QWidget* w, const QString& name) {
  EXPECT_TRUE(w->grab().save(test::artifactsDir() + QLatin1Char('/') + name + QStringLiteral(".png")));
}

// Gives up after 3 seconds and then returns whatever the page holds, possibly null, so callers
// have to assert it. Waiting for visibility matters because the tests go on to click the dialog's
// buttons.
PairRequestDialog* waitForDialog(LanHostScreen* screen) {
  (void)QTest::qWaitFor([&] { return screen->openDialog() && screen->openDialog()->isVisible(); }, 3000);
  return screen->openDialog();
}

TEST(LanHostScreen, OnlyTheOwnerOfAStandaloneStoreSeesSharing) {
  struct Case {
    const char* name;
    AppMode mode;
    std::optional<LocalUserRole> role;
  };
  // Each row misses a single condition: the seller has the wrong role, the linked and cloud owners
  // have the wrong mode, and the last has no user at all. A standalone owner would pass all of
  // them.
  const Case cases[] = {
      {"seller", AppMode::standalone, LocalUserRole::cashier},
      {"linked owner", AppMode::linked, LocalUserRole::owner},
      {"cloud owner", AppMode::cloud, LocalUserRole::owner},
      {"nobody", AppMode::standalone, std::nullopt},
  };
  for (const Case& c : cases) {
    LanHostScreenEnv env;
    // The session is the one callback filled in, so the view for others has to be built without
    // help from the rest of the environment.
    env.session = [c] {
      SessionState s;
      s.mode = c.mode;
      if (c.role) {
        LocalUser u;
        u.role = *c.role;
        s.localUser = u;
      }
      return s;
    };
    LanHostScreen screen(env);
    EXPECT_FALSE(screen.ownerView()) << c.name;
    // The switch must not exist at all, which is stricter than being hidden or disabled.
    EXPECT_EQ(screen.sharingSwitch(), nullptr) << c.name;
    const QStringList texts = screen.texts();
    EXPECT_TRUE(texts.contains(translate(QStringLiteral("lanHostOwnerOnly"))))
        << c.name << " " << texts.join("|").toStdString();
    EXPECT_FALSE(texts.contains(translate(QStringLiteral("lanPairedDevices")))) << c.name;
  }
}

// A device's name and address keep their brackets whole inside the Arabic
// sentence, whatever the script of the name; French needs no marks.
TEST(PairRequestDialog, TheDeviceKeepsItsBracketsInArabic) {
  // Locale and layout direction belong to the whole process. They are kept here and put back after
  // the loop, so that later tests do not run in the last case's language.
  const QLocale locale = currentInterfaceLocale();
  const Qt::LayoutDirection direction = QGuiApplication::layoutDirection();
  const QString lri(kLeftToRightIsolate), pdi(kPopDirectionalIsolate);
  struct Case {
    const char* name;
    const char* language;
    QString deviceName;
    QString shown;
  };
  // With a Latin name the whole run, name and bracketed address, is isolated left to right. With
  // an Arabic name the isolate covers the brackets and address alone, and the name stays in the
  // right-to-left flow. The French text has its guillemets directly around the run, so matching it
  // also proves that no mark was put in between.
  const Case cases[] = {
      {"latin_ar", "ar_DZ", QStringLiteral("Pixel 7"), lri + QStringLiteral("Pixel 7 (192.168.1.20)") + pdi},
      {"arabic_ar", "ar_DZ", QStringLiteral("هاتف سارة"),
       QStringLiteral("هاتف سارة ") + lri + QStringLiteral("(192.168.1.20)") + pdi},
      {"latin_fr", "fr_FR", QStringLiteral("Pixel 7"), QStringLiteral("« Pixel 7 (192.168.1.20) »")},
  };
  for (const Case& c : cases) {
    const QLocale language(QString::fromLatin1(c.language));
    setInterfaceLocale(language);
    QGuiApplication::setLayoutDirection(language.textDirection());
    PairRequest request;
    request.number = 1;
    request.deviceName = c.deviceName;
    request.remoteAddress = QStringLiteral("192.168.1.20");
    PairRequestDialog dialog(request, {}, nullptr);
    EXPECT_TRUE(dialog.bodyText().contains(c.shown)) << c.name << ": " << dialog.bodyText().toStdString();
    // The quotes belong to the sentence, outside the run.
    EXPECT_FALSE(dialog.bodyText().contains(lri + QChar(0x00AB))) << c.name;
    // The dialog is never shown, so it is given its preferred size by hand before the picture is
    // taken.
    dialog.resize(dialog.sizeHint());
    saveHostGrab(&dialog, QStringLiteral("lan_pair_request_") + QString::fromLatin1(c.name));
  }
  setInterfaceLocale(locale);
  QGuiApplication::setLayoutDirection(direction);
}

TEST(LanHostScreen, CountdownVersionsAndNetworkNames) {
  // One moment is passed to each call, so the results do not depend on how long the test takes.
  const QDateTime now = QDateTime::currentDateTime();
  EXPECT_EQ(pairingSecondsLeft(now.addSecs(-5), now), 0);
  EXPECT_EQ(pairingSecondsLeft(now, now), 0);
  // Parts of a second round up, so 1200 ms counts as 2 and the display reaches 0 only when the
  // time is over. Past and invalid times give 0, and 90 seconds is capped at 30.
  EXPECT_EQ(pairingSecondsLeft(now.addMSecs(1200), now), 2);
  EXPECT_EQ(pairingSecondsLeft(now.addSecs(90), now), 30);
  EXPECT_EQ(pairingSecondsLeft(QDateTime(), now), 0);

  const QString needs = translate(QStringLiteral("lanDeviceNeedsUpdate"));
  const QString newer = translate(QStringLiteral("lanDeviceNewerThanComputer"));
  // The second value decides the ending: 0 asks for an update, 2 says the device is newer than the
  // computer, and 1 adds no warning sign (U+26A0). An empty version text gets a sentence of its
  // own, even with 1.
  EXPECT_TRUE(deviceVersionText({QStringLiteral("2.1"), 0}).endsWith(needs));
  EXPECT_TRUE(deviceVersionText({QStringLiteral("2.1"), 2}).endsWith(newer));
  const QString current = deviceVersionText({QStringLiteral("2.1"), 1});
  EXPECT_TRUE(current.contains(QStringLiteral("2.1")));
  EXPECT_FALSE(current.contains(QChar(0x26A0)));
  EXPECT_EQ(deviceVersionText({QString(), 1}), translate(QStringLiteral("lanDeviceVersionOld")));

  EXPECT_EQ(lastSeenText(std::nullopt), translate(QStringLiteral("notSeenYet")));
  EXPECT_TRUE(lastSeenText(QDateTime(QDate(2026, 1, 2), QTime(9, 5))).endsWith(QStringLiteral("2026-01-02 09:05")));

  // The first argument is the program's exit code. Windows line ends and surrounding spaces are
  // trimmed and blank lines dropped; a code other than 0 discards the output even when it holds a
  // name.
  EXPECT_EQ(parsePublicNetworkNames(0, "Cafe Wifi\r\n  Home \n\n"), (QStringList{"Cafe Wifi", "Home"}));
  EXPECT_TRUE(parsePublicNetworkNames(1, "Cafe Wifi\n").isEmpty());
}

TEST(LanHostScreen, OwnerSharesPairsADeviceAndLeavingClosesPairing) {
  HostShopApp app({1280, 800});
  LanHostScreen* screen = app.openHostPage();
  ASSERT_TRUE(screen);
  ASSERT_TRUE(screen->ownerView());
  EXPECT_TRUE(screen->twoColumns());
  test::runPosted();

  // Sharing off: no pairing panel nor addresses, the devices card is there.
  if (app.access().host->isHosting()) {
    // The host may already be running when the page opens, so it is stopped first to give the
    // checks below a known start.
    QTest::mouseClick(screen->sharingSwitch(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.access().host->isHosting(); }, 5000));
  }
  screen->refresh();
  (void)test::waitUntil([&] { return screen->texts().contains(translate(QStringLiteral("lanHostStopped"))); }, 3000);
  QStringList texts = screen->texts();
  EXPECT_TRUE(texts.contains(translate(QStringLiteral("lanHostStopped"))));
  EXPECT_TRUE(texts.contains(translate(QStringLiteral("lanNoPairedDevices"))));
  EXPECT_FALSE(texts.contains(translate(QStringLiteral("lanPairingCode"))));
  EXPECT_FALSE(texts.contains(translate(QStringLiteral("lanFirewallHint"))));

  QTest::mouseClick(screen->sharingSwitch(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return app.access().host->isHosting(); }, 10000));
  // Hosting can begin before the page has finished handling the switch, so the test also waits
  // until the switch can be used again.
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->sharingSwitch()->isEnabled(); }, 5000));
  screen->refresh();
  (void)test::waitUntil([&] { return screen->texts().contains(translate(QStringLiteral("lanHostRunning"))); }, 3000);
  EXPECT_TRUE(screen->sharingSwitch()->isChecked());
  texts = screen->texts();
  EXPECT_TRUE(texts.contains(translate(QStringLiteral("lanHostRunning"))));
  const QString code = app.pairing().pairingCode();
  ASSERT_EQ(code.size(), 6);
  // The code is shown in two groups of three: 123456 would read "123 456".
  EXPECT_TRUE(texts.contains(code.left(3) + QLatin1Char(' ') + code.mid(3)));
  const QRegularExpression countdown(QStringLiteral("(\\d+)"));
  auto* countdownLabel = screen->findChild<QLabel*>(QStringLiteral("countdown"));
  ASSERT_TRUE(countdownLabel);
  const int left = countdown.match(countdownLabel->text()).captured(1).toInt();
  // The moment within the countdown is unknown, so any value from 0 to the 30-second cap is
  // accepted.
  EXPECT_GE(left, 0);
  EXPECT_LE(left, 30);
  saveHostGrab(app.window().centralWidget(), QStringLiteral("lan_host_wide"));

  // A request opens the dialog; allowing pairs the device.
  auto first = app.requestPairing(QStringLiteral("phone-1"), code);
  PairRequestDialog* dialog = waitForDialog(screen);
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->bodyText().contains(QStringLiteral("Phone phone-1 (127.0.0.1)")))
      << dialog->bodyText().toStdString();
  saveHostGrab(dialog, QStringLiteral("lan_pair_request"));
  QTest::mouseClick(dialog->allowButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return first.isFinished(); }, 5000));
  EXPECT_EQ(first.result().first, 200);
  screen->refresh();
  (void)test::waitUntil([&] { return screen->texts().contains(QStringLiteral("Phone phone-1")); }, 3000);
  texts = screen->texts();
  EXPECT_TRUE(texts.contains(QStringLiteral("Phone phone-1"))) << texts.join("|").toStdString();
  EXPECT_TRUE(texts.contains(translate(QStringLiteral("notSeenYet"))));

  // The paired device's own request is answered until the owner revokes it.
  const QJsonObject paired = first.result().second;
  // Built from the pairing reply, as a device would do it: the token tells the host who is asking
  // and the fingerprint which host to expect. The port comes from the host, which is really
  // listening.
  HostLink link;
  link.address = QStringLiteral("127.0.0.1");
  link.port = *app.access().host->boundPort();
  link.token = paired.value(QStringLiteral("token")).toString();
  link.fingerprint = paired.value(QStringLiteral("fingerprint")).toString();
  LanClientApi device(QStringLiteral("3.1.4"));
  // Shows that the token works while the device is paired, so the failure after revoking can be
  // put down to the revocation.
  auto before = device.requestDeviceCode(link);
  ASSERT_TRUE(QTest::qWaitFor([&] { return before.isFinished(); }, 10000));
  EXPECT_TRUE(before.result().isSuccess()) << before.result().error().toString().toStdString();
  // Found by name alone, which is enough because one device is paired at this point.
  auto* revoke = screen->findChild<AppButton*>(QStringLiteral("revoke"));
  ASSERT_TRUE(revoke);
  QTest::mouseClick(revoke, Qt::LeftButton);
  AppDialog* confirm = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (confirm = app.window().findChild<AppDialog*>()) != nullptr; }, 3000));
  auto* yes = confirm->findChild<QPushButton*>(QStringLiteral("secondAction"));
  ASSERT_TRUE(yes);
  QTest::mouseClick(yes, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return app.access().records->loadPairedDevices().isEmpty(); }, 3000));
  // The same link is used again: only the host's record of the device has changed in between.
  auto after = device.requestDeviceCode(link);
  ASSERT_TRUE(QTest::qWaitFor([&] { return after.isFinished(); }, 10000));
  ASSERT_TRUE(after.result().isFailure());
  EXPECT_EQ(lanErrorOf(after.result().error()), std::optional(LanError::unauthorized))
      << after.result().error().toString().toStdString();

  // A request decided elsewhere (as when it expires) closes its dialog unanswered.
  auto second = app.requestPairing(QStringLiteral("phone-2"), app.pairing().pairingCode());
  // A QPointer turns null when the dialog is deleted, so the wait below can accept either a hidden
  // or a destroyed dialog without touching freed memory.
  QPointer<PairRequestDialog> stale = waitForDialog(screen);
  ASSERT_TRUE(stale);
  ASSERT_TRUE(app.pairing().pendingRequest());
  // Decides the request by its number, past the dialog, which then has to close by itself. The
  // device receives 403, as with a refusal.
  app.pairing().decidePairRequest(app.pairing().pendingRequest()->number, false, false);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !stale || !stale->isVisible(); }, 3000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return second.isFinished(); }, 5000));
  EXPECT_EQ(second.result().first, 403);

  // Narrow: one column.
  app.window().resize(700, 800);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->twoColumns(); }, 3000));
  test::runPosted();
  saveHostGrab(app.window().centralWidget(), QStringLiteral("lan_host_narrow"));

  // Leaving refuses the waiting request; later attempts find pairing closed.
  auto third = app.requestPairing(QStringLiteral("phone-3"), app.pairing().pairingCode());
  ASSERT_TRUE(waitForDialog(screen));
  // The dialog is still unanswered here; leaving the page has to finish the waiting request, or
  // the device would be left without a reply.
  app.router().pop();
  ASSERT_TRUE(QTest::qWaitFor([&] { return third.isFinished(); }, 5000));
  EXPECT_EQ(third.result().first, 403);
  auto late = app.requestPairing(QStringLiteral("phone-4"), app.pairing().pairingCode());
  ASSERT_TRUE(QTest::qWaitFor([&] { return late.isFinished(); }, 5000));
  EXPECT_EQ(late.result().second.value(QStringLiteral("error")).toString(), QStringLiteral("pairing_closed"));

  // Leaving and coming straight back: the page that left does not close the
  // window the new page opened.
  ASSERT_TRUE(app.openHostPage());
  ASSERT_TRUE(QTest::qWaitFor([&] { return app.pairing().isOpen(); }, 3000));
  // Nothing is waited for between pop and push, so the old page's delayed closing can fall after
  // the new page has opened the window.
  app.router().pop();
  app.router().push(kHostRoute);
  ASSERT_TRUE(app.waitFor(kHostRoute));
  test::runPosted();  // the page that left closes pairing, if still its own, on a zero-delay timer
  EXPECT_TRUE(app.pairing().isOpen());
  app.access().host->stop();
}

// The check runs the program without a thread waiting on it: a "powershell"
// printing two names gives them; no such program gives none.
// Every sharing port taken by another program: the page says so in the
// person's words (never the socket's text) and sharing stays off.
TEST(LanHostScreen, PortsTakenByAnotherProgramAreSaidInWords) {
  HostShopApp app({1280, 800});
  LanHostScreen* screen = app.openHostPage();
  ASSERT_TRUE(screen);
  ASSERT_TRUE(screen->ownerView());
  // A host that is already sharing would hold the port itself, so it has to stop before the port
  // can be occupied.
  if (app.access().host->isHosting()) {
    QTest::mouseClick(screen->sharingSwitch(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.access().host->isHosting(); }, 5000));
  }
  // Listens on the address and port the host would use, so that the host's own attempt collides.
  // It lives to the end of the test and keeps the port taken throughout.
  QTcpServer taken;
  (void)taken.listen(LanHostConfig().bindAddress, app.hostPort());  // may be taken already: as good
  auto* line = screen->findChild<QLabel*>(QStringLiteral("statusLine"));
  ASSERT_TRUE(line);
  QTest::mouseClick(screen->sharingSwitch(), Qt::LeftButton);
  const QString expected = translate(QStringLiteral("lanHostStartFailed")) + QLatin1Char('\n') +
                           translate(QStringLiteral("lanHostError_noFreePort"));
  // The whole text is compared, so a socket message added to the two translated lines would fail
  // the test.
  ASSERT_TRUE(QTest::qWaitFor([&] { return line->text() == expected; }, 10000)) << line->text().toStdString();
  EXPECT_TRUE(line->isVisibleTo(screen));
  EXPECT_TRUE(screen->texts().contains(expected));
  EXPECT_FALSE(app.access().host->isHosting());
  saveHostGrab(app.window().centralWidget(), QStringLiteral("lan_host_ports_taken"));
}

TEST(LanHostScreen, PublicNetworkCheckAnswersThroughTheProcess) {
  QTemporaryDir bin;
  ASSERT_TRUE(bin.isValid());
  // PATH belongs to the whole process, so it is kept here and restored after the loop.
  const QByteArray oldPath = qgetenv("PATH");
  struct Case {
    const char* name;
    bool withProgram;
    QStringList names;
  };
  for (const Case& c : {Case{"program", true, {"Cafe Wifi", "Airport"}}, Case{"no program", false, {}}}) {
    SCOPED_TRACE(c.name);
    QFile script(bin.filePath(QStringLiteral("powershell")));
    if (c.withProgram) {
      ASSERT_TRUE(script.open(QIODevice::WriteOnly));
      // The doubled backslashes reach the script as \n, which the shell's printf turns into line
      // breaks, giving one name per line.
      script.write("#!/bin/sh\nprintf 'Cafe Wifi\\nAirport\\n'\n");
      script.close();
      script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
      // The temporary folder comes first, so this script is found before any installed program of
      // the same name.
      qputenv("PATH", bin.path().toUtf8() + ":" + oldPath);
    } else {
      script.remove();
      // PATH holds just the temporary folder, now without the script, so an installed powershell
      // is not found through it either.
      qputenv("PATH", bin.path().toUtf8());
    }
    QFuture<QStringList> found = findPublicNetworksWithPowershell();
    // The wait runs the event loop so that the process can report its end. The ASSERT below
    // matters because result() blocks on an unfinished future.
    EXPECT_TRUE(QTest::qWaitFor([&] { return found.isFinished(); }, 5000));
    ASSERT_TRUE(found.isFinished());
    EXPECT_EQ(found.result(), c.names);
  }
  qputenv("PATH", oldPath);
}

TEST(LanHostScreen, PublicNetworkNamesAreJoined) {
  test::RunningApp app(
      {.size = {1280, 800}, .registerScreens = [](AppComposition& c) { (void)test::installTestLanWiring(c); }});
  auto* access = app.scope().find<LanHostAccess>().get();
  LanHost* host = access->host;
  ASSERT_TRUE(host);
  auto started = host->start(QStringLiteral("store"), QStringLiteral("Shop"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return started.isFinished(); }, 10000));
  ASSERT_TRUE(started.result().isSuccess()) << started.result().error().toString().toStdString();
  // Starts from the app's real environment, so the host is the one started above, then replaces
  // two callbacks: the session, to present a standalone owner, and the network search, to give
  // fixed names at once.
  LanHostScreenEnv env = lanHostScreenEnv(app.scope());
  env.session = [] {
    SessionState s;
    s.mode = AppMode::standalone;
    LocalUser owner;
    owner.role = LocalUserRole::owner;
    s.localUser = owner;
    return s;
  };
  env.findPublicNetworks = [] { return QtFuture::makeReadyFuture(QStringList{"Cafe Wifi", "Airport"}); };
  LanHostScreen screen(env);
  screen.resize(1000, 800);
  screen.show();
  // Two names are joined by the Arabic comma (U+060C) and a space to fill the single {name} place.
  const QString hint = translate(QStringLiteral("lanPublicNetworkHint"))
                           .replace(QStringLiteral("{name}"), QStringLiteral("Cafe Wifi\u060C Airport"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return screen.texts().contains(hint); }, 3000))
      << screen.texts().join("|").toStdString();
  // The test started this host itself, not through the page's switch, so it also stops it.
  host->stop();
}

}  // namespace
}  // namespace pos
