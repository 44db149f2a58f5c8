#include "users/screens/users_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "shell/widgets/theme_access.h"
#include "users/screens/auth_kit.h"

namespace pos::users_ui {

bool onAuthPage(const QWidget* w) {
  for (; w; w = w->parentWidget()) {
    if (w->property("authTheme").toBool()) return true;
  }
  return false;
}

UsersDialog::UsersDialog(const QString& title, int contentWidth, QWidget* parent) : QDialog(parent) {
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(true);
  setWindowTitle(title);
  setObjectName(QStringLiteral("usersDialog"));
  const bool navy = onAuthPage(parent);
  if (navy) {
    setProperty("authTheme", true);
    setStyleSheet(AuthPage::styleSheet() +
                  QStringLiteral("QDialog#usersDialog { background: %1; }").arg(authColors::navy4.name()));
  }
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(20, 18, 20, 16);
  outer->setSpacing(12);
  auto* titleLabel = new QLabel(title, this);
  titleLabel->setObjectName(QStringLiteral("dialogTitle"));
  titleLabel->setAlignment(Qt::AlignCenter);
  titleLabel->setWordWrap(true);
  titleLabel->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 17px;"));
  outer->addWidget(titleLabel);

  auto* scroll = scroll_ = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* body = body_ = new QWidget;
  body->setMinimumWidth(contentWidth);
  content_ = new QVBoxLayout(body);
  content_->setContentsMargins(0, 0, 0, 0);
  content_->setSpacing(10);
  scroll->setWidget(body);
  scroll->setMinimumWidth(contentWidth + 4);
  outer->addWidget(scroll, 1);

  error_ = new ErrorBox(QString(), this);
  error_->hide();
  outer->addWidget(error_);

  buttonRow_ = new QHBoxLayout;
  buttonRow_->setSpacing(9);
  outer->addLayout(buttonRow_);
}

void UsersDialog::showEvent(QShowEvent* event) {
  // As tall as the content, up to a height that still fits a small window;
  // beyond that the content scrolls.
  scroll_->setMinimumHeight(std::min(body_->sizeHint().height() + 2, 520));
  QDialog::showEvent(event);
  adjustSize();
}

MainButton* UsersDialog::addButton(const QString& label, bool filled) {
  auto* b = new MainButton(label, filled ? MainButton::Kind::filled : MainButton::Kind::outlined, this);
  b->setMinimumHeight(42);
  if (!onAuthPage(this)) {
    // In the normal theme the app's own button roles colour them.
    b->setProperty("role", filled ? "primary" : QString());
  }
  buttonRow_->addWidget(b, 1);
  buttons_ << b;
  return b;
}

void UsersDialog::setBusy(bool busy) {
  busy_ = busy;
  for (MainButton* b : buttons_) b->setEnabled(!busy);
  for (QWidget* w : inputs_) w->setEnabled(!busy);
}

void UsersDialog::setError(const QString& error) {
  error_->setMessage(error);
  error_->setVisible(!error.isEmpty());
  adjustSize();
}

QString UsersDialog::errorText() const { return error_->isVisibleTo(this) ? error_->message() : QString(); }

}  // namespace pos::users_ui
