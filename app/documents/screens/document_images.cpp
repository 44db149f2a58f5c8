/*
 * Connects the document pipeline to the image store through callbacks: one resolves stored
 * references to files, and two more serve web pictures when the store has a web cache.
 */
#include "documents/screens/document_images.h"

#include <QPointer>

#include "catalog/product_images.h"
#include "catalog/web_image_cache.h"

namespace pos {

std::shared_ptr<DocumentImageLoader> productImageLoader(ImageStore& store) {
  // The callbacks keep this bare pointer, so the store must outlive the loader.
  ImageStore* images = &store;
  auto resolve = [images](const QString& ref) -> std::optional<QString> {
    if (!images->ensureFolder()) return std::nullopt;
    return images->existingFile(ref, true);
  };
  QPointer<WebImageCache> web = store.webImages();
  if (!web) return std::make_shared<DocumentImageLoader>(resolve);
  auto lookup = [web](const QString& url) -> std::optional<QImage> { return web ? web->cached(url) : std::nullopt; };
  auto prefetch = [web](const QStringList& urls, int timeoutMs, std::function<void()> done) {
    // If the cache is gone, done still runs, so a caller waiting for the prefetch can go on.
    if (!web) return done();
    web->fetchAll(urls, timeoutMs, web.data(), std::move(done));
  };
  return std::make_shared<DocumentImageLoader>(resolve, lookup, prefetch);
}

}  // namespace pos
