#pragma once
// The local side of invoice numbers: the highest counter already stored, and
// the write of a new number onto its sale (with the cloud's copy queued in the
// same transaction).
//
// Threads (data/platform/threads.h): the connection's owner.

#include "cloud/cloud_gate.h"
#include "documents/invoice_number_service.h"

namespace pos {

class AppDatabase;

// Reads the "Transaction" table through the app's database.
class DatabaseInvoiceCounterSource : public LocalInvoiceCounterSource {
 public:
  explicit DatabaseInvoiceCounterSource(AppDatabase& db) : db_(db) {}
  Result<qint64> highestCounter(const QString& storeId, const QString& prefix) override;

 private:
  AppDatabase& db_;
};

// Stores the number on the local row and, in a cloud store, the rewritten row
// for the cloud in the same transaction (sent after the commit when online,
// else replayed from the queue), so other devices see the invoice number.
class DatabaseInvoiceNumberWriter : public InvoiceNumberWriter {
 public:
  explicit DatabaseInvoiceNumberWriter(AppDatabase& db, CloudGate gate = {}) : db_(db), gate_(std::move(gate)) {}
  Result<QString> assign(qint64 transactionId, const QString& number, const QString& issuedAt,
                         const QString& updatedAt) override;

 private:
  AppDatabase& db_;
  CloudGate gate_;
};

}  // namespace pos
