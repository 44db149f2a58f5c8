#pragma once
// The object that continuations of the application's own work run on when no
// page owns them, and continuations that outlive their object safely.
//
//   thenWhileAlive(fetch(), this, [this](Result<QByteArray> r) { show(r); });
//
// Qt's future.then(context, fn) aborts (an assertion, or a chain that never
// ends in a release build) when the context is destroyed before the future
// finishes: a screen closed under a pending request, a service released at
// exit while its network call is still out. thenWhileAlive runs fn on the UI
// thread only while context lives; once it is gone the chain ends with a
// ContextGone exception, which later steps pass on like any other failure.

#include <QFuture>
#include <QPointer>
#include <exception>
#include <type_traits>
#include <utility>

class QObject;

namespace pos {

// The application object, or a stand-in once it is going away: Qt's futures
// must still get a context (a null one aborts); the stand-in lives in a thread
// whose loop has ended, so what is chained to it never runs.
QObject* appContinuationContext();

// The UI thread's object that is never destroyed, for continuations that
// check their own context.
QObject* continuationRelay();

struct ContextGone : std::exception {
  const char* what() const noexcept override { return "the object of this continuation is gone"; }
};

template <typename T, typename Fn>
auto thenWhileAlive(QFuture<T> future, QObject* context, Fn&& fn) {
  QPointer<QObject> guard(context);
  if constexpr (std::is_void_v<T>) {
    using R = std::invoke_result_t<std::decay_t<Fn>&>;
    return future.then(continuationRelay(), [guard, fn = std::forward<Fn>(fn)]() mutable -> R {
      if (!guard) throw ContextGone();
      return fn();
    });
  } else {
    using R = std::invoke_result_t<std::decay_t<Fn>&, T>;
    return future.then(continuationRelay(), [guard, fn = std::forward<Fn>(fn)](T value) mutable -> R {
      if (!guard) throw ContextGone();
      return fn(std::move(value));
    });
  }
}

// The same for a failure handler that takes no exception (the future's own
// type back): it runs only while context lives.
template <typename T, typename Fn>
QFuture<T> onFailedWhileAlive(QFuture<T> future, QObject* context, Fn&& fn) {
  QPointer<QObject> guard(context);
  return future.onFailed(continuationRelay(), [guard, fn = std::forward<Fn>(fn)]() mutable -> T {
    if (!guard) throw ContextGone();
    return fn();
  });
}

}  // namespace pos
