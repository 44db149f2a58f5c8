// The network scan never waits on the UI thread: the ARP read, which may run
// a program, happens on a worker.

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <atomic>

#include "printing/printer_discovery.h"

namespace pos {
namespace {

// Sleeps before counting, so a read that has begun but not ended still shows as zero.
class SlowArpNetwork : public NetworkEnvironment {
 public:
  QStringList localIPv4s() const override { return {QStringLiteral("127.0.0.1")}; }
  QStringList readArpTable() const override {
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) ++readsOnUiThread;
    QThread::msleep(300);
    ++reads;
    return {};
  }
  // Mutable because the override is const, atomic because a worker thread adds to them while the
  // test thread reads them.
  mutable std::atomic_int reads{0};
  mutable std::atomic_int readsOnUiThread{0};
};

TEST(DiscoveryThreads, ArpReadsRunOffTheUiThreadAndCancelEndsTheScan) {
  for (const bool cancelEarly : {false, true}) {
    SCOPED_TRACE(cancelEarly ? "cancelled while reading" : "whole scan");
    auto env = std::make_shared<SlowArpNetwork>();
    NetworkPrinterScanner scanner(env);
    scanner.firstPassTimeoutMs = 200;
    scanner.secondPassTimeoutMs = 200;
    bool done = false;
    QObject::connect(&scanner, &NetworkPrinterScanner::finished, [&] { done = true; });
    scanner.scan(1);  // nothing listens on port 1
    // A scan that blocked for the 300 ms read would already show 1 here.
    EXPECT_EQ(env->reads.load(), 0) << "scan() returned before the ARP read ended";
    if (cancelEarly) scanner.cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 60000));
    EXPECT_EQ(env->readsOnUiThread.load(), 0);
    // A cancelled scan still reports finished, after the read in progress has returned, but starts
    // no second pass: 1 read instead of 2.
    EXPECT_EQ(env->reads.load(), cancelEarly ? 1 : 2) << "one read before each pass";
  }
}

}  // namespace
}  // namespace pos
