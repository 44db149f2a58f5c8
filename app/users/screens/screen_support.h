#pragma once
// Small helpers of the users' pages: continuing on the UI thread after a
// future only while the page that asked is still open, and the texts of
// failures.

#include <QCoreApplication>
#include <QFuture>
#include <QPointer>
#include <functional>

#include "data/result.h"
#include "shell/feedback/user_feedback.h"

namespace pos::users_ui {

// Runs fn(value) on the UI thread when future ends, unless owner is gone by then.
template <typename T, typename Fn>
void whenDone(QFuture<T> future, QObject* owner, Fn fn) {
  QPointer<QObject> guard(owner);
  future.then(QCoreApplication::instance(), [guard, fn = std::move(fn)](T value) mutable {
    if (guard) fn(std::move(value));
  });
}

// The translated message of a failed Result.
inline QString failureText(const Error& error) { return errorMessageKey(error); }

}  // namespace pos::users_ui
