/*
 * Gives screens their common building blocks: emptying a layout before it is filled again, a card
 * frame, and a page with a title above a scrolling column.
 */
#include "shell/widgets/layout_tools.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLayout>
#include <QMargins>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include "shell/widgets/labels.h"
#include "shell/widgets/metrics.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/theme_access.h"

namespace pos {

void clearLayout(QLayout* layout) {
  if (!layout) return;
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // Hidden while it still has a parent, since a widget without one is a window of its own.
      w->hide();
      w->setParent(nullptr);
      w->deleteLater();
    }
    // A nested layout is its own item: the recursion empties it, and the delete below then removes
    // the layout itself.
    if (QLayout* l = item->layout()) clearLayout(l);
    delete item;
  }
}

QFrame* outlinedCard(const QString& objectName, const QColor& border, QWidget* parent) {
  auto* f = new QFrame(parent);
  f->setObjectName(objectName);
  const ColorScheme& s = activeTheme().scheme;
  // The selector names this one frame, so that frames and labels inside the card do not get the
  // border as well.
  f->setStyleSheet(QStringLiteral("QFrame#%1 { border: 1px solid %2; border-radius: %3px; background: %4; }")
                       .arg(objectName, (border.isValid() ? border : s.outline).name(QColor::HexArgb))
                       .arg(metrics::kRadiusCard)
                       .arg(s.surfaceContainerLow.name(QColor::HexArgb)));
  return f;
}

QWidget* titledScrollPage(QWidget* page, const QString& title, int maxColumnWidth, const QMargins& bodyMargins,
                          std::function<void()> onBack) {
  auto* outer = new QVBoxLayout(page);
  outer->setContentsMargins(0, 0, 0, 0);
  if (onBack) {
    QHBoxLayout* row = pageTitleRow(outer, title, std::move(onBack), page);
    row->setContentsMargins(8, 8, 16, 0);
  } else {
    auto* heading = roleLabel(title, QStringLiteral("heading"), page);
    heading->setContentsMargins(16, 12, 16, 0);
    outer->addWidget(heading);
  }
  auto* scroll = new QScrollArea(page);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  outer->addWidget(scroll, 1);
  auto* body = new QWidget(scroll);
  auto* centre = new QHBoxLayout(body);
  centre->setContentsMargins(bodyMargins);
  auto* column = new QWidget(body);
  // A box layout centres a widget that may not fill its place: in 1000 pixels without margins, a
  // column limited to 600 gets 200 free on each side.
  if (maxColumnWidth > 0) column->setMaximumWidth(maxColumnWidth);
  centre->addWidget(column, 1);
  scroll->setWidget(body);
  return column;
}

}  // namespace pos
