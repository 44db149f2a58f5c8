/*
 * Adds text to a receipt either as printer text or as images, which carry characters outside
 * ASCII. renderTextLines() wraps a paragraph to a width in dots and cuts it into one image per
 * line. addTextAsImage() sends those strips one by one, while addColumnsImage() first assembles
 * the strips of all columns into a single picture.
 */
#include "printing/receipt_builder_ops.h"

#include <QPainter>
#include <QTextLayout>
#include <cmath>

#include "data/app_exception.h"
#include "printing/receipt_renderer.h"
#include "shell/format/bidi_text.h"

namespace pos {

namespace {

QPaintDevice* dotDevice() {
  // Static because the caller receives a pointer to it.
  static QImage device(1, 1, QImage::Format_RGB32);
  return &device;
}

QFont dotFont(const ImageTextStyle& s) {
  QFont f;
  f.setFamilies(receiptFontFamilies());
  // Converts a size in 96 per inch pixels to points: 24 becomes 18.
  f.setPointSizeF(s.size * 72.0 / 96.0);
  f.setWeight(static_cast<QFont::Weight>(s.weight));
  return f;
}

}  // namespace

ImageTextColumn::ImageTextColumn(QString t, int f, PrintAlign a, ImageTextStyle s, bool r)
    : text(std::move(t)), flex(f), alignment(a), style(s), rtl(r) {
  // Keeps the flex sum positive; for a sum of zero columnWidthsDots() returns no widths, and
  // addColumnsImage() reads one per column.
  if (f < 1) throw MessageException(QStringLiteral("Column flex must be ≥ 1 (flex: %1)").arg(f));
}

bool hasNonAscii(const QString& text) {
  for (QChar c : text)
    if (c.unicode() > 127) return true;
  return false;
}

// Rounds up to whole groups of 8 dots: 13 becomes 16, and 0 becomes 8. widthDots must be at least
// 8, or the clamp bounds would cross.
int lineCropWidth(int naturalDots, int widthDots) { return std::clamp(((naturalDots + 7) / 8) * 8, 8, widthDots); }

QList<int> columnWidthsDots(const QList<int>& flexes, int paperDots, int gap) {
  int F = 0;
  for (int f : flexes) F += f;
  QList<int> widths;
  if (F <= 0) return widths;
  // Gaps lie only between columns. Flexes 3 and 1 on 384 dots with gap 8 share 376, giving 282 and
  // 94.
  const int U = paperDots - gap * (static_cast<int>(flexes.size()) - 1);
  for (int f : flexes) widths << static_cast<int>(std::lround(static_cast<double>(U) * f / F));
  return widths;
}

QList<QImage> renderTextLines(const QString& text, const std::optional<ImageTextStyle>& style, bool rtl,
                              int widthDots) {
  QList<QImage> out;
  if (text.isEmpty() || widthDots <= 0) return out;
  const ImageTextStyle s = style.value_or(ImageTextStyle{});
  QTextLayout layout(rtl ? keepLeftToRightRuns(text) : text, dotFont(s), dotDevice());
  QTextOption opt;
  opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  opt.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
  // AlignAbsolute makes left and right mean the physical sides, whatever the text direction.
  opt.setAlignment(Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft));
  layout.setTextOption(opt);
  double y = 0;
  layout.beginLayout();
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(widthDots);
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout.endLayout();
  if (layout.lineCount() == 0 || y <= 0) return out;
  const int h = static_cast<int>(std::ceil(y));
  QImage para(widthDots, h, QImage::Format_RGB32);
  para.fill(Qt::white);
  {
    // The inner scope ends the painter before the strips are copied out.
    QPainter p(&para);
    p.setPen(s.color);
    layout.draw(&p, QPointF(0, 0));
  }
  for (int i = 0; i < layout.lineCount(); ++i) {
    const QTextLine line = layout.lineAt(i);
    const double baseline = line.y() + line.ascent();
    // Rounds outwards so no part of a glyph row is lost: a line from 10.4 to 30.2 takes rows 10 to
    // 30. The clamps keep the strip inside the image and at least one row high.
    const int top = std::clamp(static_cast<int>(std::floor(baseline - line.ascent())), 0, h - 1);
    const int bottom = std::clamp(static_cast<int>(std::ceil(baseline + line.descent())), top + 1, h);
    // Right-to-left text sits at the far edge, so a crop starting at 0 would cut it off; only
    // left-to-right lines are narrowed, which lets the caller align them.
    const int width = rtl ? widthDots : lineCropWidth(static_cast<int>(std::ceil(line.naturalTextWidth())), widthDots);
    out.append(para.copy(0, top, width, bottom - top));
  }
  return out;
}

void addTextAsImage(ReceiptBytesBuilder& builder, const QString& text, PrintAlign align,
                    const std::optional<ImageTextStyle>& style) {
  for (const QImage& line : renderTextLines(text, style, false, builder.generator().dots())) builder.image(line, align);
}

void addColumnsImage(ReceiptBytesBuilder& builder, const QList<ImageTextColumn>& columns, int gap) {
  if (columns.isEmpty()) return;
  const int W = builder.generator().dots();
  QList<int> flexes;
  for (const auto& c : columns) flexes << c.flex;
  const QList<int> widths = columnWidthsDots(flexes, W, gap);
  QList<QList<QImage>> lines;
  int H = 0;
  for (int i = 0; i < columns.size(); ++i) {
    const ImageTextColumn& c = columns.at(i);
    lines << renderTextLines(c.text, c.style, c.rtl, widths.at(i));
    int colH = 0;
    for (const QImage& img : lines.last()) colH += img.height();
    // The tallest column sets the height; if no column produced a line, nothing is added.
    H = std::max(H, colH);
  }
  if (H == 0) return;
  QImage out(W, H, QImage::Format_RGB32);
  out.fill(Qt::white);
  QPainter p(&out);
  int x = 0;
  for (int i = 0; i < columns.size(); ++i) {
    int y = 0;
    for (const QImage& img : lines.at(i)) {
      int lx = x;
      if (columns.at(i).alignment == PrintAlign::center)
        lx = x + static_cast<int>(std::lround((widths.at(i) - img.width()) / 2.0));
      else if (columns.at(i).alignment == PrintAlign::right)
        lx = x + widths.at(i) - img.width();
      p.drawImage(lx, y, img);
      y += img.height();
    }
    // An empty column still takes its width, so later columns keep their place.
    x += widths.at(i) + gap;
  }
  p.end();
  builder.image(out, PrintAlign::left);
}

void printTextLine(ReceiptBytesBuilder& builder, const QString& text, PrintAlign align,
                   const std::optional<PrintTextStyle>& style) {
  if (hasNonAscii(text))
    addTextAsImage(builder, text, align);
  else
    builder.text(text, align, style.value_or(PrintTextStyle{}));
}

void printKeyValueRow(ReceiptBytesBuilder& builder, PrintAlign align, const QString& label, const QString& value,
                      bool bold) {
  if (hasNonAscii(label)) {
    // Printed as one "label: value" text instead of two columns.
    addTextAsImage(builder, label + QStringLiteral(": ") + value, align);
    return;
  }
  const PrintTextStyle st{bold};
  // Equal flexes give label and value half the row each.
  builder.row({PrintColumn(label, 3, PrintAlign::left, st), PrintColumn(value, 3, PrintAlign::right, st)});
}

}  // namespace pos
