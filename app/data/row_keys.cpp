/*
 * Makes row keys and timestamp texts from the app clock, and reads timestamps and loosely typed
 * cell values back. Key making is the only part with shared state: the last key handed out, which
 * each new key must exceed. The readers answer bad input with none, false or 0 instead of
 * throwing, and newerSide builds on parseTimestamp to compare two copies of a row.
 */
#include "data/row_keys.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <atomic>
#include <cmath>
#include <limits>

#include "data/platform/clock.h"

namespace pos {
namespace {
// Keys are made on the till thread and on workers (pulls, imports) alike.
std::atomic<qint64> g_lastKey{0};

// Rounds down where C++ division rounds toward zero: -1 / 1000 gives 0, this gives -1. `b` must
// not be 0.
qint64 floorDiv(qint64 a, qint64 b) {
  qint64 q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}
}  // namespace

qint64 generateRowId() {
  const qint64 ms = floorDiv(appClock().nowMicros(), 1000);
  const qint64 r = static_cast<qint64>(appRandom().uniform(qint64(1) << 20));
  const qint64 drawn = (ms << 20) | r;
  qint64 last = g_lastKey.load();
  qint64 key = 0;
  // A failed exchange loads the current last key into `last`, so the next round computes the key
  // against it and two threads cannot get the same one. With last = 105 and drawn = 100 the key is
  // 106.
  do {
    key = drawn > last ? drawn : last + 1;
  } while (!g_lastKey.compare_exchange_weak(last, key));
  return key;
}

void resetRowIdSequenceForTests() { g_lastKey.store(0); }

QDateTime deviceNow() { return appClock().nowLocal(); }

QString timestampText(const QDateTime& localTime, int extraMicros) {
  const QDateTime t = localTime.toLocalTime();
  QString s = t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
  // Padded to three digits so they extend the milliseconds: .123 with 7 becomes .123007. Values
  // outside 1 to 999 add nothing.
  if (extraMicros > 0 && extraMicros < 1000) s += QStringLiteral("%1").arg(extraMicros, 3, 10, QLatin1Char('0'));
  return s;
}

QString nowTextWithOffset(qint64 offsetMs) {
  // One reading: milliseconds and the microsecond digits of the same instant.
  const qint64 us = appClock().nowMicros();
  // Kept in 0..999 for times before 1970 too: us = -1 gives 999, and (us - micros) / 1000 is then
  // exactly -1.
  const int micros = static_cast<int>(((us % 1000) + 1000) % 1000);
  QDateTime t = QDateTime::fromMSecsSinceEpoch((us - micros) / 1000);
  if (offsetMs != 0) t = t.addMSecs(offsetMs);
  return timestampText(t, micros);
}

QString deviceNowText() { return nowTextWithOffset(0); }

std::optional<QDateTime> parseTimestamp(const QString& text) {
  const QString s = text.trimmed();
  if (s.isEmpty()) return std::nullopt;
  QDateTime t = QDateTime::fromString(s, Qt::ISODateWithMs);
  if (!t.isValid()) {
    // Six fraction digits (microseconds): Qt reads at most milliseconds.
    static const QRegularExpression micro(QStringLiteral("^(.*\\.\\d{3})\\d+(Z|[+-]\\d\\d:?\\d\\d)?$"));
    // Keeps three fraction digits and the zone: 10:00:00.123456Z is retried as 10:00:00.123Z.
    const auto m = micro.match(s);
    if (m.hasMatch()) t = QDateTime::fromString(m.captured(1) + m.captured(2), Qt::ISODateWithMs);
  }
  if (!t.isValid()) t = QDateTime::fromString(s, Qt::ISODate);
  if (!t.isValid()) {
    // "yyyy-MM-dd HH:mm:ss" as SQLite's CURRENT_TIMESTAMP writes (UTC).
    t = QDateTime::fromString(s, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (t.isValid()) t.setTimeSpec(Qt::UTC);
  }
  if (!t.isValid()) return std::nullopt;
  return t;
}

// Other integers such as 2 are false, and so are doubles, even 1.0. Text must match exactly, so
// "TRUE" is false.
bool readBool(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Bool: return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return value.toLongLong() == 1;
    case QMetaType::QString: {
      const QString s = value.toString();
      return s == QLatin1String("1") || s == QLatin1String("true");
    }
    default: return false;
  }
}

qint64 readInt(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt: return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float: {
      const double d = value.toDouble();
      // Just inside the 64-bit limit of about 9.22e18; casting a double beyond that limit is
      // undefined behaviour. NaN and infinities also give 0.
      if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) return 0;
      return static_cast<qint64>(std::trunc(d));
    }
    // Text must be a whole integer: "12" gives 12, "12.5" gives 0. A bool lands here too and gives
    // 0, as its text is "true" or "false".
    default: {
      const QString s = value.isValid() && !value.isNull() ? value.toString() : QString();
      bool ok = false;
      const qint64 v = s.toLongLong(&ok);
      return ok ? v : 0;
    }
  }
}

std::optional<qint64> readStrictInt(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt: return value.toLongLong();
    default: return std::nullopt;
  }
}

std::optional<QDateTime> parseTimestamp(const std::optional<QString>& text) {
  if (!text || text->isEmpty()) return std::nullopt;
  return parseTimestamp(*text);
}

NewerSide newerSide(const std::optional<QString>& local, const std::optional<QString>& remote, UntimedRow untimed) {
  const auto l = parseTimestamp(local);
  const auto r = parseTimestamp(remote);
  // From here on at least one side has no usable time. With only a remote time, both `loses` and
  // `localLoses` pick remote; with only a local time, `loses` picks local and `localLoses` picks
  // none.
  if (l && r) return *l > *r ? NewerSide::local : *r > *l ? NewerSide::remote : NewerSide::none;
  if (untimed == UntimedRow::neitherNewer) return NewerSide::none;
  if (r) return NewerSide::remote;
  if (l && untimed == UntimedRow::loses) return NewerSide::local;
  return NewerSide::none;
}

}  // namespace pos
