#include "catalog/web_image_cache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "data/platform/log.h"

namespace pos {

namespace {
// Pictures larger than this are no product pictures.
constexpr qint64 kMaxPictureBytes = 20 * 1024 * 1024;
constexpr int kRequestTimeoutMs = 20000;
}  // namespace

WebImageCache::WebImageCache(std::function<std::optional<QString>()> folder, QObject* parent)
    : QObject(parent), folder_(std::move(folder)) {}

WebImageCache::~WebImageCache() = default;

bool WebImageCache::isWebAddress(const QString& reference) {
  const QString t = reference.trimmed();
  return t.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
         t.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

std::optional<QString> WebImageCache::fileFor(const QString& url) const {
  const auto folder = folder_ ? folder_() : std::nullopt;
  if (!folder) return std::nullopt;
  const QString name = QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha1).toHex());
  return QDir(*folder).filePath(QStringLiteral("web/") + name);
}

std::optional<QImage> WebImageCache::cached(const QString& reference) {
  const QString url = reference.trimmed();
  if (!isWebAddress(url)) return std::nullopt;
  const auto hit = memory_.constFind(url);
  if (hit != memory_.constEnd()) return *hit;
  const auto file = fileFor(url);
  if (!file || !QFile::exists(*file)) return std::nullopt;
  QImageReader reader(*file);
  reader.setAutoTransform(true);
  const QImage image = reader.read();
  if (image.isNull()) return std::nullopt;
  memory_.insert(url, image);
  return image;
}

void WebImageCache::fetch(const QString& reference) {
  const QString url = reference.trimmed();
  if (!isWebAddress(url) || running_.contains(url) || failed_.contains(url) || cached(url)) return;
  if (!network_) network_ = new QNetworkAccessManager(this);
  QNetworkRequest request{QUrl(url)};
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setTransferTimeout(kRequestTimeoutMs);
  running_.insert(url);
  ++requests_;
  QNetworkReply* reply = network_->get(request);
  connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
    if (received > kMaxPictureBytes) reply->abort();
  });
  connect(reply, &QNetworkReply::finished, this, [this, reply, url] {
    reply->deleteLater();
    const bool ok = reply->error() == QNetworkReply::NoError;
    finish(url, ok ? reply->readAll() : QByteArray(), ok);
  });
}

void WebImageCache::finish(const QString& url, const QByteArray& bytes, bool ok) {
  running_.remove(url);
  QImage image;
  if (ok) image.loadFromData(bytes);
  if (image.isNull()) {
    failed_.insert(url);
    writeLog(LogLevel::warning, QStringLiteral("WebImageCache: no picture from ") + url);
  } else {
    memory_.insert(url, image);
    if (const auto file = fileFor(url)) {
      QDir().mkpath(QFileInfo(*file).absolutePath());
      QSaveFile out(*file);
      if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        writeLog(LogLevel::warning, QStringLiteral("WebImageCache: could not keep ") + url);
    }
  }
  emit arrived(url);
}

void WebImageCache::fetchAll(const QStringList& urls, int timeoutMs, QObject* context, std::function<void()> done) {
  auto waiting = std::make_shared<QSet<QString>>();
  for (const QString& raw : urls) {
    const QString url = raw.trimmed();
    if (!isWebAddress(url) || failed_.contains(url) || cached(url)) continue;
    waiting->insert(url);
  }
  if (waiting->isEmpty()) {
    QTimer::singleShot(0, context, [done] { done(); });
    return;
  }
  // One call of done: whichever of the last arrival and the time limit comes first.
  auto pending = std::make_shared<std::function<void()>>(std::move(done));
  auto connection = std::make_shared<QMetaObject::Connection>();
  auto finishOnce = [pending, connection] {
    QObject::disconnect(*connection);
    if (!*pending) return;
    auto call = std::move(*pending);
    *pending = nullptr;
    call();
  };
  *connection = connect(this, &WebImageCache::arrived, context, [waiting, finishOnce](const QString& url) {
    waiting->remove(url);
    if (waiting->isEmpty()) finishOnce();
  });
  QTimer::singleShot(timeoutMs, context, finishOnce);
  for (const QString& url : QSet<QString>(*waiting)) fetch(url);
}

}  // namespace pos
