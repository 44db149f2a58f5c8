/*
 * Builds an A4 PDF in memory for a sale receipt, a sale return, an invoice or a purchase document.
 * buildA4Document opens a writer on a byte buffer and hands it to Layout, whose constructor
 * settles the kind, dates, totals, title and QR modules before anything is measured. Layout then
 * runs one flow twice, first without a painter to count the pages and then to draw them, so a
 * block must return the same height in both passes. Blocks compute in points from the left, and
 * m() mirrors them for Arabic. The free functions below choose titles, dates and references for
 * both the printed page and the QR text.
 */
#include "documents/a4_document.h"

#include <qrencode.h>

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextLayout>
#include <functional>
#include <stdexcept>
#include <tuple>

#include "data/checked_amount.h"
#include "data/row_keys.h"
#include "documents/amount_in_words.h"
#include "documents/pdf_arabic_text.h"
#include "shell/format/bidi_text.h"
#include "shell/i18n/label_colon.h"

namespace pos {
namespace {

const QColor kNavy(0x13, 0x29, 0x4B);
const QColor kGold(0xF5, 0xB7, 0x00);
const QColor kRuleGrey(0xD5, 0xDB, 0xE5);
const QColor kPanelFill(0xF3, 0xF5, 0xF8);
const QColor kAltRow(0xF8, 0xFA, 0xFC);
const QColor kGrey(0x61, 0x61, 0x61);
const QColor kRed(0xC6, 0x28, 0x28);
const QColor kText(0x21, 0x21, 0x21);

// A4 in points. With these margins the content is 595.28 - 28 - 28 = 539.28 wide, the figure the
// worked examples below start from.
constexpr qreal kPageW = 595.28, kPageH = 841.89;
constexpr qreal kMarginL = 28, kMarginT = 26, kMarginR = 28, kMarginB = 54;
constexpr qreal kContentW = kPageW - kMarginL - kMarginR;
constexpr qreal kFooterH = 12, kFooterGap = 8;
// The writer works at 720 dpi; the painter is scaled so that one unit is one point.
constexpr int kResolution = 720;
// 720 / 72 = 10 device units to a point. Font sizes are divided by the same factor in fontFor, so
// the two must change together.
constexpr qreal kScale = kResolution / 72.0;

enum class Align { start, center, end };
enum class Icon { cart, tag, person, clock, calendar, pin, phone, mobile, mail, card, heart, shield, headset, star };

struct Style {
  qreal size = 10;
  QColor color = kText;
  bool bold = false;
  // Zero means no limit; layoutText stops after this many lines otherwise.
  int maxLines = 0;
  Align align = Align::start;
};

// The alignment comes before the line limit here, while the struct holds them the other way round;
// mind the order when adding a call.
Style st(qreal size, QColor color = kText, bool bold = false, Align align = Align::start, int maxLines = 0) {
  return Style{size, color, bold, maxLines, align};
}

QString dateText(const std::optional<QDateTime>& d) {
  return d ? d->toString(QStringLiteral("dd/MM/yyyy")) : QStringLiteral("-");
}
QString timeText(const std::optional<QDateTime>& d) { return d ? d->toString(QStringLiteral("HH:mm")) : QString(); }

// A missing text stays an empty optional, which dateText prints as "-" and timeText as nothing, so
// callers need no check of their own.
std::optional<QDateTime> parsedDate(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  return parseTimestamp(*text);
}

// An Arabic text mixed with Latin words, numbers, dates or grouped amounts:
// each left-to-right run is isolated so that it keeps its own order (a
// receipt number is never turned around its dash, nor an address torn apart).
QString bidiReady(const QString& text) {
  if (!containsArabic(text)) return text;
  return keepLeftToRightRuns(text);
}

// ---------------------------------------------------------------------------
class Layout {
 public:
  // The kind comes first because the totals depend on it. Totals are computed for an invoice alone
  // and stay empty otherwise, and the table takes their presence as the sign to print amounts in
  // hundredths instead of whole units.
  Layout(const A4DocumentInput& in, QPdfWriter& writer)
      : in_(in), t_(in.texts), writer_(writer), rtl_(in.texts.isArabic()) {
    kind_ = documentKindOf(in);
    dates_ = resolveDocumentDates(in);
    if (kind_ == A4DocumentKind::fullInvoice) {
      QVector<PricedLine> lines;
      for (const DocumentLine& l : in.sale.lines) lines.push_back({l.price, l.quantity});
      totals_ = computeDocumentTotals(lines, in.sale.paymentMethod, in.store.tax, in.sale.totalAmount);
    }
    titleLine_ = documentTitleLine(in);
    qr_ = makeQr(documentQrPayload(in));
  }

  // The painter is begun and scaled once for both passes. A writer that cannot start throws here,
  // before a page is laid out.
  void run() {
    QPainter painter;
    if (!painter.begin(&writer_)) throw std::runtime_error("cannot start the PDF painter");
    painter.scale(kScale, kScale);
    painter.setRenderHint(QPainter::Antialiasing);
    // Pass one counts the pages, pass two draws them.
    flow(nullptr);
    // flow resets page_ to zero, so the count has to be saved before the second pass starts; the
    // footers drawn in that pass print it.
    pageCount_ = page_;
    flow(&painter);
    painter.end();
  }

 private:
  // ---- geometry helpers ----
  QRectF m(const QRectF& r) const {
    if (!rtl_) return r;
    return QRectF(kMarginL + (kPageW - kMarginR) - r.x() - r.width(), r.y(), r.width(), r.height());
  }
  // 841.89 - 54 - 12 - 8 = 767.89: the lowest point a block may reach without touching the footer.
  qreal bodyBottom() const { return kPageH - kMarginB - kFooterH - kFooterGap; }

  // ---- text ----
  QFont fontFor(const Style& s, const QString& text) const {
    const DocumentFonts& f = in_.fonts;
    QStringList families;
    const bool arabicText = containsArabic(text);
    if ((rtl_ && f.hasArabic()) || (arabicText && f.hasArabic())) {
      families << (s.bold ? f.arabicBold : f.arabicRegular) << f.latin;
    } else {
      families << f.latin;
      if (f.hasArabic()) families << f.arabicRegular;
    }
    QFont font;
    font.setFamilies(families);
    // The painter already enlarges by kScale, so the size is divided by it. A size of 10 becomes 1
    // pt, which is 10 device units at 720 dpi, and the painter's scale makes that 100 units, or 10
    // pt on paper.
    font.setPointSizeF(s.size / kScale);
    font.setBold(s.bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    return font;
  }

  // Start and end follow the page, not the text: on an Arabic page a Latin value with start
  // alignment still sits at the right, in line with its Arabic neighbours.
  Qt::Alignment qtAlign(Align a) const {
    switch (a) {
      case Align::center: return Qt::AlignHCenter;
      case Align::end: return rtl_ ? Qt::AlignLeft : Qt::AlignRight;
      case Align::start: break;
    }
    return rtl_ ? Qt::AlignRight : Qt::AlignLeft;
  }

  // Lays the text out in width w; the caller owns the layout.
  qreal layoutText(QTextLayout& layout, const QString& raw, const Style& s, qreal w) const {
    const QString text = bidiReady(stripArabicDiacritics(raw));
    // Joined by hand so that copied text keeps every letter (see pdf_arabic_text.h).
    layout.setText(arabicPresentationForms(text));
    layout.setFont(QFont(fontFor(s, text), &writer_));
    QTextOption opt(qtAlign(s.align));
    opt.setTextDirection(containsArabic(text) ? Qt::RightToLeft : Qt::LeftToRight);
    // Breaks between words where possible and inside a word that is wider than the line, so a long
    // reference or address cannot run out of its box.
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opt);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    qreal h = 0;
    int count = 0;
    while (true) {
      // Text past the limit gets no line at all: it is cut without a mark and adds nothing to the
      // height.
      if (s.maxLines > 0 && count >= s.maxLines) break;
      QTextLine line = layout.createLine();
      if (!line.isValid()) break;
      // Narrow columns can leave a caller with a zero or negative width; one point is the floor
      // that keeps the line valid.
      line.setLineWidth(std::max<qreal>(w, 1));
      line.setPosition(QPointF(0, h));
      h += line.height();
      ++count;
    }
    layout.endLayout();
    return h;
  }

  // Draws (when p) one text block at (x, y) in width w; returns its height.
  qreal text(QPainter* p, qreal x, qreal y, qreal w, const QString& s, const Style& style) const {
    if (s.isEmpty()) return 0;
    QTextLayout layout(QString(), QFont(), &writer_);
    const qreal h = layoutText(layout, s, style, w);
    if (p) {
      const QRectF r = m(QRectF(x, y, w, h));
      p->save();
      p->setPen(style.color);
      layout.draw(p, r.topLeft());
      p->restore();
    }
    return h;
  }

  // Lays the text on one line in a width of 100000, far beyond the page, so it does not wrap. The
  // half point added leaves slack for rounding, so that a box cut to this width still holds the
  // text on one line.
  qreal textWidth(const QString& s, const Style& style) const {
    QTextLayout layout(QString(), QFont(), &writer_);
    Style one = style;
    one.maxLines = 1;
    layoutText(layout, s, one, 100000);
    return layout.lineCount() ? layout.lineAt(0).naturalTextWidth() + 0.5 : 0;
  }

  // ---- shapes ----
  void rule(QPainter* p, qreal x, qreal y, qreal w, qreal thickness, const QColor& c) const {
    if (p) p->fillRect(m(QRectF(x, y, w, thickness)), c);
  }
  void vrule(QPainter* p, qreal x, qreal y, qreal h, qreal thickness, const QColor& c) const {
    if (p) p->fillRect(m(QRectF(x, y, thickness, h)), c);
  }
  // An invalid border colour, the default, means no outline; callers that give a colour get a 0.6
  // line.
  void roundedBox(QPainter* p, const QRectF& r, const QColor& fill, const QColor& border = QColor(),
                  qreal radius = 6) const {
    if (!p) return;
    p->save();
    p->setPen(border.isValid() ? QPen(border, 0.6) : Qt::NoPen);
    p->setBrush(fill);
    p->drawRoundedRect(m(r), radius, radius);
    p->restore();
  }

  // Glyphs are drawn on a 24 by 24 grid and scaled to the asked size, so a size of 12 halves each
  // coordinate. Only the position is mirrored by m(); the shape itself is turned further down. A
  // new glyph has to stay inside the grid to fit the space callers reserve.
  void icon(QPainter* p, Icon kind, qreal x, qreal y, qreal size, const QColor& c) const {
    if (!p) return;
    const QRectF r = m(QRectF(x, y, size, size));
    p->save();
    p->translate(r.topLeft());
    p->scale(size / 24.0, size / 24.0);
    p->setPen(Qt::NoPen);
    p->setBrush(c);
    QPainterPath path;
    switch (kind) {
      case Icon::cart:
        path.addRect(3, 5, 16, 9);
        path.addEllipse(QPointF(8, 19), 2, 2);
        path.addEllipse(QPointF(17, 19), 2, 2);
        path.addRect(1, 3, 4, 2);
        break;
      case Icon::tag: {
        QPolygonF poly{{3, 3}, {12, 3}, {21, 12}, {12, 21}, {3, 12}};
        path.addPolygon(poly);
        path.closeSubpath();
        QPainterPath hole;
        hole.addEllipse(QPointF(7.5, 7.5), 1.6, 1.6);
        // The hole is cut out of the shape rather than painted over, so the background shows
        // through whatever its colour. The other glyphs with openings do the same.
        path = path.subtracted(hole);
        break;
      }
      case Icon::person:
        path.addEllipse(QPointF(12, 8), 4, 4);
        path.addRoundedRect(4, 14, 16, 8, 4, 4);
        break;
      case Icon::clock: {
        path.addEllipse(QPointF(12, 12), 10, 10);
        QPainterPath inner;
        inner.addEllipse(QPointF(12, 12), 8, 8);
        path = path.subtracted(inner);
        path.addRect(11, 6, 2, 7);
        path.addRect(11, 11, 6, 2);
        break;
      }
      case Icon::calendar: {
        path.addRoundedRect(3, 4, 18, 17, 2, 2);
        QPainterPath inner;
        inner.addRect(5, 9, 14, 10);
        path = path.subtracted(inner);
        path.addRect(7, 2, 2, 4);
        path.addRect(15, 2, 2, 4);
        path.addRect(7, 11, 3, 3);
        break;
      }
      case Icon::pin: {
        path.moveTo(12, 22);
        path.cubicTo(6, 15, 5, 12, 5, 9);
        // The curve arrives at (5, 9), the left end of a circle of radius 7 around (12, 9). The
        // sweep of -180 runs clockwise over the top to (19, 9), where the next curve picks up.
        path.arcTo(5, 2, 14, 14, 180, -180);
        path.cubicTo(19, 12, 18, 15, 12, 22);
        QPainterPath hole;
        hole.addEllipse(QPointF(12, 9), 2.5, 2.5);
        path = path.subtracted(hole);
        break;
      }
      case Icon::phone:
        path.addRoundedRect(3, 8, 18, 12, 3, 3);
        path.addRoundedRect(6, 3, 12, 4, 2, 2);
        break;
      case Icon::mobile: {
        path.addRoundedRect(6, 2, 12, 20, 2, 2);
        QPainterPath screen;
        screen.addRect(8, 4, 8, 13);
        path = path.subtracted(screen);
        break;
      }
      case Icon::mail: {
        path.addRect(2, 5, 20, 14);
        QPainterPath flap;
        flap.moveTo(3, 6);
        flap.lineTo(12, 13);
        flap.lineTo(21, 6);
        flap.lineTo(21, 7.5);
        flap.lineTo(12, 14.5);
        flap.lineTo(3, 7.5);
        flap.closeSubpath();
        path = path.subtracted(flap);
        break;
      }
      case Icon::card: {
        path.addRoundedRect(2, 5, 20, 14, 2, 2);
        QPainterPath band;
        band.addRect(2, 8, 20, 3);
        path = path.subtracted(band);
        break;
      }
      case Icon::heart:
        path.moveTo(12, 21);
        path.cubicTo(2, 13, 1, 8, 4, 5);
        path.cubicTo(7, 2, 11, 3, 12, 7);
        path.cubicTo(13, 3, 17, 2, 20, 5);
        path.cubicTo(23, 8, 22, 13, 12, 21);
        break;
      case Icon::shield:
        path.moveTo(12, 2);
        path.lineTo(20, 5);
        path.lineTo(20, 11);
        path.cubicTo(20, 16, 16, 20, 12, 22);
        path.cubicTo(8, 20, 4, 16, 4, 11);
        path.lineTo(4, 5);
        path.closeSubpath();
        break;
      case Icon::headset: {
        path.addEllipse(QPointF(12, 12), 9, 9);
        QPainterPath inner;
        inner.addEllipse(QPointF(12, 12), 7, 7);
        inner.addRect(0, 12, 24, 12);
        path = path.subtracted(inner);
        path.addRoundedRect(2, 12, 5, 8, 2, 2);
        path.addRoundedRect(17, 12, 5, 8, 2, 2);
        break;
      }
      case Icon::star: {
        QPolygonF poly;
        // Ten points 36 degrees apart, starting straight up and alternating between radius 10 and
        // 4.5. Point 0 lands on (12, 2.5), a tip, and point 1 on about (14.65, 8.86), a notch.
        for (int i = 0; i < 10; ++i) {
          const qreal radius = i % 2 ? 4.5 : 10;
          const qreal a = -M_PI / 2 + i * M_PI / 5;
          poly << QPointF(12 + radius * std::cos(a), 12.5 + radius * std::sin(a));
        }
        path.addPolygon(poly);
        path.closeSubpath();
        break;
      }
    }
    // The three shapes left out are symmetrical about x = 12, so turning them would change
    // nothing.
    if (rtl_ && kind != Icon::star && kind != Icon::heart && kind != Icon::shield) {
      // Mirror the glyph with the layout so that it faces the reading direction.
      QTransform flip(-1, 0, 0, 1, 24, 0);
      path = flip.map(path);
    }
    p->drawPath(path);
    p->restore();
  }

  // ---- QR ----
  struct Qr {
    // In modules per side; zero means that no code could be made.
    int width = 0;
    // Row by row, width times width entries, true for a black module.
    QVector<bool> dark;
  };
  // Version 0 lets the library pick the smallest symbol that holds the text at the lowest error
  // correction level. A failure, such as a text too long for a symbol, gives width 0 instead of an
  // error, and drawQr then leaves an empty frame.
  static Qr makeQr(const QString& payload) {
    Qr qr;
    const QByteArray utf8 = payload.toUtf8();
    QRcode* code = QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_L);
    if (!code) return qr;
    qr.width = code->width;
    qr.dark.resize(code->width * code->width);
    // The lowest bit of a module byte is its colour, black when set; the other bits are the
    // library's own flags and must be masked off.
    for (int i = 0; i < code->width * code->width; ++i) qr.dark[i] = code->data[i] & 1;
    // The symbol belongs to the caller, so it is freed once its modules are copied.
    QRcode_free(code);
    return qr;
  }
  void drawQr(QPainter* p, qreal x, qreal y, qreal size) const {
    if (!p) return;
    // The frame is placed through m() like other boxes, and the modules below start from its
    // mirrored corner; passing them through m() again would turn the code around.
    const QRectF frame = m(QRectF(x, y, size, size));
    p->save();
    p->setPen(QPen(kRuleGrey, 0.8));
    p->setBrush(Qt::white);
    p->drawRoundedRect(frame, 3, 3);
    if (qr_.width > 0) {
      // Three points stay white on each side. At size 60 the modules share 54 points, so a symbol
      // of 33 modules gets cells of about 1.64.
      const qreal inner = size - 6;
      const qreal cell = inner / qr_.width;
      p->setPen(Qt::NoPen);
      p->setBrush(Qt::black);
      for (int r = 0; r < qr_.width; ++r) {
        for (int c = 0; c < qr_.width; ++c) {
          // QR codes are never mirrored: draw in page coordinates.
          if (qr_.dark[r * qr_.width + c]) {
            // Cells overlap by 0.02 to hide hairline gaps that a viewer may show between touching
            // rectangles.
            p->drawRect(QRectF(frame.x() + 3 + c * cell, frame.y() + 3 + r * cell, cell + 0.02, cell + 0.02));
          }
        }
      }
    }
    p->restore();
  }

  // ---- page frame ----
  void background(QPainter* p) const {
    if (!p) return;
    const qreal top = kPageH - 34;
    // The curves are given on a 600 by 40 drawing and scaled to the page width and 34 points. A
    // start height of 16 becomes 16 * 0.85 = 13.6 below the top of the strip.
    auto wave = [&](qreal y0, qreal c1x, qreal c1y, qreal c2x, qreal c2y, qreal y3) {
      const qreal sx = kPageW / 600.0, sy = 34.0 / 40.0;
      QPainterPath path(QPointF(0, top + y0 * sy));
      path.cubicTo(c1x * sx, top + c1y * sy, c2x * sx, top + c2y * sy, kPageW, top + y3 * sy);
      path.lineTo(kPageW, kPageH);
      path.lineTo(0, kPageH);
      path.closeSubpath();
      return path;
    };
    p->save();
    p->setPen(Qt::NoPen);
    p->setBrush(kGold);
    p->drawPath(wave(16, 150, 2, 320, 30, 8));
    p->setBrush(kNavy);
    p->drawPath(wave(24, 170, 10, 340, 38, 18));
    p->restore();
  }

  // Three equal columns of 179.76 points on the line just below the body. While pages are still
  // being counted the total is zero, so the larger of total and current number is printed; the
  // drawing pass has the saved total.
  void footer(QPainter* p, int pageNo) const {
    const qreal y = kPageH - kMarginB - kFooterH;
    const qreal third = kContentW / 3;
    text(p, kMarginL, y, third, titleLine_, st(8, kGrey, false, Align::start, 1));
    text(p, kMarginL + third, y, third,
         t_.text(QStringLiteral("page")) + colonAfterLabel(t_.languageCode()) + QString::number(pageNo) +
             QStringLiteral(" / ") + QString::number(std::max(pageCount_, pageNo)),
         st(8, kGrey, false, Align::center, 1));
    text(p, kMarginL + 2 * third, y, third, QStringLiteral("VYK POS"), st(8, kNavy, true, Align::end, 1));
  }

  // Moves to a fresh page and sets y_ below its heading. The first page carries the full heading
  // block, later ones a compact banner. The page number must go up before the footer is drawn,
  // since the footer prints it.
  void startPage(QPainter* p, bool first) {
    if (!first) {
      // The writer has its first page as soon as the painter begins, so a page is added for later
      // ones only, and just while drawing; the counting pass must leave the writer alone.
      if (p && !writer_.newPage()) throw std::runtime_error("cannot add a PDF page");
    }
    ++page_;
    background(p);
    footer(p, page_);
    y_ = kMarginT;
    if (first) {
      y_ += partiesBlock(p, kMarginL, y_, kContentW);
    } else {
      y_ += banner(p, kMarginL, y_, kContentW, true) + 10;
    }
  }

  // Places a block: measured first, moved whole to a new page when it does not
  // fit (a block taller than a page is drawn anyway, from the top of a page).
  using Block = std::function<qreal(QPainter*, qreal, qreal, qreal)>;
  // Measures the block at the current position and compares its end with bodyBottom. At y_ = 750 a
  // row of 30 would end at 780, past 767.89, so a page is started first. The block runs again
  // after that with the new y_, so its height must not depend on where it stands.
  void place(QPainter* p, const Block& block, const std::function<void(QPainter*)>& onNewPage = {}) {
    const qreal h = block(nullptr, kMarginL, y_, kContentW);
    if (y_ + h > bodyBottom()) {
      startPage(p, false);
      // Table rows repeat the column header here; the blocks after the table pass nothing and
      // start right under the compact banner.
      if (onNewPage) onNewPage(p);
    }
    y_ += block(p, kMarginL, y_, kContentW);
  }

  // The whole document in order, run identically for both passes; anything that depended on the
  // painter here would make the counted pages differ from the drawn ones.
  void flow(QPainter* p) {
    page_ = 0;
    startPage(p, true);
    const auto header = [this](QPainter* pp) { y_ += tableHeader(pp, kMarginL, y_, kContentW); };
    // The first header is drawn without a fit check, directly below the heading block.
    header(p);
    for (int i = 0; i < in_.sale.lines.size(); ++i) {
      place(
          p, [this, i](QPainter* pp, qreal x, qreal y, qreal w) { return tableRow(pp, x, y, w, i); }, header);
    }
    // Gaps are added before the fit check, so they count towards it. When the block moves to a new
    // page the gap is lost, because startPage sets y_ anew.
    y_ += 14;
    place(p, [this](QPainter* pp, qreal x, qreal y, qreal w) { return summaryRow(pp, x, y, w); });
    if (kind_ == A4DocumentKind::purchaseDocument) {
      y_ += 26;
      place(p, [this](QPainter* pp, qreal x, qreal y, qreal w) { return purchaseSignatures(pp, x, y, w); });
    } else if (kind_ != A4DocumentKind::fullInvoice) {
      // Reached by sale receipts and sale returns. An invoice gets no closing block: its stamp
      // area is part of the summary.
      y_ += 22;
      place(p, [this](QPainter* pp, qreal x, qreal y, qreal w) { return receiptClosing(pp, x, y, w); });
    }
  }

  // ---- header ----
  QString storeInitial() const {
    const QString n = in_.store.name.trimmed();
    return n.isEmpty() ? QStringLiteral("V") : n.left(1).toUpper();
  }

  // Draws the heading of the first page from top to bottom and returns its height. The parts of
  // the top row are placed side by side while rowH keeps the tallest of them, starting from the 76
  // points of the logo, and what follows begins below that.
  qreal partiesBlock(QPainter* p, qreal x, qreal y, qreal w) {
    const qreal top = y;
    const DocumentStoreInfo& s = in_.store;
    // Row: logo, rule, name, rule, contacts, QR with slogan.
    if (p) {
      if (in_.logo && !in_.logo->isNull()) {
        // Reduced to at most 304 pixels a side, four to a point, so that a large picture does not
        // swell the file. A logo of 800 by 400 becomes 304 by 152 and is then shown 76 by 38,
        // centred in its square.
        QImage img = in_.logo->scaled(QSize(76 * 4, 76 * 4), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        const QRectF box = m(QRectF(x, y, 76, 76));
        const QSizeF sz = QSizeF(img.size()).scaled(box.size(), Qt::KeepAspectRatio);
        p->drawImage(
            QRectF(box.center().x() - sz.width() / 2, box.center().y() - sz.height() / 2, sz.width(), sz.height()),
            img);
      } else {
        roundedBox(p, QRectF(x, y, 76, 76), kNavy, QColor(), 10);
        // Measured first, so that the letter can be centred in the height of the square.
        const qreal th = text(nullptr, x, y, 76, storeInitial(), st(32, kGold, true, Align::center, 1));
        text(p, x, y + (76 - th) / 2, 76, storeInitial(), st(32, kGold, true, Align::center, 1));
      }
    }
    qreal cx = x + 76 + 8;
    vrule(p, cx, y, 76, 1.2, kNavy);
    cx += 1.2 + 8;
    struct Contact {
      Icon icon;
      QString label, value;
    };
    QVector<Contact> contacts;
    if (s.address) contacts.push_back({Icon::pin, QStringLiteral("address"), *s.address});
    if (s.phone) contacts.push_back({Icon::phone, QStringLiteral("phoneFax"), *s.phone});
    if (s.mobile) contacts.push_back({Icon::mobile, QStringLiteral("mobile"), *s.mobile});
    if (s.email) contacts.push_back({Icon::mail, QStringLiteral("email"), *s.email});
    const qreal qrColW = s.slogan ? 120 : 64;
    // What the logo and the QR column leave over is shared by the name and the contacts, 4 parts
    // to 5. Without a slogan and with contacts, 374.08 is left, less 17.2 for the second rule:
    // 356.88, of which the name gets about 158.6 and the contacts about 198.3. Without contacts
    // the name takes it all.
    qreal free = x + w - cx - qrColW - 8;
    if (!contacts.isEmpty()) free -= 8 + 1.2 + 8;
    const qreal nameW = contacts.isEmpty() ? free : free * 4 / 9;
    const qreal contactW = free - nameW;
    qreal nh = text(p, cx, y + 4, nameW, s.name, st(20, kNavy, true, Align::start, 2));
    if (s.activity) nh += text(p, cx, y + 4 + nh + 2, nameW, *s.activity, st(10, kGrey, false, Align::start, 2)) + 2;
    qreal rowH = std::max<qreal>(76, nh + 8);
    cx += nameW;
    if (!contacts.isEmpty()) {
      cx += 8;
      vrule(p, cx, y, 76, 1.2, kNavy);
      cx += 1.2 + 8;
      qreal cy = y + 2;
      for (const Contact& c : contacts) {
        icon(p, c.icon, cx, cy + 1, 12, kNavy);
        const qreal h =
            text(p, cx + 15, cy, contactW - 15, t_.text(c.label) + colonAfterLabel(t_.languageCode()) + c.value,
                 st(9, kText, false, Align::start, 2));
        // A contact takes at least 13 points, the icon and its offset, even when its text is
        // lower; that keeps the icons from touching.
        cy += std::max<qreal>(h, 13) + 3;
      }
      rowH = std::max(rowH, cy - y);
      cx += contactW;
    }
    const qreal qx = x + w - qrColW;
    drawQr(p, qx + (qrColW - 60) / 2, y, 60);
    qreal qh = 60;
    if (s.slogan) {
      // The slogan starts 4 points under the 60 point code. qh grows with its text, so the gold
      // rule and the row height follow a slogan of two lines.
      qh += 4 + text(p, qx, y + 64, 120, *s.slogan, st(9.5, kNavy, true, Align::center, 2));
      rule(p, qx + 40, y + qh + 2, 40, 1.5, kGold);
      qh += 4;
    }
    rowH = std::max(rowH, qh);
    y += rowH + 10;

    // The legal identifiers of the store belong to an invoice; other kinds skip the whole band
    // with its rules, even when the store has them.
    if (kind_ == A4DocumentKind::fullInvoice && s.hasAnyLegalId()) {
      rule(p, x, y, w, 1.2, kGold);
      y += 5;
      QVector<QPair<QString, QString>> pairs;
      if (s.rc) pairs.push_back({t_.text(QStringLiteral("legalRc")), *s.rc});
      if (s.nif) pairs.push_back({t_.text(QStringLiteral("legalNif")), *s.nif});
      if (s.nis) pairs.push_back({t_.text(QStringLiteral("legalNis")), *s.nis});
      if (s.ai) pairs.push_back({t_.text(QStringLiteral("legalAi")), *s.ai});
      if (s.rib) pairs.push_back({t_.text(QStringLiteral("legalRib")), *s.rib});
      y += pairsWrap(p, x, y, w, pairs, 8.5) + 5;
      rule(p, x, y, w, 0.6, kRuleGrey);
      y += 8;
    }
    y += banner(p, x, y, w, false) + 10;
    y += customerBlock(p, x, y, w) + 12;
    return y - top;
  }

  // Label/value pairs in a wrap, 14 pt apart.
  qreal pairsWrap(QPainter* p, qreal x, qreal y, qreal w, const QVector<QPair<QString, QString>>& pairs,
                  qreal size) const {
    qreal cx = x, cy = y, lineH = 0;
    for (const auto& [label, value] : pairs) {
      const Style ls = st(size, kNavy, true, Align::start, 1);
      const Style vs = st(size, kText, false, Align::start, 1);
      const QString l = label + colonAfterLabel(t_.languageCode()).chopped(1);
      const qreal lw = textWidth(l, ls), vw = textWidth(value, vs);
      // A pair is never wider than the row; the value then gets what the label leaves, with a
      // floor of one point.
      const qreal pw = std::min(lw + 3 + vw, w);
      // The test on cx keeps a pair as wide as the row from wrapping while it is already first,
      // which would leave an empty row. With a row of 539 and pairs of 200, the second starts at
      // 214 and ends at 414; the third would end at 628 and goes to the next row.
      if (cx > x && cx + pw > x + w) {
        cx = x;
        cy += lineH + 3;
        lineH = 0;
      }
      const qreal h1 = text(p, cx, cy, lw, l, ls);
      const qreal h2 = text(p, cx + lw + 3, cy, std::max<qreal>(pw - lw - 3, 1), value, vs);
      lineH = std::max({lineH, h1, h2});
      cx += pw + 14;
    }
    return cy + lineH - y;
  }

  // An invoice without a number shows the draft label instead. A purchase number may come out
  // empty, and the banner then leaves out the word for "number" as well.
  QString documentNumberText() const {
    switch (kind_) {
      case A4DocumentKind::fullInvoice: {
        // Reading the invoice without a check relies on documentKindOf, which gives this kind just
        // when the invoice is present; the purchase case below relies on the same rule.
        const QString n = in_.invoice->invoiceNumber.value_or(QString()).trimmed();
        return n.isEmpty() ? t_.text(QStringLiteral("invoiceDraft")) : n;
      }
      case A4DocumentKind::saleReturn:
      case A4DocumentKind::saleReceipt: return in_.sale.displayNumber();
      case A4DocumentKind::purchaseDocument: return in_.purchase->purchaseNumber.trimmed();
    }
    return {};
  }
  QString titleKey() const {
    switch (kind_) {
      case A4DocumentKind::fullInvoice: return QStringLiteral("invoiceTitle");
      case A4DocumentKind::saleReturn: return QStringLiteral("saleReturnTitle");
      case A4DocumentKind::purchaseDocument:
        return in_.purchase->isReturn ? QStringLiteral("returnTitle") : QStringLiteral("receptionTitle");
      case A4DocumentKind::saleReceipt: break;
    }
    return QStringLiteral("title");
  }
  QString dateLabel() const {
    return t_.text(kind_ == A4DocumentKind::fullInvoice ? QStringLiteral("invoiceDate") : QStringLiteral("date"));
  }

  // The navy title band, full on page one and compact on the others. The content lambda runs once
  // to measure and once to draw, because the box has to be painted under the text and its height
  // depends on that text.
  qreal banner(QPainter* p, qreal x, qreal y, qreal w, bool compact) const {
    const qreal padV = compact ? 6 : 9, padH = 14;
    const qreal iconSize = compact ? 16 : 22, numSize = compact ? 12 : 15;
    // End column first so the title block knows its width.
    const qreal endW = compact ? 170 : 190;
    const qreal titleX = x + padH + iconSize + 10;
    // In the full form 539.28 - 28 - 22 - 10 - 190 - 12.8 = 276.48. The 12.8 is the gap that holds
    // the white separator, which is drawn at exactly the end of this width; both places use the
    // figure and must agree.
    const qreal titleW = w - padH * 2 - iconSize - 10 - endW - 12.8;
    const QString number = documentNumberText();
    const QString title = t_.text(titleKey());
    auto content = [&](QPainter* pp) {
      qreal th = 0;
      {
        const QString head = number.isEmpty() ? title : title + QLatin1Char(' ') + t_.text(QStringLiteral("number"));
        const Style hs = st(numSize, Qt::white, true, Align::start, 1);
        // The title may take 60 percent of the width at most, so a long translated title leaves
        // room for the number: of 276.48 points at least about 104.6 remain for it.
        const qreal hw = std::min(textWidth(head, hs), titleW * 0.6);
        const qreal h1 = text(pp, titleX, y + padV, hw, head, hs);
        qreal h2 = 0;
        if (!number.isEmpty())
          h2 = text(pp, titleX + hw + 6, y + padV, titleW - hw - 6, number, st(numSize, kGold, true, Align::start, 1));
        th = std::max(h1, h2);
      }
      if (!compact) {
        QString refLabel, refValue;
        // Returns and purchases name the document they come from, if there is one. An invoice
        // names its own sale receipt, and a plain receipt has no second line.
        if (kind_ == A4DocumentKind::saleReturn || kind_ == A4DocumentKind::purchaseDocument) {
          if (const auto ref = documentReference(in_)) std::tie(refLabel, refValue) = *ref;
        } else if (kind_ == A4DocumentKind::fullInvoice) {
          refLabel = t_.text(QStringLiteral("title"));
          refValue = in_.sale.displayNumber();
        }
        if (!refLabel.isEmpty()) {
          const Style ls = st(9, Qt::white), vs = st(9, Qt::white, true);
          const QString l = refLabel + colonAfterLabel(t_.languageCode()).chopped(1);
          const qreal lw = textWidth(l, ls);
          const qreal h1 = text(pp, titleX, y + padV + th + 2, lw, l, ls);
          text(pp, titleX + lw + 4, y + padV + th + 2, titleW - lw - 4, refValue, vs);
          th += 2 + h1;
        }
      }
      const qreal ex = x + w - padH - endW;
      qreal eh = 0;
      if (compact) {
        eh = text(pp, ex, y + padV, endW, in_.store.name, st(9.5, Qt::white, false, Align::end, 1));
      } else {
        qreal ey = y + padV;
        icon(pp, Icon::calendar, ex, ey + 1, 12, Qt::white);
        const QString dateLine = dateLabel() + colonAfterLabel(t_.languageCode()) + dateText(dates_.date) +
                                 (dates_.date ? QStringLiteral("  ") + timeText(dates_.date) : QString());
        ey +=
            std::max<qreal>(13, text(pp, ex + 16, ey, endW - 16, dateLine, st(9.5, Qt::white, true, Align::start, 2)));
        if (dates_.saleDate) {
          ey += 1 + text(pp, ex + 16, ey + 1, endW - 16,
                         t_.text(QStringLiteral("saleDate")) + colonAfterLabel(t_.languageCode()) +
                             dateText(dates_.saleDate),
                         st(8.5, Qt::white, false, Align::start, 1));
        }
        if (in_.sale.customerId) {
          // A code made from a row id is long: it takes a second line rather
          // than being cut away.
          ey += 1 + text(pp, ex + 16, ey + 1, endW - 16,
                         t_.text(QStringLiteral("customerCode")) + colonAfterLabel(t_.languageCode()) +
                             customerCode(*in_.sale.customerId),
                         st(9.5, Qt::white, true, Align::start, 2));
        }
        eh = ey - y - padV;
      }
      // The icon is the lower limit, so the band still encloses it when the texts are small.
      return std::max({th, eh, iconSize});
    };
    const qreal inner = content(nullptr);
    const qreal h = inner + padV * 2;
    if (p) {
      // The box must come before the content, since later painting covers earlier.
      roundedBox(p, QRectF(x, y, w, h), kNavy, QColor(), 8);
      icon(p, Icon::cart, x + padH, y + (h - iconSize) / 2, iconSize, kGold);
      if (!compact) vrule(p, x + w - padH - endW - 12.8, y + (h - 30) / 2, 30, 0.8, Qt::white);
      content(p);
    }
    return h;
  }

  // A name typed for this document wins over the one stored with the sale. Blank text counts as
  // absent, and an empty result leaves the wording to the caller. documentQrPayload repeats the
  // same order, so change both together.
  QString partyName() const {
    const QString override = in_.options.customerNameOverride.value_or(QString()).trimmed();
    if (!override.isEmpty()) return override;
    return in_.sale.customerName.value_or(QString()).trimmed();
  }

  // The party panel, for the supplier on a purchase document and the customer otherwise. It is
  // measured, framed and then drawn by one lambda. A missing name is replaced by a translated
  // stand-by text, so the panel is not left blank.
  qreal customerBlock(QPainter* p, qreal x, qreal y, qreal w) const {
    auto content = [&](QPainter* pp) {
      const qreal ix = x + 12, iw = w - 24;
      qreal cy = y + 8;
      const bool purchase = kind_ == A4DocumentKind::purchaseDocument;
      QString name = partyName();
      if (name.isEmpty()) name = t_.text(purchase ? QStringLiteral("noSupplier") : QStringLiteral("walkInCustomer"));
      icon(pp, Icon::person, ix, cy + 1, 13, kNavy);
      const Style ls = st(10.5, kNavy, true, Align::start, 1);
      const QString label = t_.text(purchase ? QStringLiteral("supplier") : QStringLiteral("customer")) +
                            colonAfterLabel(t_.languageCode()).chopped(1);
      const qreal lw = textWidth(label, ls);
      text(pp, ix + 17, cy, lw, label, ls);
      cy += std::max<qreal>(
          14, text(pp, ix + 17 + lw + 5, cy, iw - 17 - lw - 5, name, st(10.5, kText, true, Align::start, 2)));
      const QString address = in_.options.customerAddress.value_or(QString()).trimmed();
      const QString phone = in_.options.customerPhone.value_or(QString()).trimmed();
      if (!address.isEmpty() || !phone.isEmpty()) {
        qreal h = 0;
        // Address and phone share the line when both are given: of 515.28 points the address gets
        // 251.64 and the phone 257.64, which leaves 6 between them. Either one alone takes the
        // full width.
        const qreal half = iw / 2;
        if (!address.isEmpty()) {
          h = std::max(h, text(pp, ix, cy + 3, phone.isEmpty() ? iw : half - 6,
                               t_.text(QStringLiteral("address")) + colonAfterLabel(t_.languageCode()) + address,
                               st(9, kText, false, Align::start, 2)));
        }
        if (!phone.isEmpty()) {
          const qreal px = address.isEmpty() ? ix : ix + half;
          h = std::max(h, text(pp, px, cy + 3, address.isEmpty() ? iw : half,
                               t_.text(QStringLiteral("phone")) + colonAfterLabel(t_.languageCode()) + phone,
                               st(9, kText, false, Align::start, 1)));
        }
        cy += 3 + h;
      }
      if (kind_ == A4DocumentKind::fullInvoice && !in_.invoice->customerLegalIds.isEmpty()) {
        const CustomerLegalIds& ids = in_.invoice->customerLegalIds;
        QVector<QPair<QString, QString>> pairs;
        if (!ids.rc.trimmed().isEmpty()) pairs.push_back({t_.text(QStringLiteral("legalRc")), ids.rc.trimmed()});
        if (!ids.nif.trimmed().isEmpty()) pairs.push_back({t_.text(QStringLiteral("legalNif")), ids.nif.trimmed()});
        if (!ids.nis.trimmed().isEmpty()) pairs.push_back({t_.text(QStringLiteral("legalNis")), ids.nis.trimmed()});
        if (!ids.ai.trimmed().isEmpty()) pairs.push_back({t_.text(QStringLiteral("legalAi")), ids.ai.trimmed()});
        cy += 3 + pairsWrap(pp, ix, cy + 3, iw, pairs, 9);
      }
      return cy + 8 - y;
    };
    const qreal h = content(nullptr);
    if (p) {
      roundedBox(p, QRectF(x, y, w, h), kPanelFill, kRuleGrey);
      content(p);
    }
    return h;
  }

  // ---- table ----
  bool hasVatColumns() const { return totals_ && totals_->vatRate > 0; }
  // The number column is fixed at 26 and the rest is divided by 12.7, the sum of the five weights.
  // Of 539.28 points the item column gets 513.28 * 5.4 / 12.7, about 218.2. Changing a weight
  // means changing that sum, or the table no longer fills its width.
  QVector<qreal> columnWidths(qreal w) const {
    const qreal flex[] = {5.4, 1.4, 1.7, 2.0, 2.2};
    const qreal rest = w - 26;
    QVector<qreal> out{26};
    for (qreal f : flex) out << rest * f / 12.7;
    return out;
  }

  qreal tableHeader(QPainter* p, qreal x, qreal y, qreal w) const {
    const QVector<qreal> cw = columnWidths(w);
    const QStringList labels{QStringLiteral("#"),
                             t_.text(QStringLiteral("item")),
                             t_.text(QStringLiteral("quantity")),
                             t_.text(QStringLiteral("unit")),
                             t_.text(hasVatColumns() ? QStringLiteral("unitPriceHt")
                                     : kind_ == A4DocumentKind::purchaseDocument ? QStringLiteral("unitCost")
                                                                                 : QStringLiteral("unitPrice")),
                             t_.text(hasVatColumns() ? QStringLiteral("lineTotalHt") : QStringLiteral("lineTotal"))};
    qreal h = 0;
    for (int i = 0; i < 6; ++i) {
      // All labels are measured first so that the band fits the tallest one; each is then centred
      // in it. The width and style here must match the drawing loop below.
      h = std::max(h, text(nullptr, 0, 0, cw[i] - 8, labels[i],
                           st(9.5, Qt::white, true, i == 1 ? Align::start : Align::center, 2)));
    }
    h += 12;
    if (p) {
      p->fillRect(m(QRectF(x, y, w, h)), kNavy);
      qreal cx = x;
      for (int i = 0; i < 6; ++i) {
        const Style s = st(9.5, Qt::white, true, i == 1 ? Align::start : Align::center, 2);
        const qreal th = text(nullptr, 0, 0, cw[i] - 8, labels[i], s);
        text(p, cx + 4, y + (h - th) / 2, cw[i] - 8, labels[i], s);
        cx += cw[i];
      }
    }
    return h;
  }

  // Draws one sale line, with the row as high as its tallest cell plus 10. The cell widths used
  // for measuring, less 6 for plain cells and less 8 for the item, have to be the ones used for
  // drawing, or text would wrap differently and leave the row.
  qreal tableRow(QPainter* p, qreal x, qreal y, qreal w, int index) const {
    const DocumentLine& line = in_.sale.lines[index];
    const QVector<qreal> cw = columnWidths(w);
    // Points into the input's own map, which stays unchanged while the layout runs; it is null for
    // a product without pack details, and the code below allows for that.
    const ProductPackInfo* info = in_.options.productInfo.contains(line.productId)
                                      ? &*in_.options.productInfo.constFind(line.productId)
                                      : nullptr;
    const QImage* image =
        in_.productImages.contains(line.productId) ? &*in_.productImages.constFind(line.productId) : nullptr;
    const bool withTotals = totals_.has_value();
    // Two digits with a leading zero: index 0 prints "01", index 99 prints "100".
    const QString number = QStringLiteral("%1").arg(index + 1, 2, 10, QLatin1Char('0'));
    const QString unit = lineUnitText(line, info, t_);
    // The computed lines are read by the index of the sale line. This depends on the constructor
    // having passed the sale lines to the totals in the same order.
    const QString price =
        withTotals ? t_.formatMoneyHundredths(totals_->lines[index].unitPriceHt) : t_.formatMoney(line.price);
    // A total past 64 bits prints as "-", never wrapped.
    const std::optional<qint64> plainTotal = checkedProduct(line.price, line.quantity);
    const QString total = withTotals   ? t_.formatMoneyHundredths(totals_->lines[index].lineTotalHt)
                          : plainTotal ? t_.formatMoney(*plainTotal)
                                       : QStringLiteral("-");
    const QString description = info ? info->description.value_or(QString()).trimmed() : QString();
    const auto breakdown = packBreakdownText(line.soldByPack, line.packSize, line.quantity, t_);

    // Picture, name, description and pack breakdown, stacked. The picture takes 30 points and a
    // gap of 4, so the text moves in by 34 and gets that much narrower.
    auto itemCell = [&](QPainter* pp, qreal cx, qreal cy) {
      qreal ix = cx + 4, iw = cw[1] - 8;
      if (image && !image->isNull()) {
        if (pp) {
          const QRectF box = m(QRectF(ix, cy, 30, 30));
          pp->save();
          pp->setPen(QPen(kRuleGrey, 0.6));
          pp->setBrush(Qt::white);
          pp->drawRect(box);
          // Fitted into 28 points inside the square of 30, so the frame stays visible around it; a
          // picture of 100 by 50 is shown 28 by 14.
          const QSizeF sz = QSizeF(image->size()).scaled(QSizeF(28, 28), Qt::KeepAspectRatio);
          pp->drawImage(
              QRectF(box.center().x() - sz.width() / 2, box.center().y() - sz.height() / 2, sz.width(), sz.height()),
              *image);
          pp->restore();
        }
        ix += 34;
        iw -= 34;
      }
      qreal h = text(pp, ix, cy, iw, line.name, st(10, kNavy, true, Align::start, 2));
      if (!description.isEmpty())
        h += 1 + text(pp, ix, cy + h + 1, iw, description, st(7.5, kGrey, false, Align::start, 2));
      if (breakdown) h += 1 + text(pp, ix, cy + h + 1, iw, *breakdown, st(7.5, kNavy, false, Align::start, 1));
      // The picture's height counts in both passes, though it is painted only with a painter.
      return std::max<qreal>(h, image && !image->isNull() ? 30 : 0);
    };
    const Style numS = st(9, kNavy, true, Align::center, 1);
    const Style qtyS = st(10.5, kText, true, Align::center, 1);
    const Style unitS = st(9, kText, false, Align::center, 2);
    const Style priceS = st(9.5, kText, false, Align::center, 2);
    const Style totalS = st(10, kNavy, true, Align::center, 2);
    const QString qty = QString::number(line.quantity);
    const qreal h =
        std::max({itemCell(nullptr, 0, 0), text(nullptr, 0, 0, cw[3] - 6, unit, unitS),
                  text(nullptr, 0, 0, cw[4] - 6, price, priceS), text(nullptr, 0, 0, cw[5] - 6, total, totalS),
                  text(nullptr, 0, 0, cw[2] - 6, qty, qtyS)}) +
        10;
    if (p) {
      p->fillRect(m(QRectF(x, y, w, h)), index % 2 == 0 ? QColor(Qt::white) : kAltRow);
      auto centred = [&](int col, qreal cx, const QString& s, const Style& style) {
        const qreal th = text(nullptr, 0, 0, cw[col] - 6, s, style);
        text(p, cx + 3, y + (h - th) / 2, cw[col] - 6, s, style);
      };
      qreal cx = x;
      centred(0, cx, number, numS);
      cx += cw[0];
      const qreal ih = itemCell(nullptr, 0, 0);
      itemCell(p, cx, y + (h - ih) / 2);
      cx += cw[1];
      centred(2, cx, qty, qtyS);
      cx += cw[2];
      centred(3, cx, unit, unitS);
      cx += cw[3];
      centred(4, cx, price, priceS);
      cx += cw[4];
      centred(5, cx, total, totalS);
      // Cell rules: between cells, the sides and the bottom.
      cx = x;
      // The top edge is left to the header or the row above, so that no line is drawn twice. The
      // inner rules sit 0.6 to the left of the column end, which keeps the last one inside the
      // table.
      vrule(p, x, y, h, 0.6, kRuleGrey);
      for (int i = 0; i < 6; ++i) {
        cx += cw[i];
        vrule(p, cx - 0.6, y, h, 0.6, kRuleGrey);
      }
      rule(p, x, y + h - 0.6, w, 0.6, kRuleGrey);
    }
    return h;
  }

  // ---- closing ----
  qreal panel(QPainter* p, qreal x, qreal y, qreal w, const QColor& fill,
              const std::function<qreal(QPainter*, qreal, qreal, qreal)>& inner) const {
    const qreal h = inner(nullptr, x + 12, y + 8, w - 24) + 16;
    if (p) {
      roundedBox(p, QRectF(x, y, w, h), fill, kRuleGrey);
      inner(p, x + 12, y + 8, w - 24);
    }
    return h;
  }

  // Icon, label and value on one line, where the icon scales with the text. The value gets what
  // the label leaves and may run over three lines; the row is as high as the tallest of the three.
  qreal infoRow(QPainter* p, qreal x, qreal y, qreal w, Icon ic, const QString& label, const QString& value,
                qreal size = 10) const {
    const qreal is = size + 3;
    icon(p, ic, x, y + 1, is, kNavy);
    const Style ls = st(size, kNavy, true, Align::start, 1);
    const QString l = label + colonAfterLabel(t_.languageCode()).chopped(1);
    const qreal lw = textWidth(l, ls);
    const qreal h1 = text(p, x + is + 4, y, lw, l, ls);
    const qreal h2 = text(p, x + is + 4 + lw + 4, y, std::max<qreal>(w - is - 8 - lw, 1), value,
                          st(size, kText, false, Align::start, 3));
    return std::max({h1, h2, is});
  }

  // A label at the start and an amount at the end, with 4 points above and below. The amount is
  // kept to one line and 60 percent of the width, 144.6 of the 241 inside a money panel; the label
  // wraps in what remains. Callers turn the rule off for the last row of a panel.
  qreal amountRow(QPainter* p, qreal x, qreal y, qreal w, const QString& label, const QString& value,
                  bool ruleBelow = true, QColor color = QColor(), bool bold = false) const {
    const Style ls = st(10.5, color.isValid() ? color : kNavy, bold, Align::start, 2);
    const Style vs = st(10.5, color.isValid() ? color : kText, bold, Align::end, 1);
    const qreal vw = std::min(textWidth(value, vs) + 2, w * 0.6);
    const qreal h = std::max(text(p, x, y + 4, w - vw - 6, label, ls), text(p, x + w - vw, y + 4, vw, value, vs)) + 8;
    if (ruleBelow) rule(p, x, y + h - 0.5, w, 0.5, kRuleGrey);
    return h;
  }

  qreal netBanner(QPainter* p, qreal x, qreal y, qreal w, Icon ic, const QString& label, const QString& amount,
                  qreal amountSize) const {
    const Style ls = st(13, Qt::white, true, Align::start, 2);
    const Style as = st(amountSize, kGold, true, Align::end, 1);
    const qreal aw = std::min(textWidth(amount, as) + 2, w * 0.6);
    // Two paddings of 10, the icon of 16, a gap of 8 and 6 before the amount. The label is drawn
    // at x + 34, the sum of the first padding, the icon and the gap, so these figures move
    // together.
    const qreal lw = w - 20 - 16 - 8 - aw - 6;
    const qreal inner = std::max({text(nullptr, 0, 0, lw, label, ls), text(nullptr, 0, 0, aw, amount, as), qreal(16)});
    const qreal h = inner + 16;
    if (p) {
      roundedBox(p, QRectF(x, y, w, h), kNavy, QColor(), 8);
      icon(p, ic, x + 10, y + (h - 16) / 2, 16, kGold);
      const qreal lh = text(nullptr, 0, 0, lw, label, ls);
      text(p, x + 34, y + (h - lh) / 2, lw, label, ls);
      const qreal ah = text(nullptr, 0, 0, aw, amount, as);
      text(p, x + w - 10 - aw, y + (h - ah) / 2, aw, amount, as);
    }
    return h;
  }

  // Two independent columns: details at the start, 539.28 - 265 - 16 = 258.28 wide, and money at
  // the end in 265. Each has its own running y, and the block is as high as the longer one.
  // place() keeps it whole, so the totals are not parted from the details.
  qreal summaryRow(QPainter* p, qreal x, qreal y, qreal w) const {
    const qreal moneyW = 265, gap = 16;
    const qreal firstW = w - moneyW - gap;
    qreal fy = y;
    fy += panel(p, x, fy, firstW, Qt::white, [&](QPainter* pp, qreal ix, qreal iy, qreal iw) {
      qreal cy = iy;
      qint64 totalQty = 0;
      for (const DocumentLine& l : in_.sale.lines) totalQty += l.quantity;
      cy += infoRow(pp, ix, cy, iw, Icon::cart, t_.text(QStringLiteral("itemsCount")),
                    QString::number(in_.sale.lines.size()), 10.5) +
            4;
      cy += infoRow(pp, ix, cy, iw, Icon::tag, t_.text(QStringLiteral("totalQuantity")), QString::number(totalQty),
                    10.5) +
            4;
      cy += infoRow(pp, ix, cy, iw, Icon::person,
                    t_.text(kind_ == A4DocumentKind::purchaseDocument ? QStringLiteral("receivedBy") : QStringLiteral("by")),
                    in_.sale.sellerDisplayName().value_or(in_.store.name), 10.5);
      if (kind_ != A4DocumentKind::fullInvoice) {
        cy += 4 + infoRow(pp, ix, cy + 4, iw, Icon::clock, t_.text(QStringLiteral("on")),
                          dateText(dates_.date) + QStringLiteral("  ") + t_.text(QStringLiteral("at")) +
                              QStringLiteral("  ") + timeText(dates_.date),
                          10.5);
      }
      return cy - iy;
    });
    const QString description = in_.sale.description.value_or(QString()).trimmed();
    if (!description.isEmpty()) {
      fy += 8;
      fy += panel(p, x, fy, firstW, kPanelFill, [&](QPainter* pp, qreal ix, qreal iy, qreal iw) {
        return infoRow(
            pp, ix, iy, iw, Icon::tag,
            t_.text(kind_ == A4DocumentKind::saleReturn ? QStringLiteral("returnReason") : QStringLiteral("note")),
            description);
      });
    }
    if (kind_ == A4DocumentKind::fullInvoice && !in_.sale.deductedReturns.isEmpty()) {
      fy += 8;
      fy += panel(p, x, fy, firstW, kPanelFill, [&](QPainter* pp, qreal ix, qreal iy, qreal iw) {
        return infoRow(pp, ix, iy, iw, Icon::cart, t_.text(QStringLiteral("returnsDeducted")),
                       in_.sale.deductedReturns.join(QStringLiteral(", ")));
      });
    }
    if (kind_ == A4DocumentKind::fullInvoice) {
      fy += 8;
      fy += panel(p, x, fy, firstW, Qt::white, [&](QPainter* pp, qreal ix, qreal iy, qreal iw) {
        qreal h = text(pp, ix, iy, iw, t_.text(QStringLiteral("amountInWordsIntro")), st(9, kNavy, true));
        // The words are built from the same net amount as the banner beside them, rather than from
        // the sale's stored total, so the two agree on an invoice with stamp duty.
        h += 3 +
             text(pp, ix, iy + h + 3, iw, amountInWords(totals_->netToPay(), t_.languageCode()), st(10.5, kText, true));
        return h;
      });
      fy += 10;
      const Style ss = st(9.5, kNavy, true, Align::center, 1);
      const qreal sh = text(p, x, fy, firstW, t_.text(QStringLiteral("stampAndSignature")), ss);
      rule(p, x + (firstW - 60) / 2, fy + sh + 3, 60, 1.5, kGold);
      fy += sh + 3 + 1.5 + 50;  // room left for the stamp
    }
    const qreal mx = x + firstW + gap;
    qreal my = y;
    switch (kind_) {
      case A4DocumentKind::fullInvoice: my += invoiceTotals(p, mx, my, moneyW); break;
      case A4DocumentKind::saleReturn:
      case A4DocumentKind::purchaseDocument: my += returnTotals(p, mx, my, moneyW); break;
      case A4DocumentKind::saleReceipt: my += accountBlock(p, mx, my, moneyW); break;
    }
    return std::max(fy - y, my - y);
  }

  qreal paymentRow(QPainter* p, qreal x, qreal y, qreal w) const {
    return infoRow(p, x, y, w, Icon::card, t_.text(QStringLiteral("payment")), t_.paymentLabel(in_.sale.paymentMethod),
                   9.5);
  }

  qreal invoiceTotals(QPainter* p, qreal x, qreal y, qreal w) const {
    // Set in the constructor for this kind, and the switch in summaryRow calls this method for an
    // invoice only, so the optional holds a value here.
    const DocumentTotals& tt = *totals_;
    qreal h = panel(p, x, y, w, kPanelFill, [&](QPainter* pp, qreal ix, qreal iy, qreal iw) {
      qreal cy = iy;
      cy += amountRow(pp, ix, cy, iw, t_.text(QStringLiteral("totalHt")), t_.formatMoneyHundredths(tt.totalHt));
      // A sentence takes the place of the VAT row. The spacing of amountRow is rebuilt by hand, 4
      // points above and below with a rule at the end, so the rows keep their rhythm.
      if (tt.vatRate < 1) {
        const qreal th = text(pp, ix, cy + 4, iw, t_.text(QStringLiteral("vatNotApplicable")), st(9.5, kGrey));
        cy += th + 8;
        rule(pp, ix, cy - 0.5, iw, 0.5, kRuleGrey);
      } else {
        cy += amountRow(
            pp, ix, cy, iw,
            t_.text(QStringLiteral("vat")) + QLatin1Char(' ') + QString::number(tt.vatRate) + QStringLiteral(" %"),
            t_.formatMoneyHundredths(tt.vatAmount));
      }
      // The rule is drawn only when a stamp duty row follows; the last row stands against the
      // panel's edge without one.
      cy += amountRow(pp, ix, cy, iw, t_.text(QStringLiteral("totalTtc")), t_.formatMoneyHundredths(tt.totalTtc),
                      tt.stampDuty > 0, QColor(), true);
      if (tt.stampDuty > 0) {
        cy += amountRow(pp, ix, cy, iw, t_.text(QStringLiteral("stampDuty")), t_.formatMoneyHundredths(tt.stampDuty),
                        false);
      }
      return cy - iy;
    });
    h += 6;
    h += netBanner(p, x, y + h, w, Icon::card, t_.text(QStringLiteral("netToPay")),
                   t_.formatMoneyHundredths(tt.netToPay()), 15);
    h += 4;
    h += paymentRow(p, x, y + h, w);
    // A sale not settled says what was paid and what is left, as its slip
    // does. The stamp duty of a cash sale is not counted as unpaid.
    const qint64 paidCents = checkedProduct(in_.sale.receivedAmount, qint64(100)).value_or(tt.netToPay());
    const std::optional<qint64> unpaid = checkedDifference(tt.totalTtc, paidCents);
    const std::optional<qint64> rest = checkedDifference(tt.netToPay(), paidCents);
    // Whether something is owed is judged without the duty, but the remainder shown includes it.
    // With a total of 1,000,000 hundredths and 1,010,000 net, a payment of 10,000 units leaves 0
    // unpaid and no panel, while 4,000 units leave 600,000 unpaid and print 610,000 as remaining.
    // A difference that does not fit also leaves the panel out.
    if (unpaid && rest && *unpaid > 0) {
      h += 4;
      h += panel(p, x, y + h, w, kPanelFill, [&](QPainter* pp, qreal ix, qreal iy, qreal iw) {
        qreal cy = iy;
        cy += amountRow(pp, ix, cy, iw, t_.text(QStringLiteral("paid")),
                        t_.formatMoneyHundredths(std::max<qint64>(0, paidCents)), true, QColor(), true);
        cy += amountRow(pp, ix, cy, iw, t_.text(QStringLiteral("remaining")), t_.formatMoneyHundredths(*rest), false,
                        kRed, true);
        return cy - iy;
      });
    }
    return h;
  }

  // The money column of a plain receipt, in three forms: the balance before and after the sale,
  // the sale alone when no balance is known, or the sale followed by today's balance.
  qreal accountBlock(QPainter* p, qreal x, qreal y, qreal w) const {
    const qint64 total = in_.sale.totalAmount, paid = in_.sale.receivedAmount, rest = total - paid;
    const auto& balance = in_.customerBalance;
    qreal h = panel(p, x, y, w, kPanelFill, [&](QPainter* pp, qreal ix, qreal iy, qreal iw) {
      qreal cy = iy;
      if (!balance || !in_.options.balanceAsOfToday) {
        if (balance) {
          cy +=
              amountRow(pp, ix, cy, iw, t_.text(QStringLiteral("balanceAt")) + QLatin1Char(' ') + dateText(dates_.date),
                        t_.formatMoney(*balance - rest));
        }
        // The rule is wanted only if another row follows: a new balance, a remainder or an
        // overpayment.
        cy += amountRow(pp, ix, cy, iw, t_.text(QStringLiteral("paid")), t_.formatMoney(paid), balance || rest != 0,
                        QColor(), true);
        if (balance) {
          cy += amountRow(pp, ix, cy, iw, t_.text(QStringLiteral("newBalance")), t_.formatMoney(*balance), false,
                          QColor(), true);
        } else if (rest > 0) {
          cy +=
              amountRow(pp, ix, cy, iw, t_.text(QStringLiteral("remaining")), t_.formatMoney(rest), false, kRed, true);
        } else if (rest < 0) {
          cy += amountRow(pp, ix, cy, iw, t_.text(QStringLiteral("extraPayment")), t_.formatMoney(-rest), false);
        }
      } else {
        // Here the balance is dated by the moment of printing, so no earlier balance is worked out
        // from it; the sale's own remainder or excess is listed instead.
        cy += amountRow(pp, ix, cy, iw, t_.text(QStringLiteral("paid")), t_.formatMoney(paid), true, QColor(), true);
        if (rest > 0) {
          cy += amountRow(pp, ix, cy, iw, t_.text(QStringLiteral("remaining")), t_.formatMoney(rest), true, kRed, true);
        } else if (rest < 0) {
          cy += amountRow(pp, ix, cy, iw, t_.text(QStringLiteral("extraPayment")), t_.formatMoney(-rest));
        }
        cy += amountRow(pp, ix, cy, iw,
                        t_.text(QStringLiteral("balanceAt")) + QLatin1Char(' ') +
                            dateText(in_.now.isValid() ? std::optional(in_.now) : std::nullopt),
                        t_.formatMoney(*balance), false, QColor(), true);
      }
      return cy - iy;
    });
    h += 6;
    h += netBanner(p, x, y + h, w, Icon::card, t_.text(QStringLiteral("netToPay")), t_.formatMoney(total), 16);
    h += 4;
    h += paymentRow(p, x, y + h, w);
    return h;
  }

  // The money column of sale returns and of purchase documents, including ordinary receptions.
  // Reading the purchase header is covered by the kind check around it.
  qreal returnTotals(QPainter* p, qreal x, qreal y, qreal w) const {
    qreal h = netBanner(p, x, y, w, Icon::cart, t_.text(totalLabelKey(in_)), t_.formatMoney(in_.sale.totalAmount), 16);
    if (kind_ == A4DocumentKind::purchaseDocument) {
      // Nothing is paid back on a supplier return: the amount comes off
      // what the shop owes the supplier.
      if (in_.purchase->isReturn) {
        h += 4;
        h += infoRow(p, x, y + h, w, Icon::card, t_.text(QStringLiteral("deductedFromSupplierBalance")),
                     t_.formatMoney(in_.sale.totalAmount), 9.5);
      }
      return h;
    }
    h += 4;
    h += infoRow(p, x, y + h, w, Icon::card, t_.text(QStringLiteral("refund")),
                 t_.text(in_.sale.receivedAmount != 0 ? QStringLiteral("refundCash") : QStringLiteral("refundAccount")),
                 9.5);
    return h;
  }

  // Two columns 40 apart, each a caption over a gold rule and room to sign.
  qreal purchaseSignatures(QPainter* p, qreal x, qreal y, qreal w) const {
    // (539.28 - 40) / 2 = 249.64, so the second column starts 289.64 from the first.
    const qreal colW = (w - 40) / 2;
    qreal h = 0;
    const QString captions[2] = {t_.text(QStringLiteral("receptionSignature")),
                                 t_.text(QStringLiteral("supplierSignature"))};
    for (int i = 0; i < 2; ++i) {
      const qreal cx = x + i * (colW + 40);  // mirrored with the page in Arabic
      const qreal th = text(p, cx, y, colW, captions[i], st(10, kNavy, true, Align::center, 2));
      rule(p, cx + (colW - 70) / 2, y + th + 3, 70, 1.5, kGold);
      // The 56 points at the end are the room to sign; they are part of the height, so place()
      // does not let them slip under the footer.
      h = std::max(h, th + 3 + 1.5 + 56);
    }
    return h;
  }

  qreal receiptClosing(QPainter* p, qreal x, qreal y, qreal w) const {
    qreal cy = y;
    rule(p, x, cy, w, 0.8, kNavy);
    cy += 0.8 + 12;
    const QString thanks = t_.text(QStringLiteral("thanks"));
    const Style ts = st(14, kNavy, true, Align::center, 1);
    // The 30 points held back cover the heart and its gap, 24 together, so a long text still stays
    // within the margins.
    const qreal tw = std::min(textWidth(thanks, ts), w - 30);
    const qreal th = text(nullptr, 0, 0, tw, thanks, ts);
    // Centres heart, gap and text as one group. For a text of 100 the group is 124 wide and starts
    // 207.64 from the margin.
    const qreal startX = x + (w - (16 + 8 + tw)) / 2;
    icon(p, Icon::heart, startX, cy + (th - 16) / 2, 16, kNavy);
    text(p, startX + 24, cy, tw, thanks, ts);
    cy += th + 3;
    rule(p, x + (w - 160) / 2, cy, 160, 2.5, kGold);
    cy += 2.5 + 6;
    // The default policy appears when the store has no footer text set. One that is set but empty
    // is kept as it is and takes no height. There is no line limit, so the block grows with the
    // text.
    cy += text(p, x, cy, w, in_.store.receiptFooter.value_or(t_.text(QStringLiteral("returnPolicy"))),
               st(9, kGrey, false, Align::center));
    if (in_.store.showBadges) {
      cy += 14;
      const QVector<QPair<Icon, QString>> badges{{Icon::shield, t_.text(QStringLiteral("badgeQuality"))},
                                                 {Icon::headset, t_.text(QStringLiteral("badgeService"))},
                                                 {Icon::star, t_.text(QStringLiteral("badgeSatisfaction"))}};
      const Style bs = st(9, kNavy, true, Align::start, 1);
      QVector<qreal> widths;
      qreal total = 0;
      for (const auto& b : badges) {
        // Padding, icon, gap, text and padding: 54 points around the text. The 54 taken off below
        // gives the text width back, and the 40 is the text's offset, 14 + 20 + 6.
        widths << 14 + 20 + 6 + textWidth(b.second, bs) + 14;
        total += widths.back();
      }
      // A row wider than the page starts at the margin instead of before it.
      qreal bx = x + std::max<qreal>(0, (w - total) / 2);
      for (int i = 0; i < badges.size(); ++i) {
        if (i > 0) vrule(p, bx, cy - 1, 22, 1, kGold);
        icon(p, badges[i].first, bx + 14, cy, 20, kNavy);
        const qreal bh = text(nullptr, 0, 0, widths[i] - 54, badges[i].second, bs);
        text(p, bx + 40, cy + (20 - bh) / 2, widths[i] - 54, badges[i].second, bs);
        bx += widths[i];
      }
      cy += 22;
    }
    return cy - y;
  }

  // The input, its texts and the writer are held by reference and must outlive the layout;
  // buildA4Document does this by keeping them in an enclosing scope.
  const A4DocumentInput& in_;
  const ReceiptTexts& t_;
  QPdfWriter& writer_;
  bool rtl_;
  A4DocumentKind kind_;
  DocumentDates dates_;
  // Holds a value exactly when kind_ is fullInvoice. Methods that read it without a check depend
  // on that.
  std::optional<DocumentTotals> totals_;
  QString titleLine_;
  Qr qr_;
  // The page being laid out, counted from 1; both passes start it again from zero.
  int page_ = 0;
  // Zero during the counting pass, the final number while drawing.
  int pageCount_ = 0;
  // Where the next block starts on the current page. startPage resets it, and place and flow move
  // it down.
  qreal y_ = 0;
};

}  // namespace

// The order decides when several marks are present: purchase details win over an invoice, and an
// invoice wins over a return. Other code reads in.purchase or in.invoice unchecked on the strength
// of this result, so a new kind must keep that promise.
A4DocumentKind documentKindOf(const A4DocumentInput& in) {
  if (in.purchase) return A4DocumentKind::purchaseDocument;
  if (in.invoice) return A4DocumentKind::fullInvoice;
  if (in.sale.isReturn()) return A4DocumentKind::saleReturn;
  return A4DocumentKind::saleReceipt;
}

// Gives a translated label and the number of the source document. A sale return has a reference in
// each case, with "-" for an unknown receipt. A purchase return prefers the purchase it came from
// and falls back to the supplier's invoice; a purchase with neither gives nothing, and the callers
// drop the line.
std::optional<QPair<QString, QString>> documentReference(const A4DocumentInput& in) {
  const ReceiptTexts& t = in.texts;
  switch (documentKindOf(in)) {
    case A4DocumentKind::saleReturn: {
      QString source = in.sale.sourceReceiptNumber.value_or(QString()).trimmed();
      if (source.isEmpty()) source = QStringLiteral("-");
      return QPair{t.text(QStringLiteral("returnedFromSale")), source};
    }
    case A4DocumentKind::purchaseDocument: {
      const PurchaseDocumentHeader& h = *in.purchase;
      const QString source = h.sourcePurchaseNumber.value_or(QString()).trimmed();
      if (h.isReturn && !source.isEmpty()) return QPair{t.text(QStringLiteral("returnedFromPurchase")), source};
      const QString invoice = h.supplierInvoice.value_or(QString()).trimmed();
      if (!invoice.isEmpty()) return QPair{t.text(QStringLiteral("supplierInvoice")), invoice};
      return std::nullopt;
    }
    case A4DocumentKind::fullInvoice:
    case A4DocumentKind::saleReceipt: break;
  }
  return std::nullopt;
}

QString totalLabelKey(const A4DocumentInput& in) {
  switch (documentKindOf(in)) {
    case A4DocumentKind::saleReturn: return QStringLiteral("totalSaleReturn");
    case A4DocumentKind::purchaseDocument:
      return in.purchase->isReturn ? QStringLiteral("totalReturn") : QStringLiteral("totalPurchase");
    case A4DocumentKind::fullInvoice:
    case A4DocumentKind::saleReceipt: break;
  }
  return QStringLiteral("netToPay");
}

// Title, the word for "number" and the number, or the title alone when there is no number. The
// same line serves as PDF title, footer and second QR line, so a change shows in all three.
QString documentTitleLine(const A4DocumentInput& in) {
  const ReceiptTexts& t = in.texts;
  QString title, number;
  switch (documentKindOf(in)) {
    case A4DocumentKind::fullInvoice:
      title = t.text(QStringLiteral("invoiceTitle"));
      number = in.invoice->invoiceNumber.value_or(QString()).trimmed();
      if (number.isEmpty()) number = t.text(QStringLiteral("invoiceDraft"));
      break;
    case A4DocumentKind::saleReturn:
      title = t.text(QStringLiteral("saleReturnTitle"));
      number = in.sale.displayNumber();
      break;
    case A4DocumentKind::saleReceipt:
      title = t.text(QStringLiteral("title"));
      number = in.sale.displayNumber();
      break;
    case A4DocumentKind::purchaseDocument:
      title = t.text(in.purchase->isReturn ? QStringLiteral("returnTitle") : QStringLiteral("receptionTitle"));
      number = in.purchase->purchaseNumber.trimmed();
      break;
  }
  if (number.isEmpty()) return title;
  return title + QLatin1Char(' ') + t.text(QStringLiteral("number")) + QLatin1Char(' ') + number;
}

// Picks the printed date. Apart from invoices this is the creation date. An invoice uses its issue
// date, or the creation date if it has a number but no readable issue date; a draft without a
// number takes the current time.
DocumentDates resolveDocumentDates(const A4DocumentInput& in) {
  DocumentDates d;
  const auto created = parsedDate(in.sale.createdAt);
  if (documentKindOf(in) != A4DocumentKind::fullInvoice) {
    d.date = created;
    return d;
  }
  if (auto issued = parsedDate(in.sale.invoiceIssuedAt)) {
    d.date = issued;
  } else if (in.invoice->invoiceNumber && !in.invoice->invoiceNumber->trimmed().isEmpty()) {
    d.date = created;
  } else {
    d.date = in.now.isValid() ? in.now : QDateTime::currentDateTime();
  }
  // Calendar days are compared, not times: an invoice issued some hours after the sale shows one
  // date, one issued two days later shows both, provided the tax settings ask for it.
  if (in.store.tax.showSaleDate && d.date && created && d.date->date() != created->date()) d.saleDate = created;
  return d;
}

// One fact per line, built from the same helpers as the printed page so that a scan matches the
// paper. Lines without content, such as an unknown customer, are left out rather than filled with
// the stand-by wording of the printed panel.
QString documentQrPayload(const A4DocumentInput& in) {
  const ReceiptTexts& t = in.texts;
  // Read by machines: one separator in every language, never the French
  // spacing of the printed labels.
  const QString kQrColon = QStringLiteral(": ");
  const A4DocumentKind kind = documentKindOf(in);
  const DocumentDates dates = resolveDocumentDates(in);
  QStringList lines;
  lines << in.store.name << documentTitleLine(in);
  lines << t.text(kind == A4DocumentKind::fullInvoice ? QStringLiteral("invoiceDate") : QStringLiteral("date")) +
               kQrColon + dateText(dates.date) + QLatin1Char(' ') + timeText(dates.date);
  if (dates.saleDate) lines << t.text(QStringLiteral("saleDate")) + kQrColon + dateText(dates.saleDate);
  QString name = in.options.customerNameOverride.value_or(QString()).trimmed();
  if (name.isEmpty()) name = in.sale.customerName.value_or(QString()).trimmed();
  if (!name.isEmpty()) {
    lines << t.text(kind == A4DocumentKind::purchaseDocument ? QStringLiteral("supplier") : QStringLiteral("customer")) +
                 kQrColon + name;
  }
  if (const auto ref = documentReference(in)) lines << ref->first + kQrColon + ref->second;
  if (kind == A4DocumentKind::fullInvoice) {
    QVector<PricedLine> priced;
    for (const DocumentLine& l : in.sale.lines) priced.push_back({l.price, l.quantity});
    // Computed here again with the arguments the constructor uses, because this function works on
    // the input alone. Both calls must stay alike, or the code would carry another net amount than
    // the page.
    const DocumentTotals totals =
        computeDocumentTotals(priced, in.sale.paymentMethod, in.store.tax, in.sale.totalAmount);
    lines << t.text(QStringLiteral("netToPay")) + kQrColon + t.formatMoneyHundredths(totals.netToPay());
  } else {
    lines << t.text(totalLabelKey(in)) + kQrColon + t.formatMoney(in.sale.totalAmount);
  }
  return lines.join(QLatin1Char('\n'));
}

// A line sold by pack names the wholesale unit and ends with the pack size, as in " ×12" for
// twelve. A pack size of 1 or less falls through to the retail unit. Missing product details pass
// an empty unit name along with a default key for it.
QString lineUnitText(const DocumentLine& line, const ProductPackInfo* info, const ReceiptTexts& texts) {
  if (line.soldByPack && line.packSize > 1) {
    const QString unit = info ? info->wholesaleUnit.value_or(QString()) : QString();
    return texts.unitName(unit, QStringLiteral("unit_carton")) + QStringLiteral(" \u00D7") +
           QString::number(line.packSize);
  }
  const QString unit = info ? info->retailUnit.value_or(QString()) : QString();
  return texts.unitName(unit, QStringLiteral("unit_piece"));
}

QString stripArabicDiacritics(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    const ushort u = c.unicode();
    // Vowel signs, the small high alef, the marks from U+06D6 to U+06ED and the stretching
    // character U+0640. None of them is a base letter, so words stay readable without them.
    if ((u >= 0x064B && u <= 0x065F) || u == 0x0670 || (u >= 0x06D6 && u <= 0x06ED) || u == 0x0640) continue;
    out += c;
  }
  return out;
}

// Covers the Arabic block, its supplement and both ranges of presentation forms, so a text whose
// letters were already joined still counts. Arabic-Indic digits lie in the first range and count
// too. One matching character is enough.
bool containsArabic(const QString& text) {
  for (QChar c : text) {
    const ushort u = c.unicode();
    if ((u >= 0x0600 && u <= 0x06FF) || (u >= 0x0750 && u <= 0x077F) || (u >= 0xFB50 && u <= 0xFDFF) ||
        (u >= 0xFE70 && u <= 0xFEFF)) {
      return true;
    }
  }
  return false;
}

// Groups words into runs by script and gives positions in the original text. "Ref 12 - x" yields a
// Latin run at 0 of length 6, the dash at 7 as an Arabic run, and a Latin run at 9. Blank text
// gives no runs.
QList<MixedRun> splitMixedScriptSpans(const QString& text) {
  QList<MixedRun> runs;
  int i = 0;
  const int n = int(text.size());
  while (i < n) {
    while (i < n && text[i].isSpace()) ++i;
    if (i >= n) break;
    int j = i;
    while (j < n && !text[j].isSpace()) ++j;
    const QString word = text.mid(i, j - i);
    bool latin = false;
    // A word is Latin if it has no Arabic character and at least one plain letter or digit. Bare
    // punctuation therefore counts as Arabic, and a word mixing both scripts does too.
    if (!containsArabic(word)) {
      for (QChar c : word) {
        if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
            c.isDigit()) {
          latin = true;
          break;
        }
      }
    }
    const bool arabic = !latin;
    if (!runs.isEmpty() && runs.back().arabic == arabic) {
      // Measured from the start of the run to the end of this word, so the spaces between joined
      // words are included, but not those after the last.
      runs.back().length = j - runs.back().start;
    } else {
      runs.append({i, j - i, arabic});
    }
    i = j;
  }
  return runs;
}

// The same runs as separate strings, with true marking an Arabic one. Since spaces inside a run
// are reduced to one, the lengths here may differ from those of the spans.
QList<QPair<QString, bool>> splitMixedScript(const QString& text) {
  QList<QPair<QString, bool>> out;
  for (const MixedRun& r : splitMixedScriptSpans(text)) {
    // Words of one run are joined again with one space.
    out.append({text.mid(r.start, r.length)
                    .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)
                    .join(QLatin1Char(' ')),
                r.arabic});
  }
  return out;
}

QByteArray buildA4Document(const A4DocumentInput& input) {
  QByteArray bytes;
  {
    // The inner scope ends the layout, the writer and the buffer, in that order, before the bytes
    // are checked and rewritten.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // Must be the constant that kScale is derived from. The page margins are zero because Layout
    // keeps its own and draws the waves up to the paper's edge.
    writer.setResolution(kResolution);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    writer.setTitle(documentTitleLine(input));
    writer.setCreator(QStringLiteral("VYK POS"));
    Layout layout(input, writer);
    layout.run();
  }
  if (bytes.isEmpty()) throw std::runtime_error("the PDF writer produced nothing");
  // Works on the finished file, hence after the scope. The letters were written in their joined
  // forms, and this last step deals with the maps that copying and searching rely on.
  return plainArabicInTextMaps(bytes);
}

}  // namespace pos
