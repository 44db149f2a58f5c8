#pragma once
// The one logging call of every catch block. Nothing is kept (no file, no
// console) unless a sink is installed: the program installs the standard-error
// sink at start, tests install one to read what was logged.

#include <QDateTime>
#include <QString>
#include <cstdio>
#include <functional>

namespace pos {

// info: routine facts (a stock movement); warning: something went wrong and was
// handled; error: an operation failed.
enum class LogLevel { info, warning, error };

void writeLog(LogLevel level, const QString& message);
void logError(const QString& message);

using LogSink = std::function<void(LogLevel, const QString&)>;
void setLogSink(LogSink sink);  // empty sink drops everything

// One line for the standard-error sink: local time to the millisecond, the
// level in capitals, then the message on the same line (line breaks become
// " | ") with bearer tokens, passwords and keys in URLs or JSON masked, so a
// secret that slipped into an error text never reaches the terminal.
QString formatLogLine(const QDateTime& when, LogLevel level, const QString& message);
// Writes warnings and errors to stream (standard error in the program) as
// formatLogLine does; info lines are dropped. Nothing goes to a file.
LogSink standardErrorLogSink(std::FILE* stream = stderr);

}  // namespace pos
