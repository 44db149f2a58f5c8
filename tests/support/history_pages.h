#pragma once
// The history's purchase rows a page at a time, as the store gives them: in
// the stored order (the time text descending, then the id descending, as the
// database sorts them) through the pager the store's read uses. Header only.

#include <QList>
#include <algorithm>

#include "sales/screens/activity_list_notifier.h"

namespace pos::test {

inline ActivityPurchasePage purchasePageOf(QList<ActivityPurchaseRow> rows, const ActivityPurchasePageQuery& query) {
  std::sort(rows.begin(), rows.end(), [](const ActivityPurchaseRow& a, const ActivityPurchaseRow& b) {
    const int byText = QString::compare(a.createdAt, b.createdAt);
    return byText != 0 ? byText > 0 : a.id > b.id;
  });
  ActivityPurchasePager pager(query);
  for (qsizetype i = query.offset; i < rows.size(); ++i)
    if (!pager.add(rows.at(i).createdAt, rows.at(i))) return pager.finish(true);
  return pager.finish(false);
}

}  // namespace pos::test
