#pragma once
// The deletion of the cloud account: a backup card with "Export store", the
// warning, the account password, the account e-mail typed again, the step
// under way and the error. The delete button works only while the typed
// e-mail matches the account's and a password is given; the dialog cannot be
// closed by a click outside and closes with true once everything is deleted.

#include <QPointer>
#include <QWidget>
#include <functional>

#include "sync/account/cloud_account_deleter.h"
#include "data/result.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace pos {

class AppButton;
class AppDialog;
class CloudAccountService;
class InlineErrorBox;
class PasswordConfirmField;

class DeleteCloudAccountDialog : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 460;

  // onExport opens the store export over this dialog (empty: the button is hidden).
  DeleteCloudAccountDialog(CloudAccountService& service, const QString& accountEmail, std::function<void()> onExport,
                           QWidget* parent = nullptr);

  // Opens it in an AppDialog over the application window; onClosed gets the result.
  static AppDialog* open(CloudAccountService& service, const QString& accountEmail, std::function<void()> onExport,
                         std::function<void(bool)> onClosed);

  bool canSubmit() const;
  static QString stepText(CloudDeleteStep step);
  static QString errorText(const Error& error);
  void confirm();

  bool isBusy() const { return busy_; }
  QString currentStepText() const;
  QString errorMessage() const;
  PasswordConfirmField* passwordField() const { return password_; }
  QLineEdit* emailEdit() const { return email_; }
  AppButton* exportButton() const { return export_; }
  QPushButton* deleteButton() const { return delete_; }
  QPushButton* cancelButton() const { return cancel_; }

 private:
  void attach(AppDialog* dialog);
  void refresh();
  void setStep(std::optional<CloudDeleteStep> step);

  CloudAccountService& service_;
  QString accountEmail_;
  bool busy_ = false;
  std::optional<CloudDeleteStep> step_;
  QPointer<AppDialog> dialog_;
  AppButton* export_ = nullptr;
  PasswordConfirmField* password_;
  QLineEdit* email_;
  QWidget* stepBox_;
  QProgressBar* stepBar_;
  QLabel* stepLabel_;
  InlineErrorBox* error_;
  QPushButton* delete_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace pos
