// A damaged secrets file is kept aside, never overwritten; a timestamp is made
// from one clock reading.

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "data/platform/clock.h"
#include "data/platform/secrets_store.h"
#include "data/row_keys.h"

namespace pos {
namespace {

TEST(SecretsFile, ADamagedFileIsMovedAsideAndKeptWhole) {
  // Each content fails at a different depth: text that isn't JSON, JSON that is an array instead
  // of an object, and an object whose value is a number instead of a string.
  const QByteArray cases[] = {"{not json", "[1, 2]", "{\"permit\": 5}"};
  for (const QByteArray& damaged : cases) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("secrets.json"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(damaged);
    f.close();
    FileSecrets secrets(path);
    EXPECT_FALSE(secrets.read(QStringLiteral("permit")).has_value()) << damaged.constData();
    ASSERT_FALSE(secrets.movedAside().isEmpty()) << damaged.constData();
    // A write after the damage must succeed at the original path, while the copy checked below
    // still holds the damaged bytes unchanged.
    ASSERT_TRUE(secrets.write(QStringLiteral("token"), QByteArray("new")).isSuccess());
    EXPECT_EQ(secrets.read(QStringLiteral("token")), QByteArray("new"));
    QFile kept(secrets.movedAside());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged);
  }
}

TEST(SecretsFile, AGoodFileStaysInPlace) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("secrets.json"));
  FileSecrets first(path);
  ASSERT_TRUE(first.write(QStringLiteral("a"), QByteArray("1")).isSuccess());
  // A second store on the same path has to load what the first one wrote. If its write started
  // from an empty set, key "a" would be lost.
  FileSecrets second(path);
  ASSERT_TRUE(second.write(QStringLiteral("b"), QByteArray("2")).isSuccess());
  EXPECT_EQ(second.read(QStringLiteral("a")), QByteArray("1"));
  EXPECT_TRUE(second.movedAside().isEmpty());
  EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.corrupt-*")}).size(), 0);
}

// Each reading moves on: two readings straddle a millisecond.
class SteppingClock : public Clock {
 public:
  explicit SteppingClock(qint64 start) : next_(start) {}
  qint64 nowMicros() const override {
    const qint64 v = next_;
    next_ += 2;
    return v;
  }

 private:
  // Mutable because nowMicros is const in Clock, yet each call has to advance the reading.
  mutable qint64 next_;
};

TEST(Timestamps, MillisecondsAndMicrosecondsComeFromOneReading) {
  const QDateTime base = QDateTime(QDate(2025, 3, 7), QTime(10, 20, 30, 456));
  // The first reading ends in 456999 microseconds and a second would end in 457001. Taking
  // milliseconds from one and microseconds from the other would give .456001 or .457999 instead of
  // .456999.
  auto clock = std::make_shared<SteppingClock>(base.toMSecsSinceEpoch() * 1000 + 999);
  setAppClock(clock);
  const QString text = deviceNowText();
  // The clock is global to the program, so it is taken out before the check and doesn't stay set
  // for later tests.
  setAppClock(nullptr);
  EXPECT_TRUE(text.startsWith(QStringLiteral("2025-03-07T10:20:30.456999"))) << text.toStdString();
}

}  // namespace
}  // namespace pos
