#pragma once
// The logic of the product scan page: every detection is looked up once (the
// same code held in front of the camera is not looked up again until another
// code, or a button of the sheet, clears it), a lookup ignores detections
// that arrive meanwhile, a known code asks for the product sheet and an
// unknown one ends the page with the code. UI thread only.

#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>

#include "catalog/screens/product_picker_controller.h"

namespace pos {

class ProductScanController : public QObject {
  Q_OBJECT
 public:
  ProductScanController(BarcodeFinder findByBarcode, std::function<std::optional<QString>()> ownerId,
                        QObject* parent = nullptr);

  void onDetect(const QStringList& codes);
  // "close" or "editProduct" of the sheet: the same product may be scanned again.
  void clearLastCode();

  bool busy() const { return busy_; }
  const std::optional<QString>& lastCode() const { return lastCode_; }
  int lookups() const { return lookups_; }

 signals:
  void productFound(const pos::Product& product);
  // No product has this code: the page closes with it as its result.
  void unknownCode(const QString& code);
  void changed();

 private:
  void lookUp(const QString& code);

  BarcodeFinder find_;
  std::function<std::optional<QString>()> ownerId_;
  bool busy_ = false;
  std::optional<QString> lastCode_;
  int lookups_ = 0;
};

}  // namespace pos
