#pragma once
// The product detail page ("/products/product-detail/:id"): picture, name,
// barcodes, category, the three sale prices, costs, stock and its value,
// units, dates and description, with the buy, count, stock card, print and
// edit actions (buy and count only for users who may).

#include <QWidget>
#include <functional>
#include <optional>

#include "catalog/screens/catalog_scope.h"
#include "catalog/screens/product_detail_notifier.h"

class QStackedWidget;
class QVBoxLayout;

namespace pos {

class SectionCard;

// What the detail page needs of the purchases and inventory pieces; each
// button shows only when its hook is set and the user holds the permission.
struct ProductDetailHooks {
  std::function<void(const Product& product, qint64 quantity)> addToPurchaseCart;
  std::function<void(const Product& product)> countProduct;
  // The latest stock movements of the product; a plain card when not set.
  std::function<QWidget*(const Product& product, QWidget* parent)> stockCardSection;
};
// The hooks of one application scope; each piece's wiring sets its own hook
// for the scope it serves, leaving the others as they are.
ProductDetailHooks& productDetailHooks(AppScope& scope);

class ProductDetailScreen : public QWidget {
  Q_OBJECT
 public:
  ProductDetailScreen(CatalogScreenEnv env, qint64 productId, ProductDetailHooks hooks = {}, QWidget* parent = nullptr);

  void load();
  const std::optional<ProductDetailData>& data() const { return data_; }
  // The page's content for the present load (tests).
  QWidget* content() const { return content_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // Back from the editor: the saved changes show.
  void showEvent(QShowEvent* event) override;

 private:
  void showResult(const Result<std::optional<ProductDetailData>>& result);
  QWidget* buildBody(const ProductDetailData& data);
  // The cards buildBody() lays out, one column or two.
  SectionCard* headerCard(const ProductDetailData& data, QWidget* column, bool narrow);
  QWidget* actionRow(const Product& p, QWidget* header, const QString& stockRoute);
  SectionCard* pricesCard(const Product& p, QWidget* column);
  SectionCard* stockCard(const Product& p, QWidget* column);
  SectionCard* unitsCard(const Product& p, QWidget* column);

  CatalogScreenEnv env_;
  qint64 productId_;
  ProductDetailHooks hooks_;
  ProductDetailNotifier notifier_;
  std::optional<ProductDetailData> data_;
  QVBoxLayout* holder_ = nullptr;
  QWidget* content_ = nullptr;
  bool wide_ = false;
  bool built_ = false;
};

// "d MMM y • HH:mm" of a stored time in local time; "-" when it does not parse.
QString formatProductDateTime(const std::optional<QString>& stored);

}  // namespace pos
