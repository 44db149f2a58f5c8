/*
 * Gives each SaleError its log name and its message key from one table, and turns a failure into
 * the sentence shown to the user.
 */
#include "sales/sale_messages.h"

#include "shell/i18n/failure_text.h"

namespace pos {

namespace {
// The rows must stay in the order of SaleError, because nameOf receives the enum's integer value.
// The last one, notReady, is 8 and lands on "failed".
constexpr ErrorKindText kSaleErrorTexts[] = {
    {"customerAccountFailed", "saleCustomerAccountFailed"},
    {"saleReturnTooMuch", "saleReturnTooMuch"},
    {"noSellPermission", "noSellPermission"},
    {"noPermission", "noPermission"},
    {"wholesaleCannotSave", "wholesaleCannotSave"},
    {"saleReturnEmpty", "saleReturnEmpty"},
    {"saleReturnOfReturn", "saleReturnOfReturn"},
    {"saleReturnNothingLeft", "saleReturnNothingLeft"},
    {"failed", "failed"},
};
constexpr ErrorKindTable kSaleErrors{"SaleException", kSaleErrorTexts};
}  // namespace

const ErrorKindTable& errorKindTable(SaleError) { return kSaleErrors; }

QString saleErrorName(SaleError kind) { return kSaleErrors.nameOf(static_cast<int>(kind)); }

QString saleFailureText(const Error& error) { return failureSentence(error, "failed", QStringLiteral("Sale")); }

}  // namespace pos
