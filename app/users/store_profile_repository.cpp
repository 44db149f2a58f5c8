/*
 * Reads and writes store profiles as rows of the User table and keeps them in step with the cloud
 * copy. A profile read online fetches the remote copy, lets the newer side win and then reads the
 * table again, so the answer comes from the local row. A profile change goes the other way: the
 * local row is written first, then the change is sent to the cloud or queued. Helpers throw inside
 * guarded() blocks and transactions, and callers receive a Result.
 */
#include "users/store_profile_repository.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include "data/db/app_database.h"
#include "data/entities/queued_operation.h"
#include "data/platform/log.h"
#include "data/row_keys.h"

namespace pos {

namespace {
// Throws on a row that cannot be turned into a model, so call it only where the exception is
// caught, as in the guarded() block of getLocal().
UserModel modelOf(const RowMap& row) {
  auto m = UserModel::fromMap(row);
  if (m.isFailure()) throw MessageException(m.error().toString());
  return m.data();
}

// The values follow the map's own iteration order. Callers build their column list from the same
// map, which is what pairs each ? with its column.
QVariantList valuesOf(const RowMap& map) {
  QVariantList values;
  for (const auto& entry : map) values << entry.second;
  return values;
}
}  // namespace

QString nowIsoText() { return syncedNowText(); }

UserRepository::UserRepository(AppDatabase& db, std::shared_ptr<UserRemoteRepository> remote,
                               std::function<bool()> isOnline)
    : db_(db), remote_(std::move(remote)), isOnline_(std::move(isOnline)) {}

Result<std::optional<UserModel>> UserRepository::getLocal(const QString& id) {
  return guarded([&]() -> std::optional<UserModel> {
    auto row = db_.selectOne(QStringLiteral("SELECT * FROM \"User\" WHERE id = ? LIMIT 1"), {id});
    if (!row) return std::nullopt;
    return modelOf(*row);
  });
}

Result<QString> UserRepository::upsert(const UserModel& profile) {
  return guarded([&] {
    const RowMap map = profile.toMap();
    QStringList columns, marks;
    for (const auto& entry : map) {
      columns << QLatin1Char('"') + entry.first + QLatin1Char('"');
      marks << QStringLiteral("?");
    }
    // REPLACE deletes a conflicting row before inserting, so columns that toMap() leaves out get
    // their defaults instead of keeping old values. updateLocal() keeps them.
    db_.run(QStringLiteral("INSERT OR REPLACE INTO \"User\" (%1) VALUES (%2)")
                .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
            valuesOf(map));
    return profile.id;
  });
}

Result<Unit> UserRepository::updateLocal(const UserModel& profile) {
  return guarded([&] {
    const RowMap map = profile.toMap();
    QStringList sets;
    for (const auto& entry : map) sets << QLatin1Char('"') + entry.first + QStringLiteral("\" = ?");
    QVariantList args = valuesOf(map);
    // The id comes last because the WHERE placeholder follows all SET placeholders: with 5 columns
    // it is the sixth argument.
    args << profile.id;
    db_.transaction([&] {
      const qint64 changed = db_.run(
          QStringLiteral("UPDATE OR REPLACE \"User\" SET %1 WHERE id = ?").arg(sets.join(QStringLiteral(", "))), args);
      // No row had this id, so the profile is inserted. upsert() reports failure as a Result,
      // which is thrown again here so that the transaction body does not end as if it had
      // succeeded.
      if (changed == 0) {
        auto inserted = upsert(profile);
        if (inserted.isFailure()) throw MessageException(inserted.error().toString());
      }
    });
    return Unit{};
  });
}

Result<std::optional<User>> UserRepository::getProfile(const QString& storeId) {
  auto local = getLocal(storeId);
  if (local.isFailure()) return Failure(local.error());
  auto toUser = [](const std::optional<UserModel>& m) -> std::optional<User> {
    if (!m) return std::nullopt;
    return User::fromModel(*m);
  };
  // Without a remote or a connection the local row is the answer, and none is still a success.
  if (!remote_ || !online()) return Success(toUser(local.data()));
  auto remote = remote_->fetch(storeId);
  // Once online, a failed fetch fails the whole call, even when a local row was found.
  if (remote.isFailure()) return Failure(remote.error());
  reconcileProfile(local.data(), remote.data());
  auto again = getLocal(storeId);
  if (again.isFailure()) return Failure(again.error());
  return Success(toUser(again.data()));
}

Result<std::optional<User>> UserRepository::getLocalProfile(const QString& storeId) {
  auto local = getLocal(storeId);
  if (local.isFailure()) return Failure(local.error());
  if (!local.data()) return Success(std::optional<User>());
  return Success(std::optional<User>(User::fromModel(*local.data())));
}

// First tells whether the local row was written, second whether the cloud was. At most one is
// true, and both are false when nothing had to change or the write failed.
std::pair<bool, bool> UserRepository::reconcileProfile(const std::optional<UserModel>& local,
                                                       const std::optional<UserModel>& remote) {
  const ProfileMerge merge = reconcileHere(local, remote);
  return {merge.localWritten, remote_ && sendToCloud(*remote_, merge)};
}

// Writes only the local side and returns what the cloud still needs, so the network step can
// follow separately. A profile found only locally is marked for set, one found only remotely is
// inserted here. With both present, a newer remote overwrites the local row, a newer local is
// marked for merge, and any other outcome writes nothing.
UserRepository::ProfileMerge UserRepository::reconcileHere(const std::optional<UserModel>& local,
                                                           const std::optional<UserModel>& remote) {
  ProfileMerge merge;
  if (!local && !remote) return merge;
  if (local && !remote) {
    merge.cloud = ProfileMerge::Cloud::set;
    merge.row = *local;
    return merge;
  }
  if (!local && remote) {
    merge.localWritten = upsert(*remote).isSuccess();
    return merge;
  }
  const NewerSide newer = newerSide(local->updatedAt, remote->updatedAt);
  if (newer == NewerSide::remote) {
    merge.localWritten = updateLocal(*remote).isSuccess();
  } else if (newer == NewerSide::local) {
    merge.cloud = ProfileMerge::Cloud::merge;
    merge.row = *local;
  }
  return merge;
}

bool UserRepository::sendToCloud(UserRemoteRepository& remote, const ProfileMerge& merge) {
  switch (merge.cloud) {
    case ProfileMerge::Cloud::set:
      return remote.set(merge.row).isSuccess();
    case ProfileMerge::Cloud::merge:
      return remote.merge(merge.row).isSuccess();
    case ProfileMerge::Cloud::none:
      break;
  }
  // Reached when there was nothing to send, so false alone does not mean that a cloud write
  // failed.
  return false;
}

namespace {
QueuedAction updateUserAction(const UserModel& model) {
  QueuedAction action;
  action.id = generateRowId();
  action.repository = queuedRepository(QueuedOperation::updateUser);
  action.method = queuedMethod(QueuedOperation::updateUser);
  // The queued action carries the complete row as JSON, so it holds the values of this change even
  // if the local row changes later.
  action.param = QString::fromUtf8(QJsonDocument(model.toMap().toJson()).toJson(QJsonDocument::Compact));
  action.isCritical = false;
  action.createdAt = deviceNowText();
  return action;
}
}  // namespace

Result<Unit> UpdateUserProfile::call(const User& profile) {
  try {
    const UserModel model = UserModel::fromEntity(profile);
    if (writePath_) {
      // The local write and its queued action are handed over together. The callback borrows model
      // and this object by reference, so it must run before writePath_ returns.
      return writePath_(
          [&] {
            const auto local = repository_->updateLocal(model);
            if (local.isFailure()) throw MessageException(local.error().toString());
          },
          updateUserAction(model));
    }
    auto local = repository_->updateLocal(model);
    if (local.isFailure()) return local;
    // A successful merge ends here with nothing queued. Offline, without a remote or after a
    // failed merge, control falls through to the queue.
    if (repository_->remote() && repository_->online()) {
      auto merged = repository_->remote()->merge(model);
      if (merged.isSuccess()) return Success();
      writeLog(LogLevel::warning, QStringLiteral("profile cloud write failed, queued: ") + merged.error().toString());
    }
    const QueuedAction action = updateUserAction(model);
    if (!enqueue_) {
      // With no queue, the local write is enough when there is no clock or cloud mode is off. In
      // cloud mode the caller gets a failure although the local row is already saved.
      if (!clock_ || !clock_->cloudModeActive()) return Success();
      return Failure(QStringLiteral("offlineQueueUnavailable"));
    }
    auto queued = enqueue_(action);
    if (queued.isFailure()) return Failure(queued.error());
    return Success();
  } catch (...) {
    return Failure(Error::fromCurrentException());
  }
}

}  // namespace pos
