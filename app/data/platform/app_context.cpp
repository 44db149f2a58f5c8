#include "data/platform/app_context.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <utility>

namespace pos {

QObject* appContinuationContext() {
  if (QObject* app = QCoreApplication::instance()) return app;
  static QObject* const closed = new QObject;  // kept to the end of the process
  return closed;
}

namespace detail {

void runWhenFinished(const QFuture<void>& future, QObject* context, std::shared_ptr<StepJob> job) {
  QPointer<QObject> guard(context);
  // Taking the future, the continuation also runs when it holds an exception.
  QFuture<void>(future).then(QtFuture::Launch::Sync, [guard, job = std::move(job)](const QFuture<void>&) {
    QObject* target = guard.data();
    if (!target) {
      job->gone();
      return;
    }
    QMetaObject::invokeMethod(target, [guard, job] {
      if (guard)
        job->run();
      else
        job->gone();
    });
  });
}

}  // namespace detail

}  // namespace pos
