#include "cloud/cloud_call.h"

namespace pos {

QThreadPool& cloudCallPool() {
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool();
    p->setMaxThreadCount(kCloudWorkers);
    // Idle workers stay a while: a sale's send comes soon after the last one.
    p->setExpiryTimeout(60000);
    return p;
  }();
  return *pool;
}

CloudProgress progressOnUiThread(QObject* context, CloudProgress progress) {
  if (!progress) return {};
  QPointer<QObject> guard(context);
  return [guard, progress](qint64 done, qint64 total) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard, progress, done, total] {
          if (guard) progress(done, total);
        },
        Qt::QueuedConnection);
  };
}

}  // namespace pos
