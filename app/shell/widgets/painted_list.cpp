/*
 * Shows a long list whose rows are no widgets: the model knows only their count, the delegate
 * works out a row's state and frame, and the owner's callbacks paint the content through
 * PaintedRowPen, which mirrors, cuts and caches. PaintedList turns mouse, keyboard and scrolling
 * into row signals. Where the owner gives keys, a press is remembered by key and not by row
 * number, so a reset between press and release cannot open a different row. The text caches are
 * shared by all lists and used on the UI thread only.
 */
#include "shell/widgets/painted_list.h"

#include <QAbstractItemDelegate>
#include <QAbstractListModel>
#include <QCache>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QHash>
#include <QPixmap>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTextLayout>
#include <QThread>
#include <cmath>
#include <utility>

#include "shell/widgets/app_icons.h"

#include "shell/widgets/theme_access.h"

namespace pos {

namespace {

// The glyphs rows draw, made once per colour and size.
const QPixmap& glyphPixmap(char16_t icon, int size, const QColor& color, qreal dpr) {
  // Entries stay for the life of the program. The reference returned points into the hash, so it
  // has to be used before a later call inserts another glyph.
  static QHash<QString, QPixmap> cache;
  const QString key = QStringLiteral("%1/%2/%3/%4").arg(int(icon)).arg(size).arg(color.rgba()).arg(dpr);
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.insert(key, iconPixmap(icon, size, color, dpr));
  return *it;
}

// Shaping a text is most of what drawing it costs, and a page made again
// (every switch to a section) shows the same texts it showed before: each
// text is shaped once for a font and a direction and kept, on the UI thread.
// The line is placed as QPainter::drawText places a single line in a
// rectangle, so the rows look the same; texts that drawText would treat
// apart (line breaks, length variants, spaces at an end) are drawn by it.
struct ShapedLine {
  QTextLayout layout;
  qreal width = 0;
  qreal height = 0;
};

bool onUiThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

// The text must not be empty, as front() and back() need a character; fitted returns early for an
// empty one.
bool shapesAlone(const QString& text) {
  if (text.front().isSpace() || text.back().isSpace()) return false;
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u == u'\n' || u == u'\r' || u == 0x9c || u == QChar::LineSeparator || u == QChar::ParagraphSeparator ||
        u == u'\t')
      return false;
  }
  return true;
}

// The cache owns the line returned, so the pointer holds only until a later insertion pushes that
// entry out: draw with it at once and do not store it. Null means that the text has to be drawn by
// drawText.
const ShapedLine* shapedLine(const QString& text, const QFont& font, const QPaintDevice* device,
                             Qt::LayoutDirection direction) {
  static QCache<QString, ShapedLine> lines(4000);
  // A font sized in points has other pixel sizes on a device with another resolution, so the
  // resolution is part of the key.
  const int dpi = device ? device->logicalDpiY() : 0;
  const QString key = font.key() + QLatin1Char('\x1f') + QString::number(dpi) + QLatin1Char('\x1f') +
                      QString::number(int(direction)) + QLatin1Char('\x1f') + text;
  if (const ShapedLine* known = lines.object(key)) return known;
  auto* line = new ShapedLine;
  line->layout.setText(text);
  line->layout.setFont(device ? QFont(font, device) : font);
  QTextOption option;
  option.setTextDirection(direction);
  // The line itself starts at the left and fitted works out the offset, so one entry serves every
  // alignment.
  option.setAlignment(Qt::AlignLeft);
  line->layout.setTextOption(option);
  // Keeps the shaped glyphs with the layout from one draw to the next; without them, a cached line
  // would save little.
  line->layout.setCacheEnabled(true);
  line->layout.beginLayout();
  QTextLine l = line->layout.createLine();
  if (l.isValid()) {
    l.setLineWidth(0x01000000);
    l.setPosition(QPointF(0, 0));
    // As drawText measures it: not rounded up to a pixel as height() is.
    line->height = l.ascent() + l.descent();
    line->width = l.naturalTextWidth();
  }
  line->layout.endLayout();
  if (line->layout.lineCount() != 1) {
    delete line;
    return nullptr;
  }
  // insert takes ownership and may delete the line at once if it does not fit the cache. Looking
  // it up again gives null in that case instead of a dangling pointer.
  lines.insert(key, line);
  return lines.object(key);
}

// The text cut to a width, kept as the shaped lines are.
QString cutOnce(const QFont& font, const QString& text, int width) {
  // QCache is not safe to share between threads, so other threads compute the cut each time.
  if (!onUiThread()) return PaintedRowPen::cut(QFontMetrics(font), text, width);
  static QCache<QString, QString> cuts(4000);
  // The separators keep the parts apart: without them, width 12 with the text "3 kg" and width 123
  // with the text " kg" would give the same key.
  const QString key = font.key() + QLatin1Char('\x1f') + QString::number(width) + QLatin1Char('\x1f') + text;
  if (const QString* known = cuts.object(key)) return *known;
  const QString shown = PaintedRowPen::cut(QFontMetrics(font), text, width);
  cuts.insert(key, new QString(shown));
  return shown;
}

}  // namespace

namespace {

// A row's box (less the gap to the next one) and its content, in `rect`.
PaintedRowState rowGeometry(const QRect& rect, Qt::LayoutDirection direction) {
  // The delegate paints with this geometry and rowState gives the same to the hit test, so a click
  // is judged against the rectangles that were drawn.
  PaintedRowState st;
  st.direction = direction;
  st.box = rect.adjusted(0, 0, 0, -PaintedList::kRowGap);
  st.content = st.box.adjusted(PaintedList::kMarkInset, PaintedList::kMarkInset, -PaintedList::kMarkInset,
                               -PaintedList::kMarkInset);
  return st;
}

}  // namespace

// Callers lay out as if left to right. With content from x = 10 to 109, a logical rectangle at 10
// that is 30 wide comes out at 80 in a right-to-left row.
QRect PaintedRowPen::visual(const QRect& logical) const {
  return QStyle::visualRect(st_.direction, st_.content, logical);
}

QString PaintedRowPen::cut(const QFontMetrics& metrics, const QString& text, int width) {
  return metrics.elidedText(text, Qt::ElideRight, width);
}

// Draws a text that is already cut; text and wrapped both end here. A kept line is used where
// possible, drawText otherwise.
void PaintedRowPen::fitted(const QRect& logical, const QFont& font, const QColor& color, const QString& shown,
                           Qt::Alignment align) const {
  if (shown.isEmpty() || logical.width() <= 0) return;
  p_.setFont(font);
  p_.setPen(color);
  const Qt::Alignment a = QStyle::visualAlignment(st_.direction, align);
  const QRect r = visual(logical);
  // The font is read back from the painter after setFont, so the key describes the font the
  // painter really uses.
  const ShapedLine* line = onUiThread() && shapesAlone(shown)
                               ? shapedLine(shown, p_.font(), p_.device(), p_.layoutDirection())
                               : nullptr;
  if (!line) {
    // The alignment is mirrored already; AlignAbsolute keeps drawText from turning it round again.
    p_.drawText(r, int(a | Qt::AlignAbsolute | Qt::AlignVCenter | Qt::TextSingleLine), shown);
    return;
  }
  // Where drawText puts a single line: centred on its height, at the end
  // its alignment says, clipped to the rectangle when it overflows.
  const qreal yoff = (r.height() - line->height) / 2;
  // The position follows the advance, the bounds below follow the natural width. In a rectangle
  // 100 wide, a right-aligned line with an advance of 60 starts at 40.
  const qreal advance = line->layout.lineAt(0).horizontalAdvance();
  qreal xoff = 0;
  if (a & Qt::AlignRight)
    xoff = r.width() - advance;
  else if (a & Qt::AlignHCenter)
    xoff = (r.width() - advance) / 2;
  const QRectF bounds(r.x() + ((a & Qt::AlignRight)     ? r.width() - line->width
                               : (a & Qt::AlignHCenter) ? (r.width() - line->width) / 2
                                                        : 0),
                      r.y() + yoff, line->width, line->height);
  // Clipping costs a save and a restore, so only lines that stick out pay for it. IntersectClip
  // keeps the clip the view had set.
  const bool clip = !QRectF(r).contains(bounds);
  if (clip) {
    p_.save();
    p_.setClipRect(r, Qt::IntersectClip);
  }
  line->layout.lineAt(0).draw(&p_, QPointF(r.x() + xoff, r.y() + yoff));
  if (clip) p_.restore();
}

void PaintedRowPen::text(const QRect& logical, const QFont& font, const QColor& color, const QString& text,
                         Qt::Alignment align) const {
  if (text.isEmpty() || logical.width() <= 0) return;
  fitted(logical, font, color, cutOnce(font, text, logical.width()), align);
}

// Places the lines without drawing them; the rectangles are logical, and fitted mirrors each one
// later.
QList<std::pair<QRect, QString>> PaintedRowPen::wrappedLines(const QRect& logical, const QFont& font,
                                                              const QString& text) {
  if (text.isEmpty() || logical.width() <= 0) return {};
  const QFontMetrics fm(font);
  // A height of 50 with a line spacing of 20 gives two lines; a height below one spacing still
  // gives one.
  const int lines = std::max(1, logical.height() / fm.lineSpacing());
  if (lines == 1 || fm.horizontalAdvance(text) <= logical.width())
    return {{logical, cut(fm, text, logical.width())}};
  // Word by word onto the first lines; the last line takes the rest, cut.
  QStringList out;
  QString line;
  const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  int i = 0;
  // With two lines and room for "fresh whole", the text "fresh whole milk" puts "fresh whole" out
  // when "milk" no longer fits, and the loop stops with "milk" held in line. A single word that is
  // too wide gets a line to itself and is cut below.
  for (; i < words.size() && out.size() < lines - 1; ++i) {
    const QString next = line.isEmpty() ? words.at(i) : line + QLatin1Char(' ') + words.at(i);
    if (!line.isEmpty() && fm.horizontalAdvance(next) > logical.width()) {
      out << line;
      line = words.at(i);
    } else {
      line = next;
    }
  }
  // What is held in line comes before the words not yet looked at, so no word is lost or moved.
  QStringList rest = words.mid(i);
  if (!line.isEmpty()) rest.prepend(line);
  out << rest.join(QLatin1Char(' '));
  QList<std::pair<QRect, QString>> placed;
  // The block is centred as a whole: two lines of 20 in a height of 50 start 5 pixels down.
  const int top = logical.top() + (logical.height() - int(out.size()) * fm.lineSpacing()) / 2;
  for (int l = 0; l < out.size(); ++l)
    placed.append({QRect(logical.left(), top + l * fm.lineSpacing(), logical.width(), fm.lineSpacing()),
                   cut(fm, out.at(l), logical.width())});
  return placed;
}

void PaintedRowPen::wrapped(const QRect& logical, const QFont& font, const QColor& color, const QString& text,
                            Qt::Alignment align) const {
  for (const auto& [rect, shown] : wrappedLines(logical, font, text)) fitted(rect, font, color, shown, align);
}

void PaintedRowPen::icon(const QRect& logical, char16_t glyph, int size, const QColor& color) const {
  const QRect r = visual(logical);
  const qreal dpr = p_.device() ? p_.device()->devicePixelRatioF() : 1.0;
  const QPoint at(r.left() + (r.width() - size) / 2, r.top() + (r.height() - size) / 2);
  p_.drawPixmap(at, glyphPixmap(glyph, size, color, dpr));
}

// Only a count: the rows' data stays with the screen, which paints them.
class PaintedList::Model : public QAbstractListModel {
 public:
  Model(const PaintedList* list, QObject* parent) : QAbstractListModel(parent), list_(list) {}

  // A flat list: a valid parent is a row, and rows have no children.
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : count_; }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= count_) return {};
    // The rows are only painted, so these roles are how assistive tools get at their text.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
      return list_->rowTexts(index.row()).join(QLatin1Char('\n'));
    if (role == keyRole) return QVariant::fromValue<qlonglong>(list_->rowKey(index.row()));
    if (role == Qt::ToolTipRole && list_->painter_.toolTip) {
      const QString tip = list_->painter_.toolTip(index.row());
      if (!tip.isEmpty()) return tip;
    }
    return {};
  }

  // A reset makes the view drop its current row and its layout; append keeps both.
  void reset(int count) {
    beginResetModel();
    count_ = std::max(0, count);
    endResetModel();
  }

  void append(int count) {
    if (count <= 0) return;
    // The last index is inclusive: 10 rows added to 20 are announced as 20 to 29. The count has to
    // change between begin and end, since views read it when told of the insertion.
    beginInsertRows({}, count_, count_ + count - 1);
    count_ += count;
    endInsertRows();
  }

 private:
  const PaintedList* list_;
  int count_ = 0;
};

class PaintedList::Delegate : public QAbstractItemDelegate {
 public:
  Delegate(PaintedList* list) : QAbstractItemDelegate(list), list_(list) {}

  // A height per row wins over the common one. The common height must not vary between rows,
  // because the view then assumes uniform sizes and measures just one.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const int width = list_->viewport()->width();
    const PaintedRowPainter& pr = list_->painter_;
    if (pr.rowHeightAt) return {width, pr.rowHeightAt(option.font, width, index.row())};
    return {width, pr.rowHeight ? pr.rowHeight(option.font, width) : 48};
  }

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    PaintedRowState st = rowGeometry(option.rect, option.direction);
    const bool inert = list_->isInert(index.row());
    st.hovered = !inert && (option.state & QStyle::State_MouseOver);
    // The current row shows as focused only while the list itself has the keyboard focus.
    st.focused = !inert && list_->hasFocus() && list_->currentIndex() == index;
    if (list_->painter_.mark) st.mark = list_->painter_.mark(index.row());
    const ColorScheme& s = schemeOf(list_);
    // Such a painter gets hover, focus and mark in the state and draws them itself; no frame is
    // drawn beforehand.
    if (list_->painter_.ownBackground) {
      p->save();
      p->setFont(option.font);
      p->setLayoutDirection(option.direction);
      list_->painter_.paint(*p, st, index.row());
      p->restore();
      return;
    }
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    QColor fill = Qt::transparent;
    // Selection wins over hover and focus, so a selected row looks the same under the mouse.
    if (st.mark == PaintedRowMark::selected)
      fill = withOpacity(s.primary, 0.08);
    else if (st.hovered || st.focused)
      fill = withOpacity(s.onSurface, 0.05);
    QColor border = Qt::transparent;
    qreal borderWidth = 1;
    if (st.mark == PaintedRowMark::selected) {
      border = s.primary;
      borderWidth = 2;
    } else if (st.mark == PaintedRowMark::current || st.focused) {
      border = s.outline;
    }
    if (fill.alpha() || border.alpha()) {
      // A pen is centred on its path, so the path moves in by half its width: a 2-pixel border
      // moves in by 1 and stays inside the box.
      const qreal half = borderWidth / 2;
      p->setPen(border.alpha() ? QPen(border, borderWidth) : QPen(Qt::NoPen));
      p->setBrush(fill);
      p->drawRoundedRect(QRectF(st.box).adjusted(half, half, -half, -half), 14, 14);
    }
    // Restored before the content is painted, so that the frame's pen, brush and antialiasing do
    // not leak into the owner's callback.
    p->restore();
    p->save();
    p->setFont(option.font);
    p->setLayoutDirection(option.direction);
    list_->painter_.paint(*p, st, index.row());
    p->restore();
  }

 private:
  PaintedList* list_;
};

PaintedList::PaintedList(PaintedRowPainter painter, QWidget* parent)
    : QListView(parent), painter_(std::move(painter)), model_(new Model(this, this)) {
  setObjectName(QStringLiteral("paintedList"));
  setModel(model_);
  setItemDelegate(new Delegate(this));
  // Uniform sizes spare the view from measuring every row, which is valid only without a height
  // per row.
  setUniformItemSizes(!painter_.rowHeightAt);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  // Without tracking, moves with no button held would not arrive, and neither hovering nor the
  // cursor change would work.
  setMouseTracking(true);
  setAttribute(Qt::WA_Hover);
  viewport()->setAttribute(Qt::WA_Hover);
  viewport()->setAutoFillBackground(false);
  // Transparent by the theme's sheet: a sheet of its own restyled every list
  // on its own (and its rules looked up again at its first paint).
  viewport()->setCursor(Qt::PointingHandCursor);
  connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& i) {
    if (!i.isValid() || isInert(i.row())) return;
    // The row under the release may hold another item than the one pressed if the rows were
    // rebuilt. It is left alone here, with activatedByClick_ still false, and mouseReleaseEvent
    // looks the pressed key up.
    if (painter_.key && (!pressedKey_ || rowKey(i.row()) != *pressedKey_)) return;
    // Set before the hit test: a click on a dead spot of the row counts as dealt with, so the
    // release handler does not try it again.
    activatedByClick_ = true;
    if (!hitsAt(i.row(), releasedAt_)) return;
    emit rowActivated(i.row());
  });
  connect(this, &QAbstractItemView::entered, this, [this](const QModelIndex& i) {
    if (i.isValid() && !isInert(i.row())) emit rowHovered(i.row());
  });
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { checkNearEnd(); });
  // Appended rows or a new height move the end without moving the value, so the range is watched
  // as well.
  connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { checkNearEnd(); });
}

int PaintedList::rowCount() const { return model_->rowCount(); }

bool PaintedList::isInert(int row) const { return painter_.inert && painter_.inert(row); }

void PaintedList::resetRows(int count) {
  // Matters only while a button is down on a keyed row; mousePressEvent clears the flag for the
  // next press.
  if (pressedKey_) rebuiltSincePress_ = true;
  model_->reset(count);
  // New rows start at the top. An anchor taken with viewAnchor before the reset and given to
  // scrollToAnchor after it brings the old place back.
  verticalScrollBar()->setValue(0);
}

void PaintedList::appendRows(int count) { model_->append(count); }

QStringList PaintedList::rowTexts(int row) const {
  return painter_.texts ? painter_.texts(row, viewport()->width()) : QStringList();
}

// Without keys the row number stands in. It does not survive a reset, which is why presses and
// anchors are recorded only when the owner gives keys.
qint64 PaintedList::rowKey(int row) const { return painter_.key ? painter_.key(row) : row; }

QRect PaintedList::rowRect(int row) const { return visualRect(model_->index(row, 0)); }

void PaintedList::refreshMarks() { viewport()->update(); }

// For changed row heights; refreshMarks is enough when only the look of the rows changed.
void PaintedList::relayoutRows() {
  scheduleDelayedItemsLayout();
  viewport()->update();
}

PaintedRowState PaintedList::rowState(int row) const { return rowGeometry(rowRect(row), layoutDirection()); }

bool PaintedList::hitsAt(int row, const QPoint& at) const {
  return !painter_.hits || painter_.hits(row, rowState(row), at);
}

void PaintedList::scrollToValue(int value) {
  // A pending layout has to run first, since the bar would otherwise clamp the value to the old
  // range.
  executeDelayedItemsLayout();
  verticalScrollBar()->setValue(value);
}

// Remembers a row by key along with its distance from the top edge. There is no anchor at the very
// top, where a reset leaves the list anyway.
std::optional<PaintedList::ViewAnchor> PaintedList::viewAnchor() const {
  if (!painter_.key || verticalScrollBar()->value() <= 0) return std::nullopt;
  const QModelIndex first = indexAt(QPoint(viewport()->width() / 2, 0));
  if (!first.isValid()) return std::nullopt;
  for (int row = first.row(); row < rowCount(); ++row) {
    const QRect rect = rowRect(row);
    if (rect.top() >= viewport()->height()) break;
    // Inert rows are passed over because rowOfKey does not find them. The top is negative when the
    // row is partly scrolled out.
    if (!isInert(row)) return ViewAnchor{row, rowKey(row), rect.top()};
  }
  return std::nullopt;
}

bool PaintedList::scrollToAnchor(const ViewAnchor& anchor) {
  executeDelayedItemsLayout();
  const int row = rowOfKey(anchor.key);
  if (row < 0) return false;
  QScrollBar* bar = verticalScrollBar();
  // With the bar at 300, the row now at 90 and its old top at -10, the new value is 400, which
  // puts the row back at -10. Near either end the bar clamps the value.
  bar->setValue(bar->value() + rowRect(row).top() - anchor.top);
  return true;
}

void PaintedList::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (currentIndex().isValid() && !isInert(currentIndex().row())) emit rowActivated(currentIndex().row());
    // Accepted even without a usable row, so that Enter does not travel on to a dialog's default
    // button.
    event->accept();
    return;
  }
  QListView::keyPressEvent(event);
}

void PaintedList::resizeEvent(QResizeEvent* event) {
  QListView::resizeEvent(event);
  // A list from top to bottom lays its rows out again only for a new height:
  // at a new width (a scroll bar come beside the page) its rows kept the old
  // one, their far ends cut off or drawn past the edge.
  if (event->oldSize().width() != event->size().width() && rowCount() > 0) doItemsLayout();
}

void PaintedList::mousePressEvent(QMouseEvent* event) {
  // Every press starts afresh, so nothing is left over from a press whose release went elsewhere.
  pressedKey_.reset();
  rebuiltSincePress_ = false;
  const QModelIndex i = indexAt(event->position().toPoint());
  if (painter_.key && event->button() == Qt::LeftButton && i.isValid() && !isInert(i.row()))
    pressedKey_ = rowKey(i.row());
  QListView::mousePressEvent(event);
}

void PaintedList::mouseReleaseEvent(QMouseEvent* event) {
  // This flag and the position are set before the base class runs, because it emits clicked from
  // inside its release handler and the slot uses both.
  activatedByClick_ = false;
  releasedAt_ = event->position().toPoint();
  QListView::mouseReleaseEvent(event);
  // Taken only after the base call, as the clicked slot compares against the pressed key.
  const std::optional<qint64> pressed = std::exchange(pressedKey_, std::nullopt);
  const bool rebuilt = std::exchange(rebuiltSincePress_, false);
  // A click already handled ends here, even when its receiver rebuilt the rows in the meantime.
  if (!pressed || activatedByClick_ || event->button() != Qt::LeftButton) return;
  // The rows were rebuilt under a press (the view drops such a click): the
  // release still over the list opens the row pressed, wherever it is now.
  if (!rebuilt || !viewport()->rect().contains(event->position().toPoint())) return;
  const int row = rowOfKey(*pressed);
  if (row >= 0 && !isInert(row) && hitsAt(row, releasedAt_)) emit rowActivated(row);
}

void PaintedList::mouseMoveEvent(QMouseEvent* event) {
  QListView::mouseMoveEvent(event);
  // Without a hit test the whole row acts, and the hand set in the constructor stays.
  if (!painter_.hits) return;
  // The hand only over what a click acts on.
  const QPoint at = event->position().toPoint();
  const QModelIndex i = indexAt(at);
  const bool acts = i.isValid() && !isInert(i.row()) && hitsAt(i.row(), at);
  viewport()->setCursor(acts ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// Searches from the top, so the first of several rows with the same key is found; -1 when the row
// is gone or inert.
int PaintedList::rowOfKey(qint64 key) const {
  for (int row = 0; row < rowCount(); ++row)
    if (!isInert(row) && rowKey(row) == key) return row;
  return -1;
}

void PaintedList::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QListView::currentChanged(current, previous);
  // Both the old and the new current row change their frame, so the whole viewport is repainted.
  viewport()->update();
  // Silent without focus, so a current row set from code in an unfocused list does not look like
  // keyboard movement.
  if (current.isValid() && hasFocus()) emit rowCurrent(current.row());
}

void PaintedList::checkNearEnd() {
  // The scroll bar also moves while the view lays its rows out; the owner
  // adds rows after that, never inside it.
  if (nearEndPending_) return;
  // Many scroll-bar changes in one turn of the event loop lead to a single check.
  nearEndPending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before the signal, so that rows added by a receiver can queue the next check.
        nearEndPending_ = false;
        // A page is wanted once the bottom is within a few rows' reach.
        const QScrollBar* bar = verticalScrollBar();
        // With a maximum of 1000 the signal comes from a value of 800 on. A list that fits its
        // viewport has a maximum of 0 and emits nothing.
        if (rowCount() > 0 && bar->maximum() > 0 && bar->maximum() - bar->value() <= 200) emit nearEnd();
      },
      Qt::QueuedConnection);
}

}  // namespace pos
