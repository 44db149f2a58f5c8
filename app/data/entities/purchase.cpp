#include "data/entities/purchase.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <QVariantList>
#include <algorithm>
#include <limits>

#include "data/entities/record_reader.h"
#include "data/row_keys.h"

namespace pos {

namespace {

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

// A cursor over the plain JSON form; every step answers false on anything else.
class PlainJson {
 public:
  explicit PlainJson(QStringView text) : p_(text.data()), end_(text.data() + text.size()) {}
  void blanks() {
    while (p_ < end_ && (*p_ == u' ' || *p_ == u'\n' || *p_ == u'\r' || *p_ == u'\t')) ++p_;
  }
  bool take(char16_t c) {
    blanks();
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }
  bool peek(char16_t c) {
    blanks();
    return p_ < end_ && *p_ == c;
  }
  bool atEnd() {
    blanks();
    return p_ == end_;
  }
  // A text without escapes or control characters.
  bool text(QStringView& out) {
    if (!take(u'"')) return false;
    const QChar* start = p_;
    while (p_ < end_ && *p_ != u'"') {
      if (*p_ == u'\\' || p_->unicode() < 0x20) return false;
      ++p_;
    }
    if (p_ == end_) return false;
    out = QStringView(start, p_ - start);
    ++p_;
    return true;
  }
  // -?(0|[1-9][0-9]*) within 64 bits; no "-0".
  bool integer(qint64& out) {
    blanks();
    const bool negative = p_ < end_ && *p_ == u'-';
    if (negative) ++p_;
    const QChar* start = p_;
    quint64 magnitude = 0;
    while (p_ < end_ && *p_ >= u'0' && *p_ <= u'9') {
      if (__builtin_mul_overflow(magnitude, quint64(10), &magnitude) ||
          __builtin_add_overflow(magnitude, quint64(p_->unicode() - u'0'), &magnitude))
        return false;
      ++p_;
    }
    const qsizetype digits = p_ - start;
    if (digits == 0 || (digits > 1 && *start == u'0') || (negative && magnitude == 0)) return false;
    if (p_ < end_ && (*p_ == u'.' || *p_ == u'e' || *p_ == u'E')) return false;
    if (magnitude > quint64(std::numeric_limits<qint64>::max())) return false;
    out = negative ? -qint64(magnitude) : qint64(magnitude);
    return true;
  }

 private:
  const QChar* p_;
  const QChar* end_;
};

// Into a line of either form: the model and the entity have the same fields.
template <typename Line>
bool readPlainLine(PlainJson& in, Line& line) {
  enum : unsigned { kProduct = 1, kName = 2, kQuantity = 4, kCost = 8, kBefore = 16, kAfter = 32, kOriginal = 64 };
  if (!in.take(u'{')) return false;
  unsigned seen = 0;
  do {
    QStringView key;
    if (!in.text(key) || !in.take(u':')) return false;
    unsigned bit;
    qint64* target = nullptr;
    if (key == u"productId") {
      bit = kProduct, target = &line.productId;
    } else if (key == u"name") {
      bit = kName;
    } else if (key == u"quantity") {
      bit = kQuantity, target = &line.quantity;
    } else if (key == u"purchaseCost") {
      bit = kCost, target = &line.purchaseCost;
    } else if (key == u"stockBefore") {
      bit = kBefore, target = &line.stockBefore;
    } else if (key == u"stockAfter") {
      bit = kAfter, target = &line.stockAfter;
    } else if (key == u"originalCost") {
      bit = kOriginal;
    } else {
      return false;
    }
    if (seen & bit) return false;
    seen |= bit;
    if (bit == kName) {
      QStringView name;
      if (!in.text(name)) return false;
      line.name = name.toString();
    } else if (bit == kOriginal) {
      qint64 v;
      if (!in.integer(v)) return false;
      line.originalCost = v;
    } else if (!in.integer(*target)) {
      return false;
    }
  } while (in.take(u','));
  return (seen & kProduct) && in.take(u'}');
}

PurchaseModel readPurchase(const RowMap& map) {
  FieldReader r(map, QStringLiteral("Purchase"));
  PurchaseModel m;
  const QVariant items = r.raw(QStringLiteral("items"));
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
      const auto decoded = decodeJsonValue(text);
      if (!decoded) r.fail(RecordError::invalidJson, QStringLiteral("itemsJson"));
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
  writeActor(out, m.actor);
  return out;
}

template <typename Line>
std::optional<QList<Line>> readPlainLines(QStringView json) {
  PlainJson in(json);
  if (!in.take(u'[')) return std::nullopt;
  QList<Line> lines;
  // One object per line: sized once instead of grown line by line.
  lines.reserve(json.count(u'{'));
  if (!in.peek(u']')) {
    do {
      Line line;
      if (!readPlainLine(in, line)) return std::nullopt;
      lines.append(std::move(line));
    } while (in.take(u','));
  }
  if (!in.take(u']') || !in.atEnd()) return std::nullopt;
  return lines;
}

}  // namespace

std::optional<QList<PurchaseLineModel>> readPlainPurchaseLines(QStringView json) {
  return readPlainLines<PurchaseLineModel>(json);
}

std::optional<QList<PurchaseLine>> readPlainPurchaseEntityLines(QStringView json) {
  return readPlainLines<PurchaseLine>(json);
}

Result<PurchaseLineModel> PurchaseLineModel::fromMap(const RowMap& map) {
  return guarded([&] { return readLine(map); });
}

PurchaseLineModel PurchaseLineModel::fromEntity(const PurchaseLine& line) {
  PurchaseLineModel m;
  copyLine(line, m);
  return m;
}

RowMap PurchaseLineModel::toMap() const {
  RowMap out{
      {QStringLiteral("productId"), intValue(productId)},     {QStringLiteral("name"), name},
      {QStringLiteral("quantity"), intValue(quantity)},       {QStringLiteral("purchaseCost"), intValue(purchaseCost)},
      {QStringLiteral("stockBefore"), intValue(stockBefore)}, {QStringLiteral("stockAfter"), intValue(stockAfter)},
  };
  if (originalCost) out.insert(QStringLiteral("originalCost"), intValue(*originalCost));
  return out;
}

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
  fillMissingTimes(m.createdAt, m.updatedAt);
  return m;
}

QString PurchaseModel::itemsJson() const {
  QStringList parts;
  parts.reserve(lines.size());
  for (const PurchaseLineModel& l : lines) parts << l.toJsonText();
  return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}

RowMap PurchaseModel::toMap() const { return purchaseMap(*this, QStringLiteral("itemsJson"), itemsJson()); }

RowMap PurchaseModel::toDocument() const {
  QVariantList items;
  items.reserve(lines.size());
  for (const PurchaseLineModel& l : lines) items.append(l.toMap().toVariantMap());
  return purchaseMap(*this, QStringLiteral("items"), items);
}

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
  for (PurchaseLineModel& l : m.lines)
    p.lines.append(PurchaseLine{l.productId, std::move(l.name), l.quantity, l.purchaseCost, l.stockBefore, l.stockAfter,
                                l.originalCost});
  return p;
}

bool purchaseMatchesText(const Purchase& p, const QString& query) {
  const QString q = query.trimmed().toLower();
  if (q.isEmpty()) return true;
  for (const auto* text : {&p.supplierName, &p.purchaseNumber, &p.supplierInvoice, &p.notes})
    if (text->value_or(QString()).toLower().contains(q)) return true;
  for (const PurchaseLine& l : p.lines)
    if (l.name.toLower().contains(q)) return true;
  return false;
}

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
    keyed.append(Keyed{t, std::move(p)});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.time && b.time) return *a.time > *b.time;
    return a.time.has_value() && !b.time.has_value();
  });
  purchases.clear();
  for (Keyed& k : keyed) purchases.append(std::move(k.purchase));
}

}  // namespace pos
