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

#include "data/running_cost.h"
#include "documents/document_fonts.h"
#include "printing/esc_pos_generator.h"
#include "printing/printer_service.h"
#include "printing/receipt_builder_ops.h"
#include "printing/receipt_view_data.h"
#include "shell/format/bidi_text.h"
#include "shell/format/checked_money.h"
#include "shell/i18n/label_colon.h"
#include "suppliers/purchase_numbers.h"
#include "suppliers/supplier_balance.h"
#include "suppliers/supplier_repository.h"

namespace pos {

namespace {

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
  const __int128 left = __int128(purchase.totalAmount) - out.paid;
  out.remaining = left > 0 ? qint64(left) : 0;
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
    const __int128 sub = __int128(l.quantity) * l.purchaseCost;
    const qint64 subtotal = fitsInt64(sub) ? qint64(sub) : 0;
    m.lines << PurchaseNoteLine{l.name, money(l.purchaseCost), QString::number(l.quantity), money(subtotal)};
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
    Qt::Alignment a = align;
    if (rtl) {
      if (align & Qt::AlignLeft)
        a = (align & ~Qt::AlignLeft) | Qt::AlignRight;
      else if (align & Qt::AlignRight)
        a = (align & ~Qt::AlignRight) | Qt::AlignLeft;
    }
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
               money(l.purchaseCost) + QStringLiteral(" | ") + money(l.quantity * l.purchaseCost);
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
    b.row({PrintColumn(left, 4, PrintAlign::left),
           PrintColumn(formatReceiptAmount(l.quantity * l.purchaseCost), 3, PrintAlign::right)});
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
    const int pageW = 595, margin = 40, inner = pageW - 2 * margin, pageH = 842;
    int y = margin;
    auto font = [&](int pt, bool bold) {
      QFont f = base;
      f.setPixelSize(pt);
      f.setBold(bold);
      return f;
    };
    auto put = [&](int x, int w, const QString& text, int pt, bool bold, Qt::Alignment align) {
      Qt::Alignment a = align;
      if (rtl) {
        if (align & Qt::AlignLeft)
          a = (align & ~Qt::AlignLeft) | Qt::AlignRight;
        else if (align & Qt::AlignRight)
          a = (align & ~Qt::AlignRight) | Qt::AlignLeft;
      }
      const int lx = rtl ? pageW - x - w : x;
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
    };
    auto newPageIfNeeded = [&](int need) {
      if (y + need < pageH - margin) return;
      pdf.newPage();
      y = margin;
    };
    const auto tx = [&t](const char* key) { return t.text(QString::fromLatin1(key)); };

    // Header: logo and store identity at the start, title and number at the end.
    QImage logo;
    if (!in.logo.isEmpty()) logo.loadFromData(in.logo);
    int hx = margin;
    if (!logo.isNull()) {
      const int lx = rtl ? pageW - margin - 60 : margin;
      painter.drawImage(QRectF(lx, y, 60, 60), logo);
      hx += 70;
    }
    const int top = y;
    int h = put(hx, inner / 2, in.store.name, 16, true, Qt::AlignLeft);
    y += h + 2;
    for (const QString& line :
         {in.store.address,
          in.store.phone.isEmpty() ? QString() : tx("phoneFax") + colonAfterLabel(t.languageCode()) + in.store.phone,
          in.store.mobile.isEmpty() ? QString() : tx("mobile") + colonAfterLabel(t.languageCode()) + in.store.mobile}) {
      if (line.trimmed().isEmpty()) continue;
      y += put(hx, inner / 2 - (hx - margin), line.trimmed(), 9, false, Qt::AlignLeft) + 1;
    }
    const int leftBottom = std::max(y, logo.isNull() ? y : top + 60);
    y = top;
    QString title = tx(isReturnRow(p) ? "returnTitle" : "receptionTitle");
    y += put(margin + inner / 2, inner / 2, title, 18, true, Qt::AlignRight) + 2;
    const QString number = purchaseNumberText(p.purchaseNumber);
    y += put(margin + inner / 2, inner / 2,
             tx("number") + QStringLiteral(" ") + (number.isEmpty() ? QStringLiteral("-") : number), 11, true,
             Qt::AlignRight) +
         2;
    y += put(margin + inner / 2, inner / 2,
             tx("date") + colonAfterLabel(t.languageCode()) + formatDocumentDateTime(p.createdAt), 10, false,
             Qt::AlignRight);
    y = std::max(y, leftBottom) + 16;
    painter.fillRect(QRect(margin, y, inner, 1), Qt::black);
    y += 10;

    // The supplier block.
    const QString supplier = trimmedOr(p.supplierName);
    y += put(margin, inner,
             tx("supplier") + colonAfterLabel(t.languageCode()) + (supplier.isEmpty() ? tx("noSupplier") : supplier),
             11, true, Qt::AlignLeft) +
         2;
    if (in.supplierAddress && !in.supplierAddress->trimmed().isEmpty())
      y += put(margin, inner, in.supplierAddress->trimmed(), 10, false, Qt::AlignLeft) + 2;
    if (in.supplierPhone && !in.supplierPhone->trimmed().isEmpty())
      y += put(margin, inner, in.supplierPhone->trimmed(), 10, false, Qt::AlignLeft) + 2;
    if (isReturnRow(p) && !trimmedOr(p.sourcePurchaseNumber).isEmpty())
      y += put(margin, inner, tx("returnedFromPurchase") + colonAfterLabel(t.languageCode()) + *p.sourcePurchaseNumber,
               10, false, Qt::AlignLeft) +
           2;
    if (!trimmedOr(p.supplierInvoice).isEmpty())
      y += put(margin, inner, tx("supplierInvoice") + colonAfterLabel(t.languageCode()) + trimmedOr(p.supplierInvoice),
               10, false, Qt::AlignLeft) +
           2;
    y += 12;

    // The lines table.
    const int cols[5] = {30, 220, 80, 80, 105};
    auto money = [&t](std::optional<qint64> amount) { return amount ? t.formatMoney(*amount) : QStringLiteral("-"); };
    const Qt::Alignment al[5] = {Qt::AlignHCenter, Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight, Qt::AlignRight};
    auto row = [&](const QStringList& cells, bool bold, bool shade) {
      int rh = 0, x = margin;
      QFontMetrics fm(font(10, bold));
      for (int i = 0; i < 5; ++i) {
        rh = std::max(rh,
                      fm.boundingRect(QRect(0, 0, cols[i] - 8, 2000), int(Qt::TextWordWrap), cells.value(i)).height());
      }
      rh += 10;
      newPageIfNeeded(rh);
      if (shade) painter.fillRect(QRect(margin, y, inner, rh), QColor(0, 0, 0, 20));
      const int save = y;
      y += 5;
      for (int i = 0; i < 5; ++i) {
        put(x + 4, cols[i] - 8, cells.value(i), 10, bold, al[i]);
        x += cols[i];
      }
      y = save + rh;
      painter.fillRect(QRect(margin, y - 1, inner, 1), QColor(0, 0, 0, 60));
    };
    row({QStringLiteral("#"), tx("product"), tx("quantity"), tx("unitCost"), tx("total")}, true, true);
    // A line with the product's picture before its name and its description and unit under it.
    constexpr int kPicture = 30;
    auto productRow = [&](int index, const PurchaseLine& l) {
      const auto infoAt = in.productInfo.constFind(l.productId);
      const ProductPackInfo* info = infoAt != in.productInfo.constEnd() ? &infoAt.value() : nullptr;
      const auto pictureAt = in.productImages.constFind(l.productId);
      const QImage* picture = pictureAt != in.productImages.constEnd() ? &pictureAt.value() : nullptr;
      const QString description = info ? info->description.value_or(QString()).trimmed() : QString();
      const QString unit = t.unitName(info ? info->retailUnit.value_or(QString()) : QString());
      const int nameX = margin + cols[0] + (picture ? kPicture + 6 : 0);
      const int nameW = cols[1] - 8 - (picture ? kPicture + 6 : 0);
      const QString quantity = QString::number(l.quantity) + QLatin1Char(' ') + unit;
      const QString total = money(checkedProduct(l.quantity, l.purchaseCost));
      auto height = [&](const QString& text, int pt, bool bold, int w) {
        return QFontMetrics(font(pt, bold)).boundingRect(QRect(0, 0, w, 2000), int(Qt::TextWordWrap), text).height();
      };
      int rh = height(l.name, 10, true, nameW) + (description.isEmpty() ? 0 : 2 + height(description, 8, false, nameW));
      rh = std::max({rh, height(quantity, 10, false, cols[2] - 8), picture ? kPicture : 0}) + 10;
      newPageIfNeeded(rh);
      const int save = y;
      y += 5;
      put(margin + 4, cols[0] - 8, QString::number(index), 10, false, Qt::AlignHCenter);
      if (picture) {
        const int px = rtl ? pageW - (margin + cols[0] + 4) - kPicture : margin + cols[0] + 4;
        QSizeF fit = picture->size();
        fit.scale(kPicture, kPicture, Qt::KeepAspectRatio);
        painter.drawImage(
            QRectF(px + (kPicture - fit.width()) / 2, y + (kPicture - fit.height()) / 2, fit.width(), fit.height()),
            *picture);
        painter.setPen(QColor(0xD5, 0xDB, 0xE5));
        painter.drawRect(QRectF(px, y, kPicture, kPicture));
        painter.setPen(Qt::black);
      }
      const int nameTop = y;
      y += put(nameX + 4, nameW, l.name, 10, true, Qt::AlignLeft);
      if (!description.isEmpty()) {
        y += 2;
        painter.setPen(QColor(0x61, 0x61, 0x61));
        put(nameX + 4, nameW, description, 8, false, Qt::AlignLeft);
        painter.setPen(Qt::black);
      }
      y = nameTop;
      int x = margin + cols[0] + cols[1];
      const QStringList rest = {quantity, money(l.purchaseCost), total};
      for (int c = 2; c < 5; ++c) {
        put(x + 4, cols[c] - 8, rest[c - 2], 10, false, al[c]);
        x += cols[c];
      }
      y = save + rh;
      painter.fillRect(QRect(margin, y - 1, inner, 1), QColor(0, 0, 0, 60));
    };
    int i = 0;
    for (const PurchaseLine& l : p.lines) productRow(++i, l);
    y += 14;
    newPageIfNeeded(80);
    auto total = [&](const QString& label, const QString& value, bool bold) {
      const int w = inner / 2;
      put(margin + inner - w, w / 2, label, 11, bold, Qt::AlignLeft);
      y += put(margin + inner - w / 2, w / 2, value, 11, bold, Qt::AlignRight) + 4;
    };
    total(tx("itemsCount"), QString::number(p.lines.size()), false);
    total(tx("totalQuantity"), QString::number(p.totalQuantity), false);
    total(tx(isReturnRow(p) ? "totalReturn" : "totalPurchase"), t.formatMoney(p.totalAmount), true);
    if (isReturnRow(p)) total(tx("deductedFromSupplierBalance"), t.formatMoney(p.totalAmount), false);
    if (!trimmedOr(p.notes).isEmpty()) {
      y += 10;
      y += put(margin, inner, tx("note") + colonAfterLabel(t.languageCode()) + trimmedOr(p.notes), 10, false,
               Qt::AlignLeft);
    }
    y += 40;
    newPageIfNeeded(40);
    put(margin + inner / 2, inner / 2, tx(isReturnRow(p) ? "supplierSignature" : "receptionSignature"), 11, true,
        Qt::AlignHCenter);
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
  } catch (const std::exception& e) {
    done(QString::fromUtf8(e.what()));
    return;
  }
  printer.printBytes(PrinterService::composeCopies(bytes, 1), [done](Result<Unit> r) {
    done(r.isFailure() ? std::optional<QString>(r.error().toString()) : std::nullopt);
  });
}

Result<QByteArray> buildPurchaseA4For(PrinterService& printer, PurchaseA4Input input) {
  input.texts = printer.receiptTexts();
  return buildPurchaseA4Pdf(input);
}

}  // namespace pos
