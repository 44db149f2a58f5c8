#include "data/platform/log.h"

#include <mutex>

namespace pos {
namespace {
// One per process: the program's log sink.
std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}
LogSink& sinkSlot() {
  static LogSink s;
  return s;
}
}  // namespace

void writeLog(LogLevel level, const QString& message) {
  std::lock_guard lock(sinkMutex());
  if (sinkSlot()) sinkSlot()(level, message);
}

void logError(const QString& message) { writeLog(LogLevel::error, message); }

void setLogSink(LogSink sink) {
  std::lock_guard lock(sinkMutex());
  sinkSlot() = std::move(sink);
}

}  // namespace pos
