#include "documents/screens/document_images.h"

#include "catalog/product_images.h"

namespace pos {

std::shared_ptr<DocumentImageLoader> productImageLoader(ImageStore& store) {
  ImageStore* images = &store;
  return std::make_shared<DocumentImageLoader>([images](const QString& ref) -> std::optional<QString> {
    if (!images->ensureFolder()) return std::nullopt;
    return images->existingFile(ref, true);
  });
}

}  // namespace pos
