/*
 * Reads one HTTP request from chunks of any size. feed hands bytes to http-parser, whose callbacks
 * collect the URL and headers in Parser, report the head, pass body bytes on and mark the end.
 * After that the parser stays paused and further bytes gather in unread_. The user's callbacks run
 * inside feed, so they must not destroy the reader.
 */
#include "lan/http_request_reader.h"

#include <http_parser.h>

namespace pos {

struct HttpRequestReader::Parser {
  http_parser parser{};
  http_parser_settings settings{};
  QByteArray url;
  QByteArray field;
  QByteArray value;
  bool inValue = false;
  HttpRequestHead head;
};

struct ParserCallbacks {
  static HttpRequestReader& self(http_parser* p) { return *static_cast<HttpRequestReader*>(p->data); }

  // Moves a finished name and value pair into the head. Names are stored in lower case, which
  // header() relies on; two headers with values a and b become "a, b".
  static void flushHeader(HttpRequestReader::Parser& s) {
    if (!s.field.isEmpty()) {
      const QByteArray name = s.field.toLower();
      // Repeated headers are joined as HTTP allows.
      auto it = s.head.headers.find(name);
      if (it == s.head.headers.end())
        s.head.headers.insert(name, s.value);
      else
        *it += QByteArrayLiteral(", ") + s.value;
    }
    s.field.clear();
    s.value.clear();
    s.inValue = false;
  }

  static int onUrl(http_parser* p, const char* at, size_t n) {
    // The library may deliver a URL, name or value in several pieces, so each callback appends
    // instead of assigning.
    self(p).p_->url.append(at, qsizetype(n));
    return 0;
  }
  static int onField(http_parser* p, const char* at, size_t n) {
    auto& s = *self(p).p_;
    // A name piece after a value means a new header has begun, so the previous pair is stored
    // first.
    if (s.inValue) flushHeader(s);
    s.field.append(at, qsizetype(n));
    return 0;
  }
  static int onValue(http_parser* p, const char* at, size_t n) {
    auto& s = *self(p).p_;
    s.inValue = true;
    s.value.append(at, qsizetype(n));
    return 0;
  }
  static int onHeadersComplete(http_parser* p) {
    HttpRequestReader& r = self(p);
    auto& s = *r.p_;
    // No further name follows the last header, so it has to be stored here.
    flushHeader(s);
    s.head.method = http_method_str(static_cast<http_method>(p->method));
    http_parser_url u;
    http_parser_url_init(&u);
    if (http_parser_parse_url(s.url.constData(), size_t(s.url.size()), 0, &u) != 0) return 1;
    if (u.field_set & (1 << UF_PATH))
      s.head.path = QString::fromUtf8(s.url.mid(u.field_data[UF_PATH].off, u.field_data[UF_PATH].len));
    if (u.field_set & (1 << UF_QUERY))
      s.head.query = QUrlQuery(QString::fromUtf8(s.url.mid(u.field_data[UF_QUERY].off, u.field_data[UF_QUERY].len)));
    // The flag tells a declared length of 0 from no declaration.
    if (p->flags & F_CONTENTLENGTH) s.head.contentLength = p->content_length;
    s.head.keepAlive = http_should_keep_alive(p) != 0;
    r.headDone_ = true;
    if (r.onHead) r.onHead(s.head);
    return 0;
  }
  static int onBody(http_parser* p, const char* at, size_t n) {
    HttpRequestReader& r = self(p);
    if (r.onBody) r.onBody(at, qsizetype(n));
    return 0;
  }
  static int onMessageComplete(http_parser* p) {
    HttpRequestReader& r = self(p);
    r.messageDone_ = true;
    // Stops the parser at the end of this request; otherwise it would read a following one in the
    // same buffer into this head.
    http_parser_pause(p, 1);
    if (r.onComplete) r.onComplete();
    return 0;
  }
};

std::optional<QString> HttpRequestHead::header(const QByteArray& lowerName) const {
  auto it = headers.constFind(lowerName);
  if (it == headers.constEnd()) return std::nullopt;
  return QString::fromUtf8(*it).trimmed();
}

HttpRequestReader::HttpRequestReader() : p_(std::make_unique<Parser>()) {
  http_parser_init(&p_->parser, HTTP_REQUEST);
  p_->parser.data = this;
  http_parser_settings_init(&p_->settings);
  p_->settings.on_url = &ParserCallbacks::onUrl;
  p_->settings.on_header_field = &ParserCallbacks::onField;
  p_->settings.on_header_value = &ParserCallbacks::onValue;
  p_->settings.on_headers_complete = &ParserCallbacks::onHeadersComplete;
  p_->settings.on_body = &ParserCallbacks::onBody;
  p_->settings.on_message_complete = &ParserCallbacks::onMessageComplete;
}

HttpRequestReader::~HttpRequestReader() = default;

bool HttpRequestReader::feed(const QByteArray& bytes) {
  if (failed_) return false;
  if (messageDone_) {
    unread_ += bytes;
    return true;
  }
  // http-parser takes a length of 0 as the end of the stream, so an empty chunk must not reach it.
  if (bytes.isEmpty()) return true;
  const size_t parsed = http_parser_execute(&p_->parser, &p_->settings, bytes.constData(), size_t(bytes.size()));
  const auto err = static_cast<http_errno>(p_->parser.http_errno);
  if (err != HPE_OK && err != HPE_PAUSED) failed_ = true;
  // If 120 bytes came and the request ended after 100, the last 20 are kept. This happens after
  // onComplete has run, so that callback does not see them yet.
  if (!failed_ && messageDone_ && parsed < size_t(bytes.size())) unread_ += bytes.mid(qsizetype(parsed));
  return !failed_;
}

}  // namespace pos
