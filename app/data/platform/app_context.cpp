#include "data/platform/app_context.h"

#include <QCoreApplication>
#include <QThread>

namespace pos {

QObject* appContinuationContext() {
  if (QObject* app = QCoreApplication::instance()) return app;
  static QObject* const closed = new QObject;  // kept to the end of the process
  return closed;
}

QObject* continuationRelay() {
  // Made on first use, on the application's thread, and kept to the end of
  // the process: continuations chained to it are checked against their own
  // object, never against this one.
  static QObject* const relay = [] {
    auto* made = new QObject;
    if (QCoreApplication* app = QCoreApplication::instance()) made->moveToThread(app->thread());
    return made;
  }();
  return relay;
}

}  // namespace pos
