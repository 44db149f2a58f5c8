#pragma once
// Work a person waits for, off the UI thread, with the kit's progress dialog.

#include <QCoreApplication>
#include <QPointer>
#include <memory>
#include <optional>
#include <type_traits>

#include "data/platform/threads.h"
#include "data/result.h"
#include "shell/feedback/user_feedback.h"

namespace pos {

// Runs `work` on a worker thread with "Please wait" shown meanwhile: the
// screens keep painting while the dialog keeps the person from starting
// something else. The dialog closes, then done(result) follows on the UI
// thread while `context` lives. The work gives a Result and touches no
// widget and no database connection of the UI thread (the cloud's account
// calls and the like); an exception it throws reaches done as a Failure.
template <typename Work, typename Done>
void runWithProgressDialog(QObject* context, Work work, Done done) {
  using R = std::invoke_result_t<Work&>;
  QPointer<ProgressDialog> dialog = openProgressDialog();
  QPointer<QObject> guard(context);
  (void)runOnWorkPool([work = std::move(work), done = std::move(done), dialog, guard]() mutable {
    auto result = std::make_shared<std::optional<R>>();
    try {
      result->emplace(work());
    } catch (...) {
      result->emplace(Failure(Error::fromCurrentException()));
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [done = std::move(done), dialog, guard, result]() mutable {
          if (dialog) dialog->finish();
          if (guard) done(std::move(**result));
        },
        Qt::QueuedConnection);
  });
}

}  // namespace pos
