/*
 * Wraps a move's content widget in an application dialog and ties its two buttons, its closing and
 * its error line to that widget. openIn builds the dialog around the content and then attaches it,
 * since the buttons exist only once the dialog does.
 */
#include "cloud/account/screens/move_dialog_base.h"

#include <QLabel>
#include <QPushButton>

#include "cloud/account/screens/info_bullet_list.h"
#include "shell/feedback/user_feedback.h"
#include "shell/i18n/translate.h"

namespace pos {

AppDialog* MoveDialogBase::openIn(MoveDialogBase* content, const QString& titleKey,
                                  std::function<void(bool)> onClosed) {
  AppDialogOptions o;
  o.title = translate(titleKey);
  o.content = content;
  o.firstLabel = translate(QStringLiteral("cancel"));
  // Cancel does nothing while a move is running, so the dialog cannot be closed from this button
  // halfway through.
  o.firstAction = [content](AppDialog* d) {
    if (!content->isBusy()) d->closeWith(false);
  };
  o.secondLabel = translate(QStringLiteral("moveNow"));
  o.secondAction = [content](AppDialog*) { content->confirm(); };
  o.dismissible = false;
  AppDialog* dialog = openAppDialog(o);
  content->attach(dialog);
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, onClosed] {
    if (onClosed) onClosed(dialog->value().toBool());
  });
  return dialog;
}

void MoveDialogBase::attach(AppDialog* dialog) {
  dialog_ = dialog;
  fitWrappedTexts(this, dialog, kWidth);
  // The buttons are found by object name; if the dialog names them differently, both pointers are
  // null.
  move_ = dialog->findChild<QPushButton*>(QStringLiteral("secondAction"));
  cancel_ = dialog->findChild<QPushButton*>(QStringLiteral("firstAction"));
}

QString MoveDialogBase::errorMessage() const { return error_->isHidden() ? QString() : error_->text(); }

void MoveDialogBase::showError(const QString& text) {
  error_->setText(text);
  error_->setVisible(!text.isEmpty());
}

}  // namespace pos
