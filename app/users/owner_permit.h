#pragma once
// The owner permit of a linked device: a token the host PC issues after the
// owner proved the password to it, sent with the device's changes so the host
// accepts owner-only edits. It is a credential, so it lives in the secrets
// store, never in the preferences file.

#include <QFuture>
#include <QString>
#include <memory>
#include <optional>

#include "data/platform/preferences_store.h"
#include "data/platform/secrets_store.h"
#include "data/result.h"

namespace pos {

class OwnerPermitStore {
 public:
  static inline const QString kKeyPrefix = QStringLiteral("lan.client.ownerPermit.");
  explicit OwnerPermitStore(std::shared_ptr<SecretsStore> secrets) : secrets_(std::move(secrets)) {}

  // None when absent or empty.
  std::optional<QString> ownerPermit(const QString& storeId) const;
  Result<Unit> save(const QString& storeId, const QString& permit);
  Result<Unit> clear(const QString& storeId);
  // Moves permits that an earlier release left in the preferences into the
  // secrets store and removes them there.
  Result<Unit> migrateFromPreferences(PreferencesStore& preferences);

 private:
  std::shared_ptr<SecretsStore> secrets_;
};

// Why a host refused a permit, as far as the permit tells refusals apart.
// The LAN client names its own failures with these (this library cannot see
// the LAN's kinds).
enum class PermitRefusal {
  none,           // not a refusal of the host: the error passes on as it is
  wrongPassword,  // shown as a wrong password
  locked,         // too many attempts
  unauthorized,   // these three pass on and are shown as the LAN's own errors
  untrustedHost,
  storeDeleted,
  other,  // any other LAN failure: the permit needs the computer
};

// A host's answer to a permit request: the permit text (possibly empty), or
// the failure and how the permit reads it.
struct PermitReply {
  Result<QString> permit;
  PermitRefusal refusal = PermitRefusal::none;  // when permit is a failure
};

// What the permit reports itself, as a service error of the text key.
enum class OwnerPermitProblem { needsComputer, locked };
QString ownerPermitProblemKey(OwnerPermitProblem problem);  // "ownerPermitNeedsComputer", "ownerPermitLocked"
Error ownerPermitError(OwnerPermitProblem problem);

// What the owner permit needs of the LAN client; the LAN subsystem provides it.
class OwnerPermitClient {
 public:
  virtual ~OwnerPermitClient() = default;
  // This device holds a host link for the store.
  virtual bool hasHostLink(const QString& storeId) = 0;
  // POST "/api/owner-permit" {"userId", "password"} to the store's host, pinned
  // to its certificate, with the device's bearer token. The reply's "permit"
  // text (possibly empty), or a failure holding a LanException error and its
  // refusal.
  virtual QFuture<PermitReply> postOwnerPermit(const QString& storeId, const QString& ownerId,
                                               const QString& password) = 0;
};

// None on success (the permit is stored), else the error to report:
// no client or no host link -> "ownerPermitNeedsComputer"; a wrong password ->
// LocalUserException(invalidCredentials); too many attempts ->
// "ownerPermitLocked"; unauthorized, untrustedHost, storeDeleted -> the LAN
// error itself; any other LAN failure, and an empty permit -> "ownerPermitNeedsComputer";
// other errors pass on.
QFuture<std::optional<Error>> requestOwnerPermit(OwnerPermitClient* client, std::shared_ptr<OwnerPermitStore> store,
                                                 const QString& storeId, const QString& ownerId,
                                                 const QString& password);
// The mapping of a failed request alone.
Error mapOwnerPermitError(const Error& error, PermitRefusal refusal);

}  // namespace pos
