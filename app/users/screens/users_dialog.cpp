/*
 * Builds the frame shared by the users' dialogs, plus helpers that make its fields. The
 * constructor lays out title, scrolling content, error box and button row from top to bottom; a
 * dialog then fills content(), adds its buttons and registers its inputs, so that setBusy() can
 * switch them all together. Height is settled late, in showEvent(), when the content is known, and
 * again whenever the error changes.
 */
#include "users/screens/users_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "shell/screens/auth_frame.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/labels.h"
#include "shell/widgets/metrics.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/theme_access.h"

namespace pos::users_ui {

bool onAuthPage(const QWidget* w) {
  // The walk starts at w itself, so a page counts as its own parent, and a null widget gives
  // false.
  for (; w; w = w->parentWidget()) {
    if (w->property("authTheme").toBool()) return true;
  }
  return false;
}

AppTextField* iconField(const QString& label, char16_t icon, QWidget* parent) {
  AppTextFieldOptions o;
  o.label = label;
  o.icon = icon;
  return new AppTextField(o, parent);
}

AppTextField* secretField(const QString& label, QWidget* parent) {
  AppTextFieldOptions o;
  o.label = label;
  o.icon = icons::lock;
  o.obscure = true;
  return new AppTextField(o, parent);
}

UsersDialog::UsersDialog(const QString& title, int contentWidth, QWidget* parent) : QDialog(parent) {
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(true);
  setWindowTitle(title);
  setObjectName(QStringLiteral("usersDialog"));
  // Over a signed-out page the dialog takes the navy look of the auth frame.
  if (onAuthPage(parent)) applyAuthScreenTheme(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(20, 18, 20, 16);
  outer->setSpacing(12);
  auto* titleLabel = new QLabel(title, this);
  titleLabel->setObjectName(QStringLiteral("dialogTitle"));
  titleLabel->setAlignment(Qt::AlignCenter);
  titleLabel->setWordWrap(true);
  styleLabel(titleLabel, FontSize::titleSmall, QFont::Bold);
  outer->addWidget(titleLabel);

  auto* scroll = scroll_ = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* body = body_ = new QWidget;
  // The horizontal scroll bar is off, so content wider than the viewport would be cut; the scroll
  // area therefore gets a minimum 4 above this width.
  body->setMinimumWidth(contentWidth);
  content_ = new QVBoxLayout(body);
  content_->setContentsMargins(0, 0, 0, 0);
  content_->setSpacing(10);
  scroll->setWidget(body);
  scroll->setMinimumWidth(contentWidth + 4);
  outer->addWidget(scroll, 1);

  error_ = new InlineErrorBox(QString(), this);
  error_->hide();
  outer->addWidget(error_);

  buttonRow_ = new QHBoxLayout;
  buttonRow_->setSpacing(9);
  outer->addLayout(buttonRow_);
}

// A content hint of 300 gives a minimum of 302; a hint of 700 is held at 520 and the rest scrolls.
void UsersDialog::showEvent(QShowEvent* event) {
  // As tall as the content, up to a height that still fits a small window;
  // beyond that the content scrolls.
  scroll_->setMinimumHeight(std::min(body_->sizeHint().height() + 2, 520));
  QDialog::showEvent(event);
  adjustSize();
}

AppButton* UsersDialog::addButton(const QString& label, bool filled) {
  auto* b =
      filled ? filledButton(label, 0, ButtonSize::regular, this) : outlinedButton(label, 0, ButtonSize::regular, this);
  // Stretch 1 on each button is what shares the row's width among them.
  buttonRow_->addWidget(b, 1);
  buttons_ << b;
  return b;
}

void UsersDialog::setBusy(bool busy) {
  busy_ = busy;
  for (AppButton* b : buttons_) b->setEnabled(!busy);
  for (QWidget* w : inputs_) w->setEnabled(!busy);
}

void UsersDialog::setError(const QString& error) {
  error_->setMessage(error);
  error_->setVisible(!error.isEmpty());
  adjustSize();
}

// isVisibleTo(this) asks whether the box would show with the dialog, so the text can be read
// before the dialog itself is on screen.
QString UsersDialog::errorText() const { return error_->isVisibleTo(this) ? error_->message() : QString(); }

}  // namespace pos::users_ui
