/*
 * Lays out a receipt as one column and either measures it or paints it with the same code. Layout
 * walks the sections from top to bottom, moving a shared y cursor; with no painter it only adds up
 * heights, so both passes must take the same branches and advances. Text goes through textBox for
 * wrapping and height, and horizontal places are given in reading order and mirrored by cellX for
 * Arabic. ReceiptRenderer measures before it paints because the background needs the full height,
 * and renderReceiptImage uses that height to size the printer bitmap.
 */
#include "printing/receipt_renderer.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTextLayout>
#include <cmath>

#include "data/app_exception.h"
#include "data/checked_amount.h"
#include "printing/code128.h"
#include "shell/format/bidi_text.h"

namespace pos {

namespace {

// Start and end follow the direction passed to textBox, which may differ from that of the receipt.
enum class HAlign { start, center, end };

// Every measurement uses the same 96-dpi device, so sizes in logical pixels hold
// on screen and in the printed picture alike.
QPaintDevice* measureDevice() {
  static QImage device(1, 1, QImage::Format_RGB32);
  return &device;
}

QFont receiptFont(double px, int weight, double letterSpacing = 0) {
  QFont f;
  f.setFamilies(receiptFontFamilies());
  // Pixels become points at 96 dpi: 11 px is 8.25 pt, which the measuring device turns back into
  // 11 px.
  f.setPointSizeF(px * 72.0 / 96.0);
  f.setWeight(static_cast<QFont::Weight>(weight));
  if (letterSpacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  // Without hinting, glyph advances scale evenly, so line breaks found in logical pixels still
  // hold when the painter is scaled up for the printer.
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

// Many callers fill this by position, as in {text, 11, 800}, so reordering the fields would
// silently change styles. The line height is a multiple of the size.
struct Text {
  QString text;
  double size = 11;
  int weight = 400;
  QColor color = Qt::black;
  double lineHeight = 1.3;
  double letterSpacing = 0;
};

// Width on a single unwrapped line. Callers that size a box from it add 1, so rounding does not
// force a wrap.
double naturalWidth(const Text& t) {
  QFontMetricsF fm(receiptFont(t.size, t.weight, t.letterSpacing), measureDevice());
  return fm.horizontalAdvance(t.text);
}

// Lays the text out in a box of width w (wrapping, clipped to the box) and
// returns its height. Paints only when a painter is given.
double textBox(QPainter* p, const Text& t, double x, double y, double w, HAlign align, bool rtl,
               QTextOption::WrapMode wrap = QTextOption::WrapAtWordBoundaryOrAnywhere, int* lines = nullptr) {
  // Returns before touching the line count, so the caller's own initial value stands for empty
  // text or a box without width.
  if (t.text.isEmpty() || w <= 0) return 0;
  const QFont font = receiptFont(t.size, t.weight, t.letterSpacing);
  // Numbers, Latin names and addresses stay whole inside a right-to-left line.
  QTextLayout layout(rtl ? keepLeftToRightRuns(t.text) : t.text, font, measureDevice());
  QTextOption opt;
  opt.setWrapMode(wrap);
  opt.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
  // Absolute alignment stops Qt from mirroring left and right in right-to-left text; the mirroring
  // is done by the test below. Start gives left in a left-to-right box and right in a
  // right-to-left one, and end gives the reverse.
  Qt::Alignment a = Qt::AlignAbsolute;
  if (align == HAlign::center)
    a |= Qt::AlignHCenter;
  else if ((align == HAlign::start) != rtl)
    a |= Qt::AlignLeft;
  else
    a |= Qt::AlignRight;
  opt.setAlignment(a);
  layout.setTextOption(opt);
  // Each line advances by a fixed step, 11 * 1.3 = 14.3 for body text, whichever font supplies the
  // glyphs; the glyph box is centred within that step.
  const double lh = t.size * t.lineHeight;
  double cy = 0;
  layout.beginLayout();
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(w);
    const double glyphs = line.ascent() + line.descent();
    line.setPosition(QPointF(0, cy + (lh - glyphs) / 2));
    cy += lh;
  }
  layout.endLayout();
  if (lines) *lines = layout.lineCount();
  if (p) {
    p->save();
    // The clip reaches 2 below the text so that low strokes on the last line are not cut.
    // Restoring the painter drops the clip again.
    p->setClipRect(QRectF(x, y, w, cy + 2));
    p->setPen(t.color);
    layout.draw(p, QPointF(x, y));
    p->restore();
  }
  return cy;
}

// The space before the colon does not break, so a wrapped label never leaves the colon alone.
Text infoLabelText(const QString& label) { return {label + QStringLiteral("\u00A0:"), 11, 800}; }
// Planning and drawing both take the value's style from here; a different font in either place
// would make the fit test wrong.
Text infoValueText(const QString& value, bool emphasized) {
  return {value, emphasized ? 12.0 : 11.0, emphasized ? 900 : 600};
}

// A number, amount or date is one piece; other values break between words only.
double widestPiece(const Text& value, bool forceLtr) {
  // Not split at spaces, so an amount and its currency symbol are measured together.
  if (forceLtr) return naturalWidth(value);
  double widest = 0;
  for (const QString& word : value.text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
    Text piece = value;
    piece.text = word;
    widest = std::max(widest, naturalWidth(piece));
  }
  return widest;
}

// Result of the fit test for one label and value row, with widths and offsets in logical pixels.
struct RowPlan {
  double labelW = 0;
  double valueX = 0;  // offset of the value cell from the row's start side
  double valueW = 0;
  bool below = false;
  QTextOption::WrapMode wrap = QTextOption::WordWrap;
};

// The value stays beside its label only when none of its pieces has to be cut;
// otherwise it takes the next line whole. Only a piece wider than the whole row
// is still cut, as the last resort before clipping.
RowPlan planInfoRow(const QString& label, const QString& value, double w, bool emphasized, bool forceLtr) {
  // In a row of 200 with a label 60 wide, labelW is 61, the value starts at 67 and has 133 left. A
  // piece needing 150 moves below and gets all 200; one needing 250 moves below and may also be
  // cut inside a word.
  RowPlan plan;
  plan.labelW = std::min(w, naturalWidth(infoLabelText(label)) + 1);
  plan.valueX = plan.labelW + 6;
  plan.valueW = std::max(0.0, w - plan.valueX);
  const double piece = widestPiece(infoValueText(value, emphasized), forceLtr) + 1;
  if (piece > plan.valueW) {
    plan.below = true;
    plan.valueX = 0;
    plan.valueW = w;
  }
  // Tested again after valueW may have grown to the full row, so moving below is tried before
  // cutting a word.
  if (piece > plan.valueW) plan.wrap = QTextOption::WrapAtWordBoundaryOrAnywhere;
  return plan;
}

// Places a cell given in reading order (offset from the start side) on the page.
double cellX(double left, double width, double offset, double cellWidth, bool rtl) {
  // With left 12, width 336, offset 0 and a cell of 100, the cell starts at 12 left to right and
  // at 248 right to left.
  return rtl ? left + width - offset - cellWidth : left + offset;
}

// One pass over the receipt. It holds references to the data and options, so both must outlive it.
// y_ is the top of the next block, and each section either moves it or returns a height for the
// caller to add.
class Layout {
 public:
  Layout(QPainter* p, const ReceiptViewData& d, const ReceiptRenderOptions& o)
      : p_(p), d_(d), o_(o), rtl_(d.texts.isArabic()) {}

  double run() {
    const double W = o_.width;
    left_ = 12;
    cw_ = W - 24;
    y_ = 14;
    // Needs the full height before anything is laid out, so height_guess_ must be set ahead of a
    // painting pass.
    if (p_) p_->fillRect(QRectF(0, 0, W, height_guess_), Qt::white);
    header();
    dashed();
    if (d_.isReturn) {
      y_ += textBox(p_, {t("saleReturnTitle"), 14, 900}, left_, y_, cw_, HAlign::center, rtl_);
      y_ += 4;
    }
    infoBlock();
    if (d_.customerName) y_ += infoRow(left_, cw_, t("customer"), *d_.customerName, false, false, false);
    if (d_.isReturn && d_.sourceReceiptNumber)
      y_ += infoRow(left_, cw_, t("returnedFromSale"), *d_.sourceReceiptNumber, false, false, true);
    dashed();
    tableHead();
    // Return figures are multiplied by -1 before printing, in the lines and in the total band: a
    // stored -3 shows as 3.
    const int s = d_.isReturn ? -1 : 1;
    for (const auto& line : d_.lines) {
      // A figure past 64 bits prints as "-", never wrapped.
      const std::optional<qint64> quantity = checkedProduct(s, line.quantity);
      const std::optional<qint64> total = checkedProduct(quantity, line.price);
      lineRow({line.name, quantity ? QString::number(*quantity) : QStringLiteral("-"), d_.formatNumber(line.price),
               total ? d_.formatNumber(*total) : QStringLiteral("-")},
              false);
    }
    y_ += 8;
    totalBand(s);
    y_ += 6;
    if (d_.isReturn) {
      y_ += infoRow(left_, cw_, t("refund"), d_.paymentLabel, false, true, false);
    } else {
      y_ += infoRow(left_, cw_, t("payment"), d_.paymentLabel, false, true, false);
      y_ += infoRow(left_, cw_, t("paid"), d_.formatAmount(d_.received), false, true, true);
      if (d_.received < d_.total)
        y_ += infoRow(left_, cw_, t("remaining"), d_.formatAmount(d_.total - d_.received), true, true, true);
      else if (d_.received > d_.total)
        y_ += infoRow(left_, cw_, t("extraPayment"), d_.formatAmount(d_.received - d_.total), false, true, true);
    }
    // Depends only on a new balance being given, for sales and returns alike; a missing previous
    // balance prints as zero.
    if (d_.newBalance) {
      dashed();
      y_ +=
          infoRow(left_, cw_, t("previousBalance"), d_.formatAmount(d_.previousBalance.value_or(0)), false, true, true);
      y_ += infoRow(left_, cw_, t("newBalance"), d_.formatAmount(*d_.newBalance), true, true, true);
    }
    if (d_.note) {
      y_ += 4;
      y_ += infoRow(left_, cw_, t(d_.isReturn ? "returnReason" : "note"), *d_.note, false, false, false);
    }
    dashed();
    if (!d_.isReturn) ruledTitle({t("thanks"), 13, 900});
    const QString footer = d_.storeInfo.receiptFooter.trimmed();
    if (!footer.isEmpty()) {
      y_ += 2;
      y_ += textBox(p_, {footer, 9.5, 400, QColor(0x44, 0x44, 0x44)}, left_, y_, cw_, HAlign::center, rtl_);
    }
    if (o_.showBarcode && d_.number && !d_.number->isEmpty()) {
      y_ += 8;
      // The bars take 70% of the width, centred: 252 of 360, with 54 free on each side. The height
      // is added even when only measuring.
      const double bw = 0.7 * W;
      if (p_) paintCode128(*p_, QRectF((W - bw) / 2, y_, bw, 44), *d_.number);
      y_ += 44;
      y_ += textBox(p_, {*d_.number, 11, 700, Qt::black, 1.3, 1.5}, left_, y_, cw_, HAlign::center, false);
    }
    y_ += 14;
    return y_;
  }

  // Full receipt height from an earlier measuring pass; left at zero, the background fill covers
  // nothing.
  double height_guess_ = 0;

 private:
  QString t(const char* key) const { return d_.texts.text(QString::fromLatin1(key)); }

  void header() {
    const double W = o_.width;
    const double logoW = 0.28 * W;
    const double ruleW = 16;
    // At width 360 the content is 336: 100.8 for the logo, 16 for the rule and 219.2 for the store
    // block.
    const double storeW = std::max(0.0, cw_ - ruleW - logoW);
    // Store block (measured first, painted at its place).
    const double storeH = storeBlock(nullptr, 0, 0, storeW);
    double logoH = 56;
    QImage logo = o_.logo;
    // A logo passed in the options wins; otherwise the store's bytes are decoded. If neither gives
    // an image, a black disc with the first letter of the name takes its place, 56 high instead of
    // 64.
    if (logo.isNull() && !d_.storeInfo.logo.isEmpty()) logo = decodeReceiptLogo(d_.storeInfo.logo);
    if (!logo.isNull()) logoH = 64;
    // The taller of the two blocks sets the row height, and the other is centred against it, which
    // is why the store block is measured before it is painted.
    const double rowH = std::max(storeH, logoH);
    if (p_) {
      const double sx = cellX(left_, cw_, 0, storeW, rtl_);
      storeBlock(p_, sx, y_ + (rowH - storeH) / 2, storeW);
      const double rx = cellX(left_, cw_, storeW, ruleW, rtl_);
      p_->fillRect(QRectF(rx + ruleW / 2 - 0.6, y_, 1.2, rowH), Qt::black);
      const double lx = cellX(left_, cw_, storeW + ruleW, logoW, rtl_);
      const double ly = y_ + (rowH - logoH) / 2;
      if (!logo.isNull()) {
        // Scaled to fit with its proportions kept: 200 by 100 becomes 100.8 by 50.4 and sits 6.8
        // below the top of the 64 high box.
        QSizeF s = QSizeF(logo.size()).scaled(QSizeF(logoW, 64), Qt::KeepAspectRatio);
        p_->drawImage(QRectF(lx + (logoW - s.width()) / 2, ly + (64 - s.height()) / 2, s.width(), s.height()), logo);
      } else {
        const QRectF circle(lx + (logoW - 56) / 2, ly, 56, 56);
        p_->save();
        p_->setRenderHint(QPainter::Antialiasing);
        p_->setPen(Qt::NoPen);
        p_->setBrush(Qt::black);
        p_->drawEllipse(circle);
        p_->restore();
        const QString name = d_.storeInfo.name.trimmed();
        const QString letter = name.isEmpty() ? QStringLiteral("#") : name.left(1).toUpper();
        const Text tx{letter, 26, 900, Qt::white, 1.0};
        QFontMetricsF fm(receiptFont(26, 900), measureDevice());
        const double th = 26;
        textBox(p_, tx, circle.left(), circle.top() + (56 - th) / 2, 56, HAlign::center, false);
        Q_UNUSED(fm);
      }
    }
    y_ += rowH;
  }

  // Called once without a painter for its height and again to paint. The width must be the same
  // both times, or the wrapping and so the height would differ.
  double storeBlock(QPainter* p, double x, double y, double w) {
    double h = 0;
    h += textBox(p, {d_.storeInfo.name, 17, 900, Qt::black, 1.2}, x, y + h, w, HAlign::center, rtl_);
    if (!d_.storeInfo.activity.trimmed().isEmpty())
      h += textBox(p, {d_.storeInfo.activity.trimmed(), 10.5, 600}, x, y + h, w, HAlign::center, rtl_);
    if (!d_.storeInfo.slogan.trimmed().isEmpty()) {
      h += 6;
      h += ruledTitleAt(p, {d_.storeInfo.slogan.trimmed(), 10.5, 800}, x, y + h, w);
    }
    QStringList contact;
    if (!d_.storeInfo.address.trimmed().isEmpty()) contact << d_.storeInfo.address.trimmed();
    if (!d_.storeInfo.phone.trimmed().isEmpty()) contact << d_.storeInfo.phone.trimmed();
    if (!contact.isEmpty()) {
      h += 4;
      for (const QString& line : receiptContactLines(contact, w))
        h += textBox(p, {line, 9.5, 600, QColor(0x44, 0x44, 0x44)}, x, y + h, w, HAlign::center, rtl_);
    }
    return h;
  }

  double ruledTitleAt(QPainter* p, const Text& tx, double x, double y, double w) {
    // The text is capped at 200 and leaves at least 8 on each side, where the room exists. In a
    // width of 219.2, a box of 81 starts 69.1 in, leaving a rule of 61.1 on either side after the
    // gap of 8.
    const double textW = std::min({200.0, naturalWidth(tx) + 1, std::max(0.0, w - 16)});
    const double h = textBox(nullptr, tx, 0, 0, textW, HAlign::center, rtl_);
    if (p) {
      const double tx0 = x + (w - textW) / 2;
      textBox(p, tx, tx0, y, textW, HAlign::center, rtl_);
      const double ry = y + h / 2 - 0.6;
      p->fillRect(QRectF(x, ry, std::max(0.0, tx0 - 8 - x), 1.2), Qt::black);
      const double r2 = tx0 + textW + 8;
      p->fillRect(QRectF(r2, ry, std::max(0.0, x + w - r2), 1.2), Qt::black);
    }
    return h;
  }

  void ruledTitle(const Text& tx) { y_ += ruledTitleAt(p_, tx, left_, y_, cw_); }

  void dashed() {
    y_ += 8;
    const int n = static_cast<int>(std::floor(cw_ / 6));
    if (p_ && n > 0) {
      // The step is stretched so the last dash ends on the right edge: for 336 there are 56
      // dashes, 333 / 55 apart, and the last runs from 333 to 336.
      const double step = n > 1 ? (cw_ - 3) / (n - 1) : 0;
      for (int i = 0; i < n; ++i) p_->fillRect(QRectF(left_ + i * step, y_, 3, 1.2), Qt::black);
    }
    y_ += 1.2 + 8;
  }

  // Label " :", 6 of space, then the value filling the rest.
  double infoRow(double x, double w, const QString& label, const QString& value, bool emphasized, bool alignEnd,
                 bool forceLtr) {
    // Draws at y_ but does not move it; it returns the height for the caller to add. That lets
    // infoBlock place two columns from the same top.
    const Text lt = infoLabelText(label);
    const Text vt = infoValueText(value, emphasized);
    const RowPlan plan = planInfoRow(label, value, w, emphasized, forceLtr);
    const double y = y_ + 1.5;
    const bool valueRtl = forceLtr ? false : rtl_;
    // Start and end are those of the receipt, whatever the value's own direction.
    const HAlign va = alignEnd ? HAlign::end : HAlign::start;
    // A left-to-right value in an Arabic receipt has its sides swapped: the receipt's end is the
    // left, which such a value calls start.
    const HAlign vaAbs = (valueRtl == rtl_) ? va : (va == HAlign::start ? HAlign::end : HAlign::start);
    const double lh = textBox(nullptr, lt, 0, 0, plan.labelW, HAlign::start, rtl_);
    const double vy = plan.below ? lh : 0;
    const double vh = textBox(nullptr, vt, 0, 0, plan.valueW, vaAbs, valueRtl, plan.wrap);
    if (p_) {
      textBox(p_, lt, cellX(x, w, 0, plan.labelW, rtl_), y, plan.labelW, HAlign::start, rtl_);
      textBox(p_, vt, cellX(x, w, plan.valueX, plan.valueW, rtl_), y + vy, plan.valueW, vaAbs, valueRtl, plan.wrap);
    }
    // The 3 covers the 1.5 left above the text and as much below it.
    return (plan.below ? lh + vh : std::max(lh, vh)) + 3;
  }

  void infoBlock() {
    const auto [colW1, colW2] = receiptInfoColumns(o_.width);
    const double x1 = cellX(left_, cw_, 0, colW1, rtl_);
    const double x2 = cellX(left_, cw_, colW1 + 10, colW2, rtl_);
    const QDateTime when = receiptDateTime(d_.createdAt);
    const double start = y_;
    double h1 = 0;
    double h2 = 0;
    // infoRow reads y_, so it is set before each call and rewound to the start for the second
    // column. The block finally ends below the taller column.
    y_ = start;
    h1 += infoRow(x1, colW1, t("seller"), d_.sellerName.value_or(QStringLiteral("-")), false, false, false);
    y_ = start + h1;
    h1 += infoRow(x1, colW1, t("transactionNumber"), d_.number.value_or(QStringLiteral("-")), true, false, true);
    y_ = start;
    h2 += infoRow(x2, colW2, t("date"), when.toString(QStringLiteral("dd/MM/yyyy")), false, false, true);
    y_ = start + h2;
    h2 += infoRow(x2, colW2, t("time"), when.toString(QStringLiteral("HH:mm")), false, false, true);
    y_ = start + std::max(h1, h2);
  }

  double lineCells(QPainter* p, const QStringList& cells, const Text& style, double y) {
    const double inner = cw_ - 8;
    // Name, quantity, price and total share 14 units as 6, 2, 3 and 3. With 328 inside, a unit is
    // about 23.4 and the name gets about 140.6.
    const double unit = inner / 14.0;
    const double widths[4] = {6 * unit, 2 * unit, 3 * unit, 3 * unit};
    double offset = 0;
    double h = 0;
    for (int i = 0; i < 4; ++i) {
      Text tx = style;
      tx.text = cells.value(i);
      const HAlign a = i == 0 ? HAlign::start : HAlign::center;
      const bool cellRtl = i == 0 ? rtl_ : false;
      const HAlign abs = (cellRtl == rtl_) ? a : HAlign::center;
      // The tallest cell sets the row height, so a long name that wraps pushes the next row down.
      h = std::max(h, textBox(p, tx, cellX(left_ + 4, inner, offset, widths[i], rtl_), y, widths[i], abs, cellRtl));
      offset += widths[i];
    }
    return h;
  }

  void tableHead() {
    const Text style{{}, 10.5, 900, Qt::white};
    const QStringList cells{t("product"), t("qtyShort"), t("priceShort"), t("lineTotal")};
    // Measured first because the black band must be painted before the white text on it; the 10 is
    // 5 of padding above and below.
    const double h = lineCells(nullptr, cells, style, 0) + 10;
    if (p_) {
      p_->fillRect(QRectF(left_, y_, cw_, h), Qt::black);
      lineCells(p_, cells, style, y_ + 5);
    }
    y_ += h;
  }

  void lineRow(const QStringList& cells, bool) {
    const Text style{{}, 10.5, 600};
    const double h = lineCells(nullptr, cells, style, 0) + 10;
    if (p_) {
      lineCells(p_, cells, style, y_ + 5);
      // The hairline lies inside the row's own height, so it adds nothing to the advance.
      p_->fillRect(QRectF(left_, y_ + h - 0.8, cw_, 0.8), QColor(0xBB, 0xBB, 0xBB));
    }
    y_ += h;
  }

  void totalBand(int s) {
    const Text label{t(d_.isReturn ? "totalSaleReturn" : "grandTotal"), 13, 900, Qt::white};
    const Text amount{d_.formatAmount(s * d_.total), 16, 900, Qt::white};
    const double inner = cw_ - 16;
    // The label wraps beyond 60% of the width so that the amount keeps room: of 320, the label
    // gets at most 192 and the amount at least 120.
    const double labelW = std::min(inner * 0.6, naturalWidth(label) + 1);
    const double amountW = std::max(0.0, inner - labelW - 8);
    const double lh = textBox(nullptr, label, 0, 0, labelW, HAlign::start, rtl_);
    const double ah = textBox(nullptr, amount, 0, 0, amountW, HAlign::end, false);
    const double h = std::max(lh, ah) + 12;
    if (p_) {
      p_->fillRect(QRectF(left_, y_, cw_, h), Qt::black);
      textBox(p_, label, cellX(left_ + 8, inner, 0, labelW, rtl_), y_ + (h - lh) / 2, labelW, HAlign::start, rtl_);
      // The amount reads left to right and sits at the receipt's end side.
      textBox(p_, amount, cellX(left_ + 8, inner, labelW + 8, amountW, rtl_), y_ + (h - ah) / 2, amountW,
              rtl_ ? HAlign::start : HAlign::end, false);
    }
    y_ += h;
  }

  // Null while measuring; code that paints directly checks it first.
  QPainter* p_;
  const ReceiptViewData& d_;
  const ReceiptRenderOptions& o_;
  bool rtl_;
  double left_ = 12;
  double cw_ = 0;
  double y_ = 0;
};

}  // namespace

QStringList receiptContactLines(const QStringList& pieces, double width) {
  QStringList isolated;
  // Each piece is isolated before joining, so the digits of a phone number are not reordered by
  // Arabic text next to them.
  for (const QString& c : pieces)
    isolated << (hasArabicLetter(c) ? keepLeftToRightRuns(c) : kLeftToRightIsolate + c + kPopDirectionalIsolate);
  const QString joined = isolated.join(QStringLiteral("  \u2022  "));
  // The size and weight must match those storeBlock draws with, or a line judged to fit could
  // wrap. When the joined line is too wide, each piece gets its own line.
  if (naturalWidth({joined, 9.5, 600}) <= width) return {joined};
  return isolated;
}

std::pair<double, double> receiptInfoColumns(double receiptWidth) {
  // Takes off the two side margins of 12 and the gap of 10 that infoBlock leaves between the
  // columns. A width of 360 leaves 326, split into 195.6 and 130.4.
  const double inner = receiptWidth - 24 - 10;
  return {inner * 6 / 10, inner * 4 / 10};
}

ReceiptRowFit fitReceiptInfoRow(const QString& label, const QString& value, double width, bool emphasized,
                                bool forceLtr) {
  // Uses the same plan as the drawn row, so the answer matches what is painted. Alignment plays no
  // part in the line count, so a fixed one is passed.
  const RowPlan plan = planInfoRow(label, value, width, emphasized, forceLtr);
  ReceiptRowFit fit;
  fit.valueBelowLabel = plan.below;
  textBox(nullptr, infoValueText(value, emphasized), 0, 0, plan.valueW, HAlign::start, false, plan.wrap,
          &fit.valueLines);
  return fit;
}

// Qt tries the families in this order. Changing the list changes text widths, and with them
// wrapping and receipt height.
QStringList receiptFontFamilies() {
  return {QStringLiteral("Noto Sans"), QStringLiteral("Noto Naskh Arabic"), QStringLiteral("DejaVu Sans"),
          QStringLiteral("Liberation Sans")};
}

// Empty or undecodable bytes give a null image, which the header takes as a cue for the letter
// disc.
QImage decodeReceiptLogo(const QByteArray& bytes) {
  if (bytes.isEmpty()) return {};
  QImage img;
  if (!img.loadFromData(bytes)) return {};
  return img;
}

ReceiptRenderer::ReceiptRenderer(const ReceiptViewData& data, ReceiptRenderOptions options)
    : data_(data), options_(std::move(options)) {}

double ReceiptRenderer::run(QPainter* painter) const {
  Layout l(painter, data_, options_);
  // The nested call has no painter, so it measures once and goes no deeper.
  if (painter) l.height_guess_ = run(nullptr);
  return l.run();
}

double ReceiptRenderer::height() const { return run(nullptr); }

void ReceiptRenderer::paint(QPainter& painter) const {
  painter.save();
  painter.setRenderHint(QPainter::TextAntialiasing);
  run(&painter);
  painter.restore();
}

QImage renderReceiptImage(const ReceiptViewData& data, const QImage& logo, PaperSize paper) {
  const int dots = paperDots(paper);
  const double ratio = 1.6;
  // The layout works in logical pixels, 1.6 dots each: 576 dots become a width of 360, and 384
  // become 240.
  const double w = dots / ratio;
  // The barcode is switched off in the picture; buildRasterReceipt sends it as a printer command
  // after the bands.
  ReceiptRenderer renderer(data, {false, logo, w});
  // Caps the picture at 20000 * 1.6 = 32000 rows; anything laid out below that is clipped away.
  const double h = std::min(renderer.height(), 20000.0);
  // Rounded up so a partial last row is kept: a height of 500.3 gives 800.48, so 801 rows.
  const int rows = static_cast<int>(std::ceil(h * ratio));
  if (rows <= 0 || dots <= 0) throw MessageException(QStringLiteral("receipt image is empty"));
  QImage image(dots, rows, QImage::Format_RGB32);
  if (image.isNull()) throw MessageException(QStringLiteral("receipt image is empty"));
  image.fill(Qt::white);
  QPainter p(&image);
  p.scale(ratio, ratio);
  // Set after scaling, so the clip is in logical pixels like the layout.
  p.setClipRect(QRectF(0, 0, w, h));
  renderer.paint(p);
  // Ends painting before the image is handed back, as a painter must not still be active on it.
  p.end();
  return image;
}

}  // namespace pos
