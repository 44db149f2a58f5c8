#pragma once
// What the product detail page shows: the product and its category, read
// fresh on every load. UI thread only.

#include <QObject>
#include <memory>
#include <optional>

#include "data/entities/category.h"
#include "data/entities/product.h"
#include "data/result.h"

namespace pos {

class CategoryRepositoryImpl;
class ProductRepositoryImpl;

struct ProductDetailData {
  Product product;
  std::optional<Category> category;  // none without one, or when it cannot be read
};

class ProductDetailNotifier : public QObject {
  Q_OBJECT
 public:
  ProductDetailNotifier(std::shared_ptr<ProductRepositoryImpl> products,
                        std::shared_ptr<CategoryRepositoryImpl> categories, QObject* parent = nullptr);

  // None when there is no such product; a Failure ("Failed to load data"
  // without a message of its own) when the product cannot be read.
  Result<std::optional<ProductDetailData>> load(qint64 id);
  const std::optional<Product>& product() const { return product_; }

 signals:
  void changed();

 private:
  std::shared_ptr<ProductRepositoryImpl> products_;
  std::shared_ptr<CategoryRepositoryImpl> categories_;
  std::optional<Product> product_;
};

// The price of one wholesale pack for the detail's prices card: wholesale
// price x pack size, or none when the price is 0 or there is no pack.
std::optional<qint64> detailPackPrice(const Product& product);

}  // namespace pos
