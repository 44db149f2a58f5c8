#include <gtest/gtest.h>

#include "data/platform/preferences_store.h"
#include "plugins/printer/receipt_printer_plugin.h"
#include "printing/printer_service.h"
#include "printing_test_support.h"

namespace pos {
namespace {

// The host plug-in on a registry of its own, reached by the app's client.
TEST(HostPrinterPlugin, AnswersUsbListingAndNoBluetoothDevices) {
  ChannelRegistry registry;
  host::registerReceiptPrinterPlugin(registry);
  PrinterPluginClient client(registry);
  auto prefs = std::make_shared<InMemoryPreferences>();
  PrinterService service(prefs, client);

  std::optional<Result<Unit>> done;
  QList<PrinterDevice> found;
  service.searchPrinters([&](const QList<PrinterDevice>& l) { found = l; },
                         {PrinterConnectionType::bluetooth, PrinterConnectionType::ble, PrinterConnectionType::usb},
                         [&](Result<Unit> r) { done = r; });
  ASSERT_TRUE(test::waitUntil([&] { return done.has_value(); }, 20000));
  EXPECT_TRUE(done->isSuccess());
  for (const PrinterDevice& d : found) EXPECT_EQ(d.connectionType, PrinterConnectionType::usb);

  std::optional<Result<Unit>> sel;
  service.selectPrinter(PrinterDevice::bluetooth(QStringLiteral("P"), QStringLiteral("00:11:22:33:44:55")),
                        [&](Result<Unit> r) { sel = r; });
  ASSERT_TRUE(test::waitUntil([&] { return sel.has_value(); }));
  ASSERT_TRUE(sel->isFailure());
  EXPECT_EQ(sel->error().message.toStdString(),
            "Could not connect to the printer: Bluetooth connection to 00:11:22:33:44:55 failed");

  std::optional<Result<Unit>> usb;
  service.selectPrinter(PrinterDevice::usb(QStringLiteral("x"), QStringLiteral("-oops")), [&](Result<Unit> r) { usb = r; });
  ASSERT_TRUE(test::waitUntil([&] { return usb.has_value(); }));
  EXPECT_TRUE(usb->isFailure());
}

}  // namespace
}  // namespace pos
