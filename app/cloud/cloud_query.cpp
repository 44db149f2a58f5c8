/*
 * Builds a query one step at a time and evaluates it over documents held in memory. Each builder
 * call copies the query and changes only the copy. matches picks documents one by one, then
 * arrange sorts the picked ones, cuts them at the cursor or position and applies the limit.
 * Sorting and cutting both use the orders from ordersWithName, so a page resumes in the same order
 * in which the one before it ended.
 */
#include "cloud/cloud_query.h"

#include <algorithm>

#include "cloud/cloud_values.h"

namespace pos {
namespace {

// The document id lives in the reference, not in the data map, so ordering by name has to fetch it
// separately.
QVariant orderValue(const DocumentSnapshot& d, const QString& field) {
  return field == CloudQuery::kDocumentName ? QVariant(d.ref.id) : d.data.value(field);
}

}  // namespace

bool DocumentRef::isValid() const {
  return !collection.isEmpty() && !id.isEmpty() && !collection.contains(QLatin1Char('/')) &&
         !id.contains(QLatin1Char('/'));
}

bool QuerySnapshot::hasPendingWrites() const {
  return std::any_of(documents.cbegin(), documents.cend(),
                     [](const DocumentSnapshot& d) { return d.hasPendingWrites; });
}

CloudQuery CloudQuery::whereEqual(const QString& field, const QVariant& value) const {
  CloudQuery q = *this;
  q.filters_.append({field, FilterOp::equal, value});
  return q;
}

CloudQuery CloudQuery::whereGreaterOrEqual(const QString& field, const QVariant& value) const {
  CloudQuery q = *this;
  q.filters_.append({field, FilterOp::greaterOrEqual, value});
  return q;
}

CloudQuery CloudQuery::whereIn(const QString& field, const QVariantList& values) const {
  CloudQuery q = *this;
  q.filters_.append({field, FilterOp::in, values});
  return q;
}

CloudQuery CloudQuery::orderBy(const QString& field, SortDirection direction) const {
  CloudQuery q = *this;
  q.orders_.append({field, direction});
  return q;
}

CloudQuery CloudQuery::limit(int count) const {
  CloudQuery q = *this;
  q.limit_ = count;
  return q;
}

// A cursor and a position exclude each other: setting one clears the other, so the later call
// wins.
CloudQuery CloudQuery::startAfter(const DocumentSnapshot& document) const {
  CloudQuery q = *this;
  q.cursor_ = document;
  q.position_.reset();
  return q;
}

CloudQuery CloudQuery::startAt(const Position& position) const {
  CloudQuery q = *this;
  q.position_ = position;
  q.cursor_.reset();
  return q;
}

// Gives the first problem found. An unset limit or position passes.
std::optional<QString> CloudQuery::invalidReason() const {
  if (collection_.isEmpty() || collection_.contains(QLatin1Char('/'))) return QStringLiteral("Invalid collection name");
  QString rangeField;
  for (const auto& f : filters_) {
    if (f.field.isEmpty()) return QStringLiteral("Empty field name in a condition");
    if (f.op == FilterOp::in) {
      const QVariantList values = f.value.toList();
      if (cloudValueKind(f.value) != 6 || values.isEmpty())
        return QStringLiteral("An 'in' condition needs a non-empty list");
      if (values.size() > kMaxInValues)
        return QStringLiteral("An 'in' condition takes at most %1 values").arg(kMaxInValues);
    } else if (isFieldSentinel(f.value) || cloudValueKind(f.value) < 0) {
      return QStringLiteral("Unsupported value in a condition on '%1'").arg(f.field);
    }
    // Several lower bounds on one field pass; bounds on "price" and "createdAt" together are
    // refused.
    if (f.op == FilterOp::greaterOrEqual) {
      if (!rangeField.isEmpty() && rangeField != f.field)
        return QStringLiteral("Range conditions on two fields ('%1', '%2')").arg(rangeField, f.field);
      rangeField = f.field;
    }
  }
  // Without an explicit order nothing is checked here, as effectiveOrders then sorts by the range
  // field itself.
  if (!rangeField.isEmpty() && !orders_.isEmpty() && orders_.first().field != rangeField)
    return QStringLiteral("The first order must be on the range field '%1'").arg(rangeField);
  for (const auto& o : orders_)
    if (o.field.isEmpty()) return QStringLiteral("Empty field name in an order");
  if (limit_ && *limit_ <= 0) return QStringLiteral("The limit must be positive");
  // Ordering by "createdAt" alone leaves room for two values, the field's and the document id; a
  // third is refused.
  if (position_ && position_->values.size() > ordersWithName().size())
    return QStringLiteral("The cursor holds more values than the query has orders");
  return std::nullopt;
}

bool CloudQuery::matches(const RowMap& data) const {
  for (const auto& f : filters_) {
    // A field that is present but null goes on to the comparison; only an absent one fails here.
    if (!data.contains(f.field)) return false;
    const QVariant v = data.value(f.field);
    switch (f.op) {
      case FilterOp::equal:
        if (!cloudValuesEqual(v, f.value)) return false;
        break;
      case FilterOp::greaterOrEqual:
        // The kinds are compared first, so a text value cannot pass a numeric bound through the
        // way different kinds sort.
        if (cloudValueKind(v) != cloudValueKind(f.value) || compareCloudValues(v, f.value) < 0) return false;
        break;
      case FilterOp::in: {
        const QVariantList values = f.value.toList();
        if (std::none_of(values.cbegin(), values.cend(), [&](const QVariant& x) { return cloudValuesEqual(v, x); }))
          return false;
        break;
      }
    }
  }
  // Only explicit orders need this check: an implied order is on a filter field, already required
  // above. The document name is never looked up in the map.
  for (const auto& o : orders_)
    if (o.field != kDocumentName && !data.contains(o.field)) return false;
  return true;
}

QList<QueryOrder> CloudQuery::effectiveOrders() const {
  if (!orders_.isEmpty()) return orders_;
  for (const auto& f : filters_)
    if (f.op == FilterOp::greaterOrEqual) return {QueryOrder{f.field, SortDirection::ascending}};
  return {};
}

// Ordering by "createdAt" descending gives "createdAt" then the name, both descending; no order at
// all gives the name ascending.
QList<QueryOrder> CloudQuery::ordersWithName() const {
  QList<QueryOrder> orders = effectiveOrders();
  for (const auto& o : orders)
    if (o.field == kDocumentName) return orders;
  orders.append(QueryOrder{kDocumentName, orders.isEmpty() ? SortDirection::ascending : orders.last().direction});
  return orders;
}

// The first order that differs decides. The id is always among the orders, so documents with equal
// fields still get a fixed place.
int CloudQuery::compare(const DocumentSnapshot& a, const DocumentSnapshot& b) const {
  for (const auto& o : ordersWithName()) {
    int c = compareCloudValues(orderValue(a, o.field), orderValue(b, o.field));
    if (o.direction == SortDirection::descending) c = -c;
    if (c != 0) return c;
  }
  return 0;
}

QList<DocumentSnapshot> CloudQuery::arrange(QList<DocumentSnapshot> matching) const {
  std::stable_sort(matching.begin(), matching.end(),
                   [this](const DocumentSnapshot& a, const DocumentSnapshot& b) { return compare(a, b) < 0; });
  if (cursor_) {
    const DocumentSnapshot& c = *cursor_;
    // The cursor is compared by its values, not searched for, so the cut works even when that
    // document is no longer in the list.
    matching.erase(
        std::remove_if(matching.begin(), matching.end(), [&](const DocumentSnapshot& d) { return compare(d, c) <= 0; }),
        matching.end());
  }
  if (position_) {
    const QList<QueryOrder> orders = ordersWithName();
    const qsizetype n = std::min(position_->values.size(), orders.size());
    // Negative when the document sorts before the position, zero when it ties on every given
    // value. With fewer values than orders, all documents sharing those leading values tie.
    auto sinceStart = [&](const DocumentSnapshot& d) {
      for (qsizetype i = 0; i < n; ++i) {
        int c = compareCloudValues(orderValue(d, orders[i].field), position_->values[i]);
        if (orders[i].direction == SortDirection::descending) c = -c;
        if (c != 0) return c;
      }
      return 0;
    };
    matching.erase(std::remove_if(matching.begin(), matching.end(),
                                  [&](const DocumentSnapshot& d) {
                                    const int c = sinceStart(d);
                                    // With "createdAt" descending and the value 100, documents at
                                    // 120, 100 and 90 give negative, zero and positive: `before`
                                    // keeps 100 and 90, otherwise only 90 stays.
                                    return c < 0 || (c == 0 && !position_->before);
                                  }),
                   matching.end());
  }
  // The limit comes last; cutting earlier would count documents that the cursor then removes.
  if (limit_ && matching.size() > *limit_) matching.resize(*limit_);
  return matching;
}

}  // namespace pos
