#include "documents/document_sale.h"

#include <cstdlib>

namespace pos {

QString DocumentSale::displayNumber() const {
  const QString r = receiptNumber.value_or(QString()).trimmed();
  return r.isEmpty() ? QString::number(id) : r;
}

std::optional<QString> DocumentSale::sellerDisplayName() const {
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

}  // namespace pos
