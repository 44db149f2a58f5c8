#pragma once
// The account and store page's cloud read of the store profile, off the UI
// thread: the page shows the row this device holds at once; the cloud copy
// is read on a cloud worker and reconciled here later (the newer one wins;
// what the cloud must take goes up on a worker, not awaited), and the page
// hears of it when the local row changed. One read at a time; the read goes
// (stopped) with the last copy of the function.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace pos {

class UserRepository;

using StoreProfileRefresh = std::function<void(const QString& storeId, QObject* context, std::function<void()> merged)>;

class CloudRefresh;

// `profiles` is read at each call; nothing is read while it has no remote or
// is offline. `refresh`: the one to use (tests wait on it); null: its own.
StoreProfileRefresh makeStoreProfileRefresh(std::function<std::shared_ptr<UserRepository>()> profiles,
                                            std::shared_ptr<CloudRefresh> refresh = nullptr);

}  // namespace pos
