#pragma once
// The move of a standalone store into a cloud account: what happens, the
// account's e-mail and password, "create a new account", the upload progress
// and the error. Closes with true once the device works in cloud mode.

#include "sync/account/screens/move_dialog_base.h"

#include "data/result.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace pos {

class AppDialog;
class InfoBulletList;
class PasswordConfirmField;
class StoreModeMoves;
class TransferProgressLine;

class MoveToCloudDialog : public MoveDialogBase {
  Q_OBJECT
 public:
  explicit MoveToCloudDialog(StoreModeMoves& moves, QWidget* parent = nullptr);
  static AppDialog* open(StoreModeMoves& moves, std::function<void(bool)> onClosed);

  void confirm() override;
  QLineEdit* emailEdit() const { return email_; }
  PasswordConfirmField* passwordField() const { return password_; }
  QCheckBox* createAccountBox() const { return create_; }
  TransferProgressLine* progressLine() const { return progress_; }
  InfoBulletList* bullets() const { return bullets_; }

 private:
  void setBusy(bool busy);

  StoreModeMoves& moves_;
  InfoBulletList* bullets_;
  QLineEdit* email_;
  PasswordConfirmField* password_;
  QCheckBox* create_;
  TransferProgressLine* progress_;
};

}  // namespace pos
