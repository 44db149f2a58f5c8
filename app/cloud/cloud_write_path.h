#pragma once
// How a cloud-mode repository writes: the local rows and the queued cloud
// action in ONE local database transaction, then the cloud call at once when
// the device is online. A crash can never keep the row without its action;
// when the call succeeds the action is dropped, otherwise it stays for the
// replay. Every queued call is safe to run twice (sale and purchase creates
// check their document, a stock change carries the action id as its
// operation id, the rest set documents to given values).

#include <type_traits>

#include "cloud/queued_action_repository_impl.h"

namespace pos {

class CloudWritePath {
 public:
  CloudWritePath(AppDatabase& db, QueuedActionRepositoryImpl& queue) : db_(db), queue_(queue) {}

  // Runs localWrite and stores the action (only while cloudModeActive) in
  // one database transaction; then sendStaged. The result is the local
  // write's: a failed cloud call is no failure, its action waits queued.
  template <typename Fn>
  auto write(Fn&& localWrite, const QueuedAction& action)
      -> Result<std::conditional_t<std::is_void_v<decltype(localWrite())>, Unit, std::decay_t<decltype(localWrite())>>> {
    using R = decltype(localWrite());
    using T = std::conditional_t<std::is_void_v<R>, Unit, std::decay_t<R>>;
    bool staged = false;
    auto local = guarded([&]() -> T {
      return db_.transaction([&]() -> T {
        if constexpr (std::is_void_v<R>) {
          localWrite();
          staged = stage(action);
          return Unit{};
        } else {
          T value = localWrite();
          staged = stage(action);
          return value;
        }
      });
    });
    if (local.isFailure()) {
      logError(QStringLiteral("CloudWritePath: local write failed: ") + local.error().toString());
      return local;
    }
    if (staged) sendStaged(action);
    return local;
  }

  // For a caller inside its own open database transaction: stores the action
  // in it while cloudModeActive (throws on error, undoing the caller's rows).
  // True when stored.
  bool stage(const QueuedAction& action);
  // After the caller's commit: the cloud call now when online; on success the
  // action's row is deleted. True when sent.
  bool sendStaged(const QueuedAction& action);

 private:
  AppDatabase& db_;
  QueuedActionRepositoryImpl& queue_;
};

}  // namespace pos
