/*
 * Both ways out of this page depend on the password field: export checks the password first and
 * then opens the export dialog, while delete hands it to the leave callback and also needs the
 * typed name. Each edit runs one rule that enables or disables the two buttons, and the actions
 * test the same inputs again because they can be called directly. A busy flag lets one
 * asynchronous request run at a time. The store name arrives after construction, and label and
 * buttons are then brought up to date.
 */
#include "lan/screens/linked_store_deleted_screen.h"
#include "data/platform/app_context.h"

#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "shell/feedback/user_feedback.h"
#include "shell/i18n/translate.h"
#include "shell/screens/auth_frame.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/theme_access.h"

namespace pos {
namespace {

QString tx(const char* key) { return translate(QString::fromLatin1(key)); }

QString nameLabel(const std::optional<QString>& storeName) {
  return tx("deleteStoreTypeName").replace(QStringLiteral("{name}"), expectedDeleteName(storeName));
}

}  // namespace

// A name of only spaces counts as no name, so the owner never faces an empty word to type. "
// Corner Shop " gives "Corner Shop", and "   " gives the translated "delete".
QString expectedDeleteName(const std::optional<QString>& storeName) {
  const QString name = storeName.value_or(QString()).trimmed();
  return name.isEmpty() ? tx("delete") : name;
}

// An empty field never matches as long as the translation of "delete" is not blank. Typing "
// corner shop" matches the store name "Corner Shop".
bool deleteNameMatches(const QString& typed, const std::optional<QString>& storeName) {
  return typed.trimmed().toLower() == expectedDeleteName(storeName).toLower();
}

LinkedStoreDeletedScreen::LinkedStoreDeletedScreen(LinkedStoreDeletedEnv env, QWidget* parent)
    : QWidget(parent), env_(std::move(env)) {
  setObjectName(QStringLiteral("linkedStoreDeletedScreen"));
  auto* column = new QWidget();
  auto* v = new QVBoxLayout(column);
  v->setSpacing(14);
  v->addWidget(
      new AuthCardHeader(icons::deleteForever, false, tx("linkedStoreDeletedTitle"), tx("linkedStoreDeletedSubtitle")));

  // The counts are read once, here. The notice keeps these numbers for as long as the page lives.
  const PendingCounts counts = env_.pending ? env_.pending() : PendingCounts{};
  pending_ = new InfoBanner(icons::info,
                            tx("linkedStoreDeletedPending")
                                .replace(QStringLiteral("{changes}"), QString::number(counts.changes))
                                .replace(QStringLiteral("{sales}"), QString::number(counts.sales)),
                            activeTheme().scheme.warning);
  pending_->setObjectName(QStringLiteral("pendingNotice"));
  v->addWidget(pending_);

  AppTextFieldOptions passwordOptions;
  passwordOptions.label = tx("ownerPassword");
  passwordOptions.icon = icons::lock;
  passwordOptions.eye = true;
  password_ = new AppTextField(passwordOptions);
  password_->setObjectName(QStringLiteral("ownerPassword"));
  v->addWidget(password_);

  export_ = outlinedButton(tx("exportStore"), icons::download, ButtonSize::regular);
  export_->setObjectName(QStringLiteral("exportStore"));
  connect(export_, &AppButton::clicked, this, &LinkedStoreDeletedScreen::exportStore);
  v->addWidget(export_);

  AppTextFieldOptions nameOptions;
  // storeName_ is still empty at this point, so the label first asks for the fallback word until
  // loadStoreName() replaces it.
  nameOptions.label = nameLabel(storeName_);
  nameOptions.icon = icons::store;
  name_ = new AppTextField(nameOptions);
  name_->setObjectName(QStringLiteral("typedStoreName"));
  v->addWidget(name_);

  error_ = new InlineErrorBox(QString());
  error_->setObjectName(QStringLiteral("deleteError"));
  error_->hide();
  v->addWidget(error_);

  delete_ = dangerButton(tx("linkedStoreDeleteFromPhone"), 0, ButtonSize::large);
  delete_->setObjectName(QStringLiteral("deleteFromDevice"));
  connect(delete_, &AppButton::clicked, this, &LinkedStoreDeletedScreen::deleteFromDevice);
  v->addWidget(delete_);

  // Connected only after both fields and both buttons exist, because updateEnabled() dereferences
  // all four.
  connect(password_, &AppTextField::textChanged, this, &LinkedStoreDeletedScreen::updateEnabled);
  connect(name_, &AppTextField::textChanged, this, &LinkedStoreDeletedScreen::updateEnabled);

  // No back action: the router keeps a linked device with a deleted store here.
  auto* page = new AuthCardLayout(column);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(page);
  updateEnabled();
  // Passing this as the context cancels the call if the page is destroyed before the event loop
  // gets to it.
  QTimer::singleShot(0, this, &LinkedStoreDeletedScreen::loadStoreName);
}

void LinkedStoreDeletedScreen::loadStoreName() {
  storeName_ = env_.storeName ? env_.storeName() : std::nullopt;
  name_->labelWidget()->setText(nameLabel(storeName_));
  // A new expected name can change whether the text already typed matches, and no textChanged
  // signal reports that.
  updateEnabled();
}

QString LinkedStoreDeletedScreen::pendingText() const { return pending_->text(); }

QString LinkedStoreDeletedScreen::errorText() const {
  // Visibility is asked relative to this page, so the error is also found while the page itself is
  // not on screen.
  return error_->isVisibleTo(this) ? error_->message() : QString();
}

// Export needs only the password and a dialog to open; delete also needs the matching name.
void LinkedStoreDeletedScreen::updateEnabled() {
  const bool password = !password_->text().isEmpty();
  export_->setEnabled(!busy_ && password && env_.openExport);
  delete_->setEnabled(!busy_ && password && deleteNameMatches(name_->text(), storeName_));
}

void LinkedStoreDeletedScreen::setBusy(bool busy) {
  // The flag must change before updateEnabled() runs, since that function reads it to set both
  // buttons.
  busy_ = busy;
  password_->setEnabled(!busy);
  name_->setEnabled(!busy);
  delete_->setBusy(busy);
  updateEnabled();
}

void LinkedStoreDeletedScreen::setError(const QString& error) {
  error_->setMessage(error);
  error_->setVisible(!error.isEmpty());
}

void LinkedStoreDeletedScreen::exportStore() {
  if (busy_ || password_->text().isEmpty() || !env_.openExport || !env_.verifyOwnerPassword) return;
  setBusy(true);
  setError(QString());
  QPointer<LinkedStoreDeletedScreen> self(this);
  thenWhileAlive(env_.verifyOwnerPassword(password_->text()), this, [self](bool ok) {
    if (!self) return;
    // Busy ends before the export opens, so the page can be used again whether the password was
    // right or wrong.
    self->setBusy(false);
    if (!ok) {
      self->setError(tx("localUserError_invalidCredentials"));
      return;
    }
    self->env_.openExport();
  });
}

void LinkedStoreDeletedScreen::deleteFromDevice() {
  if (busy_ || password_->text().isEmpty() || !deleteNameMatches(name_->text(), storeName_) || !env_.leave) return;
  setBusy(true);
  setError(QString());
  QPointer<LinkedStoreDeletedScreen> self(this);
  thenWhileAlive(env_.leave(password_->text()), this, [self](const Result<Unit>& result) {
    if (!self) return;
    // On success the page stays busy, so a second leave cannot start while done() moves on.
    // Nothing touches the page after done(), which may replace it.
    if (result.isSuccess()) {
      if (self->env_.done) self->env_.done();
      return;
    }
    // After a failure the password and typed name are kept, so the owner can try again at once.
    self->setBusy(false);
    self->setError(errorMessageKey(result.error()));
  });
}

}  // namespace pos
