#pragma once
// The till's side of printing: a stored Transaction as the printing piece's
// ReceiptSale, the store header of receipts from the store profile, and the
// question asked after a sale: thermal receipt or A4 document.

#include <QDialog>
#include <optional>

#include "data/entities/transaction.h"
#include "data/entities/user.h"
#include "printing/receipt_view_data.h"
#include "sales/screens/till_env.h"

namespace pos {

// Lines, amounts, numbers and the seller (the actor's name, else the
// creating profile's) of a sale or return.
ReceiptSale receiptSaleOf(const Transaction& transaction);
ReceiptStoreInfo receiptStoreInfoOf(const std::optional<User>& profile);

// A4 for a sale of more than five lines, else the small receipt.
ReceiptChoice suggestedReceiptChoice(const Transaction& transaction);
// The plain-text copy sent with a shared receipt picture.
QString buildReceiptShareText(const Transaction& transaction, const QString& sellerName);

// Shown after a sale with print: the receipt as it prints (300 wide, with its
// barcode, no balances), the small receipt and A4 tiles (the suggested one
// filled), Share (the dialog stays open) and Cancel. choice() is none when
// closed without a tile.
class ReceiptChoiceDialog : public QDialog {
  Q_OBJECT
 public:
  ReceiptChoiceDialog(const ReceiptViewData& receipt, ReceiptChoice suggested,
                      std::function<void(QWidget& receiptView)> share, QWidget* parent = nullptr);
  std::optional<ReceiptChoice> choice() const { return choice_; }

 private:
  std::optional<ReceiptChoice> choice_;
};

}  // namespace pos
