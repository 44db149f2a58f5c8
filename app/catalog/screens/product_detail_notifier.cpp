/*
 * Reads a product and then its category on each load and keeps the last product read in product_.
 * Only the product decides between success and failure; a category that cannot be read is simply
 * left out.
 */
#include "catalog/screens/product_detail_notifier.h"

#include "catalog/category_repository.h"
#include "catalog/product_repository.h"
#include "catalog/screens/product_list_notifier.h"

namespace pos {

ProductDetailNotifier::ProductDetailNotifier(std::shared_ptr<ProductRepositoryImpl> products,
                                             std::shared_ptr<CategoryRepositoryImpl> categories, QObject* parent)
    : QObject(parent), products_(std::move(products)), categories_(std::move(categories)) {}

Result<std::optional<ProductDetailData>> ProductDetailNotifier::load(qint64 id) {
  // A starting value that is replaced on both paths; exceptions become a Failure, so the caller
  // has one kind of error to handle.
  Result<std::optional<Product>> read = Success(std::optional<Product>());
  try {
    read = GetProductByIdUseCase(products_).call(id);
  } catch (...) {
    read = Failure(Error::fromCurrentException());
  }
  if (read.isFailure()) {
    const QString text = errorText(read.error());
    return Failure(text.isEmpty() ? QStringLiteral("Failed to load data") : text);
  }
  // Reached only after a successful read: a failure leaves the earlier product_ and sends no
  // signal, while a missing product clears it and does signal.
  product_ = read.data();
  emit changed();
  if (!product_) return Success(std::optional<ProductDetailData>());
  ProductDetailData data{*product_, std::nullopt};
  if (product_->categoryId && categories_) {
    try {
      const auto category = GetCategoryByIdUseCase(categories_).call(*product_->categoryId);
      if (category.isSuccess()) data.category = category.data();
    } catch (...) {
    }
  }
  return Success(std::optional<ProductDetailData>(data));
}

std::optional<qint64> detailPackPrice(const Product& p) {
  const qint64 pack = productPackSize(p);
  if (p.wholesalePrice <= 0 || pack < 2) return std::nullopt;
  return p.wholesalePrice * pack;
}

}  // namespace pos
