// A device linked to the store PC through the screens of two running
// programs: the owner switches sharing on, a second program (a child process
// of this test, with its own data folders) types the address and code, the
// owner allows it in the pair request dialog, the device lands on the linked
// store's sign-in and its tile on the PC shows its version. The LAN pages of
// the PC are real pages, none a "Coming soon" stand-in.

#include "support/running_app.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <iostream>

#include "lan/lan_host.h"
#include "lan/pairing.h"
#include "lan/screens/connect_computer_screen.h"
#include "lan/screens/lan_host_screen.h"
#include "lan/sync/wiring/lan_sync_wiring.h"
#include "lan/wiring/lan_screens_wiring.h"
#include "lan/wiring/lan_wiring.h"
#include "shell/app_flags.h"
#include "shell/i18n/language_notifier.h"
#include "shell/i18n/translate.h"
#include "shell/screens/home_screens.h"
#include "shell/screens/shell_screens.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_text_field.h"
#include "support/screen_support.h"
#include "support/test_main.h"
#include "test_lan_wiring.h"

namespace pos {
namespace {

const QString kVersion = QStringLiteral("9.8.7");

void registerLanApp(AppComposition& c) {
  setAppVersionText(kVersion);  // what each program sends with its requests
  (void)test::installTestLanWiring(c);
  installLanStatusWiring(c);
  (void)installLanSyncWiring(c);
}

class LanApp : public test::RunningApp {
 public:
  LanApp() : RunningApp({.size = {1280, 800}, .registerScreens = registerLanApp}) {}
  PairingWindow& pairing() { return *scope().find<PairingWindow>(); }
  LanHostAccess& access() { return *scope().find<LanHostAccess>(); }
  bool showsPlaceholder() {
    for (PlaceholderScreen* p : window().findChildren<PlaceholderScreen*>())
      if (p->isVisible()) return true;
    return false;
  }
};

void typeField(AppTextField* field, const QString& text) {
  field->lineEdit()->clear();
  QTest::keyClicks(field->lineEdit(), text);
}

// The device's side, a second program started by the test below with the
// address, port and code to typeField.
void deviceSide(const QStringList& target) {
  ASSERT_EQ(target.size(), 3);
  LanApp app;
  app.router().push(QStringLiteral("/start/connect-pc"));
  ASSERT_TRUE(app.waitFor(QStringLiteral("/start/connect-pc")));
  EXPECT_FALSE(app.showsPlaceholder());
  auto* screen = app.page<ConnectComputerScreen>();
  ASSERT_TRUE(screen);
  screen->setMode(ConnectComputerScreen::Mode::manual);
  typeField(screen->addressField(), target[0]);
  typeField(screen->portField(), target[1]);
  typeField(screen->codeField(), target[2]);
  QTest::mouseClick(screen->connectButton(), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return screen->statusText().startsWith(translate(QStringLiteral("lanWaitingApproval"))); }, 10000));
  std::cout << "WAITING " << screen->statusText().toStdString() << std::endl;
  const bool landed = app.waitFor(QStringLiteral("/local/sign-in"), 90000);
  std::cout << "DEVICE-AT " << app.location().toStdString() << " MODE " << static_cast<int>(app.session().state().mode)
            << std::endl;
  ASSERT_TRUE(landed);
  EXPECT_EQ(app.session().state().mode, AppMode::linked);
  EXPECT_TRUE(app.window().grab().save(test::artifactsDir() + QStringLiteral("/lan_e2e_device_signin.png")));
}

[[maybe_unused]] const bool kDeviceSideRegistered = test::registerChildProgram(QStringLiteral("lanDevice"), deviceSide);

TEST(LanEndToEnd, OwnerAllowsADeviceLinkedByAddress) {
  LanApp app;
  ASSERT_TRUE(app.session().startStandaloneStore().isSuccess());
  ASSERT_TRUE(app.waitFor(QStringLiteral("/local/setup")));
  auto made = app.session().createStore(QStringLiteral("Corner Shop"), QStringLiteral("Owner"), QStringLiteral("owner"),
                                        QStringLiteral("Owner-pass-1"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return made.isFinished(); }, 60000));
  ASSERT_TRUE(made.result().isSuccess());
  app.session().clearPendingRecoveryCode();
  ASSERT_TRUE(app.waitFor(QStringLiteral("/home")));

  // The settings path to the sharing page, each page a real one.
  for (const char* route : {"/account/store-settings/relink", "/account/store-settings/device-log"}) {
    app.router().push(QString::fromLatin1(route));
    ASSERT_TRUE(app.waitFor(QString::fromLatin1(route))) << route;
    EXPECT_FALSE(app.showsPlaceholder()) << route;
    app.router().pop();
    ASSERT_TRUE(app.waitFor(QStringLiteral("/home")));
  }
  app.router().push(QStringLiteral("/account/store-settings/lan-host"));
  ASSERT_TRUE(app.waitFor(QStringLiteral("/account/store-settings/lan-host")));
  EXPECT_FALSE(app.showsPlaceholder());
  auto* screen = app.page<LanHostScreen>();
  ASSERT_TRUE(screen);
  ASSERT_TRUE(screen->ownerView());
  LanHost* host = app.access().host;
  ASSERT_TRUE(host);
  if (!host->isHosting()) {
    QTest::mouseClick(screen->sharingSwitch(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return host->isHosting(); }, 10000));
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return app.pairing().pairingCode().size() == 6; }, 5000));
  ASSERT_TRUE(host->boundPort());

  // The device: this test's own program in a second process.
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), home.path());
  env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  QProcess device;
  device.setProcessEnvironment(env);
  device.setProcessChannelMode(QProcess::MergedChannels);
  device.start(QCoreApplication::applicationFilePath(),
               test::childProgramArguments(
                   QStringLiteral("lanDevice"),
                   {QStringLiteral("127.0.0.1"), QString::number(*host->boundPort()), app.pairing().pairingCode()}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return device.state() == QProcess::Running; }, 10000));

  // The owner allows it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->openDialog() && screen->openDialog()->isVisible(); }, 60000))
      << device.readAll().toStdString();
  PairRequestDialog* dialog = screen->openDialog();
  EXPECT_TRUE(dialog->bodyText().contains(verificationCode(host->fingerprint())));
  QTest::mouseClick(dialog->allowButton(), Qt::LeftButton);

  ASSERT_TRUE(QTest::qWaitFor([&] { return device.state() == QProcess::NotRunning; }, 120000));
  const QString output = QString::fromUtf8(device.readAll());
  EXPECT_TRUE(output.contains(QStringLiteral("DEVICE-AT /local/sign-in MODE 2"))) << output.toStdString();
  // The device program ends cleanly, its sync still under way when it closes.
  EXPECT_EQ(device.exitStatus(), QProcess::NormalExit) << output.toStdString();
  EXPECT_EQ(device.exitCode(), 0) << output.toStdString();
  // The device waited with the same verification code the PC shows.
  EXPECT_TRUE(output.contains(verificationCode(host->fingerprint()))) << output.toStdString();

  // Its tile on the PC names its version.
  const QString version = translate(QStringLiteral("lanDeviceVersion")).replace(QStringLiteral("{version}"), kVersion);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        screen->refresh();
        for (const QString& t : screen->texts())
          if (t.contains(version)) return true;
        return false;
      },
      5000))
      << screen->texts().join(QStringLiteral(" | ")).toStdString();
  EXPECT_EQ(app.access().records->loadPairedDevices().size(), 1);
  EXPECT_TRUE(app.window().grab().save(test::artifactsDir() + QStringLiteral("/lan_e2e_host_paired.png")));

  // The sharing page with its paired device, in Arabic and French, wide and narrow.
  for (const char* code : {"ar", "fr"}) {
    (void)app.scope().language().setLanguageCode(QString::fromLatin1(code));
    app.router().pop();
    ASSERT_TRUE(app.waitFor(QStringLiteral("/home")));
    app.router().push(QStringLiteral("/account/store-settings/lan-host"));
    ASSERT_TRUE(app.waitFor(QStringLiteral("/account/store-settings/lan-host")));
    screen = app.page<LanHostScreen>();
    ASSERT_TRUE(screen);
    for (const int width : {1280, 700}) {
      app.window().resize(width, 800);
      EXPECT_TRUE(QTest::qWaitFor([&] { return screen->twoColumns() == (width >= 860); }, 3000));
      test::runPosted();
      EXPECT_TRUE(app.window().grab().save(
          test::artifactsDir() +
          QStringLiteral("/lan_host_%1_%2.png").arg(width >= 860 ? "wide" : "narrow").arg(QLatin1String(code))));
    }
  }
  host->stop();
}

}  // namespace
}  // namespace pos
