#pragma once
// A query over one collection: conditions (equal, greater-or-equal, in with at
// most 30 values), order by fields, a limit and a start-after cursor. A value
// type; each builder call returns a new query.
//
// Result semantics (the in-process engine and any adapter must agree):
// - a document lacking a field that a condition or an order names is never in
//   the result;
// - equal and in compare numbers across integer and double; greater-or-equal
//   matches only values of the same kind (numbers with numbers, timestamps
//   with timestamps, text with text);
// - results are ordered by the order fields, then by document id in the
//   direction of the last order field (ascending without any order); the
//   field kDocumentName orders by document id (the platform's "__name__");
// - at most one field may carry greater-or-equal, and when orders are given
//   the first must be on that field.

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <optional>

#include "cloud/cloud_document.h"

namespace pos {

enum class FilterOp { equal, greaterOrEqual, in };
enum class SortDirection { ascending, descending };

struct QueryFilter {
  QString field;
  FilterOp op = FilterOp::equal;
  QVariant value;  // a QVariantList for `in`
};

struct QueryOrder {
  QString field;
  SortDirection direction = SortDirection::ascending;
};

class CloudQuery {
 public:
  static constexpr int kMaxInValues = 30;
  // The document's name as an order field: its value is the document id.
  static inline const QString kDocumentName = QStringLiteral("__name__");

  // A place in the results: values of the leading orders of ordersWithName()
  // (the document id for kDocumentName), at most one per order; the results
  // start at it when `before`, else just after it.
  struct Position {
    QVariantList values;
    bool before = false;
  };

  explicit CloudQuery(QString collection) : collection_(std::move(collection)) {}

  CloudQuery whereEqual(const QString& field, const QVariant& value) const;
  CloudQuery whereGreaterOrEqual(const QString& field, const QVariant& value) const;
  CloudQuery whereIn(const QString& field, const QVariantList& values) const;
  CloudQuery orderBy(const QString& field, SortDirection direction = SortDirection::ascending) const;
  CloudQuery limit(int count) const;
  // Resume after this document: its values of the order fields and its id.
  CloudQuery startAfter(const DocumentSnapshot& document) const;
  // Resume at a place given by values (replaces startAfter, and the reverse).
  CloudQuery startAt(const Position& position) const;

  const QString& collection() const { return collection_; }
  const QList<QueryFilter>& filters() const { return filters_; }
  const QList<QueryOrder>& orders() const { return orders_; }
  std::optional<int> limitCount() const { return limit_; }
  // The document to resume after, when set.
  const std::optional<DocumentSnapshot>& cursor() const { return cursor_; }
  const std::optional<Position>& position() const { return position_; }
  // Orders as run: the given ones, or the greater-or-equal field when none is
  // given; the document id breaks ties.
  QList<QueryOrder> effectiveOrders() const;
  // The same, ending with kDocumentName (in the direction of the last order,
  // ascending without any) unless it is one of them: every order a cursor
  // holding a document needs.
  QList<QueryOrder> ordersWithName() const;

  // Why the database would refuse this query; none when it is acceptable.
  std::optional<QString> invalidReason() const;
  // Whether a document passes the conditions (not the cursor or the limit).
  bool matches(const RowMap& data) const;
  // Negative when a sorts before b in this query's order.
  int compare(const DocumentSnapshot& a, const DocumentSnapshot& b) const;
  // Orders, applies the cursor and the limit to documents that all match.
  QList<DocumentSnapshot> arrange(QList<DocumentSnapshot> matching) const;

 private:
  QString collection_;
  QList<QueryFilter> filters_;
  QList<QueryOrder> orders_;
  std::optional<int> limit_;
  std::optional<DocumentSnapshot> cursor_;
  std::optional<Position> position_;
};

}  // namespace pos
