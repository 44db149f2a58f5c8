#pragma once
// A list whose rows are painted, not made: one view for any number of rows.
// A screen with thousands of rows keeps its plain row data and says how a row
// is drawn; nothing is laid out per row, so a page of rows costs what its
// visible rows cost to paint.

#include <QColor>
#include <QFont>
#include <QListView>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

namespace pos {

// How a row stands out: the pick of a split layout (selected), the row shown
// beside without being picked (current), or neither.
enum class PaintedRowMark { none, current, selected };

// The row's rectangle and state as the painter gets them. `box` is the row
// less its gap to the next one; draw the row's content inside `content`.
struct PaintedRowState {
  QRect box;
  QRect content;
  Qt::LayoutDirection direction = Qt::LeftToRight;
  bool hovered = false;
  bool focused = false;  // the keyboard's current row while the list has focus
  PaintedRowMark mark = PaintedRowMark::none;
};

struct PaintedRowPainter {
  // The height of every row at a width (the same for each row).
  std::function<int(const QFont& font, int width)> rowHeight;
  // Draws the row's content; the list has drawn its background already.
  std::function<void(QPainter& painter, const PaintedRowState& state, int row)> paint;
  // The texts a row shows, in reading order, for readers and tests.
  std::function<QStringList(int row, int width)> texts;
  // The row's key (a 64-bit id), read back through PaintedList::keyRole.
  std::function<qint64(int row)> key;
  // The row's mark; none when unset.
  std::function<PaintedRowMark(int row)> mark;
  // Rows of their own heights (day headings between entries); when set it
  // is used instead of rowHeight.
  std::function<int(const QFont& font, int width, int row)> rowHeightAt;
  // Rows that are not tapped (headings): no hover, no click.
  std::function<bool(int row)> inert;
  // Where a click on a row acts (an action drawn at its end), at `at` in the
  // viewport; a click elsewhere on the row does nothing, while Enter on the
  // current row still activates it. Unset: anywhere on the row.
  std::function<bool(int row, const PaintedRowState& state, const QPoint& at)> hits;
  // The row's tool tip; none when unset or empty.
  std::function<QString(int row)> toolTip;
  // The rows draw their whole look (cards of their own), hover and focus
  // included: the list paints nothing under them.
  bool ownBackground = false;
};

// Draws a row's parts given in reading order inside state.content, where the
// row's direction puts them; texts are cut with an ellipsis, never wrapped
// unless asked for.
class PaintedRowPen {
 public:
  PaintedRowPen(QPainter& painter, const PaintedRowState& state) : p_(painter), st_(state) {}
  QRect visual(const QRect& logical) const;
  // align: leading (AlignLeft) or trailing (AlignRight), in reading order.
  void text(const QRect& logical, const QFont& font, const QColor& color, const QString& text,
            Qt::Alignment align) const;
  // Up to the lines that fit the rectangle, the last one cut.
  void wrapped(const QRect& logical, const QFont& font, const QColor& color, const QString& text,
               Qt::Alignment align) const;
  // A text already cut to its rectangle (see cut and wrappedLines), drawn as
  // text() would: rows that keep their cut texts do not measure them per paint.
  void fitted(const QRect& logical, const QFont& font, const QColor& color, const QString& shown,
              Qt::Alignment align) const;
  static QString cut(const QFontMetrics& metrics, const QString& text, int width);
  // The lines wrapped() draws and where, each cut already.
  static QList<std::pair<QRect, QString>> wrappedLines(const QRect& logical, const QFont& font, const QString& text);
  void icon(const QRect& logical, char16_t glyph, int size, const QColor& color) const;

 private:
  QPainter& p_;
  const PaintedRowState& st_;
};

class PaintedList : public QListView {
  Q_OBJECT
 public:
  // The model's role that gives a row's key as a qlonglong.
  static constexpr int keyRole = Qt::UserRole + 1;
  // The space left between rows, and the padding of the content in a row.
  static constexpr int kRowGap = 4;
  static constexpr int kMarkInset = 2;

  explicit PaintedList(PaintedRowPainter painter, QWidget* parent = nullptr);

  int rowCount() const;
  bool isInert(int row) const;
  // New rows from the top: what was shown goes.
  void resetRows(int count);
  // Rows added after those shown; the ones shown stay as they are.
  void appendRows(int count);
  // The texts of a row at the list's width.
  QStringList rowTexts(int row) const;
  qint64 rowKey(int row) const;
  // Where a row is drawn, in the viewport's coordinates.
  QRect rowRect(int row) const;
  // Lays the rows out now and scrolls to value (a list rebuilt in place).
  void scrollToValue(int value);
  // The first keyed row in view and where its top is in the viewport, taken
  // before a rebuild that may bring rows above it; none at the very top,
  // where rows that come above are shown.
  struct ViewAnchor {
    int row = -1;  // before the rebuild
    qint64 key = 0;
    int top = 0;
  };
  std::optional<ViewAnchor> viewAnchor() const;
  // Lays the rows out now and scrolls so that the row of the anchor's key is
  // where it was; false, scrolling nothing, when no row has that key.
  bool scrollToAnchor(const ViewAnchor& anchor);
  // Marks changed (the pick moved): repaint what shows.
  void refreshMarks();
  // Row heights changed without rows coming or going: lays them out again.
  void relayoutRows();
  // The state a row is painted with, at its place in the viewport.
  PaintedRowState rowState(int row) const;

 signals:
  // A click on a row, or Enter on the current row.
  void rowActivated(int row);
  // The pointer came onto a row.
  void rowHovered(int row);
  // The keyboard moved the current row.
  void rowCurrent(int row);
  // The scroll came near the end of the rows: the owner may add a page.
  void nearEnd();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  class Model;
  class Delegate;
  void checkNearEnd();
  PaintedRowPainter painter_;
  Model* model_;
  bool nearEndPending_ = false;
  // With keyed rows, a click acts on the row pressed, known by its key:
  // rows rebuilt between press and release (new ones above) do not turn it
  // into a click on whatever row came under the pointer.
  std::optional<qint64> pressedKey_;
  bool rebuiltSincePress_ = false;
  bool activatedByClick_ = false;
  int rowOfKey(qint64 key) const;
  bool hitsAt(int row, const QPoint& at) const;
  QPoint releasedAt_;
};

}  // namespace pos
