/*
 * Turns the form's options into those of the general dialog: cancel and submit become its two
 * actions, and the result reaches the caller through the finished signal.
 */
#include "shell/widgets/form_dialog.h"

#include <QLabel>

#include "shell/feedback/user_feedback.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/theme_access.h"

namespace pos {

AppDialog* openFormDialog(const FormDialogOptions& options) {
  AppDialogOptions o;
  o.title = options.title;
  o.content = options.content;
  o.firstLabel = translate("cancel");
  // The callbacks are copied into the lambdas because the buttons are pressed long after this
  // function has returned, when options may be gone. A busy form ignores cancel.
  o.firstAction = [busy = options.busy](AppDialog* d) {
    if (!busy || !busy()) d->closeWith(false);
  };
  o.secondLabel = options.submitLabel;
  o.secondAction = [submit = options.submit](AppDialog*) {
    if (submit) submit();
  };
  if (options.destructive) {
    const ColorScheme& scheme = activeTheme().scheme;
    o.secondBackground = scheme.error;
    o.secondForeground = scheme.onError;
    o.secondBorder = scheme.error;
  }
  o.dismissible = false;
  AppDialog* dialog = openAppDialog(o);
  // The title label exists only once the dialog is built, so its tone is set afterwards.
  if (options.destructive)
    if (auto* title = dialog->findChild<QLabel*>(QStringLiteral("dialogTitle")))
      setTone(title, QStringLiteral("error"));
  if (options.onClosed)
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [dialog, onClosed = options.onClosed] { onClosed(dialog->value().toBool()); });
  return dialog;
}

}  // namespace pos
