// The receipt device code of the printer settings: what typing keeps, the
// letter a paired device holds refused, clearing, the read-only box of a
// linked or cloud store, and the page on its route with the LAN's checks.

#include "support/running_app.h"

#include <gtest/gtest.h>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "data/platform/preferences_store.h"
#include "lan/device_codes.h"
#include "lan/wiring/lan_device_pages_wiring.h"
#include "lan/wiring/lan_wiring.h"
#include "printing/printer_plugin_client.h"
#include "printing/printer_service.h"
#include "printing/printer_settings_controller.h"
#include "printing/screens/device_code_editor.h"
#include "printing/screens/printer_settings_screen.h"
#include "printing/screens/printing_scope.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/shared_panels.h"
#include "support/test_main.h"
#include "test_lan_wiring.h"
#include "users/session_store.h"
#include "users/wiring/users_wiring.h"

namespace pos {
namespace {

// Written out here so that the tests read the saved preference directly, past the controller, and
// notice if the key changes.
const QString kCodeKey = QStringLiteral("receipt_device_code");

// Writes the whole map of device id to letter as JSON, replacing what was there. This is how the
// tests pretend that a phone has been paired, without any pairing taking place.
void pairedCodes(PreferencesStore& prefs, const QJsonObject& codes) {
  ASSERT_TRUE(prefs
                  .setString(DeviceCodeService::kCodesKey,
                             QString::fromUtf8(QJsonDocument(codes).toJson(QJsonDocument::Compact)))
                  .isSuccess());
}

// Wires the editor's real controller and services over preferences held in memory. Member order
// matters: the code service is built from prefs, so prefs comes first. It also exists before SetUp
// writes the paired letter, so the taken check relies on it seeing preferences written later.
class CodeEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    service = std::make_unique<PrinterService>(prefs, client);
    // The controller works on the service by reference, so the service is made first and, being
    // declared first, is destroyed after it.
    controller = std::make_unique<PrinterSettingsController>(*service);
    pairedCodes(*prefs, {{QStringLiteral("phone-1"), QStringLiteral("C")}});
  }
  ReceiptCodeEnv env(bool readOnly) {
    ReceiptCodeEnv e;
    e.readOnly = readOnly;
    e.effectiveCode = [](const QString& saved) { return saved; };
    // A fixed tail makes the example easy to predict: the code "D" gives "D-1226-0025".
    e.exampleNumber = [](const QString& code) { return code + QStringLiteral("-1226-0025"); };
    // Copies the shared pointer, so the check keeps the code service alive for as long as the
    // editor or controller holds it.
    e.isCodeTaken = [codes = codes](const QString& code) { return codes->isCodeTaken(code); };
    // Building the env also changes the fixture's controller, which gets the same check as the
    // editor. A controller made separately does not get it.
    controller->setCodeTakenCheck(e.isCodeTaken);
    return e;
  }
  std::shared_ptr<InMemoryPreferences> prefs = std::make_shared<InMemoryPreferences>();
  PrinterPluginClient client;
  std::unique_ptr<PrinterService> service;
  std::unique_ptr<PrinterSettingsController> controller;
  std::shared_ptr<DeviceCodeService> codes = std::make_shared<DeviceCodeService>(
      prefs, [] { return QString(); }, [](const QString&) {});
};

TEST_F(CodeEditor, TypingKeepsLettersAndDigitsInCapitalsAndRefusesATakenLetter) {
  ReceiptDeviceCodeEditor editor(*controller, env(false));
  editor.show();
  QLineEdit* line = editor.field()->lineEdit();
  struct Case {
    const char* name;
    QString typed;
    QString shown;
    std::optional<QString> saved;  // none: the setting is gone
    bool refused;
  };
  // The rows run in order on one editor, and the saved code carries over. After "x9z4" has saved
  // X9Z, typing "c" shows C and an error but must leave X9Z saved; "d" then replaces it and clears
  // the error.
  const Case cases[] = {
      {"lower case", QStringLiteral("b2"), QStringLiteral("B2"), QStringLiteral("B2"), false},
      {"a hyphen is dropped", QStringLiteral("b-2"), QStringLiteral("B2"), QStringLiteral("B2"), false},
      {"a fourth character is refused", QStringLiteral("x9z4"), QStringLiteral("X9Z"), QStringLiteral("X9Z"), false},
      {"a paired device's letter", QStringLiteral("c"), QStringLiteral("C"), QStringLiteral("X9Z"), true},
      {"then a free one", QStringLiteral("d"), QStringLiteral("D"), QStringLiteral("D"), false},
  };
  for (const Case& c : cases) {
    // Clearing from code emits no textEdited, so it does not count as the user emptying the field.
    // The refused row depends on this: it expects X9Z to be still saved after the clear.
    line->clear();
    QTest::keyClicks(line, c.typed);
    EXPECT_EQ(editor.field()->text(), c.shown) << c.name;
    EXPECT_EQ(prefs->getString(kCodeKey), c.saved) << c.name;
    EXPECT_EQ(editor.errorText(), c.refused ? translate(QStringLiteral("receiptDeviceCodeTaken")) : QString())
        << c.name;
  }
  EXPECT_EQ(editor.exampleText(),
            translate(QStringLiteral("receiptDeviceCodeExample")) + QStringLiteral(" D-1226-0025"));

  // Clearing removes the setting.
  QTest::keyClick(line, Qt::Key_Backspace);
  // The key itself must be gone; an empty string stored under it would fail here.
  EXPECT_FALSE(prefs->contains(kCodeKey));
  EXPECT_EQ(controller->state().receiptDeviceCode, QString());

  // Other characters are dropped before the cut to three: " a-b_c.d " becomes ABCD, then ABC.
  EXPECT_EQ(normalizeReceiptDeviceCode(QStringLiteral(" a-b_c.d ")), QStringLiteral("ABC"));
  // An accented letter is dropped, not turned into a plain E.
  EXPECT_EQ(normalizeReceiptDeviceCode(QStringLiteral("é1")), QStringLiteral("1"));
}

TEST_F(CodeEditor, ReadOnlyShowsTheGivenCode) {
  struct Case {
    const char* name;
    QString saved;
    QString shown;
  };
  // An unset code is shown as a hyphen, so the box is never blank.
  const Case cases[] = {{"a code", QStringLiteral("K"), QStringLiteral("K")}, {"none", QString(), QStringLiteral("-")}};
  for (const Case& c : cases) {
    service->setReceiptDeviceCode(c.saved);
    // Built after the code is saved, so that it starts from this row's value; the fixture's
    // controller dates from SetUp.
    PrinterSettingsController fresh(*service);
    ReceiptDeviceCodeEditor editor(fresh, env(true));
    // The typing field does not exist at all in this mode, so code using the editor must test
    // field() for null.
    EXPECT_EQ(editor.field(), nullptr) << c.name;
    ASSERT_TRUE(editor.readOnlyField()) << c.name;
    EXPECT_EQ(editor.readOnlyField()->value(), c.shown) << c.name;
    // Z is held by no paired device, so the refusal comes from the read-only mode. Hiding the
    // field is not the only guard: save() refuses as well.
    EXPECT_FALSE(editor.save(QStringLiteral("Z"))) << c.name;
  }
}

// Runs the program with the printer pages wired to the LAN's own receipt code env, and leaves a
// new standalone store open on /home with its owner signed in.
class PrinterApp : public test::RunningApp {
 public:
  explicit PrinterApp(const QString& name)
      : RunningApp({.size = {1100, 800}, .users = {}, .registerScreens = [](AppComposition& c) {
                      (void)test::installTestLanWiring(c);
                      registerPrintingScreens(c, {.receiptCode = lanReceiptCodeEnv});
                    }}) {
    EXPECT_TRUE(session().startStandaloneStore().isSuccess());
    EXPECT_TRUE(waitFor(QStringLiteral("/local/setup")));
    auto made =
        session().createStore(name, QStringLiteral("Owner"), QStringLiteral("owner"), QStringLiteral("Owner-pass-1"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return made.isFinished(); }, 60000));
    EXPECT_TRUE(made.result().isSuccess()) << made.result().error().toString().toStdString();
    session().clearPendingRecoveryCode();
    EXPECT_TRUE(waitFor(QStringLiteral("/home")));
  }
  // Returns null when the route does not open or shows another page, so callers assert on it. The
  // editor belongs to the page and is valid only while that page is open.
  ReceiptDeviceCodeEditor* openEditor() {
    router().push(QStringLiteral("/account/printer-settings"));
    if (!waitFor(QStringLiteral("/account/printer-settings"))) return nullptr;
    auto* screen = page<PrinterSettingsScreen>();
    return screen ? screen->deviceCodeEditor() : nullptr;
  }
};

TEST(ReceiptCodeRoute, StandaloneTypesAndRefusesPairedLetters) {
  PrinterApp app(QStringLiteral("Print shop"));
  // Written before the page is opened, straight into the running program's preferences.
  pairedCodes(app.scope().preferences(), {{QStringLiteral("phone-1"), QStringLiteral("B")}});
  ReceiptDeviceCodeEditor* editor = app.openEditor();
  ASSERT_TRUE(editor);
  ASSERT_TRUE(editor->field());
  QLineEdit* line = editor->field()->lineEdit();
  line->clear();
  QTest::keyClicks(line, QStringLiteral("a"));
  EXPECT_EQ(app.scope().preferences().getString(kCodeKey), QStringLiteral("A"));
  line->clear();
  QTest::keyClicks(line, QStringLiteral("b"));
  EXPECT_EQ(editor->errorText(), translate(QStringLiteral("receiptDeviceCodeTaken")));
  // The refused B is still in the field, but the saved code stays A, and the example is built from
  // the saved one.
  EXPECT_EQ(app.scope().preferences().getString(kCodeKey), QStringLiteral("A"));
  EXPECT_TRUE(editor->exampleText().contains(QStringLiteral("A-")));
  EXPECT_TRUE(app.window().grab().save(test::artifactsDir() + QStringLiteral("/lan_receipt_code_taken.png")));
}

TEST(ReceiptCodeRoute, LinkedStoreShowsTheCodeReadOnly) {
  PrinterApp app(QStringLiteral("Linked shop"));
  const QString storeId = *usersServices(app.scope()).sessionStore->storeId();
  // Same store under another mode: the owner's account stays valid, so the sign-in below works
  // with the password given at creation.
  ASSERT_TRUE(usersServices(app.scope()).sessionStore->saveStore(AppMode::linked, storeId).isSuccess());
  app.session().restore();
  ASSERT_TRUE(app.signIn(QStringLiteral("owner"), QStringLiteral("Owner-pass-1")));
  // Checked first because the read-only box depends on the mode; a session still standalone would
  // otherwise fail later with a less telling message.
  ASSERT_EQ(app.scope().session().state().mode, AppMode::linked);
  ReceiptDeviceCodeEditor* editor = app.openEditor();
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->field(), nullptr);
  ASSERT_TRUE(editor->readOnlyField());
  // Without a saved code a linked device shows the two letters of its id.
  EXPECT_EQ(editor->readOnlyField()->value().size(), 2);
  EXPECT_TRUE(app.window().grab().save(test::artifactsDir() + QStringLiteral("/lan_receipt_code_linked.png")));
}

}  // namespace
}  // namespace pos
