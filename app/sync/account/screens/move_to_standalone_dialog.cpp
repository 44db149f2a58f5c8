/*
 * Asks for the new store and its owner and starts the copy of the cloud store onto this device.
 * The store name and display name come prefilled; confirm compares the two passwords, locks the
 * fields and calls moveCloudToStandalone. The remaining checks are made there and come back as an
 * ordinary failure, which unlocks the form and is shown in the error line.
 */
#include "sync/account/screens/move_to_standalone_dialog.h"

#include <QLineEdit>
#include <QVBoxLayout>

#include "sync/account/screens/info_bullet_list.h"
#include "sync/account/store_moves.h"
#include "data/platform/app_context.h"
#include "shell/feedback/user_feedback.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/app_text_field.h"

namespace pos {

namespace {

// Builds one labelled line edit, adds its decorated form to the column and returns the bare edit,
// which the dialog keeps for reading and locking. With hidden set, the text is masked and input
// methods are told not to predict or store it.
QLineEdit* field(QWidget* parent, QVBoxLayout* v, const char* name, const QString& labelKey, char16_t glyph,
                 bool hidden, const QString& text = {}) {
  auto* edit = new QLineEdit(text, parent);
  edit->setObjectName(QString::fromLatin1(name));
  if (hidden) {
    edit->setEchoMode(QLineEdit::Password);
    edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
  }
  v->addWidget(decorateFormField(edit, FormFieldDecoration{translate(labelKey), glyph, {}, nullptr}, parent));
  return edit;
}
}  // namespace

MoveToStandaloneDialog::MoveToStandaloneDialog(StoreModeMoves& moves, const QString& storeName,
                                               const QString& displayName, QWidget* parent)
    : MoveDialogBase(parent), moves_(moves) {
  QVBoxLayout* v = startColumn("moveToStandaloneDialog");
  v->addWidget(new InfoBulletList({QStringLiteral("moveToStandaloneInfo1"), QStringLiteral("moveToStandaloneInfo2"),
                                   QStringLiteral("moveToStandaloneInfo3")},
                                  this));
  storeName_ = field(this, v, "storeName", QStringLiteral("storeName"), icons::store, false, storeName);
  displayName_ = field(this, v, "displayName", QStringLiteral("sellerName"), icons::badge, false, displayName);
  username_ = field(this, v, "username", QStringLiteral("username"), icons::person, false);
  password_ = field(this, v, "password", QStringLiteral("password"), icons::lock, true);
  confirmation_ = field(this, v, "confirmPassword", QStringLiteral("confirmPassword"), icons::lock, true);
  // Enter submits only from the last field; in the others it does not start the move.
  connect(confirmation_, &QLineEdit::returnPressed, this, &MoveToStandaloneDialog::confirm);
  addErrorLine(v);
}

AppDialog* MoveToStandaloneDialog::open(StoreModeMoves& moves, const QString& storeName, const QString& displayName,
                                        std::function<void(bool)> onClosed) {
  return openIn(new MoveToStandaloneDialog(moves, storeName, displayName), QStringLiteral("moveToStandalone"),
                std::move(onClosed));
}

void MoveToStandaloneDialog::setBusy(bool busy) {
  setButtonsBusy(busy);
  for (QLineEdit* e : {storeName_, displayName_, username_, password_, confirmation_}) e->setEnabled(!busy);
}

void MoveToStandaloneDialog::confirm() {
  if (busy_) return;
  // Compared here because the move receives a single password and could not notice a mismatch.
  if (password_->text() != confirmation_->text()) {
    showError(translate(QStringLiteral("passwordsDoNotMatch")));
    return;
  }
  setBusy(true);
  showError(QString());
  QPointer<MoveToStandaloneDialog> self(this);
  // The four texts are all QString, so a swapped order would still compile: display name,
  // password, store name, user name.
  thenWhileAlive(
      moves_.moveCloudToStandalone(displayName_->text(), password_->text(), storeName_->text(), username_->text()),
      this, [self](const Result<Unit>& r) {
        if (!self) return;
        if (r.isSuccess()) {
          if (self->dialog_) self->dialog_->closeWith(true);
          return;
        }
        self->setBusy(false);
        self->showFailure(r.error());
      });
}

}  // namespace pos
