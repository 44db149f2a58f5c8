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

// The untyped core every continuation helper of the application is built on.
// A continuation of Qt's futures is a set of class templates per callable and
// value type: written on Qt's own then() with a lambda, each call site compiled
// that machinery again (the heaviest files of the build were a few chains of
// steps). The core is compiled once; a typed step is one small class that
// holds its parent, its callable and its promise.
class StepJob {
 public:
  virtual ~StepJob() = default;
  // On the context's thread, once the parent has finished.
  virtual void run() = 0;
  // Instead of run() when the context is gone.
  virtual void gone() = 0;
};

// Calls job->run() on the context's thread (at once when that is this thread)
// once the future has finished, also when it holds an exception, and only
// while the context lives: job->gone() when the context went before the
// future finished. A future cancelled without an exception, or a context
// destroyed while the job waited to run, drops the job unrun.
void runWhenFinished(const QFuture<void>& future, QObject* context, std::shared_ptr<StepJob> job);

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

// A step of a chain, given its parent and callable; its own future is
// future(). Dropped unrun, it ends that future cancelled.
template <typename T, typename Out, typename Fn = typename StepFn<T, Out>::type>
class TypedStep : public StepJob {
 public:
  TypedStep(QFuture<T> parent, Fn fn) : parent_(std::move(parent)), fn_(std::move(fn)) { promise_.start(); }
  QFuture<Out> future() { return promise_.future(); }
  void gone() override {
    promise_.setException(std::make_exception_ptr(ContextGone()));
    promise_.finish();
  }

 protected:
  QFuture<T> parent_;
  Fn fn_;
  QPromise<Out> promise_;
};

// The steps below take their callable as a std::function, so a step is
// compiled once per pair of value types, not once per call site.
template <typename T, typename Out>
class WhileAliveStep final : public TypedStep<T, Out> {
 public:
  using TypedStep<T, Out>::TypedStep;
  // Taking the parent's outcome, the step also runs when an earlier one threw
  // (reading the value rethrows), so the failure is passed on.
  void run() override {
    auto call = [this]() -> Out {
      if constexpr (std::is_void_v<T>) {
        // The parent has finished when this runs: this never waits, it only
        // throws what an earlier step threw.
        Q_ASSERT(this->parent_.isFinished());
        this->parent_.waitForFinished();
        return this->fn_();
      } else {
        return this->fn_(this->parent_.result());
      }
    };
    settle(this->promise_, call);
  }
};

template <typename T>
class OnFailedWhileAliveStep final : public TypedStep<T, T, std::function<T()>> {
 public:
  using TypedStep<T, T, std::function<T()>>::TypedStep;
  void run() override {
    auto call = [this]() -> T {
      try {
        if constexpr (std::is_void_v<T>) {
          Q_ASSERT(this->parent_.isFinished());
          this->parent_.waitForFinished();  // finished already: only rethrows
        } else {
          return this->parent_.result();
        }
      } catch (...) {
        return this->fn_();
      }
    };
    settle(this->promise_, call);
  }
};

template <typename Step, typename T, typename Fn>
auto startStep(QFuture<T> future, QObject* context, Fn fn) {
  auto step = std::make_shared<Step>(future, std::move(fn));
  auto out = step->future();
  runWhenFinished(QFuture<void>(future), context, std::move(step));
  return out;
}

template <typename T, typename Out>
QFuture<Out> thenWhileAliveStep(QFuture<T> future, QObject* context, typename StepFn<T, Out>::type fn) {
  return startStep<WhileAliveStep<T, Out>>(std::move(future), context, std::move(fn));
}

template <typename T>
QFuture<T> onFailedWhileAliveStep(QFuture<T> future, QObject* context, std::function<T()> fn) {
  return startStep<OnFailedWhileAliveStep<T>>(std::move(future), context, std::move(fn));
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
