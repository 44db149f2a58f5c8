#pragma once
// Product pictures of A4 documents come from the catalogue's image store: the
// core pipeline knows only image references, the store lives with the catalogue.

#include <memory>

#include "documents/document_build_service.h"

namespace pos {

class ImageStore;

// "img:" references read the thumbnail, or the full picture when there is none.
std::shared_ptr<DocumentImageLoader> productImageLoader(ImageStore& store);

}  // namespace pos
