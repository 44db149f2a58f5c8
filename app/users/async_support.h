#pragma once
// Small helpers for the asynchronous operations of this subsystem. Work that
// must not block the event loop (key derivation) runs on the global thread
// pool; every continuation that touches the database or the session runs back
// on the UI thread, where the connection lives.
//
// A continuation step of Qt's futures is a class template per callable: with
// a lambda per call site each step compiled its own copy of the machinery
// (the sanitizer build spent a minute on one file). The steps here take the
// callable as a std::function, so a step is compiled once per pair of value
// types.

#include <QCoreApplication>
#include <QFuture>
#include <functional>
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

// Turns an exception stored in the future into a failure Result.
template <typename T>
QFuture<Result<T>> noThrow(QFuture<Result<T>> future) {
  return future.onFailed(appContinuationContext(), [] { return Result<T>::failure(Error::fromCurrentException()); });
}

namespace detail {

template <typename T, typename R>
QFuture<R> thenAsyncStep(QFuture<T> future, std::function<QFuture<R>(T)> fn) {
  return future
      .then(appContinuationContext(),
            [fn = std::move(fn)](T value) -> QFuture<R> {
              try {
                return fn(std::move(value));
              } catch (...) {
                return readyFuture(R::failure(Error::fromCurrentException()));
              }
            })
      .unwrap()
      .onFailed(appContinuationContext(), [] { return R::failure(Error::fromCurrentException()); });
}

template <typename T, typename R>
QFuture<R> thenSyncStep(QFuture<T> future, std::function<R(T)> fn) {
  return future
      .then(appContinuationContext(),
            [fn = std::move(fn)](T value) -> R {
              try {
                return fn(std::move(value));
              } catch (...) {
                return R::failure(Error::fromCurrentException());
              }
            })
      .onFailed(appContinuationContext(), [] { return R::failure(Error::fromCurrentException()); });
}

}  // namespace detail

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
