// The link page with recorded services: the typed form's checks, the port
// default, the waiting texts with the verification code, back blocked while
// waiting, QR payloads with and without a pinned certificate, a relink, the
// failure texts; and the LAN pages on their routes of the running program.

#include "support/running_app.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPromise>
#include <QRegularExpression>
#include <QTest>
#include <memory>

#include "lan/lan_error.h"
#include "lan/pairing.h"
#include "lan/screens/connect_computer_screen.h"
#include "lan/screens/lan_host_screen.h"
#include "lan/wiring/lan_wiring.h"
#include "shell/i18n/language_notifier.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_text_field.h"
#include "support/screen_support.h"
#include "support/test_main.h"
#include "test_lan_wiring.h"

namespace pos {
namespace {

// The fake services return this one fingerprint and the tests derive the expected verification
// code from it, so the two sides have to agree.
const QString kFingerprint = QStringLiteral("ab12cd34ef56ab12cd34ef56ab12cd34ef56ab12cd34ef56ab12cd34ef56ab12");

// Keeps what the screen asked of its services. The environment's functions hold a reference to it,
// so it has to be declared before the screen and outlive it.
struct ConnectRecorded {
  QList<std::pair<QString, int>> infos;
  QList<QStringList> probes;
  struct Link {
    QString address, code, fingerprint, secret;
    int port = 0;
  };
  QList<Link> links;
  // The answer to the newest link request, null until the screen has asked for one.
  std::shared_ptr<QPromise<Result<Unit>>> pending;
  int backs = 0;
  int relinked = 0;
};

// Builds services that answer searches and host queries at once but leave a link request open, so
// that a test decides when the owner answers. No scanner is set, which makes this a device without
// a camera.
ConnectComputerEnv connectEnv(ConnectRecorded& r, bool relink = false) {
  ConnectComputerEnv env;
  env.relink = relink;
  env.search = [] { return QtFuture::makeReadyFuture(QList<DiscoveredHost>{}); };
  env.fetchInfo = [&r](const QString& address, int port) {
    r.infos << std::make_pair(address, port);
    DiscoveredHost host;
    host.address = address;
    host.port = port;
    host.fingerprint = kFingerprint;
    return QtFuture::makeReadyFuture(Result<DiscoveredHost>(Success<DiscoveredHost>(host)));
  };
  // The first address is taken as the one that answered, whatever fingerprint is asked for. With
  // an empty list value(0) gives an empty string instead of failing.
  env.probeQrAddresses = [&r](const QStringList& addresses, int port, const std::optional<QString>&) {
    r.probes << addresses;
    DiscoveredHost host;
    host.address = addresses.value(0);
    host.port = port;
    host.fingerprint = kFingerprint;
    return QtFuture::makeReadyFuture(Result<DiscoveredHost>(Success<DiscoveredHost>(host)));
  };
  env.link = [&r](const QString& address, const QString& code, const QString& fingerprint, int port,
                  const QString& secret) {
    r.links << ConnectRecorded::Link{address, code, fingerprint, secret, port};
    // Each request gets a new promise, kept in the record because a QPromise destroyed before it
    // finishes cancels its future. Until finish() is called the screen stays in its waiting state.
    r.pending = std::make_shared<QPromise<Result<Unit>>>();
    r.pending->start();
    return r.pending->future();
  };
  env.afterRelink = [&r] { ++r.relinked; };
  env.back = [&r] { ++r.backs; };
  return env;
}

// Plays the owner's answer. A link request must have been made first, since pending is null before
// that, and the result has to be added before the promise is finished.
void finish(ConnectRecorded& r, Result<Unit> result) {
  r.pending->addResult(result);
  r.pending->finish();
  test::runPosted();  // the screen's continuation of the answer
}

// The text goes in as key presses, so it passes the field's own input checks as a user's typing
// does. An empty text just leaves the field cleared.
void typeInto(AppTextField* field, const QString& text) {
  field->lineEdit()->clear();
  if (!text.isEmpty()) QTest::keyClicks(field->lineEdit(), text);
}

// Follows one typed link from a refused form through the waiting state to a rejection, and checks
// at each stage whether the services were called and whether back works.
TEST(ConnectComputerScreen, TypedFormChecksCodeAndUsesTheDefaultPort) {
  ConnectRecorded r;
  ConnectComputerScreen screen(connectEnv(r));
  screen.resize(480, 800);
  screen.show();
  screen.setMode(ConnectComputerScreen::Mode::manual);
  typeInto(screen.addressField(), QStringLiteral("127.0.0.1"));
  // The port is left empty on purpose: the request below must then go to 47321.
  typeInto(screen.portField(), QString());
  // Five digits, one short of a full code.
  typeInto(screen.codeField(), QStringLiteral("12345"));
  QTest::mouseClick(screen.connectButton(), Qt::LeftButton);
  EXPECT_EQ(screen.errorText(), translate(QStringLiteral("lanFillAddressAndCode")));
  // The form is checked before anything is sent, so neither the host query nor the link has
  // happened.
  EXPECT_TRUE(r.infos.isEmpty());
  EXPECT_TRUE(r.links.isEmpty());

  typeInto(screen.codeField(), QStringLiteral("123456"));
  QTest::mouseClick(screen.connectButton(), Qt::LeftButton);
  (void)test::waitUntil([&] { return !r.links.isEmpty(); }, 3000);
  // The host is queried before the link, because the link request needs the fingerprint that the
  // query returns.
  ASSERT_EQ(r.infos.size(), 1);
  EXPECT_EQ(r.infos[0], std::make_pair(QStringLiteral("127.0.0.1"), 47321));
  ASSERT_EQ(r.links.size(), 1);
  EXPECT_EQ(r.links[0].code, QStringLiteral("123456"));
  EXPECT_EQ(r.links[0].port, 47321);
  EXPECT_EQ(r.links[0].fingerprint, kFingerprint);
  const QString code = verificationCode(kFingerprint);
  // The code is compared by eye, so its form is fixed: two groups of four capitals or digits with
  // a dash between them.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Z0-9]{4}-[A-Z0-9]{4}$")).match(code).hasMatch())
      << code.toStdString();
  EXPECT_TRUE(screen.statusText().startsWith(translate(QStringLiteral("lanWaitingApproval"))));
  EXPECT_TRUE(screen.statusText().contains(code));
  // The link promise is still open, and this busy state is what blocks back below.
  EXPECT_TRUE(screen.isBusy());
  // The folder has to exist before the image is saved, as QPixmap::save does not create it.
  EXPECT_TRUE(QDir().mkpath(test::artifactsDir()));
  EXPECT_TRUE(screen.grab().save(test::artifactsDir() + QStringLiteral("/lan_connect_waiting.png")));

  // Back does nothing while the owner decides.
  screen.goBack();
  EXPECT_EQ(r.backs, 0);

  // A refusal shows its text and leaves the form as it was.
  finish(r, Result<Unit>::failure(lanError(LanError::rejected)));
  EXPECT_FALSE(screen.isBusy());
  EXPECT_EQ(screen.errorText(), translate(QStringLiteral("lanError_rejected")));
  // The typed code survives the refusal, so the user can correct it or try again without filling
  // in the form anew.
  EXPECT_EQ(screen.codeField()->text(), QStringLiteral("123456"));
  // The same call that did nothing while waiting now leaves the page, because the answer ended the
  // busy state.
  screen.goBack();
  EXPECT_EQ(r.backs, 1);
}

// A QR code that carries the fingerprint already ties the link to one certificate. Without it the
// user has to compare the verification code, so only then is it shown.
TEST(ConnectComputerScreen, QrPayloadShowsTheVerificationOnlyWhenNotPinned) {
  struct Case {
    const char* name;
    QString fingerprint;
    bool hint;
  };
  const Case cases[] = {{"pinned", kFingerprint, false}, {"unpinned", QString(), true}};
  for (const Case& c : cases) {
    // A new record and screen for each case, so that a link from the first cannot satisfy the wait
    // of the second.
    ConnectRecorded r;
    ConnectComputerScreen screen(connectEnv(r));
    screen.setMode(ConnectComputerScreen::Mode::qr);
    screen.qrField()->setText(buildQrLinkPayload(QStringLiteral("654321"), c.fingerprint, {QStringLiteral("10.0.0.5")},
                                                 47323, QStringLiteral("s3cr3t")));
    screen.connectQrText();
    (void)test::waitUntil([&] { return !r.links.isEmpty(); }, 3000);
    ASSERT_EQ(r.links.size(), 1) << c.name;
    // This is the address the probe returned, which the fake takes from the front of the payload's
    // list.
    EXPECT_EQ(r.links[0].address, QStringLiteral("10.0.0.5")) << c.name;
    EXPECT_EQ(r.links[0].port, 47323) << c.name;
    EXPECT_EQ(r.links[0].secret, QStringLiteral("s3cr3t")) << c.name;
    EXPECT_TRUE(screen.statusText().startsWith(translate(QStringLiteral("lanWaitingApproval")))) << c.name;
    // The host's fingerprint is the same in both cases; only its presence in the payload decides
    // whether the code appears.
    EXPECT_EQ(screen.statusText().contains(verificationCode(kFingerprint)), c.hint) << c.name;
    finish(r, Success());
  }
}

TEST(ConnectComputerScreen, RelinkStartsASyncAndCloses) {
  ConnectRecorded r;
  ConnectComputerScreen screen(connectEnv(r, true));
  screen.setMode(ConnectComputerScreen::Mode::manual);
  screen.addressField()->setText(QStringLiteral("192.168.1.10"));
  screen.portField()->setText(QStringLiteral("47325"));
  screen.codeField()->setText(QStringLiteral("111222"));
  // Called directly because the screen is not shown here. The fields are filled with setText for
  // the same reason.
  screen.connectManual();
  (void)test::waitUntil([&] { return !r.links.isEmpty(); }, 3000);
  ASSERT_EQ(r.links.size(), 1);
  EXPECT_EQ(r.links[0].port, 47325);
  finish(r, Success());
  // Success on a relink runs afterRelink once and then closes the page once, without a further
  // step by the user.
  EXPECT_EQ(r.relinked, 1);
  EXPECT_EQ(r.backs, 1);
}

// Stands in for the camera. It counts starts in an int owned by the test, because the scanner
// itself belongs to the screen, and it sends codes only when feed is called.
class FakeScanner : public BarcodeSource {
 public:
  explicit FakeScanner(int* starts) : starts_(starts) {}
  bool available() const override { return true; }
  void start() override { ++*starts_; }
  void stop() override {}
  // The codes go out as one batch and the signal is emitted directly, so slots connected directly
  // run before this returns.
  void feed(const QStringList& codes) { emit detected(codes); }

 private:
  int* starts_;
};

TEST(ConnectComputerScreen, QrTileOnlyWithACameraAndScannedCodesLinkOnce) {
  ConnectRecorded r;
  // This environment has no scanner function, and that alone hides the QR tile.
  ConnectComputerScreen noCamera(connectEnv(r));
  EXPECT_FALSE(noCamera.hasQrTile());

  int starts = 0;
  // The screen owns the scanner, so the test only watches it: a QPointer turns null when the
  // object is destroyed instead of dangling.
  QPointer<FakeScanner> scanner;
  ConnectComputerEnv env = connectEnv(r);
  // A function rather than a finished scanner, so the screen can put off making it until the
  // camera is needed.
  env.scanner = [&]() -> std::unique_ptr<BarcodeSource> {
    auto made = std::make_unique<FakeScanner>(&starts);
    scanner = made.get();
    return made;
  };
  ConnectComputerScreen screen(env);
  EXPECT_TRUE(screen.hasQrTile());
  EXPECT_FALSE(scanner);  // made when the QR mode is first chosen
  screen.setMode(ConnectComputerScreen::Mode::qr);
  ASSERT_TRUE(scanner);
  EXPECT_EQ(starts, 1);

  const QString payload = buildQrLinkPayload(QStringLiteral("246810"), kFingerprint, {QStringLiteral("10.0.0.7")},
                                             47321, QStringLiteral("k3y"));
  // A product barcode comes first in the batch. The screen has to pass over it and find the link
  // payload behind it.
  scanner->feed({QStringLiteral("6130000000017"), payload});
  (void)test::waitUntil([&] { return !r.links.isEmpty(); }, 3000);
  ASSERT_EQ(r.links.size(), 1);
  EXPECT_EQ(r.links[0].code, QStringLiteral("246810"));
  EXPECT_EQ(r.links[0].address, QStringLiteral("10.0.0.7"));
  // A second code while the first is handled is ignored.
  scanner->feed({payload});
  test::runPosted();  // handled at once, were it not ignored
  EXPECT_EQ(r.links.size(), 1);
  // After a failure the next code is handled again.
  finish(r, Result<Unit>::failure(lanError(LanError::invalidCode)));
  EXPECT_EQ(screen.errorText(), translate(QStringLiteral("lanError_invalidCode")));
  // The same payload is sent again and must be accepted: a code that failed is not remembered as
  // already used.
  scanner->feed({payload});
  (void)test::waitUntil([&] { return r.links.size() == 2; }, 3000);
  // The wait above discards its result, so this check is what fails if the second link never came.
  EXPECT_EQ(r.links.size(), 2);
  finish(r, Success());
}

// Goes from a search result through the tile and the code dialog to the link. The dialog opens
// only after the host has been queried, because its hint needs the fingerprint.
TEST(ConnectComputerScreen, AFoundComputerAsksItsCodeInADialog) {
  ConnectRecorded r;
  ConnectComputerEnv env = connectEnv(r);
  DiscoveredHost found;
  found.address = QStringLiteral("192.168.1.20");
  found.port = 47322;
  found.storeName = QStringLiteral("Corner Shop");
  // Replaces the empty search with one that finds a single computer. Only this result carries the
  // store name.
  env.search = [found] { return QtFuture::makeReadyFuture(QList<DiscoveredHost>{found}); };
  ConnectComputerScreen screen(env);
  screen.resize(480, 800);
  screen.show();
  screen.startSearch();
  (void)test::waitUntil([&] { return test::showsText(&screen, QStringLiteral("Corner Shop")); }, 3000);
  AppButton* tile = nullptr;
  for (AppButton* b : screen.findChildren<AppButton*>())
    if (b->text().contains(QStringLiteral("Corner Shop"))) tile = b;
  // Stops here if no tile shows the name, since the click below needs a real button.
  ASSERT_TRUE(tile);
  QTest::mouseClick(tile, Qt::LeftButton);
  // The dialog appears after the click has been handled, so the pointer is tested on each round
  // and used only once it is set and visible.
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen.codeDialog() && screen.codeDialog()->isVisible(); }, 2000));
  PairingCodeDialog* dialog = screen.codeDialog();
  ASSERT_EQ(r.infos.size(), 1);
  EXPECT_EQ(r.infos[0], std::make_pair(QStringLiteral("192.168.1.20"), 47322));
  // connectEnv's info carries no store name: the title falls back to the address.
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("192.168.1.20"));
  auto* hint = dialog->findChild<QLabel*>(QStringLiteral("verifyHint"));
  ASSERT_TRUE(hint);
  EXPECT_TRUE(hint->text().contains(verificationCode(kFingerprint)));
  EXPECT_TRUE(dialog->grab().save(test::artifactsDir() + QStringLiteral("/lan_pairing_code_dialog.png")));
  typeInto(dialog->codeField(), QStringLiteral("13579"));
  // Sent straight to the line edit because typeInto would clear it first. 13579 takes the 2 as its
  // sixth digit and becomes 135792; the 4 no longer fits.
  QTest::keyClicks(dialog->codeField()->lineEdit(), QStringLiteral("24"));  // the seventh digit is refused
  EXPECT_EQ(dialog->code(), QStringLiteral("135792"));
  QTest::mouseClick(dialog->connectButton(), Qt::LeftButton);
  (void)test::waitUntil([&] { return !r.links.isEmpty(); }, 3000);
  ASSERT_EQ(r.links.size(), 1);
  EXPECT_EQ(r.links[0].code, QStringLiteral("135792"));
  // The link uses the port the computer was found on, 47322, and not the default of the typed
  // form.
  EXPECT_EQ(r.links[0].port, 47322);
  EXPECT_TRUE(screen.statusText().contains(verificationCode(kFingerprint)));
  finish(r, Success());
}

// The code dialog over a device's 1280x720 window, in each language: the
// sentence saying where the code is shows whole (wrapped under the field,
// every line inside the dialog), and nothing is cut in the field itself.
TEST(PairingCodeDialog, ItsTextsShowWholeOverA1280x720Window) {
  QWidget window;
  window.resize(1280, 720);
  window.show();
  for (const char* code : {"en", "fr", "ar"}) {
    SCOPED_TRACE(code);
    // The language is set before the dialog is built, so that its texts are made in that language.
    setInterfaceLocale(QLocale(QString::fromLatin1(code)));
    PairingCodeDialog dialog(QStringLiteral("Corner Shop"), verificationCode(kFingerprint), &window);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The layout has to be finished before any size is measured.
    test::settle();
    auto* help = dialog.codeField()->findChild<QLabel*>(QStringLiteral("fieldHelp"));
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->text(), translate("lanCodeOnComputer"));
    // heightForWidth is the height the text needs when wrapped at the present width. If a sentence
    // takes two lines there, a label only one line high would fail.
    EXPECT_GE(help->height(), help->heightForWidth(help->width())) << "a line of the sentence is cut off";
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
      // Hidden labels are skipped, since their size and place say nothing about what the user
      // sees.
      if (!label->isVisible()) continue;
      SCOPED_TRACE(label->text().toStdString());
      // A label's position is relative to its parent, which may be nested, so it is mapped to the
      // dialog before the comparison.
      const QRect inDialog(label->mapTo(&dialog, QPoint(0, 0)), label->size());
      EXPECT_TRUE(dialog.rect().contains(inDialog)) << "out of the dialog";
      // A wrapped text is cut when the label is too low, a single line when it is too narrow, so
      // each is measured in its own direction.
      if (label->wordWrap()) {
        EXPECT_GE(label->height(), label->heightForWidth(label->width()));
      }
      else EXPECT_LE(label->sizeHint().width(), label->width());
    }
    QLineEdit* edit = dialog.codeField()->lineEdit();
    EXPECT_LE(edit->fontMetrics().horizontalAdvance(edit->placeholderText()), edit->width())
        << "the placeholder is cut";
    EXPECT_TRUE(test::grab(&dialog, QStringLiteral("lan_pairing_code_dialog_1280_%1").arg(QString::fromLatin1(code))));
  }
  // The language holds for the whole process, so English is put back for the tests that run
  // afterwards.
  setInterfaceLocale(QLocale(QLocale::English));
}

TEST(ConnectComputerScreen, LanPagesAreOnTheirRoutes) {
  // Starts the whole program with the LAN parts wired for tests, so the pages are reached through
  // the router instead of being built by hand.
  test::RunningApp app(
      {.size = {1100, 800}, .registerScreens = [](AppComposition& c) { (void)test::installTestLanWiring(c); }});
  app.router().push(QStringLiteral("/start/connect-pc"));
  ASSERT_TRUE(app.waitFor(QStringLiteral("/start/connect-pc")));
  auto* screen = app.page<ConnectComputerScreen>();
  ASSERT_TRUE(screen);
  for (const char* code : {"ar", "fr"}) {
    (void)app.scope().language().setLanguageCode(QString::fromLatin1(code));
    // The page is closed and opened again so that it is built anew in the chosen language.
    app.router().pop();
    ASSERT_TRUE(app.waitFor(QStringLiteral("/start")));
    app.router().push(QStringLiteral("/start/connect-pc"));
    ASSERT_TRUE(app.waitFor(QStringLiteral("/start/connect-pc")));
    // Popping may have destroyed the earlier page, so the pointer is fetched again before it is
    // used.
    screen = app.page<ConnectComputerScreen>();
    ASSERT_TRUE(screen);
    const std::pair<ConnectComputerScreen::Mode, const char*> modes[] = {
        {ConnectComputerScreen::Mode::search, "search"},
        {ConnectComputerScreen::Mode::manual, "manual"},
        {ConnectComputerScreen::Mode::qr, "qr"}};
    for (const auto& [mode, name] : modes) {
      screen->setMode(mode);
      // Lets the work posted by the mode change run, so the image shows the new mode.
      test::runPosted();
      EXPECT_TRUE(app.window().grab().save(
          test::artifactsDir() +
          QStringLiteral("/lan_connect_%1_%2.png").arg(QLatin1String(name), QLatin1String(code))));
    }
  }
  // Nothing is waiting for an answer on this page, so back works and leads to the start page.
  screen->goBack();
  EXPECT_TRUE(app.waitFor(QStringLiteral("/start")));
}

}  // namespace
}  // namespace pos
