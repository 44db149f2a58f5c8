#include "customers/customer_account_notifier.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>

#include "cloud/queued_action_local_data_source.h"
#include "customers/customers_notifier.h"
#include "data/entities/queued_operation.h"
#include "data/row_keys.h"

namespace pos {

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

void CustomerAccountNotifier::patch(const std::function<void(CustomerAccountState&)>& change) {
  CustomerAccountState s = state_;
  change(s);
  setState(std::move(s));
}

bool CustomerAccountNotifier::failBusy(const QString& error) {
  patch([&](CustomerAccountState& s) {
    s.busy = false;
    s.error = error;
  });
  return false;
}

void CustomerAccountNotifier::load(qint64 customerId, bool showLoading) {
  currentCustomerId_ = customerId;
  const int number = ++requestNumber_;
  patch([&](CustomerAccountState& s) {
    s.loading = showLoading && s.customerId != customerId;
    s.error.reset();
  });
  try {
    const bool ok = reloadAccount(customerId, number, false);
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

bool CustomerAccountNotifier::reloadAccount(qint64 customerId, int requestNumber, bool recompute) {
  const auto movements = loadAllMovements(customerId);
  if (requestNumber != requestNumber_) return true;
  if (movements.isFailure()) {
    const QString text = customerErrorText(movements.error());
    patch([&](CustomerAccountState& s) { s.error = text; });
    return false;
  }
  qint64 balance = 0;
  QList<qint64> running;
  try {
    balance = accountBalanceOf(movements.data());
    running = runningBalancesOf(movements.data(), balance);
  } catch (...) {
    const QString text = customerErrorText(Error::fromCurrentException());
    patch([&](CustomerAccountState& s) { s.error = text; });
    return false;
  }
  if (recompute) {
    CustomerAccount account;
    account.customerId = customerId;
    account.currentBalance = balance;
    account.updatedAt = accounts_.gate().nowText();
    const auto written = accounts_.updateCustomerAccount(account);
    if (written.isFailure()) {
      const QString text = customerErrorText(written.error());
      patch([&](CustomerAccountState& s) { s.error = text; });
      return false;
    }
  }
  const QSet<qint64> pending = pendingMovementIds();
  if (requestNumber == requestNumber_) {
    patch([&](CustomerAccountState& s) {
      s.customerId = customerId;
      s.balance = balance;
      s.movements = movements.data();
      s.runningBalances = running;
      s.pendingMovementIds = pending;
      s.error.reset();
    });
  }
  return true;
}

Result<QList<AccountMovement>> CustomerAccountNotifier::loadAllMovements(qint64 customerId) {
  QList<AccountMovement> all;
  int offset = 0;
  while (true) {
    CustomerListQuery q;
    q.filterValue = customerId;
    q.pageSize = kMovementPage;
    q.offset = offset;
    const auto page = accounts_.getMovements(q);
    if (page.isFailure()) return page;
    all.append(page.data());
    offset += kMovementPage;
    if (page.data().size() < kMovementPage) break;
  }
  sortAccountMovementsNewestFirst(all);
  return Success(all);
}

QSet<qint64> CustomerAccountNotifier::pendingMovementIds() {
  QSet<qint64> ids;
  QueuedActionLocalDataSource table(accounts_.database());
  const auto actions = table.getAll();
  if (actions.isFailure()) return ids;
  for (const QueuedActionModel& a : actions.data()) {
    if (a.repository != queued_repo::kCustomerAccount) continue;
    if (a.method != queuedMethod(QueuedOperation::createAccountMovement) &&
        a.method != queuedMethod(QueuedOperation::updateAccountMovement))
      continue;
    const QJsonDocument doc = QJsonDocument::fromJson(a.param.toUtf8());
    if (!doc.isObject()) continue;
    const QJsonValue id = doc.object().value(QStringLiteral("id"));
    if (!id.isDouble()) continue;
    const QVariant v = id.toVariant();
    if (const auto strict = readStrictInt(v)) ids.insert(*strict);
  }
  return ids;
}

void CustomerAccountNotifier::refreshPendingMovementIds() {
  const QSet<qint64> ids = pendingMovementIds();
  patch([&](CustomerAccountState& s) { s.pendingMovementIds = ids; });
}

bool CustomerAccountNotifier::reloadAndRecompute(qint64 customerId) {
  currentCustomerId_ = customerId;
  const int number = ++requestNumber_;
  const bool ok = reloadAccount(customerId, number, true);
  if (customers_) {
    QPointer<CustomersNotifier> target = customers_;
    QMetaObject::invokeMethod(
        customers_,
        [target] {
          if (target) target->reloadTotals();
        },
        Qt::QueuedConnection);
  }
  return ok;
}

bool CustomerAccountNotifier::addMovement(qint64 amount, qint64 customerId, const std::optional<QString>& notes,
                                          const QString& type) {
  if (state_.busy) return false;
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
    patch([&](CustomerAccountState& s) {
      s.busy = false;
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
    AccountMovement edited = movement;
    edited.amount = amount;
    edited.notes = trimmedNotes(notes);
    edited.createdAt = date;
    edited.updatedAt = accounts_.gate().nowText();
    edited.actor.reset();  // the stored actor columns stay
    const auto saved = accounts_.updateAccountMovement(edited);
    if (saved.isFailure()) return failBusy(customerErrorText(saved.error()));
    const bool ok = reloadAndRecompute(movement.customerId);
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
    const bool ok = reloadAndRecompute(movement.customerId);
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
