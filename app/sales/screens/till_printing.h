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

// "receiptSmall" / "receiptA4" / "cancel".
class ReceiptChoiceDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ReceiptChoiceDialog(QWidget* parent = nullptr);
  std::optional<ReceiptChoice> choice() const { return choice_; }

 private:
  std::optional<ReceiptChoice> choice_;
};

}  // namespace pos
