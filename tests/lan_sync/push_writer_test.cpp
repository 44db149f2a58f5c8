// The store PC applies a pushed batch on its push writer's thread and
// connection: while one batch is being written the server goes on answering
// other requests, the device is answered only after the commit, and batches
// are written in the order they came.

#include "sync_fixture.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "data/db/app_database.h"
#include "lan/lan_client_api.h"
#include "lan/sync/lan_push_writer.h"
#include "lan/sync/lan_row_merge.h"
#include "lan/sync/push_request.h"
#include "sync/lan/push_row_merge.h"

namespace pos::test {
namespace {

// The program's merge; from hold() on every batch is counted and the thread it
// ran on noted, and until release() it waits at its start.
class HeldMerge : public LanRowMerge {
 public:
  PushApplyResult mergePush(AppDatabase& db, const PushSender& sender, const PushRequest& request,
                            const QDateTime& at, bool rowByRow) const override {
    {
      std::unique_lock lock(mutex_);
      if (armed_) {
        thread_ = std::this_thread::get_id();
        ++entered_;
        open_.wait(lock, [this] { return !holding_; });
      }
      if (sender.deviceId == failing_)
        throw DatabaseException(DatabaseError::error, QStringLiteral("disk I/O error"));
    }
    return pushRowMerge()->mergePush(db, sender, request, at, rowByRow);
  }
  bool isRowFault(const DatabaseException& e) const override { return pushRowMerge()->isRowFault(e); }
  std::unique_ptr<PulledRowWriter> pulledRows(AppDatabase& db) const override { return pushRowMerge()->pulledRows(db); }

  int entered() const {
    std::lock_guard lock(mutex_);
    return entered_;
  }
  std::thread::id thread() const {
    std::lock_guard lock(mutex_);
    return thread_;
  }
  // The batches of this device fail as a fault of the host's own would.
  void failFor(const QString& deviceId) {
    std::lock_guard lock(mutex_);
    failing_ = deviceId;
  }
  void hold() {
    std::lock_guard lock(mutex_);
    armed_ = holding_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      holding_ = false;
    }
    open_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable open_;
  mutable int entered_ = 0;
  mutable std::thread::id thread_;
  bool armed_ = false;  // batches are counted from hold() on
  bool holding_ = false;
  QString failing_;
};

// Lets a held batch go when a test ends early, so the host can close.
struct ReleaseAtEnd {
  HeldMerge& merge;
  ~ReleaseAtEnd() { merge.release(); }
};

// The device's unsent changes as its sync sends them.
LanRequest pushOf(DeviceSite& device, const QString& token) {
  const PushBatch batch = device.log->readPushBatch(0);
  LanRequest request;
  request.method = "POST";
  request.path = QStringLiteral("/api/sync/push");
  request.token = token;
  request.json = QJsonObject{{QStringLiteral("changes"), batch.changes},
                             {QStringLiteral("rows"), batch.rows},
                             {QStringLiteral("clock"), iso(device.clock->nowLocal())}};
  request.longTimeout = true;
  return request;
}

// A host on loopback whose merge can be held, with 50 of "Tea" (product 1),
// and a client to send it requests.
class PushWriter : public ::testing::Test {
 protected:
  std::shared_ptr<HeldMerge> merge = std::make_shared<HeldMerge>();
  HostSite host{QHostAddress(QHostAddress::LocalHost), suiteIdentity(), kStore, merge};
  const ReleaseAtEnd releaseAtEnd{*merge};
  LanClientApi api{QStringLiteral("2.0.0")};

  PushWriter() { host.addProduct(1, QStringLiteral("Tea"), 50); }

  QFuture<Result<LanRawReply>> send(const LanRequest& request) {
    return api.sendRaw(QStringLiteral("127.0.0.1"), host.port, suiteIdentity().fingerprint(), request);
  }
  // The device's unsent changes pushed with its token.
  QFuture<Result<LanRawReply>> push(DeviceSite& device, const QString& token) { return send(pushOf(device, token)); }
  // The reply came, with this status.
  static void expectReply(QFuture<Result<LanRawReply>>& pending, int status) {
    const Result<LanRawReply> reply = await(pending);
    ASSERT_TRUE(reply.isSuccess()) << reply.error().toString().toStdString();
    EXPECT_EQ(reply.data().status, status) << reply.data().body.toStdString();
  }
  qint64 teaStock() { return host.integer(QStringLiteral("SELECT stock FROM \"Product\" WHERE id = 1")); }
  qint64 sales() { return host.integer(QStringLiteral("SELECT COUNT(*) FROM \"Transaction\"")); }
};

TEST_F(PushWriter, TheServerAnswersWhileABatchIsWrittenAndTheDeviceOnlyAfterItsCommit) {
  DeviceSite device(QStringLiteral("A"), host, QStringLiteral("token-a"));
  ASSERT_TRUE(device.sync().isSuccess());
  merge->hold();
  device.sell(100, 1, 2);
  device.sell(101, 1, 3);
  const qint64 lastSeq = device.log->maxSeq();
  ASSERT_GT(lastSeq, 0);

  QFuture<Result<LanRawReply>> pushed = push(device, QStringLiteral("token-a"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return merge->entered() == 1; }, 20000)) << "the batch reached the merge";

  // The UI thread is free: the server answers another request at once.
  LanRequest info;
  info.path = QStringLiteral("/api/info");
  const Result<LanRawReply> answered = await(send(info));
  ASSERT_TRUE(answered.isSuccess()) << answered.error().toString().toStdString();
  EXPECT_EQ(answered.data().status, 200);
  EXPECT_NE(merge->thread(), std::this_thread::get_id()) << "the batch is written off the UI thread";
  EXPECT_FALSE(pushed.isFinished()) << "no answer before the commit";
  EXPECT_EQ(sales(), 0);

  merge->release();
  const Result<LanRawReply> reply = await(pushed);
  ASSERT_TRUE(reply.isSuccess()) << reply.error().toString().toStdString();
  ASSERT_EQ(reply.data().status, 200) << reply.data().body.toStdString();
  EXPECT_EQ(QJsonDocument::fromJson(reply.data().body).object().value(QStringLiteral("pushedSeq")).toInteger(),
            lastSeq);
  // Answered means committed: the UI connection reads it at once.
  EXPECT_EQ(sales(), 2);
  EXPECT_EQ(teaStock(), 45);
}

// Two devices push while the first batch is held: the second waits its turn
// on the one writer, and both end stored once with the stock moved by both.
TEST_F(PushWriter, BatchesOfTwoDevicesAreWrittenOneAfterTheOther) {
  DeviceSite a(QStringLiteral("A"), host, QStringLiteral("token-a"));
  DeviceSite b(QStringLiteral("B"), host, QStringLiteral("token-b"));
  for (DeviceSite* d : {&a, &b}) ASSERT_TRUE(d->sync().isSuccess());
  merge->hold();
  a.sell(100, 1, 2);
  b.sell(200, 1, 5);

  QFuture<Result<LanRawReply>> first = push(a, QStringLiteral("token-a"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return merge->entered() == 1; }, 20000));
  QFuture<Result<LanRawReply>> second = push(b, QStringLiteral("token-b"));
  // The second is read and handed over, but the one writer is busy with the first.
  ASSERT_TRUE(QTest::qWaitFor([&] { return host.pushWriter->queued() == 1; }, 20000));
  EXPECT_EQ(merge->entered(), 1);
  EXPECT_FALSE(second.isFinished());

  merge->release();
  for (QFuture<Result<LanRawReply>>* f : {&first, &second}) ASSERT_NO_FATAL_FAILURE(expectReply(*f, 200));
  EXPECT_EQ(merge->entered(), 2);
  EXPECT_EQ(sales(), 2);
  EXPECT_EQ(teaStock(), 43);
  EXPECT_EQ(host.integer(QStringLiteral("SELECT sold FROM \"Product\" WHERE id = 1")), 7);
}

// Batches that queued behind a held one are written together; when one of
// them fails as the host's own fault would, the group is written again batch
// by batch: that device gets 500 with nothing of it stored, the others are
// stored and answered.
TEST_F(PushWriter, ABatchThatFailsItsGroupHoldsBackNoOtherDevice) {
  DeviceSite a(QStringLiteral("A"), host, QStringLiteral("token-a"));
  DeviceSite b(QStringLiteral("B"), host, QStringLiteral("token-b"));
  DeviceSite c(QStringLiteral("C"), host, QStringLiteral("token-c"));
  for (DeviceSite* d : {&a, &b, &c}) ASSERT_TRUE(d->sync().isSuccess());
  merge->failFor(QStringLiteral("B"));
  merge->hold();
  a.sell(100, 1, 1);
  b.sell(200, 1, 2);
  c.sell(300, 1, 4);

  QFuture<Result<LanRawReply>> first = push(a, QStringLiteral("token-a"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return merge->entered() == 1; }, 20000));
  // B's batch first in the queue, then C's: both wait together.
  QFuture<Result<LanRawReply>> failing = push(b, QStringLiteral("token-b"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return host.pushWriter->queued() == 1; }, 20000));
  QFuture<Result<LanRawReply>> third = push(c, QStringLiteral("token-c"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return host.pushWriter->queued() == 2; }, 20000));

  merge->release();
  const struct {
    QFuture<Result<LanRawReply>>* reply;
    int status;
  } expected[] = {{&first, 200}, {&failing, 500}, {&third, 200}};
  for (const auto& e : expected) ASSERT_NO_FATAL_FAILURE(expectReply(*e.reply, e.status));
  // A; the group stopped at B; then B alone and C alone.
  EXPECT_EQ(merge->entered(), 4);
  for (qint64 sale : {100, 300})
    EXPECT_EQ(host.integer(QStringLiteral("SELECT COUNT(*) FROM \"Transaction\" WHERE id = ?"), {sale}), 1);
  EXPECT_EQ(host.integer(QStringLiteral("SELECT COUNT(*) FROM \"Transaction\" WHERE id = 200")), 0);
  EXPECT_EQ(teaStock(), 45);
}

// The disk's flush as a test holds it: each flush waits at its start until
// let go (in the order they began, or the nth alone), or fails when told to.
class HeldFlushes {
 public:
  void flush() {
    std::unique_lock lock(mutex_);
    const int mine = ++begun_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_ >= mine || releasedAlone_.count(mine) > 0; });
    if (failing_) throw DatabaseException(DatabaseError::error, QStringLiteral("disk I/O error"));
  }
  // Lets the nth flush to begin go, the earlier ones still held.
  void releaseAlone(int nth) {
    {
      std::lock_guard lock(mutex_);
      releasedAlone_.insert(nth);
    }
    changed_.notify_all();
  }
  int begun() const {
    std::lock_guard lock(mutex_);
    return begun_;
  }
  void releaseOne(bool fail = false) {
    {
      std::lock_guard lock(mutex_);
      ++released_;
      failing_ = fail;
    }
    changed_.notify_all();
  }
  void releaseAll() {
    {
      std::lock_guard lock(mutex_);
      released_ = 1 << 20;
    }
    changed_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int begun_ = 0;
  int released_ = 0;
  std::set<int> releasedAlone_;
  bool failing_ = false;
};

PushRequest requestOf(Site& device) {
  const PushBatch batch = device.log->readPushBatch(0);
  return decodePush(batch.changes, batch.rows);
}

PushSender senderOf(const QString& deviceId) {
  PushSender sender;
  sender.storeId = kStore;
  sender.deviceId = deviceId;
  return sender;
}

// The PC's store with 50 of "Tea" (product 1) and a writer of its own whose
// flushes the test holds (no host: the fixture above has one).
class PushWriterFlush : public ::testing::Test {
 protected:
  PushWriterFlush() { host.addProduct(1, QStringLiteral("Tea"), 50); }

  Site host{QStringLiteral("PC")};
  std::shared_ptr<HeldFlushes> flushes = std::make_shared<HeldFlushes>();
  LanPushWriter writer{host.db.filePath(), pushRowMerge(), host.clock,
                       [flushes = flushes](const QString&) { flushes->flush(); }};
  // Lets every flush go before the writer closes, when a test ends early.
  struct ReleaseFlushesAtEnd {
    HeldFlushes& f;
    ~ReleaseFlushesAtEnd() { f.releaseAll(); }
  } releaseAtEnd{*flushes};
};

// A slow flush of the disk holds back answers, not writing: B's batch is
// written while A's flush is still running, yet each device is answered only
// after a flush that began after its own commit, B's after the next flush.
TEST_F(PushWriterFlush, BatchesAreWrittenDuringASlowFlushAndAnsweredAfterAFlushBegunAfterTheirCommit) {
  Site a(QStringLiteral("A"));
  Site b(QStringLiteral("B"));
  for (Site* d : {&a, &b}) d->addProduct(1, QStringLiteral("Tea"), 50);
  a.sell(100, 1, 2);
  b.sell(200, 1, 3);
  auto stored = [&](qint64 sale) {
    return host.integer(QStringLiteral("SELECT COUNT(*) FROM \"Transaction\" WHERE id = ?"), {sale});
  };

  QFuture<PushApplyResult> first = writer.apply(senderOf(QStringLiteral("A")), requestOf(a), {});
  ASSERT_TRUE(QTest::qWaitFor([&] { return flushes->begun() == 1; }, 20000));
  EXPECT_EQ(stored(100), 1) << "committed before its flush";
  QFuture<PushApplyResult> second = writer.apply(senderOf(QStringLiteral("B")), requestOf(b), {});
  ASSERT_TRUE(QTest::qWaitFor([&] { return stored(200) == 1; }, 20000)) << "written while the first flush runs";
  EXPECT_FALSE(first.isFinished());
  EXPECT_FALSE(second.isFinished());

  flushes->releaseOne();
  ASSERT_TRUE(QTest::qWaitFor([&] { return first.isFinished(); }, 20000));
  EXPECT_GT(first.result().applied, 0);
  EXPECT_EQ(first.result().pushedSeq, a.log->maxSeq());
  ASSERT_TRUE(QTest::qWaitFor([&] { return flushes->begun() == 2; }, 20000));
  EXPECT_FALSE(second.isFinished()) << "its commit came after the first flush began";

  flushes->releaseOne();
  ASSERT_TRUE(QTest::qWaitFor([&] { return second.isFinished(); }, 20000));
  EXPECT_GT(second.result().applied, 0);
  EXPECT_EQ(second.result().pushedSeq, b.log->maxSeq());
}

// On a busy disk one flush takes hundreds of milliseconds: a batch committed
// while it runs gets a flush of its own at once, and is answered when that one
// ends, however long the first still takes; the first device only after its own.
TEST_F(PushWriterFlush, ABatchCommittedDuringASlowFlushIsFlushedAtOnceNotAfterIt) {
  Site a(QStringLiteral("A"));
  Site b(QStringLiteral("B"));
  for (Site* d : {&a, &b}) d->addProduct(1, QStringLiteral("Tea"), 50);
  a.sell(100, 1, 2);
  b.sell(200, 1, 3);

  QFuture<PushApplyResult> first = writer.apply(senderOf(QStringLiteral("A")), requestOf(a), {});
  ASSERT_TRUE(QTest::qWaitFor([&] { return flushes->begun() == 1; }, 20000));
  QFuture<PushApplyResult> second = writer.apply(senderOf(QStringLiteral("B")), requestOf(b), {});
  ASSERT_TRUE(QTest::qWaitFor([&] { return flushes->begun() == 2; }, 20000)) << "its flush waits for the first";

  flushes->releaseAlone(2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return second.isFinished(); }, 20000));
  EXPECT_GT(second.result().applied, 0);
  EXPECT_EQ(second.result().pushedSeq, b.log->maxSeq());
  EXPECT_FALSE(first.isFinished()) << "answered before its own flush ended";

  flushes->releaseAlone(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return first.isFinished(); }, 20000));
  EXPECT_EQ(first.result().pushedSeq, a.log->maxSeq());
  EXPECT_EQ(flushes->begun(), 2);
}

// A flush that fails fails the batches it was for, though they are stored:
// the device sends the same batch again, and nothing is stored twice.
TEST_F(PushWriterFlush, AFailedFlushFailsItsBatchAndTheSameBatchAgainStoresNothingTwice) {
  Site a(QStringLiteral("A"));
  a.addProduct(1, QStringLiteral("Tea"), 50);
  a.sell(100, 1, 2);

  QFuture<PushApplyResult> failed = writer.apply(senderOf(QStringLiteral("A")), requestOf(a), {});
  ASSERT_TRUE(QTest::qWaitFor([&] { return flushes->begun() == 1; }, 20000));
  flushes->releaseOne(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return failed.isFinished(); }, 20000));
  EXPECT_THROW(failed.result(), DatabaseException);
  ASSERT_EQ(host.integer(QStringLiteral("SELECT COUNT(*) FROM \"Transaction\"")), 1) << "stored, not known on the disk";
  const qint64 stock = host.integer(QStringLiteral("SELECT stock FROM \"Product\" WHERE id = 1"));

  QFuture<PushApplyResult> again = writer.apply(senderOf(QStringLiteral("A")), requestOf(a), {});
  ASSERT_TRUE(QTest::qWaitFor([&] { return flushes->begun() == 2; }, 20000));
  flushes->releaseOne();
  ASSERT_TRUE(QTest::qWaitFor([&] { return again.isFinished(); }, 20000));
  EXPECT_EQ(again.result().applied, 0);
  EXPECT_EQ(again.result().pushedSeq, a.log->maxSeq());
  EXPECT_EQ(host.integer(QStringLiteral("SELECT COUNT(*) FROM \"Transaction\"")), 1);
  EXPECT_EQ(host.integer(QStringLiteral("SELECT COUNT(*) FROM \"OrderedProduct\"")), 1);
  EXPECT_EQ(host.integer(QStringLiteral("SELECT stock FROM \"Product\" WHERE id = 1")), stock);
}

// A long write (a product import) holds the PC's file on a thread of its own
// until the test lets it end, committing a row of its own or rolling back.
class HeldLongWrite {
 public:
  explicit HeldLongWrite(const QString& filePath)
      : thread_([this, filePath] {
          LongWrite write(filePath);
          write.begin();
          std::unique_lock lock(mutex_);
          held_ = true;
          changed_.notify_all();
          changed_.wait(lock, [this] { return end_ != End::none; });
          if (end_ == End::commit) {
            write.db().run(QStringLiteral("INSERT INTO \"Product\" (id, createdById, name, barcode, imageUrl, stock, "
                                          "sold, price, purchasePrice, createdAt, updatedAt) VALUES (2, ?, 'Coffee', "
                                          "'', '', 5, 0, 100, 60, '2026-01-01T00:00:00.000', "
                                          "'2026-01-01T00:00:00.000')"),
                           {kStore});
            write.commit();
          }
        }) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return held_; });
  }
  ~HeldLongWrite() {
    finish(false);
    thread_.join();
  }
  void finish(bool commit) {
    {
      std::lock_guard lock(mutex_);
      if (end_ == End::none) end_ = commit ? End::commit : End::rollback;
    }
    changed_.notify_all();
  }

 private:
  enum class End { none, commit, rollback };
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  End end_ = End::none;
  std::thread thread_;
};

bool isBusy(const QFuture<PushApplyResult>& f) {
  try {
    f.result();
  } catch (const DatabaseException& e) {
    return e.kind() == DatabaseError::busy;
  }
  return false;
}

// A batch that comes while a long write holds the file waits for it and is
// written after its end, whichever end: stored once, answered with its
// sequence; sent again (its answer lost), nothing is stored twice.
TEST(PushWriterLongWrite, ABatchDuringALongWriteIsWrittenAfterItsEndOnce) {
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "the long write commits" : "the long write rolls back");
    Site host(QStringLiteral("PC"));
    host.addProduct(1, QStringLiteral("Tea"), 50);
    Site a(QStringLiteral("A"));
    a.addProduct(1, QStringLiteral("Tea"), 50);
    a.sell(100, 1, 2);
    a.sell(101, 1, 3);
    LanPushWriter writer(host.db.filePath(), pushRowMerge(), host.clock, {}, /*longWriteWaitMs=*/600000);
    HeldLongWrite longWrite(host.db.filePath());

    QFuture<PushApplyResult> pushed = writer.apply(senderOf(QStringLiteral("A")), requestOf(a), {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return writer.queued() == 1; }, 20000)) << "handed over";
    EXPECT_FALSE(pushed.isFinished()) << "not answered while the file is held";
    EXPECT_EQ(host.integer(QStringLiteral("SELECT COUNT(*) FROM \"Transaction\"")), 0);

    longWrite.finish(commit);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pushed.isFinished(); }, 20000));
    ASSERT_FALSE(isBusy(pushed));
    EXPECT_EQ(pushed.result().pushedSeq, a.log->maxSeq());
    EXPECT_EQ(host.integer(QStringLiteral("SELECT COUNT(*) FROM \"Transaction\"")), 2);
    EXPECT_EQ(host.integer(QStringLiteral("SELECT COUNT(*) FROM \"Product\" WHERE id = 2")), commit ? 1 : 0);
    const qint64 stock = host.integer(QStringLiteral("SELECT stock FROM \"Product\" WHERE id = 1"));

    QFuture<PushApplyResult> again = writer.apply(senderOf(QStringLiteral("A")), requestOf(a), {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.isFinished(); }, 20000));
    EXPECT_EQ(again.result().applied, 0);
    EXPECT_EQ(host.integer(QStringLiteral("SELECT COUNT(*) FROM \"OrderedProduct\"")), 2);
    EXPECT_EQ(host.integer(QStringLiteral("SELECT stock FROM \"Product\" WHERE id = 1")), stock);
  }
}

// A long write that outlasts the wait: the batch is refused busy with
// nothing of it stored, and the same batch after the long write is stored once.
TEST(PushWriterLongWrite, ALongWritePastTheWaitRefusesTheBatchBusyAndStoresNothing) {
  Site host(QStringLiteral("PC"));
  host.addProduct(1, QStringLiteral("Tea"), 50);
  Site a(QStringLiteral("A"));
  a.addProduct(1, QStringLiteral("Tea"), 50);
  a.sell(100, 1, 2);
  LanPushWriter writer(host.db.filePath(), pushRowMerge(), host.clock, {}, /*longWriteWaitMs=*/20);
  {
    HeldLongWrite longWrite(host.db.filePath());
    QFuture<PushApplyResult> refused = writer.apply(senderOf(QStringLiteral("A")), requestOf(a), {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return refused.isFinished(); }, 20000));
    EXPECT_TRUE(isBusy(refused));
    EXPECT_EQ(host.integer(QStringLiteral("SELECT COUNT(*) FROM \"Transaction\"")), 0);
    longWrite.finish(true);
  }
  QFuture<PushApplyResult> again = writer.apply(senderOf(QStringLiteral("A")), requestOf(a), {});
  ASSERT_TRUE(QTest::qWaitFor([&] { return again.isFinished(); }, 20000));
  ASSERT_FALSE(isBusy(again));
  EXPECT_EQ(again.result().pushedSeq, a.log->maxSeq());
  EXPECT_EQ(host.integer(QStringLiteral("SELECT COUNT(*) FROM \"Transaction\"")), 1);
  EXPECT_EQ(host.integer(QStringLiteral("SELECT COUNT(*) FROM \"OrderedProduct\"")), 1);
}

}  // namespace
}  // namespace pos::test
