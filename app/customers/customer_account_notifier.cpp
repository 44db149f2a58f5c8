/*
 * Holds the state of the customer account on show and carries out adding, editing and deleting its
 * movements. A load reads all movements, derives the balance and running balances from them, and
 * publishes the result through patch and setState. A write first goes to the accounts repository,
 * then reloadAndRecompute reads the account again, saves the new balance and shows the rows. When
 * reads_ is set the reading happens on a worker and the answer comes back later; otherwise it
 * happens in place. requestNumber_ ties each answer to its request, so a late one can't replace
 * what a newer request shows, and busy keeps a second write out until the first has finished.
 */
#include "customers/customer_account_notifier.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>

#include "cloud/queued_action_local_data_source.h"
#include "customers/customers_notifier.h"
#include "data/db/app_database.h"
#include "data/db/read_worker.h"
#include "data/entities/queued_operation.h"
#include "data/row_keys.h"

namespace pos {
namespace {

// Collects the whole history page by page. A failed page throws instead of returning a part, since
// a balance summed from half the movements would be wrong.
QList<AccountMovement> readAllMovements(AppDatabase& db, qint64 customerId) {
  CustomerAccountLocalDataSource local(db);
  QList<AccountMovement> all;
  for (int offset = 0;; offset += CustomerAccountNotifier::kMovementPage) {
    const auto page = local.getMovements(customerId, CustomerAccountNotifier::kMovementPage, offset);
    if (page.isFailure()) throw ErrorException(page.error());
    all.reserve(all.size() + page.data().size());
    for (const AccountMovementModel& row : page.data()) all.append(AccountMovement::fromModel(row));
    // A page that isn't full is the last one. When the count is an exact multiple of the page
    // size, one more read returns an empty page and ends the loop.
    if (page.data().size() < CustomerAccountNotifier::kMovementPage) break;
  }
  sortAccountMovementsNewestFirst(all);
  return all;
}

// The movements whose create or edit still waits in the offline queue.
QSet<qint64> pendingMovementIdsIn(AppDatabase& db) {
  QSet<qint64> ids;
  QueuedActionLocalDataSource table(db);
  const auto actions = table.getAll();
  // An unreadable queue gives an empty set, so the account can still be shown, only without its
  // waiting marks.
  if (actions.isFailure()) return ids;
  for (const QueuedActionModel& a : actions.data()) {
    if (a.repository != queued_repo::kCustomerAccount) continue;
    if (a.method != queuedMethod(QueuedOperation::createAccountMovement) &&
        a.method != queuedMethod(QueuedOperation::updateAccountMovement))
      continue;
    const QJsonDocument doc = QJsonDocument::fromJson(a.param.toUtf8());
    // Entries whose parameters are not a JSON object with a numeric id are skipped, so one odd
    // entry doesn't hide the others.
    if (!doc.isObject()) continue;
    const QJsonValue id = doc.object().value(QStringLiteral("id"));
    if (!id.isDouble()) continue;
    const QVariant v = id.toVariant();
    if (const auto strict = readStrictInt(v)) ids.insert(*strict);
  }
  return ids;
}

}  // namespace

// Blank notes are stored as none: "  " gives nothing and " paid " gives "paid".
std::optional<QString> trimmedNotes(const std::optional<QString>& notes) {
  if (!notes) return std::nullopt;
  const QString t = notes->trimmed();
  if (t.isEmpty()) return std::nullopt;
  return t;
}

CustomerAccountNotifier::CustomerAccountNotifier(CustomerAccountRepositoryImpl& accounts, CustomerSession session,
                                                 QObject* parent)
    : QObject(parent), accounts_(accounts), session_(std::move(session)) {}

void CustomerAccountNotifier::setState(CustomerAccountState s) {
  state_ = std::move(s);
  emit changed();
}

// Works on a copy and publishes it once, so listeners see all the fields of one change together
// and get one signal for it.
void CustomerAccountNotifier::patch(const std::function<void(CustomerAccountState&)>& change) {
  CustomerAccountState s = state_;
  change(s);
  setState(std::move(s));
}

// Ends a write that has already set busy. It returns false so that the caller can return its
// result directly.
bool CustomerAccountNotifier::failBusy(const QString& error) {
  patch([&](CustomerAccountState& s) {
    s.busy = false;
    s.error = error;
  });
  return false;
}

void CustomerAccountNotifier::load(qint64 customerId, bool showLoading) {
  currentCustomerId_ = customerId;
  // Loading customer 7 as request 1 and then customer 9 as request 2 leaves requestNumber_ at 2,
  // so the answer for 7 arrives with 1 and is dropped.
  const int number = ++requestNumber_;
  patch([&](CustomerAccountState& s) {
    // The loading mark is shown only when the customer changes; reading the same one again leaves
    // its rows in view.
    s.loading = showLoading && s.customerId != customerId;
    s.error.reset();
  });
  if (reads_) {
    // A year of movements and the whole offline queue: read on the worker,
    // and a newer load or a write's own read drops this answer.
    reads_->run(
        this, QStringLiteral("customerAccount"),
        [customerId](ReadContext& context) { return readAccount(context.db(), customerId); },
        [this, customerId, number](Result<CustomerAccountRead> read) {
          if (number == requestNumber_) applyRead(customerId, read);
        });
    return;
  }
  try {
    const bool ok = reloadAccount(customerId, number, false);
    // Publishing a state can make a listener start another load, and that newer request then owns
    // the state.
    if (number != requestNumber_) return;
    patch([&](CustomerAccountState& s) {
      s.customerId = customerId;
      s.loading = false;
      if (ok) s.error.reset();
    });
  } catch (...) {
    if (number != requestNumber_) return;
    const QString text = customerErrorText(Error::fromCurrentException());
    patch([&](CustomerAccountState& s) {
      s.customerId = customerId;
      s.loading = false;
      s.error = text;
    });
  }
}

void CustomerAccountNotifier::reload() {
  if (currentCustomerId_) load(*currentCustomerId_, false);
}

// The balance comes from the movements themselves, not from the stored account row. It has to be
// known before the running balances, which are worked out from it.
CustomerAccountRead CustomerAccountNotifier::readAccount(AppDatabase& db, qint64 customerId) {
  CustomerAccountRead read;
  read.movements = readAllMovements(db, customerId);
  read.balance = accountBalanceOf(read.movements);
  read.runningBalances = runningBalancesOf(read.movements, read.balance);
  read.pendingMovementIds = pendingMovementIdsIn(db);
  return read;
}

// Reads in place and shows the answer, first saving the balance when recompute is set. A request
// that is no longer the newest returns true without touching the state, since its outcome no
// longer concerns the view.
bool CustomerAccountNotifier::reloadAccount(qint64 customerId, int requestNumber, bool recompute) {
  const Result<CustomerAccountRead> read = guarded([&] { return readAccount(accounts_.database(), customerId); });
  if (requestNumber != requestNumber_) return true;
  if (read.isSuccess() && recompute) {
    CustomerAccount account;
    account.customerId = customerId;
    account.currentBalance = read.data().balance;
    account.updatedAt = accounts_.gate().nowText();
    const auto written = accounts_.updateCustomerAccount(account);
    if (written.isFailure()) {
      const QString text = customerErrorText(written.error());
      patch([&](CustomerAccountState& s) { s.error = text; });
      // The new rows are not shown when their balance could not be saved; the state keeps its
      // earlier rows and gains the error.
      return false;
    }
  }
  return applyRead(customerId, read);
}

// Puts a finished read into the state. After a failure the rows stay if they belong to this
// customer, so an error doesn't empty the view.
bool CustomerAccountNotifier::applyRead(qint64 customerId, const Result<CustomerAccountRead>& read) {
  if (read.isFailure()) {
    const QString text = customerErrorText(read.error());
    patch([&](CustomerAccountState& s) {
      // Rows read for another customer are not this one's.
      if (s.customerId != customerId) {
        s.customerId = customerId;
        // With no rows to add up, the balance comes from the customer list, or is 0 when there is
        // no list or it has no entry for this customer.
        s.balance = customers_ ? customers_->state().balances.value(customerId, 0) : 0;
        s.movements.clear();
        s.runningBalances.clear();
        s.pendingMovementIds.clear();
      }
      s.loading = false;
      s.error = text;
    });
    return false;
  }
  patch([&](CustomerAccountState& s) {
    s.customerId = customerId;
    s.balance = read.data().balance;
    s.movements = read.data().movements;
    s.runningBalances = read.data().runningBalances;
    s.pendingMovementIds = read.data().pendingMovementIds;
    s.loading = false;
    s.error.reset();
  });
  return true;
}

Result<QList<AccountMovement>> CustomerAccountNotifier::loadAllMovements(qint64 customerId) {
  return guarded([&] { return readAllMovements(accounts_.database(), customerId); });
}

QSet<qint64> CustomerAccountNotifier::pendingMovementIds() { return pendingMovementIdsIn(accounts_.database()); }

// Reads just the waiting ids again and leaves movements and balances as they are, which is enough
// when only the queue has changed.
void CustomerAccountNotifier::refreshPendingMovementIds() {
  const QSet<qint64> ids = pendingMovementIds();
  patch([&](CustomerAccountState& s) { s.pendingMovementIds = ids; });
}

void CustomerAccountNotifier::readAfterWrite(qint64 customerId, int number, int tries) {
  // The same mark at the answer: nothing was committed since, by this
  // connection nor another (the sale writer, a device's push), so the read
  // is the store as it is now.
  const FileChangeMark writes = accounts_.database().changeMark();
  // The answer may arrive after this object is gone; the pointer is then null and the answer is
  // dropped.
  QPointer<CustomerAccountNotifier> self(this);
  reads_->run(
      this, QStringLiteral("customerAccountAfterWrite:%1").arg(customerId),
      [customerId](ReadContext& context) { return readAccount(context.db(), customerId); },
      [self, customerId, number, writes, tries](Result<CustomerAccountRead> read) {
        if (self) self->applyReadAfterWrite(customerId, number, writes, tries, read);
      });
}

void CustomerAccountNotifier::applyReadAfterWrite(qint64 customerId, int number, const FileChangeMark& writes,
                                                  int tries,
                                                  const Result<CustomerAccountRead>& read) {
  bool ok = true;
  if (accounts_.database().changeMark() != writes) {
    // Written again since the read (a sale, a sync): its balance may be older
    // than the store's, so it is not cached; read again, in place at last.
    if (tries < kReadsAfterWrite) {
      readAfterWrite(customerId, number, tries + 1);
      // Leaves busy set, because the write isn't finished until the repeated read has been
      // applied.
      return;
    }
    try {
      ok = reloadAccountInPlace(customerId, number);
    } catch (...) {
      ok = false;
      const QString text = customerErrorText(Error::fromCurrentException());
      patch([&](CustomerAccountState& s) { s.error = text; });
    }
  } else {
    // The balance is saved even when another customer has been picked since: the write changed
    // this customer's account whatever is on show. Only the display depends on the request number.
    if (read.isSuccess()) ok = cacheBalance(customerId, read.data().balance);
    // A newer load (another customer picked) shows its own answer.
    if (ok && number == requestNumber_) ok = applyRead(customerId, read);
  }
  patch([&](CustomerAccountState& s) {
    s.busy = false;
    // A newer load's own error stays.
    if (ok && number == requestNumber_) s.error.reset();
  });
}

// Saves the balance to the account row through the repository, stamped with the gate's time. On
// failure the error goes into the state and the caller gets false.
bool CustomerAccountNotifier::cacheBalance(qint64 customerId, qint64 balance) {
  CustomerAccount account;
  account.customerId = customerId;
  account.currentBalance = balance;
  account.updatedAt = accounts_.gate().nowText();
  const auto written = accounts_.updateCustomerAccount(account);
  if (written.isSuccess()) return true;
  const QString text = customerErrorText(written.error());
  patch([&](CustomerAccountState& s) { s.error = text; });
  return false;
}

// Unlike reloadAccount, this saves the balance before looking at the request number, so an
// outdated request still updates the stored account and only skips the display.
bool CustomerAccountNotifier::reloadAccountInPlace(qint64 customerId, int requestNumber) {
  const Result<CustomerAccountRead> read = guarded([&] { return readAccount(accounts_.database(), customerId); });
  if (read.isFailure()) return requestNumber == requestNumber_ ? applyRead(customerId, read) : false;
  if (!cacheBalance(customerId, read.data().balance)) return false;
  return requestNumber == requestNumber_ ? applyRead(customerId, read) : true;
}

// Takes a new request number, so loads begun before the write can't bring the older rows back.
// With a worker it returns true before the read has answered, and later errors reach the state
// only.
bool CustomerAccountNotifier::reloadAndRecompute(qint64 customerId) {
  currentCustomerId_ = customerId;
  const int number = ++requestNumber_;
  bool ok = true;
  if (reads_) {
    // The write's read on the worker too: the account stays busy until its
    // answer, which caches the balance and shows the rows.
    readAfterWrite(customerId, number, 0);
  } else {
    ok = reloadAccount(customerId, number, true);
  }
  if (customers_) {
    QPointer<CustomersNotifier> target = customers_;
    // Queued, so the customer list adds up its totals on a later turn of the event loop, after
    // this write has returned. The guarded pointer covers a list deleted by then.
    QMetaObject::invokeMethod(
        customers_,
        [target] {
          if (target) target->reloadTotals();
        },
        Qt::QueuedConnection);
  }
  return ok;
}

// Returns true once the movement is stored, even if the reading that follows fails; that error is
// then found in the state. Checks that fail before busy is set leave only an error key.
bool CustomerAccountNotifier::addMovement(qint64 amount, qint64 customerId, const std::optional<QString>& notes,
                                          const QString& type) {
  if (state_.busy) return false;
  // Amounts are positive and the type carries the direction: a credit of 200 is kept as 200 with
  // the credit type, not as -200.
  if (amount < 1) {
    patch([](CustomerAccountState& s) { s.error = QStringLiteral("invalidAmount"); });
    return false;
  }
  if (type != kDebitMovement && type != kCreditMovement) {
    patch([](CustomerAccountState& s) { s.error = QStringLiteral("invalidMovementType"); });
    return false;
  }
  if (!session_.may(LocalPermission::manageCustomers)) {
    patch([](CustomerAccountState& s) { s.error = QStringLiteral("noPermission"); });
    return false;
  }
  patch([](CustomerAccountState& s) {
    s.busy = true;
    s.error.reset();
  });
  try {
    const auto owner = session_.currentUserId();
    if (!owner) return failBusy(QStringLiteral("userNotAuthenticated"));
    AccountMovement m;
    m.id = generateRowId();
    m.customerId = customerId;
    m.amount = amount;
    m.type = type;
    m.paymentMethod = QStringLiteral("account");
    m.createdById = *owner;
    m.notes = trimmedNotes(notes);
    m.createdAt = m.updatedAt = accounts_.gate().nowText();
    const auto created = accounts_.createAccountMovement(m);
    if (created.isFailure()) return failBusy(customerErrorText(created.error()));
    const bool ok = reloadAndRecompute(customerId);
    // With a worker, applyReadAfterWrite clears busy when the answer arrives; clearing it here
    // would let another write in too early.
    if (!reads_)
      patch([&](CustomerAccountState& s) {
        s.busy = false;
        // When the reload failed, its error has to stay visible.
        if (ok) s.error.reset();
      });
    return true;
  } catch (...) {
    return failBusy(customerErrorText(Error::fromCurrentException()));
  }
}

bool CustomerAccountNotifier::editMovement(const AccountMovement& movement, qint64 amount, const QString& dateText,
                                           const std::optional<QString>& notes) {
  if (state_.busy) return false;
  QString date = dateText;
  // A movement that belongs to a sale keeps its own amount and date, so only the notes can change:
  // passing 300 for a sale movement of 500 saves 500. This comes before the amount check, which
  // then judges the value that will be saved. dateText counts for such a movement only when it has
  // no creation time.
  if (movement.transactionId) {
    amount = movement.amount;
    if (movement.createdAt) date = *movement.createdAt;
  }
  if (amount < 1) {
    patch([](CustomerAccountState& s) { s.error = QStringLiteral("invalidAmount"); });
    return false;
  }
  if (!session_.may(LocalPermission::manageCustomers)) {
    patch([](CustomerAccountState& s) { s.error = QStringLiteral("noPermission"); });
    return false;
  }
  patch([](CustomerAccountState& s) {
    s.busy = true;
    s.error.reset();
  });
  try {
    // Starts from the movement passed in, so its id, customer, type and sale link carry over
    // unchanged.
    AccountMovement edited = movement;
    edited.amount = amount;
    edited.notes = trimmedNotes(notes);
    edited.createdAt = date;
    edited.updatedAt = accounts_.gate().nowText();
    edited.actor.reset();  // the stored actor columns stay
    const auto saved = accounts_.updateAccountMovement(edited);
    if (saved.isFailure()) return failBusy(customerErrorText(saved.error()));
    const bool ok = reloadAndRecompute(movement.customerId);
    if (!reads_)
      patch([&](CustomerAccountState& s) {
        s.busy = false;
        if (ok) s.error.reset();
      });
    return true;
  } catch (...) {
    return failBusy(customerErrorText(Error::fromCurrentException()));
  }
}

bool CustomerAccountNotifier::deleteMovement(const AccountMovement& movement) {
  if (state_.busy) return false;
  // Checked before the permission, so a sale's movement is refused for every user.
  if (movement.transactionId) {
    patch([](CustomerAccountState& s) { s.error = QStringLiteral("saleMovementLocked"); });
    return false;
  }
  if (!session_.may(LocalPermission::manageCustomers)) {
    patch([](CustomerAccountState& s) { s.error = QStringLiteral("noPermission"); });
    return false;
  }
  patch([](CustomerAccountState& s) {
    s.busy = true;
    s.error.reset();
  });
  try {
    const auto removed = accounts_.deleteAccountMovement(movement.id);
    if (removed.isFailure()) return failBusy(customerErrorText(removed.error()));
    // The row is gone by now, so the customer to read again comes from the movement passed in.
    const bool ok = reloadAndRecompute(movement.customerId);
    if (!reads_)
      patch([&](CustomerAccountState& s) {
        s.busy = false;
        if (ok) s.error.reset();
      });
    return true;
  } catch (...) {
    return failBusy(customerErrorText(Error::fromCurrentException()));
  }
}

}  // namespace pos
