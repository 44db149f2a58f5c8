#pragma once
// Paging parameters of the customer and movement reads: a filter value (the
// store account id for customers, the customer id for movements), an order
// column, a direction ("DESC" descending, anything else ascending), a page
// size, rows to skip and an optional search text.

#include <QString>
#include <QVariant>
#include <optional>

namespace pos {

struct CustomerListQuery {
  QVariant filterValue;
  QString orderColumn = QStringLiteral("createdAt");
  QString direction = QStringLiteral("DESC");
  int pageSize = 100;
  std::optional<int> offset;
  std::optional<QString> searchText;
};

}  // namespace pos
