/*
 * Breaks a text into a bounded number of lines, paints them, and answers the layout system's size
 * questions from the same line breaking, so that the height asked for and the lines drawn agree.
 * heightForWidth, isElided and paintEvent all go through linesFor, which keeps recent results by
 * width and breaks the text again only on a miss. A setter that changes what the lines depend on
 * calls forget before updateGeometry, as the layout would otherwise be answered from stale lines;
 * colour and alignment matter to painting alone.
 */
#include "shell/widgets/elided_label.h"

#include <QPainter>
#include <QStyle>
#include <QTextLayout>

#include <iterator>

namespace pos {

ElidedLabel::ElidedLabel(const QString& text, int maxLines, int pixelSize, QFont::Weight weight, QWidget* parent)
    : QWidget(parent), text_(text), maxLines_(qMax(1, maxLines)), pixelSize_(pixelSize), weight_(weight) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // Clicks pass through to the widget below, so a label on a button or card does not swallow them.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ElidedLabel::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  forget();
  updateGeometry();
  update();
}

void ElidedLabel::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  update();
}

void ElidedLabel::setWeight(QFont::Weight weight) {
  if (weight == weight_) return;
  weight_ = weight;
  forget();
  updateGeometry();
  update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment) {
  alignment_ = alignment;
  update();
}

QFont ElidedLabel::textFont() const {
  QFont f = font();
  f.setPixelSize(pixelSize_);
  f.setWeight(weight_);
  return f;
}

// A width of -1 marks a slot as empty, and -1 in the two measures means not measured yet.
// nextLines_ can stay where it is, since the slots are all empty now.
void ElidedLabel::forget() {
  for (Lines& l : lines_) l = Lines{};
  lineSpacing_ = -1;
  advance_ = -1;
}

void ElidedLabel::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange) forget();
  QWidget::changeEvent(event);
}

QStringList ElidedLabel::linesFor(int width, bool* elided) const {
  for (const Lines& l : lines_) {
    if (l.width == width) {
      if (elided) *elided = l.elided;
      return l.lines;
    }
  }
  // A miss overwrites the slots in turn: with three of them, a fourth different width replaces the
  // first one stored.
  Lines& slot = lines_[nextLines_];
  nextLines_ = (nextLines_ + 1) % static_cast<int>(std::size(lines_));
  slot.width = width;
  slot.lines = layOut(width, &slot.elided);
  if (elided) *elided = slot.elided;
  return slot.lines;
}

QStringList elidedLines(const QString& text, const QFont& font, int width, int maxLines,
                        Qt::LayoutDirection direction, bool* elided) {
  QStringList out;
  if (elided) *elided = false;
  if (width <= 0 || text.isEmpty()) return out;
  const QFontMetrics fm(font);
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setTextDirection(direction);
  layout.setTextOption(option);
  layout.beginLayout();
  for (int i = 0; i < maxLines; ++i) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    // On the last permitted line, text left over means a cut. With 50 characters and a last line
    // that starts at 20 and holds 18, 38 < 50, so everything from 20 on goes to elidedText, which
    // fits as much as it can before the ellipsis.
    if (i == maxLines - 1 && line.textStart() + line.textLength() < text.size()) {
      out << fm.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
      if (elided) *elided = true;
      break;
    }
    // Trimming drops the space the line was wrapped at, which would shift centred or right-aligned
    // text.
    out << text.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return out;
}

QStringList ElidedLabel::layOut(int width, bool* elided) const {
  return elidedLines(text_, textFont(), width, maxLines_, layoutDirection(), elided);
}

bool ElidedLabel::isElided() const {
  bool elided = false;
  linesFor(width(), &elided);
  return elided;
}

int ElidedLabel::heightForWidth(int width) const {
  // An empty text has no lines but still takes the height of one, so a form does not jump when the
  // text arrives.
  const int lines = qMax<qsizetype>(1, linesFor(width).size());
  return lines * lineSpacing();
}

int ElidedLabel::lineSpacing() const {
  if (lineSpacing_ < 0) lineSpacing_ = QFontMetrics(textFont()).lineSpacing();
  return lineSpacing_;
}

int ElidedLabel::advance() const {
  if (advance_ < 0) advance_ = QFontMetrics(textFont()).horizontalAdvance(text_);
  return advance_;
}

// The hint asks for the whole text on one line; a narrower place gets its height from
// heightForWidth.
QSize ElidedLabel::sizeHint() const { return {advance() + 2, lineSpacing()}; }

QSize ElidedLabel::minimumSizeHint() const { return {qMin(advance() + 2, 40), lineSpacing()}; }

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QFont f = textFont();
  p.setFont(f);
  p.setPen(color_.isValid() ? color_ : palette().color(foregroundRole()));
  const QFontMetrics fm(f);
  const QStringList lines = linesFor(width());
  const int total = static_cast<int>(lines.size()) * fm.lineSpacing();
  int y = 0;
  if (alignment_ & Qt::AlignVCenter)
    y = (height() - total) / 2;
  else if (alignment_ & Qt::AlignBottom)
    y = height() - total;
  // The result carries AlignAbsolute, so drawText does not mirror it a second time in a
  // right-to-left layout.
  const Qt::Alignment h = QStyle::visualAlignment(layoutDirection(), alignment_ & Qt::AlignHorizontal_Mask);
  for (const QString& line : lines) {
    p.drawText(QRect(0, y, width(), fm.lineSpacing()), static_cast<int>(h | Qt::AlignVCenter), line);
    y += fm.lineSpacing();
  }
}

}  // namespace pos
