/*
 * Wraps a detail pane and turns two kinds of input into calls on the selection: Escape, seen
 * through an application-wide event filter, and the pointer leaving the pane.
 */
#include "shell/selection/selection_notifier.h"

#include <QApplication>
#include <QVBoxLayout>

namespace pos {

SplitDetailPane::SplitDetailPane(QWidget* child, SelectionSignals* selection, QWidget* parent)
    : QWidget(parent), selection_(selection) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (child) layout->addWidget(child);
  if (qApp) qApp->installEventFilter(this);
}

SplitDetailPane::~SplitDetailPane() {
  if (qApp) qApp->removeEventFilter(this);
}

bool SplitDetailPane::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !isVisible()) return false;
  // A key event passes the window, the focus widget and its parents: take it once.
  auto* widget = qobject_cast<QWidget*>(watched);
  QWidget* focus = QApplication::focusWidget();
  // The focus widget decides, or the window when nothing has focus, so one key press clears once
  // although the filter sees it at several objects. Returning false lets the key travel on.
  if (widget && (focus ? widget == focus : widget->isWindow())) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape && selection_ && selection_->hasSelection()) selection_->clear();
  }
  return false;
}

void SplitDetailPane::leaveEvent(QEvent* event) {
  if (selection_) selection_->clearPreview();
  QWidget::leaveEvent(event);
}

}  // namespace pos
