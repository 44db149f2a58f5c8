/*
 * Drives the receipt view, the printer settings screen and its search dialog as real widgets, with
 * a scripted plug-in and a fixed network behind them. Clicks and typed text go through the
 * controller to the print service; the tests wait for the state or widget to change, then check
 * the text shown and what was stored. Many also save a grab of the screen to the artifacts folder
 * for a person to look at. The last test covers writing a receipt picture to a file.
 */
#include "printing_test_support.h"

#include <gtest/gtest.h>
#include <QGuiApplication>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "data/platform/preferences_store.h"
#include "printing/printer_discovery.h"
#include "printing/printer_settings_controller.h"
#include "printing/receipt_renderer.h"
#include "printing/screens/printer_settings_screen.h"
#include "printing/screens/receipt_view.h"
#include "shell/i18n/translate.h"
#include "support/test_main.h"

namespace pos {
namespace {

using test::waitUntil;

TEST(ReceiptViewScreen, GrabsInArabicAndFrenchOn58And80mm) {
  for (const char* lang : {"ar", "fr"}) {
    for (PaperSize paper : {PaperSize::mm58, PaperSize::mm80}) {
      const auto data = ReceiptViewData::fromSale(test::sampleSale(4), ReceiptTexts(QString::fromLatin1(lang)),
                                                  test::sampleStore(), 1200);
      // The view is given the paper's dot width divided by 1.6, so the 58 and 80 mm grabs keep the
      // proportions of the two papers.
      ReceiptView view(data, true, QImage(), paperDots(paper) / 1.6, true);
      const QImage grab = view.grab().toImage();
      // A loose lower bound that catches an empty or collapsed view; the look itself is left to
      // the saved pictures.
      EXPECT_GT(grab.height(), 300);
      const QString name =
          QStringLiteral("receipt_view_%1_%2.png").arg(QString::fromLatin1(lang), paperSizeName(paper));
      EXPECT_TRUE(grab.save(test::artifactsDir() + QLatin1Char('/') + name));
      // The printed picture of the same receipt, for comparison.
      const QImage printed = renderReceiptImage(data, QImage(), paper);
      EXPECT_TRUE(printed.save(
          test::artifactsDir() +
          QStringLiteral("/receipt_print_%1_%2.png").arg(QString::fromLatin1(lang), paperSizeName(paper))));
    }
  }
}

class NoNetwork : public NetworkEnvironment {
 public:
  QStringList localIPv4s() const override { return subnets; }
  QStringList readArpTable() const override { return {}; }
  QStringList subnets;
};

struct SettingsFixture : ::testing::Test {
  std::shared_ptr<InMemoryPreferences> prefs = std::make_shared<InMemoryPreferences>();
  test::FakePrinterPlugin plugin;
  PrinterPluginClient client;
  std::shared_ptr<NoNetwork> env = std::make_shared<NoNetwork>();
  std::unique_ptr<PrinterService> service;
  void SetUp() override {
    service = std::make_unique<PrinterService>(prefs, client, env);
    // Shortens the wait for printers that do not answer; it belongs to this service object, not to
    // the preferences.
    service->reachabilityTimeoutMs = 300;
  }
};

TEST_F(SettingsFixture, SavedNetworkPrinterIsCheckedThenShownUnreachable) {
  prefs->setString(QStringLiteral("selected_device_id"), QStringLiteral("127.0.0.1:9"));
  prefs->setString(QStringLiteral("selected_connection_type"), QStringLiteral("network"));
  prefs->setString(QStringLiteral("selected_printer_name"), QStringLiteral("Caisse 1"));
  // Rebuilt after the preferences are written, so the service starts from a stored choice as it
  // would at program start.
  service = std::make_unique<PrinterService>(prefs, client, env);
  PrinterSettingsController controller(*service);
  // The check begins as the controller is constructed, so this state is visible before the event
  // loop has run.
  EXPECT_EQ(controller.state().status, PrinterStatus::checking);
  PrinterSettingsScreen screen(controller);
  screen.resize(900, 700);
  screen.show();
  ASSERT_TRUE(waitUntil([&] { return controller.state().status == PrinterStatus::unreachable; }));
  // Lets pending updates reach the widgets before the chip is read.
  QCoreApplication::processEvents();
  auto* chip = screen.findChild<QPushButton*>(QStringLiteral("statusChip"));
  ASSERT_TRUE(chip);
  EXPECT_TRUE(chip->text().contains(QStringLiteral("Not answering")));
  screen.grab().save(test::artifactsDir() + QStringLiteral("/printer_settings_unreachable.png"));

  controller.changeReceiptCopies(3);
  // The limit of 2 shows in the controller's state as well as in the store, so the screen cannot
  // display a 3 that was never saved.
  EXPECT_EQ(controller.state().receiptCopies, 2);
  EXPECT_EQ(prefs->getInt(QStringLiteral("retail_receipt_copies")).value_or(0), 2);
}

// The paper widths read "58 mm" on a right-to-left page, never "mm 58".
TEST_F(SettingsFixture, PaperWidthsStayOnePieceRightToLeft) {
  // The direction is set for the whole application, so the earlier one is kept and put back for
  // the tests that follow.
  const Qt::LayoutDirection before = QGuiApplication::layoutDirection();
  QGuiApplication::setLayoutDirection(Qt::RightToLeft);
  PrinterSettingsController controller(*service);
  PrinterSettingsScreen screen(controller);
  screen.resize(900, 700);
  screen.show();
  QCoreApplication::processEvents();
  QStringList widths;
  for (QPushButton* b : screen.findChildren<QPushButton*>())
    if (b->text().contains(QStringLiteral(" mm"))) widths << b->text();
  ASSERT_EQ(widths.size(), 3) << widths.join(QLatin1Char('|')).toStdString();
  for (const QString& w : widths) {
    // U+2066 and U+2069 open and close a left-to-right isolate. Between them the number stays
    // before its unit even though the surrounding page runs the other way.
    EXPECT_TRUE(w.startsWith(QChar(0x2066)) && w.endsWith(QChar(0x2069))) << w.toStdString();
    EXPECT_TRUE(w.contains(QStringLiteral("mm"))) << w.toStdString();
  }
  screen.grab().save(test::artifactsDir() + QStringLiteral("/printer_settings_rtl.png"));
  QGuiApplication::setLayoutDirection(before);
}

TEST_F(SettingsFixture, NetworkSearchWithoutPrintersAndManualAddressErrors) {
  // Gives the search a subnet to go through; the message below names it as 127.0.0.x, taken from
  // this address.
  env->subnets = {QStringLiteral("127.0.0.1")};
  PrinterSettingsController controller(*service);
  PrinterSettingsScreen screen(controller);
  screen.resize(700, 800);
  screen.show();
  screen.openSearch(PrinterConnectionType::network, false);
  PrinterSearchDialog* dialog = screen.searchDialog();
  ASSERT_TRUE(dialog);
  // The empty message is meaningful once the search has ended, not while hosts are still being
  // tried.
  ASSERT_TRUE(waitUntil([&] { return controller.state().searched; }, 30000));
  QCoreApplication::processEvents();
  EXPECT_EQ(
      dialog->emptyMessage()->text(),
      QStringLiteral("No printer found on network 127.0.0.x. Make sure the printer is on, or enter its address."));

  QTest::mouseClick(dialog->manualButton(), Qt::LeftButton);
  dialog->addressField()->setText(QStringLiteral("192.168.0.300"));
  QTest::mouseClick(dialog->connectButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return dialog->formError()->isVisible(); }));
  EXPECT_TRUE(dialog->formError()->text().startsWith(QStringLiteral("Invalid address")));

  QTest::mouseClick(dialog->advancedButton(), Qt::LeftButton);
  // The address is valid this time, so the port is the one thing left to refuse. An emptied port
  // field is an error and does not fall back to a default.
  dialog->addressField()->setText(QStringLiteral("127.0.0.1"));
  dialog->portField()->setText(QString());
  QTest::mouseClick(dialog->connectButton(), Qt::LeftButton);
  // The error label may still be visible from the attempt before, so the wait is for its new text,
  // not for its visibility.
  ASSERT_TRUE(waitUntil([&] { return dialog->formError()->text().startsWith(QStringLiteral("Invalid port")); }));
  dialog->grab().save(test::artifactsDir() + QStringLiteral("/printer_search_network.png"));
  screen.grab().save(test::artifactsDir() + QStringLiteral("/printer_settings_700.png"));
  dialog->reject();
}

TEST_F(SettingsFixture, FailedSelectionKeepsTheDialogOpenAndShowsTheError) {
  // The list offers one printer but opening it fails, so the error comes from choosing the
  // printer, not from searching.
  plugin.answers.insert(QStringLiteral("usbGetList"),
                        QVariantList{QVariantMap{{QStringLiteral("name"), QStringLiteral("XP-80C")}}});
  plugin.failing.insert(QStringLiteral("usbConnect"), QStringLiteral("busy"));
  PrinterSettingsController controller(*service);
  PrinterSettingsScreen screen(controller);
  screen.resize(1000, 700);
  screen.show();
  screen.openSearch(PrinterConnectionType::usb, false);
  PrinterSearchDialog* dialog = screen.searchDialog();
  ASSERT_TRUE(waitUntil([&] { return dialog->tiles().size() == 1; }));
  QTest::mouseClick(dialog->tiles().first(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return screen.messageBar()->isVisible(); }));
  // The kind's sentence, not the connector's own text.
  EXPECT_EQ(screen.messageBar()->text(), translate(QStringLiteral("printerError_connectFailed")));
  EXPECT_FALSE(screen.messageBar()->text().contains(QStringLiteral("Failed to open")));
  screen.grab().save(test::artifactsDir() + QStringLiteral("/printer_select_failed.png"));
  EXPECT_TRUE(dialog->isVisible());
  // A printer that could not be opened is not selected, and the open dialog lets the user try
  // again.
  EXPECT_FALSE(controller.state().selectedPrinter.has_value());

  // With the failure removed usbConnect gets the fake's default answer, true, so the same click on
  // the same tile now succeeds.
  plugin.failing.clear();
  QTest::mouseClick(dialog->tiles().first(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return controller.state().selectedPrinter.has_value(); }));
  EXPECT_EQ(controller.state().status, PrinterStatus::saved);
  // The dialog counts as closed whether the screen has dropped it or merely hidden it.
  ASSERT_TRUE(waitUntil([&] { return screen.searchDialog() == nullptr || !screen.searchDialog()->isVisible(); }));
  QCoreApplication::processEvents();
  screen.grab().save(test::artifactsDir() + QStringLiteral("/printer_settings_usb_selected.png"));
}

}  // namespace
}  // namespace pos

#include "printing/screens/receipt_image_share.h"

namespace pos {
namespace {

TEST(ReceiptImageShare, WritesThreeTimesSizeIntoThePrivateFolder) {
  const auto data =
      ReceiptViewData::fromSale(test::sampleSale(2), ReceiptTexts(QStringLiteral("fr")), test::sampleStore());
  ReceiptView view(data, true, QImage(), 300, false);
  const auto r = writeReceiptImage(view, QStringLiteral("receipt_1234567"));
  ASSERT_TRUE(r.isSuccess());
  EXPECT_TRUE(r.data().startsWith(receiptShareFolder()));
  // The file must not lie directly in the shared temporary folder.
  EXPECT_FALSE(r.data().startsWith(QDir::tempPath() + QStringLiteral("/receipt_")));
  // The view is 300 wide and the picture is written at three times that: 900.
  EXPECT_EQ(QImage(r.data()).width(), 900);
  // A name that would lead out of the folder is refused with a failure, not rewritten into an
  // acceptable one.
  EXPECT_TRUE(writeReceiptImage(view, QStringLiteral("../evil")).isFailure());
}

}  // namespace
}  // namespace pos
