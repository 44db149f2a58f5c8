// Pictures named by an internet address: downloaded once in the background,
// kept for the next screen and document, a failure not asked again.

#include <gtest/gtest.h>
#include <QBuffer>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "catalog/web_image_cache.h"
#include "support/screen_support.h"

namespace pos::test {
namespace {

QByteArray png(QColor colour) {
  QImage image(8, 6, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return out;
}

// Answers "/red.png" with a picture, "/slow.png" never, anything else 404.
class PictureServer : public QObject {
 public:
  PictureServer() {
    server_.listen(QHostAddress::LocalHost);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        connect(s, &QTcpSocket::readyRead, s, [this, s] {
          const QByteArray request = s->readAll();
          const QByteArray path = request.split(' ').value(1);
          requests << QString::fromLatin1(path);
          if (path == "/slow.png") return;
          const QByteArray body = path == "/red.png" ? png(Qt::red) : QByteArray("missing");
          const QByteArray status = path == "/red.png" ? "200 OK" : "404 Not Found";
          s->write("HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                   "\r\nConnection: close\r\n\r\n" + body);
          s->disconnectFromHost();
        });
      }
    });
  }
  QString url(const char* path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(QString::fromLatin1(path));
  }
  QStringList requests;

 private:
  QTcpServer server_;
};

TEST(WebImageCache, DownloadsOnceKeepsTheFileAndRemembersFailures) {
  PictureServer server;
  QTemporaryDir folder;
  auto where = [&] { return std::optional<QString>(folder.path()); };
  const QString red = server.url("/red.png"), gone = server.url("/gone.png");
  {
    WebImageCache cache(where);
    EXPECT_FALSE(cache.cached(red));
    bool done = false;
    cache.fetchAll({red, gone, red, QStringLiteral("img:abc")}, 5000, &cache, [&] { done = true; });
    EXPECT_FALSE(done);  // never answered in place: the caller's thread goes on
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
    ASSERT_TRUE(cache.cached(red));
    EXPECT_EQ(cache.cached(red)->pixelColor(0, 0), QColor(Qt::red));
    EXPECT_TRUE(cache.hasFailed(gone));
    EXPECT_EQ(server.requests.count(QStringLiteral("/red.png")), 1);

    // Cached and failed addresses are not asked again; done still comes, later.
    done = false;
    cache.fetchAll({red, gone}, 5000, &cache, [&] { done = true; });
    EXPECT_FALSE(done);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 1000));
    const int startedBefore = cache.requestsStarted();
    cache.fetch(red);
    test::runPosted();
    EXPECT_EQ(cache.requestsStarted(), startedBefore);
    EXPECT_EQ(server.requests.size(), 2);
  }
  // After a restart the picture comes from its file.
  WebImageCache again(where);
  ASSERT_TRUE(again.cached(red));
  EXPECT_EQ(again.requestsStarted(), 0);
  EXPECT_EQ(server.requests.size(), 2);
}

TEST(WebImageCache, ASlowAddressEndsTheWaitAtTheLimit) {
  PictureServer server;
  WebImageCache cache;  // memory only
  int calls = 0;
  const int kLimitMs = 150;
  cache.fetchAll({server.url("/slow.png")}, kLimitMs, &cache, [&] { ++calls; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return calls == 1; }, 3000));
  EXPECT_TRUE(test::neverWithin([&] { return calls > 1; }, kLimitMs));  // done comes once, not again at the limit
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(cache.cached(server.url("/slow.png")));
}

TEST(WebImageCache, OnlyWebAddressesAreFetched) {
  for (const char* text : {"http://x/a.png", " https://x/a.png ", "HTTPS://X/A.PNG"})
    EXPECT_TRUE(WebImageCache::isWebAddress(QString::fromLatin1(text))) << text;
  for (const char* text : {"img:0123", "/home/a.png", "ftp://x/a.png", "httpx"})
    EXPECT_FALSE(WebImageCache::isWebAddress(QString::fromLatin1(text))) << text;
}

}  // namespace
}  // namespace pos::test
