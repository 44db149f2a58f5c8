#pragma once
// The invoice counter documents of a cloud store ("InvoiceCounter"/<store
// id>_<prefix>) over the cloud document database: each next number is one
// cloud transaction, re-run by the database when another device changed the
// document meanwhile. UI thread only; the call blocks until the transaction
// ends or its time limit passes.

#include <functional>

#include "cloud/cloud_document_store.h"
#include "documents/invoice_number_service.h"

namespace pos {

class CloudStoreCounterDocuments : public CloudCounterDocuments {
 public:
  // store: the installed document database when the number is asked (null: none).
  explicit CloudStoreCounterDocuments(std::function<CloudDocumentStore*()> store) : store_(std::move(store)) {}
  Result<QJsonObject> runTransaction(const QString& collection, const QString& documentId, const Body& body,
                                     int timeoutMs) override;

 private:
  std::function<CloudDocumentStore*()> store_;
};

}  // namespace pos
