#include <gtest/gtest.h>
#include <QDateTime>
#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "data/platform/clock.h"
#include "data/row_keys.h"

using namespace pos;

namespace {
// Draws the largest 20-bit value, then 0, alternately: the worst order for keys.
class SeesawRandom : public RandomSource {
 public:
  void fill(unsigned char* out, std::size_t n) override {
    const std::uint64_t v = high_ ? 0xFFFFF : 0;
    high_ = !high_;
    std::memset(out, 0, n);
    std::memcpy(out, &v, std::min(n, sizeof v));
  }

 private:
  bool high_ = true;
};

class RowKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = std::make_shared<FixedClock>(qint64(1'700'000'000'000) * 1000);
    setAppClock(clock_);
    setAppRandom(std::make_shared<SeesawRandom>());
    resetRowIdSequenceForTests();
  }
  void TearDown() override {
    setAppClock(nullptr);
    setAppRandom(nullptr);
  }
  std::shared_ptr<FixedClock> clock_;
};
}  // namespace

TEST_F(RowKeys, StrictlyIncreaseWhenTheClockStandsStillOrGoesBack) {
  struct Step {
    const char* what;
    qint64 moveMillis;
  };
  const QList<Step> steps = {{"same millisecond", 0},
                             {"same millisecond", 0},
                             {"an hour back", -3'600'000},
                             {"a second later, still behind", 1000},
                             {"a day ahead", 86'400'000}};
  qint64 last = generateRowId();
  EXPECT_EQ(last, (qint64(1'700'000'000'000) << 20) | 0xFFFFF);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    clock_->advanceMillis(s.moveMillis);
    const qint64 key = generateRowId();
    if (s.moveMillis <= 1000) {
      EXPECT_EQ(key, last + 1);
    } else {
      EXPECT_GT(key, last);
    }
    last = key;
  }
  // Once the clock is ahead again, keys carry the clock's time.
  EXPECT_EQ(last >> 20, qint64(1'700'000'000'000) - 3'600'000 + 1000 + 86'400'000);
}

// The till and the workers make keys at once; with the clock standing still
// every key comes from the one before, so a lost update would hand out one key twice.
TEST(RowKeysAcrossThreads, NoKeyIsGivenTwiceAndEachThreadsKeysRise) {
  setAppClock(std::make_shared<FixedClock>(qint64(1'700'000'000'000) * 1000));
  resetRowIdSequenceForTests();
  constexpr int kThreads = 4;
  constexpr int kEach = 20'000;
  std::vector<std::vector<qint64>> keys(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&keys, t] {
      keys[t].reserve(kEach);
      for (int i = 0; i < kEach; ++i) keys[t].push_back(generateRowId());
    });
  }
  for (auto& th : threads) th.join();
  setAppClock(nullptr);
  std::set<qint64> all;
  for (const auto& list : keys) {
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()) &&
                std::adjacent_find(list.begin(), list.end()) == list.end());
    all.insert(list.begin(), list.end());
  }
  EXPECT_EQ(all.size(), std::size_t(kThreads) * kEach) << "a key was handed out twice";
}

TEST_F(RowKeys, TheSyncedClockAddsTheServerOffsetOnlyInCloudMode) {
  clock_->setMicros(clock_->nowMicros() + 123);  // the microsecond digits of the same reading
  const QDateTime device = deviceNow();
  struct Case {
    bool cloudMode;
    qint64 offsetMs;
    qint64 aheadMs;
  };
  const Case cases[] = {{true, 90'000, 90'000}, {false, 90'000, 0}, {true, -2'500, -2'500}, {false, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offsetMs);
    SyncedClock clock;
    EXPECT_TRUE(clock.cloudModeActive()) << "cloud mode until a local store opens";
    clock.setCloudModeActive(c.cloudMode);
    clock.setServerClockOffsetMs(c.offsetMs);
    EXPECT_EQ(device.msecsTo(clock.now()), c.aheadMs);
    EXPECT_EQ(clock.nowText(), timestampText(device.addMSecs(c.aheadMs), 123));
  }
  // Device-log entries and queued actions keep the device time.
  EXPECT_EQ(deviceNowText(), timestampText(device, 123));

  // Rows stamped by code that is not handed a clock: the installed clock,
  // held weakly, else the device time.
  EXPECT_EQ(syncedNowText(), deviceNowText());
  {
    auto installed = std::make_shared<SyncedClock>();
    installed->setServerClockOffsetMs(90'000);
    installRowStampClock(installed);
    EXPECT_EQ(syncedNow(), device.addMSecs(90'000));
    installed->setCloudModeActive(false);  // a standalone store opened
    EXPECT_EQ(syncedNowText(), deviceNowText());
  }
  EXPECT_FALSE(rowStampClock()) << "a scope that ended takes its clock with it";
  EXPECT_EQ(syncedNow(), device);
}

TEST(ValueReaders, ReadBool) {
  struct Case {
    QVariant value;
    bool expected;
  };
  const QList<Case> cases = {
      {true, true},    {1, true},      {1LL, true}, {"1", true},         {"true", true},
      {false, false},  {0, false},     {2, false},  {"0", false},        {"True", false},
      {"TRUE", false}, {"yes", false}, {"", false}, {QVariant(), false}, {1.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.toString().toStdString() + " " + (c.value.typeName() ? c.value.typeName() : "none"));
    EXPECT_EQ(readBool(c.value), c.expected);
  }
}

TEST(ValueReaders, ReadInt) {
  struct Case {
    QVariant value;
    qint64 expected;
  };
  const QList<Case> cases = {
      {12.9, 12},      {-12.9, -12}, {"12", 12}, {"12a", 0},
      {QVariant(), 0}, {"", 0},      {42, 42},   {(qint64(1) << 60) + 3, (qint64(1) << 60) + 3},
      {"-7", -7},      {1e300, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.toString().toStdString());
    EXPECT_EQ(readInt(c.value), c.expected);
  }
}

// Newer wins by the time, not the text: a millisecond, a zone or "Z" and
// SQLite's own "yyyy-MM-dd HH:mm:ss" all compare as times; an untimed copy
// wins nothing, and loses only where the merge says so.
TEST(NewerWins, ComparesTimesAndTreatsAnUntimedCopyByTheMergesRule) {
  const std::optional<QString> none;
  const std::optional<QString> junk = QStringLiteral("junk");
  const std::optional<QString> early = QStringLiteral("2026-03-01T10:00:00.000");
  const std::optional<QString> late = QStringLiteral("2026-03-01T10:00:00.001");
  const std::optional<QString> utc = QStringLiteral("2026-03-01T09:00:00Z");
  const std::optional<QString> sqlite = QStringLiteral("2026-03-01 09:00:00");
  struct Case {
    std::optional<QString> local, remote;
    NewerSide neither, loses, localLoses;
  };
  using N = NewerSide;
  const Case cases[] = {
      {early, late, N::remote, N::remote, N::remote},
      {late, early, N::local, N::local, N::local},
      {early, early, N::none, N::none, N::none},
      {utc, sqlite, N::none, N::none, N::none},
      {none, early, N::none, N::remote, N::remote},
      {junk, early, N::none, N::remote, N::remote},
      {early, none, N::none, N::local, N::none},
      {early, QStringLiteral(" "), N::none, N::local, N::none},
      {none, junk, N::none, N::none, N::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.local.value_or(QStringLiteral("(none)")).toStdString() + " / " +
                 c.remote.value_or(QStringLiteral("(none)")).toStdString());
    EXPECT_EQ(newerSide(c.local, c.remote), c.neither);
    EXPECT_EQ(newerSide(c.local, c.remote, UntimedRow::loses), c.loses);
    EXPECT_EQ(newerSide(c.local, c.remote, UntimedRow::localLoses), c.localLoses);
  }
}
