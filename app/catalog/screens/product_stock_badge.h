#pragma once
// The catalog's own view pieces: the stock badge of a product and the texts
// of its name and unit.

#include <QColor>
#include <QString>
#include <QWidget>

#include "data/entities/product.h"

class QLabel;

namespace pos {

enum class ProductStockLevel;

// The theme role of a stock level: error when out, warning when low, else success.
QColor stockLevelColor(ProductStockLevel level);

// A pill: the level colour at 12 % behind a dot and the stock number (or
// "outOfStock").
class ProductStockBadge : public QWidget {
  Q_OBJECT
 public:
  ProductStockBadge(const Product& product, bool large, QWidget* parent = nullptr);
  QString text() const;

 private:
  QLabel* text_;
};

// The name of a product or "noName".
QString productNameText(const Product& product);
// The stored unit as a translated key ("-" when empty).
QString unitLabel(const QString& unit);

}  // namespace pos
