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
  if (align & Qt::AlignLeft) return (align & ~Qt::AlignLeft) | Qt::AlignRight;
  if (align & Qt::AlignRight) return (align & ~Qt::AlignRight) | Qt::AlignLeft;
  return align;
}

QString trimmedOr(const std::optional<QString>& text) { return text ? text->trimmed() : QString(); }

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

QString formatDocumentDateTime(const std::optional<QString>& stored) {
  const QString text = trimmedOr(stored);
  if (text.isEmpty()) return QStringLiteral("-");
  // The wall-clock fields as written: a zone suffix is not converted.
  QString local = text;
  if (local.endsWith(QLatin1Char('Z'))) local.chop(1);
  const int plus = local.lastIndexOf(QRegularExpression(QStringLiteral("[+-]\\d\\d:?\\d\\d$")));
  if (plus > 10) local = local.left(plus);
  const QDateTime dt = parseStored(local);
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
  out.paid = isReturnRow(purchase) ? purchase.totalAmount : purchase.paidAmount.value_or(purchase.totalAmount);
  // A difference past 64 bits is no real debt: nothing is shown as left.
  out.remaining = qMax<qint64>(0, checkedDifference(purchase.totalAmount, out.paid).value_or(0));
  return out;
}

QString PurchaseNoteModel::valueOf(const QString& label) const {
  for (const auto* rows : {&infoRows, &totals, &payment})
    for (const PurchaseNoteRow& r : *rows)
      if (r.label == label) return r.value;
  return {};
}

PurchaseNoteModel buildPurchaseNoteModel(const Purchase& p, const QString& storeName, const QByteArray& logo,
                                         const TextOf& text, const MoneyOf& money, bool rightToLeft) {
  PurchaseNoteModel m;
  m.storeName = storeName.trimmed().isEmpty() ? QStringLiteral("-") : storeName.trimmed();
  m.storeLogo = logo;
  m.rightToLeft = rightToLeft;
  m.title = text(purchaseDocumentTitleKey(p));
  m.infoRows << PurchaseNoteRow{text(QStringLiteral("supplier")), supplierText(p, text)};
  m.infoRows << PurchaseNoteRow{text(QStringLiteral("date")), formatDocumentDateTime(p.createdAt)};
  m.infoRows << PurchaseNoteRow{text(purchaseNumberLabelKey(p)), purchaseNumberOrDash(p.purchaseNumber)};
  if (isReturnRow(p) && !trimmedOr(p.sourcePurchaseNumber).isEmpty())
    m.infoRows << PurchaseNoteRow{text(QStringLiteral("returnedFromPurchase")), *p.sourcePurchaseNumber};
  if (!trimmedOr(p.supplierInvoice).isEmpty())
    m.infoRows << PurchaseNoteRow{text(QStringLiteral("supplierInvoice")), trimmedOr(p.supplierInvoice)};
  m.productHeader = text(QStringLiteral("product"));
  m.priceHeader = text(QStringLiteral("price"));
  m.quantityHeader = text(QStringLiteral("quantity"));
  m.subtotalHeader = text(QStringLiteral("subtotal"));
  for (const PurchaseLine& l : p.lines) {
    m.lines << PurchaseNoteLine{l.name, money(l.purchaseCost), QString::number(l.quantity),
                                moneyOrDash(checkedProduct(l.quantity, l.purchaseCost), money)};
  }
  m.totals << PurchaseNoteRow{text(QStringLiteral("totalQuantity")), QString::number(p.totalQuantity)};
  m.totals << PurchaseNoteRow{
      text(isReturnRow(p) ? QStringLiteral("supplierReturnTotal") : QStringLiteral("totalCost")), money(p.totalAmount),
      true};
  if (isReturnRow(p)) {
    // Nothing is paid back in cash: the amount comes off what the shop owes.
    m.payment << PurchaseNoteRow{text(QStringLiteral("deductedFromSupplierBalance")), money(p.totalAmount)};
  } else {
    const PurchaseNotePayment pay = purchaseNotePayment(p);
    m.payment << PurchaseNoteRow{text(QStringLiteral("paid")), money(pay.paid)};
    m.payment << PurchaseNoteRow{text(QStringLiteral("remaining")), money(pay.remaining)};
  }
  m.notesLabel = text(QStringLiteral("notes"));
  m.notes = trimmedOr(p.notes);
  m.thanks = text(QStringLiteral("thankYou"));
  return m;
}

namespace {

struct NotePainter {
  QPainter* p;
  int width;
  bool rtl;
  int y = 0;
  static constexpr int kPad = 16;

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
    const int lx = rtl ? width - x - w : x;
    // Latin names, addresses and numbers read whole on an Arabic note: a text
    // without Arabic reads left to right, a mixed one keeps its Latin runs whole.
    const bool mixed = rtl && hasArabicLetter(text);
    const QString shown = mixed ? keepLeftToRightRuns(text) : text;
    QRect bound = fm.boundingRect(QRect(0, 0, w, 10000), int(Qt::TextWordWrap | a), shown);
    int h = bound.height();
    if (maxLines > 0) h = std::min(h, fm.lineSpacing() * maxLines);
    p->setFont(f);
    p->setPen(Qt::black);
    QTextOption opt(a | Qt::AlignAbsolute);
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    opt.setTextDirection(mixed ? Qt::RightToLeft : Qt::LeftToRight);
    p->save();
    p->setClipRect(QRect(lx, y, w, h));
    p->drawText(QRectF(lx, y, w, h), shown, opt);
    p->restore();
    return h;
  }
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
    const int lw = std::min(fm.horizontalAdvance(label) + 2, inner / 2);
    const int h1 = textIn(kPad, lw, label, 12, 700, Qt::AlignLeft | Qt::AlignTop);
    const int h2 = textIn(kPad + lw, inner - lw, r.value, 12, 400, Qt::AlignRight | Qt::AlignTop);
    y += std::max(h1, h2) + 4;
  }
  void totalsRow(const PurchaseNoteRow& r) {
    const int inner = width - 2 * kPad;
    const int weight = r.bold ? 900 : 600;
    const int h1 = textIn(kPad, inner / 2, r.label, 12, weight, Qt::AlignLeft | Qt::AlignTop);
    const int h2 = textIn(kPad + inner / 2, inner - inner / 2, r.value, 12, weight, Qt::AlignRight | Qt::AlignTop);
    y += std::max(h1, h2) + 4;
  }
  // A header word is never cut: its size shrinks (down to 8) until it fits its column.
  void tableRow(const QStringList& cells, int weight, int maxLines, bool header = false) {
    const int inner = width - 2 * kPad;
    const int flex[4] = {5, 2, 2, 3};
    const Qt::Alignment al[4] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignHCenter, Qt::AlignRight};
    int x = kPad, h = 0;
    for (int i = 0; i < 4; ++i) {
      const int w = inner * flex[i] / 12;
      int size = 12;
      while (header && size > 8 && QFontMetrics(font(size, weight)).horizontalAdvance(cells.value(i)) > w - 4) --size;
      h = std::max(h, textIn(x, w - 2, cells.value(i), size, weight, al[i] | Qt::AlignTop, i == 0 ? maxLines : 0));
      x += w;
    }
    y += h + 4;
  }
};

}  // namespace

int paintPurchaseNote(QPainter* painter, const PurchaseNoteModel& m, int width) {
  NotePainter n{painter, width, m.rightToLeft};
  n.y = NotePainter::kPad;
  // Store row: round avatar (logo or initial) and the name at the end side.
  const int av = 46;
  const int avX = m.rightToLeft ? width - NotePainter::kPad - av : NotePainter::kPad;
  QImage logo;
  if (!m.storeLogo.isEmpty()) logo.loadFromData(m.storeLogo);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  QPainterPath circle;
  circle.addEllipse(QRectF(avX, n.y, av, av));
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
    const int x = NotePainter::kPad + av + 10;
    const int w = width - x - NotePainter::kPad;
    QFontMetrics fm(n.font(20, 900));
    const QString elided = fm.elidedText(m.storeName, Qt::ElideRight, w);
    const int saveY = n.y;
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

QImage renderPurchaseNote(const PurchaseNoteModel& model, int width) {
  QImage probe(1, 1, QImage::Format_ARGB32);
  int height = 0;
  {
    QPainter p(&probe);
    height = paintPurchaseNote(&p, model, width);
  }
  QImage img(width, std::max(height, 1), QImage::Format_ARGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  paintPurchaseNote(&p, model, width);
  return img;
}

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
  return QStringLiteral("purchase_") + (number.isEmpty() ? QString::number(p.id) : number);
}

QString purchaseShareTitle(const Purchase& p, const TextOf& text) {
  return text(purchaseDocumentTitleKey(p)) + QLatin1Char(' ') + purchaseNumberOrDash(p.purchaseNumber);
}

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
    b.row({PrintColumn(left, 4, PrintAlign::left),
           PrintColumn(lineTotal ? formatReceiptAmount(*lineTotal) : QStringLiteral("-"), 3, PrintAlign::right)});
  }
  b.addSeparatorLine();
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
  b.feedLines(3);
  b.cut(2);
  return b.bytes();
}

QString purchaseA4JobName(const Purchase& p) {
  const QString number = purchaseNumberText(p.purchaseNumber);
  return (isReturnRow(p) ? QStringLiteral("bon_de_retour_") : QStringLiteral("bon_de_reception_")) +
         (number.isEmpty() ? QString::number(p.id) : number);
}

std::optional<Supplier> findPurchaseSupplier(SupplierRepositoryImpl& suppliers, const QString& ownerId,
                                             const std::optional<QString>& supplierName) {
  const QString name = trimmedOr(supplierName);
  if (name.isEmpty() || ownerId.isEmpty()) return std::nullopt;
  const auto page = suppliers.getPage(ownerId, name, 10);
  if (page.isFailure()) return std::nullopt;
  const QString wanted = name.toLower();
  for (const Supplier& s : page.data())
    if (s.name.trimmed().toLower() == wanted) return s;
  return std::nullopt;
}

namespace {

// One A4 page being drawn at 72 dpi: the pen's height `y`, texts put in
// boxes mirrored for Arabic, a new page when the next block would not fit.
struct PurchaseA4Page {
  static constexpr int kWidth = 595, kHeight = 842, kMargin = 40, kInner = kWidth - 2 * kMargin;
  QPdfWriter& pdf;
  QPainter& painter;
  QFont base;
  const ReceiptTexts& t;
  bool rtl = false;
  int y = kMargin;

  QString tx(const char* key) const { return t.text(QString::fromLatin1(key)); }
  QString label(const char* key) const { return tx(key) + colonAfterLabel(t.languageCode()); }
  QFont font(int pt, bool bold) const {
    QFont f = base;
    f.setPixelSize(pt);
    f.setBold(bold);
    return f;
  }
  // The text's height; `x` counts from the start of the line (the right in Arabic).
  int put(int x, int w, const QString& text, int pt, bool bold, Qt::Alignment align) {
    const Qt::Alignment a = rtl ? mirrored(align) : align;
    const int lx = rtl ? kWidth - x - w : x;
    painter.setFont(font(pt, bold));
    QTextOption opt(a | Qt::AlignTop | Qt::AlignAbsolute);
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // As on the note: Latin runs whole, a text without Arabic left to right.
    const bool mixed = rtl && hasArabicLetter(text);
    const QString shown = mixed ? keepLeftToRightRuns(text) : text;
    opt.setTextDirection(mixed ? Qt::RightToLeft : Qt::LeftToRight);
    const QRect r = painter.fontMetrics().boundingRect(QRect(0, 0, w, 2000), int(Qt::TextWordWrap), shown);
    painter.drawText(QRectF(lx, y, w, r.height()), shown, opt);
    return r.height();
  }
  int heightOf(const QString& text, int pt, bool bold, int w) const {
    return QFontMetrics(font(pt, bold)).boundingRect(QRect(0, 0, w, 2000), int(Qt::TextWordWrap), text).height();
  }
  void newPageIfNeeded(int need) {
    if (y + need < kHeight - kMargin) return;
    pdf.newPage();
    y = kMargin;
  }
  void rule(QColor color, int at) { painter.fillRect(QRect(kMargin, at, kInner, 1), color); }
};

// Logo and store identity at the start, title, number and date at the end.
void drawPurchaseA4Header(PurchaseA4Page& page, const PurchaseA4Input& in) {
  using P = PurchaseA4Page;
  const Purchase& p = in.purchase;
  int& y = page.y;
  QImage logo;
  if (!in.logo.isEmpty()) logo.loadFromData(in.logo);
  int hx = P::kMargin;
  if (!logo.isNull()) {
    const int lx = page.rtl ? P::kWidth - P::kMargin - 60 : P::kMargin;
    page.painter.drawImage(QRectF(lx, y, 60, 60), logo);
    hx += 70;
  }
  const int top = y;
  y += page.put(hx, P::kInner / 2, in.store.name, 16, true, Qt::AlignLeft) + 2;
  for (const QString& line :
       {in.store.address, in.store.phone.isEmpty() ? QString() : page.label("phoneFax") + in.store.phone,
        in.store.mobile.isEmpty() ? QString() : page.label("mobile") + in.store.mobile}) {
    if (line.trimmed().isEmpty()) continue;
    y += page.put(hx, P::kInner / 2 - (hx - P::kMargin), line.trimmed(), 9, false, Qt::AlignLeft) + 1;
  }
  const int leftBottom = std::max(y, logo.isNull() ? y : top + 60);
  y = top;
  const int half = P::kMargin + P::kInner / 2;
  y += page.put(half, P::kInner / 2, page.tx(isReturnRow(p) ? "returnTitle" : "receptionTitle"), 18, true,
                Qt::AlignRight) +
       2;
  const QString number = purchaseNumberText(p.purchaseNumber);
  y += page.put(half, P::kInner / 2,
                page.tx("number") + QStringLiteral(" ") + (number.isEmpty() ? QStringLiteral("-") : number), 11, true,
                Qt::AlignRight) +
       2;
  y += page.put(half, P::kInner / 2, page.label("date") + formatDocumentDateTime(p.createdAt), 10, false,
                Qt::AlignRight);
  y = std::max(y, leftBottom) + 16;
  page.rule(Qt::black, y);
  y += 10;
}

void drawPurchaseA4Supplier(PurchaseA4Page& page, const PurchaseA4Input& in) {
  using P = PurchaseA4Page;
  const Purchase& p = in.purchase;
  auto line = [&](const QString& text, int pt, bool bold) {
    page.y += page.put(P::kMargin, P::kInner, text, pt, bold, Qt::AlignLeft) + 2;
  };
  const QString supplier = trimmedOr(p.supplierName);
  line(page.label("supplier") + (supplier.isEmpty() ? page.tx("noSupplier") : supplier), 11, true);
  if (in.supplierAddress && !in.supplierAddress->trimmed().isEmpty()) line(in.supplierAddress->trimmed(), 10, false);
  if (in.supplierPhone && !in.supplierPhone->trimmed().isEmpty()) line(in.supplierPhone->trimmed(), 10, false);
  if (isReturnRow(p) && !trimmedOr(p.sourcePurchaseNumber).isEmpty())
    line(page.label("returnedFromPurchase") + *p.sourcePurchaseNumber, 10, false);
  if (!trimmedOr(p.supplierInvoice).isEmpty())
    line(page.label("supplierInvoice") + trimmedOr(p.supplierInvoice), 10, false);
  page.y += 12;
}

constexpr int kA4Columns[5] = {30, 220, 80, 80, 105};
constexpr Qt::Alignment kA4Alignments[5] = {Qt::AlignHCenter, Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight,
                                            Qt::AlignRight};

void drawPurchaseA4HeadRow(PurchaseA4Page& page) {
  using P = PurchaseA4Page;
  const QStringList cells{QStringLiteral("#"), page.tx("product"), page.tx("quantity"), page.tx("unitCost"),
                          page.tx("total")};
  int rh = 0;
  for (int i = 0; i < 5; ++i) rh = std::max(rh, page.heightOf(cells.value(i), 10, true, kA4Columns[i] - 8));
  rh += 10;
  page.newPageIfNeeded(rh);
  page.painter.fillRect(QRect(P::kMargin, page.y, P::kInner, rh), QColor(0, 0, 0, 20));
  const int save = page.y;
  page.y += 5;
  int x = P::kMargin;
  for (int i = 0; i < 5; ++i) {
    page.put(x + 4, kA4Columns[i] - 8, cells.value(i), 10, true, kA4Alignments[i]);
    x += kA4Columns[i];
  }
  page.y = save + rh;
  page.rule(QColor(0, 0, 0, 60), page.y - 1);
}

// A line with the product's picture before its name and its description and unit under it.
void drawPurchaseA4Line(PurchaseA4Page& page, const PurchaseA4Input& in, int index, const PurchaseLine& l) {
  using P = PurchaseA4Page;
  constexpr int kPicture = 30;
  const ReceiptTexts& t = page.t;
  auto money = [&t](std::optional<qint64> amount) { return amount ? t.formatMoney(*amount) : QStringLiteral("-"); };
  const auto infoAt = in.productInfo.constFind(l.productId);
  const ProductPackInfo* info = infoAt != in.productInfo.constEnd() ? &infoAt.value() : nullptr;
  const auto pictureAt = in.productImages.constFind(l.productId);
  const QImage* picture = pictureAt != in.productImages.constEnd() ? &pictureAt.value() : nullptr;
  const QString description = info ? info->description.value_or(QString()).trimmed() : QString();
  const QString unit = t.unitName(info ? info->retailUnit.value_or(QString()) : QString());
  const int nameX = P::kMargin + kA4Columns[0] + (picture ? kPicture + 6 : 0);
  const int nameW = kA4Columns[1] - 8 - (picture ? kPicture + 6 : 0);
  const QString quantity = QString::number(l.quantity) + QLatin1Char(' ') + unit;
  const QString total = money(checkedProduct(l.quantity, l.purchaseCost));
  int rh = page.heightOf(l.name, 10, true, nameW) +
           (description.isEmpty() ? 0 : 2 + page.heightOf(description, 8, false, nameW));
  rh = std::max({rh, page.heightOf(quantity, 10, false, kA4Columns[2] - 8), picture ? kPicture : 0}) + 10;
  page.newPageIfNeeded(rh);
  int& y = page.y;
  const int save = y;
  y += 5;
  page.put(P::kMargin + 4, kA4Columns[0] - 8, QString::number(index), 10, false, Qt::AlignHCenter);
  if (picture) {
    const int px = page.rtl ? P::kWidth - (P::kMargin + kA4Columns[0] + 4) - kPicture : P::kMargin + kA4Columns[0] + 4;
    QSizeF fit = picture->size();
    fit.scale(kPicture, kPicture, Qt::KeepAspectRatio);
    page.painter.drawImage(
        QRectF(px + (kPicture - fit.width()) / 2, y + (kPicture - fit.height()) / 2, fit.width(), fit.height()),
        *picture);
    page.painter.setPen(QColor(0xD5, 0xDB, 0xE5));
    page.painter.drawRect(QRectF(px, y, kPicture, kPicture));
    page.painter.setPen(Qt::black);
  }
  const int nameTop = y;
  y += page.put(nameX + 4, nameW, l.name, 10, true, Qt::AlignLeft);
  if (!description.isEmpty()) {
    y += 2;
    page.painter.setPen(QColor(0x61, 0x61, 0x61));
    page.put(nameX + 4, nameW, description, 8, false, Qt::AlignLeft);
    page.painter.setPen(Qt::black);
  }
  y = nameTop;
  int x = P::kMargin + kA4Columns[0] + kA4Columns[1];
  const QStringList rest = {quantity, money(l.purchaseCost), total};
  for (int c = 2; c < 5; ++c) {
    page.put(x + 4, kA4Columns[c] - 8, rest[c - 2], 10, false, kA4Alignments[c]);
    x += kA4Columns[c];
  }
  y = save + rh;
  page.rule(QColor(0, 0, 0, 60), y - 1);
}

// Counts and totals, the note, then the signature line.
void drawPurchaseA4Totals(PurchaseA4Page& page, const Purchase& p) {
  using P = PurchaseA4Page;
  const ReceiptTexts& t = page.t;
  page.y += 14;
  page.newPageIfNeeded(80);
  auto total = [&](const QString& label, const QString& value, bool bold) {
    const int w = P::kInner / 2;
    page.put(P::kMargin + P::kInner - w, w / 2, label, 11, bold, Qt::AlignLeft);
    page.y += page.put(P::kMargin + P::kInner - w / 2, w / 2, value, 11, bold, Qt::AlignRight) + 4;
  };
  total(page.tx("itemsCount"), QString::number(p.lines.size()), false);
  total(page.tx("totalQuantity"), QString::number(p.totalQuantity), false);
  total(page.tx(isReturnRow(p) ? "totalReturn" : "totalPurchase"), t.formatMoney(p.totalAmount), true);
  if (isReturnRow(p)) total(page.tx("deductedFromSupplierBalance"), t.formatMoney(p.totalAmount), false);
  if (!trimmedOr(p.notes).isEmpty()) {
    page.y += 10;
    page.y += page.put(P::kMargin, P::kInner, page.label("note") + trimmedOr(p.notes), 10, false, Qt::AlignLeft);
  }
  page.y += 40;
  page.newPageIfNeeded(40);
  page.put(P::kMargin + P::kInner / 2, P::kInner / 2,
           page.tx(isReturnRow(p) ? "supplierSignature" : "receptionSignature"), 11, true, Qt::AlignHCenter);
}

}  // namespace

Result<QByteArray> buildPurchaseA4Pdf(const PurchaseA4Input& in) {
  const DocumentFonts fonts = loadDocumentFonts();
  const Purchase& p = in.purchase;
  const ReceiptTexts& t = in.texts;
  const bool rtl = t.isArabic();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter pdf(&buffer);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    pdf.setResolution(72);
    pdf.setTitle(purchaseA4JobName(p));
    QPainter painter;
    if (!painter.begin(&pdf)) return Failure(QStringLiteral("failed"));
    const QString family =
        rtl && fonts.hasArabic() ? fonts.arabicRegular : (fonts.latin.isEmpty() ? QString() : fonts.latin);
    QFont base(family);
    painter.setFont(base);
    PurchaseA4Page page{pdf, painter, base, t, rtl};
    drawPurchaseA4Header(page, in);
    drawPurchaseA4Supplier(page, in);
    drawPurchaseA4HeadRow(page);
    int i = 0;
    for (const PurchaseLine& l : p.lines) drawPurchaseA4Line(page, in, ++i, l);
    drawPurchaseA4Totals(page, p);
    painter.end();
  }
  if (bytes.isEmpty()) return Failure(QStringLiteral("failed"));
  return Success(bytes);
}

void printPurchaseThermalNote(PrinterService& printer, const Purchase& purchase, const PurchaseNoteStore& store,
                              std::function<void(std::optional<QString>)> done) {
  QByteArray bytes;
  try {
    bytes = buildPurchaseThermalBytes(purchase, store, printer.receiptTexts(), printer.paperSize());
  } catch (...) {
    done(failureSentence(Error::fromCurrentException(), "printFailed", QStringLiteral("purchase note")));
    return;
  }
  printer.printBytes(PrinterService::composeCopies(bytes, 1), [done](Result<Unit> r) {
    done(r.isFailure()
             ? std::optional<QString>(failureSentence(r.error(), "printFailed", QStringLiteral("purchase note")))
             : std::nullopt);
  });
}

Result<QByteArray> buildPurchaseA4For(PrinterService& printer, PurchaseA4Input input) {
  input.texts = printer.receiptTexts();
  return buildPurchaseA4Pdf(input);
}

}  // namespace pos
