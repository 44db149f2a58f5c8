#pragma once
// A strict reader of JSON text held in memory, one token at a time, for
// documents too big to become a QJsonDocument (a store snapshot of a million
// sale lines). Nothing of the text is copied but the value being read.
//
// Values come out as the codec of data/json_sql_value.h gives them, so a
// row read here binds exactly as one read through QJsonValue: an integer
// literal that fits in qint64 stays a qlonglong (never a double), any other
// number is a double, a text a QString, true/false a bool, an array or object
// its compact JSON text. Malformed text throws MessageException(`invalid`).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVariant>

namespace pos {

class JsonTextReader {
 public:
  // `text` is read in place: it must outlive the reader.
  JsonTextReader(const QByteArray& text, QString invalid);

  // The next character that is not white space; throws at the end.
  char peek();
  // True when only white space is left.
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
  // The same for a member name, in place in the text when it has no escape.
  QByteArrayView readName();

  // Any value, as the SQLite side takes it (see above).
  QVariant readSqlValue();
  // Any value, its grammar checked, dropped (texts skipped unread: their
  // UTF-8 is not checked).
  void skipValue();

  // Where the next token starts, to come back to it with seek().
  qsizetype position() const { return qsizetype(p_ - begin_); }
  void seek(qsizetype at) { p_ = begin_ + at; }

 private:
  [[noreturn]] void fail() const;
  bool more(char close);
  char take();
  void literal(const char* word);
  void skipString();
  std::pair<const char*, const char*> numberText();
  void skipNested(int depth);

  const char* begin_;
  const char* p_;
  const char* end_;
  QString invalid_;
  QByteArray scratch_;
};

}  // namespace pos
