/*
 * Builds the pill that shows a product's stock, along with the fallback texts for a missing name
 * or unit. The stock level picks one colour, which then serves the background, the dot and the
 * number.
 */
#include "catalog/screens/product_stock_badge.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>

#include "catalog/screens/product_list_notifier.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/labels.h"
#include "shell/widgets/theme_access.h"

namespace pos {

QColor stockLevelColor(ProductStockLevel level) {
  const ColorScheme& c = activeTheme().scheme;
  switch (level) {
    case ProductStockLevel::out: return c.error;
    case ProductStockLevel::low: return c.warning;
    // Leaves the switch for the success colour below, which also answers a value outside the enum.
    case ProductStockLevel::ok: break;
  }
  return c.success;
}

ProductStockBadge::ProductStockBadge(const Product& product, bool large, QWidget* parent) : QWidget(parent) {
  const ProductStockLevel level = productStockLevel(product);
  const QColor color = stockLevelColor(level);
  auto* frame = new QFrame(this);
  frame->setObjectName(QStringLiteral("stockBadge"));
  // The selector names this frame because the labels inside are QFrames too and would otherwise
  // take the background.
  frame->setStyleSheet(QStringLiteral("QFrame#stockBadge{background:%1;border-radius:%2px;}")
                           .arg(withOpacity(color, 0.12).name(QColor::HexArgb))
                           .arg(large ? 14 : 10));
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(frame);
  auto* h = new QHBoxLayout(frame);
  h->setContentsMargins(large ? 12 : 8, large ? 6 : 3, large ? 12 : 8, large ? 6 : 3);
  h->setSpacing(large ? 8 : 5);
  auto* dot = new QLabel(frame);
  const int d = large ? 10 : 7;
  dot->setFixedSize(d, d);
  // Half the side makes the square a dot: 10 gives radius 5, 7 gives 3.
  dot->setStyleSheet(QStringLiteral("background:%1;border-radius:%2px;").arg(color.name()).arg(d / 2));
  h->addWidget(dot);
  text_ = new QLabel(
      level == ProductStockLevel::out ? translate(QStringLiteral("outOfStock")) : QString::number(product.stock),
      frame);
  styleLabel(text_, large ? FontSize::subtitle : FontSize::caption, QFont::Bold);
  text_->setStyleSheet(QStringLiteral("color:%1;").arg(color.name()));
  h->addWidget(text_);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString ProductStockBadge::text() const { return text_->text(); }

QString productNameText(const Product& p) {
  // Trimmed for the test only: a name with spaces around it is returned as stored.
  return p.name.trimmed().isEmpty() ? translate(QStringLiteral("noName")) : p.name;
}

QString unitLabel(const QString& unit) {
  // " KG " and "kg" look up the same key.
  const QString key = unit.trimmed().toLower();
  return key.isEmpty() ? QStringLiteral("-") : translate(key);
}

}  // namespace pos
