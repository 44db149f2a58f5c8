// The adapter's connections: kept and shared, bounded per host, answered off
// the caller's thread, and never sent twice when an answer is lost.

#include "cloud_rest/rest_fixture.h"

#include <QThread>
#include <QTimer>
#include <atomic>

#include "cloud/cloud_call.h"
#include "cloud/cloud_layout.h"

namespace pos::test {
namespace {

class Pool : public RestFixture {
 protected:
  DocumentRef sale(const QString& id) { return documentRef(cloud_collection::kTransaction, id); }
  rest::HttpRequest check() const {
    rest::HttpRequest r;
    r.url = QUrl(standIn.baseUrl() + QStringLiteral("/check"));
    return r;
  }
};

TEST_F(Pool, CallsInARowShareOneKeptConnection) {
  const QUrl host(standIn.baseUrl());
  const int before = rest::httpConnectionsOpened(host);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(store.set(sale(QString::number(i)), {{"n", i}}).isSuccess()) << i;
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(store.get(sale(QString::number(i))).data().exists);
  EXPECT_EQ(rest::httpConnectionsOpened(host) - before, 1);
}

TEST_F(Pool, AHostGetsAtMostTheBoundOfConnectionsAndEveryCallIsAnswered) {
  standIn.delayNext(150, 12, QStringLiteral("/check"));
  const QUrl host(standIn.baseUrl());
  const int before = rest::httpConnectionsOpened(host);
  QList<QFuture<rest::HttpOutcome>> calls;
  for (int i = 0; i < 12; ++i) calls << rest::sendHttpAsync(check(), 5000);
  for (auto& f : calls) {
    f.waitForFinished();
    EXPECT_TRUE(f.result().ok()) << f.result().detail.toStdString();
    EXPECT_EQ(f.result().response.status, 200);
  }
  EXPECT_LE(rest::httpConnectionsOpened(host) - before, rest::kMaxConnectionsPerHost);
  EXPECT_EQ(standIn.requestCount(QStringLiteral("/check")), 12);
}

// A write whose connection drops goes out once: before or after the server
// did the work, the adapter cannot tell, says "unknown" and never resends.
TEST_F(Pool, ALostAnswerIsUnknownAndTheWriteIsNeverSentAgain) {
  struct Case {
    const char* what;
    bool afterWork;
  };
  for (const Case& c : {Case{"dropped before the work", false}, Case{"dropped after the work", true}}) {
    SCOPED_TRACE(c.what);
    const QString id = QString::fromLatin1(c.what).left(12);
    ASSERT_TRUE(store.set(sale(QStringLiteral("warm")), {{"n", 1}}).isSuccess());  // a kept connection
    const int commits = standIn.requestCount(QStringLiteral(":commit"));
    standIn.dropNext(1, c.afterWork, QStringLiteral(":commit"));
    const auto r = store.set(sale(id), {{"n", 2}});
    ASSERT_TRUE(r.isFailure());
    EXPECT_TRUE(isCloudError(r.error(), cloud_code::kUnknown)) << r.error().toString().toStdString();
    EXPECT_EQ(standIn.requestCount(QStringLiteral(":commit")), commits + 1);
    EXPECT_EQ(standIn.server().document(sale(id)).has_value(), c.afterWork);
  }
  // The next call opens a fresh connection and goes through.
  EXPECT_TRUE(store.set(sale(QStringLiteral("after")), {{"n", 3}}).isSuccess());
}

TEST_F(Pool, ALostReadIsUnreachableAndServedFromTheCache) {
  ASSERT_TRUE(store.set(sale(QStringLiteral("1")), {{"n", 7}}).isSuccess());
  ASSERT_TRUE(store.get(sale(QStringLiteral("1"))).isSuccess());
  standIn.dropNext(1, true, QStringLiteral("/Transaction/1"));
  const auto r = store.get(sale(QStringLiteral("1")));
  ASSERT_TRUE(r.isSuccess()) << r.error().toString().toStdString();
  EXPECT_TRUE(r.data().fromCache);
  EXPECT_EQ(r.data().value("n").toLongLong(), 7);
}

// While the server does not answer, the caller's event loop keeps turning and
// the answer comes later on the caller's thread.
TEST_F(Pool, AStalledCallLeavesTheCallersThreadFreeAndAnswersOnIt) {
  CloudOptions quick = standIn.options();
  quick.requestTimeoutMs = 600;
  RestDocumentStore slow(quick, nullptr);
  standIn.stallNext(1, QStringLiteral(":commit"));
  int ticks = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
  tick.start(5);
  std::optional<Result<Unit>> answer;
  QThread* answeredOn = nullptr;
  QObject context;
  runCloudCall(
      &context,
      [&slow, ref = sale(QStringLiteral("9"))] {
        return slow.set(ref, {{"n", 9}});
      },
      [&](const Result<Unit>& r) {
        answer = r;
        answeredOn = QThread::currentThread();
      });
  EXPECT_FALSE(answer) << "no answer inside the call";
  ASSERT_TRUE(waitFor([&] { return answer.has_value(); }, 5000));
  // A held loop turns once at most, after the hold; a free one every 5 ms,
  // but a loaded machine gave it fewer than 20 turns in the 600 ms.
  EXPECT_GT(ticks, 5) << "the loop turned while the server stalled";
  EXPECT_EQ(answeredOn, QThread::currentThread());
  EXPECT_TRUE(isCloudError(answer->error(), cloud_code::kDeadlineExceeded)) << answer->error().toString().toStdString();
}

}  // namespace
}  // namespace pos::test
