#include "users/screens/owner_setup_screen.h"

#include <QKeyEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "shell/i18n/translate.h"
#include "users/password_hash.h"
#include "users/screens/auth_kit.h"
#include "users/screens/screen_support.h"
#include "users/session_controller.h"

namespace pos {

using namespace users_ui;

namespace {
std::optional<QString> required(const QString& text, const char* key) {
  if (text.trimmed().isEmpty()) return translate(QString::fromLatin1(key));
  return std::nullopt;
}
}  // namespace

OwnerSetupScreen::OwnerSetupScreen(SessionController& session, QWidget* parent) : QWidget(parent), session_(session) {
  setObjectName(QStringLiteral("ownerSetupScreen"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  page_ = new AuthPage(true, false, this);
  outer->addWidget(page_);
  connect(page_, &AuthPage::backRequested, this, &OwnerSetupScreen::back);
  QVBoxLayout* col = page_->column();
  col->addWidget(new CardHeader(Icon::store, translate(QStringLiteral("ownerSetupTitle")),
                                translate(QStringLiteral("ownerSetupSubtitle")), page_));
  col->addSpacing(8);

  storeName_ = new FormField(translate(QStringLiteral("storeName")), Icon::store, page_);
  storeName_->setHint(translate(QStringLiteral("yourStoreName")));
  storeName_->setRule([](const QString& t) { return required(t, "enterStoreName"); });
  displayName_ = new FormField(translate(QStringLiteral("displayNameOptional")), Icon::badge, page_);
  username_ = new FormField(translate(QStringLiteral("username")), Icon::person, page_);
  username_->setRule([](const QString& t) { return required(t, "localUserError_usernameRequired"); });
  password_ = new FormField(translate(QStringLiteral("password")), Icon::lock, page_);
  password_->setSecret(true);
  password_->setRule([](const QString& t) -> std::optional<QString> {
    if (const auto kind = validatePassword(t, true)) return translate(localUserErrorMessageKey(*kind));
    return std::nullopt;
  });
  confirmation_ = new FormField(translate(QStringLiteral("confirmPassword")), Icon::lock, page_);
  confirmation_->setSecret(false);
  confirmation_->setRule([this](const QString& t) -> std::optional<QString> {
    if (t.isEmpty()) return translate(QStringLiteral("enterPasswordAgain"));
    if (t != password_->text()) return translate(QStringLiteral("passwordsDoNotMatch"));
    return std::nullopt;
  });
  // One eye for both password fields.
  connect(password_, &FormField::obscureToggled, confirmation_, &FormField::setObscured);
  int i = 0;
  const QList<FormField*> fields{storeName_, displayName_, username_, password_, confirmation_};
  for (FormField* f : fields) {
    f->setObjectName(QStringList{"storeNameField", "displayNameField", "usernameField", "passwordField",
                                 "confirmationField"}
                         .at(i++));
    col->addWidget(f);
  }
  for (int k = 0; k + 1 < fields.size(); ++k) {
    connect(fields[k]->edit(), &QLineEdit::returnPressed, fields[k + 1]->edit(), qOverload<>(&QWidget::setFocus));
  }
  connect(confirmation_->edit(), &QLineEdit::returnPressed, this, &OwnerSetupScreen::submit);

  error_ = new ErrorBox(QString(), page_);
  error_->hide();
  col->addWidget(error_);
  create_ = new MainButton(translate(QStringLiteral("createStore")), MainButton::Kind::filled, page_);
  create_->setObjectName(QStringLiteral("createStoreButton"));
  connect(create_, &QPushButton::clicked, this, &OwnerSetupScreen::submit);
  col->addWidget(create_);
}

QString OwnerSetupScreen::errorText() const { return error_->isVisibleTo(page_) ? error_->message() : QString(); }

void OwnerSetupScreen::setBusy(bool busy) {
  busy_ = busy;
  create_->setBusy(busy);
  if (page_->backButton()) page_->backButton()->setEnabled(!busy);
}

void OwnerSetupScreen::submit() {
  if (busy_) return;
  dropFocus(this);
  bool ok = true;
  for (FormField* f : {storeName_, displayName_, username_, password_, confirmation_}) ok = f->validate() && ok;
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
  if (busy_) return;
  session_.cancelOwnerSetup();
}

void OwnerSetupScreen::keyPressEvent(QKeyEvent* event) {
  // The system's back is refused as a pop and runs Back instead.
  if (event->key() == Qt::Key_Back || event->key() == Qt::Key_Escape) {
    back();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace pos
