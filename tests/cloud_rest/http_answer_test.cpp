// The HTTP answer reader: whole answers however they are cut, and a hostile or
// broken server refused with its kind, at once, never a crash nor a hang.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFuture>
#include <QHostAddress>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "cloud/rest/cloud_options.h"
#include "cloud/rest/http_answer_reader.h"
#include "cloud/rest/rest_http.h"

namespace pos::test {
namespace {

using rest::HttpAnswerError;
using rest::HttpAnswerReader;
using State = HttpAnswerReader::State;

// A page as the cloud sends it, in chunks of `chunk` bytes (the last shorter).
QByteArray page(qsizetype size) {
  QByteArray body;
  body.reserve(size);
  // The loop overshoots by part of an entry and truncate() cuts it back, so the result is exactly
  // `size` bytes and may end in the middle of an entry. Bodies are compared as bytes here, not
  // parsed. The running number makes the entries differ, so a lost or swapped piece shows in the
  // comparison.
  for (qsizetype i = 0; body.size() < size; ++i) body += "{\"document\":{\"name\":\"Product/" + QByteArray::number(i) + "\"}},";
  body.truncate(size);
  return body;
}

// `chunk` must be positive or the loop does not advance. `head` holds extra header lines, each
// with its own line end. An empty body gives just the closing zero chunk.
QByteArray chunked(const QByteArray& body, qsizetype chunk, const QByteArray& head = {}) {
  QByteArray out = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n" + head + "\r\n";
  for (qsizetype at = 0; at < body.size(); at += chunk) {
    const QByteArray part = body.mid(at, chunk);
    // The size line is in hex, so 4096 bytes are announced as "1000". 1 MiB cut by 7 gives 149796
    // full chunks and a last one of 4 bytes.
    out += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
  }
  return out + "0\r\n\r\n";
}

// Fed in pieces of 1, 2, ... 7 bytes in turn, as a slow link would give them.
State feedInPieces(HttpAnswerReader& reader, const QByteArray& bytes) {
  qsizetype at = 0;
  // n runs 1 to 7 and starts again, since 7 % 7 + 1 is 1. The loop also ends as soon as the reader
  // completes or fails, so bytes after that point are not fed.
  for (int n = 1; at < bytes.size() && reader.state() == State::reading; n = n % 7 + 1) {
    // sliced() needs a range inside the array, so the last piece is clipped to what is left; `at`
    // may then step past the end, which ends the loop.
    reader.feed(QByteArrayView(bytes).sliced(at, std::min<qsizetype>(n, bytes.size() - at)));
    at += n;
  }
  return reader.state();
}

TEST(HttpAnswerReader, ABigPageInManySmallChunksCutAnywhereIsReadWhole) {
  const QByteArray body = page(3 << 20);
  struct Case {
    const char* what;
    QByteArray bytes;
    bool pieces;  // else in one read
  };
  const Case cases[] = {
      {"1 MiB in 7-byte chunks, fed in 1..7-byte pieces", chunked(body.left(1 << 20), 7), true},
      {"3 MiB in 4 KiB chunks with extensions, in one read", [&] {
         // 3 MiB is 768 whole chunks of 4096 bytes, so each data chunk has the size line "1000"
         // and the replace gives it an extension, with a space before the line end.
         QByteArray b = chunked(body, 4096);
         return b.replace("1000\r\n", "1000;name=value \r\n");
       }(), false},
      {"with trailers", [&] {
         QByteArray b = chunked(body.left(100000), 999);
         // Drops the blank line that closes the answer, so that the trailers follow the "0" line
         // directly; the appended text brings its own blank line.
         b.chop(2);
         return b + "X-Checksum: 1\r\nX-Other: 2\r\n\r\n";
       }(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpAnswerReader reader;
    const State s = c.pieces ? feedInPieces(reader, c.bytes) : reader.feed(c.bytes);
    ASSERT_EQ(s, State::complete) << reader.detail().toStdString();
    EXPECT_EQ(reader.status(), 200);
    const QByteArrayView what(c.what);
    // The expected body is picked by the words of the label, so a renamed case must keep
    // "trailers" or the leading "1 MiB", or change this choice too.
    const QByteArray expected =
        what.contains("trailers") ? body.left(100000) : what.startsWith("1 MiB") ? body.left(1 << 20) : body;
    // EXPECT_TRUE on the comparison, because EXPECT_EQ would print megabytes of body when it
    // fails.
    EXPECT_TRUE(reader.takeBody() == expected);
    EXPECT_TRUE(reader.reusable());
  }
}

TEST(HttpAnswerReader, AnAnswerFramedByLengthOrTheCloseOrNoneIsTakenAsItSays) {
  struct Case {
    const char* what;
    QByteArray bytes;
    // True when the answer is to a HEAD request: the header may then announce 99 bytes and none
    // follow.
    bool head;
    // True when the end of the connection is what ends the body; without closed() such an answer
    // stays in `reading`.
    bool closeAfter;
    int status;
    QByteArray body;
    bool reusable;
  };
  const Case cases[] = {
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, false, 200, "hello", true},
      {"length, then bytes nobody asked for", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhiXX", false, false, 200,
       "hi", false},
      {"to the close", "HTTP/1.1 200 OK\r\n\r\nrest of it", false, true, 200, "rest of it", false},
      {"no body for HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\n", true, false, 200, "", true},
      {"204", "HTTP/1.1 204 No Content\r\n\r\n", false, false, 204, "", true},
      {"an interim 100 first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok",
       false, false, 201, "ok", true},
      {"asked to close", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 1\r\n\r\nx", false, false, 200, "x",
       false},
      {"HTTP/1.0", "HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nx", false, false, 200, "x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpAnswerReader reader(c.head);
    // For "hiXX" the head is 38 bytes and the pieces end at 28, 29, 31, 34 and 38, so the next
    // piece brings all four bytes at once. The reader thus sees the two extra bytes in the same
    // feed that completes the body, and must give up reuse. In a later piece they would never be
    // fed, as the loop stops at `complete`.
    feedInPieces(reader, c.bytes);
    if (c.closeAfter) reader.closed();
    ASSERT_EQ(reader.state(), State::complete) << reader.detail().toStdString();
    EXPECT_EQ(reader.status(), c.status);
    EXPECT_EQ(reader.takeBody(), c.body);
    EXPECT_EQ(reader.reusable(), c.reusable);
  }
}

// Shared by the test on the reader alone and the one over a real socket, so a new case is checked
// in both.
struct Hostile {
  const char* what;
  QByteArray bytes;
  HttpAnswerError kind;
  // False means the bytes alone must bring the refusal; true means they are a valid beginning,
  // wrong only once the connection ends.
  bool closeAfter = false;
};

// A cap of 1 MiB in these cases.
const Hostile kHostile[] = {
    {"a chunk size past the cap", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n100001\r\nabc",
     HttpAnswerError::bodyTooLarge},
    {"chunks that together pass the cap",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n80000\r\n" + QByteArray(0x80000, 'a') + "\r\n80001\r\n",
     HttpAnswerError::bodyTooLarge},
    {"a chunk size past 64 bits", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1" + QByteArray(16, '0') + "\r\n",
     HttpAnswerError::bodyTooLarge},
    {"a chunk size of 2^64-1 (negative as a signed number)",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\nabc", HttpAnswerError::bodyTooLarge},
    {"a chunk size that is not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n12g4\r\nabc",
     HttpAnswerError::badChunk},
    {"a negative chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-5\r\nabc", HttpAnswerError::badChunk},
    {"an empty chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n\r\nabc", HttpAnswerError::badChunk},
    {"a chunk size line that never ends",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + QByteArray(8192, '0'), HttpAnswerError::badChunk},
    {"no line end after a chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcdef\r\n",
     HttpAnswerError::badChunk},
    {"a body over the cap by its length", "HTTP/1.1 200 OK\r\nContent-Length: 1048577\r\n\r\nabc",
     HttpAnswerError::bodyTooLarge},
    {"a length past 64 bits", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\nabc",
     HttpAnswerError::bodyTooLarge},
    {"a body over the cap running to the close", "HTTP/1.1 200 OK\r\n\r\n" + QByteArray((1 << 20) + 1, 'a'),
     HttpAnswerError::bodyTooLarge},
    {"a length that is not a number", "HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\nabc",
     HttpAnswerError::badLength},
    {"two lengths that differ", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd",
     HttpAnswerError::badLength},
    {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n\r\n", HttpAnswerError::badHead},
    {"no status code", "HTTP/1.1 OK\r\n\r\n", HttpAnswerError::badHead},
    {"a head that never ends", "HTTP/1.1 200 OK\r\n" + QByteArray(100000, 'x'), HttpAnswerError::headTooLarge},
    {"closed mid-chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n400\r\n" + QByteArray(100, 'a'),
     HttpAnswerError::truncated, true},
    {"closed before the last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n",
     HttpAnswerError::truncated, true},
    {"closed short of the length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", HttpAnswerError::truncated,
     true},
    {"closed in the head", "HTTP/1.1 200 OK\r\nContent-Le", HttpAnswerError::truncated, true},
};
// 1 << 20 is 1048576, or 100000 in hex. The table's sizes sit just past it: 100001 hex, 1048577 in
// decimal, and 80000 + 80001 hex, which together make 100001. A new cap needs new numbers there.
constexpr qint64 kCap = 1 << 20;

TEST(HttpAnswerReader, AHostileOrBrokenAnswerIsRefusedWithItsKind) {
  for (const Hostile& c : kHostile) {
    SCOPED_TRACE(c.what);
    // Both ways of feeding must give the same kind, so the verdict cannot depend on where the
    // network cuts the bytes.
    for (const bool pieces : {false, true}) {
      HttpAnswerReader reader(false, kCap);
      if (pieces)
        feedInPieces(reader, c.bytes);
      else
        reader.feed(c.bytes);
      if (c.closeAfter) {
        // A short answer is no error while the connection is open, as more may come; only closed()
        // turns it into `truncated`.
        EXPECT_EQ(reader.state(), State::reading);
        reader.closed();
      }
      ASSERT_EQ(reader.state(), State::failed);
      EXPECT_EQ(reader.error(), c.kind) << reader.detail().toStdString();
      EXPECT_FALSE(reader.detail().isEmpty());
      // Refused for good: more bytes change nothing.
      EXPECT_EQ(reader.feed("0\r\n\r\n"), State::failed);
      // This holds also where body bytes came before the fault, such as the 0x80000 taken before
      // the second chunk size: a refused answer gives out no partial body.
      EXPECT_EQ(reader.bodySize(), 0);
    }
  }
}

// A server on this thread that answers each request with the given bytes,
// then closes or keeps the connection open.
class RawServer {
 public:
  RawServer() {
    // No port is given, so the system picks a free one and url() asks for it.
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
          // One buffer serves all connections, which works because fetch() waits for an answer
          // before the next request is sent. The blank line ends the wait, so a request body would
          // not be read first.
          request_ += s->readAll();
          if (!request_.contains("\r\n\r\n")) return;
          request_.clear();
          // Small writes, each out on its own, as a server streaming its answer.
          for (qsizetype at = 0; at < answer_.size(); at += piece_) {
            s->write(answer_.mid(at, piece_));
            s->flush();
          }
          // disconnectFromHost() lets pending bytes go out before it closes, so the client gets
          // the whole prepared answer and then the end.
          if (close_) s->disconnectFromHost();
        });
        // The signal comes from inside the socket's own code, so it must be deleted later and not
        // on the spot.
        QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      }
    });
  }
  // Takes effect from the next request on. `piece` must be positive, or the write loop does not
  // end.
  void answer(QByteArray bytes, bool close, qsizetype piece = 1 << 16) {
    answer_ = std::move(bytes);
    close_ = close;
    piece_ = piece;
  }
  QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/page").arg(server_.serverPort())); }

 private:
  QTcpServer server_;
  QByteArray request_;
  QByteArray answer_;
  bool close_ = false;
  qsizetype piece_ = 1 << 16;
};

rest::HttpOutcome fetch(const QUrl& url, qint64 cap, int timeoutMs = 10000) {
  rest::HttpRequest request;
  request.url = url;
  request.maxAnswerBytes = cap;
  // The server lives on this same thread, so a blocking wait on the future would stop it from
  // answering. Running the event loop moves both sides. The 5 seconds beyond the timeout leave the
  // sender time to report its own timeout first; with no result at all, a default outcome is
  // returned.
  QFuture<rest::HttpOutcome> f = rest::sendHttpAsync(request, timeoutMs);
  QElapsedTimer t;
  t.start();
  while (!f.isFinished() && t.elapsed() < timeoutMs + 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_TRUE(f.isFinished());
  return f.isFinished() && f.resultCount() > 0 ? f.result() : rest::HttpOutcome{};
}

TEST(HttpAnswerOnTheWire, ABigChunkedPageComesWholeAndTheConnectionIsKept) {
  RawServer server;
  const QByteArray body = page(8 << 20);
  // A full chunk takes 1007 bytes on the wire (3 hex digits, 1000 of data, two line ends), so
  // writes of 1500 keep cutting chunks at shifting places.
  server.answer(chunked(body, 1000), false, 1500);
  const int opened = rest::httpConnectionsOpened(server.url());
  for (int i = 0; i < 2; ++i) {
    const rest::HttpOutcome out = fetch(server.url(), rest::kDefaultMaxAnswerBytes);
    ASSERT_TRUE(out.ok()) << out.detail.toStdString();
    EXPECT_EQ(out.response.status, 200);
    EXPECT_TRUE(out.response.body == body);
  }
  // The count is compared with its value before the loop. One new connection for two fetches means
  // the second went over the first one's connection.
  EXPECT_EQ(rest::httpConnectionsOpened(server.url()) - opened, 1);
}

TEST(HttpAnswerOnTheWire, AHostileServerGetsATypedFailureLongBeforeTheDeadline) {
  for (const Hostile& c : kHostile) {
    SCOPED_TRACE(c.what);
    RawServer server;
    // The ones that are not cut short stay connected: the reader must not wait for more.
    server.answer(c.bytes, c.closeAfter, 777);
    QElapsedTimer t;
    t.start();
    // The deadline is 20 s and the limit checked below is 10 s, so a reader that waited for more
    // bytes until the timeout fails the test.
    const rest::HttpOutcome out = fetch(server.url(), kCap, 20000);
    EXPECT_LT(t.elapsed(), 10000);
    // `failure` stays general for a refused answer; the exact reason is in `answerError`.
    EXPECT_EQ(out.failure, rest::HttpOutcome::Failure::unknown) << out.detail.toStdString();
    EXPECT_EQ(out.answerError, c.kind) << out.detail.toStdString();
    EXPECT_TRUE(out.response.body.isEmpty());
  }
}

TEST(HttpAnswerOnTheWire, TheCapIsASettingOfTheCloudOptions) {
  EXPECT_EQ(CloudOptions{}.maxAnswerBytes, rest::kDefaultMaxAnswerBytes);
  const CloudOptions set = CloudOptions::fromJson(QJsonObject{{QStringLiteral("maxAnswerBytes"), 4096}});
  EXPECT_EQ(set.maxAnswerBytes, 4096);
  EXPECT_EQ(CloudOptions::fromJson(set.toJson()).maxAnswerBytes, 4096);
  // Negative, zero, fractional and text values each fall back to the default, so a bad setting
  // neither lifts the cap nor blocks all answers.
  for (const QJsonValue& bad : {QJsonValue(-1), QJsonValue(0), QJsonValue(1.5), QJsonValue(QStringLiteral("9"))})
    EXPECT_EQ(CloudOptions::fromJson(QJsonObject{{QStringLiteral("maxAnswerBytes"), bad}}).maxAnswerBytes,
              rest::kDefaultMaxAnswerBytes);
}

}  // namespace
}  // namespace pos::test
