#pragma once
// The one entry through which a stored sale or sale return is printed on the
// thermal printer: the receipt view rendered to a picture, sent in raster bands
// with the number as a printer barcode; when the picture cannot be made, the
// receipt is assembled piece by piece instead.
//
// The sales side fills a ReceiptSale from its Transaction and calls printSale
// after a checkout (copies from the settings for a retail sale, the customer's
// balance read here) or printThermal for a reprint (one copy, no balances).

#include "printing/printer_service.h"
#include "printing/receipt_view_data.h"

namespace pos {

class TransactionPrintService {
 public:
  // The customer's account balance: 0 when the customer has no account row,
  // none when it cannot be read.
  using CustomerBalanceReader = std::function<std::optional<qint64>(qint64 customerId)>;

  explicit TransactionPrintService(PrinterService& printer, CustomerBalanceReader balances = {})
      : printer_(printer), balances_(std::move(balances)) {}

  // After a checkout: copies from the settings for a retail sale, one for
  // wholesale sales and returns; the customer's balance, read now that the
  // sale is stored, shows under the payment.
  void printSale(const ReceiptSale& sale, const ReceiptStoreInfo& store, Done done);
  // A reprint from history: one copy, no balances.
  void printThermal(const ReceiptSale& sale, const ReceiptStoreInfo& store, Done done);
  void printThermalReceipt(const ReceiptSale& sale, const ReceiptStoreInfo& store,
                           std::optional<qint64> customerBalance, int copies, Done done);

  // The bytes of one copy (raster path, fallback on a rendering error). Throws
  // only when even the fallback cannot be built.
  QByteArray receiptBytes(const ReceiptSale& sale, const ReceiptStoreInfo& store, std::optional<qint64> customerBalance,
                          bool* usedFallback = nullptr) const;
  // None without a customer, a reader, or a readable account.
  std::optional<qint64> customerBalance(const ReceiptSale& sale) const;

 private:
  PrinterService& printer_;
  CustomerBalanceReader balances_;
};

}  // namespace pos
