/*
 * Holds the suppliers list and the accounts behind it as one state value, and emits a signal when
 * that value changes. A load takes a new serial number, then reads the page of suppliers and the
 * ledgers, on the read worker if there is one and otherwise in place; an answer with an outdated
 * serial is dropped. Supplier and payment writes go through the two repositories and, on success,
 * reload the list, except a deletion, which edits it directly. Movements are read on request by
 * the stored names found in the last ledgers, so they depend on a load having succeeded before.
 */
#include "suppliers/suppliers_notifier.h"

#include <QPointer>

#include "data/db/read_worker.h"
#include "data/platform/log.h"
#include "data/row_keys.h"
#include "shell/i18n/failure_text.h"
#include "suppliers/purchase_local_data_source.h"
#include "suppliers/purchase_repository.h"
#include "suppliers/supplier_balance.h"
#include "suppliers/supplier_names.h"
#include "suppliers/supplier_repository.h"

namespace pos {

qint64 SuppliersState::balanceOf(const QString& supplierName) const {
  return supplierBalanceOf(balancesByName, supplierName);
}

// The key is normalised first, so " ACME" and "acme" give the same account. An unknown name gives
// a default ledger with zero sums and no stored names.
SupplierLedger SuppliersState::ledgerOf(const QString& supplierName) const {
  return ledgers.value(normalizedSupplierName(supplierName));
}

SuppliersNotifier::SuppliersNotifier(std::shared_ptr<SupplierRepositoryImpl> suppliers,
                                     std::shared_ptr<PurchaseRepositoryImpl> purchases,
                                     std::function<std::optional<QString>()> ownerId, QObject* parent)
    : QObject(parent),
      suppliers_(std::move(suppliers)),
      purchases_(std::move(purchases)),
      ownerId_(std::move(ownerId)) {
  // Done before any load reads through the indexes. Either repository may be null at this point.
  if (purchases_) SupplierLedgerSource::ensureIndexes(purchases_->local().database());
  // The cloud's rows come after the local ones: the list shows them when they are merged.
  if (suppliers_) suppliers_->cloudRefresh().listen(this, [this] { reload(); });
  if (purchases_) purchases_->cloudRefresh().listen(this, [this] { reload(); });
}

// An equal state emits nothing, which spares listeners a needless refresh. The new state is in
// place before the signal, so a slot that calls state() sees it.
void SuppliersNotifier::setState(SuppliersState state) {
  if (state == state_) return;
  state_ = std::move(state);
  emit changed();
}

// Keeps the list and accounts already shown and changes just the error and the loading mark. It
// returns false so that a write can end with "return failWith(...)".
bool SuppliersNotifier::failWith(const Error& error) {
  SuppliersState next = state_;
  next.error = failureSentenceKeyOr(error, "failed", QStringLiteral("suppliers"));
  next.loading = false;
  setState(next);
  return false;
}

// Reads in place on the caller's thread. The stored names come from the last loaded accounts, so a
// spelling first saved after that load is not covered until the next one.
Result<QList<Purchase>> SuppliersNotifier::movementsOf(const QString& supplierName, std::optional<int> limit) const {
  const auto owner = ownerId_ ? ownerId_() : std::nullopt;
  if (!owner) return Failure(Error::of(AccessError::unauthenticated));
  return SupplierLedgerSource(purchases_->local().database())
      .movements(*owner, state_.ledgerOf(supplierName).storedNames, limit);
}

// Without a worker, or without an owner, done is called before this function returns, so callers
// must not count on it coming later.
void SuppliersNotifier::readMovements(QObject* receiver, const QString& supplierName, std::optional<int> limit,
                                      std::function<void(Result<QList<Purchase>>)> done) const {
  if (!reads_) {
    done(movementsOf(supplierName, limit));
    return;
  }
  const auto owner = ownerId_ ? ownerId_() : std::nullopt;
  if (!owner) {
    done(Failure(Error::of(AccessError::unauthenticated)));
    return;
  }
  reads_->run(
      receiver, QStringLiteral("supplierMovements"),
      [owner = *owner, names = state_.ledgerOf(supplierName).storedNames, limit](ReadContext& context) {
        return SupplierLedgerSource::movementsOrThrow(context.db(), owner, names, limit);
      },
      [done = std::move(done)](Result<QList<Purchase>> rows) {
        if (rows.isFailure()) logError(QStringLiteral("SuppliersNotifier.readMovements: ") + rows.error().toString());
        done(std::move(rows));
      });
}

void SuppliersNotifier::clearError() {
  SuppliersState next = state_;
  next.error.reset();
  setState(next);
}

void SuppliersNotifier::load(const QString& query) {
  const auto owner = ownerId_ ? ownerId_() : std::nullopt;
  if (!owner) {
    failWith(Error::of(AccessError::unauthenticated));
    return;
  }
  // Marks this load as the newest. If load 1 for "ab" is still being read when load 2 for "abc"
  // starts, the answer of load 1 finds 1 != 2 and is ignored, so old results cannot replace newer
  // ones.
  const int serial = ++loadSerial_;
  SuppliersState next = state_;
  next.loading = true;
  next.searchText = query.trimmed();
  next.error.reset();
  setState(next);

  const QString text = query.trimmed();
  if (reads_) {
    // The page and every purchase of the history summed, both on the read
    // worker: the page answers first, the list shows it with the last
    // accounts, and a newer load supersedes both.
    QPointer<SuppliersNotifier> self(this);
    reads_->run(
        this, QStringLiteral("supplierPage"),
        [owner = *owner, text](ReadContext& context) {
          return SupplierLocalDataSource::readPageOrThrow(context.db(), owner, text, kPageSize);
        },
        [self, serial, owner = *owner](Result<QList<SupplierModel>> page) {
          // The pointer is tested first because the serial can be read only from a notifier that
          // still exists.
          if (!self || serial != self->loadSerial_) return;
          if (page.isFailure()) {
            self->failWith(page.error());
            return;
          }
          // Online in cloud mode without the live mirror, the cloud's rows are
          // merged later and cloudRefresh reloads this list then.
          self->suppliers_->askCloudPage(owner, kPageSize);
          self->purchases_->startCloudMerge(owner);
          // Starts from the state as it is now, not from a copy made when the load began: the
          // ledgers may have arrived in between and would be lost.
          SuppliersState done = self->state_;
          done.suppliers.clear();
          done.suppliers.reserve(page.data().size());
          for (const SupplierModel& m : page.data()) done.suppliers.append(Supplier::fromModel(m));
          done.loading = false;
          done.error.reset();
          self->setState(done);
        });
    // The accounts cover all of the owner's suppliers whatever the search text is. Their answer
    // leaves the loading mark and the error alone, since those belong to the page.
    reads_->run(
        this, QStringLiteral("supplierLedgers"),
        [owner = *owner](ReadContext& context) { return SupplierLedgerSource::ledgersOrThrow(context.db(), owner); },
        [self, serial](Result<SupplierLedgers> ledgers) {
          if (!self || serial != self->loadSerial_) return;
          if (ledgers.isFailure()) {  // a failed read keeps the previous accounts
            logError(QStringLiteral("SuppliersNotifier.load: ") + ledgers.error().toString());
            return;
          }
          SuppliersState done = self->state_;
          done.ledgers = ledgers.data();
          done.balancesByName = supplierBalancesOf(done.ledgers);
          self->setState(done);
        });
    return;
  }
  const auto page =
      suppliers_->getPage(*owner, text.isEmpty() ? std::nullopt : std::optional<QString>(text), kPageSize);
  // A slot connected to changed() can call load again while setState is still running above. The
  // inner load has then finished with a higher serial, and this outer one must not write over it.
  if (serial != loadSerial_) return;
  if (page.isFailure()) {
    failWith(page.error());
    return;
  }
  purchases_->startCloudMerge(*owner);
  const auto ledgers = SupplierLedgerSource(purchases_->local().database()).ledgers(*owner);
  if (serial != loadSerial_) return;
  // Taken afresh, since the state may have changed since the copy made at the start.
  next = state_;
  next.suppliers = page.data();
  if (ledgers.isSuccess()) {  // a failed read keeps the previous accounts
    next.ledgers = ledgers.data();
    next.balancesByName = supplierBalancesOf(next.ledgers);
  }
  next.loading = false;
  next.error.reset();
  setState(next);
}

// The reload puts the new supplier in its sorted place and applies the current search, so it may
// not show up if it does not match. On failure the list stays and the error goes into the state.
bool SuppliersNotifier::createSupplier(const Supplier& supplier) {
  const auto r = suppliers_->createSupplier(supplier);
  if (r.isFailure()) return failWith(r.error());
  reload();
  return true;
}

bool SuppliersNotifier::updateSupplier(const Supplier& supplier) {
  const auto r = suppliers_->updateSupplier(supplier);
  if (r.isFailure()) return failWith(r.error());
  reload();
  return true;
}

// The accounts are left as they are, because deleting a supplier does not delete its purchases.
bool SuppliersNotifier::deleteSupplier(qint64 id) {
  const auto r = suppliers_->deleteSupplier(id);
  if (r.isFailure()) return failWith(r.error());
  SuppliersState next = state_;
  next.suppliers.removeIf([&](const Supplier& s) { return s.id == id; });
  next.error.reset();
  setState(next);
  // A page read on its way may have been read before the deletion.
  if (reads_ && state_.loading) reload();
  return true;
}

// Failures are returned to the caller and not put in the state, unlike those of the supplier
// writes. Amount 0 is refused because it marks a deleted payment. The sign gives the direction:
// 500 is money paid to the supplier, -200 money received from it.
Result<Unit> SuppliersNotifier::addPayment(qint64 signedAmount, const QString& paymentMethod, const QString& notes,
                                           const QString& supplierName) {
  const auto owner = ownerId_ ? ownerId_() : std::nullopt;
  if (!owner) return Failure(Error::of(AccessError::unauthenticated));
  const QString name = supplierName.trimmed();
  if (signedAmount == 0 || name.isEmpty()) return Failure(Error::of(PurchaseError::invalidAmount));
  Purchase p;
  p.id = generateRowId();
  p.createdById = *owner;
  p.kind = purchase_kind::kPayment;
  p.supplierName = name;
  p.paymentMethod = paymentMethod;
  if (!notes.trimmed().isEmpty()) p.notes = notes.trimmed();
  p.totalAmount = signedAmount;
  // The clock is read once, so a new payment has exactly equal creation and update times.
  p.createdAt = p.updatedAt = purchases_->gate().nowText();
  const auto saved = purchases_->createPurchase(p);
  if (saved.isFailure()) return Failure(saved.error());
  reload();
  return Success();
}

// Unlike addPayment, this accepts amount 0: a payment is deleted by storing 0 in its row, which
// stays in the table but is left out of the movements and their count.
Result<Unit> SuppliersNotifier::editPayment(const Purchase& payment, qint64 signedAmount, const QString& paymentMethod,
                                            const QString& notes) {
  if (!isPaymentRow(payment)) return Failure(Error::of(PurchaseError::failed));
  // Copying the payment keeps its id, supplier name and creation time, so the edit stays in the
  // same account.
  Purchase edited = payment;
  edited.totalAmount = signedAmount;
  edited.updatedAt = purchases_->gate().nowText();
  edited.paymentMethod = paymentMethod;
  // Blank notes become no value at all, which clears notes stored earlier.
  edited.notes = notes.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(notes.trimmed());
  const auto saved = purchases_->updatePurchase(edited);
  if (saved.isFailure()) return saved;
  reload();
  return Success();
}

}  // namespace pos
