#pragma once
// The request of the catalog's list use cases.

#include <QString>
#include <optional>

namespace pos {

struct ListQuery {
  QString ownerId;
  std::optional<QString> search;
  std::optional<qint64> filter;  // the category id for products
  QString orderColumn = QStringLiteral("createdAt");
  QString direction = QStringLiteral("DESC");
  int limit = 100;
  std::optional<int> offset;
};

}  // namespace pos
