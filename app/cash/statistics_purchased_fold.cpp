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
#include "data/entities/purchase_lines_utf8.h"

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

bool PurchasedFold::add(qint64 sign, qint64 productId, qint64 quantity, qint64 cost) {
  // Rows in the order their products first appear; the table holds positions.
  const size_t before = byProduct_->table.size();
  Positions::Position& at = byProduct_->table[productId];
  const bool added = byProduct_->table.size() != before;
  if (added) {
    at.row = rows_.size();
    rows_.push_back(ProductSalesRow{productId, QString(), 0, 0, 0});
  }
  ProductSalesRow& row = rows_[at.row];
  const qint64 q = statsMul(sign, quantity);
  row.quantity = statsAdd(row.quantity, q);
  row.amount = statsAdd(row.amount, statsMul(q, cost));
  return added;
}

void PurchasedFold::keepNameBytes(const char* start, qsizetype size) {
  if (!start) {
    names_.push_back(KeptName{});
    return;
  }
  names_.push_back(KeptName{nameBytes_.size(), size, false});
  nameBytes_.append(start, size);
}

void PurchasedFold::keepNameText(const QString& name) {
  names_.push_back(KeptName{nameTexts_.size(), 0, true});
  nameTexts_ << name;
}

QString PurchasedFold::nameOf(size_t row) const {
  const KeptName& n = names_[row];
  if (n.text) return nameTexts_[n.offset];
  if (n.size < 0) return QString();
  // Decoded as the line reader decodes a name it reads.
  PurchaseLineUtf8 line;
  line.nameStart = nameBytes_.constData() + n.offset;
  line.nameSize = n.size;
  return line.name();
}

void PurchasedFold::addText(qint64 sign, const QString& text) {
  if (text.trimmed().isEmpty()) return;
  // The form this program writes is read straight from the text.
  if (const auto plain = readPlainPurchaseLines(text)) {
    for (const PurchaseLineModel& l : *plain)
      if (add(sign, l.productId, l.quantity, l.purchaseCost)) keepNameText(l.name);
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
    if (add(sign, productId, quantity, cost)) keepNameText(name.toString());
  }
}

bool PurchasedFold::addPlain(qint64 sign, QByteArrayView text) {
  // Each name kept as bytes from the product's first line.
  const auto lines = readPlainPurchaseLinesInPlaceUtf8(text);
  if (!lines) return false;
  for (const PurchaseLineUtf8& l : *lines)
    if (add(sign, l.productId, l.quantity, l.purchaseCost)) keepNameBytes(l.nameStart, l.nameSize);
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
  for (auto it = kept.begin(); it != topEnd; ++it) {
    out.top << **it;
    out.top.last().name = nameOf(size_t(*it - rows_.data()));
  }
  for (auto it = topEnd; it != kept.end(); ++it) out.others = statsAdd(out.others, (*it)->amount);
  return out;
}

}  // namespace pos
