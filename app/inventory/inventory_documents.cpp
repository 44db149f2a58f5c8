/*
 * Turns an inventory count and its review into receipt bytes or an A4 PDF. Both take their texts
 * from infoLines() and figures(), each with its own separator and money format. The PDF is made in
 * two passes: the first shares the lines out over pages by fixed heights, the second draws them,
 * so a height changed in one has to change in the other. PdfPainter takes care of fonts, alignment
 * and mirroring for right-to-left pages.
 */
#include "inventory/inventory_documents.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QTextOption>

#include "data/platform/log.h"
#include "data/row_keys.h"
#include "documents/document_fonts.h"
#include "printing/receipt_builder_ops.h"
#include "shell/i18n/label_colon.h"

namespace pos {

namespace {

QString tx(const ReceiptTexts& texts, const char* key) { return texts.text(QString::fromLatin1(key)); }

QString differenceText(const CountReviewLine& l) {
  // quantityDifference() is 0 for a recount line, which would read as a match, so it gets a
  // question mark. Otherwise 10 expected and 12 counted gives "+2", and 7 counted gives "-3".
  if (l.needsRecount) return QStringLiteral("?");
  const qint64 d = l.quantityDifference();
  return d > 0 ? QStringLiteral("+") + QString::number(d) : QString::number(d);
}

QString amountText(qint64 amount) { return formatAmountGrouped(amount).replace(QChar(0x00A0), QLatin1Char(' ')); }

struct InfoLines {
  QStringList lines;
};

// Date, starter, approver (time joined by sep), notes.
QStringList infoLines(const InventoryCount& c, const ReceiptTexts& texts, const QDateTime& now, const QString& sep,
                      bool withNotes) {
  QStringList out;
  out << tx(texts, "date") + colonAfterLabel(texts.languageCode()) + inventoryDocumentDate(c.createdAt, now);
  QStringList who;
  if (c.actor && c.actor->userName && !c.actor->userName->isEmpty()) who << *c.actor->userName;
  if (c.actor && c.actor->deviceName && !c.actor->deviceName->isEmpty()) who << *c.actor->deviceName;
  if (!who.isEmpty())
    out << tx(texts, "startedBy") + colonAfterLabel(texts.languageCode()) + who.join(QStringLiteral(" • "));
  // An approval without a stored time shows the name alone. The test on approvedAt matters,
  // because inventoryDocumentDate() turns a missing time into the current one.
  if (c.approvedByName) {
    QString a = tx(texts, "approvedBy") + colonAfterLabel(texts.languageCode()) + *c.approvedByName;
    if (c.approvedAt) a += sep + inventoryDocumentDate(c.approvedAt, now);
    out << a;
  }
  // The receipt passes false here, as it prints the notes itself below the figures.
  if (withNotes && c.notes && !c.notes->trimmed().isEmpty())
    out << tx(texts, "note") + colonAfterLabel(texts.languageCode()) + c.notes->trimmed();
  return out;
}

struct Figure {
  QString label;
  QString value;
  bool bold = false;
};

// Gives four to six rows: the recount and not counted figures appear only above zero. The PDF
// therefore measures its first page by the size of this list.
QList<Figure> figures(const CountReviewSummary& s, const ReceiptTexts& texts, const QString& sep,
                      const std::function<QString(qint64)>& money) {
  QList<Figure> out;
  out << Figure{tx(texts, "countedProducts"), QString::number(s.countedCount)};
  out << Figure{tx(texts, "matchingProducts"), QString::number(s.matchingCount)};
  if (s.recountCount > 0) out << Figure{tx(texts, "recountProducts"), QString::number(s.recountCount)};
  if (s.notCounted > 0) out << Figure{tx(texts, "notCountedProducts"), QString::number(s.notCounted)};
  // The summary keeps a shortage as a positive quantity, so the minus comes from the text; the
  // value after sep carries no sign.
  out << Figure{tx(texts, "shortage"), QStringLiteral("-%1").arg(s.shortageQuantity) + sep + money(s.shortageValue),
                true};
  out << Figure{tx(texts, "surplus"), QStringLiteral("+%1").arg(s.surplusQuantity) + sep + money(s.surplusValue), true};
  return out;
}

}  // namespace

// A missing time and an unreadable one differ: the first becomes now, the second a fixed text in
// place of a date.
QString inventoryDocumentDate(const std::optional<QString>& stored, const QDateTime& now) {
  std::optional<QDateTime> d = stored ? parseTimestamp(*stored) : std::optional<QDateTime>(now);
  if (!d) return QStringLiteral("(Invalid date format)");
  return d->toString(QStringLiteral("dd/MM/yy \u2022 HH:mm"));
}

QString inventoryDocumentTitle(const InventoryCount& c, const ReceiptTexts& texts) {
  QString title = c.opening ? tx(texts, "openingInventory") : tx(texts, "inventoryTitle");
  if (c.number && !c.number->isEmpty()) title += QLatin1Char(' ') + tx(texts, "number") + QLatin1Char(' ') + *c.number;
  return title;
}

// Falls back from the number to the id, and to 0 for a count that has neither: id 12 without a
// number gives "inventaire_12". The PDF uses the same name as its title.
QString inventoryDocumentJobName(const InventoryCount& c) {
  return QStringLiteral("inventaire_") +
         (c.number && !c.number->isEmpty() ? *c.number : QString::number(c.id.value_or(0)));
}

QByteArray buildInventoryReceipt(PaperSize paper, const InventoryCount& c, const CountReview& review,
                                 const InventoryDocumentStore& store, const ReceiptTexts& texts, const QDateTime& now) {
  ReceiptBytesBuilder b = createReceiptBuilder(paper);
  // Only whole text lines change sides for Arabic; in the rows of quantities below, the difference
  // stays on the right in both cases.
  const PrintAlign align = texts.isArabic() ? PrintAlign::right : PrintAlign::left;
  printTextLine(b, store.name, PrintAlign::center, PrintTextStyle{true, TextSize::size2, TextSize::size2});
  b.feed(1);
  printTextLine(b, inventoryDocumentTitle(c, texts), PrintAlign::center, PrintTextStyle{true});
  // An approved count gets no status line. Any status other than approved and cancelled prints as
  // a draft.
  if (c.status != QLatin1String("approved"))
    printTextLine(
        b, c.status == QLatin1String("cancelled") ? tx(texts, "inventoryCancelled") : tx(texts, "inventoryDraft"),
        PrintAlign::center);
  for (const QString& line : infoLines(c, texts, now, QStringLiteral(" "), false)) printTextLine(b, line, align);
  b.addSeparatorLine();
  for (const CountReviewLine& l : review.lines) {
    printTextLine(b, l.name, align);
    // Expected before counted, as in "  10 > 7"; a recount line shows "?" in place of the counted
    // quantity.
    const QString left = QStringLiteral("  %1 > %2")
                             .arg(l.expected)
                             .arg(l.needsRecount ? QStringLiteral("?") : QString::number(l.counted));
    const bool bold = !l.needsRecount && l.quantityDifference() != 0;
    b.row({PrintColumn(left, 4, PrintAlign::left),
           PrintColumn(differenceText(l), 3, PrintAlign::right, PrintTextStyle{bold})});
  }
  b.addSeparatorLine();
  for (const Figure& f :
       figures(review.summary(), texts, QStringLiteral(" / "), [](qint64 v) { return amountText(v); }))
    printKeyValueRow(b, align, f.label, f.value, f.bold);
  if (c.notes && !c.notes->trimmed().isEmpty()) {
    b.feed(1);
    printTextLine(b, tx(texts, "note") + colonAfterLabel(texts.languageCode()) + c.notes->trimmed(), align);
  }
  b.feed(1);
  printTextLine(b, tx(texts, "ownerSignature"), PrintAlign::center);
  // Leaves blank paper under the signature label before the cut.
  b.feedLines(3);
  b.cut(2);
  writeLog(LogLevel::warning,
           QStringLiteral("%1 %2 lines").arg(c.number.value_or(QStringLiteral("-"))).arg(review.lines.size()));
  return b.bytes();
}

// ---- A4 ----

namespace {

// A4 in points. The writer is set to 72 dots per inch, so one drawing unit is one point and these
// numbers can be used as they are.
constexpr qreal kPageW = 595.28, kPageH = 841.89, kMargin = 32;
constexpr qreal kContentW = kPageW - 2 * kMargin;
constexpr qreal kPad = 5, kBorder = 0.6;
const QColor kNavy(0x13, 0x29, 0x4B);
const QColor kRule(0xD5, 0xDB, 0xE5);
const QColor kAltRow(0xF8, 0xFA, 0xFC);
const QColor kDarkRed(198, 40, 40);
const QColor kGrey(97, 97, 97);

// Keeps references to the painter and the fonts, so both must outlive it.
class PdfPainter {
 public:
  PdfPainter(QPainter& p, const DocumentFonts& fonts, bool rtl) : p_(p), fonts_(fonts), rtl_(rtl) {}

  // The first family is that of the page's script, the second covers the other script, so a Latin
  // product name on an Arabic page still finds its letters. Without an Arabic font a right-to-left
  // page uses the Latin family. Arabic bold is a family of its own, while Latin relies on
  // setBold().
  QFont font(qreal size, bool bold) const {
    QFont f;
    const QString family = rtl_ && fonts_.hasArabic()
                               ? (bold ? fonts_.arabicBold : fonts_.arabicRegular)
                               : (fonts_.latin.isEmpty() ? QStringLiteral("Helvetica") : fonts_.latin);
    QStringList families{family};
    if (!rtl_ && fonts_.hasArabic()) families << fonts_.arabicRegular;
    if (rtl_) families << (fonts_.latin.isEmpty() ? QStringLiteral("Helvetica") : fonts_.latin);
    f.setFamilies(families);
    f.setPointSizeF(size);
    f.setBold(bold);
    return f;
  }
  qreal lineHeight(qreal size, bool bold) const { return QFontMetricsF(font(size, bold), p_.device()).height(); }
  // The largest size up to `size` (down to 6) at which the text fits the width whole.
  qreal fittingSize(const QString& s, qreal size, bool bold, qreal width) const {
    while (size > 6 && QFontMetricsF(font(size, bold), p_.device()).horizontalAdvance(s) > width) size -= 0.5;
    return size;
  }
  // align: Qt::AlignLeading / AlignTrailing / AlignHCenter in reading order.
  void text(const QRectF& r, const QString& s, qreal size, bool bold, const QColor& color, Qt::Alignment align) {
    p_.setFont(font(size, bold));
    p_.setPen(color);
    // resolve() has already picked the physical side. Without AlignAbsolute Qt would swap left and
    // right once more in right-to-left text.
    QTextOption o(resolve(align) | Qt::AlignAbsolute | Qt::AlignVCenter);
    o.setTextDirection(rtl_ ? Qt::RightToLeft : Qt::LeftToRight);
    o.setWrapMode(QTextOption::NoWrap);
    // With wrapping off, a long text would run over the next cell, so it is cut with an ellipsis
    // at the width of r. The metrics use the font set above, which must come first.
    const QString shown = QFontMetricsF(p_.font(), p_.device()).elidedText(s, Qt::ElideRight, r.width());
    p_.drawText(r, shown, o);
  }
  Qt::Alignment resolve(Qt::Alignment a) const {
    if (a & Qt::AlignHCenter) return Qt::AlignHCenter;
    const bool leading = a & Qt::AlignLeading;
    // Leading is left on a left-to-right page and right on a right-to-left one; trailing is the
    // reverse.
    return (leading != rtl_) ? Qt::AlignLeft : Qt::AlignRight;
  }
  // An invalid colour, such as QColor(), means a border without a fill.
  void cell(const QRectF& r, const QColor& fill) {
    p_.setPen(QPen(kRule, kBorder));
    p_.setBrush(fill.isValid() ? QBrush(fill) : Qt::NoBrush);
    p_.drawRect(r);
  }
  // The x of a column given its left-to-right position, mirrored for Arabic.
  QRectF mirrored(const QRectF& r) const {
    // The margins cancel out, leaving page width - x - width: a half-width cell at x 32, 265.64
    // wide, moves to 297.64.
    return rtl_ ? QRectF(kMargin + (kPageW - kMargin) - r.x() - r.width(), r.y(), r.width(), r.height()) : r;
  }

 private:
  QPainter& p_;
  const DocumentFonts& fonts_;
  bool rtl_;
};

}  // namespace

// Throws MessageException when the painter cannot start on the writer.
QByteArray buildInventoryPdf(const InventoryCount& c, const CountReview& review, const InventoryDocumentStore& store,
                             const ReceiptTexts& texts, const QDateTime& now) {
  const bool rtl = texts.isArabic();
  const DocumentFonts fonts = loadDocumentFonts();
  const QString title = inventoryDocumentTitle(c, texts);
  const CountReviewSummary summary = review.summary();
  const QList<Figure> figs =
      figures(summary, texts, QStringLiteral(" • "), [&](qint64 v) { return texts.formatMoney(v); });
  const QStringList columns = {tx(texts, "product"), tx(texts, "expectedQty"), tx(texts, "countedQty"),
                               tx(texts, "difference"), tx(texts, "differenceValue")};
  const QList<qreal> shares = {4, 1.4, 1.4, 1.4, 1.4};
  // Must stay the sum of shares, here 9.6, or the columns no longer fill the content width. Of
  // 531.28 points the product column gets about 221.4 and each of the others about 77.5.
  const qreal shareSum = 4 + 4 * 1.4;
  constexpr qreal kHeaderRow = 22, kBodyRow = 20, kFigureRow = 20, kPageHeader = 18, kFooter = 20;
  // Rows may reach down to 789.89; the strip below belongs to the page number.
  const qreal bodyBottom = kPageH - kMargin - kFooter;

  // The rows of each page, known before drawing so the footer has the page count.
  const QString address = store.address.trimmed() == QLatin1String("-") ? QString() : store.address.trimmed();
  const QStringList info = infoLines(c, texts, now, QStringLiteral(" \u2022 "), true);
  // Adds up what page one draws above the figures, in the same order: each text line takes 1.4
  // times its size, with gaps of 12, 6 and 12. An approved count without an address and with two
  // info lines gives 22.4 + 12 + 25.2 + 6 + 28 + 12 = 105.6.
  qreal headerH = 16 * 1.4 + (address.isEmpty() ? 0 : 10 * 1.4) + 12 + 18 * 1.4 +
                  (c.status != QLatin1String("approved") ? 11 * 1.4 : 0) + 6 + info.size() * 10 * 1.4 + 12;
  qreal y = kMargin + headerH + figs.size() * kFigureRow + 14;
  // Starts with one empty page, so a count without lines still gets its heading and figures.
  QList<QList<int>> pages{{}};
  y += kHeaderRow;
  for (int i = 0; i < review.lines.size(); ++i) {
    // A row that would cross the bottom opens a new page, where the rows start at 72 under the
    // small title and the table header. That leaves room for 35 rows; page one in the example
    // above, with four figures, holds 26.
    if (y + kBodyRow > bodyBottom) {
      pages.append(QList<int>());
      y = kMargin + kPageHeader + kHeaderRow;
    }
    pages.last() << i;
    y += kBodyRow;
  }
  // The signature needs a gap of 36 and a line of 16. When they do not fit under the last row it
  // gets a page of its own with no rows.
  const bool signatureOnNewPage = y + 36 + 16 > bodyBottom;
  if (signatureOnNewPage) pages.append(QList<int>());

  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  writer.setPageSize(QPageSize(QPageSize::A4));
  // No margins in the writer, because kMargin is already part of the coordinates.
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  writer.setResolution(72);
  writer.setTitle(inventoryDocumentJobName(c));
  QPainter painter(&writer);
  if (!painter.isActive()) throw MessageException(QStringLiteral("Cannot write the PDF"));
  PdfPainter pp(painter, fonts, rtl);
  const Qt::Alignment start = Qt::AlignLeading, end = Qt::AlignTrailing;

  // Moves yy past the header, so the caller's next row starts below it.
  auto tableHeader = [&](qreal& yy) {
    qreal x = kMargin;
    for (int col = 0; col < columns.size(); ++col) {
      const qreal w = kContentW * shares[col] / shareSum;
      const QRectF r = pp.mirrored(QRectF(x, yy, w, kHeaderRow));
      pp.cell(r, kNavy);
      const QRectF inside = r.adjusted(kPad, 0, -kPad, 0);
      // "Valeur de l'écart" whole: a header shrinks rather than ends in an ellipsis.
      pp.text(inside, columns[col], pp.fittingSize(columns[col], 10, true, inside.width()), true, Qt::white,
              col == 0 ? start : Qt::AlignHCenter);
      x += w;
    }
    yy += kHeaderRow;
  };

  for (int page = 0; page < pages.size(); ++page) {
    // The writer opens with its first page ready; a newPage() there would leave a blank one in
    // front.
    if (page > 0) writer.newPage();
    qreal yy = kMargin;
    if (page == 0) {
      auto line = [&](const QString& s, qreal size, bool bold, const QColor& color) {
        const qreal h = size * 1.4;
        pp.text(QRectF(kMargin, yy, kContentW, h), s, size, bold, color, start);
        yy += h;
      };
      line(store.name, 16, true, kNavy);
      if (!address.isEmpty()) line(address, 10, false, Qt::black);
      yy += 12;
      line(title, 18, true, Qt::black);
      if (c.status != QLatin1String("approved"))
        line(c.status == QLatin1String("cancelled") ? tx(texts, "inventoryCancelled") : tx(texts, "inventoryDraft"), 11,
             true, kDarkRed);
      yy += 6;
      for (const QString& s : info) line(s, 10, false, Qt::black);
      yy += 12;
      for (const Figure& f : figs) {
        const QRectF labelR = pp.mirrored(QRectF(kMargin, yy, kContentW / 2, kFigureRow));
        const QRectF valueR = pp.mirrored(QRectF(kMargin + kContentW / 2, yy, kContentW / 2, kFigureRow));
        pp.cell(labelR, QColor());
        pp.cell(valueR, QColor());
        pp.text(labelR.adjusted(kPad, 0, -kPad, 0), f.label, 10, true, Qt::black, start);
        pp.text(valueR.adjusted(kPad, 0, -kPad, 0), f.value, 10, false, Qt::black, start);
        yy += kFigureRow;
      }
      yy += 14;
    } else {
      pp.text(QRectF(kMargin, yy, kContentW, kPageHeader), title, 9, false, kGrey, start);
      yy += kPageHeader;
    }
    // Page one has the table header even without lines; a page added just for the signature has
    // none.
    if (!pages[page].isEmpty() || page == 0) tableHeader(yy);
    for (int index : pages[page]) {
      const CountReviewLine& l = review.lines[index];
      const qint64 value = l.valueDifference();
      // The value column stays blank for a recount line and for a difference worth nothing.
      const QStringList cells = {
          l.name, QString::number(l.expected), l.needsRecount ? QStringLiteral("?") : QString::number(l.counted),
          differenceText(l),
          l.needsRecount || value == 0 ? QString() : amountText(value) + QLatin1Char(' ') + tx(texts, "currency")};
      // The index runs through the whole review, so the striping carries on across a page break.
      const QColor fill = index % 2 == 1 ? kAltRow : QColor();
      qreal x = kMargin;
      for (int col = 0; col < cells.size(); ++col) {
        const qreal w = kContentW * shares[col] / shareSum;
        const QRectF r = pp.mirrored(QRectF(x, yy, w, kBodyRow));
        pp.cell(r, fill);
        // Numbers keep their sign in front in right-to-left rows.
        const QString shown = col > 0 && rtl && !cells[col].isEmpty() ? QChar(0x200E) + cells[col] : cells[col];
        pp.text(r.adjusted(kPad, 0, -kPad, 0), shown, 9.5, false, Qt::black, col == 0 ? start : Qt::AlignHCenter);
        x += w;
      }
      yy += kBodyRow;
    }
    // Uses the same gap of 36 as the first pass, which made sure that the signature fits here.
    if (page == pages.size() - 1) {
      yy += 36;
      pp.text(QRectF(kMargin, yy, kContentW, 16), tx(texts, "ownerSignature"), 11, true, Qt::black, end);
    }
    // Starts at 797.89, below the 789.89 where the rows stop, so the two do not meet.
    pp.text(QRectF(kMargin, kPageH - kMargin - 12, kContentW, 12),
            QStringLiteral("%1 / %2").arg(page + 1).arg(pages.size()), 9, false, kGrey, Qt::AlignHCenter);
  }
  // Ending the painter writes the closing part of the PDF; bytes is complete only after this.
  painter.end();
  writeLog(LogLevel::warning,
           QStringLiteral("%1 %2 lines").arg(c.number.value_or(QStringLiteral("-"))).arg(review.lines.size()));
  return bytes;
}

}  // namespace pos
