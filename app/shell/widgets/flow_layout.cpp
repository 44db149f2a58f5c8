/*
 * Breaks a list of items into rows and places them, each row as tall as its tallest item. doLayout
 * does the work both for heightForWidth, where it only measures, and for setGeometry, where it
 * also moves the items, so the height promised and the height used come from one calculation. The
 * layout owns its items from addItem until takeAt hands them back.
 */
#include "shell/widgets/flow_layout.h"

#include <QWidget>

namespace pos {

FlowLayout::FlowLayout(QWidget* parent, int hSpacing, int vSpacing, bool centred)
    : QLayout(parent), hSpacing_(hSpacing), vSpacing_(vSpacing), centred_(centred) {
  setContentsMargins(0, 0, 0, 0);
}

// Deletes the layout items only; the widgets in them belong to their parent widget.
FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* FlowLayout::takeAt(int index) {
  if (index < 0 || index >= items_.size()) return nullptr;
  return items_.takeAt(index);
}

QSize FlowLayout::minimumSize() const {
  QSize size;
  for (QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  doLayout(rect, false);
}

int FlowLayout::doLayout(const QRect& rect, bool testOnly) const {
  const QMargins m = contentsMargins();
  const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
  const bool rtl = parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft;
  // Split into rows first, so that each row can be centred.
  QList<QList<QLayoutItem*>> rows;
  QList<int> rowWidths;
  QList<QLayoutItem*> row;
  int rowWidth = 0;
  for (QLayoutItem* item : items_) {
    // Items of hidden widgets count as empty and take neither room nor spacing.
    if (item->isEmpty()) continue;
    const int w = qMin(item->sizeHint().width(), area.width());
    // With a width of 200, a spacing of 8 and items of 90, 90 and 60, the row grows to 90, then
    // 188; 256 would be too wide, so the third item starts a new row.
    const int next = row.isEmpty() ? w : rowWidth + hSpacing_ + w;
    if (!row.isEmpty() && next > area.width()) {
      rows << row;
      rowWidths << rowWidth;
      row.clear();
      rowWidth = w;
    } else {
      rowWidth = next;
    }
    row << item;
  }
  if (!row.isEmpty()) {
    rows << row;
    rowWidths << rowWidth;
  }
  int y = area.y();
  for (int r = 0; r < rows.size(); ++r) {
    int rowHeight = 0;
    for (QLayoutItem* item : rows[r]) {
      const int w = qMin(item->sizeHint().width(), area.width());
      rowHeight = qMax(rowHeight, item->hasHeightForWidth() ? item->heightForWidth(w) : item->sizeHint().height());
    }
    int offset = centred_ ? (area.width() - rowWidths[r]) / 2 : 0;
    for (QLayoutItem* item : rows[r]) {
      const int w = qMin(item->sizeHint().width(), area.width());
      if (!testOnly) {
        // QRect::right() is the last pixel inside, hence the + 1: in an area from 0 to 199, a
        // first item 90 wide gets x = 110 and ends at 199.
        const int x = rtl ? area.right() + 1 - offset - w : area.x() + offset;
        item->setGeometry(QRect(x, y, w, rowHeight));
      }
      offset += w + hSpacing_;
    }
    y += rowHeight + (r + 1 < rows.size() ? vSpacing_ : 0);
  }
  return y - area.y() + m.top() + m.bottom();
}

}  // namespace pos
