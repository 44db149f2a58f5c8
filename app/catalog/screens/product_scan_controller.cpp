/*
 * Filters detected codes and turns the remaining one into a lookup for the current owner, which
 * ends in productFound, unknownCode or, on failure, neither. busy_ is held across the finder call,
 * so a detection that arrives from inside it is dropped.
 */
#include "catalog/screens/product_scan_controller.h"

#include <QPointer>

#include "catalog/screens/barcode_source.h"

namespace pos {

ProductScanController::ProductScanController(BarcodeFinder findByBarcode,
                                             std::function<std::optional<QString>()> ownerId, QObject* parent)
    : QObject(parent), find_(std::move(findByBarcode)), ownerId_(std::move(ownerId)) {}

void ProductScanController::onDetect(const QStringList& codes) {
  if (busy_) return;
  const QString code = firstDetectedCode(codes);
  if (code.isEmpty()) return;
  if (lastCode_ == code) return;
  lastCode_ = code;
  emit changed();
  lookUp(code);
}

void ProductScanController::lookUp(const QString& code) {
  if (busy_) return;
  const std::optional<QString> owner = ownerId_ ? ownerId_() : std::nullopt;
  if (!owner || !find_) return;
  busy_ = true;
  emit changed();
  ++lookups_;
  // The finder may run code that destroys this controller, so self is tested before busy_ is
  // written again.
  QPointer<ProductScanController> self(this);
  Result<std::optional<Product>> found = Success(std::optional<Product>());
  try {
    found = find_(*owner, code);
  } catch (...) {
    // An exception becomes a failure, so the lines below still release busy_.
    found = Failure(Error::fromCurrentException());
  }
  if (!self) return;
  busy_ = false;
  emit changed();
  if (found.isFailure()) return;  // the code stays last: not looked up again in a row
  if (!found.data()) {
    emit unknownCode(code);
    return;
  }
  emit productFound(*found.data());
}

void ProductScanController::clearLastCode() {
  if (!lastCode_) return;
  lastCode_.reset();
  emit changed();
}

}  // namespace pos
