/*
 * Loads a store's users, drops the owners and publishes the rest as one state value. Each change
 * copies state_, edits the copy and passes it to setState(), so listeners get whole states.
 * beginSave() and endSave() bracket one seller's save within that same state.
 */
#include "users/seller_list_controller.h"

#include "shell/i18n/failure_text.h"
#include "users/local_user_repository.h"
#include "users/session_store.h"

namespace pos {

SellerListController::SellerListController(std::shared_ptr<LocalUserRepository> users,
                                           std::shared_ptr<SessionStore> sessionStore, QObject* parent)
    : QObject(parent), users_(std::move(users)), store_(std::move(sessionStore)) {}

void SellerListController::setState(const SellerListState& s) {
  // After release() nothing is stored or emitted any more; an equal state is dropped too, so a
  // reload that finds the same sellers stays silent.
  if (released_ || s == state_) return;
  state_ = s;
  emit changed(state_);
}

void SellerListController::load(bool showSpinner) {
  const auto storeId = store_->storeId();
  if (!storeId) {
    SellerListState s = state_;
    s.users.clear();
    s.loading = false;
    setState(s);
    return;
  }
  if (showSpinner) {
    SellerListState s = state_;
    s.loading = true;
    s.error.reset();
    setState(s);
  }
  const auto listed = users_->listUsers(*storeId);
  SellerListState s = state_;
  s.loading = false;
  if (listed.isFailure()) {
    s.error = failureSentence(listed.error(), "failedToLoadData", QStringLiteral("sellers list"));
  } else {
    s.error.reset();
    s.users.clear();
    for (const LocalUser& u : listed.data())
      if (u.role != LocalUserRole::owner) s.users << u;
  }
  setState(s);
}

bool SellerListController::beginSave(const QString& userId) {
  // The caller that got true must call endSave(), or later saves are refused.
  if (state_.savingUserId) return false;
  SellerListState s = state_;
  s.savingUserId = userId;
  setState(s);
  return true;
}

void SellerListController::endSave() {
  SellerListState s = state_;
  s.savingUserId.reset();
  setState(s);
}

}  // namespace pos
