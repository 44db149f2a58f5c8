/*
 * Keeps the state of the customer list: one page of customers, the balances, the totals, the
 * loading flag and the error. Changes are made on a copy of state_ and published whole through
 * setState. Loads and totals run on the read worker when reads_ is set, otherwise in place;
 * searches read in place. searchText_ and firstPageRequest_ tell whether an answer is still wanted
 * when it arrives. Writes go through the repository and then reload what they affect.
 */
#include "customers/customers_notifier.h"

#include <QPointer>
#include <limits>

#include "customers/customer_account_local_data_source.h"
#include "customers/customers_local_data_source.h"
#include "data/checked_amount.h"
#include "data/db/app_database.h"
#include "data/db/read_worker.h"
#include "data/platform/log.h"

namespace pos {
namespace {

// A sum overflows only when both operands have the same sign, so the sign of b tells which end to
// stop at: the maximum plus 1 stays the maximum, the minimum plus -1 the minimum.
qint64 saturatingAdd(qint64 a, qint64 b) {
  if (const auto sum = checkedSum(a, b)) return *sum;
  return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

// The list, the search and the debt sum share this query, so they agree on order (newest first)
// and page size.
CustomerListQuery firstPageQuery(const QString& owner, std::optional<QString> search = std::nullopt) {
  CustomerListQuery q;
  q.filterValue = owner;
  q.orderColumn = QStringLiteral("createdAt");
  q.direction = QStringLiteral("DESC");
  q.pageSize = CustomersNotifier::kPageSize;
  q.searchText = std::move(search);
  return q;
}

}  // namespace

// One customer's credit does not reduce another's debt: balances of 500, -200 and 300 give 800,
// not 600. Customers without an id are skipped, and one without a balance counts as 0.
qint64 sumPositiveBalances(const QList<Customer>& customers, const QHash<qint64, qint64>& balances) {
  qint64 sum = 0;
  for (const auto& c : customers) {
    if (!c.id) continue;
    const qint64 b = balances.value(*c.id, 0);
    if (b > 0) sum = saturatingAdd(sum, b);
  }
  return sum;
}

CustomersNotifier::CustomersNotifier(CustomerRepositoryImpl& customers, CustomerAccountRepositoryImpl& accounts,
                                     CustomerSession session, QObject* parent)
    : QObject(parent), customers_(customers), accounts_(accounts), session_(std::move(session)) {
  // Customers a cloud read brought in, or changed, show.
  customers_.listenCloud(this, [this] { refresh(); });
}

// The state is stored before the signal, so a slot that reads it sees the new values.
void CustomersNotifier::setState(const CustomersState& s) {
  state_ = s;
  emit changed();
}

// Gives false so that a caller can return it directly. The list, the totals and the loading flag
// stay as they were.
bool CustomersNotifier::fail(const QString& error) {
  CustomersState s = state_;
  s.error = error;
  setState(s);
  return false;
}

void CustomersNotifier::loadFirstPage() {
  // Loading the first page ends a search, even when nobody is signed in.
  searchText_.reset();
  const auto owner = currentUserId();
  CustomersState s = state_;
  if (!owner) {
    s.loading = false;
    s.error = QStringLiteral("userNotAuthenticated");
    setState(s);
    return;
  }
  // Numbered before setState, because a slot on changed may start another load; the older one then
  // finds a higher number and gives up.
  const int request = ++firstPageRequest_;
  s.loading = true;
  s.error.reset();
  setState(s);
  if (reads_) {
    readFirstPage(*owner, request);
    return;
  }
  try {
    const auto page = GetCustomersPage(customers_)(firstPageQuery(*owner));
    if (page.isFailure()) {
      // Built from the current state, so the customers already listed stay visible beside the
      // error.
      CustomersState f = state_;
      f.loading = false;
      f.error = customerErrorText(page.error());
      setState(f);
      return;
    }
    if (searchText_ || request != firstPageRequest_) return;  // overtaken by a search or a later load
    CustomersState d = state_;
    d.customers = page.data();
    d.totalDebt = sumPositiveBalances(d.customers, d.balances);
    d.loading = false;
    d.error.reset();
    const CustomerTotals totals = computeTotals(*owner);
    d.totalPurchases = totals.totalPurchases;
    d.totalTakes = totals.totalTakes;
    d.totalGives = totals.totalGives;
    d.balances = totals.balances;
    // Needs both the new page and the new balances, so it comes after them.
    d.totalDebt = sumPositiveBalances(d.customers, d.balances);
    setState(d);
  } catch (...) {
    CustomersState f = state_;
    f.loading = false;
    f.error = customerErrorText(Error::fromCurrentException());
    setState(f);
  }
}

namespace {
// The first page and the totals as one read of the worker finds them.
struct FirstPageRead {
  QList<Customer> customers;
  std::optional<CustomerTotals> totals;  // none: added row by row here
  // Set when the grouped read threw; the page beside it is still good.
  std::optional<QString> totalsError;
};
}  // namespace

void CustomersNotifier::readFirstPage(const QString& owner, int request) {
  // A thousand customers and a year of movements summed: one read on the
  // worker, answered in one change; a newer load supersedes it.
  const CustomerListQuery q = firstPageQuery(owner);
  // Becomes null if the notifier is destroyed while the read runs; the answer checks it before
  // touching anything.
  QPointer<CustomersNotifier> self(this);
  reads_->run(
      this, QStringLiteral("customerFirstPage"),
      [q, owner](ReadContext& context) {
        // Runs on the worker, so it uses the context's own connection and copied values, no
        // members.
        FirstPageRead read;
        read.customers = CustomerRepositoryImpl::readLocalPage(context.db(), owner, q.searchText, q.pageSize, q.offset,
                                                               q.orderColumn, q.direction);
        // Caught separately, so that failing totals do not cost the page; the answer then adds
        // them up itself.
        try {
          read.totals = groupedTotals(context.db(), owner);
        } catch (...) {
          read.totalsError = Error::fromCurrentException().toString();
        }
        return read;
      },
      [self, q, owner, request](Result<FirstPageRead> r) {
        // Another account may have signed in during the read; its list must not show these rows.
        if (!self || self->currentUserId() != owner) return;
        if (self->searchText_ || request != self->firstPageRequest_) return;  // overtaken by a search or a later load
        CustomersNotifier& n = *self;
        if (r.isFailure()) {
          CustomersState f = n.state_;
          f.loading = false;
          f.error = customerErrorText(r.error());
          n.setState(f);
          return;
        }
        // The worker read only the local half. The cloud half belongs to the UI thread, so it is
        // asked for here, once the answer is known to be wanted.
        n.customers_.askCloudPage(owner, q.searchText, q.pageSize, q.offset, q.orderColumn, q.direction);
        if (r.data().totalsError)
          writeLog(LogLevel::warning, QStringLiteral("customer totals: ") + *r.data().totalsError);
        try {
          // Totals are absent both when the grouped read gave none and when it threw; either way
          // the sums are made here.
          const CustomerTotals totals = r.data().totals ? *r.data().totals : n.computeTotals(owner);
          CustomersState d = n.state_;
          d.customers = std::move(r.data().customers);
          d.totalPurchases = totals.totalPurchases;
          d.totalTakes = totals.totalTakes;
          d.totalGives = totals.totalGives;
          d.balances = totals.balances;
          d.totalDebt = sumPositiveBalances(d.customers, d.balances);
          d.loading = false;
          d.error.reset();
          n.setState(d);
        } catch (...) {
          CustomersState f = n.state_;
          f.loading = false;
          f.error = customerErrorText(Error::fromCurrentException());
          n.setState(f);
        }
      });
}

void CustomersNotifier::search(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) {
    loadFirstPage();
    return;
  }
  // Set before reading, so that a first page still on its way from the worker is dropped when it
  // arrives.
  searchText_ = trimmed;
  const auto owner = currentUserId();
  if (!owner) return;
  CustomersState s = state_;
  s.loading = true;
  s.error.reset();
  setState(s);
  const auto page = GetCustomersPage(customers_)(firstPageQuery(*owner, trimmed));
  // A slot told of the loading state may have started another search or cleared this one; the page
  // is then out of date.
  if (searchText_ != trimmed) return;
  CustomersState d = state_;
  d.loading = false;
  if (page.isFailure()) {
    d.error = customerErrorText(page.error());
  } else {
    // The totals and totalDebt stay: they do not depend on the matches.
    d.customers = page.data();
    d.error.reset();
  }
  setState(d);
}

void CustomersNotifier::refresh() {
  if (searchText_ && !searchText_->isEmpty()) {
    // Copied, because slots run by reloadTotals may reset searchText_ before the search starts.
    const QString text = *searchText_;
    // A search does not read totals, unlike loadFirstPage, so they are reloaded separately.
    reloadTotals();
    search(text);
  } else {
    loadFirstPage();
  }
}

// Brings the sums up to date without replacing the listed customers.
void CustomersNotifier::reloadTotals() {
  const auto owner = currentUserId();
  if (!owner) return;
  if (reads_) {
    // The history grows with every sale: it is summed on the read worker, and
    // a newer reload supersedes one still on its way.
    QPointer<CustomersNotifier> self(this);
    reads_->run(
        this, QStringLiteral("customerTotals"),
        [owner = *owner](ReadContext& context) { return groupedTotals(context.db(), owner); },
        [self, owner = *owner](Result<std::optional<CustomerTotals>> r) {
          if (!self || self->currentUserId() != owner) return;
          // A sum past the 64-bit range or an odd stored value: the rows are
          // added one by one here, saturating, as the grouped read cannot.
          if (r.isFailure()) writeLog(LogLevel::warning, QStringLiteral("customer totals: ") + r.error().toString());
          self->applyTotals(r.isSuccess() && r.data() ? *r.data() : self->computeTotals(owner));
        });
    return;
  }
  try {
    applyTotals(computeTotals(*owner));
  } catch (...) {
    logError(QStringLiteral("CustomersNotifier.reloadTotals: ") + Error::fromCurrentException().toString());
  }
}

void CustomersNotifier::applyTotals(const CustomerTotals& totals) {
  const auto owner = currentUserId();
  if (!owner) return;
  try {
    CustomersState s = state_;
    s.totalPurchases = totals.totalPurchases;
    s.totalTakes = totals.totalTakes;
    s.totalGives = totals.totalGives;
    s.balances = totals.balances;
    // During a search the state lists only the matches, so the debt is summed over a fresh
    // unfiltered page. If that read fails, the previous totalDebt stays.
    if (!searchText_) {
      s.totalDebt = sumPositiveBalances(s.customers, s.balances);
    } else {
      const auto full = GetCustomersPage(customers_)(firstPageQuery(*owner));
      if (full.isSuccess()) s.totalDebt = sumPositiveBalances(full.data(), s.balances);
    }
    setState(s);
  } catch (...) {
    logError(QStringLiteral("CustomersNotifier.reloadTotals: ") + Error::fromCurrentException().toString());
  }
}

// Has three outcomes: the totals, none when the movements could not be grouped, or a throw when a
// read failed. It uses only the connection it is given, so the worker can call it.
std::optional<CustomerTotals> CustomersNotifier::groupedTotals(AppDatabase& db, const QString& storeAccountId) {
  CustomerTotals t;
  const auto purchases = CustomersLocalDataSource(db).purchasesTotal(storeAccountId);
  if (purchases.isFailure()) throw ErrorException(purchases.error());
  t.totalPurchases = purchases.data();
  const auto grouped = CustomerAccountLocalDataSource(db).movementTotals(storeAccountId);
  if (grouped.isFailure()) throw ErrorException(grouped.error());
  if (!grouped.data()) return std::nullopt;
  t.balances = grouped.data()->balances;
  t.totalTakes = grouped.data()->takes;
  t.totalGives = grouped.data()->gives;
  return t;
}

// Tries the grouped read first and adds movement by movement if it fails or gives nothing. Failed
// reads are not reported: purchases then count as 0, and without movements the balances stay
// empty.
CustomerTotals CustomersNotifier::computeTotals(const QString& storeAccountId) {
  CustomerTotals t;
  const auto purchases = customers_.local().purchasesTotal(storeAccountId);
  t.totalPurchases = purchases.valueOr(0);
  // One grouped read; a year of debts read row by row held the window after every sale.
  const auto grouped = accounts_.local().movementTotals(storeAccountId);
  if (grouped.isSuccess() && grouped.data()) {
    t.balances = grouped.data()->balances;
    t.totalTakes = grouped.data()->takes;
    t.totalGives = grouped.data()->gives;
    return t;
  }
  const auto movements = accounts_.getMovementsByUser(storeAccountId);
  if (movements.isFailure()) return t;
  for (const AccountMovement& m : movements.data()) {
    const bool debit = m.type == kDebitMovement;
    // A type that is neither debit nor credit changes no sum.
    if (!debit && m.type != kCreditMovement) continue;
    qint64& b = t.balances[m.customerId];
    // A debit raises what the customer owes and a credit lowers it: 1000 debit and 300 credit
    // leave 700.
    b = saturatingAdd(b, debit ? m.amount : -m.amount);
    // Movements tied to a transaction count in the balance only. A debit of 1000 with a
    // transaction and one of 200 without give a balance of 1200 but takes of 200.
    if (!m.transactionId) {
      if (debit)
        t.totalTakes = saturatingAdd(t.totalTakes, m.amount);
      else
        t.totalGives = saturatingAdd(t.totalGives, m.amount);
    }
  }
  return t;
}

bool CustomersNotifier::addCustomer(Customer customer) {
  try {
    const auto owner = currentUserId();
    if (!owner) return fail(QStringLiteral("userNotAuthenticated"));
    // Anyone signed in may add a retail customer; another price level needs the permission.
    if (customer.priceLevel != PriceLevel::retail && !session_.may(LocalPermission::manageCustomers))
      return fail(QStringLiteral("noPermission"));
    // Overwrites whatever the caller set, so the new row appears in this account's lists.
    customer.createdById = *owner;
    const auto created = CreateCustomer(customers_)(customer);
    if (created.isFailure()) return fail(customerErrorText(created.error()));
    // Kept before the refresh, so slots on changed can already read it.
    lastCreatedCustomerId_ = created.data();
    refresh();
    return true;
  } catch (...) {
    return fail(customerErrorText(Error::fromCurrentException()));
  }
}

bool CustomersNotifier::updateCustomer(const Customer& customer) {
  try {
    // Without the permission, other fields may still be edited; only a change of price level is
    // refused. It is compared with the stored row, not with the list, and a row not found counts
    // as retail.
    if (customer.id && !session_.may(LocalPermission::manageCustomers)) {
      const auto stored = customers_.local().getById(*customer.id);
      if (stored.isFailure()) return fail(customerErrorText(stored.error()));
      const PriceLevel before = stored.data() ? priceLevelFromName(stored.data()->priceLevel) : PriceLevel::retail;
      if (before != customer.priceLevel) return fail(QStringLiteral("noPermission"));
    }
    const auto updated = UpdateCustomer(customers_)(customer);
    if (updated.isFailure()) return fail(customerErrorText(updated.error()));
    refresh();
    return true;
  } catch (...) {
    return fail(customerErrorText(Error::fromCurrentException()));
  }
}

bool CustomersNotifier::deleteCustomer(qint64 id) {
  try {
    if (!session_.may(LocalPermission::manageCustomers)) return fail(QStringLiteral("noPermission"));
    const auto removed = DeleteCustomer(customers_)(id);
    if (removed.isFailure()) return fail(customerErrorText(removed.error()));
    // The row leaves the list at once, without reading the page again. The account's movements
    // remain, but totalDebt sums only over listed customers, so the deleted one no longer counts
    // in it.
    CustomersState s = state_;
    s.customers.removeIf([id](const Customer& c) { return c.id == id; });
    s.balances.remove(id);
    s.error.reset();
    setState(s);
    reloadTotals();
    return true;
  } catch (...) {
    return fail(customerErrorText(Error::fromCurrentException()));
  }
}

}  // namespace pos
