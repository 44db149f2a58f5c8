#pragma once
// The move of a cloud store to a new standalone store on this device: what
// happens, the store name, the display name, the new owner's user name,
// password and confirmation, and the error. Closes with true once the new
// store's owner is signed in (its recovery code is shown next).

#include "sync/account/screens/move_dialog_base.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace pos {

class AppDialog;
class StoreModeMoves;

class MoveToStandaloneDialog : public MoveDialogBase {
  Q_OBJECT
 public:
  // storeName and displayName start the first two fields.
  MoveToStandaloneDialog(StoreModeMoves& moves, const QString& storeName, const QString& displayName,
                         QWidget* parent = nullptr);
  static AppDialog* open(StoreModeMoves& moves, const QString& storeName, const QString& displayName,
                         std::function<void(bool)> onClosed);

  void confirm() override;
  QLineEdit* storeNameEdit() const { return storeName_; }
  QLineEdit* displayNameEdit() const { return displayName_; }
  QLineEdit* usernameEdit() const { return username_; }
  QLineEdit* passwordEdit() const { return password_; }
  QLineEdit* confirmationEdit() const { return confirmation_; }

 private:
  void setBusy(bool busy);

  StoreModeMoves& moves_;
  QLineEdit* storeName_;
  QLineEdit* displayName_;
  QLineEdit* username_;
  QLineEdit* password_;
  QLineEdit* confirmation_;
};

}  // namespace pos
