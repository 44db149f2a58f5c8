/*
 * Reads and changes two flags in the session store's local profile and keeps a copy for the
 * screens. A change goes from toggle to save, which edits a copy of the whole profile, hands it to
 * the update call and only after success refreshes the session, the optional callback and the held
 * flags. Listeners learn of new values through changed.
 */
#include "users/cash_count_settings.h"

#include "data/platform/log.h"
#include "shell/i18n/failure_text.h"
#include "shell/i18n/translate.h"
#include "users/session_controller.h"
#include "users/store_profile_repository.h"

namespace pos {

CashCountSettings::CashCountSettings(SessionController& session, std::shared_ptr<UserRepository> profiles,
                                     std::shared_ptr<UpdateUserProfile> update,
                                     std::function<void(const User&)> onProfileSaved, QObject* parent)
    : QObject(parent),
      session_(session),
      profiles_(std::move(profiles)),
      update_(std::move(update)),
      onProfileSaved_(std::move(onProfileSaved)) {}

CashCountFlags CashCountSettings::loadFlags(const QString& storeId) {
  // The UI thread asks (a sign-in, the switches): never the cloud in place.
  const auto profile = profiles_->getLocalProfile(storeId);
  // A failed read is logged, a missing profile is not; both give two false flags, so load then
  // holds a value and not none.
  if (profile.isFailure()) {
    writeLog(LogLevel::warning, QStringLiteral("cash count switches: ") + profile.error().toString());
    return {};
  }
  if (!profile.data()) return {};
  return CashCountFlags{profile.data()->cashCountOnLogin, profile.data()->cashCountOnLogout};
}

void CashCountSettings::load() {
  const auto storeId = session_.sessionStoreProfileId();
  // Without a session store the held flags stay as they are and no signal goes out.
  if (!storeId || storeId->isEmpty()) return;
  flags_ = loadFlags(*storeId);
  emit changed();
}

Result<Unit> CashCountSettings::save(std::optional<bool> onLogin, std::optional<bool> onLogout) {
  const auto storeId = session_.sessionStoreProfileId();
  if (!storeId) return Failure(Error::of(AccessError::unauthenticated));
  const auto profile = profiles_->getLocalProfile(*storeId);
  if (profile.isFailure()) return Failure(profile.error());
  if (!profile.data()) return Failure(QStringLiteral("userNotFound"));
  // The edit starts from the stored profile because the whole record is saved; a switch passed as
  // none keeps its stored value.
  User copy = *profile.data();
  if (onLogin) copy.cashCountOnLogin = *onLogin;
  if (onLogout) copy.cashCountOnLogout = *onLogout;
  copy.updatedAt = nowIsoText();
  const Result<Unit> saved = update_->call(copy);
  if (saved.isFailure())
    writeLog(LogLevel::warning, QStringLiteral("onLogin=%1 onLogout=%2 %3")
                                    .arg(copy.cashCountOnLogin)
                                    .arg(copy.cashCountOnLogout)
                                    .arg(saved.error().toString()));
  if (saved.isSuccess()) {
    // Session and callback get the profile before changed is emitted, so a listener that looks at
    // the session already finds the new values.
    session_.applyStoreProfile(copy);
    if (onProfileSaved_) onProfileSaved_(copy);
    flags_ = CashCountFlags{copy.cashCountOnLogin, copy.cashCountOnLogout};
    emit changed();
  }
  return saved;
}

void CashCountSettings::toggle(std::optional<bool> onLogin, std::optional<bool> onLogout) {
  // On success save has emitted changed itself; on failure it has not, so each toggle emits it
  // once.
  const Result<Unit> saved = save(onLogin, onLogout);
  if (saved.isFailure() && errorBar_)
    errorBar_(failureSentence(saved.error(), "failed", QStringLiteral("cash count settings")));
  // The switches show the stored state again after a failure.
  if (saved.isFailure()) emit changed();
}

}  // namespace pos
