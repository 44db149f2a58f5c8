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

}  // namespace pos
