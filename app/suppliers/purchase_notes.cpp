/*
 * Turns one purchase or return into a painted picture, a plain text, printer bytes and an A4 PDF.
 * The picture takes two stages: a model of finished strings is built first, then a painter lays it
 * out without going back to the purchase. The text and thermal builders read the purchase
 * directly, so a field added to one output has to be added to the others by hand. The A4 path
 * recasts the purchase as a sale and hands it to the shared document builder. In each output
 * isReturnRow picks the wording, and a return shows its total as deducted from the supplier
 * balance or, on A4, passes a return flag.
 */
#include "suppliers/purchase_notes.h"

#include <QBuffer>
#include <QDateTime>
#include <QFont>
#include <QFontMetrics>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextLayout>
#include <QTextOption>

#include "data/checked_amount.h"
#include "data/platform/log.h"
#include "documents/document_fonts.h"
#include "printing/esc_pos_generator.h"
#include "printing/printer_service.h"
#include "printing/receipt_builder_ops.h"
#include "printing/receipt_view_data.h"
#include "shell/format/bidi_text.h"
#include "shell/format/checked_money.h"
#include "shell/i18n/failure_text.h"
#include "shell/i18n/label_colon.h"
#include "suppliers/purchase_numbers.h"
#include "suppliers/supplier_balance.h"
#include "suppliers/supplier_repository.h"

namespace pos {

namespace {

// A line total past 64 bits shows as "-", never wrapped.
QString moneyOrDash(std::optional<qint64> amount, const MoneyOf& money) {
  return amount ? money(*amount) : QStringLiteral("-");
}

// Left and right swapped, for a line drawn from the right in Arabic.
Qt::Alignment mirrored(Qt::Alignment align) {
  // Only the horizontal flag changes: vertical flags stay, and a centred text comes back as it
  // was. The return matters, since falling through to the next test would swap the new AlignRight
  // straight back to AlignLeft.
  if (align & Qt::AlignLeft) return (align & ~Qt::AlignLeft) | Qt::AlignRight;
  if (align & Qt::AlignRight) return (align & ~Qt::AlignRight) | Qt::AlignLeft;
  return align;
}

// A missing text and a blank one both become an empty string, so callers need a single isEmpty
// test. A non-empty result also proves that the optional holds a value, which the later
// dereferences of sourcePurchaseNumber rely on.
QString trimmedOr(const std::optional<QString>& text) { return text ? text->trimmed() : QString(); }

// Tries the form with milliseconds, then the one without. When neither fits, the result is an
// invalid QDateTime, so the caller must test isValid before using its fields.
QDateTime parseStored(const QString& text) {
  QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!dt.isValid()) dt = QDateTime::fromString(text, Qt::ISODate);
  return dt;
}

QString supplierText(const Purchase& p, const TextOf& text) {
  const QString name = trimmedOr(p.supplierName);
  return name.isEmpty() ? text(QStringLiteral("noSupplier")) : name;
}

}  // namespace

QString purchaseDocumentTitleKey(const Purchase& purchase) {
  return isReturnRow(purchase) ? QStringLiteral("supplierReturnNote") : QStringLiteral("goodsReceivedNote");
}

QString purchaseNumberLabelKey(const Purchase& purchase) {
  return isReturnRow(purchase) ? QStringLiteral("supplierReturnNumber") : QStringLiteral("purchaseNumber");
}

// The zone is cut off before parsing, so the hour shown is the hour written: both
// "2024-03-05T14:07:00Z" and "2024-03-05T14:07:00+01:00" give "05/03/2024 14:07".
QString formatDocumentDateTime(const std::optional<QString>& stored) {
  const QString text = trimmedOr(stored);
  if (text.isEmpty()) return QStringLiteral("-");
  // The wall-clock fields as written: a zone suffix is not converted.
  QString local = text;
  if (local.endsWith(QLatin1Char('Z'))) local.chop(1);
  // Finds an offset such as +01:00 or -0530 at the very end of the text.
  const int plus = local.lastIndexOf(QRegularExpression(QStringLiteral("[+-]\\d\\d:?\\d\\d$")));
  // A real offset comes after the ten characters of the date. The bound keeps a match inside a
  // date from being cut: in "05-03-2024" the pattern matches "-2024" at index 5, and the text
  // stays whole.
  if (plus > 10) local = local.left(plus);
  const QDateTime dt = parseStored(local);
  // Gives back the stored text itself, untrimmed. The dereference holds because a missing value
  // already left through the "-" return above.
  if (!dt.isValid()) return *stored;
  const QDate d = dt.date();
  const QTime t = dt.time();
  return QStringLiteral("%1/%2/%3 %4:%5")
      .arg(d.day(), 2, 10, QLatin1Char('0'))
      .arg(d.month(), 2, 10, QLatin1Char('0'))
      .arg(d.year())
      .arg(t.hour(), 2, 10, QLatin1Char('0'))
      .arg(t.minute(), 2, 10, QLatin1Char('0'));
}

PurchaseNotePayment purchaseNotePayment(const Purchase& purchase) {
  PurchaseNotePayment out;
  // A return counts as fully paid whatever its paidAmount says, so nothing remains on it. A
  // purchase with no recorded amount is treated the same way.
  out.paid = isReturnRow(purchase) ? purchase.totalAmount : purchase.paidAmount.value_or(purchase.totalAmount);
  // A difference past 64 bits is no real debt: nothing is shown as left.
  out.remaining = qMax<qint64>(0, checkedDifference(purchase.totalAmount, out.paid).value_or(0));
  return out;
}

// Labels are compared as translated text, so the caller must pass the translation and not its key.
// The groups are searched in the order info, totals, payment, and the first match wins when two
// rows share a label.
QString PurchaseNoteModel::valueOf(const QString& label) const {
  for (const auto* rows : {&infoRows, &totals, &payment})
    for (const PurchaseNoteRow& r : *rows)
      if (r.label == label) return r.value;
  return {};
}

PurchaseNoteModel buildPurchaseNoteModel(const Purchase& p, const QString& storeName, const QByteArray& logo,
                                         const TextOf& text, const MoneyOf& money, bool rightToLeft) {
  PurchaseNoteModel m;
  // The "-" put in for a blank name is also a signal: paintPurchaseNote compares against it to
  // leave the avatar without an initial.
  m.storeName = storeName.trimmed().isEmpty() ? QStringLiteral("-") : storeName.trimmed();
  m.storeLogo = logo;
  m.rightToLeft = rightToLeft;
  m.title = text(purchaseDocumentTitleKey(p));
  m.infoRows << PurchaseNoteRow{text(QStringLiteral("supplier")), supplierText(p, text)};
  m.infoRows << PurchaseNoteRow{text(QStringLiteral("date")), formatDocumentDateTime(p.createdAt)};
  m.infoRows << PurchaseNoteRow{text(purchaseNumberLabelKey(p)), purchaseNumberOrDash(p.purchaseNumber)};
  // This row appears when the source number is more than blanks, but the number is shown as
  // stored, not trimmed.
  if (isReturnRow(p) && !trimmedOr(p.sourcePurchaseNumber).isEmpty())
    m.infoRows << PurchaseNoteRow{text(QStringLiteral("returnedFromPurchase")), *p.sourcePurchaseNumber};
  if (!trimmedOr(p.supplierInvoice).isEmpty())
    m.infoRows << PurchaseNoteRow{text(QStringLiteral("supplierInvoice")), trimmedOr(p.supplierInvoice)};
  m.productHeader = text(QStringLiteral("product"));
  m.priceHeader = text(QStringLiteral("price"));
  m.quantityHeader = text(QStringLiteral("quantity"));
  m.subtotalHeader = text(QStringLiteral("subtotal"));
  for (const PurchaseLine& l : p.lines) {
    // The subtotal is worked out here from quantity and unit cost: 3 at 250 gives 750. Only this
    // product can overflow into "-"; the unit cost goes to the formatter as it is.
    m.lines << PurchaseNoteLine{l.name, money(l.purchaseCost), QString::number(l.quantity),
                                moneyOrDash(checkedProduct(l.quantity, l.purchaseCost), money)};
  }
  // Both totals are the figures stored on the purchase, not sums of the lines above, so they do
  // not change when a line's subtotal shows as "-".
  m.totals << PurchaseNoteRow{text(QStringLiteral("totalQuantity")), QString::number(p.totalQuantity)};
  m.totals << PurchaseNoteRow{
      text(isReturnRow(p) ? QStringLiteral("supplierReturnTotal") : QStringLiteral("totalCost")), money(p.totalAmount),
      true};
  // A return gets one payment row and a purchase gets two. The painter loops over whatever is in
  // the list, so rows can be added here without touching the layout.
  if (isReturnRow(p)) {
    // Nothing is paid back in cash: the amount comes off what the shop owes.
    m.payment << PurchaseNoteRow{text(QStringLiteral("deductedFromSupplierBalance")), money(p.totalAmount)};
  } else {
    const PurchaseNotePayment pay = purchaseNotePayment(p);
    m.payment << PurchaseNoteRow{text(QStringLiteral("paid")), money(pay.paid)};
    m.payment << PurchaseNoteRow{text(QStringLiteral("remaining")), money(pay.remaining)};
  }
  m.notesLabel = text(QStringLiteral("notes"));
  // Blank notes end up empty here, which is what makes the painter leave out the whole block,
  // label included.
  m.notes = trimmedOr(p.notes);
  m.thanks = text(QStringLiteral("thankYou"));
  return m;
}

namespace {

// A layout cursor over a painter. textIn draws at y but does not move it, so several cells can
// share one row; the row methods and divider advance y afterwards. Positions are given as for a
// left-to-right page and textIn mirrors them when rtl is set. The painter is borrowed and must
// outlive this object.
struct NotePainter {
  QPainter* p;
  int width;
  bool rtl;
  int y = 0;
  static constexpr int kPad = 16;

  // Starts from the painter's current font and replaces size and weight, so only the family and
  // other traits carry over from the text drawn before. Sizes are in pixels, the same unit as the
  // layout's widths.
  QFont font(int px, int weight) const {
    QFont f = p->font();
    f.setPixelSize(px);
    f.setWeight(QFont::Weight(weight));
    return f;
  }
  // Draws text in a box of [x, x+w) and returns its height.
  int textIn(int x, int w, const QString& text, int px, int weight, Qt::Alignment align, int maxLines = 0) {
    const QFont f = font(px, weight);
    QFontMetrics fm(f);
    const Qt::Alignment a = rtl ? mirrored(align) : align;
    // The box is mirrored about the page: at width 400, a box at x 16 and 100 wide moves to 400 -
    // 16 - 100 = 284.
    const int lx = rtl ? width - x - w : x;
    // Latin names, addresses and numbers read whole on an Arabic note: a text
    // without Arabic reads left to right, a mixed one keeps its Latin runs whole.
    const bool mixed = rtl && hasArabicLetter(text);
    const QString shown = mixed ? keepLeftToRightRuns(text) : text;
    // Measures the wrapped height in a box tall enough not to limit it. It must use the text as it
    // will be shown, after keepLeftToRightRuns, and the same font.
    QRect bound = fm.boundingRect(QRect(0, 0, w, 10000), int(Qt::TextWordWrap | a), shown);
    int h = bound.height();
    // Zero means no limit. Otherwise the height is capped at that many lines, and the clip below
    // hides the text that goes past it.
    if (maxLines > 0) h = std::min(h, fm.lineSpacing() * maxLines);
    p->setFont(f);
    p->setPen(Qt::black);
    // The alignment was already swapped for Arabic. Without AlignAbsolute, Qt would swap left and
    // right again for a right-to-left text and undo it.
    QTextOption opt(a | Qt::AlignAbsolute);
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    opt.setTextDirection(mixed ? Qt::RightToLeft : Qt::LeftToRight);
    // The save and restore keep the clip to this one text; left in place, it would hide whatever
    // is drawn next.
    p->save();
    p->setClipRect(QRect(lx, y, w, h));
    p->drawText(QRectF(lx, y, w, h), shown, opt);
    p->restore();
    return h;
  }
  // Takes 13 pixels of height in all: 6 above, the line itself and 6 below.
  void divider(qreal opacity) {
    y += 6;
    QColor c(Qt::black);
    c.setAlphaF(opacity);
    p->fillRect(QRect(kPad, y, width - 2 * kPad, 1), c);
    y += 7;
  }
  void labelRow(const PurchaseNoteRow& r) {
    const int inner = width - 2 * kPad;
    const QString label = r.label + colonAfterLabel();
    QFontMetrics fm(font(12, 700));
    // The label takes its own width plus 2, but at most half the row, and the value gets the rest.
    // With an inner width of 400 and a label of 90, the split is 92 and 308; a longer label wraps
    // within 200.
    const int lw = std::min(fm.horizontalAdvance(label) + 2, inner / 2);
    const int h1 = textIn(kPad, lw, label, 12, 700, Qt::AlignLeft | Qt::AlignTop);
    const int h2 = textIn(kPad + lw, inner - lw, r.value, 12, 400, Qt::AlignRight | Qt::AlignTop);
    // The taller cell sets the row height, so a wrapped value cannot run into the next row.
    y += std::max(h1, h2) + 4;
  }
  void totalsRow(const PurchaseNoteRow& r) {
    const int inner = width - 2 * kPad;
    const int weight = r.bold ? 900 : 600;
    const int h1 = textIn(kPad, inner / 2, r.label, 12, weight, Qt::AlignLeft | Qt::AlignTop);
    // The value's width is what remains after the halving, so an odd pixel goes to it: 401 splits
    // into 200 and 201.
    const int h2 = textIn(kPad + inner / 2, inner - inner / 2, r.value, 12, weight, Qt::AlignRight | Qt::AlignTop);
    y += std::max(h1, h2) + 4;
  }
  // A header word is never cut: its size shrinks (down to 8) until it fits its column.
  void tableRow(const QStringList& cells, int weight, int maxLines, bool header = false) {
    const int inner = width - 2 * kPad;
    // Shares of twelve. An inner width of 384 gives columns of 160, 64, 64 and 96. The integer
    // division can leave a few pixels unused at the end but never runs past the padding. Changing
    // a share means keeping the sum at the 12 used below.
    const int flex[4] = {5, 2, 2, 3};
    const Qt::Alignment al[4] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignHCenter, Qt::AlignRight};
    int x = kPad, h = 0;
    for (int i = 0; i < 4; ++i) {
      const int w = inner * flex[i] / 12;
      // Each cell starts again at 12, so one long header does not shrink its neighbours. Body rows
      // stay at 12.
      int size = 12;
      while (header && size > 8 && QFontMetrics(font(size, weight)).horizontalAdvance(cells.value(i)) > w - 4) --size;
      // The line limit applies to the first column, the product name. Prices and quantities have
      // none, so a long figure wraps and makes the row taller. A missing cell is drawn as empty
      // text.
      h = std::max(h, textIn(x, w - 2, cells.value(i), size, weight, al[i] | Qt::AlignTop, i == 0 ? maxLines : 0));
      x += w;
    }
    y += h + 4;
  }
};

}  // namespace

// Drawing and measuring are the same pass: the returned height is where the cursor ended plus the
// bottom padding. It does not fill the background, so the caller provides the white.
int paintPurchaseNote(QPainter* painter, const PurchaseNoteModel& m, int width) {
  NotePainter n{painter, width, m.rightToLeft};
  n.y = NotePainter::kPad;
  // Store row: round avatar (logo or initial) and the name at the end side.
  const int av = 46;
  // The avatar is drawn straight on the painter and not through textIn, so it has to be mirrored
  // here.
  const int avX = m.rightToLeft ? width - NotePainter::kPad - av : NotePainter::kPad;
  QImage logo;
  // Bytes that cannot be decoded leave the image null, and the note falls back to the initial just
  // as with no logo.
  if (!m.storeLogo.isEmpty()) logo.loadFromData(m.storeLogo);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  QPainterPath circle;
  circle.addEllipse(QRectF(avX, n.y, av, av));
  // Grey lies behind an initial; white lies behind a logo, so its transparent parts look like the
  // paper.
  painter->fillPath(circle, logo.isNull() ? QColor(0xEE, 0xEE, 0xEE) : QColor(Qt::white));
  if (!logo.isNull()) {
    painter->setClipPath(circle);
    painter->drawImage(QRectF(avX, n.y, av, av), logo);
  } else {
    painter->setPen(Qt::black);
    painter->setFont(n.font(20, 900));
    painter->drawText(QRectF(avX, n.y, av, av), Qt::AlignCenter,
                      m.storeName == QLatin1String("-") ? QString() : m.storeName.left(1).toUpper());
  }
  painter->restore();
  {
    // Left-to-right coordinates even on an Arabic note, because textIn mirrors them. At width 416
    // the name starts at 72 and has 328 pixels.
    const int x = NotePainter::kPad + av + 10;
    const int w = width - x - NotePainter::kPad;
    QFontMetrics fm(n.font(20, 900));
    const QString elided = fm.elidedText(m.storeName, Qt::ElideRight, w);
    const int saveY = n.y;
    // The cursor is moved for a moment to centre the name beside the avatar: a text height of 24
    // puts it (46 - 24) / 2 = 11 pixels lower. It is then set from the saved value, so the row
    // takes 54 pixels whatever the font.
    n.y = saveY + (av - fm.height()) / 2;
    n.textIn(x, w, elided, 20, 900, Qt::AlignRight | Qt::AlignTop, 1);
    n.y = saveY + av + 8;
  }
  n.y += n.textIn(NotePainter::kPad, width - 2 * NotePainter::kPad, m.title, 16, 800, Qt::AlignHCenter | Qt::AlignTop);
  n.divider(1.0);
  for (const PurchaseNoteRow& r : m.infoRows) n.labelRow(r);
  n.divider(1.0);
  n.tableRow({m.productHeader, m.priceHeader, m.quantityHeader, m.subtotalHeader}, 800, 0, true);
  n.divider(0.3);
  // Product names show at most two lines here, while the header row above passes 0 for no limit.
  for (const PurchaseNoteLine& l : m.lines) n.tableRow({l.name, l.price, l.quantity, l.subtotal}, 400, 2);
  n.divider(1.0);
  for (const PurchaseNoteRow& r : m.totals) n.totalsRow(r);
  n.divider(0.3);
  for (const PurchaseNoteRow& r : m.payment) n.totalsRow(r);
  if (!m.notes.isEmpty()) {
    n.divider(0.3);
    n.y += n.textIn(NotePainter::kPad, width - 2 * NotePainter::kPad, m.notesLabel, 12, 800,
                    Qt::AlignLeft | Qt::AlignTop) +
           2;
    n.y += n.textIn(NotePainter::kPad, width - 2 * NotePainter::kPad, m.notes, 12, 400, Qt::AlignLeft | Qt::AlignTop);
  }
  n.y += 12;
  n.y += n.textIn(NotePainter::kPad, width - 2 * NotePainter::kPad, m.thanks, 12, 700, Qt::AlignHCenter | Qt::AlignTop);
  return n.y + NotePainter::kPad;
}

// The note is painted twice: once on a one-pixel image, where only the returned height matters,
// then on an image of that height. Both passes need the same model and width, or the picture would
// be cut or left with spare space.
QImage renderPurchaseNote(const PurchaseNoteModel& model, int width) {
  QImage probe(1, 1, QImage::Format_ARGB32);
  int height = 0;
  {
    QPainter p(&probe);
    height = paintPurchaseNote(&p, model, width);
  }
  QImage img(width, std::max(height, 1), QImage::Format_ARGB32);
  // A new QImage holds undefined pixels, so it must be filled before painting.
  img.fill(Qt::white);
  QPainter p(&img);
  paintPurchaseNote(&p, model, width);
  return img;
}

// The total line is followed by the deduction for a return; a purchase's paid and remaining
// amounts are not part of this text. A line reads like "Sugar | 3 x 250 | 750", with the amounts
// in the form the money function gives.
QString buildPurchaseShareText(const Purchase& p, const QString& firstLine, const TextOf& text, const MoneyOf& money) {
  QStringList out;
  out << firstLine;
  out << text(purchaseDocumentTitleKey(p));
  out << QString(30, QLatin1Char('-'));
  out << text(purchaseNumberLabelKey(p)) + colonAfterLabel() + purchaseNumberOrDash(p.purchaseNumber);
  out << text(QStringLiteral("supplier")) + colonAfterLabel() + supplierText(p, text);
  if (isReturnRow(p) && !trimmedOr(p.sourcePurchaseNumber).isEmpty())
    out << text(QStringLiteral("returnedFromPurchase")) + colonAfterLabel() + *p.sourcePurchaseNumber;
  if (!trimmedOr(p.supplierInvoice).isEmpty())
    out << text(QStringLiteral("supplierInvoice")) + colonAfterLabel() + trimmedOr(p.supplierInvoice);
  out << text(QStringLiteral("date")) + colonAfterLabel() + formatDocumentDateTime(p.createdAt);
  out << QString();
  for (const PurchaseLine& l : p.lines)
    out << l.name + QStringLiteral(" | ") + QString::number(l.quantity) + QStringLiteral(" x ") +
               money(l.purchaseCost) + QStringLiteral(" | ") +
               moneyOrDash(checkedProduct(l.quantity, l.purchaseCost), money);
  out << QString();
  out << text(QStringLiteral("totalQuantity")) + colonAfterLabel() + QString::number(p.totalQuantity);
  out << text(isReturnRow(p) ? QStringLiteral("supplierReturnTotal") : QStringLiteral("totalCost")) +
             colonAfterLabel() + money(p.totalAmount);
  if (isReturnRow(p))
    out << text(QStringLiteral("deductedFromSupplierBalance")) + colonAfterLabel() + money(p.totalAmount);
  if (!trimmedOr(p.notes).isEmpty()) {
    out << QString();
    out << text(QStringLiteral("notes")) + colonAfterLabel() + trimmedOr(p.notes);
  }
  return out.join(QLatin1Char('\n'));
}

QString purchaseShareFileName(const Purchase& p) {
  const QString number = purchaseNumberText(p.purchaseNumber);
  // The id stands in when there is no number, so the name still tells purchases apart. No
  // extension is added.
  return QStringLiteral("purchase_") + (number.isEmpty() ? QString::number(p.id) : number);
}

QString purchaseShareTitle(const Purchase& p, const TextOf& text) {
  return text(purchaseDocumentTitleKey(p)) + QLatin1Char(' ') + purchaseNumberOrDash(p.purchaseNumber);
}

// Every text and colon here follows the receipt language in `t`, which can differ from the
// language of the screens. That is why the language code is passed to colonAfterLabel, unlike in
// the note and the shared text.
QByteArray buildPurchaseThermalBytes(const Purchase& p, const PurchaseNoteStore& store, const ReceiptTexts& t,
                                     PaperSize paper) {
  ReceiptBytesBuilder b(paper);
  const PrintAlign side = t.isArabic() ? PrintAlign::right : PrintAlign::left;
  const auto tx = [&t](const char* key) { return t.text(QString::fromLatin1(key)); };
  printTextLine(b, store.name, PrintAlign::center, PrintTextStyle{true, TextSize::size2, TextSize::size2});
  if (!store.address.trimmed().isEmpty()) printTextLine(b, store.address.trimmed(), PrintAlign::center);
  if (!store.phone.trimmed().isEmpty())
    printTextLine(b, tx("phoneFax") + colonAfterLabel(t.languageCode()) + store.phone.trimmed(), PrintAlign::center);
  if (!store.mobile.trimmed().isEmpty())
    printTextLine(b, tx("mobile") + colonAfterLabel(t.languageCode()) + store.mobile.trimmed(), PrintAlign::center);
  b.feed(1);
  QString title = tx(isReturnRow(p) ? "returnTitle" : "receptionTitle");
  const QString number = purchaseNumberText(p.purchaseNumber);
  if (!number.isEmpty()) title += QLatin1Char(' ') + tx("number") + QLatin1Char(' ') + number;
  printTextLine(b, title, PrintAlign::center, PrintTextStyle{true});
  // A purchase with no creation date is printed with the current time, where the on-screen note
  // shows "-".
  const QString created = p.createdAt ? *p.createdAt : QDateTime::currentDateTime().toString(Qt::ISODate);
  printTextLine(b, tx("date") + colonAfterLabel(t.languageCode()) + formatListDateTime(created), side);
  const QString supplier = trimmedOr(p.supplierName);
  printTextLine(
      b, tx("supplier") + colonAfterLabel(t.languageCode()) + (supplier.isEmpty() ? tx("noSupplier") : supplier), side);
  if (isReturnRow(p) && !trimmedOr(p.sourcePurchaseNumber).isEmpty())
    printTextLine(b, tx("returnedFromPurchase") + colonAfterLabel(t.languageCode()) + *p.sourcePurchaseNumber, side);
  if (!trimmedOr(p.supplierInvoice).isEmpty())
    printTextLine(b, tx("supplierInvoice") + colonAfterLabel(t.languageCode()) + trimmedOr(p.supplierInvoice), side);
  b.addSeparatorLine();
  for (const PurchaseLine& l : p.lines) {
    printTextLine(b, l.name, side);
    const QString left = QStringLiteral("  ") + QString::number(l.quantity) + QStringLiteral(" x ") +
                         formatReceiptAmount(l.purchaseCost);
    const std::optional<qint64> lineTotal = checkedProduct(l.quantity, l.purchaseCost);
    // These two columns keep left and right in Arabic too; only the text lines and key rows follow
    // `side`.
    b.row({PrintColumn(left, 4, PrintAlign::left),
           PrintColumn(lineTotal ? formatReceiptAmount(*lineTotal) : QStringLiteral("-"), 3, PrintAlign::right)});
  }
  b.addSeparatorLine();
  // Counts lines, not units: two lines of 3 and 5 pieces print 2 here, while the next row prints
  // the stored total quantity.
  printKeyValueRow(b, side, tx("itemsCount"), QString::number(p.lines.size()));
  printKeyValueRow(b, side, tx("totalQuantity"), QString::number(p.totalQuantity));
  printKeyValueRow(b, side, tx(isReturnRow(p) ? "totalReturn" : "totalPurchase"), formatReceiptAmount(p.totalAmount),
                   true);
  if (isReturnRow(p)) printKeyValueRow(b, side, tx("deductedFromSupplierBalance"), formatReceiptAmount(p.totalAmount));
  if (!trimmedOr(p.notes).isEmpty()) {
    b.feed(1);
    printTextLine(b, tx("note") + colonAfterLabel(t.languageCode()) + trimmedOr(p.notes), side);
  }
  b.feed(1);
  printTextLine(b, tx(isReturnRow(p) ? "supplierSignature" : "receptionSignature"), PrintAlign::center);
  // The feed comes before the cut so that the blank space under the signature caption stays on
  // this note.
  b.feedLines(3);
  b.cut(2);
  return b.bytes();
}

QString purchaseA4JobName(const Purchase& p) {
  const QString number = purchaseNumberText(p.purchaseNumber);
  return (isReturnRow(p) ? QStringLiteral("bon_de_retour_") : QStringLiteral("bon_de_reception_")) +
         (number.isEmpty() ? QString::number(p.id) : number);
}

// An empty result can mean no name, no owner, a failed read or no match, so it does not prove that
// the supplier is missing.
std::optional<Supplier> findPurchaseSupplier(SupplierRepositoryImpl& suppliers, const QString& ownerId,
                                             const std::optional<QString>& supplierName) {
  const QString name = trimmedOr(supplierName);
  if (name.isEmpty() || ownerId.isEmpty()) return std::nullopt;
  const auto page = suppliers.getPage(ownerId, name, 10);
  if (page.isFailure()) return std::nullopt;
  // The page search only supplies candidates. The name must still be equal once trimmed and
  // lower-cased: " acme " finds "Acme" but not "Acme Trading". The first equal row wins.
  const QString wanted = name.toLower();
  for (const Supplier& s : page.data())
    if (s.name.trimmed().toLower() == wanted) return s;
  return std::nullopt;
}

namespace {

// The purchase presented as a document sale: the supplier in the customer's
// place, unit costs as prices, every line by the unit.
DocumentSale purchaseAsDocumentSale(const Purchase& p) {
  DocumentSale s;
  s.id = p.id;
  s.paymentMethod = QStringLiteral("cash");
  s.customerName = p.supplierName;
  s.description = p.notes;
  s.createdById = p.createdById;
  s.totalAmount = p.totalAmount;
  // The full total is given as received whatever was really paid, so the sale handed to the A4
  // builder carries no unpaid part.
  s.receivedAmount = p.totalAmount;
  s.totalOrderedProduct = p.lines.size();
  s.createdAt = p.createdAt.value_or(QString());
  s.updatedAt = p.updatedAt.value_or(QString());
  if (p.actor) {
    s.actorUserName = p.actor->userName;
    s.deviceName = p.actor->deviceName;
  }
  for (const PurchaseLine& l : p.lines)
    s.lines.push_back(DocumentLine{l.productId, l.name, {}, l.purchaseCost, l.quantity, false, 1});
  return s;
}

}  // namespace

Result<QByteArray> buildPurchaseA4Pdf(const PurchaseA4Input& in) {
  const Purchase& p = in.purchase;
  A4DocumentInput doc;
  doc.sale = purchaseAsDocumentSale(p);
  doc.purchase = PurchaseDocumentHeader{purchaseNumberText(p.purchaseNumber), p.supplierInvoice, isReturnRow(p),
                                        p.sourcePurchaseNumber};
  // The full store identity wins when present. Otherwise one is built from the four header fields,
  // under the keys that buildDocumentStoreInfo is given here.
  doc.store = in.documentStore ? *in.documentStore
                               : buildDocumentStoreInfo(QVariantMap{{QStringLiteral("storeName"), in.store.name},
                                                                    {QStringLiteral("address"), in.store.address},
                                                                    {QStringLiteral("storeNumber"), in.store.phone},
                                                                    {QStringLiteral("storeMobile"), in.store.mobile}});
  doc.texts = in.texts;
  doc.options.productInfo = in.productInfo;
  doc.options.customerAddress = in.supplierAddress;
  doc.options.customerPhone = in.supplierPhone;
  doc.fonts = loadDocumentFonts();
  // Set once before both attempts, so a retry carries the same time as the first try.
  doc.now = QDateTime::currentDateTime();
  try {
    doc.productImages = in.productImages;
    if (!in.logo.isEmpty()) {
      QImage logo = QImage::fromData(in.logo);
      // A logo that cannot be decoded is left out and does not fail the document.
      if (!logo.isNull()) doc.logo = logo;
    }
    return Success(buildA4Document(doc));
  } catch (...) {
    writeLog(LogLevel::error, QStringLiteral("A4 BUILD FAILED with images, retrying without: ") +
                                  Error::fromCurrentException().toString());
  }
  // Second attempt after any exception: pictures and logo are dropped, while texts and figures
  // stay the same. Only if this fails too does the caller get a failure; the first error goes to
  // the log alone.
  try {
    doc.productImages.clear();
    doc.logo.reset();
    return Success(buildA4Document(doc));
  } catch (...) {
    return Failure(Error::fromCurrentException());
  }
}

// `done` must hold a function, as it is called without a test. If building the bytes throws, it is
// called before this method returns and nothing is sent; otherwise it is called from the printer's
// callback. An empty optional means success.
void printPurchaseThermalNote(PrinterService& printer, const Purchase& purchase, const PurchaseNoteStore& store,
                              std::function<void(std::optional<QString>)> done) {
  QByteArray bytes;
  try {
    bytes = buildPurchaseThermalBytes(purchase, store, printer.receiptTexts(), printer.paperSize());
  } catch (...) {
    done(failureSentence(Error::fromCurrentException(), "printFailed", QStringLiteral("purchase note")));
    return;
  }
  // The callback keeps its own copy of `done`, so it does not depend on this call still running.
  printer.printBytes(PrinterService::composeCopies(bytes, 1), [done](Result<Unit> r) {
    done(r.isFailure()
             ? std::optional<QString>(failureSentence(r.error(), "printFailed", QStringLiteral("purchase note")))
             : std::nullopt);
  });
}

Result<QByteArray> buildPurchaseA4For(PrinterService& printer, PurchaseA4Input input) {
  // Replaces whatever texts the caller put in. `input` is taken by value, so the caller's own copy
  // is unchanged.
  input.texts = printer.receiptTexts();
  return buildPurchaseA4Pdf(input);
}

}  // namespace pos
