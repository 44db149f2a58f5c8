#pragma once
// The shared dialog around a form that submits by itself (moves between store
// modes, account deletion): cancel closes it with false unless the form is
// busy, the second action submits, Escape and clicks outside do nothing, and
// onClosed gets the value it closed with (the form closes it with true when
// done). A destructive one shows its title in the error tone and the second
// action in the error colours. UI thread only.

#include <QString>
#include <functional>

class QWidget;

namespace pos {

class AppDialog;

struct FormDialogOptions {
  QString title;
  QWidget* content = nullptr;  // owned by the dialog
  QString submitLabel;
  std::function<void()> submit;
  std::function<bool()> busy;  // none: never busy
  bool destructive = false;
  std::function<void(bool closedWith)> onClosed;
};

AppDialog* openFormDialog(const FormDialogOptions& options);

}  // namespace pos
