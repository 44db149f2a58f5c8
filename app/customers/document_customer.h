#pragma once
// Saving the customer typed on a sale document as a regular customer.

#include <QString>
#include <optional>

namespace pos {

class CustomersNotifier;

// What the documents screen's state holds of its typed-in customer.
struct DocumentCustomerDraft {
  bool hasTransaction = false;
  std::optional<qint64> transactionCustomerId;
  bool saving = false;
  bool saved = false;
  QString name;
  QString phone;
  QString address;
};

// Allowed once per document, for a sale without a linked customer and a
// non-blank name: adds a retail customer through the list holder. Marks the
// draft saved on success; answers whether the customer was created.
bool saveDocumentCustomer(DocumentCustomerDraft& draft, CustomersNotifier& customers);

}  // namespace pos
