/*
 * Finds the highest invoice counter stored for a store and month, and puts a new number on a sale.
 * The reader filters rows by prefix in SQL, then compares the parsed counters as numbers. The
 * writer checks, updates and rereads the row inside one CloudWritePath write, staging the reread
 * row for the cloud.
 */
#include "documents/invoice_number_local_data_source.h"

#include "cloud/cloud_write_path.h"
#include "cloud/queued_action_vocabulary.h"
#include "data/db/app_database.h"
#include "data/entities/transaction.h"

namespace pos {
namespace {

// The counter of a stored number of this prefix, or none when the rest is not digits.
std::optional<qint64> counterOf(const QString& number, const QString& prefix) {
  const QString n = number.trimmed();
  if (!n.startsWith(prefix)) return std::nullopt;
  const QString rest = n.mid(prefix.size());
  // Fifteen digits always fit a qint64, so the conversion below cannot overflow.
  if (rest.isEmpty() || rest.size() > 15) return std::nullopt;
  for (QChar c : rest) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
  }
  return rest.toLongLong();
}

}  // namespace

Result<qint64> DatabaseInvoiceCounterSource::highestCounter(const QString& storeId, const QString& prefix) {
  return guarded([&] {
    // The prefix is "F" and digits only, so it needs no LIKE escaping.
    const auto rows = db_.select(QStringLiteral("SELECT invoiceNumber FROM \"Transaction\" "
                                                "WHERE createdById = ? AND invoiceNumber LIKE ?"),
                                 {storeId, prefix + QLatin1Char('%')});
    // Stays 0 when no number matches. Text order would not do: "F012610000" sorts before
    // "F01269999" although its counter is higher.
    qint64 best = 0;
    for (const RowMap& r : rows) {
      if (auto c = counterOf(r.value(QStringLiteral("invoiceNumber")).toString(), prefix)) best = std::max(best, *c);
    }
    return best;
  });
}

Result<QString> DatabaseInvoiceNumberWriter::assign(qint64 transactionId, const QString& number,
                                                    const QString& issuedAt, const QString& updatedAt) {
  CloudWritePath path(db_, gate_);
  return path.write(
      [&]() -> QString {
        const auto row =
            db_.selectOne(QStringLiteral("SELECT invoiceNumber FROM \"Transaction\" WHERE id = ?"), {transactionId});
        if (!row) throw MessageException(QStringLiteral("notFound"));
        const QString existing = row->value(QStringLiteral("invoiceNumber")).toString().trimmed();
        // The first number wins: nothing is updated or staged, and the caller must use the
        // returned number, which may differ from the one it passed.
        if (!existing.isEmpty()) return existing;
        db_.run(QStringLiteral("UPDATE \"Transaction\" SET invoiceNumber = ?, invoiceIssuedAt = ?, updatedAt = ? "
                               "WHERE id = ?"),
                {number, issuedAt, updatedAt, transactionId});
        // Read back after the update so that the queued copy holds the whole row with its new
        // number and dates.
        const auto updated =
            db_.selectOne(QStringLiteral("SELECT * FROM \"Transaction\" WHERE id = ?"), {transactionId});
        auto model = TransactionModel::fromMap(*updated);
        if (model.isFailure()) throw MessageException(model.error().toString());
        path.stage(makeQueuedAction(QueuedOperation::updateTransaction, queuedJsonParam(model.data().toMap())));
        return number;
      },
      QList<QueuedAction>{});
}

}  // namespace pos
