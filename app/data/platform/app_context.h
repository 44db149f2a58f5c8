#pragma once
// The object that continuations of the application's own work run on when no
// page owns them, and continuations that outlive their object safely.
//
//   thenWhileAlive(fetch(), this, [this](Result<QByteArray> r) { show(r); });
//
// Qt's future.then(context, fn) aborts (an assertion, or a chain that never
// ends in a release build) when the context is destroyed before the future
// finishes: a screen closed under a pending request, a service released at
// exit while its network call is still out. thenWhileAlive runs fn on the
// context's thread only while the context lives; once it is gone the chain
// ends with a ContextGone exception (or cancelled, when it went while the
// step was queued), which later steps pass on like any other failure.

#include <QFuture>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace pos {

// The application object, or a stand-in once it is going away: Qt's futures
// must still get a context (a null one aborts); the stand-in lives in a thread
// whose loop has ended, so what is chained to it never runs.
QObject* appContinuationContext();

struct ContextGone : std::exception {
  const char* what() const noexcept override { return "the object of this continuation is gone"; }
};

namespace detail {

// Hands fn's outcome to the promise: its value, or what it threw.
template <typename R, typename Fn>
void settle(QPromise<R>& promise, Fn& fn) {
  try {
    if constexpr (std::is_void_v<R>)
      fn();
    else
      promise.addResult(fn());
  } catch (...) {
    promise.setException(std::current_exception());
  }
  promise.finish();
}

// Runs job on context's thread (at once when that is this thread) while
// context lives; a job queued to an object destroyed before it ran is
// dropped with the promise it holds, which then ends cancelled.
template <typename R, typename Job>
void onContextThread(const QPointer<QObject>& guard, std::shared_ptr<QPromise<R>> promise, Job job) {
  QObject* target = guard.data();
  if (!target) {
    promise->setException(std::make_exception_ptr(ContextGone()));
    promise->finish();
    return;
  }
  QMetaObject::invokeMethod(target, [guard, promise, job]() mutable {
    if (!guard) {
      promise->setException(std::make_exception_ptr(ContextGone()));
      promise->finish();
      return;
    }
    job(*promise);
  });
}

}  // namespace detail

namespace detail {

// The callable of a step, as the step's thread calls it: with the value, or
// with nothing when the future has none.
template <typename T, typename Out>
struct StepFn {
  using type = std::function<Out(T)>;
};
template <typename Out>
struct StepFn<void, Out> {
  using type = std::function<Out()>;
};

// The steps below take their callable as a std::function: a continuation of
// Qt's futures is a class template per callable, so a lambda per call site
// compiled the whole machinery again for each one; this way it is compiled
// once per pair of value types.
template <typename T, typename Out>
QFuture<Out> thenWhileAliveStep(QFuture<T> future, QObject* context, typename StepFn<T, Out>::type fn) {
  auto promise = std::make_shared<QPromise<Out>>();
  promise->start();
  QFuture<Out> out = promise->future();
  QPointer<QObject> guard(context);
  // Taking the future, the step also runs when an earlier one threw, so the
  // failure is passed on; a cancelled chain drops it and ends cancelled.
  future.then(QtFuture::Launch::Sync, [guard, promise, fn = std::move(fn)](QFuture<T> parent) mutable {
    detail::onContextThread<Out>(guard, promise, [parent, fn](QPromise<Out>& p) mutable {
      auto run = [&]() -> Out {
        if constexpr (std::is_void_v<T>) {
          // The parent has finished when this runs: this never waits, it
          // only throws what an earlier step threw.
          parent.waitForFinished();
          return fn();
        } else {
          return fn(parent.result());
        }
      };
      detail::settle(p, run);
    });
  });
  return out;
}

template <typename T>
QFuture<T> onFailedWhileAliveStep(QFuture<T> future, QObject* context, std::function<T()> fn) {
  auto promise = std::make_shared<QPromise<T>>();
  promise->start();
  QFuture<T> out = promise->future();
  QPointer<QObject> guard(context);
  future.then(QtFuture::Launch::Sync, [guard, promise, fn = std::move(fn)](QFuture<T> parent) mutable {
    detail::onContextThread<T>(guard, promise, [parent, fn](QPromise<T>& p) mutable {
      auto run = [&]() -> T {
        try {
          if constexpr (std::is_void_v<T>)
            parent.waitForFinished();  // finished already: only rethrows
          else
            return parent.result();
        } catch (...) {
          return fn();
        }
      };
      detail::settle(p, run);
    });
  });
  return out;
}

}  // namespace detail

template <typename T, typename Fn>
auto thenWhileAlive(QFuture<T> future, QObject* context, Fn&& fn) {
  using R = std::conditional_t<std::is_void_v<T>, std::invoke_result<std::decay_t<Fn>&>,
                               std::invoke_result<std::decay_t<Fn>&, std::conditional_t<std::is_void_v<T>, int, T>>>;
  using Out = typename R::type;
  return detail::thenWhileAliveStep<T, Out>(std::move(future), context,
                                            typename detail::StepFn<T, Out>::type(std::forward<Fn>(fn)));
}

// The same for a failure handler that takes no exception and gives the
// future's own type back; it runs inside the catch, so it may read the
// current exception.
template <typename T, typename Fn>
QFuture<T> onFailedWhileAlive(QFuture<T> future, QObject* context, Fn&& fn) {
  return detail::onFailedWhileAliveStep<T>(std::move(future), context, std::function<T()>(std::forward<Fn>(fn)));
}

}  // namespace pos
