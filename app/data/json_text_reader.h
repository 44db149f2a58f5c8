#pragma once
// The one strict reader of JSON text, a token at a time, for documents too
// big to become a QJsonDocument: a store snapshot held in memory, or a store
// file as it inflates. The text comes from a JsonSource a piece at a time;
// a token may be cut anywhere between two pieces. Nothing is copied but the
// value being read, and a text or member name that lies whole in one piece
// is not even copied.
//
// Values come out as the codec of data/json_sql_value.h gives them, so a
// row read here binds exactly as one read through QJsonValue: an integer
// literal that fits in qint64 stays a qlonglong (never a double), any other
// finite number is a double, a text a QString, true/false a bool, an array or
// object its compact JSON text. Texts are strict UTF-8 (no overlong forms, no
// surrogates), skipped ones too.
//
// Malformed text, and text past the limits, throw what the caller's
// JsonReadErrors throw; so does a source that fails. A reader and its source
// belong to one thread.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVariant>
#include <functional>
#include <limits>
#include <utility>

class QJsonValue;

namespace pos {

// Where the reader gets its text: the next piece, empty at the end of the
// text. A piece stays valid until the next call. A source that fails throws.
class JsonSource {
 public:
  virtual ~JsonSource() = default;
  virtual QByteArrayView next() = 0;
};

// A text held in memory: one piece.
class JsonBufferSource final : public JsonSource {
 public:
  explicit JsonBufferSource(QByteArrayView text) : text_(text) {}
  QByteArrayView next() override { return std::exchange(text_, QByteArrayView()); }

 private:
  QByteArrayView text_;
};

// What the reader throws; each function must throw.
struct JsonReadErrors {
  std::function<void()> malformed;  // not JSON, cut short, or something after the end
  std::function<void()> tooLarge;   // a value past JsonReadLimits
  // MessageException(message) for both.
  static JsonReadErrors message(const QString& message);
};

struct JsonReadLimits {
  // The most UTF-8 bytes of one text, and the most one nested value (an
  // array or object read as a value) may take: a text's bytes count an
  // eighth each, every value inside one. A small gzip stream can inflate to
  // gigabytes, so a reader of one sets this.
  qint64 maxValue = std::numeric_limits<qint64>::max();
};

// Strict UTF-8, as the reader takes it: no overlong forms, no surrogates,
// nothing above U+10FFFF.
bool isStrictUtf8(const char* text, qsizetype size);

class JsonTextReader {
 public:
  // `source` must outlive the reader.
  JsonTextReader(JsonSource& source, JsonReadErrors errors, JsonReadLimits limits = {});
  // A text in memory, read in place: it must outlive the reader.
  JsonTextReader(QByteArrayView text, JsonReadErrors errors, JsonReadLimits limits = {});
  JsonTextReader(const JsonTextReader&) = delete;
  JsonTextReader& operator=(const JsonTextReader&) = delete;

  // The next character that is not white space; malformed at the end.
  char peek();
  // True when only white space is left (garbage after the end: false).
  bool atEnd();
  // Takes the next character, which must be `c`.
  void expect(char c);

  // Objects and arrays: begin takes the bracket and tells whether a first
  // entry follows; more() takes the separator after an entry and tells
  // whether another follows (false: the closing '}' or ']' was taken).
  bool beginObject();
  bool beginArray();
  bool moreMembers() { return more('}'); }
  bool moreItems() { return more(']'); }
  // A member name and its colon.
  QString readKey();
  // The UTF-8 bytes of a text value, escapes resolved; valid until the next read.
  const QByteArray& readUtf8();
  // The same for a member name, in place in the piece when it lies whole in
  // it without an escape; valid until the next read.
  QByteArrayView readName();

  // Any value, as the SQLite side takes it (see above).
  QVariant readSqlValue();
  // Any value, its grammar, UTF-8 and limits checked, dropped.
  void skipValue();

  // How many bytes of the text were taken before the next token (after
  // peek(): where it starts). A text in memory can be read again from
  // there by a reader of text.sliced(position).
  qint64 position() const { return base_ + (p_ - begin_); }

 private:
  [[noreturn]] void fail() const;
  [[noreturn]] void tooLarge() const;
  bool refill();
  bool skipSpace();
  bool more(char close);
  QByteArrayView textHere();
  char take();
  bool takeUnicodeMark();
  void escapeInto(QByteArray& out);
  void literal(const char* word);
  QByteArrayView numberText();
  QVariant readNumber();
  void skipNested(int depth);
  QJsonValue nestedValue(int depth, qint64& size);

  JsonBufferSource whole_{QByteArrayView()};
  JsonSource* source_;
  JsonReadErrors errors_;
  JsonReadLimits limits_;
  const char* begin_ = nullptr;  // the current piece
  const char* p_ = nullptr;
  const char* end_ = nullptr;
  qint64 base_ = 0;  // bytes of the pieces before this one
  bool pendingEscape_ = false;
  QByteArray scratch_;
  QByteArray number_;
};

}  // namespace pos
