/*
 * Computes what a document shows of a sale: its printed number, its seller, and its amounts once
 * returns are taken off. These methods return new values and leave the sale they start from
 * untouched.
 */
#include "documents/document_sale.h"

#include <cstdlib>

#include "data/checked_amount.h"

namespace pos {

QString DocumentSale::displayNumber() const {
  const QString r = receiptNumber.value_or(QString()).trimmed();
  return r.isEmpty() ? QString::number(id) : r;
}

std::optional<QString> DocumentSale::sellerDisplayName() const {
  // The acting user comes before the creator; blank names and "-" are passed over.
  for (const auto& candidate : {actorUserName, createdByName}) {
    if (!candidate) continue;
    const QString t = candidate->trimmed();
    if (!t.isEmpty() && t != QLatin1String("-")) return t;
  }
  return std::nullopt;
}

DocumentSale DocumentSale::withPositiveAmounts() const {
  DocumentSale copy = *this;
  for (DocumentLine& l : copy.lines) l.quantity = std::llabs(l.quantity);
  copy.receivedAmount = std::llabs(receivedAmount);
  copy.totalAmount = std::llabs(totalAmount);
  copy.totalOrderedProduct = std::llabs(totalOrderedProduct);
  return copy;
}

// Returns must come with their stored negative totals, because totals are added: 1000 and -300
// give 700. Passing them through withPositiveAmounts first would raise the invoice instead.
DocumentSale saleAfterReturns(const DocumentSale& sale, const QVector<DocumentSale>& returns) {
  DocumentSale out = sale;
  for (const DocumentSale& r : returns) {
    out.totalAmount = sumOrThrow(out.totalAmount, r.totalAmount, "invoice total");
    out.receivedAmount = sumOrThrow(out.receivedAmount, r.receivedAmount, "invoice paid");
    for (const DocumentLine& back : r.lines) {
      qint64 left =
          back.quantity < 0 ? negationOrThrow(back.quantity, "returned quantity") : back.quantity;
      for (DocumentLine& l : out.lines) {
        if (left == 0) break;
        if (l.productId != back.productId || l.soldByPack != back.soldByPack || l.price != back.price) continue;
        // A return can spread over several equal lines: 4 returned against lines of 2 and 3 takes
        // 2, then 2, leaving 1.
        const qint64 taken = std::min(left, std::max<qint64>(0, l.quantity));
        l.quantity -= taken;
        left -= taken;
      }
    }
    out.deductedReturns << r.displayNumber();
  }
  out.lines.removeIf([](const DocumentLine& l) { return l.quantity <= 0; });
  out.totalOrderedProduct = out.lines.size();
  return out;
}

}  // namespace pos
