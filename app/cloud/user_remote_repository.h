#pragma once
// The store profile documents ("User/<cloud user id>"): the User row map
// plus the device codes, image key and clock probe; no syncedAt, and no
// tombstone when deleted. (The users subsystem declares its own abstract
// UserRemoteRepository; this class has the same operations, so an adapter
// over it implements that interface.)

#include "cloud/remote_source_base.h"
#include "data/entities/user.h"

namespace pos {

class QueuedOperationTable;

class CloudUserRemoteRepository : public RemoteSourceBase {
 public:
  explicit CloudUserRemoteRepository(CloudDocumentStore& store)
      : RemoteSourceBase(store, cloud_collection::kUser, QStringLiteral("UserRemoteRepository")) {}

  // Replace; gives the user id.
  Result<QString> set(const UserModel& user);
  // Writes the document only when it does not exist yet, in one transaction,
  // so a profile made on another device (device letters, image key) is never
  // replaced by a fresh one. True when it was written.
  Result<bool> createIfMissing(const UserModel& user, CallOptions options = {});
  Result<Unit> merge(const UserModel& user);
  Result<Unit> remove(const QString& userId);
  // None when the document does not exist or has no data.
  Result<std::optional<UserModel>> fetch(const QString& userId);
};

// The store profile, or none when missing; errors logged and returned.
Result<std::optional<UserModel>> fetchRemoteUserProfile(CloudDocumentStore& store, const QString& userId);
// The same, but errors are thrown to the caller.
std::optional<UserModel> fetchRemoteUser(CloudDocumentStore& store, const QString& userId);

// The queue's operations this source makes (cloud/queued_operation.h).
void registerQueuedOperations(QueuedOperationTable& table, CloudUserRemoteRepository& source);

}  // namespace pos
