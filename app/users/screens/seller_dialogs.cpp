/*
 * Holds the dialogs for managing a store's local users: adding one, setting a new password,
 * choosing permissions and confirming a deletion. The first three follow one pattern: submit()
 * returns if busy, locks the dialog, calls the session's user repository, then closes on success
 * or unlocks on failure. Creating a user and setting a password answer through a future, while
 * saving permissions returns its result directly. The deletion dialog changes no data and only
 * reports the answer.
 */
#include "users/screens/seller_dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/i18n/label_colon.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/theme_access.h"
#include "users/local_user_repository.h"
#include "users/password_hash.h"
#include "users/permissions.h"
#include "users/screens/screen_support.h"
#include "users/session_controller.h"
#include "users/session_store.h"

namespace pos {

using namespace users_ui;

namespace {

// The role is asked through a function each time the rule runs, so the password is judged by the
// role chosen at that moment. A password typed while "cashier" is selected is checked as an
// owner's if the role is switched before saving. Each kind of refusal has its own message here,
// unlike applyOwnerPasswordRule(), which shows one text for all.
AppTextField::Rule passwordRule(std::function<bool()> owner) {
  return [owner = std::move(owner)](const QString& t) -> std::optional<QString> {
    if (const auto kind = validatePassword(t, owner())) return translate(localUserErrorMessageKey(*kind));
    return std::nullopt;
  };
}

}  // namespace

// ---- AddSellerDialog ----

AddSellerDialog::AddSellerDialog(SessionController& session, QWidget* parent)
    : UsersDialog(translate(QStringLiteral("addSeller")), 380, parent), session_(session) {
  // The display name gets no rule, so only the username and the password can stop a save. Enter
  // moves down the three fields and submits from the last.
  setObjectName(QStringLiteral("addSellerDialog"));
  displayName_ = iconField(translate(QStringLiteral("sellerName")), icons::badge, this);
  username_ = iconField(translate(QStringLiteral("username")), icons::person, this);
  username_->setRule([](const QString& t) -> std::optional<QString> {
    if (t.trimmed().isEmpty()) return translate(QStringLiteral("localUserError_usernameRequired"));
    return std::nullopt;
  });
  password_ = secretField(translate(QStringLiteral("password")), this);
  password_->setRule(passwordRule([this] { return role_ == LocalUserRole::owner; }));
  for (AppTextField* f : {displayName_, username_, password_}) {
    content()->addWidget(f);
    addInput(f);
  }
  connect(displayName_, &AppTextField::submitted, username_->edit(), qOverload<>(&QWidget::setFocus));
  connect(username_, &AppTextField::submitted, password_->edit(), qOverload<>(&QWidget::setFocus));
  connect(password_, &AppTextField::submitted, this, &AddSellerDialog::submit);

  // Two segments, exactly one chosen.
  auto* segments = new QWidget(this);
  auto* row = new QHBoxLayout(segments);
  row->setContentsMargins(0, 4, 0, 0);
  row->setSpacing(0);
  auto* group = new QButtonGroup(segments);
  // In an exclusive group, checking one button unchecks the other, and a click on the checked one
  // cannot clear it.
  group->setExclusive(true);
  cashierChoice_ = new QPushButton(translate(QStringLiteral("roleCashier")), segments);
  ownerChoice_ = new QPushButton(translate(QStringLiteral("roleOwner")), segments);
  cashierChoice_->setObjectName(QStringLiteral("roleCashierChoice"));
  ownerChoice_->setObjectName(QStringLiteral("roleOwnerChoice"));
  for (QPushButton* b : {cashierChoice_, ownerChoice_}) {
    b->setCheckable(true);
    b->setMinimumHeight(38);
    group->addButton(b);
    row->addWidget(b, 1);
  }
  // Both %1 places take the same primary colour. It is read once, so the segments keep the colour
  // of the theme active when the dialog was built.
  segments->setStyleSheet(QStringLiteral("QPushButton { border-radius: 0; } QPushButton:checked { font-weight: 800; "
                                         "background: %1; color: white; border-color: %1; }")
                              .arg(activeTheme().scheme.primary.name()));
  // setChecked() does not emit clicked, so setRole() does not run here. The initial value of role_
  // therefore has to agree with this segment.
  cashierChoice_->setChecked(true);
  connect(cashierChoice_, &QPushButton::clicked, this, [this] { setRole(LocalUserRole::cashier); });
  connect(ownerChoice_, &QPushButton::clicked, this, [this] { setRole(LocalUserRole::owner); });
  content()->addWidget(segments);
  addInput(segments);

  auto* cancel = addButton(translate(QStringLiteral("cancel")), false);
  connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
  save_ = addButton(translate(QStringLiteral("save")), true);
  save_->setObjectName(QStringLiteral("saveButton"));
  connect(save_, &QAbstractButton::clicked, this, &AddSellerDialog::submit);
}

// Code that calls this directly must leave role_ and the segments in step, so the button is
// checked here too. After a click it is already checked, and as clicked is not emitted again there
// is no loop.
void AddSellerDialog::setRole(LocalUserRole role) {
  role_ = role;
  (role == LocalUserRole::owner ? ownerChoice_ : cashierChoice_)->setChecked(true);
}

void AddSellerDialog::submit() {
  if (isBusy()) return;
  bool ok = username_->validate();
  // The password is validated even when the username has failed, so both messages show at once.
  ok = password_->validate() && ok;
  if (!ok) return;
  // The store id is fetched before the dialog is locked, so the early return leaves it usable.
  const auto storeId = session_.sessionStore().storeId();
  if (!storeId) return;
  setBusy(true);
  save_->setBusy(true);
  setError(QString());
  // Closing the dialog does not cancel a creation already started; whenDone() only skips the
  // callback if the dialog is gone.
  whenDone(session_.users().createUser(displayName_->text(), password_->text(), role_, *storeId, username_->text()),
           this, [this](Result<LocalUser> r) {
             if (r.isSuccess()) {
               accept();
               return;
             }
             // Both busy states are undone before the error is shown. The fields keep what was
             // typed, so the user can correct it and save again.
             save_->setBusy(false);
             setBusy(false);
             setError(failureText(r.error()));
           });
}

// ---- ResetPasswordDialog ----

ResetPasswordDialog::ResetPasswordDialog(SessionController& session, const LocalUser& user, QWidget* parent)
    : UsersDialog(translate(QStringLiteral("resetPassword")) + colonAfterLabel() + user.displayLabel(), 360, parent),
      session_(session),
      user_(user) {
  setObjectName(QStringLiteral("resetPasswordDialog"));
  password_ = secretField(translate(QStringLiteral("newPassword")), this);
  const bool owner = user.role == LocalUserRole::owner;
  // The role cannot change in this dialog, so a plain copied flag is enough. The add dialog has to
  // read its role afresh each time.
  password_->setRule(passwordRule([owner] { return owner; }));
  content()->addWidget(password_);
  addInput(password_);
  connect(password_, &AppTextField::submitted, this, &ResetPasswordDialog::submit);
  auto* cancel = addButton(translate(QStringLiteral("cancel")), false);
  connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
  save_ = addButton(translate(QStringLiteral("save")), true);
  save_->setObjectName(QStringLiteral("saveButton"));
  connect(save_, &QAbstractButton::clicked, this, &ResetPasswordDialog::submit);
  password_->edit()->setFocus();
}

void ResetPasswordDialog::submit() {
  // The busy check comes first, so a second Enter neither validates again nor starts a second
  // save.
  if (isBusy() || !password_->validate()) return;
  setBusy(true);
  save_->setBusy(true);
  setError(QString());
  whenDone(session_.users().setPassword(password_->text(), user_.id), this, [this](Result<Unit> r) {
    if (r.isSuccess()) {
      accept();
      return;
    }
    save_->setBusy(false);
    setBusy(false);
    setError(failureText(r.error()));
  });
}

// ---- PermissionsDialog ----

PermissionsDialog::PermissionsDialog(SessionController& session, const LocalUser& user, QWidget* parent)
    : UsersDialog(translate(QStringLiteral("permissions")) + colonAfterLabel() + user.displayLabel(), 420, parent),
      session_(session),
      user_(user),
      working_(user.permissions) {
  // The boxes edit working_, a copy of the user's permissions, so cancelling leaves the stored set
  // as it was. Nothing is written until submit() sends the whole set.
  setObjectName(QStringLiteral("permissionsDialog"));
  auto* hint = new QLabel(translate(QStringLiteral("permissionsHint")), this);
  hint->setWordWrap(true);
  setTone(hint, QStringLiteral("muted"));
  content()->addWidget(hint);
  for (LocalPermission p : allLocalPermissions()) {
    auto* box = new QCheckBox(translate(permissionLabelKey(p)), this);
    box->setObjectName(QStringLiteral("permission_") + localPermissionName(p));
    // The initial tick is set before the signal is connected, so filling in the boxes does not
    // touch working_.
    box->setChecked(working_.count(p) > 0);
    connect(box, &QCheckBox::toggled, this, [this, p](bool on) {
      if (on)
        working_.insert(p);
      else
        working_.erase(p);
    });
    content()->addWidget(box);
    addInput(box);
    // Boxes are stored in the order of allLocalPermissions(), and box() depends on that to find
    // them by index.
    boxes_ << box;
  }
  auto* cancel = addButton(translate(QStringLiteral("cancel")), false);
  connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
  save_ = addButton(translate(QStringLiteral("save")), true);
  save_->setObjectName(QStringLiteral("saveButton"));
  connect(save_, &QAbstractButton::clicked, this, &PermissionsDialog::submit);
}

QCheckBox* PermissionsDialog::box(LocalPermission permission) const {
  // The permission at index 2 belongs to boxes_.at(2). A permission that is not in the list gives
  // -1 and so a null pointer, which callers must expect.
  const qsizetype i = allLocalPermissions().indexOf(permission);
  return i >= 0 && i < boxes_.size() ? boxes_.at(i) : nullptr;
}

void PermissionsDialog::submit() {
  if (isBusy()) return;
  setBusy(true);
  // This call returns its result at once, so no whenDone() is needed. The whole working set is
  // sent, not just the boxes that changed.
  const Result<Unit> r = session_.users().setPermissions(working_, user_.id);
  if (r.isSuccess()) {
    accept();
    return;
  }
  // A failed save only gives the choices back.
  setBusy(false);
}

// ---- DeleteSellerConfirmDialog ----

DeleteSellerConfirmDialog::DeleteSellerConfirmDialog(const LocalUser& user, QWidget* parent)
    : UsersDialog(translate(QStringLiteral("deleteSeller")) + colonAfterLabel() + user.displayLabel(), 340, parent) {
  setObjectName(QStringLiteral("deleteSellerDialog"));
  auto* message = new QLabel(translate(QStringLiteral("deleteSellerConfirm")), this);
  message->setWordWrap(true);
  message->setAlignment(Qt::AlignCenter);
  content()->addWidget(message);
  auto* cancel = addButton(translate(QStringLiteral("cancel")), false);
  connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
  delete_ = addButton(translate(QStringLiteral("delete")), true);
  delete_->setObjectName(QStringLiteral("deleteButton"));
  // The error colours mark this as the destructive choice, although it is added as the dialog's
  // main button.
  delete_->setBackground(schemeOf(this).error);
  delete_->setTextColor(schemeOf(this).onError);
  // Accepting only closes the dialog with a positive result; the code that opened it has to carry
  // out the deletion.
  connect(delete_, &QAbstractButton::clicked, this, &QDialog::accept);
}

}  // namespace pos
