#pragma once
// One HTTP/1.x request read incrementally with the http-parser library: the
// head is reported as soon as the headers are complete, body bytes as they
// arrive, and the end of the message once. Bytes after the request (the next
// request of a kept connection) are kept unread for the reader of that one.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrlQuery>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace pos {

struct HttpRequestHead {
  QByteArray method;  // "GET", "POST", "HEAD", ...
  QString path;       // the URI's path as sent, without the query
  QUrlQuery query;
  QMap<QByteArray, QByteArray> headers;  // names in lower case
  std::optional<quint64> contentLength;  // none when not declared
  // The client asks to keep the connection: HTTP/1.1 without "Connection:
  // close", or HTTP/1.0 with "Connection: keep-alive".
  bool keepAlive = false;

  // The header's value, trimmed; none when absent.
  std::optional<QString> header(const QByteArray& lowerName) const;
};

class HttpRequestReader {
 public:
  HttpRequestReader();
  ~HttpRequestReader();
  HttpRequestReader(const HttpRequestReader&) = delete;
  HttpRequestReader& operator=(const HttpRequestReader&) = delete;

  std::function<void(const HttpRequestHead&)> onHead;
  std::function<void(const char* data, qsizetype size)> onBody;
  std::function<void()> onComplete;

  // Parses the bytes; false once the stream is not a valid request.
  bool feed(const QByteArray& bytes);
  bool headComplete() const { return headDone_; }
  bool messageComplete() const { return messageDone_; }
  // The bytes after the complete request, handed out once.
  QByteArray takeUnread() { return std::exchange(unread_, {}); }
  qsizetype unreadSize() const { return unread_.size(); }

 private:
  struct Parser;
  std::unique_ptr<Parser> p_;
  bool headDone_ = false;
  bool messageDone_ = false;
  bool failed_ = false;
  QByteArray unread_;
  friend struct ParserCallbacks;
};

}  // namespace pos
