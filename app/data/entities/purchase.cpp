/*
 * Converts purchases and their lines between rows, cloud documents, models and entities, and
 * searches and sorts them. A row stores its lines as one JSON text, a document as a list of maps,
 * and readPurchase accepts both. For the text there is a fast path: PlainJson walks it without
 * building a JSON tree, first trying the exact layout that toJsonText writes, then the same keys
 * in another order or with blanks. Whatever that path refuses goes to the full decoder in
 * readPurchase, so a refusal means "read it the slow way" and not that the text is bad.
 */
#include "data/entities/purchase.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <QVariantList>
#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>
#include <type_traits>

#include "data/entities/purchase_lines_utf8.h"
#include "data/entities/record_reader.h"
#include "data/row_keys.h"
#include "data/utf8_text.h"

namespace pos {

namespace {

// Used in both directions between model and entity. The moving Purchase::fromModel does not go
// through it, so a new line field has to be added there as well.
template <typename From, typename To>
void copyLine(const From& f, To& t) {
  t.productId = f.productId;
  t.name = f.name;
  t.quantity = f.quantity;
  t.purchaseCost = f.purchaseCost;
  t.stockBefore = f.stockBefore;
  t.stockAfter = f.stockAfter;
  t.originalCost = f.originalCost;
}

// Leaves out the lines, whose element types differ; each caller converts them on its own. The
// moving Purchase::fromModel repeats this list by hand.
template <typename From, typename To>
void copyHeader(const From& f, To& t) {
  t.id = f.id;
  t.createdById = f.createdById;
  t.kind = f.kind;
  t.sourcePurchaseId = f.sourcePurchaseId;
  t.sourcePurchaseNumber = f.sourcePurchaseNumber;
  t.purchaseNumber = f.purchaseNumber;
  t.supplierName = f.supplierName;
  t.supplierInvoice = f.supplierInvoice;
  t.paidAmount = f.paidAmount;
  t.paymentMethod = f.paymentMethod;
  t.notes = f.notes;
  t.totalAmount = f.totalAmount;
  t.totalQuantity = f.totalQuantity;
  t.createdAt = f.createdAt;
  t.updatedAt = f.updatedAt;
  t.actor = f.actor;
}

// Reports a bad field through the reader's failure path, so it has to run inside guarded. Only
// productId is required; an absent originalCost stays none, which differs from a cost of 0.
PurchaseLineModel readLine(const RowMap& map) {
  FieldReader r(map, QStringLiteral("Purchase.items"));
  PurchaseLineModel l;
  l.productId = r.requiredInt(QStringLiteral("productId"));
  l.name = r.textOr(QStringLiteral("name"), {});
  l.quantity = r.intOr(QStringLiteral("quantity"), 0);
  l.purchaseCost = r.intOr(QStringLiteral("purchaseCost"), 0);
  l.stockBefore = r.intOr(QStringLiteral("stockBefore"), 0);
  l.stockAfter = r.intOr(QStringLiteral("stockAfter"), 0);
  l.originalCost = r.optionalInt(QStringLiteral("originalCost"));
  return l;
}

// A cursor over the plain JSON form, in UTF-16 units (QChar) or UTF-8 bytes
// (char); every step answers false on anything else. Outside a name the form
// allows only ASCII, so a name cut from the bytes decodes to what it is within
// the whole text decoded at once.
template <typename Unit>
class PlainJson {
 public:
  // The cursor borrows the text and copies nothing, so the text must outlive it and every pointer
  // taken from it.
  PlainJson(const Unit* begin, const Unit* end) : p_(begin), end_(end) {}
  void blanks() {
    while (p_ < end_ && (at(p_) == u' ' || at(p_) == u'\n' || at(p_) == u'\r' || at(p_) == u'\t')) ++p_;
  }
  // On a mismatch the blanks are already skipped but the character is left, so the caller can go
  // on to test for another one.
  bool take(char16_t c) {
    blanks();
    if (p_ == end_ || at(p_) != c) return false;
    ++p_;
    return true;
  }
  bool peek(char16_t c) {
    blanks();
    return p_ < end_ && at(p_) == c;
  }
  bool atEnd() {
    blanks();
    return p_ == end_;
  }
  // The ASCII text exactly here, with no blanks before it.
  template <size_t N>
  bool literal(const char (&ascii)[N]) {
    // N counts the closing zero of the literal, which is not part of the text to match.
    constexpr qsizetype size = N - 1;
    // The length is checked first because the comparison reads that many units from the cursor.
    if (end_ - p_ < size || !is(p_, size, std::string_view(ascii, size))) return false;
    p_ += size;
    return true;
  }
  const Unit* position() const { return p_; }
  // For going back to a place that position returned, after a failed attempt has moved the cursor.
  void rewind(const Unit* to) { p_ = to; }
  // A text without escapes or control characters, as its first unit and size.
  bool text(const Unit*& start, qsizetype& size) {
    // The result points into the input and leaves out both quotes. It can stand for the name as it
    // is only because escapes are refused: a name holding \n or \" needs real decoding.
    if (!take(u'"')) return false;
    const Unit* p = p_;
    for (; p < end_; ++p) {
      const char16_t c = at(p);
      if (c == u'"') break;
      if (c == u'\\' || c < 0x20) return false;
    }
    // The text ran out before a closing quote.
    if (p == end_) return false;
    start = p_;
    size = p - p_;
    p_ = p + 1;
    return true;
  }
  // -?(0|[1-9][0-9]*) within 64 bits; no "-0".
  bool integer(qint64& out) {
    blanks();
    const Unit* p = p_;
    const bool negative = p < end_ && at(p) == u'-';
    if (negative) ++p;
    const Unit* start = p;
    // 19 digits stay below 2^64: only the digits after them are checked.
    const Unit* unchecked = end_ - p > 19 ? p + 19 : end_;
    quint64 magnitude = 0;
    unsigned digit = 0;
    // The subtraction is unsigned, so a character below '0' wraps to a huge number and one
    // comparison rejects both sides of the digit range.
    while (p < unchecked && (digit = unsigned(at(p)) - u'0') <= 9) {
      magnitude = magnitude * 10 + digit;
      ++p;
    }
    // Also reached when a short number ends exactly at the end of the text; the loop then has
    // nothing to do.
    if (p == unchecked) {
      for (; p < end_; ++p) {
        digit = unsigned(at(p)) - u'0';
        if (digit > 9) break;
        // For example 18446744073709551616 passes its first 19 digits, and adding the last 6 to
        // 18446744073709551610 overflows, so the number is refused instead of wrapping to 0.
        if (__builtin_mul_overflow(magnitude, quint64(10), &magnitude) ||
            __builtin_add_overflow(magnitude, quint64(digit), &magnitude))
          return false;
      }
    }
    // The cursor moves even if a check below refuses the number; callers then either rewind or
    // give up the whole text.
    p_ = p;
    const qsizetype digits = p_ - start;
    // Turns away a missing number or a lone "-", a leading zero such as 07, and -0.
    if (digits == 0 || (digits > 1 && at(start) == u'0') || (negative && magnitude == 0)) return false;
    // Without this 5.0 would be taken as 5 with ".0" left over; the full decoder and the field
    // reader decide about such values.
    if (p_ < end_ && (at(p_) == u'.' || at(p_) == u'e' || at(p_) == u'E')) return false;
    // Keeps the negation below from overflowing. It also refuses -9223372036854775808, whose size
    // is one above the limit, and leaves it to the decoder.
    if (magnitude > quint64(std::numeric_limits<qint64>::max())) return false;
    out = negative ? -qint64(magnitude) : qint64(magnitude);
    return true;
  }

  // Brings both unit types to one unsigned value: the byte 0xC3 reads as 195 whether or not char
  // is signed on the platform.
  static char16_t at(const Unit* p) {
    if constexpr (std::is_same_v<Unit, QChar>)
      return p->unicode();
    else
      return static_cast<unsigned char>(*p);
  }
  // Comparing the sizes first keeps "name" from matching the start of a longer key and keeps
  // memcmp within the text.
  static bool is(const Unit* s, qsizetype size, std::string_view ascii) {
    if (size != qsizetype(ascii.size())) return false;
    if constexpr (std::is_same_v<Unit, char>) return std::memcmp(s, ascii.data(), ascii.size()) == 0;
    for (qsizetype i = 0; i < size; ++i)
      if (at(s + i) != char16_t(ascii[size_t(i)])) return false;
    return true;
  }
  static QString textOf(const Unit* s, qsizetype size) {
    if constexpr (std::is_same_v<Unit, QChar>) {
      return QString(s, size);
    } else {
      // fromUtf8 drops a byte order mark that starts its input; inside the
      // whole text it is a character of the name.
      if (size >= 3 && std::memcmp(s, "\xef\xbb\xbf", 3) == 0) return QChar(0xfeff) + textOf(s + 3, size - 3);
      return utf8Text(s, size);
    }
  }

 private:
  // Next unit to read; it never passes end_, the position just after the last one.
  const Unit* p_;
  const Unit* end_;
};

// A line's name from its text in the form: decoded, or for a line read off
// the bytes (PurchaseLineUtf8) only marked where it is.
template <typename Unit, typename Line>
void setName(Line& line, const Unit* name, qsizetype length) {
  // The marked name is a pointer into the caller's bytes, so such a line is usable only while
  // those bytes stay in place.
  if constexpr (std::is_same_v<Line, PurchaseLineUtf8>) {
    line.nameStart = name;
    line.nameSize = length;
  } else {
    line.name = PlainJson<Unit>::textOf(name, length);
  }
}

// A line exactly as toJsonText writes it (its keys in its order, no blanks),
// read by comparing whole key texts. The general reader below reads such a
// text to the same line; on anything else the cursor goes back for it.
template <typename Unit, typename Line>
bool readWrittenLine(PlainJson<Unit>& in, Line& line) {
  // Kept for the way back, since a mismatch may show up only after several fields have been read.
  const Unit* start = in.position();
  const Unit* name = nullptr;
  qsizetype length = 0;
  // The chain stops at the first part that differs. The key texts and their order must stay equal
  // to those in toJsonText; if they drift apart, lines are still read, but by the slower path.
  if (in.literal("{\"productId\":") && in.integer(line.productId) && in.literal(",\"name\":") &&
      in.text(name, length) && in.literal(",\"quantity\":") && in.integer(line.quantity) &&
      in.literal(",\"purchaseCost\":") && in.integer(line.purchaseCost) && in.literal(",\"stockBefore\":") &&
      in.integer(line.stockBefore) && in.literal(",\"stockAfter\":") && in.integer(line.stockAfter)) {
    // Held aside until the closing brace is seen.
    qint64 original = 0;
    const bool plain = in.literal("}");
    if (plain || (in.literal(",\"originalCost\":") && in.integer(original) && in.literal("}"))) {
      setName(line, name, length);
      if (!plain) line.originalCost = original;
      return true;
    }
  }
  in.rewind(start);
  // Clears what the failed attempt stored; otherwise a key that the general reader does not find
  // would keep a value instead of its default.
  line = Line{};
  return false;
}

// Into a line of either form: the model and the entity have the same fields.
template <typename Unit, typename Line>
bool readPlainLine(PlainJson<Unit>& in, Line& line) {
  using Json = PlainJson<Unit>;
  // One bit for each known key, gathered in `seen` to find repeated keys and a missing productId.
  enum : unsigned { kProduct = 1, kName = 2, kQuantity = 4, kCost = 8, kBefore = 16, kAfter = 32, kOriginal = 64 };
  // peek also skips the blanks before the brace, which the exact reader would not accept.
  if (in.peek(u'{') && readWrittenLine(in, line)) return true;
  if (!in.take(u'{')) return false;
  unsigned seen = 0;
  do {
    const Unit* key = nullptr;
    qsizetype size = 0;
    // An empty object and a comma before the closing brace both end here, as no key follows.
    if (!in.text(key, size) || !in.take(u':')) return false;
    unsigned bit;
    // Stays null for the name and originalCost, which are handled before the pointer is used.
    qint64* target = nullptr;
    if (Json::is(key, size, "productId")) {
      bit = kProduct, target = &line.productId;
    } else if (Json::is(key, size, "name")) {
      bit = kName;
    } else if (Json::is(key, size, "quantity")) {
      bit = kQuantity, target = &line.quantity;
    } else if (Json::is(key, size, "purchaseCost")) {
      bit = kCost, target = &line.purchaseCost;
    } else if (Json::is(key, size, "stockBefore")) {
      bit = kBefore, target = &line.stockBefore;
    } else if (Json::is(key, size, "stockAfter")) {
      bit = kAfter, target = &line.stockAfter;
    } else if (Json::is(key, size, "originalCost")) {
      bit = kOriginal;
    } else {
      // An unknown key is not skipped, since its value could be of any kind; the full decoder
      // takes the whole text.
      return false;
    }
    // With quantity given twice, which of the two counts is left to the full decoder.
    if (seen & bit) return false;
    seen |= bit;
    if (bit == kName) {
      const Unit* name = nullptr;
      qsizetype length = 0;
      if (!in.text(name, length)) return false;
      setName(line, name, length);
    } else if (bit == kOriginal) {
      // Read into a plain integer first, because the field is an optional and cannot be a target
      // of the shared branch below.
      qint64 v;
      if (!in.integer(v)) return false;
      line.originalCost = v;
    } else if (!in.integer(*target)) {
      return false;
    }
  } while (in.take(u','));
  // A line without productId is refused here, so that the slow path can report the missing field
  // by name.
  return (seen & kProduct) && in.take(u'}');
}

// Takes the lines from `items` first and lets `itemsJson` replace them, so when a map carries
// both, the text wins. A failure in any line fails the whole purchase.
PurchaseModel readPurchase(const RowMap& map) {
  FieldReader r(map, QStringLiteral("Purchase"));
  PurchaseModel m;
  const QVariant items = r.raw(QStringLiteral("items"));
  // Any other kind of value, and none, leaves the list empty without an error.
  if (items.typeId() == QMetaType::QVariantList) {
    for (const QVariant& item : items.toList()) {
      const auto line = nestedMap(item);
      if (!line) r.fail(RecordError::wrongType, QStringLiteral("items"));
      m.lines.append(readLine(*line));
    }
  }
  const QVariant itemsJson = r.raw(QStringLiteral("itemsJson"));
  if (itemsJson.typeId() == QMetaType::QString) {
    const QString text = itemsJson.toString();
    // Read straight from the text when it is in the form this program writes.
    if (auto plain = readPlainPurchaseLines(text)) {
      m.lines = std::move(*plain);
    } else {
      // Reached for text outside the plain form, such as a name with an escaped quote, as well as
      // for broken JSON.
      const auto decoded = decodeJsonValue(text);
      // fail does not return, which is why the value can be used on the next line without another
      // check.
      if (!decoded) r.fail(RecordError::invalidJson, QStringLiteral("itemsJson"));
      // Valid JSON that is not an array changes nothing: lines taken from `items` stay.
      if (decoded->isArray()) {
        QList<PurchaseLineModel> lines;
        for (const QJsonValue& item : decoded->toArray()) {
          if (!item.isObject()) r.fail(RecordError::wrongType, QStringLiteral("itemsJson"));
          lines.append(readLine(RowMap::fromJson(item.toObject())));
        }
        m.lines = std::move(lines);
      }
    }
  }
  m.id = r.requiredInt(QStringLiteral("id"));
  m.createdById = r.requiredText(QStringLiteral("createdById"));
  m.kind = r.textOr(QStringLiteral("kind"), QStringLiteral("purchase"));
  m.sourcePurchaseId = r.optionalInt(QStringLiteral("sourcePurchaseId"));
  m.sourcePurchaseNumber = r.optionalText(QStringLiteral("sourcePurchaseNumber"));
  m.purchaseNumber = r.optionalText(QStringLiteral("purchaseNumber"));
  m.supplierName = r.optionalText(QStringLiteral("supplierName"));
  m.supplierInvoice = r.optionalText(QStringLiteral("supplierInvoice"));
  m.paidAmount = r.optionalInt(QStringLiteral("paidAmount"));
  m.paymentMethod = r.optionalText(QStringLiteral("paymentMethod"));
  m.notes = r.optionalText(QStringLiteral("notes"));
  m.totalAmount = r.intOr(QStringLiteral("totalAmount"), 0);
  m.totalQuantity = r.intOr(QStringLiteral("totalQuantity"), 0);
  m.createdAt = r.optionalText(QStringLiteral("createdAt"));
  m.updatedAt = r.optionalText(QStringLiteral("updatedAt"));
  // The actor's fields lie in the same map as the purchase's own, not in a nested one.
  m.actor = ActorStamp::fromMap(map);
  return m;
}

// Every key but the lines, in column order; `linesKey`/`linesValue` go after totalQuantity.
RowMap purchaseMap(const PurchaseModel& m, const QString& linesKey, const QVariant& linesValue) {
  RowMap out{
      {QStringLiteral("id"), intValue(m.id)},
      {QStringLiteral("createdById"), m.createdById},
      {QStringLiteral("kind"), m.kind},
      {QStringLiteral("sourcePurchaseId"), noneOr(m.sourcePurchaseId)},
      {QStringLiteral("sourcePurchaseNumber"), noneOr(m.sourcePurchaseNumber)},
      {QStringLiteral("purchaseNumber"), noneOr(m.purchaseNumber)},
      {QStringLiteral("supplierName"), noneOr(m.supplierName)},
      {QStringLiteral("supplierInvoice"), noneOr(m.supplierInvoice)},
      {QStringLiteral("paidAmount"), noneOr(m.paidAmount)},
      {QStringLiteral("paymentMethod"), noneOr(m.paymentMethod)},
      {QStringLiteral("notes"), noneOr(m.notes)},
      {QStringLiteral("totalAmount"), intValue(m.totalAmount)},
      {QStringLiteral("totalQuantity"), intValue(m.totalQuantity)},
      {linesKey, linesValue},
      {QStringLiteral("createdAt"), noneOr(m.createdAt)},
      {QStringLiteral("updatedAt"), noneOr(m.updatedAt)},
  };
  // Adds the actor's keys after the times, to the row form and the document form alike.
  writeActor(out, m.actor);
  return out;
}

// `objects` is only a size hint: a brace inside a name is counted too, so one line named "a{b"
// reserves room for two. An empty array gives an empty list, while none means that the text was
// refused.
template <typename Line, typename Unit>
std::optional<QList<Line>> readPlainLines(PlainJson<Unit> in, qsizetype objects) {
  if (!in.take(u'[')) return std::nullopt;
  QList<Line> lines;
  // One object per line: sized once instead of grown line by line.
  lines.reserve(objects);
  if (!in.peek(u']')) {
    // Each line read in place at the list's end.
    do {
      // The new element starts with its defaults and is filled in place. If one line is refused
      // the whole list is dropped, so a caller never gets part of the lines.
      if (!readPlainLine(in, lines.emplaceBack())) return std::nullopt;
    } while (in.take(u','));
  }
  // Text after the closing bracket refuses the whole input.
  if (!in.take(u']') || !in.atEnd()) return std::nullopt;
  return lines;
}

template <typename Line>
std::optional<QList<Line>> readPlainLines(QStringView json) {
  return readPlainLines<Line>(PlainJson<QChar>(json.data(), json.data() + json.size()), json.count(u'{'));
}

// Reads the bytes without converting them to UTF-16 first. Counting braces bytewise works because
// no byte of a multi-byte UTF-8 character equals '{'.
template <typename Line>
std::optional<QList<Line>> readPlainLinesUtf8(QByteArrayView json) {
  const char* begin = json.data();
  const char* end = begin + json.size();
  // QString::fromUtf8 drops a leading byte order mark; so does this reader.
  if (json.startsWith("\xef\xbb\xbf")) begin += 3;
  qsizetype objects = 0;
  // p moves to each brace inside the condition, and the null that memchr gives when none is left
  // ends the loop. Testing p < end first means an empty input never reaches memchr.
  for (const char* p = begin; p < end && (p = static_cast<const char*>(std::memchr(p, '{', size_t(end - p)))); ++p)
    ++objects;
  return readPlainLines<Line>(PlainJson<char>(begin, end), objects);
}

}  // namespace

std::optional<QList<PurchaseLineModel>> readPlainPurchaseLines(QStringView json) {
  return readPlainLines<PurchaseLineModel>(json);
}

std::optional<QList<PurchaseLine>> readPlainPurchaseEntityLines(QStringView json) {
  return readPlainLines<PurchaseLine>(json);
}

std::optional<QList<PurchaseLineModel>> readPlainPurchaseLinesUtf8(QByteArrayView json) {
  return readPlainLinesUtf8<PurchaseLineModel>(json);
}

std::optional<QList<PurchaseLine>> readPlainPurchaseEntityLinesUtf8(QByteArrayView json) {
  return readPlainLinesUtf8<PurchaseLine>(json);
}

// The lines point into `json`, which must stay alive and unchanged as long as they are used;
// name() decodes on each call.
std::optional<QList<PurchaseLineUtf8>> readPlainPurchaseLinesInPlaceUtf8(QByteArrayView json) {
  return readPlainLinesUtf8<PurchaseLineUtf8>(json);
}

QString PurchaseLineUtf8::name() const {
  // No name in the line is a null text, as the decoding readers leave it.
  return nameStart ? PlainJson<char>::textOf(nameStart, nameSize) : QString();
}

Result<PurchaseLineModel> PurchaseLineModel::fromMap(const RowMap& map) {
  return guarded([&] { return readLine(map); });
}

PurchaseLineModel PurchaseLineModel::fromEntity(const PurchaseLine& line) {
  PurchaseLineModel m;
  copyLine(line, m);
  return m;
}

// originalCost is left out when there is none, so reading the map back gives none and not 0.
RowMap PurchaseLineModel::toMap() const {
  RowMap out{
      {QStringLiteral("productId"), intValue(productId)},     {QStringLiteral("name"), name},
      {QStringLiteral("quantity"), intValue(quantity)},       {QStringLiteral("purchaseCost"), intValue(purchaseCost)},
      {QStringLiteral("stockBefore"), intValue(stockBefore)}, {QStringLiteral("stockAfter"), intValue(stockAfter)},
  };
  if (originalCost) out.insert(QStringLiteral("originalCost"), intValue(*originalCost));
  return out;
}

// The layout is the one readWrittenLine compares with, so change both together. All arguments go
// into one arg call, which replaces the markers in a single pass: a product named "50%3" keeps its
// text, where chained calls would put the quantity into it.
QString PurchaseLineModel::toJsonText() const {
  // Written by hand: QJsonObject would sort the keys.
  QString s = QStringLiteral(
                  "{\"productId\":%1,\"name\":%2,\"quantity\":%3,\"purchaseCost\":%4,"
                  "\"stockBefore\":%5,\"stockAfter\":%6")
                  .arg(QString::number(productId), jsonQuoted(name), QString::number(quantity),
                       QString::number(purchaseCost), QString::number(stockBefore), QString::number(stockAfter));
  if (originalCost) s += QStringLiteral(",\"originalCost\":") + QString::number(*originalCost);
  s += QLatin1Char('}');
  return s;
}

PurchaseLine PurchaseLine::fromModel(const PurchaseLineModel& model) {
  PurchaseLine l;
  copyLine(model, l);
  return l;
}

Result<PurchaseModel> PurchaseModel::fromMap(const RowMap& map) {
  return guarded([&] { return readPurchase(map); });
}

PurchaseModel PurchaseModel::fromEntity(const Purchase& p) {
  PurchaseModel m;
  copyHeader(p, m);
  m.lines.reserve(p.lines.size());
  for (const PurchaseLine& l : p.lines) m.lines.append(PurchaseLineModel::fromEntity(l));
  // Comes after copyHeader, which copies the entity's times, present or not.
  fillMissingTimes(m.createdAt, m.updatedAt);
  return m;
}

// A purchase without lines gives "[]", which reads back as an empty list.
QString PurchaseModel::itemsJson() const {
  QStringList parts;
  parts.reserve(lines.size());
  for (const PurchaseLineModel& l : lines) parts << l.toJsonText();
  return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}

RowMap PurchaseModel::toMap() const { return purchaseMap(*this, QStringLiteral("itemsJson"), itemsJson()); }

// Here the lines are a list of maps under `items`, the form readPurchase takes without any JSON
// text.
RowMap PurchaseModel::toDocument() const {
  QVariantList items;
  items.reserve(lines.size());
  for (const PurchaseLineModel& l : lines) items.append(l.toMap().toVariantMap());
  return purchaseMap(*this, QStringLiteral("items"), items);
}

// Holds just the columns an edit may change, so supplier, numbers and creation time stay as
// stored. updatedAt goes out as it is, even when none; the caller sets it beforehand.
RowMap PurchaseModel::toUpdateMap() const {
  return RowMap{
      {QStringLiteral("itemsJson"), itemsJson()},
      {QStringLiteral("totalAmount"), intValue(totalAmount)},
      {QStringLiteral("totalQuantity"), intValue(totalQuantity)},
      {QStringLiteral("paidAmount"), noneOr(paidAmount)},
      {QStringLiteral("paymentMethod"), noneOr(paymentMethod)},
      {QStringLiteral("notes"), noneOr(notes)},
      {QStringLiteral("updatedAt"), noneOr(updatedAt)},
  };
}

// Replaces the lines only: totalAmount and totalQuantity keep their old values until the caller
// sets them.
PurchaseModel PurchaseModel::withItems(const QList<PurchaseLineModel>& newLines) const {
  PurchaseModel copy = *this;
  copy.lines = newLines;
  return copy;
}

Purchase Purchase::fromModel(const PurchaseModel& m) {
  Purchase p;
  copyHeader(m, p);
  p.lines.reserve(m.lines.size());
  for (const PurchaseLineModel& l : m.lines) p.lines.append(PurchaseLine::fromModel(l));
  return p;
}

// Moves the texts out instead of sharing them, so `m` should not be read afterwards. The fields
// are those of copyHeader, listed again because that template only copies.
Purchase Purchase::fromModel(PurchaseModel&& m) {
  Purchase p;
  p.id = m.id;
  p.createdById = std::move(m.createdById);
  p.kind = std::move(m.kind);
  p.sourcePurchaseId = m.sourcePurchaseId;
  p.sourcePurchaseNumber = std::move(m.sourcePurchaseNumber);
  p.purchaseNumber = std::move(m.purchaseNumber);
  p.supplierName = std::move(m.supplierName);
  p.supplierInvoice = std::move(m.supplierInvoice);
  p.paidAmount = m.paidAmount;
  p.paymentMethod = std::move(m.paymentMethod);
  p.notes = std::move(m.notes);
  p.totalAmount = m.totalAmount;
  p.totalQuantity = m.totalQuantity;
  p.createdAt = std::move(m.createdAt);
  p.updatedAt = std::move(m.updatedAt);
  p.actor = std::move(m.actor);
  p.lines.reserve(m.lines.size());
  // The values are matched to PurchaseLine's members by position; since most are integers,
  // reordering the members there would mix them up without a compile error.
  for (PurchaseLineModel& l : m.lines)
    p.lines.append(PurchaseLine{l.productId, std::move(l.name), l.quantity, l.purchaseCost, l.stockBefore, l.stockAfter,
                                l.originalCost});
  return p;
}

// Finds the query anywhere in a header text or a line's name, ignoring case and outer blanks. A
// blank query matches every purchase.
bool purchaseMatchesText(const Purchase& p, const QString& query) {
  const QString q = query.trimmed().toLower();
  if (q.isEmpty()) return true;
  // An absent text counts as empty and cannot match, because the query is not empty at this point.
  for (const auto* text : {&p.supplierName, &p.purchaseNumber, &p.supplierInvoice, &p.notes})
    if (text->value_or(QString()).toLower().contains(q)) return true;
  for (const PurchaseLine& l : p.lines)
    if (l.name.toLower().contains(q)) return true;
  return false;
}

// Parses each creation time once, before sorting, rather than in every comparison. Purchases
// without a readable time go last: times 300, none, 500 come out as 500, 300, none.
void sortPurchasesNewestFirst(QList<Purchase>& purchases) {
  struct Keyed {
    std::optional<qint64> time;
    Purchase purchase;
  };
  QList<Keyed> keyed;
  keyed.reserve(purchases.size());
  for (Purchase& p : purchases) {
    std::optional<qint64> t;
    if (p.createdAt)
      if (const auto parsed = parseTimestamp(*p.createdAt)) t = parsed->toMSecsSinceEpoch();
    // The time is taken before the move, which empties the purchase in the caller's list until it
    // is refilled at the end.
    keyed.append(Keyed{t, std::move(p)});
  }
  // Two entries without a time compare as equal both ways, as the sort requires, and the stable
  // sort keeps them, like entries with equal times, in the order they came in.
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.time && b.time) return *a.time > *b.time;
    return a.time.has_value() && !b.time.has_value();
  });
  purchases.clear();
  for (Keyed& k : keyed) purchases.append(std::move(k.purchase));
}

}  // namespace pos
