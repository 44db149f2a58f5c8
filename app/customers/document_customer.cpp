/*
 * Turns the customer typed on a sale document into a retail customer through CustomersNotifier,
 * with the draft's own flags deciding whether that may happen.
 */
#include "customers/document_customer.h"

#include "customers/customers_notifier.h"

namespace pos {

bool saveDocumentCustomer(DocumentCustomerDraft& draft, CustomersNotifier& customers) {
  const QString name = draft.name.trimmed();
  if (!draft.hasTransaction || draft.transactionCustomerId || draft.saving || draft.saved || name.isEmpty())
    return false;
  // Set before addCustomer, whose signals could lead back here; a second call then stops at the
  // saving check.
  draft.saving = true;
  Customer c;
  c.name = name;
  const QString phone = draft.phone.trimmed();
  const QString address = draft.address.trimmed();
  if (!phone.isEmpty()) c.phone = phone;
  if (!address.isEmpty()) c.address = address;
  c.priceLevel = PriceLevel::retail;
  const bool ok = customers.addCustomer(c);
  draft.saving = false;
  if (ok) draft.saved = true;
  return ok;
}

}  // namespace pos
