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

Result<Unit> OwnerPermitStore::migrateFromPreferences(PreferencesStore& preferences) {
  QStringList moved;
  for (const QString& key : preferences.keys()) {
    if (!key.startsWith(kKeyPrefix)) continue;
    const auto permit = preferences.getString(key);
    if (permit && !permit->isEmpty()) {
      auto r = secrets_->write(key, permit->toUtf8());
      if (r.isFailure()) return r;
    }
    moved << key;
  }
  if (moved.isEmpty()) return Success();
  return preferences.removeAll(moved);
}

Error mapOwnerPermitError(const Error& error) {
  if (error.className != QLatin1String("LanException")) return error;
  if (error.kind == QLatin1String("invalidPassword")) return localUserError(LocalUserError::invalidCredentials);
  if (error.kind == QLatin1String("tooManyAttempts")) return serviceError(QStringLiteral("ownerPermitLocked"));
  if (error.kind == QLatin1String("unauthorized") || error.kind == QLatin1String("untrustedHost") ||
      error.kind == QLatin1String("storeDeleted"))
    return error;
  return serviceError(QStringLiteral("ownerPermitNeedsComputer"));
}

QFuture<std::optional<Error>> requestOwnerPermit(OwnerPermitClient* client, std::shared_ptr<OwnerPermitStore> store,
                                                 const QString& storeId, const QString& ownerId,
                                                 const QString& password) {
  using Out = std::optional<Error>;
  if (!client || !client->hasHostLink(storeId))
    return readyFuture<Out>(serviceError(QStringLiteral("ownerPermitNeedsComputer")));
  return client->postOwnerPermit(storeId, ownerId, password)
      .then(appContinuationContext(),
            [store, storeId](Result<QString> reply) -> Out {
              if (reply.isSuccess() && reply.data().isEmpty())
                reply =
                    Result<QString>::failure(Error{QStringLiteral("LanException"), QStringLiteral("badResponse"), {}});
              if (reply.isFailure()) {
                writeLog(LogLevel::warning, QStringLiteral("owner permit refused: ") + reply.error().toString());
                return mapOwnerPermitError(reply.error());
              }
              auto saved = store->save(storeId, reply.data());
              if (saved.isFailure()) return saved.error();
              return std::nullopt;
            })
      .onFailed(appContinuationContext(), [] { return Out(Error::fromCurrentException()); });
}

}  // namespace pos
