#pragma once
// The move of a cloud store to a new standalone store on this device: what
// happens, the store name, the display name, the new owner's user name,
// password and confirmation, and the error. Closes with true once the new
// store's owner is signed in (its recovery code is shown next).

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace pos {

class AppDialog;
class StoreModeMoves;

class MoveToStandaloneDialog : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 440;

  // storeName and displayName start the first two fields.
  MoveToStandaloneDialog(StoreModeMoves& moves, const QString& storeName, const QString& displayName,
                         QWidget* parent = nullptr);
  static AppDialog* open(StoreModeMoves& moves, const QString& storeName, const QString& displayName,
                         std::function<void(bool)> onClosed);

  void confirm();
  bool isBusy() const { return busy_; }
  QString errorMessage() const;
  QLineEdit* storeNameEdit() const { return storeName_; }
  QLineEdit* displayNameEdit() const { return displayName_; }
  QLineEdit* usernameEdit() const { return username_; }
  QLineEdit* passwordEdit() const { return password_; }
  QLineEdit* confirmationEdit() const { return confirmation_; }

 private:
  void attach(AppDialog* dialog);
  void setBusy(bool busy);
  void showError(const QString& text);

  StoreModeMoves& moves_;
  bool busy_ = false;
  QPointer<AppDialog> dialog_;
  QLineEdit* storeName_;
  QLineEdit* displayName_;
  QLineEdit* username_;
  QLineEdit* password_;
  QLineEdit* confirmation_;
  QLabel* error_;
  QPushButton* move_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace pos
