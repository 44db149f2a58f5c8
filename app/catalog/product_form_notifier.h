#pragma once
// The state holder of the product editor: the form, what was stored when the
// product was loaded, and the create and update of a product with its barcode
// checks, store barcodes and picture. One per open editor; UI thread only.

#include <QList>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

#include "catalog/price_guard.h"
#include "catalog/product_form_state.h"
#include "catalog/product_repository.h"
#include "data/result.h"

namespace pos {

class ImageStore;

struct ProductFormDeps {
  std::shared_ptr<ProductRepositoryImpl> repository;
  // The signed-in store account id; none while nobody is signed in.
  std::function<std::optional<QString>()> ownerId;
  // The scope's pictures; null: a picked picture cannot be saved.
  ImageStore* images = nullptr;
  // Reload of the product list with its filters (after every create or update).
  std::function<void()> refreshList;
  // Re-pricing of open carts and invoices after a successful update.
  std::function<void()> refreshDependents;
};

inline const char kBarcodesMustDiffer[] = "The two barcodes of a product must be different";

class ProductFormNotifier : public QObject {
  Q_OBJECT
 public:
  explicit ProductFormNotifier(ProductFormDeps deps, QObject* parent = nullptr);

  const ProductFormState& state() const { return state_; }
  std::optional<qint64> storedStock() const { return storedStock_; }
  std::optional<StoredPrices> storedPrices() const { return storedPrices_; }

  // None: a new product (stock 0). An id: the stored product fills the form;
  // a Failure ("Failed to load data" or the read's message) leaves it as it was.
  Result<Unit> loadProduct(std::optional<qint64> id);

  void setName(const QString& text);
  void setBarcode(const QString& text);
  void setBarcode2(const QString& text);
  void setDescription(const QString& text);
  void setExpiryDate(const QString& text);
  // Whole numbers (parseWholeNumber); anything else clears the field.
  void setPrice(const QString& text);
  void setPurchasePrice(const QString& text);
  void setSemiWholesalePrice(const QString& text);
  void setWholesalePrice(const QString& text);
  void setWholesaleQuantity(const QString& text);
  void setLowStockThreshold(const QString& text);
  // The typed pack price over the pack size, rounded half away from zero,
  // becomes the unit wholesale price and is returned; none clears it.
  std::optional<qint64> setPackPrice(const QString& text);
  void setRetailUnit(const QString& key);
  void setWholesaleUnit(const QString& key);
  void setCategory(std::optional<qint64> id);
  void setPickedImage(const QString& path);
  void clearImage();
  // Keeps units and category; stock 0; loaded.
  void resetForNextProduct();

  // Throws AccessError::unauthenticated when nobody is signed in.
  QString currentOwnerId() const;
  QList<PriceIssue> priceIssues() const;

  Result<qint64> createProduct();
  Result<Unit> saveChanges(qint64 id);
  // A message when the codes may not be used; none when they may.
  std::optional<QString> checkBarcodes(const QString& ownerId, const QString& barcode, const QString& barcode2,
                                       std::optional<qint64> keepingId);
  // Also stores a new code in the form's barcode. When the cloud's answer
  // later shows the code taken while the form still holds it, another one
  // replaces it (barcodeReplaced).
  Result<QString> generateBarcode();
  // The picture reference to store: a picked file is processed and written.
  Result<std::optional<QString>> resolveImage();

 signals:
  void changed();
  void barcodeReplaced(const QString& code);

 private:
  void apply(const ProductFormPatch& patch);
  void replaceTakenBarcode();
  void setNumber(const QString& text, std::optional<qint64> ProductFormState::*field, bool ProductFormPatch::*clear);
  Product formProduct(const QString& ownerId, const std::optional<QString>& image) const;

  ProductFormDeps deps_;
  ProductFormState state_;
  std::optional<qint64> storedStock_;
  std::optional<StoredPrices> storedPrices_;
  // The product as loaded: its counts, cost and creation time survive an
  // update even when the row cannot be read again at save.
  std::optional<Product> loaded_;
  // The store barcode generateBarcode last gave.
  std::optional<QString> generated_;
  bool listening_ = false;
};

}  // namespace pos
