#pragma once
// The move of a standalone store into a cloud account: what happens, the
// account's e-mail and password, "create a new account", the upload progress
// and the error. Closes with true once the device works in cloud mode.

#include <QPointer>
#include <QWidget>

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

class MoveToCloudDialog : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 440;

  explicit MoveToCloudDialog(StoreModeMoves& moves, QWidget* parent = nullptr);
  static AppDialog* open(StoreModeMoves& moves, std::function<void(bool)> onClosed);

  void confirm();
  bool isBusy() const { return busy_; }
  QString errorMessage() const;
  QLineEdit* emailEdit() const { return email_; }
  PasswordConfirmField* passwordField() const { return password_; }
  QCheckBox* createAccountBox() const { return create_; }
  TransferProgressLine* progressLine() const { return progress_; }
  InfoBulletList* bullets() const { return bullets_; }
  QPushButton* moveButton() const { return move_; }

 private:
  void attach(AppDialog* dialog);
  void setBusy(bool busy);
  void showError(const QString& text);

  StoreModeMoves& moves_;
  bool busy_ = false;
  QPointer<AppDialog> dialog_;
  InfoBulletList* bullets_;
  QLineEdit* email_;
  PasswordConfirmField* password_;
  QCheckBox* create_;
  TransferProgressLine* progress_;
  QLabel* error_;
  QPushButton* move_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace pos
