#pragma once
// What one thermal receipt shows, collected once. The sale arrives as a small
// ReceiptSale that the sales side fills from its stored transaction; the same
// data feeds the on-screen preview and the printed picture.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "printing/receipt_texts.h"

namespace pos {

// The store header of printed matter.
struct ReceiptStoreInfo {
  QString name;
  QString activity;
  QString slogan;
  QString address;
  QString phone;
  QByteArray logo;  // encoded image bytes, empty when none
  QString receiptFooter;
  QString currencySymbol;  // empty: "DA"
};

// One stored line of a sale or return (quantities of a return are negative).
struct ReceiptSaleLine {
  QString name;
  qint64 quantity = 0;                        // pieces, also for pack lines
  qint64 price = 0;                           // unit price, whole currency units
  QString saleUnit = QStringLiteral("unit");  // "unit" or "pack"
  qint64 packSize = 1;
};

// A stored sale or sale return as printing needs it.
struct ReceiptSale {
  qint64 id = 0;
  QString kind = QStringLiteral("sale");  // "sale" or "return"
  QString saleType = QStringLiteral("retail");
  QString receiptNumber;
  QString createdAt;   // ISO-8601 as stored
  QString sellerName;  // already chosen by the caller; empty when none
  QString customerName;
  QString description;
  QString paymentMethod = QStringLiteral("cash");
  QList<ReceiptSaleLine> lines;
  qint64 totalAmount = 0;
  qint64 receivedAmount = 0;
  QString sourceReceiptNumber;
  std::optional<qint64> customerId;

  bool isReturn() const { return kind == QLatin1String("return"); }
  // The trimmed receipt number, or the id when there is none.
  QString displayNumber() const;
};

struct ReceiptViewData {
  ReceiptStoreInfo storeInfo;
  ReceiptTexts texts;
  std::function<QString(qint64)> formatAmount;
  std::function<QString(qint64)> formatNumber;
  bool isReturn = false;
  std::optional<QString> number;
  std::optional<QString> createdAt;
  std::optional<QString> sellerName;
  std::optional<QString> customerName;
  QString paymentLabel;
  QList<ReceiptSaleLine> lines;
  qint64 total = 0;
  qint64 received = 0;
  std::optional<QString> note;
  std::optional<QString> sourceReceiptNumber;
  std::optional<qint64> previousBalance;
  std::optional<qint64> newBalance;

  // customerBalance: the customer's balance read after the sale was stored.
  static ReceiptViewData fromSale(const ReceiptSale& sale, const ReceiptTexts& texts, const ReceiptStoreInfo& store,
                                  std::optional<qint64> customerBalance = std::nullopt);
};

// "12 500 DA" with plain spaces, or the store's currency symbol.
QString formatReceiptAmount(qint64 amount, const QString& currencySymbol = {});
// The store's currency symbol, else the receipt language's own ("دج" in
// Arabic, "DA" otherwise), as the screens and the A4 documents show it.
QString receiptCurrencySymbol(const QString& storeSymbol, const ReceiptTexts& texts);
// Digit groups with no-break spaces, no currency.
QString formatPlainNumber(qint64 number);
// The receipt's date and time texts ("dd/MM/yyyy", "HH:mm"); text that does not
// parse gives the current time.
QDateTime receiptDateTime(const std::optional<QString>& createdAt);
// "(Invalid date format)" when it does not parse.
QString formatListDateTime(const QString& createdAt);
// Pack breakdown of a line, e.g. "2 ctn + 2 pcs"; none for unit lines and short ones.
std::optional<QString> packQuantityText(const ReceiptSaleLine& line, const ReceiptTexts& texts);

}  // namespace pos
