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
#include <memory>
#include <type_traits>
#include <utility>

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

}  // namespace pos
