#pragma once
// Reads one HTTP/1.1 answer as its bytes arrive, in time linear in its size:
// every byte is looked at a bounded number of times and the body is copied
// once, whatever the number of reads or chunks it comes in.
//
// A server is not trusted: the head, every chunk-size and trailer line and the
// body have caps, a length or chunk size is read as digits checked against the
// cap before any arithmetic, and an answer that breaks the framing or passes a
// cap is refused with its kind at the first byte that shows it, never read on.
// One reader per answer; not thread-safe (the network thread's).

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>
#include <utility>

#include "data/error_kind.h"

namespace pos::rest {

// Why an answer was refused.
enum class HttpAnswerError {
  badHead,       // no HTTP/1.x status line, or a malformed head
  headTooLarge,  // the head, or the trailers, pass kMaxHeadBytes
  badLength,     // Content-Length not a number, or two that differ
  bodyTooLarge,  // the body (declared, a chunk size, or received) passes the cap
  badChunk,      // a chunk size that is not hex, a line too long, no CRLF after a chunk
  truncated,     // the connection closed before the answer was complete
};
const ErrorKindTable& errorKindTable(HttpAnswerError);

// The default cap on a body: a whole collection read in one answer (the
// catalogue pull) is the largest the program asks for, at most about 2 KiB a
// product as the REST interface writes it: under 200 MiB for a hundred
// thousand products.
inline constexpr qint64 kDefaultMaxAnswerBytes = qint64{512} << 20;
inline constexpr qsizetype kMaxHeadBytes = 64 * 1024;
inline constexpr qsizetype kMaxChunkLineBytes = 4096;

class HttpAnswerReader {
 public:
  enum class State { reading, complete, failed };

  // headRequest: the answer has no body whatever its head says.
  explicit HttpAnswerReader(bool headRequest = false, qint64 maxBodyBytes = kDefaultMaxAnswerBytes);

  // Takes the bytes that came next; gives the state after them. Bytes past a
  // complete answer are not part of it (extraBytes()).
  State feed(QByteArrayView bytes);
  // The peer closed the connection: a body that runs to the close is complete
  // then, anything else still reading is truncated.
  State closed();

  State state() const { return state_; }
  std::optional<HttpAnswerError> error() const { return error_; }
  // Why it failed, in a few words (for logs).
  const QString& detail() const { return detail_; }

  int status() const { return status_; }
  // Names lower-cased, values trimmed, in order.
  const QList<QPair<QByteArray, QByteArray>>& headers() const { return headers_; }
  QByteArray takeBody() { return std::exchange(body_, QByteArray()); }
  qint64 bodySize() const { return body_.size(); }
  // Bytes that came after the complete answer.
  qint64 extraBytes() const { return extra_; }
  // Complete, HTTP/1.1, framed by its length or chunks, no "Connection:
  // close" and nothing after it: the connection can carry the next request.
  bool reusable() const;

 private:
  enum class Phase { head, fixed, chunkSize, chunkData, chunkEnd, trailers, toClose, done };

  State fail(HttpAnswerError kind, QString detail);
  State finish();
  // Each takes what it can from `in` (advancing it); false when it failed.
  bool readHead(QByteArrayView& in);
  bool readLine(QByteArrayView& in, qsizetype cap, std::optional<QByteArray>& line);
  bool appendBody(QByteArrayView part);
  bool chunkSizeFrom(const QByteArray& line);

  bool headRequest_;
  qint64 maxBody_;
  State state_ = State::reading;
  Phase phase_ = Phase::head;
  std::optional<HttpAnswerError> error_;
  QString detail_;

  QByteArray head_;  // the head (and a line being read) until its end comes
  qsizetype headScanned_ = 0;
  qsizetype trailerBytes_ = 0;
  int status_ = 0;
  bool http11_ = false;
  bool closeAsked_ = false;
  bool framed_ = false;
  QList<QPair<QByteArray, QByteArray>> headers_;
  qint64 remaining_ = 0;  // of the fixed body, or of the current chunk
  int crlfSeen_ = 0;      // of the CRLF after a chunk's data
  QByteArray body_;
  qint64 extra_ = 0;
};

}  // namespace pos::rest
