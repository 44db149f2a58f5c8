/*
 * Turns a sale into printer bytes and sends them. printSale and printThermal settle the balance
 * and the number of copies, then both go through printThermalReceipt, which has receiptBytes build
 * one copy and hands the repeated bytes to the printer. The caller hears the outcome through the
 * done callback, also when no bytes could be built.
 */
#include "printing/transaction_print_service.h"

#include "data/platform/log.h"
#include "printing/receipt_jobs.h"
#include "printing/receipt_renderer.h"

namespace pos {

// The view data, the logo and the picture are made inside the try, so a standard exception from
// any of them leads to the piece-by-piece receipt; an exception from that fallback leaves this
// method.
QByteArray TransactionPrintService::receiptBytes(const ReceiptSale& sale, const ReceiptStoreInfo& store,
                                                 std::optional<qint64> customerBalance, bool* usedFallback) const {
  const PaperSize paper = printer_.paperSize();
  const ReceiptTexts texts = printer_.receiptTexts();
  QImage bitmap;
  std::optional<QString> number;
  try {
    const ReceiptViewData data = ReceiptViewData::fromSale(sale, texts, store, customerBalance);
    number = data.number;
    bitmap = renderReceiptImage(data, decodeReceiptLogo(store.logo), paper);
  } catch (const std::exception& e) {
    logError(QStringLiteral("receipt rendering failed, printing piece by piece: ") + QString::fromUtf8(e.what()));
    if (usedFallback) *usedFallback = true;
    return buildFallbackReceipt(paper, texts, sale, store, customerBalance).bytes();
  }
  if (usedFallback) *usedFallback = false;
  return buildRasterReceipt(paper, bitmap, number).bytes();
}

void TransactionPrintService::printThermalReceipt(const ReceiptSale& sale, const ReceiptStoreInfo& store,
                                                  std::optional<qint64> customerBalance, int copies, Done done) {
  QByteArray bytes;
  try {
    bytes = receiptBytes(sale, store, customerBalance);
  } catch (...) {
    const Error e = Error::fromCurrentException();
    logError(QStringLiteral("receipt could not be built: ") + e.toString());
    done(Result<Unit>::failure(e));
    return;
  }
  // A return is cut to one copy here too, since this method can be called directly with another
  // count.
  if (sale.isReturn()) copies = 1;
  printer_.printBytes(PrinterService::composeCopies(bytes, copies), std::move(done));
}

std::optional<qint64> TransactionPrintService::customerBalance(const ReceiptSale& sale) const {
  if (!sale.customerId || !balances_) return std::nullopt;
  return balances_(*sale.customerId);
}

void TransactionPrintService::printSale(const ReceiptSale& sale, const ReceiptStoreInfo& store, Done done) {
  // The condition covers both halves of the "or": a sale that is not retail, or a return, gets one
  // copy.
  const int copies = sale.saleType != QLatin1String("retail") || sale.isReturn() ? 1 : printer_.receiptCopies();
  printThermalReceipt(sale, store, customerBalance(sale), copies, std::move(done));
}

void TransactionPrintService::printThermal(const ReceiptSale& sale, const ReceiptStoreInfo& store, Done done) {
  printThermalReceipt(sale, store, std::nullopt, 1, std::move(done));
}

}  // namespace pos
