#include "data/platform/threads.h"

#include <QThread>

namespace pos {

// Both pools are never destroyed: work still queued at exit must not wait
// for a static destructor whose order nobody controls.
QThreadPool& longWritePool() {
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool();
    p->setMaxThreadCount(kLongWriteWorkers);
    return p;
  }();
  return *pool;
}

QThreadPool& workPool() {
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool();
    p->setMaxThreadCount(qMax(2, QThread::idealThreadCount()));
    return p;
  }();
  return *pool;
}

}  // namespace pos
