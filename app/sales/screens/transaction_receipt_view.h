#pragma once
// One stored sale or sale return as an on-screen paper receipt: white card,
// near-black text, at most 340 pixels wide, a QR code of the transaction id
// at the end. The detail panel shows it and captures it for sharing.

#include <QFrame>
#include <QImage>

#include "data/entities/transaction.h"

class QLabel;

namespace pos {

// translate("cash" | "bank" | "debt"); any other value as stored.
QString paymentMethodLabel(const QString& method);
// "saleRefundCash" when money went back from the drawer, else "saleRefundAccount".
QString refundModeLabel(const Transaction& returned);
// The QR code of a text, one pixel per module with a quiet zone of 2; null on failure.
QImage qrCodeImage(const QString& text);
// The plain-text receipt sent along with the shared picture.
QString buildShareableReceiptText(const Transaction& transaction, const QString& storeName);

class TransactionReceiptView : public QFrame {
  Q_OBJECT
 public:
  TransactionReceiptView(const Transaction& transaction, const QString& storeName, QWidget* parent = nullptr);
  // The texts of the card in order (tests).
  QStringList texts() const;
  QImage qrImage() const { return qr_; }

 private:
  QImage qr_;
};

}  // namespace pos
