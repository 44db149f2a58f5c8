#include "data/platform/app_context.h"

#include <QCoreApplication>

namespace pos {

QObject* appContinuationContext() {
  if (QObject* app = QCoreApplication::instance()) return app;
  static QObject* const closed = new QObject;  // kept to the end of the process
  return closed;
}

}  // namespace pos
