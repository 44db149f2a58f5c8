#pragma once
// The product pictures of an application scope: one ImageStore per scope,
// over the data folder's "product_images" folder, shared by the catalog
// screens, the till's and the documents' picture loaders and the LAN picture
// exchange. Made on first read; UI thread only (the store itself may then be
// read from any thread). A test may provide its own before the first read:
//   scope.provide<ImageStore>([&](AppScope&) { return std::make_shared<ImageStore>(folder); });

namespace pos {

class AppScope;
class ImageStore;

ImageStore& productImageStore(AppScope& scope);

}  // namespace pos
