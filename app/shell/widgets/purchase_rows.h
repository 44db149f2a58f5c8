#pragma once
// The purchases list's rows, painted in a PaintedList. At the one-line width
// and above: number and time, supplier, line count, quantity, amount on one
// line; below it, supplier over number and time, amount over the counts.

#include <QFont>
#include <QString>
#include <QStringList>
#include <optional>

#include "shell/widgets/painted_list.h"

class QPainter;

namespace pos {

// The texts of one purchases-list row, prepared by the list.
struct PurchaseRowData {
  QString date;    // dd/MM/yyyy
  QString time;    // HH:mm
  QString number;  // empty when none
  std::optional<QString> supplier;
  qint64 amount = 0;
  qint64 lineCount = 0;
  qint64 totalQuantity = 0;
  bool isReturn = false;
};

inline constexpr int kPurchaseRowOneLineWidth = 520;

// A return's amount carries a minus sign.
QString purchaseRowAmountText(const PurchaseRowData& data);
// The supplier's name ("noSupplier" when blank), after "returnShort • " for a return.
QString purchaseRowSupplierText(const PurchaseRowData& data);
// The texts a row shows at a list width, in reading order.
QStringList purchaseRowTexts(const PurchaseRowData& data, int width);
// A row's height with the list's gap and mark insets, for the list's font.
int purchaseRowHeight(const QFont& font);
// Draws the row inside state.content, mirrored for right-to-left.
void paintPurchaseRow(QPainter& painter, const PaintedRowState& state, const PurchaseRowData& data);

}  // namespace pos
