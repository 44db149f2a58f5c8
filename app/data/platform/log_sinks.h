#pragma once
// The program's own log sink: warnings and errors on standard error, one line
// each with the time and the level. Nothing is written to a file.

#include <QDateTime>
#include <QString>
#include <cstdio>

#include "data/platform/log.h"

namespace pos {

// One line: local time to the millisecond, the level in capitals, then the
// message on the same line (line breaks become " | ") with bearer tokens,
// passwords and keys in URLs or JSON masked, so a secret that slipped into an
// error text never reaches the terminal.
QString formatLogLine(const QDateTime& when, LogLevel level, const QString& message);
// Writes warnings and errors to stream as formatLogLine does; info lines are dropped.
LogSink standardErrorLogSink(std::FILE* stream = stderr);

}  // namespace pos
