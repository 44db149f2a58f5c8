#include "catalog/wiring/product_images_wiring.h"

#include "catalog/product_images.h"
#include "catalog/web_image_cache.h"
#include "shell/scope/app_scope.h"

namespace pos {

ImageStore& productImageStore(AppScope& scope) {
  return *scope.provide<ImageStore>([](AppScope&) {
    auto store = std::make_shared<ImageStore>();
    ImageStore* raw = store.get();
    store->setWebImages(std::make_shared<WebImageCache>([raw] { return raw->ensureFolder(); }));
    return store;
  });
}

}  // namespace pos
