/*
 * Exercises the host's printer plug-in through the client the app uses, on registries local to
 * each test so that no handler is shared. Calls answer through callbacks, so a test stores the
 * result in an optional and waits until it is filled. With the adapter reported absent, Bluetooth
 * calls must end in a clear failure and not hang. The splitting of writes is checked directly,
 * without a registry.
 */
#include "printing_test_support.h"

#include <gtest/gtest.h>

#include <QTimer>

#include "data/platform/preferences_store.h"
#include "plugins/printer/bluetooth_printer_links.h"
#include "plugins/printer/printer_chunks.h"
#include "plugins/printer/receipt_printer_plugin.h"
#include "printing/printer_service.h"

namespace pos {
namespace {

// The adapter check is replaced by one that says no, so the outcome does not depend on whether the
// test machine has Bluetooth.
host::ReceiptPrinterPluginOptions withoutAdapter(QObject* owner) {
  return {[] { return false; }, owner};
}

// The host plug-in on a registry of its own, reached by the app's client.
TEST(HostPrinterPlugin, WithoutAnAdapterTheBluetoothSearchSaysSoAndUsbStillLists) {
  // Declared before the registry and the client, so it is destroyed after both.
  QObject owner;
  ChannelRegistry registry;
  host::registerReceiptPrinterPlugin(registry, withoutAdapter(&owner));
  PrinterPluginClient client(registry);
  auto prefs = std::make_shared<InMemoryPreferences>();
  PrinterService service(prefs, client);

  std::optional<Result<Unit>> done;
  QList<PrinterDevice> found;
  service.searchPrinters([&](const QList<PrinterDevice>& l) { found = l; },
                         {PrinterConnectionType::bluetooth, PrinterConnectionType::ble, PrinterConnectionType::usb},
                         [&](Result<Unit> r) { done = r; });
  ASSERT_TRUE(test::waitUntil([&] { return done.has_value(); }, 20000));
  ASSERT_TRUE(done->isFailure());
  EXPECT_TRUE(done->error().is(PrinterError::noAdapter));
  EXPECT_EQ(done->error().message, host::kNoBluetoothAdapter);
  // The list may be empty on a machine with no printers; what matters is that nothing but USB
  // entries appear, even though the search as a whole reports failure.
  for (const PrinterDevice& d : found) EXPECT_EQ(d.connectionType, PrinterConnectionType::usb);

  std::optional<Result<Unit>> sel;
  service.selectPrinter(PrinterDevice::bluetooth(QStringLiteral("P"), QStringLiteral("00:11:22:33:44:55")),
                        [&](Result<Unit> r) { sel = r; });
  ASSERT_TRUE(test::waitUntil([&] { return sel.has_value(); }));
  // Selecting must also fail for a Bluetooth printer whose address is already known, without a
  // search before it.
  EXPECT_TRUE(sel->isFailure());

  std::optional<Result<Unit>> usb;
  // An id that starts with a dash must be answered with a failure as well, on the USB path, which
  // needs no adapter.
  service.selectPrinter(PrinterDevice::usb(QStringLiteral("x"), QStringLiteral("-oops")),
                        [&](Result<Unit> r) { usb = r; });
  ASSERT_TRUE(test::waitUntil([&] { return usb.has_value(); }));
  EXPECT_TRUE(usb->isFailure());
}

TEST(HostPrinterPlugin, WithoutAnAdapterEveryBluetoothCallFailsPlainlyAndClosingSucceeds) {
  QObject owner;
  ChannelRegistry registry;
  host::registerReceiptPrinterPlugin(registry, withoutAdapter(&owner));
  PrinterPluginClient client(registry);
  const QByteArray bytes(300, 'x');
  // The two disconnect calls are the only ones expected to succeed: closing a link that was never
  // opened is no error, so cleanup can run after a failed connect.
  const struct {
    const char* method;
    QVariantMap args;
    bool succeeds;
  } cases[] = {
      {"requestPermissions", {}, false},
      {"getBondedDevices", {}, false},
      {"getBondedBleDevices", {}, false},
      {"startBtDiscovery", {{"timeoutMs", 5000}}, false},
      {"startBleScan", {{"timeoutMs", 5000}}, false},
      {"btConnect", {{"address", "00:11:22:33:44:55"}, {"timeoutMs", 10000}}, false},
      {"btWrite", {{"data", bytes}, {"chunkSize", 512}, {"chunkDelayMs", 5}}, false},
      {"bleConnect", {{"deviceId", "00:11:22:33:44:55"}, {"timeoutMs", 10000}}, false},
      {"bleSupportsWriteWithoutResponse", {}, false},
      {"bleWrite", {{"data", bytes.left(128)}, {"chunkSize", 128}}, false},
      {"btDisconnect", {}, true},
      {"bleDisconnect", {}, true},
  };
  for (const auto& c : cases) {
    std::optional<Result<QVariant>> r;
    client.call(QString::fromLatin1(c.method), c.args, [&](Result<QVariant> x) { r = std::move(x); });
    // Stops the test when no answer comes, because the next line reads the optional.
    ASSERT_TRUE(test::waitUntil([&] { return r.has_value(); })) << c.method;
    EXPECT_EQ(r->isSuccess(), c.succeeds) << c.method;
    if (!c.succeeds) {
      EXPECT_EQ(r->error().message, host::kNoBluetoothAdapter) << c.method;
    }
  }
}

TEST(HostPrinterPlugin, WritesAreCutIntoPiecesOfTheLinksSize) {
  QByteArray data;
  // The pattern repeats every 251 bytes, which no piece size here divides into evenly, so a
  // repeated or swapped full piece would change the joined bytes.
  for (int i = 0; i < 1100; ++i) data.append(static_cast<char>(i % 251));
  // The size used is the smaller of the one asked for and the link's largest, and 0 means the
  // largest. So 300 bytes at 512 over BLE give 128, 128 and 44. An exact multiple such as 256
  // leaves no empty piece at the end, and empty data gives no pieces at all.
  const struct {
    int length;
    int chunkSize;
    int largest;
    QList<int> sizes;
  } cases[] = {
      {300, 128, host::kBleChunkBytes, {128, 128, 44}},
      {256, 128, host::kBleChunkBytes, {128, 128}},
      {0, 128, host::kBleChunkBytes, {}},
      {1, 128, host::kBleChunkBytes, {1}},
      {300, 0, host::kBleChunkBytes, {128, 128, 44}},     // no size given: the link's own
      {300, 512, host::kBleChunkBytes, {128, 128, 44}},   // never more than a GATT write takes
      {300, 100, host::kBleChunkBytes, {100, 100, 100}},  // a smaller size asked is kept
      {1100, 512, host::kRfcommChunkBytes, {512, 512, 76}},
  };
  for (const auto& c : cases) {
    const QByteArray in = data.left(c.length);
    const QList<QByteArray> pieces = host::splitIntoChunks(in, c.chunkSize, c.largest);
    QList<int> sizes;
    QByteArray joined;
    for (const QByteArray& p : pieces) {
      sizes << static_cast<int>(p.size());
      joined += p;
    }
    EXPECT_EQ(sizes, c.sizes) << c.length << " / " << c.chunkSize;
    // Sizes alone would not show lost or reordered content, so the pieces are also joined and
    // compared with the input.
    EXPECT_EQ(joined, in) << c.length << " / " << c.chunkSize;
  }
}

// A plug-in that answers after its device did reaches the caller; the plain call cannot.
TEST(HostPrinterPlugin, AnAnswerGivenLaterReachesTheAppsClient) {
  ChannelRegistry registry;
  registry.registerAsyncChannel(PrinterPluginClient::kMethodChannel,
                                [](const QString& method, const QVariantMap&, ChannelRegistry::Reply reply) {
                                  // The reply is copied into the timer's function, so it can still
                                  // be called after the handler itself has returned.
                                  QTimer::singleShot(30, [method, reply] { reply(Success(QVariant(method))); });
                                });
  PrinterPluginClient client(registry);
  std::optional<Result<QVariant>> r;
  client.call(QStringLiteral("btConnect"), {}, [&](Result<QVariant> x) { r = std::move(x); });
  // Nothing may have arrived yet: the call returns at once and the answer comes about 30 ms later,
  // when the event loop runs the timer.
  EXPECT_FALSE(r.has_value());
  ASSERT_TRUE(test::waitUntil([&] { return r.has_value(); }));
  ASSERT_TRUE(r->isSuccess());
  EXPECT_EQ(r->data().toString(), QStringLiteral("btConnect"));
  // A plain invoke has to return its result immediately, which a channel answering later cannot
  // provide, so it fails with channelAsync although the channel is registered.
  const Result<QVariant> plain = registry.invoke(PrinterPluginClient::kMethodChannel, QStringLiteral("btConnect"));
  ASSERT_TRUE(plain.isFailure());
  EXPECT_EQ(plain.error().message, QStringLiteral("channelAsync"));
  EXPECT_TRUE(registry.hasChannel(PrinterPluginClient::kMethodChannel));
}

}  // namespace
}  // namespace pos
