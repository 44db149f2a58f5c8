#pragma once
// Product pictures: two JPEG files per picture in the "product_images"
// folder, named by the SHA-1 of the full-size file ("<hash>.jpg", at most 800
// pixels; "<hash>_t.jpg", at most 240 pixels). A name never changes its
// content, so files are written once and shared by every product and device
// that names the same hash. A product's imageUrl holds "img:<hash>".
//
// Threads (data/platform/threads.h): processProductImage and
// makeReceivedThumbnail are pure (the work pool); ImageStore reads anywhere.

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QMutex>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "data/result.h"

namespace pos {

inline constexpr int kFullImageSide = 800;
inline constexpr int kFullImageQuality = 82;
inline constexpr int kThumbnailSide = 240;
inline constexpr int kThumbnailQuality = 75;
inline const char kImageRefPrefix[] = "img:";
inline const char kImageFolderUnavailable[] = "Image folder is not available";
// Arabic line first, then English.
QString unsupportedImageFormatText();

// 40 lower-case hexadecimal digits.
bool isImageHash(const QString& text);
// The SHA-1 of the bytes as 40 lower-case hexadecimal digits.
QString imageHashOf(const QByteArray& bytes);

class WebImageCache;

class ImageStore {
 public:
  // `makeFolder` creates the folder and answers its path (productImagesDir by default).
  explicit ImageStore(std::function<std::optional<QString>()> makeFolder = {});

  std::optional<QString> folder() const;
  void setFolder(std::optional<QString> folder);
  // Tries to make the folder when there is no path yet; the path or none.
  std::optional<QString> ensureFolder();

  // The file a reference names ("img:" + hash), existing or not; none for
  // anything else or without a folder.
  std::optional<QString> fileFor(const QString& imageRef, bool thumbnail) const;
  // The named file when it exists; a missing thumbnail falls back to the full picture.
  std::optional<QString> existingFile(const QString& imageRef, bool thumbnail) const;

  // Pictures named by an internet address (UI thread only); may be none.
  void setWebImages(std::shared_ptr<WebImageCache> web) { web_ = std::move(web); }
  WebImageCache* webImages() const { return web_.get(); }

 private:
  std::shared_ptr<WebImageCache> web_;
  mutable QMutex mutex_;
  std::optional<QString> folder_;
  std::function<std::optional<QString>()> makeFolder_;
};

struct ProcessedProductImage {
  QByteArray full;       // JPEG, longest side at most 800, quality 82
  QByteArray thumbnail;  // JPEG, longest side at most 240, quality 75
};

// Decodes (format by content, orientation from metadata applied), flattens
// transparency on white, and encodes both sizes; none for bytes that are no
// readable picture.
std::optional<ProcessedProductImage> processProductImage(const QByteArray& bytes);
QFuture<std::optional<ProcessedProductImage>> processProductImageAsync(const QByteArray& bytes);

// Draws a picture with an alpha channel over white; others unchanged.
QImage flattenOnWhite(const QImage& image);
// Never enlarges; the new sides are rounded half away from zero and the
// pixels averaged.
QImage shrinkToLongestSide(const QImage& image, int limit);
// The size shrinkToLongestSide gives.
QSize shrunkSize(const QSize& size, int limit);
// JPEG bytes at the quality; empty on failure.
QByteArray encodeJpeg(const QImage& image, int quality);

// Writes the file only when it does not exist: first to "<path>.tmp",
// flushed to disk, then renamed onto the path in one step. Throws
// std::runtime_error with the file system's message.
void writeImageFileOnce(const QString& path, const QByteArray& bytes);

// Processes a picked picture and stores its two files; "img:" + hash.
Result<QString> saveProductImage(ImageStore& store, const QByteArray& fileBytes);
// The same on a worker thread.
QFuture<Result<QString>> saveProductImageAsync(ImageStore& store, const QByteArray& fileBytes);

// A full picture received from another device under its hash: refused
// (false, nothing written) unless the hash is well formed and is the SHA-1 of
// the bytes; stored as is with a thumbnail made from it. Never throws.
bool saveReceivedProductImage(ImageStore& store, const QString& hash, const QByteArray& bytes);
// Decode and shrink to 240 without orientation or flattening; none when undecodable.
std::optional<QByteArray> makeReceivedThumbnail(const QByteArray& bytes);

}  // namespace pos
