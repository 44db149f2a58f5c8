#pragma once
// The one logging call of every catch block. Nothing is kept (no file, no
// console) unless a sink is installed; tests install one to read what was logged.

#include <QString>
#include <functional>

namespace pos {

// info: routine facts (a stock movement); warning: something went wrong and was
// handled; error: an operation failed.
enum class LogLevel { info, warning, error };

void writeLog(LogLevel level, const QString& message);
void logError(const QString& message);

using LogSink = std::function<void(LogLevel, const QString&)>;
void setLogSink(LogSink sink);  // empty sink drops everything

}  // namespace pos
