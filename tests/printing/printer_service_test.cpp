#include "printing_test_support.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>

#include "data/platform/preferences_store.h"
#include "printing/printer_discovery.h"
#include "printing/printer_service.h"
#include "printing/transaction_print_service.h"
#include "shell/i18n/failure_text.h"
#include "shell/i18n/translate.h"

namespace pos {
namespace {

using test::waitUntil;

// A raw printer on a loopback address that keeps every byte it gets.
class FakeNetworkPrinter : public QObject {
 public:
  // Port 0 lets the system pick a free port, which port() then reports; a fixed port is passed
  // when two fakes must share one number on different addresses.
  explicit FakeNetworkPrinter(const QString& host = QStringLiteral("127.0.0.1"), quint16 port = 0) {
    server.listen(QHostAddress(host), port);
    connect(&server, &QTcpServer::newConnection, this, [this] {
      // One newConnection signal may stand for several waiting clients, so the queue is drained.
      while (QTcpSocket* s = server.nextPendingConnection()) {
        ++connections;
        connect(s, &QTcpSocket::readyRead, this, [this, s] { received += s->readAll(); });
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
          // Takes what is still buffered before counting the close, so a test that has waited for
          // closed can compare received in full.
          received += s->readAll();
          ++closed;
          // The socket is the sender of the signal being handled, so its deletion is left to the
          // event loop.
          s->deleteLater();
        });
      }
    });
  }
  int port() const { return server.serverPort(); }
  QTcpServer server;
  // Grows across connections; a test that prints several jobs clears it between them.
  QByteArray received;
  int connections = 0;
  int closed = 0;
};

// The machine as the scanner sees it, fixed for a test: loopback stands in for the shop's LAN.
class LoopbackNetwork : public NetworkEnvironment {
 public:
  QStringList localIPv4s() const override { return {QStringLiteral("127.0.0.1")}; }
  QStringList readArpTable() const override { return arp; }
  QStringList arp;
};

// Members are destroyed in reverse order, so the service goes first, while the client, the
// plug-in's channel and the preferences still exist.
struct ServiceFixture : ::testing::Test {
  std::shared_ptr<InMemoryPreferences> prefs = std::make_shared<InMemoryPreferences>();
  test::FakePrinterPlugin plugin;
  PrinterPluginClient client;
  std::shared_ptr<LoopbackNetwork> env = std::make_shared<LoopbackNetwork>();
  std::unique_ptr<PrinterService> service;
  void SetUp() override { service = std::make_unique<PrinterService>(prefs, client, env); }
  // Replaces the service after writing the choice, as a restart of the program would. Whatever was
  // set on the previous service object, such as a timeout or the moved-printer callback, has to be
  // set again afterwards.
  void savePrinter(const QString& id, const QString& type = QStringLiteral("network")) {
    prefs->setString(QStringLiteral("selected_device_id"), id);
    prefs->setString(QStringLiteral("selected_connection_type"), type);
    service = std::make_unique<PrinterService>(prefs, client, env);
  }
  // Turns a callback operation into a returned result: op may answer at once or later, while the
  // wait turns the event loop. After 30 seconds without an answer the test is marked failed and
  // the caller gets a "no answer" failure instead of an empty optional.
  Result<Unit> run(const std::function<void(Done)>& op) {
    std::optional<Result<Unit>> out;
    op([&](Result<Unit> r) { out = std::move(r); });
    EXPECT_TRUE(waitUntil([&] { return out.has_value(); }, 30000));
    return out.value_or(Result<Unit>::failure(QStringLiteral("no answer")));
  }
};

// A network id is a numeric IPv4 address with an optional port: without one the port becomes 9100,
// while a host name, an octet of 300 or port 0 leaves no printer selected. An unknown connection
// type or an empty id does the same.
TEST_F(ServiceFixture, StoredChoicesRestoreOrNot) {
  struct Case {
    const char* id;
    const char* type;
    bool exists;
    int port;
  } cases[] = {{"192.168.1.50", "network", true, 9100},
               {"192.168.1.50:9101", "network", true, 9101},
               {"printer.local:9100", "network", false, 0},
               {"300.1.1.1", "network", false, 0},
               {"192.168.1.50:0", "network", false, 0},
               {"XP-58", "usb", true, 0},
               {"XP-58", "serial", false, 0},
               {"", "usb", false, 0}};
  for (const Case& c : cases) {
    savePrinter(QString::fromLatin1(c.id), QString::fromLatin1(c.type));
    const auto p = service->selectedPrinter();
    EXPECT_EQ(p.has_value(), c.exists) << c.id;
    // The port is compared for network printers alone, so the 0 in the accepted USB row is just a
    // filler.
    if (p && p->isNetwork()) {
      EXPECT_EQ(p->port, c.port) << c.id;
    }
  }
  // A stored name made of blanks counts as no name, and the device id is shown in its place.
  prefs->setString(QStringLiteral("selected_printer_name"), QStringLiteral("   "));
  savePrinter(QStringLiteral("AA:BB"), QStringLiteral("bluetooth"));
  EXPECT_EQ(service->selectedPrinter()->name, QStringLiteral("AA:BB"));
}

TEST_F(ServiceFixture, SettingsClampAndDefault) {
  EXPECT_EQ(service->paperSize(), PaperSize::mm58);
  EXPECT_EQ(service->receiptCopies(), 1);
  // Copies stay between 1 and 2. Here the out-of-range number is already stored, so the limit has
  // to apply on reading: 5 gives 2 and 0 gives 1.
  prefs->setInt(QStringLiteral("retail_receipt_copies"), 5);
  EXPECT_EQ(service->receiptCopies(), 2);
  prefs->setInt(QStringLiteral("retail_receipt_copies"), 0);
  EXPECT_EQ(service->receiptCopies(), 1);
  // Writing applies the same limit: the store itself receives 2, not 3.
  service->setReceiptCopies(3);
  EXPECT_EQ(prefs->getInt(QStringLiteral("retail_receipt_copies")).value_or(0), 2);
  EXPECT_TRUE(service->showReceiptImages());
  // The code is trimmed and put in upper case; a blank one removes the key rather than storing an
  // empty text.
  service->setReceiptDeviceCode(QStringLiteral(" b "));
  EXPECT_EQ(service->readReceiptDeviceCode(), QStringLiteral("B"));
  service->setReceiptDeviceCode(QStringLiteral("   "));
  EXPECT_FALSE(prefs->contains(QStringLiteral("receipt_device_code")));
}

TEST_F(ServiceFixture, NoPrinterIsReported) {
  // With nothing saved the job must still call back, with the notSelected kind that the displayed
  // sentence is chosen from.
  const auto r = run([&](Done d) { service->printBytes("x", d); });
  ASSERT_TRUE(r.isFailure());
  EXPECT_TRUE(r.error().is(PrinterError::notSelected));
  EXPECT_TRUE(failureSentence(r.error(), "printFailed", QStringLiteral("test")).startsWith("No printer selected yet"));
}

TEST_F(ServiceFixture, SavedSalePrintsToLoopbackPrinterByteForByte) {
  FakeNetworkPrinter printer;
  savePrinter(QStringLiteral("127.0.0.1:%1").arg(printer.port()));
  prefs->setString(QStringLiteral("selected_paper_size"), QStringLiteral("mm80"));
  prefs->setInt(QStringLiteral("retail_receipt_copies"), 2);
  QList<qint64> asked;
  // Stands in for the customer balance lookup and records each id it is asked for, so the test can
  // tell a lookup that was skipped from one that was made.
  TransactionPrintService prints(*service, [&](qint64 customerId) -> std::optional<qint64> {
    asked << customerId;
    return 1200;
  });
  ReceiptSale sale = test::sampleSale(30);
  sale.customerId = 7;
  // The balance is drawn into the receipt picture: the bytes sent are those of
  // the receipt with it, not those without.
  const QByteArray one = prints.receiptBytes(sale, test::sampleStore(), 1200);
  // Guards the comparison below: if both receipts had the same bytes, a match could not show that
  // the balance was printed.
  ASSERT_NE(one, prints.receiptBytes(sale, test::sampleStore(), std::nullopt));
  const auto r = run([&](Done d) { prints.printSale(sale, test::sampleStore(), d); });
  ASSERT_TRUE(r.isSuccess()) << r.error().message.toStdString();
  // The success callback speaks for the sending side; the fake has every byte once its socket has
  // closed.
  ASSERT_TRUE(waitUntil([&] { return printer.closed == 1; }));
  EXPECT_EQ(asked, QList<qint64>{7});
  // Both copies travel as one job over one connection, not as two jobs.
  EXPECT_EQ(printer.connections, 1);
  EXPECT_TRUE(printer.received == PrinterService::composeCopies(one, 2));
  // The length is given because the sequence ends in a zero byte, which a plain C string would
  // lose.
  EXPECT_TRUE(printer.received.startsWith(QByteArray("\x1B\x40\x1C\x2E\x1B\x33\x00", 7)));

  // A sale without a customer asks for no balance and prints none.
  ReceiptSale walkIn = sale;
  walkIn.customerId.reset();
  printer.received.clear();
  ASSERT_TRUE(run([&](Done d) { prints.printSale(walkIn, test::sampleStore(), d); }).isSuccess());
  ASSERT_TRUE(waitUntil([&] { return printer.closed == 2; }));
  // Still the single lookup from the first sale.
  EXPECT_EQ(asked.size(), 1);
  EXPECT_TRUE(printer.received ==
              PrinterService::composeCopies(prints.receiptBytes(walkIn, test::sampleStore(), std::nullopt), 2));

  // A return prints once whatever the setting.
  ReceiptSale ret = sale;
  ret.kind = QStringLiteral("return");
  printer.received.clear();
  ASSERT_TRUE(run([&](Done d) { prints.printSale(ret, test::sampleStore(), d); }).isSuccess());
  ASSERT_TRUE(waitUntil([&] { return printer.closed == 3; }));
  // The preference still asks for two copies and each would open with this sequence, so one
  // occurrence means one copy.
  EXPECT_EQ(printer.received.count(QByteArray("\x1B\x40", 2)), 1);
}

TEST_F(ServiceFixture, TestPageGoesToTheSelectedNetworkPrinter) {
  FakeNetworkPrinter printer;
  savePrinter(QStringLiteral("127.0.0.1:%1").arg(printer.port()));
  ASSERT_TRUE(run([&](Done d) { service->printTestPage(d); }).isSuccess());
  ASSERT_TRUE(waitUntil([&] { return printer.closed == 1; }));
  // The default marks are sent as text, which is why they can be searched for in the raw bytes.
  EXPECT_TRUE(printer.received.contains("PRINT TEST OK"));
  EXPECT_TRUE(printer.received.endsWith(QByteArray("\x1B\x64\x04\x1D\x56\x30", 6)));
}

TEST(PrinterTestPage, SpeaksTheInterfaceLanguage) {
  const QHash<QString, QString> french{{"testPageTopLeft", "Haut gauche"},
                                       {"testPageTopRight", "Haut droite"},
                                       {"testPageOk", "TEST D'IMPRESSION OK"},
                                       {"testPageBottomLeft", "Bas gauche"},
                                       {"testPageBottomRight", "Bas droite"}};
  const QByteArray fr =
      PrinterService::testPageBytes(PaperSize::mm80, [&](const QString& k) { return french.value(k); });
  EXPECT_TRUE(fr.contains("TEST D'IMPRESSION OK"));
  EXPECT_TRUE(fr.contains("Haut gauche"));
  EXPECT_FALSE(fr.contains("PRINT TEST OK"));
  EXPECT_FALSE(fr.contains("top left"));
  // Arabic marks cannot go through the printer's font: they are drawn as pictures.
  const QByteArray ar = PrinterService::testPageBytes(PaperSize::mm80, [](const QString& k) {
    // Every other key also gets Arabic text, so no mark on this page can be printed as plain
    // letters.
    return k == QLatin1String("testPageOk") ? QStringLiteral("نجح اختبار الطباعة") : QStringLiteral("أعلى");
  });
  EXPECT_FALSE(ar.contains("PRINT TEST OK"));
  // The counts are compared, rather than the French one being expected to be zero, because a page
  // in Latin letters may hold pictures of its own.
  EXPECT_GT(ar.count(QByteArray("\x1D\x76\x30", 3)), fr.count(QByteArray("\x1D\x76\x30", 3)));
  // Without a lookup function the page falls back to the English marks.
  EXPECT_TRUE(PrinterService::testPageBytes(PaperSize::mm58).contains("PRINT TEST OK"));
}

// The saved printer does not answer; other hosts answer on its port.
TEST_F(ServiceFixture, MovedPrinterIsFollowedOnlyWhenExactlyOneOtherAnswers) {
  FakeNetworkPrinter moved(QStringLiteral("127.0.0.7"));
  const int port = moved.port();
  savePrinter(QStringLiteral("127.0.0.9:%1").arg(port));
  env->arp = {QStringLiteral("127.0.0.7")};
  int asked = 0;
  bool answer = true;
  service->setMovedPrinterConfirmation(
      [&](const PrinterDevice& old, const PrinterDevice& cand, std::function<void(bool)> reply) {
        ++asked;
        EXPECT_EQ(old.host, QStringLiteral("127.0.0.9"));
        EXPECT_EQ(cand.host, QStringLiteral("127.0.0.7"));
        // Replies from inside the callback, so the service must accept an answer that comes before
        // its own call has returned.
        reply(answer);
      });
  auto r = run([&](Done d) { service->printBytes("JOB", d); });
  ASSERT_TRUE(r.isSuccess()) << r.error().message.toStdString();
  EXPECT_EQ(asked, 1);
  // The search's probe opened and closed one connection; the job is the other one.
  ASSERT_TRUE(waitUntil([&] { return moved.closed == 2; }));
  EXPECT_EQ(moved.received, QByteArray("JOB"));
  // Accepting also rewrites the saved choice with the new host and the same port, so the next job
  // can go there directly.
  EXPECT_EQ(prefs->getString(QStringLiteral("selected_device_id")).value_or(QString()),
            QStringLiteral("127.0.0.7:%1").arg(port));

  // Declined: the job fails and the choice stays.
  savePrinter(QStringLiteral("127.0.0.9:%1").arg(port));
  // savePrinter() built a new service, so the callback must be installed again; this one refuses.
  service->setMovedPrinterConfirmation(
      [&](const PrinterDevice&, const PrinterDevice&, std::function<void(bool)> reply) {
        ++asked;
        reply(false);
      });
  r = run([&](Done d) { service->printBytes("JOB", d); });
  ASSERT_TRUE(r.isFailure());
  EXPECT_TRUE(r.error().is(PrinterError::unreachable));
  EXPECT_TRUE(r.error().message.contains(QStringLiteral("127.0.0.9:%1").arg(port)));  // for the log
  EXPECT_EQ(asked, 2);

  // Two other printers: nobody is asked.
  FakeNetworkPrinter second(QStringLiteral("127.0.0.8"), static_cast<quint16>(port));
  ASSERT_TRUE(second.server.isListening());
  r = run([&](Done d) { service->printBytes("JOB", d); });
  ASSERT_TRUE(r.isFailure());
  EXPECT_TRUE(r.error().is(PrinterError::unreachable));
  EXPECT_TRUE(r.error().message.startsWith(QStringLiteral("127.0.0.9")));
  EXPECT_EQ(asked, 2);
}

TEST_F(ServiceFixture, ManualAddressIsCheckedAndProbed) {
  FakeNetworkPrinter printer;
  // Waits for the answer as run() does, but keeps the resolved device instead of a bare success.
  auto resolve = [&](const QString& a, int port) {
    std::optional<Result<PrinterDevice>> out;
    service->resolveManualPrinter(a, port, [&](Result<PrinterDevice> r) { out = r; });
    EXPECT_TRUE(waitUntil([&] { return out.has_value(); }));
    return *out;
  };
  // Malformed input gets its own error kind, separate from an address that is well formed but does
  // not answer.
  EXPECT_TRUE(resolve(QStringLiteral("192.168.0.300"), 9100).error().is(PrinterError::invalidAddress));
  EXPECT_TRUE(resolve(QStringLiteral("192.168.0.30"), -1).error().is(PrinterError::invalidPort));
  // Blanks around a typed address are trimmed, and the device returned carries the trimmed host.
  const auto ok = resolve(QStringLiteral(" 127.0.0.1 "), printer.port());
  ASSERT_TRUE(ok.isSuccess());
  EXPECT_EQ(ok.data().host, QStringLiteral("127.0.0.1"));
  // Keeps the wait short for the next address, where no printer is expected to answer.
  service->reachabilityTimeoutMs = 500;
  const auto down = resolve(QStringLiteral("127.0.0.1"), 9);
  ASSERT_TRUE(down.isFailure());
  EXPECT_TRUE(down.error().is(PrinterError::unreachable));
  EXPECT_TRUE(down.error().message.contains(QStringLiteral("127.0.0.1:9")));
}

TEST_F(ServiceFixture, SelectingAnUnreachablePrinterNamesHostAndPort) {
  service->reachabilityTimeoutMs = 500;
  const auto r = run([&](Done d) {
    service->selectPrinter(PrinterDevice::network(QStringLiteral("P"), QStringLiteral("127.0.0.1"), 9), d);
  });
  ASSERT_TRUE(r.isFailure());
  EXPECT_TRUE(r.error().is(PrinterError::unreachable));
  EXPECT_TRUE(r.error().message.contains(QStringLiteral("127.0.0.1:9")));
  // The probe comes before saving: a printer that fails it does not become the selected one.
  EXPECT_FALSE(service->selectedPrinter().has_value());
}

TEST_F(ServiceFixture, UsbPrinterGoesThroughThePluginWithOneReconnect) {
  savePrinter(QStringLiteral("XP-80"), QStringLiteral("usb"));
  auto r = run([&](Done d) { service->printBytes("abc", d); });
  ASSERT_TRUE(r.isSuccess());
  // The first job opens the device, then writes. The connection is kept, which is why the failing
  // job below begins with a write.
  EXPECT_EQ(plugin.methods(), (QStringList{QStringLiteral("usbConnect"), QStringLiteral("usbWrite")}));
  EXPECT_EQ(plugin.calls.last().args.value(QStringLiteral("data")).toByteArray(), QByteArray("abc"));
  plugin.calls.clear();
  // Each write now fails while usbConnect still succeeds, so the recorded calls show the whole
  // retry: write, reconnect, write again, then give up.
  plugin.failing.insert(QStringLiteral("usbWrite"), QStringLiteral("paper jam"));
  r = run([&](Done d) { service->printBytes("abc", d); });
  ASSERT_TRUE(r.isFailure());
  // The kind set where the write failed; the spooler's own text stays in the log.
  EXPECT_TRUE(r.error().is(PrinterError::writeFailed));
  EXPECT_EQ(r.error().message, QStringLiteral("USB spooler write failed"));
  const QString shown = failureSentence(r.error(), "printFailed", QStringLiteral("test"));
  EXPECT_EQ(shown, translate(QStringLiteral("printerError_writeFailed")));
  EXPECT_FALSE(shown.contains(QStringLiteral("paper jam")));
  EXPECT_EQ(plugin.methods(),
            (QStringList{QStringLiteral("usbWrite"), QStringLiteral("usbConnect"), QStringLiteral("usbWrite")}));
}

TEST(Discovery, AddressRulesAndArpParsing) {
  EXPECT_TRUE(isPrivateIPv4(QStringLiteral("192.168.1.20")));
  EXPECT_TRUE(isPrivateIPv4(QStringLiteral("172.20.0.1")));
  // The private 172 block runs from 172.16 to 172.31, so 172.20 passes and 172.32 does not.
  EXPECT_FALSE(isPrivateIPv4(QStringLiteral("172.32.0.1")));
  EXPECT_FALSE(isPrivateIPv4(QStringLiteral("8.8.8.8")));
  EXPECT_FALSE(isPrivateIPv4(QStringLiteral("169.254.3.4")));
  // The second argument is the adapter's name: a private address on a virtual or VPN adapter is
  // refused, whatever the letter case of the name.
  EXPECT_FALSE(isPrivateIPv4(QStringLiteral("10.0.0.5"), QStringLiteral("vEthernet (WSL)")));
  EXPECT_FALSE(isPrivateIPv4(QStringLiteral("10.0.0.5"), QStringLiteral("TAILSCALE")));
  EXPECT_FALSE(isValidIPv4(QStringLiteral("300.1.1.1")));

  const QString windows = QStringLiteral(
      "\r\nInterface: 192.168.1.20 --- 0x7\r\n  Internet Address      Physical Address      Type\r\n"
      "  192.168.1.1           a4-91-b1-22-33-44     dynamic\r\n"
      "  192.168.1.50          00-11-62-aa-bb-cc     dynamic\r\n"
      "  192.168.1.255         FF-FF-FF-FF-FF-FF     static\r\n"
      "  192.168.1.77          FF-FF-FF-FF-FF-FF     static\r\n"
      "  224.0.0.22            01-00-5e-00-00-16     static\r\n"
      "  192.168.1.60          01-00-5E-00-00-fb     static\r\n"
      "  8.8.8.8               a4-91-b1-22-33-45     dynamic\r\n"
      "  192.168.1.50          00-11-62-aa-bb-cc     dynamic\r\n");
  EXPECT_EQ(parseArpTable(windows), (QStringList{QStringLiteral("192.168.1.1"), QStringLiteral("192.168.1.50")}));
  const QString proc = QStringLiteral(
      "IP address       HW type     Flags       HW address            Mask     Device\n"
      "192.168.1.1      0x1         0x2         a4:91:b1:22:33:44     *        wlan0\n"
      "192.168.1.9      0x1         0x0         00:00:00:00:00:00     *        wlan0\n"
      "10.0.0.7         0x1         0x2         00:11:62:aa:bb:cc     *        eth0\n");
  EXPECT_EQ(parseProcNetArp(proc), (QStringList{QStringLiteral("192.168.1.1"), QStringLiteral("10.0.0.7")}));
}

// Has an empty ARP table, so a scan has just the local addresses to work from; locals can be
// changed between scans.
class FixedNetwork : public NetworkEnvironment {
 public:
  QStringList localIPv4s() const override { return locals; }
  QStringList readArpTable() const override { return {}; }
  QStringList locals;
};

TEST(Discovery, ScannerReportsSubnetsAndFindsLoopbackPrinters) {
  FakeNetworkPrinter printer(QStringLiteral("127.0.0.42"));
  auto env = std::make_shared<FixedNetwork>();
  env->locals = {QStringLiteral("127.0.0.1")};
  NetworkPrinterScanner scanner(env);
  QStringList subnets;
  QStringList found;
  bool done = false;
  QObject::connect(&scanner, &NetworkPrinterScanner::found, [&](const QString& h) { found << h; });
  QObject::connect(&scanner, &NetworkPrinterScanner::finished, [&] { done = true; });
  scanner.scan(printer.port(), [&](const QStringList& s) { subnets = s; });
  ASSERT_TRUE(waitUntil([&] { return done; }, 30000));
  EXPECT_EQ(subnets, QStringList{QStringLiteral("127.0.0")});
  EXPECT_EQ(found, QStringList{QStringLiteral("127.0.0.42")});

  env->locals.clear();
  NetworkPrinterScanner none(env);
  bool ended = false;
  QObject::connect(&none, &NetworkPrinterScanner::finished, [&] { ended = true; });
  // A marker value: the list can end up empty only if the callback ran and passed an empty list.
  subnets = {QStringLiteral("x")};
  none.scan(9100, [&](const QStringList& s) { subnets = s; });
  // With no local address there is nothing to search, yet finished must still come or a waiting
  // caller would hang.
  ASSERT_TRUE(waitUntil([&] { return ended; }));
  EXPECT_TRUE(subnets.isEmpty());
}

}  // namespace
}  // namespace pos
