/*
 * Collects what a receipt shows from a stored sale and holds the number, date and pack formatting
 * that goes with it. fromSale() copies the sale's fields, turns blank texts into missing ones and
 * attaches formatter functions, so whoever draws the receipt needs neither the sale nor the
 * currency rules. Date texts go through one tolerant parser, and its two callers differ in what
 * they give for unreadable text.
 */
#include "printing/receipt_view_data.h"

#include <QTimeZone>

#include "data/platform/clock.h"

namespace pos {

namespace {

// Lets a text of nothing but spaces count as absent, so a reader of the view data has one test to
// make instead of two.
std::optional<QString> trimmedOrNone(const QString& s) {
  const QString t = s.trimmed();
  if (t.isEmpty()) return std::nullopt;
  return t;
}

}  // namespace

QString ReceiptSale::displayNumber() const {
  const QString n = receiptNumber.trimmed();
  return n.isEmpty() ? QString::number(id) : n;
}

QString formatPlainNumber(qint64 number) { return formatAmountGrouped(number); }

QString formatReceiptAmount(qint64 amount, const QString& currencySymbol) {
  QString grouped = formatAmountGrouped(amount);
  grouped.replace(QChar(0x00A0), QLatin1Char(' '));
  // A blank symbol gives "DA" whatever the receipt language. fromSale() avoids this default by
  // resolving the symbol with receiptCurrencySymbol() first, which gives an Arabic receipt its own
  // currency word.
  const QString sym = currencySymbol.trimmed().isEmpty() ? QStringLiteral("DA") : currencySymbol.trimmed();
  return grouped + QLatin1Char(' ') + sym;
}

QString receiptCurrencySymbol(const QString& storeSymbol, const ReceiptTexts& texts) {
  const QString chosen = storeSymbol.trimmed();
  return chosen.isEmpty() ? texts.text(QStringLiteral("currency")) : chosen;
}

ReceiptViewData ReceiptViewData::fromSale(const ReceiptSale& sale, const ReceiptTexts& texts,
                                          const ReceiptStoreInfo& store, std::optional<qint64> customerBalance) {
  ReceiptViewData d;
  d.storeInfo = store;
  d.texts = texts;
  d.isReturn = sale.isReturn();
  d.number = sale.displayNumber();
  d.createdAt = sale.createdAt.isEmpty() ? std::nullopt : std::optional<QString>(sale.createdAt);
  d.sellerName = trimmedOrNone(sale.sellerName);
  d.customerName = trimmedOrNone(sale.customerName);
  d.note = trimmedOrNone(sale.description);
  // A return is labelled by how it was refunded, not by its payment method. Any nonzero received
  // amount, of either sign, counts as a cash refund; zero means it was taken off the debt.
  if (d.isReturn)
    d.paymentLabel =
        texts.text(sale.receivedAmount != 0 ? QStringLiteral("refundCash") : QStringLiteral("refundAccount"));
  else
    d.paymentLabel = texts.paymentLabel(sale.paymentMethod);
  d.lines = sale.lines;
  d.total = sale.totalAmount;
  d.received = sale.receivedAmount;
  d.sourceReceiptNumber = trimmedOrNone(sale.sourceReceiptNumber);
  // The balance passed in already includes this sale, so the earlier one is found by undoing it:
  // 5000 now, with a total of 3000 and 1000 received, gives 5000 + 1000 - 3000 = 3000 before.
  // Returns get neither balance.
  if (customerBalance && !d.isReturn) {
    d.newBalance = *customerBalance;
    d.previousBalance = *customerBalance + d.received - d.total;
  }
  const QString symbol = receiptCurrencySymbol(store.currencySymbol, texts);
  // The symbol is captured by value because the function outlives this call inside the returned
  // data.
  d.formatAmount = [symbol](qint64 v) { return formatReceiptAmount(v, symbol); };
  d.formatNumber = [](qint64 v) { return formatPlainNumber(v); };
  return d;
}

static std::optional<QDateTime> parseStored(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
  if (!dt.isValid()) dt = QDateTime::fromString(t, Qt::ISODate);
  if (!dt.isValid()) {
    // A date-time with a space separator is common in stored rows.
    QString s = t;
    // Index 10 is the place right after a yyyy-MM-dd date. The size test keeps a date without a
    // time from being read past its end.
    if (s.size() > 10 && s.at(10) == QLatin1Char(' ')) s[10] = QLatin1Char('T');
    dt = QDateTime::fromString(s, Qt::ISODateWithMs);
  }
  if (!dt.isValid()) return std::nullopt;
  // Text carrying UTC or an offset is converted, so the printed hour is that of this computer's
  // time zone.
  if (dt.timeSpec() != Qt::LocalTime) dt = dt.toLocalTime();
  return dt;
}

QDateTime receiptDateTime(const std::optional<QString>& createdAt) {
  if (createdAt) {
    if (auto dt = parseStored(*createdAt)) return *dt;
  }
  return appClock().nowLocal();
}

QString formatListDateTime(const QString& createdAt) {
  const auto dt = parseStored(createdAt);
  if (!dt) return QStringLiteral("(Invalid date format)");
  return dt->toString(QStringLiteral("dd/MM/yy")) + QStringLiteral(" • ") + dt->toString(QStringLiteral("HH:mm"));
}

// 26 pieces in packs of 12 give "2 ctn + 2 pcs", and 24 give just "2 ctn". Testing packSize <= 1
// first also keeps zero out of the division below. The negative quantity of a return line is less
// than the pack size, so it gets no breakdown.
std::optional<QString> packQuantityText(const ReceiptSaleLine& line, const ReceiptTexts& texts) {
  if (line.saleUnit != QLatin1String("pack") || line.packSize <= 1 || line.quantity < line.packSize)
    return std::nullopt;
  const qint64 packs = line.quantity / line.packSize;
  const qint64 pieces = line.quantity % line.packSize;
  QString s = QString::number(packs) + QLatin1Char(' ') + texts.text(QStringLiteral("packShort"));
  if (pieces != 0)
    s += QStringLiteral(" + ") + QString::number(pieces) + QLatin1Char(' ') + texts.text(QStringLiteral("pieceShort"));
  return s;
}

}  // namespace pos
