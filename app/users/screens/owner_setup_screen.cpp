/*
 * Builds the form for a new store and its first owner, and sends it to the session. The fields
 * check themselves through rules set in the constructor; submit() runs those rules, locks the page
 * and calls createStore(), whose result comes back through whenDone(). Only a failure is shown
 * here, because moving to another page is not this widget's work. The busy flag guards both
 * submit() and back(), so neither can run while a store is being created.
 */
#include "users/screens/owner_setup_screen.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "shell/i18n/translate.h"
#include "shell/screens/auth_frame.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/shared_panels.h"
#include "users/password_hash.h"
#include "users/screens/screen_support.h"
#include "users/session_controller.h"

namespace pos {

using namespace users_ui;

namespace {
// Blank means empty after trimming: "   " gives the message for key, while " A " passes. The
// trimmed text is used for this check only; submit() sends the field's text as it stands.
std::optional<QString> required(const QString& text, const char* key) {
  if (text.trimmed().isEmpty()) return translate(QString::fromLatin1(key));
  return std::nullopt;
}
}  // namespace

OwnerSetupScreen::OwnerSetupScreen(SessionController& session, QWidget* parent) : QWidget(parent), session_(session) {
  setObjectName(QStringLiteral("ownerSetupScreen"));
  auto* column = new AuthFormColumn;
  QVBoxLayout* col = column->rows();
  col->addWidget(new AuthCardHeader(icons::storefront, false, translate(QStringLiteral("ownerSetupTitle")),
                                    translate(QStringLiteral("ownerSetupSubtitle")), column));
  col->addSpacing(8);

  auto field = [column](const char* label, char16_t icon, bool eye = false, bool obscure = false) {
    AppTextFieldOptions o;
    o.label = translate(QString::fromLatin1(label));
    o.icon = icon;
    o.eye = eye;
    o.obscure = obscure;
    return new AppTextField(o, column);
  };
  storeName_ = field("storeName", icons::store);
  storeName_->setHint(translate(QStringLiteral("yourStoreName")));
  storeName_->setRule([](const QString& t) { return required(t, "enterStoreName"); });
  displayName_ = field("displayNameOptional", icons::badge);
  username_ = field("username", icons::person);
  username_->setRule([](const QString& t) { return required(t, "localUserError_usernameRequired"); });
  password_ = field("password", icons::lock, true);
  confirmation_ = field("confirmPassword", icons::lock, false, true);
  // The password is read each time the rule runs, not when it is set, so the comparison uses its
  // latest text. An empty confirmation gets its own message before the two are compared.
  confirmation_->setRule([this](const QString& t) -> std::optional<QString> {
    if (t.isEmpty()) return translate(QStringLiteral("enterPasswordAgain"));
    if (t != password_->text()) return translate(QStringLiteral("passwordsDoNotMatch"));
    return std::nullopt;
  });
  applyOwnerPasswordRule(password_, confirmation_);
  // One eye for both password fields.
  connect(password_, &AppTextField::obscureToggled, confirmation_, &AppTextField::setObscured);
  int i = 0;
  // This order sets the rows on the page, the matching object names and the path of the Enter key,
  // so a new field must be placed with all three in mind.
  const QList<AppTextField*> fields{storeName_, displayName_, username_, password_, confirmation_};
  for (AppTextField* f : fields) {
    // The names are matched by position: the list needs one entry for each field, in the same
    // order, or at() runs past its end.
    f->setObjectName(
        QStringList{"storeNameField", "displayNameField", "usernameField", "passwordField", "confirmationField"}.at(
            i++));
    col->addWidget(f);
  }
  // With five fields k runs from 0 to 3, so the last link goes from password to confirmation.
  // Enter in the confirmation submits instead.
  for (int k = 0; k + 1 < fields.size(); ++k) {
    connect(fields[k], &AppTextField::submitted, fields[k + 1]->edit(), qOverload<>(&QWidget::setFocus));
  }
  connect(confirmation_, &AppTextField::submitted, this, &OwnerSetupScreen::submit);

  error_ = hiddenErrorBox(column);
  col->addWidget(error_);
  create_ = authMainButton(translate(QStringLiteral("createStore")), column);
  create_->setObjectName(QStringLiteral("createStoreButton"));
  connect(create_, &QAbstractButton::clicked, this, &OwnerSetupScreen::submit);
  col->addWidget(create_);

  back_ = makeAuthBackButton([this] { back(); });
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(new AuthCardLayout(column, back_, false, this));
}

// A new attempt hides the box but keeps its old message, so the hidden state decides whether there
// is an error. isHidden() also gives the right answer before the page itself is shown.
QString OwnerSetupScreen::errorText() const { return error_->isHidden() ? QString() : error_->message(); }

void OwnerSetupScreen::setBusy(bool busy) {
  busy_ = busy;
  create_->setBusy(busy);
  create_->setEnabled(!busy);
  back_->setEnabled(!busy);
}

void OwnerSetupScreen::submit() {
  if (busy_) return;
  dropFocus(this);
  bool ok = true;
  // validate() stands before "&& ok" so that it runs for each field. With a blank store name and a
  // blank username both messages appear; the other way round, checking would stop at the store
  // name.
  for (AppTextField* f : {storeName_, displayName_, username_, password_, confirmation_}) ok = f->validate() && ok;
  if (!ok) return;
  setBusy(true);
  error_->hide();
  whenDone(session_.createStore(storeName_->text(), displayName_->text(), username_->text(), password_->text()), this,
           [this](Result<QString> result) {
             setBusy(false);
             if (result.isFailure()) {
               error_->setMessage(failureText(result.error()));
               error_->show();
             }
           });
}

void OwnerSetupScreen::back() {
  // Leaving is refused while createStore() is pending, so the set-up cannot be cancelled under it.
  if (busy_) return;
  session_.cancelOwnerSetup();
}

void OwnerSetupScreen::keyPressEvent(QKeyEvent* event) {
  // The system's back is refused as a pop and runs Back instead.
  if (event->key() == Qt::Key_Back || event->key() == Qt::Key_Escape) {
    // The key is accepted even when back() refuses, which keeps it from reaching the parent
    // widgets.
    back();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace pos
