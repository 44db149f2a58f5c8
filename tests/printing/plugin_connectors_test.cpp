/*
 * Drives the BLE, Bluetooth and USB paths of the printer connectors and their manager against a
 * fake plug-in that records calls and gives prepared answers. Pauses go through a replaceable
 * delay function that notes the length and continues at once, so pacing is checked without real
 * waiting. Several tests connect first and then clear the recorded calls, so that the comparison
 * covers just the step under test. Link loss is simulated by an event on the shared channel
 * registry.
 */
#include "printing_test_support.h"

#include <gtest/gtest.h>

#include "printing/printer_manager.h"

namespace pos {
namespace {

using test::waitUntil;

// Built anew for each test, so calls, answers and waits never carry over. The plug-in is declared
// before the client and therefore exists first and is destroyed last.
struct ConnectorFixture : ::testing::Test {
  test::FakePrinterPlugin plugin;
  PrinterPluginClient client;
  QList<int> waits;
  // Runs the continuation inside the call itself, so steps that would be spread over time happen
  // in one go and only their lengths remain in waits.
  DelayFn delay = [this](int ms, std::function<void()> fn) {
    waits << ms;
    fn();
  };
  // Turns a callback operation into a plain return value. If no answer comes, the expectation
  // fails and a "no answer" failure is returned, so callers never read an empty optional.
  Result<Unit> run(const std::function<void(Done)>& op) {
    std::optional<Result<Unit>> out;
    op([&](Result<Unit> r) { out = std::move(r); });
    EXPECT_TRUE(waitUntil([&] { return out.has_value(); }));
    return out.value_or(Result<Unit>::failure(QStringLiteral("no answer")));
  }
};

TEST_F(ConnectorFixture, BleWritesGoIn128BytePiecesWithPacing) {
  BlePrinterConnector ble(client, delay);
  ASSERT_TRUE(run([&](Done d) {
                ble.connect(PrinterDevice::ble(QStringLiteral("P"), QStringLiteral("id-1")), d);
              }).isSuccess());
  EXPECT_EQ(ble.state(), PrinterConnectionState::connected);
  // Connecting makes calls of its own; they are dropped here because the loop below expects
  // nothing but bleWrite.
  plugin.calls.clear();
  waits.clear();
  ASSERT_TRUE(run([&](Done d) { ble.writeBytes(QByteArray(300, 'x'), d); }).isSuccess());
  QList<int> sizes;
  for (const auto& c : plugin.calls) {
    EXPECT_EQ(c.method, QStringLiteral("bleWrite"));
    sizes << c.args.value(QStringLiteral("data")).toByteArray().size();
  }
  EXPECT_EQ(sizes, (QList<int>{128, 128, 44}));
  // The pause falls between pieces, not after the last: three pieces, two waits of 21 ms.
  EXPECT_EQ(waits, (QList<int>{21, 21}));
  // Written without response: the printer gets half a second before the link closes.
  waits.clear();
  ASSERT_TRUE(run([&](Done d) { ble.disconnect(d); }).isSuccess());
  EXPECT_EQ(waits, QList<int>{500});
  EXPECT_EQ(plugin.methods().last(), QStringLiteral("bleDisconnect"));
}

TEST_F(ConnectorFixture, EmptyBleWriteMakesNoCallAndStateGuardHolds) {
  BlePrinterConnector ble(client, delay);
  // Writing before connecting is refused, with a message that names both the expected and the
  // actual state.
  const auto r = run([&](Done d) { ble.writeBytes("x", d); });
  ASSERT_TRUE(r.isFailure());
  EXPECT_EQ(r.error().message, QStringLiteral("Cannot writeBytes: expected PrinterConnectionState.connected but was "
                                              "PrinterConnectionState.disconnected"));
  ASSERT_TRUE(
      run([&](Done d) { ble.connect(PrinterDevice::ble(QStringLiteral("P"), QStringLiteral("id")), d); }).isSuccess());
  plugin.calls.clear();
  // An empty write on an open link counts as success without reaching the plug-in.
  ASSERT_TRUE(run([&](Done d) { ble.writeBytes({}, d); }).isSuccess());
  EXPECT_TRUE(plugin.calls.isEmpty());
  EXPECT_EQ(ble.state(), PrinterConnectionState::connected);
}

TEST_F(ConnectorFixture, RefusedPermissionAndLostLink) {
  plugin.answers.insert(QStringLiteral("requestPermissions"), false);
  BluetoothPrinterConnector bt(client, delay);
  auto r = run([&](Done d) { bt.connect(PrinterDevice::bluetooth(QStringLiteral("P"), QStringLiteral("AA")), d); });
  ASSERT_TRUE(r.isFailure());
  EXPECT_EQ(r.error().message, QStringLiteral("Bluetooth permissions were denied"));
  // A refused permission must put the state back to disconnected, as the same connector is used
  // for the second attempt below.
  EXPECT_EQ(bt.state(), PrinterConnectionState::disconnected);

  plugin.answers.insert(QStringLiteral("requestPermissions"), true);
  ASSERT_TRUE(run([&](Done d) {
                bt.connect(PrinterDevice::bluetooth(QStringLiteral("P"), QStringLiteral("AA")), d);
              }).isSuccess());
  // The plug-in reports a lost link by this event. The state is read straight after it with no
  // wait, so the connector has to handle it during the emit.
  ChannelRegistry::instance().emitEvent(
      PrinterPluginClient::kConnectionChannel,
      {{QStringLiteral("type"), QStringLiteral("bt")}, {QStringLiteral("state"), QStringLiteral("disconnected")}});
  EXPECT_EQ(bt.state(), PrinterConnectionState::disconnected);
}

// A timeout is known by the plug-in's code, never by the words of its text.
TEST_F(ConnectorFixture, BluetoothTimeoutIsTheKindThePluginAnswered) {
  // The second and third cases carry timeout wording but not the timedOut code, so both must come
  // out as connectFailed.
  struct Case {
    const char* name;
    Error answer;
    PrinterError kind;
  };
  const Case cases[] = {
      {"timeout code",
       Error{QStringLiteral("PrinterPluginException"), QStringLiteral("timedOut"), QStringLiteral("no answer")},
       PrinterError::timedOut},
      {"timeout words, no code", Error::fromMessage(QStringLiteral("connection timed out")),
       PrinterError::connectFailed},
      {"other code",
       Error{QStringLiteral("PrinterPluginException"), QStringLiteral("failed"), QStringLiteral("timed out")},
       PrinterError::connectFailed},
  };
  for (const Case& c : cases) {
    plugin.failingWith.insert(QStringLiteral("btConnect"), c.answer);
    // A new connector for each case starts disconnected, so the state checked at the end cannot be
    // left from the case before.
    BluetoothPrinterConnector bt(client, delay);
    const auto r =
        run([&](Done d) { bt.connect(PrinterDevice::bluetooth(QStringLiteral("P"), QStringLiteral("AA")), d); });
    ASSERT_TRUE(r.isFailure()) << c.name;
    EXPECT_TRUE(r.error().is(c.kind)) << c.name << " " << r.error().toString().toStdString();
    EXPECT_EQ(bt.state(), PrinterConnectionState::disconnected) << c.name;
  }
}

TEST_F(ConnectorFixture, BluetoothDrainEstimateHoldsTheDisconnect) {
  BluetoothPrinterConnector bt(client, delay, [] { return qint64(0); });
  // Times are in microseconds. These writes took no measurable time, so the estimate falls back to
  // 8192 bytes a second, and the second adds to the first: 1 s + 1 s = 2000000.
  bt.noteWrite(8192, 0, 0);
  bt.noteWrite(8192, 0, 0);
  EXPECT_EQ(bt.drainUntil().value_or(0), 2000000);
  BluetoothPrinterConnector slow(client, delay, [] { return qint64(0); });
  // Here the rate is measured: 4096 bytes in 2 s. At that rate the same bytes need another 2 s to
  // print, counted from the end of the write, which gives 4000000.
  slow.noteWrite(4096, 0, 2000000);  // 2048 bytes a second
  EXPECT_EQ(slow.drainUntil().value_or(0), 4000000);
}

TEST_F(ConnectorFixture, ManagerSerialisesAndSkipsReconnectingTheSamePrinter) {
  PrinterManager manager(client, {}, delay);
  const PrinterDevice a = PrinterDevice::usb(QStringLiteral("A"), QStringLiteral("lp-a"));
  const PrinterDevice b = PrinterDevice::usb(QStringLiteral("B"), QStringLiteral("lp-b"));
  auto r = run([&](Done d) { manager.printBytes("x", d); });
  ASSERT_TRUE(r.isFailure());
  EXPECT_EQ(r.error().message, QStringLiteral("Cannot printBytes: not connected to a printer"));
  std::vector<int> order;
  // The four operations are queued without waiting for one another, and their callbacks must still
  // come in the order of the calls.
  manager.connect(a, [&](Result<Unit>) { order.push_back(1); });
  manager.printBytes("one", [&](Result<Unit>) { order.push_back(2); });
  manager.connect(a, [&](Result<Unit>) { order.push_back(3); });
  manager.connect(b, [&](Result<Unit>) { order.push_back(4); });
  ASSERT_TRUE(waitUntil([&] { return order.size() == 4; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
  // Connecting to A again adds no call because A is already open, while moving to B closes A
  // first. The refused print at the start left no trace here either, since it never reached the
  // plug-in.
  EXPECT_EQ(plugin.methods(), (QStringList{QStringLiteral("usbConnect"), QStringLiteral("usbWrite"),
                                           QStringLiteral("usbDisconnect"), QStringLiteral("usbConnect")}));
  EXPECT_EQ(manager.activeDevice()->id, QStringLiteral("lp-b"));
}

TEST_F(ConnectorFixture, UsbListSkipsPdfPrintersAndNamesUnknownOnes) {
  plugin.answers.insert(QStringLiteral("usbGetList"),
                        QVariantList{QVariantMap{{QStringLiteral("name"), QStringLiteral("MICROSOFT Print to PDF")}},
                                     QVariantMap{{QStringLiteral("model"), QStringLiteral("TM-T20")}},
                                     QVariantMap{{QStringLiteral("name"), QStringLiteral("XP-80C")}}});
  PrinterManager manager(client, {}, delay);
  QList<PrinterDevice> last;
  bool ended = false;
  manager.scan(
      {PrinterConnectionType::usb}, [&](const QList<PrinterDevice>& l) { last = l; }, [&] { ended = true; });
  ASSERT_TRUE(waitUntil([&] { return ended; }));
  ASSERT_EQ(last.size(), 2);
  // The PDF entry is dropped, so the first one left is the printer with only a model. The model is
  // not used as a name, and the id stays empty; for a named printer the name is also the id.
  EXPECT_EQ(last.at(0).name, QStringLiteral("Unknown Printer"));
  EXPECT_EQ(last.at(0).id, QString());
  EXPECT_EQ(last.at(1).id, QStringLiteral("XP-80C"));
}

}  // namespace
}  // namespace pos

namespace pos {
namespace {

TEST_F(ConnectorFixture, SearchClosesAnOpenLinkOfItsKindFirst) {
  PrinterManager manager(client, {}, delay);
  ASSERT_TRUE(run([&](Done d) {
                manager.connect(PrinterDevice::usb(QStringLiteral("A"), QStringLiteral("lp-a")), d);
              }).isSuccess());
  plugin.calls.clear();
  bool ended = false;
  manager.scan(
      {PrinterConnectionType::usb}, [](const QList<PrinterDevice>&) {}, [&] { ended = true; });
  ASSERT_TRUE(waitUntil([&] { return ended; }));
  // The open USB link is closed before the list is requested, and the search does not reopen it,
  // so no device is active afterwards and printing needs a new connect.
  EXPECT_EQ(plugin.methods(), (QStringList{QStringLiteral("usbDisconnect"), QStringLiteral("usbGetList")}));
  EXPECT_FALSE(manager.activeDevice().has_value());
}

}  // namespace
}  // namespace pos
