#pragma once
// Row keys, timestamp texts and the lenient value readers
// that every record and repository shares.

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <optional>

#include "data/synced_clock.h"

namespace pos {

// A new business row key: Unix milliseconds << 20 | 20 random bits, strictly
// increasing within the process even when the clock stands still or goes back.
qint64 generateRowId();
// Tests only: forget the last key handed out.
void resetRowIdSequenceForTests();

// The plain device time (device log, queued actions). The store's clock
// (device time plus the cloud server's offset) is SyncedClock.
QDateTime deviceNow();

// "yyyy-MM-ddTHH:mm:ss.zzz" local time, plus three microsecond digits only when
// they are not zero.
QString timestampText(const QDateTime& localTime, int extraMicros = 0);
QString deviceNowText();
// The device time moved by offsetMs, as timestampText.
QString nowTextWithOffset(qint64 offsetMs);
// Parses a stored timestamp (with or without fraction, zone or "Z"); none when
// it does not parse.
std::optional<QDateTime> parseTimestamp(const QString& text);
// The same for a text that may be missing: none when missing or empty.
std::optional<QDateTime> parseTimestamp(const std::optional<QString>& text);

// Newer wins: which of a row's two copies (this device's, the cloud's) holds
// the later time. Equal times: neither. A time that is missing or does not
// parse is newer than nothing; by `untimed` it may lose to the other copy's.
enum class NewerSide { none, local, remote };
enum class UntimedRow {
  neitherNewer,  // both copies need a time
  loses,         // a copy with a time is newer than one without
  localLoses,    // only this device's copy loses without a time
};
NewerSide newerSide(const std::optional<QString>& local, const std::optional<QString>& remote,
                    UntimedRow untimed = UntimedRow::neitherNewer);

// true for boolean true, integer 1, text "1" or text "true"; false otherwise.
bool readBool(const QVariant& value);
// Numbers are truncated; anything else is parsed from its text; no integer -> 0.
qint64 readInt(const QVariant& value);
// Strict integer: an integral number (or a whole double) only; none otherwise.
std::optional<qint64> readStrictInt(const QVariant& value);

}  // namespace pos
