#include "cash/statistics_repository.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <cmath>
#include <cstring>
#include <memory>

#include "cash/statistics_id_table.h"
#include "data/app_exception.h"
#include "data/entities/purchase.h"

// The most purchased products: purchase lines summed per product, from the
// plain form this program writes (read straight from its bytes) or any JSON.
namespace pos {
namespace {

// A whole number of a purchase line; a missing optional one is 0, anything
// that is not an integer fails.
qint64 lineInteger(const QJsonObject& o, const QString& key, bool required) {
  const QJsonValue v = o.value(key);
  if (v.isUndefined() || v.isNull()) {
    if (required) throw MessageException(QStringLiteral("Purchase line without ") + key);
    return 0;
  }
  if (!v.isDouble())
    throw MessageException(QStringLiteral("Purchase line ") + key + QStringLiteral(" is not a number"));
  const QVariant n = v.toVariant();
  if (n.typeId() == QMetaType::LongLong || n.typeId() == QMetaType::Int) return n.toLongLong();
  const double d = v.toDouble();
  if (d != std::trunc(d) || d >= 9.2233720368547758e18 || d < -9.2233720368547758e18)
    throw MessageException(QStringLiteral("Purchase line ") + key + QStringLiteral(" is not an integer"));
  return static_cast<qint64>(d);
}

}  // namespace

TopPurchased foldTopPurchased(const QList<QPair<QString, QVariant>>& kindAndItemsJson) {
  PurchasedFold fold;
  for (const auto& [kind, items] : kindAndItemsJson)
    if (!items.isNull()) fold.addText(kind == QLatin1String("return") ? -1 : 1, items.toString());
  return fold.top();
}

struct PurchasedFold::Positions {
  struct Position {
    size_t row = 0;
    bool used = false;
  };
  IdTable<Position> table;
};

PurchasedFold::PurchasedFold() : byProduct_(std::make_unique<Positions>()) {}
PurchasedFold::~PurchasedFold() = default;

template <typename Name>
void PurchasedFold::add(qint64 sign, qint64 productId, const Name& name, qint64 quantity, qint64 cost) {
  // Rows in the order their products first appear; the table holds positions.
  const size_t before = byProduct_->table.size();
  Positions::Position& at = byProduct_->table[productId];
  if (byProduct_->table.size() != before) {
    at.row = rows_.size();
    rows_.push_back(ProductSalesRow{productId, name(), 0, 0, 0});
  }
  ProductSalesRow& row = rows_[at.row];
  const qint64 q = statsMul(sign, quantity);
  row.quantity = statsAdd(row.quantity, q);
  row.amount = statsAdd(row.amount, statsMul(q, cost));
}

void PurchasedFold::addText(qint64 sign, const QString& text) {
  if (text.trimmed().isEmpty()) return;
  // The form this program writes is read straight from the text.
  if (const auto plain = readPlainPurchaseLines(text)) {
    for (const PurchaseLineModel& l : *plain)
      add(
          sign, l.productId, [&] { return l.name; }, l.quantity, l.purchaseCost);
    return;
  }
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isArray())
    throw MessageException(QStringLiteral("Purchase lines are not a list"));
  for (const QJsonValue& v : doc.array()) {
    if (!v.isObject()) throw MessageException(QStringLiteral("Purchase line is not an object"));
    const QJsonObject o = v.toObject();
    const qint64 productId = lineInteger(o, QStringLiteral("productId"), true);
    const qint64 quantity = lineInteger(o, QStringLiteral("quantity"), false);
    const qint64 cost = lineInteger(o, QStringLiteral("purchaseCost"), false);
    const QJsonValue name = o.value(QStringLiteral("name"));
    if (!byProduct_->table.find(productId) && !name.isUndefined() && !name.isNull() && !name.isString())
      throw MessageException(QStringLiteral("Purchase line name is not a text"));
    add(
        sign, productId, [&] { return name.toString(); }, quantity, cost);
  }
}

namespace {

// The plain form over UTF-8 bytes, step for step as readPlainPurchaseLines
// reads it over the decoded text: the same blanks, keys, numbers and names
// without escapes. A name that is not valid UTF-8 is refused, so that the
// bytes between its quotes decode as they would inside the whole text.
class PlainBytes {
 public:
  explicit PlainBytes(QByteArrayView text) : p_(text.data()), end_(text.data() + text.size()) {}
  void blanks() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  bool take(char c) {
    blanks();
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }
  bool peek(char c) {
    blanks();
    return p_ < end_ && *p_ == c;
  }
  bool atEnd() {
    blanks();
    return p_ == end_;
  }
  bool text(QByteArrayView& out) {
    if (!take('"')) return false;
    const char* start = p_;
    bool ascii = true;
    while (p_ < end_ && *p_ != '"') {
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '\\' || c < 0x20) return false;
      ascii = ascii && c < 0x80;
      ++p_;
    }
    if (p_ == end_) return false;
    out = QByteArrayView(start, p_ - start);
    ++p_;
    return ascii || QUtf8StringView(out).isValidUtf8();
  }
  bool integer(qint64& out) {
    blanks();
    const bool negative = p_ < end_ && *p_ == '-';
    if (negative) ++p_;
    const char* start = p_;
    quint64 magnitude = 0;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
      if (__builtin_mul_overflow(magnitude, quint64(10), &magnitude) ||
          __builtin_add_overflow(magnitude, quint64(*p_ - '0'), &magnitude))
        return false;
      ++p_;
    }
    const qsizetype digits = p_ - start;
    if (digits == 0 || (digits > 1 && *start == '0') || (negative && magnitude == 0)) return false;
    if (p_ < end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) return false;
    if (magnitude > quint64(std::numeric_limits<qint64>::max())) return false;
    out = negative ? -qint64(magnitude) : qint64(magnitude);
    return true;
  }

 private:
  const char* p_;
  const char* end_;
};

bool readPlainLineBytes(PlainBytes& in, PurchasedFold::PlainLine& line) {
  enum : unsigned { kProduct = 1, kName = 2, kQuantity = 4, kCost = 8, kBefore = 16, kAfter = 32, kOriginal = 64 };
  if (!in.take('{')) return false;
  line = PurchasedFold::PlainLine{};
  unsigned seen = 0;
  do {
    QByteArrayView key;
    if (!in.text(key) || !in.take(':')) return false;
    unsigned bit;
    qint64* target = nullptr;
    qint64 ignored = 0;
    if (key == "productId") {
      bit = kProduct, target = &line.productId;
    } else if (key == "name") {
      bit = kName;
    } else if (key == "quantity") {
      bit = kQuantity, target = &line.quantity;
    } else if (key == "purchaseCost") {
      bit = kCost, target = &line.cost;
    } else if (key == "stockBefore") {
      bit = kBefore, target = &ignored;
    } else if (key == "stockAfter") {
      bit = kAfter, target = &ignored;
    } else if (key == "originalCost") {
      bit = kOriginal, target = &ignored;
    } else {
      return false;
    }
    if (seen & bit) return false;
    seen |= bit;
    if (bit == kName) {
      if (!in.text(line.name)) return false;
    } else if (!in.integer(*target)) {
      return false;
    }
  } while (in.take(','));
  return (seen & kProduct) && in.take('}');
}

}  // namespace

bool PurchasedFold::addPlain(qint64 sign, QByteArrayView text) {
  PlainBytes in(text);
  if (!in.take('[')) return false;
  lines_.clear();
  if (!in.peek(']')) {
    do {
      PlainLine line;
      if (!readPlainLineBytes(in, line)) return false;
      lines_.push_back(line);
    } while (in.take(','));
  }
  if (!in.take(']') || !in.atEnd()) return false;
  for (const PlainLine& l : lines_)
    add(
        sign, l.productId, [&] { return QString::fromUtf8(l.name); }, l.quantity, l.cost);
  return true;
}

TopPurchased PurchasedFold::top() const {
  // Largest amount first, ties in first-seen order; only the first ten are
  // sorted, the rest is one sum.
  std::vector<const ProductSalesRow*> kept;
  for (const ProductSalesRow& r : rows_)
    if (r.amount > 0) kept.push_back(&r);
  const auto topEnd = kept.begin() + std::min<qsizetype>(kStatsListLimit, qsizetype(kept.size()));
  std::partial_sort(kept.begin(), topEnd, kept.end(), [](const ProductSalesRow* a, const ProductSalesRow* b) {
    return a->amount != b->amount ? a->amount > b->amount : a < b;
  });
  TopPurchased out;
  for (auto it = kept.begin(); it != topEnd; ++it) out.top << **it;
  for (auto it = topEnd; it != kept.end(); ++it) out.others = statsAdd(out.others, (*it)->amount);
  return out;
}

}  // namespace pos
