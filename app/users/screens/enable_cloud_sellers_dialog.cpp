/*
 * Collects a display name, a username and a password entered twice, and hands them to the session
 * to create the sellers' owner. The confirm button and Enter in the last field both lead to
 * submit(), which compares the passwords, marks the dialog busy and waits for the asynchronous
 * result. Success runs the caller's callback and closes the dialog; failure leaves it open with
 * the message, so the input can be corrected and sent again.
 */
#include "users/screens/enable_cloud_sellers_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/labels.h"
#include "users/screens/screen_support.h"
#include "users/session_controller.h"

namespace pos {

using namespace users_ui;

EnableCloudSellersDialog::EnableCloudSellersDialog(SessionController& session, std::function<void()> enabled,
                                                   QWidget* parent)
    : UsersDialog(translate(QStringLiteral("enableCloudSellers")), 400, parent),
      session_(session),
      enabled_(std::move(enabled)) {
  setObjectName(QStringLiteral("enableCloudSellersDialog"));
  content()->addWidget(roleLabel(translate(QStringLiteral("enableCloudSellersInfo")), QStringLiteral("muted"), this));
  content()->addSpacing(12);
  name_ = iconField(translate(QStringLiteral("sellerName")), icons::badge, this);
  const auto& profile = session.state().user;
  // Starts from the profile's name; with no profile, or a profile without a name, the field starts
  // empty.
  name_->setText(profile && profile->name ? *profile->name : QString());
  username_ = iconField(translate(QStringLiteral("username")), icons::person, this);
  password_ = secretField(translate(QStringLiteral("password")), this);
  confirm_ = secretField(translate(QStringLiteral("confirmPassword")), this);
  for (AppTextField* f : {name_, username_, password_, confirm_}) {
    content()->addWidget(f);
    addInput(f);
  }
  connect(confirm_, &AppTextField::submitted, this, &EnableCloudSellersDialog::submit);
  auto* cancel = addButton(translate(QStringLiteral("cancel")), false);
  connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
  auto* go = addButton(translate(QStringLiteral("enableCloudSellers")), true);
  go->setObjectName(QStringLiteral("enableCloudSellersButton"));
  connect(go, &QAbstractButton::clicked, this, &EnableCloudSellersDialog::submit);
  if (name_->edit()) name_->edit()->setFocus();
}

void EnableCloudSellersDialog::submit() {
  // Enter and the button can both arrive while a request is running; this keeps it to one request
  // at a time.
  if (isBusy()) return;
  if (password_->text() != confirm_->text()) {
    setError(translate(QStringLiteral("passwordsDoNotMatch")));
    return;
  }
  setBusy(true);
  // Drops the message of an earlier attempt before the new one starts.
  setError(QString());
  whenDone(session_.enableCloudSellers(name_->text(), password_->text(), username_->text()), this,
           [this](Result<Unit> result) {
             if (result.isSuccess()) {
               // The callback may be empty, hence the test. Busy is not lifted on this path
               // because the dialog closes.
               if (enabled_) enabled_();
               accept();
               return;
             }
             setBusy(false);
             setError(failureText(result.error()));
           });
}

}  // namespace pos
