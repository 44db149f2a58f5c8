#include "data/json_text_reader.h"

#include <QByteArrayView>
#include <QJsonDocument>
#include <cctype>
#include <cstring>

#include "data/app_exception.h"
#include "data/json_escape.h"
#include "data/json_sql_value.h"

namespace pos {
namespace {

constexpr int kMaxDepth = 256;

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

}  // namespace

JsonTextReader::JsonTextReader(const QByteArray& text, QString invalid)
    : begin_(text.constData()), p_(begin_), end_(begin_ + text.size()), invalid_(std::move(invalid)) {}

void JsonTextReader::fail() const { throw MessageException(invalid_); }

char JsonTextReader::peek() {
  while (p_ < end_ && isSpace(*p_)) ++p_;
  if (p_ == end_) fail();
  return *p_;
}

bool JsonTextReader::atEnd() {
  while (p_ < end_ && isSpace(*p_)) ++p_;
  return p_ == end_;
}

char JsonTextReader::take() {
  if (p_ == end_) fail();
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
  const QByteArray& k = readUtf8();
  QString key = QString::fromUtf8(k);
  expect(':');
  return key;
}

const QByteArray& JsonTextReader::readUtf8() {
  expect('"');
  QByteArray& out = scratch_;
  out.resize(0);
  for (;;) {
    const char* q = p_;
    while (q < end_) {
      const auto u = static_cast<unsigned char>(*q);
      if (u == '"' || u == '\\' || u < 0x20) break;
      ++q;
    }
    out.append(p_, q - p_);
    p_ = q;
    const char c = take();
    if (c == '"') break;
    if (c != '\\') fail();  // a raw control character, or the text ends
    appendJsonEscape(
        out, [this] { return take(); },
        [this] {
          if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
          p_ += 2;
          return true;
        },
        [this] { fail(); });
  }
  if (!QByteArrayView(out).isValidUtf8()) fail();
  return out;
}

void JsonTextReader::skipString() {
  expect('"');
  for (;;) {
    while (p_ < end_) {
      const auto u = static_cast<unsigned char>(*p_);
      if (u == '"' || u == '\\' || u < 0x20) break;
      ++p_;
    }
    const char c = take();
    if (c == '"') return;
    if (c != '\\') fail();
    const char e = take();
    if (e == 'u') {
      for (int i = 0; i < 4; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(take()))) fail();
    } else if (!std::strchr("\"\\/bfnrt", e) || e == 0) {
      fail();
    }
  }
}

QByteArrayView JsonTextReader::readName() {
  // Names without escapes are read in place.
  if (peek() == '"') {
    const char* from = p_ + 1;
    const char* q = from;
    while (q < end_) {
      const auto u = static_cast<unsigned char>(*q);
      if (u == '"' || u == '\\' || u < 0x20) break;
      ++q;
    }
    if (q < end_ && *q == '"' && QByteArrayView(from, q - from).isValidUtf8()) {
      p_ = q + 1;
      return QByteArrayView(from, q - from);
    }
  }
  return readUtf8();
}

void JsonTextReader::literal(const char* word) {
  for (const char* w = word; *w; ++w)
    if (take() != *w) fail();
}

std::pair<const char*, const char*> JsonTextReader::numberText() {
  const char* from = p_;
  while (p_ < end_) {
    const char c = *p_;
    if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E')
      ++p_;
    else
      break;
  }
  return {from, p_};
}

QVariant JsonTextReader::readSqlValue() {
  switch (peek()) {
    case '"': return QString::fromUtf8(readUtf8());
    case 't': literal("true"); return true;
    case 'f': literal("false"); return false;
    case 'n': literal("null"); return {};
    case '[':
    case '{': {
      // Rare (a JSON column): Qt writes the compact text, as before.
      const char* from = p_;
      skipValue();
      const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromRawData(from, p_ - from));
      if (doc.isNull()) fail();
      return QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
    }
    default: {
      const auto [from, to] = numberText();
      QVariant v = sqlValueFromJsonNumber(from, to);
      if (!v.isValid()) fail();
      return v;
    }
  }
}

void JsonTextReader::skipValue() { skipNested(0); }

void JsonTextReader::skipNested(int depth) {
  if (depth > kMaxDepth) fail();
  switch (peek()) {
    case '"': skipString(); return;
    case '{':
      if (!beginObject()) return;
      do {
        skipString();
        expect(':');
        skipNested(depth + 1);
      } while (more('}'));
      return;
    case '[':
      if (!beginArray()) return;
      do skipNested(depth + 1);
      while (more(']'));
      return;
    case 't': literal("true"); return;
    case 'f': literal("false"); return;
    case 'n': literal("null"); return;
    default: {
      const auto [from, to] = numberText();
      if (!sqlValueFromJsonNumber(from, to).isValid()) fail();
    }
  }
}

}  // namespace pos
