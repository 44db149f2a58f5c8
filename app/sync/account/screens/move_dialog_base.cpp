/*
 * Ties a move form to the dialog around it: openIn builds the dialog from callbacks into the
 * content, then attach looks up the dialog's two buttons so that the busy state can reach them. A
 * subclass calls startColumn first and addErrorLine before an error is shown or read, because the
 * error methods use the label made there. Failures go through showFailure, which also feeds the
 * notice under the error line.
 */
#include "sync/account/screens/move_dialog_base.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "sync/account/screens/info_bullet_list.h"
#include "shell/feedback/user_feedback.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/form_dialog.h"
#include "shell/widgets/theme_access.h"
#include "sync/store_data/screens/transfer_pieces.h"

namespace pos {

AppDialog* MoveDialogBase::openIn(MoveDialogBase* content, const QString& titleKey,
                                  std::function<void(bool)> onClosed) {
  FormDialogOptions o;
  o.title = translate(titleKey);
  o.content = content;
  o.submitLabel = translate("moveNow");
  o.submit = [content] { content->confirm(); };
  o.busy = [content] { return content->isBusy(); };
  o.onClosed = std::move(onClosed);
  AppDialog* dialog = openFormDialog(o);
  content->attach(dialog);
  return dialog;
}

void MoveDialogBase::attach(AppDialog* dialog) {
  dialog_ = dialog;
  fitWrappedTexts(this, dialog, kWidth);
  // The buttons exist only once openFormDialog has built the dialog. They are found by object
  // name; a lookup without a match gives null, which setButtonsBusy skips.
  move_ = dialog->findChild<QPushButton*>(QStringLiteral("secondAction"));
  cancel_ = dialog->findChild<QPushButton*>(QStringLiteral("firstAction"));
}

// Goes by the label's own hidden flag, so it also works while the dialog itself is not on screen.
QString MoveDialogBase::errorMessage() const { return error_->isHidden() ? QString() : error_->text(); }

void MoveDialogBase::showError(const QString& text) {
  error_->setText(text);
  error_->setVisible(!text.isEmpty());
  if (pending_) pending_->showFor(std::nullopt);
}

void MoveDialogBase::showFailure(const Error& error) {
  showError(errorMessageText(error));
  // Must follow showError, which resets the notice with nullopt.
  if (pending_) pending_->showFor(error);
}

QVBoxLayout* MoveDialogBase::startColumn(const char* objectName) {
  setObjectName(QString::fromLatin1(objectName));
  setFixedWidth(kWidth);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(12);
  return v;
}

void MoveDialogBase::addErrorLine(QVBoxLayout* layout) {
  error_ = new QLabel(this);
  error_->setObjectName(QStringLiteral("moveError"));
  error_->setWordWrap(true);
  setTone(error_, QStringLiteral("error"));
  error_->hide();
  layout->addWidget(error_);
  QPointer<MoveDialogBase> self(this);
  pending_ = new PendingActionsNotice(
      [self] {
        if (self && self->dialog_) self->dialog_->closeWith(false);
      },
      this);
  layout->addWidget(pending_);
}

void MoveDialogBase::setButtonsBusy(bool busy) {
  busy_ = busy;
  if (move_) {
    move_->setEnabled(!busy);
    move_->setText(translate(busy ? QStringLiteral("pleaseWait") : QStringLiteral("moveNow")));
  }
  if (cancel_) cancel_->setEnabled(!busy);
}

}  // namespace pos
