/*
 * Parses one HTTP/1.x answer from bytes that arrive in pieces of any size. feed() moves through
 * phases: the head chooses how the body ends (a length, chunks or the closing of the connection),
 * and the later phases consume bytes until finish() or fail(). Unfinished text waits in head_,
 * which serves first the head and then the chunk lines. The caller feeds each read, reports the
 * end of the connection through closed(), and asks reusable() before sending another request on
 * it.
 */
#include "cloud/rest/http_answer_reader.h"

#include <algorithm>
#include <limits>

namespace pos::rest {
namespace {

constexpr ErrorKindText kTexts[] = {{"badHead", ""},      {"headTooLarge", ""}, {"badLength", ""},
                                    {"bodyTooLarge", ""}, {"badChunk", ""},     {"truncated", ""}};
constexpr ErrorKindTable kTable{"HttpAnswerError", kTexts};

bool isSpace(char c) { return c == ' ' || c == '\t'; }

// Also drops a trailing '\r', since lines are split at '\n' alone.
QByteArrayView trimmed(QByteArrayView v) {
  while (!v.isEmpty() && isSpace(v.front())) v = v.sliced(1);
  while (!v.isEmpty() && (isSpace(v.back()) || v.back() == '\r')) v.chop(1);
  return v;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decimal digits only; none when empty or not digits; max()+1 saturates past the range.
std::optional<qint64> decimal(QByteArrayView v) {
  if (v.isEmpty()) return std::nullopt;
  qint64 n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    // Tested before multiplying, so n cannot overflow. For 9223372036854775808 the last step has n
    // = 922337203685477580 against a limit of 922337203685477579, and the maximum is returned; a
    // last digit of 7 still fits.
    if (n > (std::numeric_limits<qint64>::max() - (c - '0')) / 10) return std::numeric_limits<qint64>::max();
    n = n * 10 + (c - '0');
  }
  return n;
}

QString bytesText(qint64 n) { return QString::number(n) + QStringLiteral(" bytes"); }

}  // namespace

const ErrorKindTable& errorKindTable(HttpAnswerError) { return kTable; }

// A cap of zero or less means the default cap, not "no body" or "no limit".
HttpAnswerReader::HttpAnswerReader(bool headRequest, qint64 maxBodyBytes)
    : headRequest_(headRequest), maxBody_(maxBodyBytes > 0 ? maxBodyBytes : kDefaultMaxAnswerBytes) {}

// The partial body is dropped, and later calls of feed() and closed() just return the failed
// state.
HttpAnswerReader::State HttpAnswerReader::fail(HttpAnswerError kind, QString detail) {
  state_ = State::failed;
  error_ = kind;
  detail_ = std::move(detail);
  body_.clear();
  return state_;
}

HttpAnswerReader::State HttpAnswerReader::finish() {
  phase_ = Phase::done;
  state_ = State::complete;
  head_.clear();
  return state_;
}

// The connection can carry another answer only if this one's end was marked in the bytes
// themselves and nothing followed it. Extra bytes would be read as the start of the next answer.
bool HttpAnswerReader::reusable() const {
  return state_ == State::complete && http11_ && framed_ && !closeAsked_ && extra_ == 0;
}

HttpAnswerReader::State HttpAnswerReader::feed(QByteArrayView in) {
  while (state_ == State::reading && !in.isEmpty()) {
    switch (phase_) {
      case Phase::head:
        if (!readHead(in)) return state_;
        break;
      case Phase::fixed: {
        // Takes no more than the body still lacks; what is left of the read stays in the view and
        // is counted as extra.
        const qsizetype n = static_cast<qsizetype>(std::min<qint64>(remaining_, in.size()));
        if (!appendBody(in.first(n))) return state_;
        in = in.sliced(n);
        remaining_ -= n;
        if (remaining_ == 0) finish();
        break;
      }
      case Phase::chunkSize: {
        std::optional<QByteArray> line;
        if (!readLine(in, kMaxChunkLineBytes, line)) return state_;
        // No line yet means that its end has not arrived: the part is kept and the phase stays.
        if (line && !chunkSizeFrom(*line)) return state_;
        break;
      }
      case Phase::chunkData: {
        const qsizetype n = static_cast<qsizetype>(std::min<qint64>(remaining_, in.size()));
        if (!appendBody(in.first(n))) return state_;
        in = in.sliced(n);
        remaining_ -= n;
        if (remaining_ == 0) {
          phase_ = Phase::chunkEnd;
          crlfSeen_ = 0;
        }
        break;
      }
      case Phase::chunkEnd:
        // Checked one byte at a time, as the '\r' and '\n' may come in different reads.
        if (in.front() != (crlfSeen_ == 0 ? '\r' : '\n'))
          return fail(HttpAnswerError::badChunk, QStringLiteral("No line end after a chunk's data"));
        in = in.sliced(1);
        if (++crlfSeen_ == 2) phase_ = Phase::chunkSize;
        break;
      case Phase::trailers: {
        std::optional<QByteArray> line;
        if (!readLine(in, kMaxChunkLineBytes, line)) return state_;
        if (!line) break;
        // An empty line ends the trailers and the answer. The other trailer lines are only
        // counted, not added to the headers.
        if (line->isEmpty()) {
          finish();
          break;
        }
        // Adds back the two bytes of the line end that readLine removed.
        trailerBytes_ += line->size() + 2;
        if (trailerBytes_ > kMaxHeadBytes)
          return fail(HttpAnswerError::headTooLarge, QStringLiteral("The trailers pass ") + bytesText(kMaxHeadBytes));
        break;
      }
      case Phase::toClose:
        // Only closed() can complete this phase, since no byte marks the end of the body.
        if (!appendBody(in)) return state_;
        in = {};
        break;
      case Phase::done:
        break;
    }
  }
  // Also counts bytes fed in later calls, after the answer was complete.
  if (state_ == State::complete) extra_ += in.size();
  return state_;
}

HttpAnswerReader::State HttpAnswerReader::closed() {
  if (state_ != State::reading) return state_;
  // Here the close is the normal end of the body; in the other phases something is still owed.
  if (phase_ == Phase::toClose) return finish();
  return fail(HttpAnswerError::truncated,
              phase_ == Phase::head ? QStringLiteral("The connection closed before the answer's head was complete")
                                    : QStringLiteral("The connection closed before the answer was complete (") +
                                          bytesText(body_.size()) + QStringLiteral(" of the body read)"));
}

bool HttpAnswerReader::appendBody(QByteArrayView part) {
  // Compared by subtraction: the body never exceeds the cap, so the difference is not negative and
  // no sum can overflow.
  if (part.size() > maxBody_ - body_.size()) {
    fail(HttpAnswerError::bodyTooLarge, QStringLiteral("The answer's body passes ") + bytesText(maxBody_));
    return false;
  }
  body_.append(part);
  return true;
}

// Returns false only on failure. True with line unset means the text so far is held in head_ for
// the next read.
bool HttpAnswerReader::readLine(QByteArrayView& in, qsizetype cap, std::optional<QByteArray>& line) {
  const qsizetype nl = in.indexOf('\n');
  const qsizetype take = nl < 0 ? in.size() : nl;
  // Tested before appending, so a line without an end cannot grow head_ past the cap.
  if (head_.size() + take > cap) {
    fail(HttpAnswerError::badChunk, QStringLiteral("A chunk line passes ") + bytesText(cap));
    return false;
  }
  head_.append(in.first(take));
  if (nl < 0) {
    in = {};
    return true;
  }
  in = in.sliced(nl + 1);
  if (head_.endsWith('\r')) head_.chop(1);
  line = std::exchange(head_, QByteArray());
  return true;
}

bool HttpAnswerReader::chunkSizeFrom(const QByteArray& line) {
  QByteArrayView size = QByteArrayView(line);
  // Anything after ';' is a chunk extension and is ignored.
  if (const qsizetype semi = size.indexOf(';'); semi >= 0) size = size.first(semi);
  size = trimmed(size);
  if (size.isEmpty()) {
    fail(HttpAnswerError::badChunk, QStringLiteral("An empty chunk size"));
    return false;
  }
  qint64 n = 0;
  bool past = false;
  for (char c : size) {
    const int d = hexValue(c);
    if (d < 0) {
      fail(HttpAnswerError::badChunk, QStringLiteral("A chunk size that is not hex: ") +
                                          QString::fromLatin1(line.left(40).toPercentEncoding(" ;=")));
      return false;
    }
    // Checked before the shift: a size past the cap stays past it, whatever its digits.
    if (n > (maxBody_ >> 4)) past = true;
    // "1A" gives 1, then 1 * 16 + 10 = 26. Once past the cap n stands still, but the loop goes on
    // so that a bad digit is still reported as such.
    if (!past) n = (n << 4) | d;
  }
  if (past || n > maxBody_ - body_.size()) {
    fail(HttpAnswerError::bodyTooLarge,
         QStringLiteral("A chunk size of %1 hex digits takes the body past ").arg(size.size()) + bytesText(maxBody_));
    return false;
  }
  // A chunk of size zero is the last one; trailers or the closing empty line follow.
  if (n == 0) {
    phase_ = Phase::trailers;
  } else {
    remaining_ = n;
    phase_ = Phase::chunkData;
  }
  return true;
}

bool HttpAnswerReader::readHead(QByteArrayView& in) {
  // Only the new bytes are searched, with three before them for a split "\r\n\r\n".
  const qsizetype before = head_.size();
  // The cap plus the four bytes of the terminator, so a huge read cannot fill head_ further.
  // Earlier calls left at most the cap, so room is positive.
  const qsizetype room = kMaxHeadBytes + 4 - before;
  head_.append(in.first(std::min<qsizetype>(in.size(), room)));
  // With 10 bytes held before this read and the terminator found at 20, the first 14 bytes of the
  // read belong to the head.
  const qsizetype end = head_.indexOf("\r\n\r\n", std::max<qsizetype>(0, headScanned_ - 3));
  if (end < 0) {
    if (head_.size() > kMaxHeadBytes) {
      fail(HttpAnswerError::headTooLarge, QStringLiteral("The answer's head passes ") + bytesText(kMaxHeadBytes));
      return false;
    }
    headScanned_ = head_.size();
    in = {};
    return true;
  }
  // What follows the head in this read is the body's.
  in = in.sliced(end + 4 - before);
  const QByteArray head = head_.left(end);
  head_.clear();
  headScanned_ = 0;

  const QList<QByteArray> lines = head.split('\n');
  const QByteArray first = lines.value(0);
  // The shortest accepted line is "HTTP/1.1 200", 12 characters: a space at index 8 and the code
  // at 9 to 11. A reason needs a space before it.
  const QByteArrayView statusLine = trimmed(first);
  // "HTTP/1.x SSS reason"
  if (!statusLine.startsWith("HTTP/1.") || statusLine.size() < 12 || statusLine[8] != ' ' ||
      (statusLine.size() > 12 && statusLine[12] != ' ')) {
    fail(HttpAnswerError::badHead, QStringLiteral("No HTTP/1.x status line"));
    return false;
  }
  const std::optional<qint64> status = decimal(statusLine.sliced(9, 3));
  if (!status || *status < 100 || *status > 599) {
    fail(HttpAnswerError::badHead, QStringLiteral("No status code in the status line"));
    return false;
  }
  status_ = static_cast<int>(*status);
  http11_ = statusLine.startsWith("HTTP/1.1");
  // Reset for each head, because an interim answer brings this method back for the next one.
  headers_.clear();
  closeAsked_ = false;
  std::optional<qint64> length;
  bool chunked = false;
  bool encoded = false;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArrayView line = trimmed(lines[i]);
    const qsizetype colon = line.indexOf(':');
    // A line with no colon or no name before it is skipped, not treated as an error.
    if (colon <= 0) continue;
    const QByteArray name = trimmed(line.first(colon)).toByteArray().toLower();
    const QByteArray value = trimmed(line.sliced(colon + 1)).toByteArray();
    headers_.append({name, value});
    if (name == "content-length") {
      const std::optional<qint64> n = decimal(value);
      // Repeated lengths are accepted when equal. 5 and then 6 would leave the end of the body in
      // doubt, so it fails.
      if (!n || (length && *length != *n)) {
        fail(HttpAnswerError::badLength, QStringLiteral("A Content-Length that is not one number"));
        return false;
      }
      length = n;
    } else if (name == "transfer-encoding") {
      encoded = true;
      // Chunked is the last coding when the body is framed by chunks.
      chunked = value.toLower().trimmed().endsWith("chunked");
    } else if (name == "connection") {
      if (value.toLower().contains("close")) closeAsked_ = true;
    }
  }
  // An interim answer (100 Continue and the like): the real one follows.
  if (status_ >= 100 && status_ < 200 && status_ != 101) {
    // The phase is still head, so feed() goes on with the next head, even within the same read.
    headers_.clear();
    return true;
  }
  // These answers have no body, whatever length they state; a HEAD answer may give the size a GET
  // would have. After 101 the connection speaks another protocol, so it is not framed.
  if (headRequest_ || status_ == 204 || status_ == 304 || status_ == 101) {
    framed_ = status_ != 101;
    finish();
    return true;
  }
  if (encoded) {
    // The coding frames the body; a length beside it does not count.
    framed_ = chunked;
    phase_ = chunked ? Phase::chunkSize : Phase::toClose;
    return true;
  }
  if (length) {
    // Refused on the stated length, before any of the body is stored.
    if (*length > maxBody_) {
      fail(HttpAnswerError::bodyTooLarge,
           QStringLiteral("A body of ") + bytesText(*length) + QStringLiteral(" passes ") + bytesText(maxBody_));
      return false;
    }
    framed_ = true;
    // Reserved up to a bound: a length alone does not make the memory taken.
    body_.reserve(static_cast<qsizetype>(std::min<qint64>(*length, qint64{16} << 20)));
    remaining_ = *length;
    // An empty body must finish here: the fixed phase runs only when more bytes arrive, and none
    // are due.
    if (remaining_ == 0) finish();
    else phase_ = Phase::fixed;
    return true;
  }
  // With neither a coding nor a length, the body runs until the connection closes.
  phase_ = Phase::toClose;
  return true;
}

}  // namespace pos::rest
