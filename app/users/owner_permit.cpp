/*
 * Obtains a store's owner permit from its host and keeps it in the secrets store under a key made
 * of a fixed prefix and the store id. requestOwnerPermit asks the client, then either saves the
 * permit or turns the refusal into an error through mapOwnerPermitError. Failures travel as
 * returned values: an exception in the chain also ends as an error in the future.
 */
#include "users/owner_permit.h"

#include "data/platform/app_context.h"
#include "data/platform/log.h"
#include "users/async_support.h"
#include "users/local_user_error.h"
#include "users/service_errors.h"

namespace pos {

std::optional<QString> OwnerPermitStore::ownerPermit(const QString& storeId) const {
  const auto bytes = secrets_->read(kKeyPrefix + storeId);
  if (!bytes || bytes->isEmpty()) return std::nullopt;
  return QString::fromUtf8(*bytes);
}

Result<Unit> OwnerPermitStore::save(const QString& storeId, const QString& permit) {
  return secrets_->write(kKeyPrefix + storeId, permit.toUtf8());
}

Result<Unit> OwnerPermitStore::clear(const QString& storeId) { return secrets_->remove(kKeyPrefix + storeId); }

// Works in two passes: every permit is written to the secrets store first, and the preferences
// entries are removed in one call at the end. A failed write returns before anything is removed,
// so the move can be run again and simply overwrites what it had already copied.
Result<Unit> OwnerPermitStore::migrateFromPreferences(PreferencesStore& preferences) {
  QStringList moved;
  for (const QString& key : preferences.keys()) {
    if (!key.startsWith(kKeyPrefix)) continue;
    const auto permit = preferences.getString(key);
    if (permit && !permit->isEmpty()) {
      auto r = secrets_->write(key, permit->toUtf8());
      if (r.isFailure()) return r;
    }
    // An empty or unreadable entry is listed as well, so it is removed without being written. With
    // "x" for store A and "" for store B, one permit is written and two keys go.
    moved << key;
  }
  if (moved.isEmpty()) return Success();
  return preferences.removeAll(moved);
}

QString ownerPermitProblemKey(OwnerPermitProblem problem) {
  switch (problem) {
    case OwnerPermitProblem::needsComputer: return QStringLiteral("ownerPermitNeedsComputer");
    case OwnerPermitProblem::locked: return QStringLiteral("ownerPermitLocked");
  }
  return {};
}

Error ownerPermitError(OwnerPermitProblem problem) {
  return serviceError(problem == OwnerPermitProblem::locked ? ServiceError::ownerPermitLocked
                                                            : ServiceError::ownerPermitNeedsComputer);
}

// The original error survives only in the first four cases; the others replace it, which is why
// requestOwnerPermit logs it before mapping.
Error mapOwnerPermitError(const Error& error, PermitRefusal refusal) {
  switch (refusal) {
    case PermitRefusal::none:
    case PermitRefusal::unauthorized:
    case PermitRefusal::untrustedHost:
    case PermitRefusal::storeDeleted: return error;
    case PermitRefusal::wrongPassword: return localUserError(LocalUserError::invalidCredentials);
    case PermitRefusal::locked: return ownerPermitError(OwnerPermitProblem::locked);
    case PermitRefusal::other: break;
  }
  return ownerPermitError(OwnerPermitProblem::needsComputer);
}

QFuture<std::optional<Error>> requestOwnerPermit(OwnerPermitClient* client, std::shared_ptr<OwnerPermitStore> store,
                                                 const QString& storeId, const QString& ownerId,
                                                 const QString& password) {
  using Out = std::optional<Error>;
  // Answered at once with a finished future, so the password is not handed to the client when
  // there is no host to ask.
  if (!client || !client->hasHostLink(storeId))
    return readyFuture<Out>(ownerPermitError(OwnerPermitProblem::needsComputer));
  return client->postOwnerPermit(storeId, ownerId, password)
      .then(appContinuationContext(),
            [store, storeId](const PermitReply& reply) -> Out {
              if (reply.permit.isFailure()) {
                writeLog(LogLevel::warning, QStringLiteral("owner permit refused: ") + reply.permit.error().toString());
                return mapOwnerPermitError(reply.permit.error(), reply.refusal);
              }
              if (reply.permit.data().isEmpty()) {
                writeLog(LogLevel::warning, QStringLiteral("owner permit refused: an empty permit"));
                return ownerPermitError(OwnerPermitProblem::needsComputer);
              }
              // The request counts as successful only once the permit is stored; a failed write is
              // reported to the caller like a refusal.
              auto saved = store->save(storeId, reply.permit.data());
              if (saved.isFailure()) return saved.error();
              return std::nullopt;
            })
      .onFailed(appContinuationContext(), [] { return Out(Error::fromCurrentException()); });
}

}  // namespace pos
