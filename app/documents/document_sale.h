#pragma once
// What a document prints of one sale or sale return: the transaction's own
// fields and lines, independent of how the sale is stored.

#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

namespace pos {

struct DocumentLine {
  qint64 productId = 0;
  QString name;
  QString imageUrl;
  qint64 price = 0;     // whole dinars, VAT included
  qint64 quantity = 0;  // pieces; negative on a stored return
  bool soldByPack = false;
  qint64 packSize = 1;
};

struct DocumentSale {
  qint64 id = 0;
  QString kind = QStringLiteral("sale");  // "sale" or "return"
  QString paymentMethod = QStringLiteral("cash");
  std::optional<QString> customerName;
  std::optional<QString> description;
  std::optional<qint64> customerId;
  QString createdById;
  qint64 totalAmount = 0;
  qint64 receivedAmount = 0;
  qint64 totalOrderedProduct = 0;
  QString createdAt;
  QString updatedAt;
  std::optional<QString> receiptNumber;
  std::optional<QString> invoiceNumber;
  std::optional<QString> invoiceIssuedAt;
  std::optional<qint64> sourceTransactionId;
  std::optional<QString> sourceReceiptNumber;
  // Seller: the acting user's name, else the creating profile's name.
  std::optional<QString> actorUserName;
  std::optional<QString> createdByName;
  std::optional<QString> deviceName;
  QVector<DocumentLine> lines;
  // Numbers of the returns already taken off the lines and totals (an
  // invoice bills what the customer kept).
  QStringList deductedReturns;

  bool isReturn() const { return kind == QLatin1String("return"); }
  bool hasInvoiceNumber() const { return invoiceNumber && !invoiceNumber->trimmed().isEmpty(); }
  // The receipt number trimmed, else the id.
  QString displayNumber() const;
  // First of the actor's and the creator's names that is neither blank nor "-".
  std::optional<QString> sellerDisplayName() const;
  // A copy with quantities and amounts made positive (returns print positive).
  DocumentSale withPositiveAmounts() const;
};

// The sale less its returns, as stored (negative quantities and amounts):
// each returned line lowers the sale's lines of the same product, unit and
// price, emptied lines drop out, and the total and the amount received move
// by the returns' own amounts. Throws past the qint64 range.
DocumentSale saleAfterReturns(const DocumentSale& sale, const QVector<DocumentSale>& returns);

}  // namespace pos
