#pragma once
// The two pieces every store transfer dialog shares (import, data deletion,
// the moves between modes): the password field that confirms the transfer and
// the progress line of its cloud phase.

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "data/result.h"

class QLabel;
class QLineEdit;
class QProgressBar;

namespace pos {

class AppButton;

// A hidden-text field with a lock icon and the label's text; Enter runs the
// submit action. Label keys: "accountPassword" when the password is checked
// against the cloud account, "ownerPassword" against the local owner.
class PasswordConfirmField : public QWidget {
  Q_OBJECT
 public:
  PasswordConfirmField(const QString& labelKey, std::function<void()> onSubmit, QWidget* parent = nullptr);
  QString password() const;
  void setPassword(const QString& text);
  // Disabled while the dialog is busy.
  void setFieldEnabled(bool enabled);
  QLineEdit* edit() const { return edit_; }

 signals:
  void passwordChanged(const QString& text);

 private:
  QLineEdit* edit_;
  std::function<void()> onSubmit_;
};

// A bar at done / total (moving without a value while total is 0) and below
// it "<what is happening> done / total" ("Uploading" unless told otherwise).
class TransferProgressLine : public QWidget {
  Q_OBJECT
 public:
  explicit TransferProgressLine(QWidget* parent = nullptr);
  void setProgress(qint64 done, qint64 total);
  // The text key of what is happening, shown from the next setProgress.
  void setLabelKey(const QString& key) { labelKey_ = key; }
  QString text() const;
  QProgressBar* bar() const { return bar_; }

 private:
  QProgressBar* bar_;
  QLabel* label_;
  QString labelKey_ = QStringLiteral("cloudUploading");
};

// Under the error of a transfer refused for unsent changes: how many wait
// and how many could not be sent, and a button to their page. Hidden for any
// other error, or when no page is set (pendingActionsLink()).
class PendingActionsNotice : public QWidget {
  Q_OBJECT
 public:
  // beforeOpen closes the dialog the notice sits in.
  explicit PendingActionsNotice(std::function<void()> beforeOpen, QWidget* parent = nullptr);
  // Shown for the pending-actions refusal, hidden otherwise (and for none).
  void showFor(const std::optional<Error>& error);
  QString text() const;
  AppButton* openButton() const { return open_; }

 private:
  std::function<void()> beforeOpen_;
  QLabel* text_;
  AppButton* open_;
};

}  // namespace pos
