/*
 * Answers paired devices on the host PC. Owner permits start at OwnerVerifier, which finds an
 * active owner and checks the password; OwnerPermitHostService then makes a token, stores its hash
 * beside the owner's credential stamp, and later compares both again. Invoice numbers and device
 * codes are handed on to their services, and uploaded sign-in events are filtered into the device
 * log. The permit continuation holds copied shared pointers but a bare database pointer, so the
 * database must outlive a pending login check.
 */
#include "lan/host_services.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <stdexcept>

#include "data/db/app_database.h"
#include "data/db/device_log.h"
#include "data/platform/app_context.h"
#include "data/platform/log.h"
#include "data/row_keys.h"
#include "documents/invoice_number_service.h"
#include "lan/lan_crypto.h"
#include "lan/pairing.h"
#include "users/local_user_repository.h"
#include "users/log_contexts.h"

namespace pos {

// A failed lookup, an unknown id, another role, an inactive user and a user of another store all
// give the same empty result, so callers cannot tell them apart. The username is returned because
// verifyOwner logs in by name, not by id.
std::optional<OwnerVerifier::Owner> OwnerVerifier::findActiveOwner(const QString& storeId, const QString& userId) {
  auto found = users_->findById(userId);
  if (found.isFailure() || !found.data()) return std::nullopt;
  const LocalUser& user = *found.data();
  if (user.role != LocalUserRole::owner || !user.isActive || user.storeId != storeId) return std::nullopt;
  return Owner{user.displayLabel(), user.username};
}

QFuture<std::optional<OwnerVerifier::Verified>> OwnerVerifier::verifyOwner(const QString& password,
                                                                           const QString& userId,
                                                                           const QString& storeId) {
  const auto owner = findActiveOwner(storeId, userId);
  // Nobody to check: the future is ready at once and no password is verified.
  if (!owner) return QtFuture::makeReadyFuture(std::optional<Verified>());
  // The continuation holds its own reference, so the repository stays alive even if this verifier
  // goes while the password is checked.
  auto users = users_;
  return users_->verifyLogin(password, storeId, owner->username)
      .then(appContinuationContext(),
            [users, userId, name = owner->displayName](Result<LocalUser> login) -> std::optional<Verified> {
              // The login ran by username, so the id is compared to make sure it is the user the
              // device asked for.
              if (login.isFailure() || login.data().id != userId) return std::nullopt;
              std::optional<QString> stamp;
              try {
                stamp = users->biometricStamp(userId);
              } catch (...) {
                return std::nullopt;
              }
              // Without a stamp verifyPermit would have nothing to compare later, so even a
              // correct password gives no permit.
              if (!stamp) return std::nullopt;
              return Verified{name, *stamp};
            });
}

// The owner is looked up again on each call, so deactivating the user, changing the role or moving
// the store ends the stamp at once.
std::optional<QString> OwnerVerifier::currentStamp(const QString& userId, const QString& storeId) {
  if (!findActiveOwner(storeId, userId)) return std::nullopt;
  try {
    return users_->biometricStamp(userId);
  } catch (...) {
    return std::nullopt;
  }
}

void writeHostUserEvent(AppDatabase& db, const QString& action, const QString& storeId, const QString& deviceId,
                        const QString& deviceName, const QString& rowKey, const std::optional<QString>& name,
                        const std::function<void()>& refresh) {
  try {
    QVariantMap details;
    if (name) details.insert(QStringLiteral("name"), *name);
    insertDeviceLog(db, action, details, deviceId, deviceName, rowKey, storeId, QStringLiteral("LocalUser"));
  } catch (...) {
    writeLog(LogLevel::warning, QStringLiteral("Device log entry lost: ") + Error::fromCurrentException().toString());
    return;
  }
  // Runs only after the entry was written, and outside the try: an exception from refresh itself
  // reaches the caller.
  if (refresh) refresh();
}

OwnerPermitHostService::OwnerPermitHostService(std::shared_ptr<OwnerVerifier> verifier,
                                               std::shared_ptr<LanClient> records, AppDatabase& db,
                                               std::shared_ptr<RandomSource> random, std::function<void()> refresh,
                                               std::function<void()> notify)
    : verifier_(std::move(verifier)),
      records_(std::move(records)),
      db_(db),
      random_(std::move(random)),
      refresh_(std::move(refresh)),
      notify_(std::move(notify)) {}

QFuture<std::optional<QString>> OwnerPermitHostService::issuePermit(const LanCaller& caller, const QString& userId,
                                                                    const QString& password) {
  auto verifier = verifier_;
  auto records = records_;
  auto random = random_;
  // Everything the continuation needs is copied into locals, so it does not capture this. The [=]
  // capture also copies caller, userId and the rest, whose references may be gone when the login
  // check ends.
  AppDatabase* db = &db_;
  auto refresh = refresh_;
  auto notify = notify_;
  return verifier_->verifyOwner(password, userId, caller.storeId)
      .then(appContinuationContext(), [=](std::optional<OwnerVerifier::Verified> verified) -> std::optional<QString> {
        const PairedDevice& device = caller.device;
        if (!verified) {
          writeHostUserEvent(*db, QStringLiteral("ownerPermitRefused"), caller.storeId, device.deviceId, device.name,
                             userId, std::nullopt, refresh);
          return std::nullopt;
        }
        // The plain permit exists only in the answer to the device; the records get its hash, so
        // it cannot be read back or handed out a second time.
        const QString permit = newHexToken(*random);
        auto saved = records->setOwnerPermit(device.deviceId, tokenHashOf(permit), userId, verified->stamp);
        // Thrown inside the continuation, so the future carries the exception. The success entry
        // is written further down and never claims a permit that was not saved.
        if (saved.isFailure()) throw std::runtime_error(saved.error().toString().toStdString());
        writeHostUserEvent(*db, QStringLiteral("ownerPermit"), caller.storeId, device.deviceId, device.name, userId,
                           verified->displayName, refresh);
        if (notify) notify();
        return permit;
      });
}

bool OwnerPermitHostService::verifyPermit(const LanCaller& caller, const QString& permit) {
  const PairedDevice& d = caller.device;
  if (!d.holdsOwnerPermit()) return false;
  // holdsOwnerPermit was asked first because the hash and the user id are dereferenced here
  // without another check.
  if (!constantTimeEquals(tokenHashOf(permit), *d.ownerPermitHash)) return false;
  const auto stamp = verifier_->currentStamp(*d.ownerUserId, caller.storeId);
  if (!stamp) return false;
  // The stamp saved with the permit must equal today's. If the owner's stamp was A at issue and is
  // B now, the permit is refused though its hash still matches.
  return constantTimeEquals(*stamp, d.ownerStamp.value_or(QString()));
}

std::optional<QString> NumberHostService::deviceCode(const LanCaller& caller) {
  return codes_->assign(caller.device.deviceId);
}

QString NumberHostService::nextInvoiceNumber(const QString& storeId, const QDateTime& at) {
  Result<QString> number = invoices_->nextNumber(at, storeId);
  if (number.isFailure()) throw std::runtime_error(number.error().toString().toStdString());
  return number.data();
}

int recordUploadedEvents(AppDatabase& db, const QJsonArray& events, const QString& storeId, const QString& deviceId,
                         const std::optional<QString>& deviceName, const QDateTime& now) {
  const QDateTime cutoff = now.addDays(-60);
  return db.transaction([&] {
    int written = 0;
    // The limit counts positions, not stored entries: of 150 events with 10 unusable ones among
    // the first 100, 90 are stored at most.
    for (int i = 0; i < events.size() && i < 100; ++i) {
      if (!events.at(i).isObject()) continue;
      const QJsonObject e = events.at(i).toObject();
      const QString action = e.value(QStringLiteral("action")).toVariant().toString();
      const QString name = truncateLogName(e.value(QStringLiteral("name")).toVariant().toString());
      if (!loginActions().contains(action) || name.isEmpty()) continue;
      const QJsonValue atValue = e.value(QStringLiteral("at"));
      const auto parsed = atValue.isString() ? parseTimestamp(atValue.toString()) : std::nullopt;
      // A missing or unreadable time becomes now, and so does one in the future, such as from a
      // device clock 5 minutes ahead. Only a readable time more than 60 days back is dropped.
      QDateTime at = parsed.value_or(now);
      if (at > now) at = now;
      if (at < cutoff) continue;
      insertDeviceLog(db, action, QVariantMap{{QStringLiteral("name"), name}}, deviceId, deviceName, name, storeId,
                      QStringLiteral("LocalUser"), at);
      ++written;
    }
    return written;
  });
}

int LogHostRecorder::recordUploadedEvents(const QJsonArray& events, const LanCaller& caller) {
  // The pos:: prefix is needed, since the member of the same name hides the free function.
  return pos::recordUploadedEvents(db_, events, caller.storeId, caller.device.deviceId, caller.device.name,
                                   clock_->nowLocal());
}

}  // namespace pos
