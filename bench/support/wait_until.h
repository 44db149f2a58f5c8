#pragma once
// Turns the event loop until `ready` holds or `ms` pass; false on the latter.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <functional>

namespace pos::bench {

inline bool waitUntil(const std::function<bool()>& ready, int ms) {
  QDeadlineTimer deadline(ms);
  while (!ready()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

}  // namespace pos::bench
