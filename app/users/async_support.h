#pragma once
// Small helpers for the asynchronous operations of this subsystem. Work that
// must not block the event loop (key derivation) runs on the global thread
// pool; every continuation that touches the database or the session runs back
// on the UI thread, where the connection lives.
//
// A continuation step of Qt's futures is a class template per callable: with
// a lambda per call site each step compiled its own copy of the machinery
// (the sanitizer build spent a minute on one file). The steps here take the
// callable as a std::function and are built on the untyped core of
// data/platform/app_context.h, so a step is compiled once per pair of value
// types and holds only its promise.

#include <QCoreApplication>
#include <QFuture>
#include <QPromise>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "data/platform/app_context.h"
#include "data/result.h"

namespace pos {

template <typename T>
struct FutureValue;
template <typename T>
struct FutureValue<QFuture<T>> {
  using type = T;
};

template <typename T>
QFuture<T> readyFuture(T value) {
  return QtFuture::makeReadyFuture(std::move(value));
}

template <typename T>
QFuture<Result<T>> readyFailure(Error error) {
  return readyFuture(Result<T>::failure(std::move(error)));
}

namespace detail {

// The Result a step gives when fn, or an earlier step, threw.
template <typename R>
R failureOfCurrentException() {
  return R::failure(Error::fromCurrentException());
}

// A step that answers a shared promise with a Result, on the UI thread (see
// runWhenFinished); a step whose thread's object is gone answers the failure
// of ContextGone.
template <typename T, typename R>
class ResultStep : public StepJob {
 public:
  ResultStep(QFuture<T> parent, std::shared_ptr<QPromise<R>> promise)
      : parent_(std::move(parent)), promise_(std::move(promise)) {}
  void gone() override {
    try {
      throw ContextGone();
    } catch (...) {
      answer(failureOfCurrentException<R>());
    }
  }

 protected:
  void answer(R result) {
    promise_->addResult(std::move(result));
    promise_->finish();
  }
  QFuture<T> parent_;
  std::shared_ptr<QPromise<R>> promise_;
};

// The inner future's Result, once it has one.
template <typename R>
class InnerResultStep final : public ResultStep<R, R> {
 public:
  using ResultStep<R, R>::ResultStep;
  void run() override {
    R result = [this] {
      try {
        return this->parent_.result();
      } catch (...) {
        return failureOfCurrentException<R>();
      }
    }();
    this->answer(std::move(result));
  }
};

template <typename T, typename R>
class SyncStep final : public ResultStep<T, R> {
 public:
  SyncStep(QFuture<T> parent, std::shared_ptr<QPromise<R>> promise, std::function<R(T)> fn)
      : ResultStep<T, R>(std::move(parent), std::move(promise)), fn_(std::move(fn)) {}
  void run() override {
    R result = [this] {
      try {
        return fn_(this->parent_.result());
      } catch (...) {
        return failureOfCurrentException<R>();
      }
    }();
    this->answer(std::move(result));
  }

 private:
  std::function<R(T)> fn_;
};

template <typename T, typename R>
class AsyncStep final : public ResultStep<T, R> {
 public:
  AsyncStep(QFuture<T> parent, std::shared_ptr<QPromise<R>> promise, std::function<QFuture<R>(T)> fn)
      : ResultStep<T, R>(std::move(parent), std::move(promise)), fn_(std::move(fn)) {}
  void run() override {
    QFuture<R> next;
    try {
      next = fn_(this->parent_.result());
    } catch (...) {
      return this->answer(failureOfCurrentException<R>());
    }
    // A cancelled inner future ends this chain cancelled.
    runWhenFinished(QFuture<void>(next), appContinuationContext(),
                    std::make_shared<InnerResultStep<R>>(next, this->promise_));
  }

 private:
  std::function<QFuture<R>(T)> fn_;
};

template <typename Step, typename T, typename R, typename... Fn>
QFuture<R> startResultStep(QFuture<T> future, Fn... fn) {
  auto promise = std::make_shared<QPromise<R>>();
  promise->start();
  QFuture<R> out = promise->future();
  runWhenFinished(QFuture<void>(future), appContinuationContext(),
                  std::make_shared<Step>(future, std::move(promise), std::move(fn)...));
  return out;
}

template <typename T, typename R>
QFuture<R> thenAsyncStep(QFuture<T> future, std::function<QFuture<R>(T)> fn) {
  return startResultStep<AsyncStep<T, R>, T, R>(std::move(future), std::move(fn));
}

template <typename T, typename R>
QFuture<R> thenSyncStep(QFuture<T> future, std::function<R(T)> fn) {
  return startResultStep<SyncStep<T, R>, T, R>(std::move(future), std::move(fn));
}

}  // namespace detail

// Turns an exception stored in the future into a failure Result.
template <typename T>
QFuture<Result<T>> noThrow(QFuture<Result<T>> future) {
  return detail::startResultStep<detail::InnerResultStep<Result<T>>, Result<T>, Result<T>>(std::move(future));
}

// Continues on the UI thread with fn(value), where fn returns a QFuture of a
// Result; anything fn or an earlier step throws becomes that Result's failure.
template <typename T, typename Fn>
auto thenAsync(QFuture<T> future, Fn fn) {
  using FU = std::invoke_result_t<Fn&, T>;
  using R = typename FutureValue<FU>::type;
  return detail::thenAsyncStep<T, R>(std::move(future), std::function<FU(T)>(std::move(fn)));
}

// Continues on the UI thread with fn(value), where fn returns a Result.
template <typename T, typename Fn>
auto thenSync(QFuture<T> future, Fn fn) {
  using R = std::invoke_result_t<Fn&, T>;
  return detail::thenSyncStep<T, R>(std::move(future), std::function<R(T)>(std::move(fn)));
}

}  // namespace pos
