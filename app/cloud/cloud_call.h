#pragma once
// Cloud work off the UI thread. The work (blocking calls to the document
// store, auth or file storage) runs on the cloud worker pool; its answer is
// handed to `done` on the UI thread through the event loop, and only while
// the context (an object of the UI thread) lives. The work touches the cloud
// only: no database, no widget; what the answer changes locally is done in
// `done`. The future ends when the work has (not `done`).
//
//   runCloudCall(this, [store] { return store->get(ref); },
//                [this](const Result<DocumentSnapshot>& r) { show(r); });

#include <QCoreApplication>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "data/result.h"

namespace pos {

// At most kCloudWorkers calls wait on the network at once.
inline constexpr int kCloudWorkers = 4;
QThreadPool& cloudCallPool();

template <typename Work, typename Done>
QFuture<void> runCloudCall(QObject* context, Work&& work, Done&& done) {
  QPointer<QObject> guard(context);
  return QtConcurrent::run(&cloudCallPool(),
                           [guard, work = std::forward<Work>(work), done = std::forward<Done>(done)]() mutable {
                             using R = std::invoke_result_t<std::decay_t<Work>&>;
                             // The answer goes through the application object (UI thread), where the
                             // context is checked: it may have gone while the work ran.
                             if constexpr (std::is_void_v<R>) {
                               work();
                               QMetaObject::invokeMethod(
                                   QCoreApplication::instance(),
                                   [guard, done]() mutable {
                                     if (guard) done();
                                   },
                                   Qt::QueuedConnection);
                             } else {
                               auto result = std::make_shared<R>(work());
                               QMetaObject::invokeMethod(
                                   QCoreApplication::instance(),
                                   [guard, done, result]() mutable {
                                     if (guard) done(*result);
                                   },
                                   Qt::QueuedConnection);
                             }
                           });
}

// The same work as a future, for flows of several steps: continue on the UI
// thread with thenWhileAlive (data/platform/app_context.h). The work gives a
// Result; what it throws comes back as that Result's failure, so a chain
// always ends with an answer.
template <typename Work>
auto cloudFuture(Work&& work) {
  using R = std::invoke_result_t<std::decay_t<Work>&>;
  return QtConcurrent::run(&cloudCallPool(), [work = std::forward<Work>(work)]() mutable -> R {
    try {
      return work();
    } catch (...) {
      return R::failure(Error::fromCurrentException());
    }
  });
}

// A progress report made on a worker, shown on the UI thread while the
// context lives (reports keep their order).
using CloudProgress = std::function<void(qint64 done, qint64 total)>;
CloudProgress progressOnUiThread(QObject* context, CloudProgress progress);

}  // namespace pos
