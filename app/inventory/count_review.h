#pragma once
// The review of a count: one line per counted product (the newest line not
// flagged for recount wins over the other devices' lines; they are never
// added up), and the figures the review panel and the documents show.

#include <QList>
#include <QString>
#include <optional>

#include "data/checked_amount.h"

namespace pos {

struct CountReviewLine {
  qint64 productId = 0;
  QString name;
  qint64 expected = 0;
  qint64 counted = 0;
  qint64 unitCost = 0;
  std::optional<QString> userName;
  std::optional<QString> deviceName;
  std::optional<QString> updatedAt;
  int devices = 0;
  bool needsRecount = false;

  // 0 for a line that needs a recount; saturated at the 64-bit limits.
  qint64 quantityDifference() const;
  qint64 valueDifference() const;
  // userName and deviceName, the non-blank ones, joined by " • ".
  QString actorText() const;
  bool operator==(const CountReviewLine&) const = default;
};

struct CountReviewSummary {
  int countedCount = 0;
  int matchingCount = 0;
  int recountCount = 0;
  qint64 notCounted = 0;
  qint64 shortageQuantity = 0;  // zero or more
  qint64 shortageValue = 0;
  qint64 surplusQuantity = 0;
  qint64 surplusValue = 0;
  int changedCount = 0;  // lines with a difference: the products approval changes
};

struct CountReview {
  QList<CountReviewLine> lines;
  qint64 notCounted = 0;

  CountReviewSummary summary() const;
};

// Recount lines first, then the larger absolute value difference, then the
// larger absolute quantity difference, then the name.
void sortReviewLines(QList<CountReviewLine>& lines);

}  // namespace pos
