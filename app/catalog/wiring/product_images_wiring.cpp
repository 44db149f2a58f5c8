#include "catalog/wiring/product_images_wiring.h"

#include "catalog/product_images.h"
#include "shell/scope/app_scope.h"

namespace pos {

ImageStore& productImageStore(AppScope& scope) {
  return *scope.provide<ImageStore>([](AppScope&) { return std::make_shared<ImageStore>(); });
}

}  // namespace pos
