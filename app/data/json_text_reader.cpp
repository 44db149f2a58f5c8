#include "data/json_text_reader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cstdint>
#include <cstring>

#include "data/app_exception.h"
#include "data/json_sql_value.h"

namespace pos {
namespace {

constexpr int kMaxDepth = 256;
// No number this program writes comes near it (a double's shortest text is
// 24 characters); a longer one is refused before it is gathered.
constexpr qsizetype kMaxNumberText = 400;

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

bool isNumberChar(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

// Where a plain run of a text ends: a quote, a backslash or a control byte.
// `high` gets the bytes of the run or'ed together (0x80: not all ASCII).
const char* plainRunEnd(const char* p, const char* end, unsigned& high) {
  unsigned any = 0;
  // Eight bytes at a time while none is a quote, a backslash or a control byte.
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  std::uint64_t highs = 0;
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    const std::uint64_t quote = w ^ (kOnes * '"');
    const std::uint64_t slash = w ^ (kOnes * '\\');
    // A byte is zero, or under 0x20, where the subtraction borrows into its
    // high bit while the byte's own high bit is clear.
    const std::uint64_t special =
        ((quote - kOnes) | (slash - kOnes) | (w - kOnes * 0x20)) & ~w & kHighs;
    if (special) {
      if constexpr (Q_BYTE_ORDER != Q_LITTLE_ENDIAN) break;
      // The lowest flag is exact (a borrow only flags bytes above a true
      // one): the run ends at that byte, the first in memory.
      const int n = __builtin_ctzll(special) / 8;
      highs |= w & ((std::uint64_t(1) << (8 * n)) - 1);
      high = (highs & kHighs) ? 0x80 : 0;
      return p + n;
    }
    highs |= w;
    p += 8;
  }
  if (highs & kHighs) any = 0x80;
  while (p < end) {
    const auto u = static_cast<unsigned char>(*p);
    if (u == '"' || u == '\\' || u < 0x20) break;
    any |= u;
    ++p;
  }
  high = any;
  return p;
}

void appendUtf8CodePoint(QByteArray& out, char32_t cp) {
  if (cp < 0x80) {
    out.append(char(cp));
  } else if (cp < 0x800) {
    out.append(char(0xC0 | (cp >> 6)));
    out.append(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.append(char(0xE0 | (cp >> 12)));
    out.append(char(0x80 | ((cp >> 6) & 0x3F)));
    out.append(char(0x80 | (cp & 0x3F)));
  } else {
    out.append(char(0xF0 | (cp >> 18)));
    out.append(char(0x80 | ((cp >> 12) & 0x3F)));
    out.append(char(0x80 | ((cp >> 6) & 0x3F)));
    out.append(char(0x80 | (cp & 0x3F)));
  }
}

// The escape after a backslash, appended to `out` as UTF-8.
//   take()            the next byte of the text (fails itself at the end);
//   takeUnicodeMark() takes "\u" when it comes next, else answers false;
//   fail()            throws.
// A surrogate pair becomes its code point; a lone half becomes U+FFFD.
template <class Take, class TakeUnicodeMark, class Fail>
void appendJsonEscape(QByteArray& out, Take&& take, TakeUnicodeMark&& takeUnicodeMark, Fail&& fail) {
  auto hex4 = [&] {
    char32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = take();
      v <<= 4;
      if (h >= '0' && h <= '9')
        v |= char32_t(h - '0');
      else if (h >= 'a' && h <= 'f')
        v |= char32_t(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F')
        v |= char32_t(h - 'A' + 10);
      else
        fail();
    }
    return v;
  };
  switch (take()) {
    case '"': out.append('"'); break;
    case '\\': out.append('\\'); break;
    case '/': out.append('/'); break;
    case 'b': out.append('\b'); break;
    case 'f': out.append('\f'); break;
    case 'n': out.append('\n'); break;
    case 'r': out.append('\r'); break;
    case 't': out.append('\t'); break;
    case 'u': {
      char32_t cp = hex4();
      while (cp >= 0xD800 && cp <= 0xDFFF) {
        if (cp > 0xDBFF || !takeUnicodeMark()) {
          cp = 0xFFFD;
          break;
        }
        const char32_t next = hex4();
        if (next >= 0xDC00 && next <= 0xDFFF) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (next - 0xDC00);
          break;
        }
        // A high half alone: the escape after it is a character of its own.
        appendUtf8CodePoint(out, 0xFFFD);
        cp = next;
      }
      appendUtf8CodePoint(out, cp);
      break;
    }
    default: fail();
  }
}

QString compactText(const QJsonValue& v) {
  const QJsonDocument doc = v.isArray() ? QJsonDocument(v.toArray()) : QJsonDocument(v.toObject());
  return QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
}

}  // namespace

bool isStrictUtf8(const char* text, qsizetype size) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const auto* end = p + size;
  while (p < end) {
    // Most texts are ASCII: eight bytes at a time.
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      if (word & 0x8080808080808080ULL) break;
      p += 8;
    }
    if (p == end) break;
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int n;
    char32_t cp;
    char32_t min;
    if ((c & 0xE0) == 0xC0) {
      n = 1, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3, cp = c & 0x07, min = 0x10000;
    } else {
      return false;
    }
    if (end - p <= n) return false;
    for (int i = 1; i <= n; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p += n + 1;
  }
  return true;
}

JsonReadErrors JsonReadErrors::message(const QString& message) {
  const auto fail = [message] { throw MessageException(message); };
  return JsonReadErrors{fail, fail};
}

JsonTextReader::JsonTextReader(JsonSource& source, JsonReadErrors errors, JsonReadLimits limits)
    : source_(&source), errors_(std::move(errors)), limits_(limits) {}

JsonTextReader::JsonTextReader(QByteArrayView text, JsonReadErrors errors, JsonReadLimits limits)
    : whole_(text), source_(&whole_), errors_(std::move(errors)), limits_(limits) {}

void JsonTextReader::fail() const {
  if (errors_.malformed) errors_.malformed();
  throw MessageException(QStringLiteral("Malformed JSON"));
}

void JsonTextReader::tooLarge() const {
  if (errors_.tooLarge) errors_.tooLarge();
  fail();
}

// Only when the piece is used up: the next one, or false at the end of text
// (the reader then stays where it was).
bool JsonTextReader::refill() {
  const QByteArrayView piece = source_->next();
  if (piece.isEmpty()) return false;
  base_ += end_ - begin_;
  begin_ = p_ = piece.data();
  end_ = begin_ + piece.size();
  return true;
}

bool JsonTextReader::skipSpace() {
  for (;;) {
    while (p_ < end_) {
      if (!isSpace(*p_)) return true;
      ++p_;
    }
    if (!refill()) return false;
  }
}

char JsonTextReader::peek() {
  // Compact text has no white space: most calls end here.
  if (p_ < end_ && !isSpace(*p_)) [[likely]]
    return *p_;
  if (!skipSpace()) fail();
  return *p_;
}

bool JsonTextReader::atEnd() { return !skipSpace(); }

char JsonTextReader::take() {
  if (p_ == end_ && !refill()) fail();
  return *p_++;
}

void JsonTextReader::expect(char c) {
  if (peek() != c) fail();
  ++p_;
}

bool JsonTextReader::beginObject() {
  expect('{');
  if (peek() != '}') return true;
  ++p_;
  return false;
}

bool JsonTextReader::beginArray() {
  expect('[');
  if (peek() != ']') return true;
  ++p_;
  return false;
}

bool JsonTextReader::more(char close) {
  const char c = peek();
  ++p_;
  if (c == ',') return true;
  if (c != close) fail();
  return false;
}

QString JsonTextReader::readKey() {
  QString key = QString::fromUtf8(readName());
  expect(':');
  return key;
}

// After a high surrogate's escape: "\u" next starts its low half. When the
// backslash ends its piece, the next piece tells; if no 'u' follows, that
// backslash was taken and starts the next escape (pendingEscape_).
bool JsonTextReader::takeUnicodeMark() {
  if (p_ == end_ && !refill()) return false;  // the text ends: the next take fails
  if (*p_ != '\\') return false;
  if (end_ - p_ >= 2) {
    if (p_[1] != 'u') return false;
    p_ += 2;
    return true;
  }
  ++p_;
  if (!refill()) fail();
  if (*p_ == 'u') {
    ++p_;
    return true;
  }
  pendingEscape_ = true;
  return false;
}

void JsonTextReader::escapeInto(QByteArray& out) {
  do {
    pendingEscape_ = false;
    appendJsonEscape(
        out, [this] { return take(); }, [this] { return takeUnicodeMark(); }, [this] { fail(); });
  } while (pendingEscape_);
}

const QByteArray& JsonTextReader::readUtf8() {
  expect('"');
  QByteArray& out = scratch_;
  out.resize(0);
  for (;;) {
    unsigned high = 0;
    const char* q = plainRunEnd(p_, end_, high);
    out.append(p_, q - p_);
    p_ = q;
    if (out.size() > limits_.maxValue) tooLarge();
    if (q == end_) {
      if (!refill()) fail();  // cut short
      continue;
    }
    const char c = *p_++;
    if (c == '"') break;
    if (c != '\\') fail();  // a raw control character
    escapeInto(out);
  }
  if (!isStrictUtf8(out.constData(), out.size())) fail();
  return out;
}

QByteArrayView JsonTextReader::readName() {
  if (peek() != '"') fail();
  return textHere();
}

// The text that starts at the quote under p_.
QByteArrayView JsonTextReader::textHere() {
  const char* from = p_ + 1;
  unsigned high = 0;
  const char* q = plainRunEnd(from, end_, high);
  if (q < end_ && *q == '"') {
    const qsizetype n = q - from;
    if (n > limits_.maxValue) tooLarge();
    if ((high & 0x80) && !isStrictUtf8(from, n)) fail();
    p_ = q + 1;
    return QByteArrayView(from, n);
  }
  return readUtf8();
}

void JsonTextReader::literal(const char* word) {
  for (const char* w = word; *w; ++w)
    if (take() != *w) fail();
}

QByteArrayView JsonTextReader::numberText() {
  const char* from = p_;
  const char* q = from;
  while (q < end_ && isNumberChar(*q)) ++q;
  p_ = q;
  if (q < end_) {
    if (q - from > kMaxNumberText) fail();
    return QByteArrayView(from, q - from);
  }
  // The number may go on in the next piece.
  number_.resize(0);
  number_.append(from, q - from);
  while (refill()) {
    q = p_;
    while (q < end_ && isNumberChar(*q)) ++q;
    number_.append(p_, q - p_);
    p_ = q;
    if (number_.size() > kMaxNumberText) fail();
    if (q < end_) break;
  }
  if (number_.size() > kMaxNumberText) fail();
  return number_;
}

QVariant JsonTextReader::readNumber() {
  const QByteArrayView text = numberText();
  // Most numbers are short integers: read here, the rest by the codec.
  if (text.size() > 0 && text.size() <= 18) {
    const char* p = text.data();
    const char* end = p + text.size();
    const bool minus = *p == '-';
    if (minus) ++p;
    if (p < end && (*p != '0' || end - p == 1)) {
      qint64 n = 0;
      const char* q = p;
      while (q < end && *q >= '0' && *q <= '9') n = n * 10 + (*q++ - '0');
      if (q == end) return qlonglong(minus ? -n : n);
    }
  }
  QVariant v = sqlValueFromJsonNumber(text.data(), text.data() + text.size());
  if (!v.isValid()) fail();
  return v;
}

QVariant JsonTextReader::readSqlValue() {
  switch (peek()) {
    case '"': return QString::fromUtf8(textHere());
    case 't': literal("true"); return true;
    case 'f': literal("false"); return false;
    case 'n': literal("null"); return {};
    case '[':
    case '{': {
      // Rare (a JSON column): kept as Qt writes its compact text.
      qint64 size = 0;
      return compactText(nestedValue(1, size));
    }
    default: return readNumber();
  }
}

QJsonValue JsonTextReader::nestedValue(int depth, qint64& size) {
  if (depth > kMaxDepth) fail();
  const qint64 budget = limits_.maxValue / 8;
  if (++size > budget) tooLarge();
  switch (peek()) {
    case '"': {
      const QByteArrayView s = textHere();
      size += s.size() / 8;
      if (size > budget) tooLarge();
      return QString::fromUtf8(s);
    }
    case '{': {
      QJsonObject o;
      if (!beginObject()) return o;
      do {
        const QString key = readKey();
        o.insert(key, nestedValue(depth + 1, size));
      } while (moreMembers());
      return o;
    }
    case '[': {
      QJsonArray a;
      if (!beginArray()) return a;
      do a.append(nestedValue(depth + 1, size));
      while (moreItems());
      return a;
    }
    case 't': literal("true"); return true;
    case 'f': literal("false"); return false;
    case 'n': literal("null"); return QJsonValue(QJsonValue::Null);
    default: {
      const QVariant v = readNumber();
      if (v.typeId() == QMetaType::LongLong) return QJsonValue(qint64(v.toLongLong()));
      return QJsonValue(v.toDouble());
    }
  }
}

void JsonTextReader::skipValue() { skipNested(0); }

void JsonTextReader::skipNested(int depth) {
  if (depth > kMaxDepth) fail();
  switch (peek()) {
    case '"': textHere(); return;
    case '{':
      if (!beginObject()) return;
      do {
        if (peek() != '"') fail();
        readName();
        expect(':');
        skipNested(depth + 1);
      } while (moreMembers());
      return;
    case '[':
      if (!beginArray()) return;
      do skipNested(depth + 1);
      while (moreItems());
      return;
    case 't': literal("true"); return;
    case 'f': literal("false"); return;
    case 'n': literal("null"); return;
    default: readNumber(); return;
  }
}

}  // namespace pos
