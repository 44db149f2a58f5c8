/*
 * Builds the next form value from the current one and a patch, and derives validity, pack size and
 * pack price from such a value. Nothing here keeps state, so a caller has to store the copy that
 * copyWith returns.
 */
#include "catalog/product_form_state.h"

#include "data/checked_amount.h"

namespace pos {

namespace {
template <typename T>
void take(std::optional<T>& field, const std::optional<T>& given) {
  // None means untouched here, so a number can be emptied through its clear switch only.
  if (given) field = given;
}
}  // namespace

ProductFormState copyWith(const ProductFormState& state, const ProductFormPatch& p) {
  ProductFormState s = state;
  const ProductFormState& v = p.values;
  take(s.pickedImage, v.pickedImage);
  take(s.imageUrl, v.imageUrl);
  take(s.name, v.name);
  take(s.barcode, v.barcode);
  take(s.barcode2, v.barcode2);
  take(s.price, v.price);
  take(s.purchasePrice, v.purchasePrice);
  take(s.semiWholesalePrice, v.semiWholesalePrice);
  take(s.wholesalePrice, v.wholesalePrice);
  take(s.retailUnit, v.retailUnit);
  take(s.wholesaleUnit, v.wholesaleUnit);
  take(s.wholesaleQuantity, v.wholesaleQuantity);
  take(s.categoryId, v.categoryId);
  take(s.quantityInCarton, v.quantityInCarton);
  take(s.stock, v.stock);
  take(s.lowStockThreshold, v.lowStockThreshold);
  take(s.expiryDate, v.expiryDate);
  take(s.description, v.description);
  // A plain bool cannot say "not given", so p.values.loaded is ignored.
  if (p.setLoaded) s.loaded = *p.setLoaded;
  // The resets stay below the takes: a patch with price 500 and clearPrice set must end without a
  // price.
  if (p.clearCategoryId) s.categoryId.reset();
  if (p.clearImage) {
    s.pickedImage.reset();
    s.imageUrl = QString();
  }
  if (p.clearLowStockThreshold) s.lowStockThreshold.reset();
  if (p.clearPrice) s.price.reset();
  if (p.clearPurchasePrice) s.purchasePrice.reset();
  if (p.clearSemiWholesalePrice) s.semiWholesalePrice.reset();
  if (p.clearWholesalePrice) s.wholesalePrice.reset();
  if (p.clearWholesaleQuantity) s.wholesaleQuantity.reset();
  return s;
}

bool isProductFormValid(const ProductFormState& s) {
  // Stock 0 passes, only an unknown stock fails; a missing price counts as 0 and fails.
  return !s.name.value_or(QString()).trimmed().isEmpty() && s.price.value_or(0) > 0 && s.stock.has_value();
}

qint64 formPackSize(const ProductFormState& s) {
  const qint64 q = s.wholesaleQuantity.value_or(1);
  return q >= 2 ? q : 1;
}

QString packPriceText(const ProductFormState& s) {
  if (!s.wholesalePrice) return QString();
  // A product of absurd figures shows no pack price rather than a wrapped one.
  const std::optional<qint64> pack = checkedProduct(*s.wholesalePrice, formPackSize(s));
  // A unit price of 250 and a pack of 12 give "3000".
  return pack ? QString::number(*pack) : QString();
}

}  // namespace pos
