/*
 * Wraps the product picker panel in a modal dialog. The caller's options pass through to the panel
 * except for the scan action, which is replaced by one that closes the sheet first.
 */
#include "sales/screens/product_picker_sheet.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "shell/format/date_money_text.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/labels.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/theme_access.h"

namespace pos {

ProductPickerSheet::ProductPickerSheet(CatalogScreenEnv env, ProductPickerOptions options, bool focusSearchOnOpen,
                                       QWidget* parent)
    : QDialog(parent), focusOnOpen_(focusSearchOnOpen) {
  setModal(true);
  setWindowTitle(translate(QStringLiteral("wholesaleAddProducts")));
  auto scan = options.scanAction;
  QPointer<ProductPickerSheet> self(this);
  // The caller's action was copied above, before this assignment overwrites it.
  options.scanAction = [self, scan] {
    if (self) self->accept();
    // Runs from the event loop, after accept() has returned. The timer has no context object and
    // holds its own copy, so the action runs even if the sheet is deleted by then.
    if (scan) QTimer::singleShot(0, [scan] { scan(); });
  };
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(12, 10, 12, 10);
  auto* top = new QHBoxLayout();
  top->addWidget(
      makeLabel(translate(QStringLiteral("wholesaleAddProducts")), FontSize::titleSmall, QFont::ExtraBold, {}, this),
      1);
  auto* done = outlinedButton(translate(QStringLiteral("done")), icons::check, ButtonSize::regular, this);
  done->setObjectName(QStringLiteral("picker-sheet-done"));
  connect(done, &QAbstractButton::clicked, this, &QDialog::accept);
  top->addWidget(done);
  v->addLayout(top);
  panel_ = new ProductPickerPanel(std::move(env), std::move(options), this);
  v->addWidget(panel_, 1);
  if (parent) {
    QWidget* w = parent->window();
    // In a window 1000 by 800 the sheet is 720 by 720; in one 500 wide it takes the full width.
    resize(qMin(720, w->width()), int(w->height() * 0.9));
  } else {
    resize(600, 640);
  }
}

void ProductPickerSheet::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!focusOnOpen_) return;
  QPointer<ProductPickerPanel> panel(panel_);
  // Focus is set once the show event has been handled.
  QTimer::singleShot(0, this, [panel] {
    if (panel) panel->focusSearch();
  });
}

}  // namespace pos
