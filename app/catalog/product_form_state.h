#pragma once
// What the product editor has typed or chosen so far: one immutable value.
// Field names follow the Product columns; every field may be none.

#include <QString>
#include <optional>

namespace pos {

struct ProductFormState {
  std::optional<QString> pickedImage;  // path of a picture chosen and not processed yet
  std::optional<QString> imageUrl;     // "img:<hash>" or "" for no picture
  std::optional<QString> name;
  std::optional<QString> barcode;
  std::optional<QString> barcode2;
  std::optional<qint64> price;
  std::optional<qint64> purchasePrice;
  std::optional<qint64> semiWholesalePrice;
  std::optional<qint64> wholesalePrice;
  std::optional<QString> retailUnit;
  std::optional<QString> wholesaleUnit;
  std::optional<qint64> wholesaleQuantity;
  std::optional<qint64> categoryId;
  std::optional<qint64> quantityInCarton;
  std::optional<qint64> stock;  // shown, never set by the editor
  std::optional<qint64> lowStockThreshold;
  std::optional<QString> expiryDate;  // "yyyy-MM-dd", or "" once cleared
  std::optional<QString> description;
  bool loaded = false;

  bool operator==(const ProductFormState&) const = default;
};

// A change of the form: given fields replace, missing ones stay; a clear
// switch wins over a value given in the same change.
struct ProductFormPatch {
  ProductFormState values;  // only the fields that are set count (loaded: see setLoaded)
  std::optional<bool> setLoaded;
  bool clearCategoryId = false;
  bool clearImage = false;  // pickedImage none, imageUrl ""
  bool clearLowStockThreshold = false;
  bool clearPrice = false;
  bool clearPurchasePrice = false;
  bool clearSemiWholesalePrice = false;
  bool clearWholesalePrice = false;
  bool clearWholesaleQuantity = false;
};

ProductFormState copyWith(const ProductFormState& state, const ProductFormPatch& patch);

// A trimmed name, a price above 0 and a known stock.
bool isProductFormValid(const ProductFormState& state);
// The pack size: wholesaleQuantity when 2 or more, else 1.
qint64 formPackSize(const ProductFormState& state);
// wholesalePrice x pack size, or "" without a wholesale price.
QString packPriceText(const ProductFormState& state);

}  // namespace pos
