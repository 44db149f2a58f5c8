/*
 * Holds the state of the product form, and loads, checks and saves the product behind it. Field
 * setters build a patch and hand it to apply, which merges it into state_ and emits changed.
 * loadProduct also remembers the stored product, its stock and its prices apart from the editable
 * state; priceIssues and saveChanges use them later. Both save methods go through owner, barcodes,
 * image and formProduct before calling their use case, and they turn exceptions into a Failure. A
 * generated barcode is watched afterwards and replaced while the field still holds it.
 */
#include "catalog/product_form_notifier.h"

#include <QFile>

#include "catalog/catalog_input.h"
#include "catalog/product_images.h"
#include "data/platform/log.h"

namespace pos {

ProductFormNotifier::ProductFormNotifier(ProductFormDeps deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)) {}

void ProductFormNotifier::apply(const ProductFormPatch& patch) {
  state_ = copyWith(state_, patch);
  emit changed();
}

Result<Unit> ProductFormNotifier::loadProduct(std::optional<qint64> id) {
  // A new product has nothing to read: the form only gets a stock of 0 and is marked as loaded.
  if (!id) {
    ProductFormPatch p;
    p.values.stock = 0;
    p.setLoaded = true;
    apply(p);
    return Success();
  }
  const auto read = GetProductByIdUseCase(deps_.repository).call(*id);
  // A failed read returns before anything is remembered or applied, so the form keeps its former
  // state and changed is not emitted. The fallback text makes sure the caller has something to
  // show.
  if (read.isFailure()) {
    const QString msg = read.error().toString();
    return Failure(msg.isEmpty() ? QStringLiteral("Failed to load data") : msg);
  }
  const auto& product = read.data();
  loaded_ = product;
  // These copies follow the stored product, not the fields being edited. If the read succeeds but
  // finds no product, they are emptied, the form is still marked as loaded and the call succeeds.
  storedStock_ = product ? std::optional<qint64>(product->stock) : std::nullopt;
  storedPrices_ = product
                      ? std::optional<StoredPrices>(StoredPrices{product->price, product->purchasePrice,
                                                                 product->semiWholesalePrice, product->wholesalePrice})
                      : std::nullopt;
  ProductFormPatch p;
  p.setLoaded = true;
  if (product) {
    ProductFormState& v = p.values;
    v.imageUrl = product->imageUrl;
    v.name = product->name;
    v.barcode = product->barcode;
    v.barcode2 = product->barcode2;
    v.price = product->price;
    v.purchasePrice = product->purchasePrice;
    v.semiWholesalePrice = product->semiWholesalePrice;
    v.wholesalePrice = product->wholesalePrice;
    v.retailUnit = product->retailUnit;
    v.wholesaleUnit = product->wholesaleUnit;
    v.wholesaleQuantity = product->wholesaleQuantity;
    v.categoryId = product->categoryId;
    v.quantityInCarton = product->quantityInCarton;
    v.stock = product->stock;
    v.lowStockThreshold = product->lowStockThreshold;
    v.expiryDate = product->expiryDate;
    v.description = product->description;
  }
  apply(p);
  return Success();
}

// The text setters keep the text as typed, spaces included, so the field does not change under the
// user's cursor; formProduct trims name, barcodes and description on saving.
void ProductFormNotifier::setName(const QString& text) {
  ProductFormPatch p;
  p.values.name = text;
  apply(p);
}
void ProductFormNotifier::setBarcode(const QString& text) {
  ProductFormPatch p;
  p.values.barcode = text;
  apply(p);
}
void ProductFormNotifier::setBarcode2(const QString& text) {
  ProductFormPatch p;
  p.values.barcode2 = text;
  apply(p);
}
void ProductFormNotifier::setDescription(const QString& text) {
  ProductFormPatch p;
  p.values.description = text;
  apply(p);
}
void ProductFormNotifier::setExpiryDate(const QString& text) {
  ProductFormPatch p;
  p.values.expiryDate = text;
  apply(p);
}

// The shared path of the number setters: the two member pointers name the value to set and the
// flag that empties it, and must belong to the same field. Text that is not a whole number empties
// the field, so an earlier number cannot stay behind and be saved unseen.
void ProductFormNotifier::setNumber(const QString& text, std::optional<qint64> ProductFormState::*field,
                                    bool ProductFormPatch::*clear) {
  ProductFormPatch p;
  if (const auto n = parseWholeNumber(text))
    p.values.*field = *n;
  else
    p.*clear = true;
  apply(p);
}

void ProductFormNotifier::setPrice(const QString& t) {
  setNumber(t, &ProductFormState::price, &ProductFormPatch::clearPrice);
}
void ProductFormNotifier::setPurchasePrice(const QString& t) {
  setNumber(t, &ProductFormState::purchasePrice, &ProductFormPatch::clearPurchasePrice);
}
void ProductFormNotifier::setSemiWholesalePrice(const QString& t) {
  setNumber(t, &ProductFormState::semiWholesalePrice, &ProductFormPatch::clearSemiWholesalePrice);
}
void ProductFormNotifier::setWholesalePrice(const QString& t) {
  setNumber(t, &ProductFormState::wholesalePrice, &ProductFormPatch::clearWholesalePrice);
}
void ProductFormNotifier::setWholesaleQuantity(const QString& t) {
  setNumber(t, &ProductFormState::wholesaleQuantity, &ProductFormPatch::clearWholesaleQuantity);
}
void ProductFormNotifier::setLowStockThreshold(const QString& t) {
  setNumber(t, &ProductFormState::lowStockThreshold, &ProductFormPatch::clearLowStockThreshold);
}

// Takes the price of a whole pack but stores and returns the price of one unit, which is what
// wholesalePrice holds. Unreadable text clears that price and returns none.
std::optional<qint64> ProductFormNotifier::setPackPrice(const QString& text) {
  ProductFormPatch p;
  const auto typed = parseWholeNumber(text);
  if (!typed) {
    p.clearWholesalePrice = true;
    apply(p);
    return std::nullopt;
  }
  const qint64 pack = formPackSize(state_);
  // Half away from zero without going through floating point.
  const qint64 q = *typed / pack;
  // Division cuts toward zero and the remainder takes the sign of the typed amount, hence the
  // absolute value and the signed step. With a pack of 12, 1000 leaves 4 and gives 83; 1002 leaves
  // 6, and 12 >= 12 makes it 84; -1002 gives -84.
  const qint64 r = *typed % pack;
  qint64 unit = q;
  if (2 * (r < 0 ? -r : r) >= pack) unit += (*typed < 0 ? -1 : 1);
  p.values.wholesalePrice = unit;
  apply(p);
  return unit;
}

void ProductFormNotifier::setRetailUnit(const QString& key) {
  ProductFormPatch p;
  p.values.retailUnit = key;
  apply(p);
}
void ProductFormNotifier::setWholesaleUnit(const QString& key) {
  ProductFormPatch p;
  p.values.wholesaleUnit = key;
  apply(p);
}
void ProductFormNotifier::setCategory(std::optional<qint64> id) {
  ProductFormPatch p;
  if (id)
    p.values.categoryId = id;
  else
    p.clearCategoryId = true;
  apply(p);
}
// Only the path is noted; the file is opened in resolveImage when the product is saved, so it must
// still be there then.
void ProductFormNotifier::setPickedImage(const QString& path) {
  ProductFormPatch p;
  p.values.pickedImage = path;
  apply(p);
}
void ProductFormNotifier::clearImage() {
  ProductFormPatch p;
  p.clearImage = true;
  apply(p);
}

// Replaces the whole state instead of patching it, so no field of the last product is carried over
// by oversight. Units and category are kept for entering similar products in a row.
void ProductFormNotifier::resetForNextProduct() {
  ProductFormState fresh;
  fresh.retailUnit = state_.retailUnit;
  fresh.wholesaleUnit = state_.wholesaleUnit;
  fresh.categoryId = state_.categoryId;
  fresh.stock = 0;
  fresh.loaded = true;
  state_ = fresh;
  emit changed();
}

// Throws when nobody is signed in, so it has to be called inside a try block, as the save methods
// and generateBarcode do.
QString ProductFormNotifier::currentOwnerId() const {
  const auto owner = deps_.ownerId ? deps_.ownerId() : std::nullopt;
  if (!owner) throw AppException(AccessError::unauthenticated);
  return *owner;
}

// Judges the fields as they are now against the prices remembered at loading; for a new product
// there are none, and only the comparisons among the typed prices remain. Saving does not call
// this, so the caller must ask beforehand.
QList<PriceIssue> ProductFormNotifier::priceIssues() const {
  return checkProductPrices(storedPrices_, state_.price.value_or(0), state_.purchasePrice.value_or(0),
                            state_.semiWholesalePrice.value_or(0), state_.wholesalePrice.value_or(0));
}

// Returns the message to show, or none when both codes may be used. The codes are trimmed just as
// formProduct trims them, so the text checked is the text saved. Two empty codes are allowed.
std::optional<QString> ProductFormNotifier::checkBarcodes(const QString& ownerId, const QString& barcode,
                                                          const QString& barcode2, std::optional<qint64> keepingId) {
  const QString first = barcode.trimmed();
  const QString second = barcode2.trimmed();
  if (!first.isEmpty() && first == second) return QString::fromLatin1(kBarcodesMustDiffer);
  for (const QString& code : {first, second}) {
    if (code.isEmpty()) continue;
    const auto found = deps_.repository->findByBarcode(ownerId, code);
    // A lookup that fails counts as a free code.
    if (found.isSuccess() && found.data() && found.data()->id != keepingId)
      return QStringLiteral("Barcode ") + code + QStringLiteral(" already used by product: ") + found.data()->name;
  }
  return std::nullopt;
}

Result<std::optional<QString>> ProductFormNotifier::resolveImage() {
  // Without a newly picked file the current image stays, which may be none.
  if (!state_.pickedImage) return Success(state_.imageUrl);
  QFile file(*state_.pickedImage);
  if (!file.open(QIODevice::ReadOnly)) return Failure(file.errorString());
  const QByteArray bytes = file.readAll();
  if (!deps_.images) return Failure(QString::fromLatin1(kImageFolderUnavailable));
  const auto saved = saveProductImage(*deps_.images, bytes);
  if (saved.isFailure()) return Failure(saved.error());
  return Success(std::optional<QString>(saved.data()));
}

// Builds a product from the fields alone, with empty ones replaced by defaults. Stock and average
// cost are not the form's to decide and start at 0; saveChanges must put the stored values back,
// along with id, sold and createdAt, or an edit would wipe them.
Product ProductFormNotifier::formProduct(const QString& ownerId, const std::optional<QString>& image) const {
  const ProductFormState& s = state_;
  Product p;
  p.createdById = ownerId;
  p.name = s.name.value_or(QString()).trimmed();
  p.barcode = s.barcode.value_or(QString()).trimmed();
  p.barcode2 = s.barcode2.value_or(QString()).trimmed();
  p.description = s.description.value_or(QString()).trimmed();
  p.imageUrl = image.value_or(QString());
  p.stock = 0;
  p.price = s.price.value_or(0);
  p.purchasePrice = s.purchasePrice.value_or(0);
  p.semiWholesalePrice = s.semiWholesalePrice.value_or(0);
  p.wholesalePrice = s.wholesalePrice.value_or(0);
  p.averageCost = 0;
  p.retailUnit = s.retailUnit.value_or(QString());
  p.wholesaleUnit = s.wholesaleUnit.value_or(QString());
  // Defaults to 1 and not 0, so that an empty field means a pack of one unit.
  p.wholesaleQuantity = s.wholesaleQuantity.value_or(1);
  p.categoryId = s.categoryId;
  p.expiryDate = s.expiryDate;
  p.quantityInCarton = s.quantityInCarton.value_or(0);
  p.lowStockThreshold = s.lowStockThreshold.value_or(0);
  return p;
}

Result<qint64> ProductFormNotifier::createProduct() {
  // The inner function lets each early return and exception end in one result, so the refresh and
  // the logging below run whatever happened.
  auto result = [&]() -> Result<qint64> {
    try {
      const QString owner = currentOwnerId();
      // The barcodes come before the image, so a refused code does not leave a newly saved image
      // behind.
      if (auto msg = checkBarcodes(owner, state_.barcode.value_or(QString()), state_.barcode2.value_or(QString()),
                                   std::nullopt))
        return Failure(*msg);
      const auto image = resolveImage();
      if (image.isFailure()) return Failure(image.error());
      return CreateProductUseCase(deps_.repository).call(formProduct(owner, image.data()));
    } catch (...) {
      return Failure(Error::fromCurrentException());
    }
  }();
  if (deps_.refreshList) deps_.refreshList();
  if (result.isFailure()) logError(QStringLiteral("Create product: ") + result.error().toString());
  return result;
}

Result<Unit> ProductFormNotifier::saveChanges(qint64 id) {
  auto result = [&]() -> Result<Unit> {
    try {
      const QString owner = currentOwnerId();
      if (auto msg = checkBarcodes(owner, state_.barcode.value_or(QString()), state_.barcode2.value_or(QString()), id))
        return Failure(*msg);
      const auto image = resolveImage();
      if (image.isFailure()) return Failure(image.error());
      // Read again because the stock may have moved while the form was open: loaded at 10 and
      // since sold down to 7, the product must be saved with 7. If the read fails or finds
      // nothing, the product remembered by loadProduct stands in.
      const auto reread = GetProductByIdUseCase(deps_.repository).call(id);
      std::optional<Product> stored = reread.isSuccess() ? reread.data() : std::nullopt;
      if (!stored) stored = loaded_;
      Product p = formProduct(owner, image.data());
      p.id = id;
      p.stock = stored ? stored->stock : storedStock_.value_or(0);
      if (stored) {
        p.sold = stored->sold;
        p.averageCost = stored->averageCost;
        p.createdAt = stored->createdAt;
      }
      return UpdateProductUseCase(deps_.repository).call(p);
    } catch (...) {
      return Failure(Error::fromCurrentException());
    }
  }();
  // The list is refreshed even after a failure, but dependents only when the product really
  // changed.
  if (deps_.refreshList) deps_.refreshList();
  if (result.isSuccess() && deps_.refreshDependents) deps_.refreshDependents();
  if (result.isFailure()) logError(QStringLiteral("Update product: ") + result.error().toString());
  return result;
}

Result<QString> ProductFormNotifier::generateBarcode() {
  try {
    const QString owner = currentOwnerId();
    // Subscribes once per notifier; otherwise every generated code would add another listener and
    // replaceTakenBarcode would run several times per event.
    if (!listening_) {
      listening_ = true;
      deps_.repository->listenStoreBarcodes(this, [this] { replaceTakenBarcode(); });
    }
    auto code = deps_.repository->generateStoreBarcode(owner);
    if (code.isSuccess()) {
      // Remembered so that replaceTakenBarcode can tell this code from one the user typed. A
      // failure is logged and returned, and leaves the field alone.
      generated_ = code.data();
      setBarcode(code.data());
    } else {
      logError(QStringLiteral("Store barcode: ") + code.error().toString());
    }
    return code;
  } catch (...) {
    return Failure(Error::fromCurrentException());
  }
}

// Acts only while the field still holds the generated code; one typed over it belongs to the user.
// A missing owner ends the call quietly instead of throwing as currentOwnerId does, since this
// runs from a listener with no caller to catch it.
void ProductFormNotifier::replaceTakenBarcode() {
  if (!generated_ || state_.barcode.value_or(QString()).trimmed() != *generated_) return;
  const auto owner = deps_.ownerId ? deps_.ownerId() : std::nullopt;
  if (!owner) return;
  const auto code = deps_.repository->generateStoreBarcode(*owner);
  // Getting the same code again means there is nothing to replace, and on failure the present code
  // stays.
  if (code.isFailure() || code.data() == *generated_) return;
  generated_ = code.data();
  setBarcode(code.data());
  // Sent after setBarcode, so whoever hears it already finds the new code in the state.
  emit barcodeReplaced(code.data());
}

}  // namespace pos
