#pragma once
// Product pictures named by an internet address ("http://…", "https://…"):
// each address is downloaded once, in the background, and kept in memory and
// as a file in the "web" folder beside the product pictures, so the product
// screens and the A4 documents show it without asking the network again. An
// address that failed is not asked again until the program restarts.
//
// Threads (data/platform/threads.h): UI thread; nothing here waits on the network.

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace pos {

class WebImageCache : public QObject {
  Q_OBJECT
 public:
  // `folder` answers the product pictures' folder (none: memory only).
  explicit WebImageCache(std::function<std::optional<QString>()> folder = {}, QObject* parent = nullptr);
  ~WebImageCache() override;

  static bool isWebAddress(const QString& reference);

  // The picture when it was downloaded before (memory, then the file).
  std::optional<QImage> cached(const QString& url);
  bool hasFailed(const QString& url) const { return failed_.contains(url.trimmed()); }
  // Starts the download unless the picture is cached, failed or on its way.
  void fetch(const QString& url);
  // Fetches every address, then calls `done` once on `context`'s thread when
  // all have arrived or failed, or after `timeoutMs`, whichever comes first.
  void fetchAll(const QStringList& urls, int timeoutMs, QObject* context, std::function<void()> done);
  int requestsStarted() const { return requests_; }

 signals:
  // A download ended (with a picture or not).
  void arrived(const QString& url);

 private:
  std::optional<QString> fileFor(const QString& url) const;
  void finish(const QString& url, const QByteArray& bytes, bool ok);

  std::function<std::optional<QString>()> folder_;
  QNetworkAccessManager* network_ = nullptr;
  QHash<QString, QImage> memory_;
  QSet<QString> running_, failed_;
  int requests_ = 0;
};

}  // namespace pos
