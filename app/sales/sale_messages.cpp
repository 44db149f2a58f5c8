#include "sales/sale_messages.h"

#include <QSet>

#include "shell/i18n/label_colon.h"
#include "shell/i18n/translate.h"

namespace pos {

QString saleErrorName(SaleError kind) {
  switch (kind) {
    case SaleError::customerAccountFailed: return QStringLiteral("customerAccountFailed");
    case SaleError::saleReturnTooMuch: return QStringLiteral("saleReturnTooMuch");
  }
  return QStringLiteral("failed");
}

bool isSaleMessageKey(const QString& text) {
  static const QSet<QString> keys = {QStringLiteral("noSellPermission"),
                                     QStringLiteral("wholesaleCannotSave"),
                                     QStringLiteral("noPermission"),
                                     QStringLiteral("saleReturnTooMuch"),
                                     QStringLiteral("saleReturnEmpty"),
                                     QStringLiteral("saleReturnOfReturn"),
                                     QStringLiteral("saleReturnNothingLeft"),
                                     QStringLiteral("notFound"),
                                     QStringLiteral("failed"),
                                     QStringLiteral("transactionDataMissing"),
                                     QStringLiteral("userNotAuthenticated")};
  return keys.contains(text);
}

QString saleFailureText(const Error& error) {
  if (!error.isTyped()) {
    if (error.message == kUnauthenticated) return translate(QStringLiteral("youMustBeSignedIn"));
    if (isSaleMessageKey(error.message)) return translate(error.message);
  }
  if (error.className == kSaleExceptionClass) {
    if (error.kind == saleErrorName(SaleError::saleReturnTooMuch))
      return translate(QStringLiteral("saleReturnTooMuch"));
    if (error.kind == saleErrorName(SaleError::customerAccountFailed)) {
      QString text = translate(QStringLiteral("saleCustomerAccountFailed"));
      if (!error.message.isEmpty()) text += QStringLiteral("\n\n") + error.message;
      return text;
    }
  }
  const QString detail = error.toString();
  const QString failed = translate(QStringLiteral("failed"));
  return detail.isEmpty() ? failed : failed + colonAfterLabel() + detail;
}

}  // namespace pos
