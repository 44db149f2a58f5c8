/*
 * Turns a receipt into printer bytes in one of two ways: a finished picture cut into raster bands,
 * or a sequence of small text pictures and printer text when that picture is not available. Both
 * routes append to one ReceiptBytesBuilder, so the order of calls is the order on paper. Both
 * finish with the receipt number and a cut, and share the barcode code, which drops to plain text
 * when the number cannot be encoded. Amounts are integers throughout and are formatted only when a
 * row is emitted.
 */
#include "printing/receipt_jobs.h"

#include <QPainter>

#include "data/checked_amount.h"
#include "data/platform/log.h"
#include "printing/receipt_builder_ops.h"
#include "printing/receipt_renderer.h"

namespace pos {

std::optional<QByteArray> buildEscPosBarcode(PaperSize paper, const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  for (QChar c : text)
    if (c.unicode() < 32 || c.unicode() > 126) return std::nullopt;
  const int dots = paperDots(paper);
  // Each character takes 11 modules, as do the start and check symbols, and the stop takes 13. Ten
  // characters give 11 * 12 + 13 = 145 modules; on 384 dots with 16 kept free, 3 * 145 = 435 is
  // too wide but 2 * 145 = 290 fits. The count uses the text before braces are doubled, since a
  // doubled brace still prints as one symbol.
  const int modules = 11 * (static_cast<int>(text.size()) + 2) + 13;
  int moduleWidth = 0;
  if (3 * modules <= dots - 16)
    moduleWidth = 3;
  else if (2 * modules <= dots - 16)
    moduleWidth = 2;
  else
    return std::nullopt;
  // "{" introduces a code-set switch inside the data; a literal one is doubled.
  QByteArray payload = text.toLatin1();
  payload.replace("{", "{{");
  // The length counts the "{B" code-set prefix as well as the data, and has to fit in the single
  // byte sent before them.
  const int n = static_cast<int>(payload.size()) + 2;
  if (n > 255) return std::nullopt;
  QByteArray b;
  b += QByteArray("\x1B\x61\x01", 3);
  b += QByteArray("\x1D\x48\x02", 3);
  // The explicit length matters here: without it the QByteArray constructor would stop at the zero
  // byte.
  b += QByteArray("\x1D\x66\x00", 3);
  b += QByteArray("\x1D\x68\x50", 3);
  b += QByteArray("\x1D\x77", 2);
  b += static_cast<char>(moduleWidth);
  b += QByteArray("\x1D\x6B\x49", 3);
  b += static_cast<char>(n);
  b += "{B";
  b += payload;
  b += '\n';
  return b;
}

void addReceiptNumberBarcode(ReceiptBytesBuilder& builder, const QString& text) {
  const auto bytes = buildEscPosBarcode(builder.generator().paperSize(), text);
  if (!bytes) {
    builder.text(text, PrintAlign::center, PrintTextStyle{true});
    return;
  }
  // The barcode block leaves the printer centred, so left alignment is restored for whatever
  // follows.
  builder.raw(*bytes + QByteArray("\x1B\x61\x00", 3));
}

int rasterBandRows(int widthDots) {
  // Rounds up to whole bytes per row: 576 dots are 72 bytes, giving 4096 / 72 = 56 rows. The inner
  // max keeps a zero width from dividing by zero.
  const int bpr = (widthDots + 7) / 8;
  return std::max(4096 / std::max(1, bpr), 24);
}

ReceiptBytesBuilder buildRasterReceipt(PaperSize paper, const QImage& bitmap, const std::optional<QString>& number) {
  ReceiptBytesBuilder builder = createReceiptBuilder(paper);
  const int band = rasterBandRows(bitmap.width());
  // Line spacing goes to zero so that consecutive bands join without white stripes; the default
  // spacing is restored after the last band.
  builder.raw(QByteArray("\x1B\x33\x00", 3));
  // The last band takes only the rows that remain; 130 rows in bands of 56 go out as 56, 56 and
  // 18.
  for (int y = 0; y < bitmap.height(); y += band)
    builder.image(bitmap.copy(0, y, bitmap.width(), std::min(band, bitmap.height() - y)), PrintAlign::left);
  builder.raw(QByteArray("\x1B\x32", 2));
  const QString n = number.value_or(QString()).trimmed();
  if (!n.isEmpty()) {
    builder.feed(1);
    addReceiptNumberBarcode(builder, n);
  }
  builder.cut(2);
  return builder;
}

namespace {

// Keeps a reference to the builder, so the builder must outlive it. Rows are mirrored here for
// right-to-left receipts, which lets the caller name cells in reading order.
struct FallbackContext {
  ReceiptBytesBuilder& b;
  bool rtl;

  void keyValue(const QString& label, const QString& value, bool bold = false, double size = 22) {
    const ImageTextStyle st{size, bold ? 700 : 400};
    ImageTextColumn l(label, 4, rtl ? PrintAlign::right : PrintAlign::left, st, rtl);
    ImageTextColumn v(value, 5, rtl ? PrintAlign::left : PrintAlign::right, st, false);
    // Order and alignment are swapped together, so the label stays on the outer edge where reading
    // starts and the value on the opposite edge.
    addColumnsImage(b, rtl ? QList<ImageTextColumn>{v, l} : QList<ImageTextColumn>{l, v});
  }

  void lineRow(const QString& name, const QString& qty, const QString& price, const QString& total, bool bold) {
    const ImageTextStyle st{20, bold ? 700 : 400};
    QList<ImageTextColumn> cols{
        ImageTextColumn(name, 5, rtl ? PrintAlign::right : PrintAlign::left, st, rtl && hasNonAscii(name)),
        ImageTextColumn(qty, 2, PrintAlign::center, st), ImageTextColumn(price, 3, PrintAlign::center, st),
        ImageTextColumn(total, 3, PrintAlign::center, st)};
    if (rtl) std::reverse(cols.begin(), cols.end());
    addColumnsImage(b, cols, 6);
  }
};

void printFallbackLogo(ReceiptBytesBuilder& b, const QByteArray& bytes) {
  if (bytes.isEmpty()) return;
  QImage img;
  // A logo that cannot be decoded is logged and left out; the rest of the receipt still prints.
  if (!img.loadFromData(bytes)) {
    writeLog(LogLevel::warning, QStringLiteral("receipt logo skipped: cannot decode"));
    return;
  }
  const int half = b.generator().dots() / 2;
  // Only shrinks: a logo already within half the paper keeps its size.
  if (img.width() > half) img = img.scaledToWidth(half, Qt::SmoothTransformation);
  // Drawing over white turns transparent pixels into blank paper, as the RGB32 target carries no
  // alpha.
  QImage flat(img.size(), QImage::Format_RGB32);
  flat.fill(Qt::white);
  QPainter p(&flat);
  p.drawImage(0, 0, img);
  p.end();
  b.image(flat, PrintAlign::center);
  b.feed(1);
}

}  // namespace

ReceiptBytesBuilder buildFallbackReceipt(PaperSize paper, const ReceiptTexts& texts, const ReceiptSale& sale,
                                         const ReceiptStoreInfo& store, std::optional<qint64> customerBalance) {
  ReceiptBytesBuilder b = createReceiptBuilder(paper);
  FallbackContext ctx{b, texts.isArabic()};
  const bool isReturn = sale.isReturn();
  auto t = [&](const char* k) { return texts.text(QString::fromLatin1(k)); };
  const QString symbol = receiptCurrencySymbol(store.currencySymbol, texts);
  const auto amount = [&](qint64 v) { return formatReceiptAmount(v, symbol); };

  // Header.
  printFallbackLogo(b, store.logo);
  addTextAsImage(b, store.name, PrintAlign::center, ImageTextStyle{34, 700});
  if (!store.slogan.trimmed().isEmpty()) printTextLine(b, store.slogan.trimmed(), PrintAlign::center);
  if (!store.activity.trimmed().isEmpty()) printTextLine(b, store.activity.trimmed(), PrintAlign::center);
  QStringList contact;
  if (!store.address.trimmed().isEmpty()) contact << store.address.trimmed();
  if (!store.phone.trimmed().isEmpty()) contact << store.phone.trimmed();
  if (!contact.isEmpty()) printTextLine(b, contact.join(QStringLiteral("  -  ")), PrintAlign::center);

  b.addSeparatorLine();
  addTextAsImage(b, t(isReturn ? "saleReturnTitle" : "title"), PrintAlign::center, ImageTextStyle{30, 700});
  ctx.keyValue(t("transactionNumber"), sale.displayNumber(), true);
  const QString when = sale.createdAt.trimmed().isEmpty()
                           ? formatListDateTime(receiptDateTime(std::nullopt).toString(Qt::ISODate))
                           : formatListDateTime(sale.createdAt);
  ctx.keyValue(t("date"), when);
  if (isReturn) {
    const QString src = sale.sourceReceiptNumber.trimmed();
    ctx.keyValue(t("returnedFromSale"), src.isEmpty() ? QStringLiteral("-") : src);
  }
  if (!sale.sellerName.trimmed().isEmpty()) ctx.keyValue(t("seller"), sale.sellerName.trimmed());
  if (!sale.customerName.trimmed().isEmpty()) ctx.keyValue(t("customer"), sale.customerName.trimmed());
  if (isReturn)
    ctx.keyValue(t("refund"), t(sale.receivedAmount != 0 ? "refundCash" : "refundAccount"));
  else
    ctx.keyValue(t("payment"), texts.paymentLabel(sale.paymentMethod));

  b.addSeparatorLine();
  ctx.lineRow(t("product"), t("qtyShort"), t("priceShort"), t("lineTotal"), true);
  b.addSeparatorLine();
  // The line is a copy, so flipping its sign leaves the sale untouched. The flip comes before the
  // pack text and the total so that all of them show the same sign: a returned quantity of -3
  // prints as 3.
  for (ReceiptSaleLine line : sale.lines) {
    if (isReturn) line.quantity = -line.quantity;
    QString name = line.name;
    if (const auto pack = packQuantityText(line, texts)) name += QStringLiteral("\n= ") + *pack;
    // A product that does not fit 64 bits has no value and prints as "-".
    const std::optional<qint64> lineTotal = checkedProduct(line.quantity, line.price);
    ctx.lineRow(name, QString::number(line.quantity), formatPlainNumber(line.price),
                lineTotal ? formatPlainNumber(*lineTotal) : QStringLiteral("-"), false);
  }
  b.addSeparatorLine();

  const QString note = sale.description.trimmed();
  if (isReturn) {
    ctx.keyValue(t("totalSaleReturn"), amount(-sale.totalAmount), true, 26);
    if (!note.isEmpty()) ctx.keyValue(t("returnReason"), note);
  } else {
    ctx.keyValue(t("netToPay"), amount(sale.totalAmount), true, 28);
    ctx.keyValue(t("paid"), amount(sale.receivedAmount));
    // Total 1000 with 700 received leaves 300 remaining; with 1200 received, rest is -200 and 200
    // prints as extra payment. An exact payment prints neither row.
    const qint64 rest = sale.totalAmount - sale.receivedAmount;
    if (rest > 0)
      ctx.keyValue(t("remaining"), amount(rest), true);
    else if (rest < 0)
      ctx.keyValue(t("extraPayment"), amount(-rest));
    if (customerBalance) {
      b.addSeparatorLine();
      // The balance passed in already includes this sale, so the earlier one is found by taking
      // the unpaid rest back out: 800 now with 300 unpaid was 500 before.
      ctx.keyValue(t("previousBalance"), amount(*customerBalance - rest));
      ctx.keyValue(t("newBalance"), amount(*customerBalance), true);
    }
    if (!note.isEmpty()) ctx.keyValue(t("note"), note);
  }
  b.addSeparatorLine();
  b.feed(1);
  addReceiptNumberBarcode(b, sale.displayNumber());
  if (!isReturn) {
    b.feed(1);
    addTextAsImage(b, t("thanks"), PrintAlign::center, ImageTextStyle{24, 700});
    if (!store.receiptFooter.trimmed().isEmpty()) printTextLine(b, store.receiptFooter.trimmed(), PrintAlign::center);
  }
  b.cut(2);
  return b;
}

}  // namespace pos
