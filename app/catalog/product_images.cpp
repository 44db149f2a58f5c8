/*
 * Turns picture bytes into a full JPEG and a thumbnail, stores both under a hash of the full one,
 * and finds them again from a reference. A picked picture is decoded, flattened, shrunk and
 * encoded before it is hashed. A received one has its hash checked and its bytes kept as they are,
 * since encoding them again would no longer match the name. The folder path in ImageStore is
 * shared between threads under a mutex, which is not held while picture files are written.
 */
#include "catalog/product_images.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QRegularExpression>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include "data/db/data_folder.h"
#include "data/platform/log.h"
#include "data/platform/threads.h"
#include "shell/i18n/translate.h"

namespace pos {

QString unsupportedImageFormatText() { return translate(QStringLiteral("unsupportedImageFormat")); }

bool isImageHash(const QString& text) {
  static const QRegularExpression re(QStringLiteral("^[a-f0-9]{40}$"));
  return re.match(text).hasMatch();
}

QString imageHashOf(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

// ---- ImageStore ----

ImageStore::ImageStore(std::function<std::optional<QString>()> makeFolder) : makeFolder_(std::move(makeFolder)) {
  // Calling an empty function would throw, which ensureFolder would turn into no folder at every
  // try.
  if (!makeFolder_) makeFolder_ = [] { return productImagesDir(); };
}

std::optional<QString> ImageStore::folder() const {
  QMutexLocker lock(&mutex_);
  return folder_;
}

void ImageStore::setFolder(std::optional<QString> folder) {
  QMutexLocker lock(&mutex_);
  folder_ = std::move(folder);
}

std::optional<QString> ImageStore::ensureFolder() {
  // The lock stays held while makeFolder_ runs, so two threads cannot both make the folder. The
  // mutex is not recursive: makeFolder_ must not call back into this store.
  QMutexLocker lock(&mutex_);
  if (!folder_) {
    try {
      folder_ = makeFolder_();
    } catch (...) {
      // The path stays none, so the next call tries again.
      folder_.reset();
    }
  }
  return folder_;
}

std::optional<QString> ImageStore::fileFor(const QString& imageRef, bool thumbnail) const {
  const auto dir = folder();
  const QString prefix = QString::fromLatin1(kImageRefPrefix);
  if (!dir || !imageRef.startsWith(prefix)) return std::nullopt;
  const QString hash = imageRef.mid(prefix.size());
  if (!isImageHash(hash)) return std::nullopt;
  return *dir + QLatin1Char('/') + hash + (thumbnail ? QStringLiteral("_t.jpg") : QStringLiteral(".jpg"));
}

std::optional<QString> ImageStore::existingFile(const QString& imageRef, bool thumbnail) const {
  if (const auto f = fileFor(imageRef, thumbnail); f && QFileInfo::exists(*f)) return f;
  // A received picture can be stored without a thumbnail when none could be made from it.
  if (thumbnail) {
    if (const auto f = fileFor(imageRef, false); f && QFileInfo::exists(*f)) return f;
  }
  return std::nullopt;
}

// ---- processing ----

QImage flattenOnWhite(const QImage& image) {
  if (!image.hasAlphaChannel()) return image;
  QImage out(image.size(), QImage::Format_RGB32);
  // QPainter draws in logical units: without the same ratio, an image of ratio 2 would cover only
  // half of each side.
  out.setDevicePixelRatio(image.devicePixelRatio());
  out.fill(Qt::white);
  QPainter painter(&out);
  painter.drawImage(0, 0, image);
  painter.end();
  return out;
}

QSize shrunkSize(const QSize& size, int limit) {
  const int longest = size.width() > size.height() ? size.width() : size.height();
  if (longest <= limit) return size;
  // With limit 800, 1600 x 1201 has factor 0.5 and becomes 800 x 601 (600.5 rounds up). With limit
  // 240, 10000 x 3 becomes 240 x 1.
  const double factor = double(limit) / double(longest);
  // std::round rounds halves away from zero; a side never collapses to 0.
  const int w = std::max(1, int(std::round(size.width() * factor)));
  const int h = std::max(1, int(std::round(size.height() * factor)));
  return {w, h};
}

QImage shrinkToLongestSide(const QImage& image, int limit) {
  const QSize target = shrunkSize(image.size(), limit);
  if (target == image.size()) return image;
  // Qt's smooth scaling averages the source pixels of each target pixel when shrinking.
  return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QByteArray encodeJpeg(const QImage& image, int quality) {
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(quality);
  // Returns a fresh empty array on failure, as `out` may already hold part of a JPEG.
  if (!writer.write(image.convertToFormat(QImage::Format_RGB32))) return {};
  return out;
}

namespace {
QImage decode(const QByteArray& bytes, bool orient) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(orient);
  return reader.read();
}
}  // namespace

std::optional<ProcessedProductImage> processProductImage(const QByteArray& bytes) {
  try {
    // The new JPEGs carry no orientation of their own, so the pixels have to be turned here.
    const QImage decoded = decode(bytes, true);
    if (decoded.isNull()) return std::nullopt;
    // Flattening comes before encodeJpeg, whose RGB32 conversion would drop the alpha without
    // putting white behind it.
    const QImage flat = flattenOnWhite(decoded);
    ProcessedProductImage out;
    out.full = encodeJpeg(shrinkToLongestSide(flat, kFullImageSide), kFullImageQuality);
    out.thumbnail = encodeJpeg(shrinkToLongestSide(flat, kThumbnailSide), kThumbnailQuality);
    if (out.full.isEmpty() || out.thumbnail.isEmpty()) return std::nullopt;
    return out;
  } catch (...) {
    return std::nullopt;
  }
}

QFuture<std::optional<ProcessedProductImage>> processProductImageAsync(const QByteArray& bytes) {
  return runOnWorkPool([bytes] { return processProductImage(bytes); });
}

std::optional<QByteArray> makeReceivedThumbnail(const QByteArray& bytes) {
  try {
    const QImage decoded = decode(bytes, false);
    if (decoded.isNull()) return std::nullopt;
    QByteArray out = encodeJpeg(shrinkToLongestSide(decoded, kThumbnailSide), kThumbnailQuality);
    if (out.isEmpty()) return std::nullopt;
    return out;
  } catch (...) {
    return std::nullopt;
  }
}

// ---- files ----

void writeImageFileOnce(const QString& path, const QByteArray& bytes) {
  if (QFileInfo::exists(path)) return;
  const QString tmpPath = path + QStringLiteral(".tmp");
  QFile tmp(tmpPath);
  // Truncate drops what an interrupted write may have left under the temporary name.
  if (!tmp.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw std::runtime_error((tmpPath + QStringLiteral(": ") + tmp.errorString()).toStdString());
  // The flush hands Qt's buffer to the system, so that the fsync below covers all the bytes.
  if (tmp.write(bytes) != bytes.size() || !tmp.flush()) {
    // Read before close(), which clears the error text.
    const QString msg = tmp.errorString();
    tmp.close();
    throw std::runtime_error((tmpPath + QStringLiteral(": ") + msg).toStdString());
  }
#ifdef Q_OS_UNIX
  ::fsync(tmp.handle());
#endif
  // Closed before the rename, because Windows refuses to rename a file that is open this way.
  tmp.close();
  std::error_code ec;
  // Paths go through UTF-16 so that names outside ASCII survive on Windows too.
  std::filesystem::rename(std::filesystem::path(tmpPath.toStdU16String()), std::filesystem::path(path.toStdU16String()),
                          ec);
  if (ec) throw std::runtime_error((path + QStringLiteral(": ")).toStdString() + ec.message());
}

Result<QString> saveProductImage(ImageStore& store, const QByteArray& fileBytes) {
  const auto dir = store.ensureFolder();
  if (!dir) return Failure(QString::fromLatin1(kImageFolderUnavailable));
  const auto processed = processProductImage(fileBytes);
  if (!processed) return Failure(unsupportedImageFormatText());
  // The hash is taken from the encoded file, not the picked one, so another device can check the
  // stored bytes against the name.
  const QString hash = imageHashOf(processed->full);
  return guarded([&] {
    writeImageFileOnce(*dir + QLatin1Char('/') + hash + QStringLiteral(".jpg"), processed->full);
    // If this write fails, the full picture stays; a repeated save skips it and writes just the
    // thumbnail.
    writeImageFileOnce(*dir + QLatin1Char('/') + hash + QStringLiteral("_t.jpg"), processed->thumbnail);
    return QString::fromLatin1(kImageRefPrefix) + hash;
  });
}

QFuture<Result<QString>> saveProductImageAsync(ImageStore& store, const QByteArray& fileBytes) {
  // The store is captured by reference and must outlive the future's work; the bytes are held by
  // value.
  return runOnWorkPool([&store, fileBytes] { return saveProductImage(store, fileBytes); });
}

bool saveReceivedProductImage(ImageStore& store, const QString& hash, const QByteArray& bytes) {
  try {
    if (!isImageHash(hash) || imageHashOf(bytes) != hash) return false;
    const auto dir = store.ensureFolder();
    if (!dir) return false;
    writeImageFileOnce(*dir + QLatin1Char('/') + hash + QStringLiteral(".jpg"), bytes);
    // A picture that cannot be decoded still counts as saved, only without a thumbnail.
    if (const auto thumb = makeReceivedThumbnail(bytes))
      writeImageFileOnce(*dir + QLatin1Char('/') + hash + QStringLiteral("_t.jpg"), *thumb);
    return true;
  } catch (const std::exception& e) {
    writeLog(LogLevel::warning, QStringLiteral("Received image %1: %2").arg(hash, QString::fromUtf8(e.what())));
    return false;
  }
}

}  // namespace pos
