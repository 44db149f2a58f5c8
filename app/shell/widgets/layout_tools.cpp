#include "shell/widgets/layout_tools.h"

#include <QFrame>
#include <QLayout>
#include <QWidget>

#include "shell/widgets/metrics.h"
#include "shell/widgets/theme_access.h"

namespace pos {

void clearLayout(QLayout* layout) {
  if (!layout) return;
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->setParent(nullptr);
      w->deleteLater();
    }
    if (QLayout* l = item->layout()) clearLayout(l);
    delete item;
  }
}

QFrame* outlinedCard(const QString& objectName, const QColor& border, QWidget* parent) {
  auto* f = new QFrame(parent);
  f->setObjectName(objectName);
  const ColorScheme& s = activeTheme().scheme;
  f->setStyleSheet(QStringLiteral("QFrame#%1 { border: 1px solid %2; border-radius: %3px; background: %4; }")
                       .arg(objectName, (border.isValid() ? border : s.outline).name(QColor::HexArgb))
                       .arg(metrics::kRadiusCard)
                       .arg(s.surfaceContainerLow.name(QColor::HexArgb)));
  return f;
}

}  // namespace pos
