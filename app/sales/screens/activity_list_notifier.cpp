#include "sales/screens/activity_list_notifier.h"

#include <QPointer>
#include <QScopeGuard>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

#include "data/checked_amount.h"
#include "data/db/app_database.h"
#include "data/platform/clock.h"
#include "data/platform/log.h"
#include "sales/transaction_local_data_source.h"
#include "shell/i18n/failure_text.h"

namespace pos {

namespace {

bool includesTransactions(ActivityFilter f) {
  return f == ActivityFilter::all || f == ActivityFilter::sales || f == ActivityFilter::wholesale ||
         f == ActivityFilter::saleReturns;
}
bool includesPurchases(ActivityFilter f) {
  return f == ActivityFilter::all || f == ActivityFilter::purchases || f == ActivityFilter::returns;
}
bool includesCash(ActivityFilter f) {
  return f == ActivityFilter::all || f == ActivityFilter::withdrawals || f == ActivityFilter::deposits;
}

bool takesTransaction(ActivityFilter f, const Transaction& t) {
  const bool isReturn = t.kind == QLatin1String("return");
  switch (f) {
    case ActivityFilter::all: return true;
    case ActivityFilter::sales: return !isReturn && t.saleType != SaleType::wholesale;
    case ActivityFilter::wholesale: return !isReturn && t.saleType == SaleType::wholesale;
    case ActivityFilter::saleReturns: return isReturn;
    default: return false;
  }
}
bool takesPurchase(ActivityFilter f, const ActivityPurchaseRow& p) {
  const bool isReturn = p.kind == QLatin1String("return");
  if (f == ActivityFilter::all) return true;
  if (f == ActivityFilter::purchases) return !isReturn;
  if (f == ActivityFilter::returns) return isReturn;
  return false;
}
bool takesCash(ActivityFilter f, const ActivityCashMovement& c) {
  const bool deposit = c.kind == QLatin1String("deposit");
  if (f == ActivityFilter::all) return true;
  if (f == ActivityFilter::withdrawals) return !deposit;
  if (f == ActivityFilter::deposits) return deposit;
  return false;
}

// The list's order: newest first, the key between entries of one time.
bool newerFirst(const ActivityEntry& a, const ActivityEntry& b) {
  if (a.time != b.time) return a.time > b.time;
  return a.key() < b.key();
}

// Rows as entries, newest first (newerFirst). The order is found on small
// references and each entry made once, in its place; a year's purchases
// share a few thousand times, so each time text is parsed once.
template <typename Row, typename Make>
QList<ActivityEntry> entriesNewestFirst(const QList<Row>& rows, char kind, Make make) {
  struct Ref {
    QDateTime time;
    QString key;
    qsizetype index;
  };
  QHash<QString, QDateTime> times;
  std::vector<Ref> refs;
  refs.reserve(size_t(rows.size()));
  for (qsizetype i = 0; i < rows.size(); ++i) {
    const Row& row = rows.at(i);
    auto at = times.constFind(row.createdAt);
    if (at == times.cend()) at = times.insert(row.createdAt, activityTime(row.createdAt));
    refs.push_back({at.value(), QString::number(row.id).prepend(QLatin1Char(kind)), i});
  }
  std::stable_sort(refs.begin(), refs.end(), [](const Ref& a, const Ref& b) {
    if (a.time != b.time) return a.time > b.time;
    return a.key < b.key;
  });
  QList<ActivityEntry> out;
  out.reserve(rows.size());
  for (const Ref& r : refs) out.append(make(rows.at(r.index), r.time));
  return out;
}

// Two lists in newerFirst order as one; entries' keys are unique, so this is
// the order a sort of both gives.
QList<ActivityEntry> mergedNewestFirst(QList<ActivityEntry> a, QList<ActivityEntry> b) {
  // Most often one side is empty (a store without sales, a day without cash
  // moves): a year's entries are not moved into a new list for nothing.
  if (b.isEmpty()) return a;
  if (a.isEmpty()) return b;
  QList<ActivityEntry> out;
  out.reserve(a.size() + b.size());
  std::merge(std::make_move_iterator(a.begin()), std::make_move_iterator(a.end()), std::make_move_iterator(b.begin()),
             std::make_move_iterator(b.end()), std::back_inserter(out), newerFirst);
  return out;
}

// The list as the selection has it: entries made from the rows held, sales
// in order, merged with the purchases and cash moves shown, grouped by day.
// Any thread: with a year of sales these are thousands of entries.
QList<ActivityDayGroup> makeList(const QList<Transaction>& salesHeld, const QList<QDateTime>& salesTimes,
                                 const QList<ActivityEntry>& purchasesHeld, const QList<ActivityEntry>& cashHeld,
                                 ActivityFilter f, std::vector<std::pair<qint64, qsizetype>> order,
                                 qsizetype purchasesEnd, qsizetype cashEnd, bool lastDayPartial,
                                 const std::optional<std::pair<QDate, qint64>>& daySales, bool purchasesKnown,
                                 const std::optional<QDate>& purchasesOpenDay) {
  // Ties go by key, as newerFirst has them.
  std::stable_sort(order.begin(), order.end(), [&salesHeld](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    return QString::number(salesHeld.at(a.second).id) < QString::number(salesHeld.at(b.second).id);
  });
  QList<ActivityEntry> sales;
  sales.reserve(qsizetype(order.size()));
  for (const auto& [at, index] : order)
    sales.append(ActivityEntry{salesHeld.at(index), std::nullopt, std::nullopt, salesTimes.at(index)});
  QList<ActivityEntry> purchases;
  for (qsizetype i = 0; i < purchasesEnd; ++i) {
    if (takesPurchase(f, *purchasesHeld.at(i).purchase)) purchases.append(purchasesHeld.at(i));
  }
  QList<ActivityEntry> cash;
  for (qsizetype i = 0; i < cashEnd; ++i) {
    if (takesCash(f, *cashHeld.at(i).cash)) cash.append(cashHeld.at(i));
  }
  QList<ActivityDayGroup> groups =
      groupActivityByDay(mergedNewestFirst(std::move(sales), mergedNewestFirst(std::move(purchases), std::move(cash))));
  if (!lastDayPartial || groups.isEmpty()) return groups;
  ActivityDayGroup& last = groups.last();
  last.whole = false;
  // Its totals once its sales are summed apart and every purchase row of
  // the day is held (all of them, not only those shown).
  if (!daySales || daySales->first != last.day || !purchasesKnown ||
      (purchasesOpenDay && *purchasesOpenDay >= last.day))
    return groups;
  std::optional<qint64> purchasesSum = 0;
  for (const ActivityEntry& e : purchasesHeld) {
    if (e.time.date() == last.day && takesPurchase(f, *e.purchase))
      purchasesSum = checkedSum(purchasesSum, std::optional<qint64>(e.purchase->balanceEffect()));
  }
  if (purchasesSum) last.wholeTotals = ActivityDayTotals{daySales->second, *purchasesSum};
  return groups;
}

// The rows held with a later page after them, each sale once: a sale that
// newer ones pushed down a place comes again at the top of the next page.
// Any thread.
ActivitySalesPage salesWithPage(const ActivitySalesPage& held, ActivitySalesPage page) {
  QSet<qint64> known;
  known.reserve(held.rows.size() + page.rows.size());
  for (const Transaction& t : held.rows) known.insert(t.id);
  ActivitySalesPage out;
  const qsizetype size = held.rows.size() + page.rows.size();
  out.rows.reserve(size);
  out.times.reserve(size);
  out.instants.reserve(size);
  out.rows.append(held.rows);
  out.times.append(held.times);
  out.instants.append(held.instants);
  for (qsizetype i = 0; i < page.rows.size(); ++i) {
    Transaction& t = page.rows[i];
    if (known.contains(t.id)) continue;
    known.insert(t.id);
    out.rows.append(std::move(t));
    out.times.append(page.times.at(i));
    out.instants.append(page.instants.at(i));
  }
  return out;
}

bool cashMatches(const ActivityCashMovement& c, const QString& query) {
  if (query.isEmpty()) return true;
  const QString text =
      QStringList{c.notes.value_or(QString()), c.category.value_or(QString()), QString::number(c.amount)}
          .join(QLatin1Char(' '))
          .toLower();
  return text.contains(query.toLower());
}

}  // namespace

QString activityFilterLabelKey(ActivityFilter filter) {
  switch (filter) {
    case ActivityFilter::all: return QStringLiteral("all");
    case ActivityFilter::sales: return QStringLiteral("sales");
    case ActivityFilter::wholesale: return QStringLiteral("wholesaleSale");
    case ActivityFilter::saleReturns: return QStringLiteral("saleReturns");
    case ActivityFilter::purchases: return QStringLiteral("purchases");
    case ActivityFilter::returns: return QStringLiteral("supplierReturns");
    case ActivityFilter::deposits: return QStringLiteral("cashDeposit");
    case ActivityFilter::withdrawals: return QStringLiteral("cashWithdraw");
  }
  return QStringLiteral("all");
}

QString activityPeriodLabelKey(ActivityPeriod period) {
  switch (period) {
    case ActivityPeriod::today: return QStringLiteral("periodToday");
    case ActivityPeriod::week: return QStringLiteral("periodWeek");
    case ActivityPeriod::month: return QStringLiteral("periodMonth");
    case ActivityPeriod::all: return QStringLiteral("periodAll");
  }
  return QStringLiteral("periodAll");
}

qint64 ActivityPurchaseRow::balanceEffect() const {
  if (kind == QLatin1String("return")) return -total;
  if (kind == QLatin1String("payment")) return 0;
  return total;
}

QList<ActivityEntry> activityPurchaseEntries(const QList<ActivityPurchaseRow>& rows) {
  return entriesNewestFirst(rows, 'p', [](const ActivityPurchaseRow& p, const QDateTime& time) {
    return ActivityEntry{std::nullopt, p, std::nullopt, time};
  });
}

QString ActivityEntry::key() const {
  if (transaction) return QStringLiteral("t%1").arg(transaction->id);
  if (purchase) return QStringLiteral("p%1").arg(purchase->id);
  if (cash) return QStringLiteral("e%1").arg(cash->id);
  return {};
}

qint64 ActivityDayGroup::salesTotal() const {
  qint64 sum = 0;
  for (const auto& e : entries) {
    if (e.transaction) sum += e.transaction->totalAmount;
  }
  return sum;
}

qint64 ActivityDayGroup::purchasesTotal() const {
  qint64 sum = 0;
  for (const auto& e : entries) {
    if (e.purchase) sum += e.purchase->balanceEffect();
  }
  return sum;
}

int ActivityListState::entryCount() const {
  int n = 0;
  if (groups) {
    for (const auto& g : *groups) n += g.entries.size();
  }
  return n;
}

std::optional<QDateTime> activityTimeIfValid(const QString& createdAt) {
  const QString text = createdAt.trimmed();
  QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!t.isValid()) t = QDateTime::fromString(text, Qt::ISODate);
  if (t.isValid()) return t.toLocalTime();
  return std::nullopt;
}

qint64 activityDaySalesTotal(AppDatabase& db, const ActivityDayTotalQuery& query) {
  using Kinds = TransactionLocalDataSource::SumKinds;
  Kinds kinds = Kinds::all;
  switch (query.filter) {
    case ActivityFilter::sales: kinds = Kinds::retailSales; break;
    case ActivityFilter::wholesale: kinds = Kinds::wholesaleSales; break;
    case ActivityFilter::saleReturns: kinds = Kinds::returns; break;
    case ActivityFilter::all: break;
    default: return 0;  // a kind without sales
  }
  // The day's texts and the days beside it: a time text with an offset is
  // another local day than its date says, by less than a day.
  const QString from = query.day.addDays(-1).toString(Qt::ISODate);
  const QString to = query.day.addDays(2).toString(Qt::ISODate);
  TransactionLocalDataSource local(db);
  const auto byTime = local.totalsByTime(query.ownerId, query.search, kinds, from, to);
  if (byTime.isFailure()) throw ErrorException(byTime.error());
  std::optional<qint64> sum = 0;
  for (const auto& t : byTime.data()) {
    if (activityTime(t.createdAt).date() == query.day) sum = checkedSum(sum, std::optional<qint64>(t.total));
  }
  if (!sum) throw AmountException(QStringLiteral("day total"));
  return *sum;
}

ActivitySalesPage activitySalesPage(QList<Transaction> rows) {
  ActivitySalesPage page;
  page.times.reserve(rows.size());
  page.instants.reserve(rows.size());
  for (const Transaction& t : rows) {
    page.times.append(activityTime(t.createdAt));
    page.instants.append(page.times.last().toMSecsSinceEpoch());
  }
  page.rows = std::move(rows);
  return page;
}

QDateTime activityTime(const std::optional<QString>& createdAt) {
  if (createdAt) {
    if (const auto t = activityTimeIfValid(*createdAt)) return *t;
  }
  return QDateTime(QDate(1970, 1, 1), QTime(0, 0));
}

bool ActivityPurchasePager::add(const QString& createdAt, std::optional<ActivityPurchaseRow> shown) {
  // A year's rows share a few thousand times: each text is read once in a run.
  if (createdAt != lastText_) {
    lastText_ = createdAt;
    lastTime_ = activityTimeIfValid(createdAt);
  }
  if (rows_.size() >= std::max(1, query_.limit)) {
    // A period is read whole; a time that does not read ends nothing.
    if (!query_.since || (lastTime_ && *lastTime_ < *query_.since)) return false;
  }
  ++read_;
  if (lastTime_) lastValid_ = *lastTime_;
  if (shown) rows_.append(std::move(*shown));
  return true;
}

ActivityPurchasePage ActivityPurchasePager::finish(bool more) const {
  return ActivityPurchasePage{activityPurchaseEntries(rows_), read_, more, lastValid_};
}

QList<ActivityEntry> activityCashEntries(const QList<ActivityCashMovement>& rows) {
  return entriesNewestFirst(rows, 'e', [](const ActivityCashMovement& c, const QDateTime& time) {
    return ActivityEntry{std::nullopt, std::nullopt, c, time};
  });
}

QList<ActivityDayGroup> groupActivityByDay(QList<ActivityEntry> entries) {
  // Each day's size first: a year's entries are moved once, not at each growth.
  QList<QPair<QDate, qsizetype>> days;
  for (const auto& e : entries) {
    const QDate day = e.time.date();
    if (days.isEmpty() || days.last().first != day) days.append({day, 0});
    ++days.last().second;
  }
  QList<ActivityDayGroup> groups;
  groups.reserve(days.size());
  qsizetype next = 0;
  for (const auto& [day, count] : days) {
    ActivityDayGroup g;
    g.day = day;
    g.entries.reserve(count);
    for (qsizetype i = 0; i < count; ++i) g.entries.append(std::move(entries[next++]));
    groups.append(std::move(g));
  }
  return groups;
}

ActivityListNotifier::ActivityListNotifier(ActivitySources sources, QObject* parent)
    : QObject(parent), sources_(std::move(sources)) {}

QDateTime ActivityListNotifier::now() const { return sources_.now ? sources_.now() : appClock().nowLocal(); }

void ActivityListNotifier::setState(ActivityListState next) {
  if (next == state_) return;
  state_ = std::move(next);
  tell();
}

void ActivityListNotifier::setFilter(ActivityFilter filter) {
  if (filter == state_.filter) return;
  ActivityListState s = state_;
  s.filter = filter;
  setState(s);
  // The kind and the period are applied to the rows held: the purchases of
  // the same search are not read again.
  loadWith(false);
}

void ActivityListNotifier::setPeriod(ActivityPeriod period) {
  if (period == state_.period) return;
  ActivityListState s = state_;
  s.period = period;
  setState(s);
  loadWith(false);
}

void ActivityListNotifier::setQuery(const QString& text) {
  const QString q = text.trimmed();
  if (q == state_.query) return;
  ActivityListState s = state_;
  s.query = q;
  setState(s);
  load();
}

void ActivityListNotifier::load() { loadWith(true); }

std::optional<ListQuery> ActivityListNotifier::firstSalesQuery() const {
  const auto owner = sources_.ownerId ? sources_.ownerId() : std::nullopt;
  if (!owner || !includesTransactions(state_.filter)) return std::nullopt;
  if (salesQuery_ != state_.query) return salesQuery(*owner, kPageSize, 0);
  // The rows held are the last load's, the list still shows them.
  if (salesFresh_) return salesQuery(*owner, freshLimit_, 0);
  qsizetype size = sales_.size();
  if (!morePages_) {
    size += kPageSize;
  } else if (lastInView_ && size > kWholeDaysUpTo) {
    // The sales down to the last one in view (a time that does not read
    // counts as 1970: below it), and enough that the list shows the part
    // of a day read.
    size = std::max<qsizetype>(kWholeDaysUpTo, std::count_if(salesInstants_.cbegin(), salesInstants_.cend(),
                                                             [at = *lastInView_](qint64 instant) {
                                                               return instant >= at;
                                                             }) + 2 * kPageSize);
  }
  return salesQuery(*owner, int(std::clamp<qsizetype>(size, kPageSize, std::numeric_limits<int>::max())), 0);
}

void ActivityListNotifier::setLastInView(std::optional<QDateTime> time) {
  lastInView_ = time ? std::optional<qint64>(time->toMSecsSinceEpoch()) : std::nullopt;
}

void ActivityListNotifier::loadWithFirstPage(const ListQuery& asked, Result<QList<Transaction>> rows) {
  if (rows.isFailure()) return loadWithFirstPage(asked, Result<ActivitySalesPage>(Failure(rows.error())));
  loadWithFirstPage(asked, Success(activitySalesPage(std::move(rows.data()))));
}

void ActivityListNotifier::loadWithFirstPage(const ListQuery& asked, Result<ActivitySalesPage> page) {
  firstPage_.emplace(asked, std::move(page));
  loadWith(true);
  firstPage_.reset();
}

bool ActivityListNotifier::sameSalesQuery(const ListQuery& a, const ListQuery& b) {
  return a.ownerId == b.ownerId && a.search == b.search && a.orderColumn == b.orderColumn &&
         a.direction == b.direction && a.limit == b.limit && a.offset.value_or(0) == b.offset.value_or(0);
}

ListQuery ActivityListNotifier::salesQuery(const QString& ownerId, int size, int offset) const {
  ListQuery q;
  q.ownerId = ownerId;
  q.orderColumn = QStringLiteral("createdAt");
  q.direction = QStringLiteral("DESC");
  q.limit = size;
  q.offset = offset > 0 ? std::optional<int>(offset) : std::nullopt;
  if (!state_.query.isEmpty()) q.search = state_.query;
  return q;
}

void ActivityListNotifier::loadWith(bool readPurchasesAgain) {
  const auto owner = sources_.ownerId ? sources_.ownerId() : std::nullopt;
  if (!owner) {
    ActivityListState s = state_;
    s.error = QStringLiteral("userNotAuthenticated");
    s.loading = false;
    setState(s);
    return;
  }
  const int g = ++generation_;
  ActivityListState s = state_;
  s.loading = true;
  s.error.reset();
  setState(s);
  const ActivityFilter f = state_.filter;
  const QString t = state_.query;
  const auto fail = [this, g](const QString& message) {
    if (g != generation_) return;
    ActivityListState e = state_;
    e.loading = false;
    e.error = message;
    setState(e);
  };
  const std::optional<QString> search = t.isEmpty() ? std::nullopt : std::optional<QString>(t);
  const QPair<QString, QString> purchasesFor{*owner, t};
  const bool paged = includesPurchases(f) && sources_.purchasePagesLater;
  const bool fromWorker = includesPurchases(f) && (paged || sources_.purchasesLater);
  // Held: the rows of this search are here and no read of them is waiting.
  const bool held = fromWorker && purchasesFor_ == purchasesFor && !purchasesPending_;
  const bool later = fromWorker && (readPurchasesAgain || !held);
  QList<ActivityEntry> purchases;
  if (fromWorker) {
    // Shown until the new answer: a refresh does not empty the list.
    if (purchasesFor_ == purchasesFor) purchases = purchases_;
  } else if (includesPurchases(f) && sources_.purchases) {
    const auto r = sources_.purchases(*owner, search);
    if (g != generation_) return;
    if (r.isFailure()) return fail(failureSentenceKeyOr(r.error(), "failedToLoadData", QStringLiteral("History")));
    purchases = activityPurchaseEntries(r.data());
  }
  QList<ActivityCashMovement> cash;
  const bool cashLater = bool(sources_.cashMovementsLater);
  if (cashLater && cashFor_ != *owner) {
    releaseLater(std::exchange(cashHeld_, {}));
    cashFor_.reset();
  }
  // The movements held are shown meanwhile; a kind or period picked shows them again.
  const bool askCashNow = cashLater && includesCash(f) && (readPurchasesAgain || !cashFor_);
  if (!cashLater && includesCash(f) && sources_.cashMovements) {
    const auto r = sources_.cashMovements(*owner);
    if (g != generation_) return;
    if (r.isFailure()) return fail(failureSentenceKeyOr(r.error(), "failedToLoadData", QStringLiteral("History")));
    for (const auto& c : r.data()) {
      if (cashMatches(c, t)) cash.append(c);
    }
  }
  purchases_ = std::move(purchases);
  if (!fromWorker || purchasesFor_ != purchasesFor) {
    purchasesFor_.reset();
    purchasesRead_ = 0;
    purchasesMore_ = false;
    purchasesLast_ = QDateTime();
    purchaseIds_.clear();
  }
  purchasesPending_ = later;
  cash_ = cashLater ? cashShown() : activityCashEntries(cash);
  ++heldRevision_;
  // A first page read elsewhere is as long as the list held: taken whole.
  // A reload of the same list (a merge of the cloud's rows, a refresh) reads
  // as far itself: the list a person scrolled down does not shrink to a page
  // under them. Another kind or period starts again at the top.
  const std::optional<ListQuery> expected = firstSalesQuery();
  const bool firstHere = firstPage_ && expected && sameSalesQuery(*expected, firstPage_->first);
  const int firstPage = expected && (firstHere || readPurchasesAgain) ? expected->limit : kPageSize;
  morePages_ = includesTransactions(f);
  // An older load's page on its way is dropped with its generation. A first
  // page read on the worker replaces the sales held when it comes: until
  // then the list stays as shown.
  salesPending_ = false;
  salesFresh_ = morePages_ && sources_.transactionsLater && !firstHere;
  freshLimit_ = firstPage;
  if (!salesFresh_) {
    releaseLater(std::exchange(sales_, {}));
    salesTimes_.clear();
    salesInstants_.clear();
  }
  salesQuery_ = t;
  // Asked before the sales: the worker answers in turn, so the first list
  // made has them.
  if (askCashNow) {
    askCash(*owner);
    // Taken in place (a link without a worker) and failed.
    if (g != generation_ || state_.error) return;
  }
  if (!morePages_)
    rebuild();
  else
    loadPage(*owner, g, firstPage);
  if (g != generation_) return;
  if (!state_.error) fill(*owner, g, 0);
  if (!later || g != generation_) return;
  if (paged) {
    askPurchasePage(*owner, g, true, 0);
    return;
  }
  QPointer<ActivityListNotifier> self(this);
  sources_.purchasesLater(*owner, search, [self, g, purchasesFor](Result<QList<ActivityEntry>> rows) {
    if (!self || g != self->generation_) return;
    // One change for the answer and the sales pages it still needs.
    ++self->quiet_;
    const auto speak = qScopeGuard([self] {
      if (!self || --self->quiet_ > 0) return;
      if (std::exchange(self->changedQuietly_, false)) emit self->changed();
    });
    self->purchasesPending_ = false;
    if (rows.isFailure()) {
      ActivityListState e = self->state_;
      e.loading = false;
      e.error = failureSentenceKeyOr(rows.error(), "failedToLoadData", QStringLiteral("History"));
      self->setState(e);
      return;
    }
    self->releaseLater(std::exchange(self->purchases_, std::move(rows.data())));
    ++self->heldRevision_;
    self->purchasesFor_ = purchasesFor;
    self->rebuild();
    // A reload of held rows stopped reading sales on the list it still
    // showed: its first page may complete no day, and nothing else reads on.
    self->fill(purchasesFor.first, g, 0);
  });
}

void ActivityListNotifier::loadMore() {
  const auto owner = sources_.ownerId ? sources_.ownerId() : std::nullopt;
  if (!owner || state_.loading || !state_.hasMore) return;
  const int shown = shownCount();
  ActivityListState s = state_;
  s.loading = true;
  setState(s);
  // Nothing to read after all: the list as it is, no longer loading.
  if (!advance(*owner, generation_, shown) && !reading() && !state_.error) rebuild();
}

bool ActivityListNotifier::advance(const QString& ownerId, int g, int shownBefore, int salesPage) {
  const bool sales = needsMore();
  const bool purchases = purchasesNeedMore();
  // The day each kind is read down to; none while none of it is read, which
  // holds back every day.
  const std::optional<QDate> salesDay =
      sales && !sales_.isEmpty() && !salesFresh_ ? std::optional<QDate>(salesTimes_.last().date()) : std::nullopt;
  const std::optional<QDate> purchasesDay =
      purchases && purchasesLast_.isValid() ? std::optional<QDate>(purchasesLast_.date()) : std::nullopt;
  const auto holdsBackAsMuch = [](const std::optional<QDate>& a, const std::optional<QDate>& b) {
    return !a || (b && *a >= *b);
  };
  const bool readSales = sales && (!purchases || holdsBackAsMuch(salesDay, purchasesDay));
  const bool readPurchases = purchases && (!sales || holdsBackAsMuch(purchasesDay, salesDay));
  if (readPurchases && !purchasesPending_) askPurchasePage(ownerId, g, false, shownBefore);
  return readSales && !salesPending_ && g == generation_ && loadPage(ownerId, g, salesPage, shownBefore);
}

void ActivityListNotifier::fill(const QString& ownerId, int g, int shownBefore, int page) {
  while (g == generation_ && !state_.error && (needsMore() || purchasesNeedMore())) {
    // While purchase rows held are read again or a page of them is on its
    // way, the list is not made (rebuild), so its count is the one before:
    // reading on by it would read a busy day whole. The answer reads on.
    if (purchasesPending_ && purchasesFor_) return;
    // So too while the first cash movements are read.
    if (cashPending_ && !cashFor_) return;
    if (state_.period == ActivityPeriod::all && shownCount() > shownBefore) return;
    if (!advance(ownerId, g, shownBefore, page)) return;
    page = std::min(2 * page, kLargestFillPage);
  }
}

void ActivityListNotifier::askPurchasePage(const QString& ownerId, int g, bool first, int shownBefore) {
  const QPair<QString, QString> purchasesFor{ownerId, state_.query};
  const int size = std::max(1, sources_.purchasePageSize);
  ActivityPurchasePageQuery q;
  q.offset = first ? 0 : purchasesRead_;
  // Read again, as many rows as are held: the list keeps its place.
  q.limit = first && purchasesFor_ == purchasesFor ? std::max(size, int(purchases_.size())) : size;
  q.since = activityPeriodStart(state_.period, now());
  const std::optional<QString> search =
      state_.query.isEmpty() ? std::nullopt : std::optional<QString>(state_.query);
  purchasesPending_ = true;
  if (!state_.loading) {
    ActivityListState s = state_;
    s.loading = true;
    setState(s);
  }
  QPointer<ActivityListNotifier> self(this);
  sources_.purchasePagesLater(
      ownerId, search, q,
      [self, g, first, purchasesFor, shownBefore](Result<ActivityPurchasePage> page) {
        if (!self || g != self->generation_) return;
        ActivityListNotifier& n = *self;
        // One change for the answer and the pages it still needs: a page
        // that completes no day does not show an empty list meanwhile.
        ++n.quiet_;
        const auto speak = qScopeGuard([self] {
          if (!self || --self->quiet_ > 0) return;
          if (std::exchange(self->changedQuietly_, false)) emit self->changed();
        });
        n.purchasesPending_ = false;
        if (page.isFailure()) {
          ActivityListState e = n.state_;
          e.loading = false;
          e.error = failureSentenceKeyOr(page.error(), "failedToLoadData", QStringLiteral("History"));
          n.setState(e);
          return;
        }
        if (first) {
          n.purchases_.clear();
          n.purchaseIds_.clear();
          n.purchasesRead_ = 0;
          n.purchasesLast_ = QDateTime();
        }
        QList<ActivityEntry> fresh;
        fresh.reserve(page.data().entries.size());
        for (ActivityEntry& e : page.data().entries) {
          if (!n.purchaseIds_.contains(e.purchase->id)) {
            n.purchaseIds_.insert(e.purchase->id);
            fresh.append(std::move(e));
          }
        }
        n.purchases_ = mergedNewestFirst(std::move(n.purchases_), std::move(fresh));
        ++n.heldRevision_;
        n.purchasesRead_ += page.data().read;
        n.purchasesMore_ = page.data().more;
        if (page.data().lastTime.isValid()) n.purchasesLast_ = page.data().lastTime;
        n.purchasesFor_ = purchasesFor;
        n.rebuild();
        n.fill(purchasesFor.first, g, shownBefore);
      });
}

void ActivityListNotifier::askCash(const QString& ownerId) {
  const int ask = ++cashAsks_;
  cashPending_ = true;
  auto inPlace = std::make_shared<bool>(true);
  sources_.cashMovementsLater(
      ownerId, [self = QPointer<ActivityListNotifier>(this), ask, ownerId, inPlace](Result<QList<ActivityEntry>> rows) {
        if (self && ask == self->cashAsks_) self->takeCash(ownerId, std::move(rows), !*inPlace);
      });
  *inPlace = false;
}

void ActivityListNotifier::takeCash(const QString& ownerId, Result<QList<ActivityEntry>> rows, bool later) {
  cashPending_ = false;
  // One change for the answer and the pages it still needs.
  ++quiet_;
  const auto speak = qScopeGuard([self = QPointer<ActivityListNotifier>(this)] {
    if (!self || --self->quiet_ > 0) return;
    if (std::exchange(self->changedQuietly_, false)) emit self->changed();
  });
  if (rows.isFailure()) {
    // The load ends here, as one read in place did: its other answers are dropped.
    ++generation_;
    salesPending_ = purchasesPending_ = false;
    ActivityListState e = state_;
    e.loading = false;
    e.error = failureSentenceKeyOr(rows.error(), "failedToLoadData", QStringLiteral("History"));
    setState(e);
    return;
  }
  const bool waited = !cashFor_;
  releaseLater(std::exchange(cashHeld_, std::move(rows.data())));
  cashFor_ = ownerId;
  // The same movements shown (most reloads): the list made stands.
  QList<ActivityEntry> shown = cashShown();
  if (shown != cash_) {
    releaseLater(std::exchange(cash_, std::move(shown)));
    ++heldRevision_;
  }
  // In place, the load goes on and makes the list itself.
  if (!later) return;
  rebuild();
  // While the list waited, the sales pages were not read on.
  if (waited) fill(ownerId, generation_, 0);
}

QList<ActivityEntry> ActivityListNotifier::cashShown() const {
  if (!includesCash(state_.filter)) return {};
  if (state_.query.isEmpty()) return cashHeld_;
  QList<ActivityEntry> out;
  for (const ActivityEntry& e : cashHeld_)
    if (cashMatches(*e.cash, state_.query)) out.append(e);
  return out;
}

bool ActivityListNotifier::loadPage(const QString& ownerId, int g, int size, int shownBefore) {
  const ListQuery q = salesQuery(ownerId, size, salesFresh_ ? 0 : int(sales_.size()));
  const bool here = firstPage_ && sameSalesQuery(q, firstPage_->first);
  if (!here && sources_.transactionsLater) {
    salesPending_ = true;
    if (!state_.loading) {
      ActivityListState s = state_;
      s.loading = true;
      setState(s);
    }
    askSalesPage(ownerId, g, q, shownBefore, 1);
    return false;
  }
  const auto readHere = [&]() -> Result<ActivitySalesPage> {
    if (!sources_.transactions) return Success(ActivitySalesPage());
    auto rows = sources_.transactions(q);
    if (rows.isFailure()) return Failure(rows.error());
    return Success(activitySalesPage(std::move(rows.data())));
  };
  auto page = here ? std::move(std::exchange(firstPage_, std::nullopt)->second) : readHere();
  if (g != generation_) return false;
  if (page.isFailure()) {
    ActivityListState e = state_;
    e.loading = false;
    e.error = failureSentenceKeyOr(page.error(), "somethingWentWrongTryLater", QStringLiteral("ActivityListNotifier"));
    setState(e);
    return false;
  }
  takeSalesPage(std::move(page.data()), size);
  return true;
}

void ActivityListNotifier::askSalesPage(const QString& ownerId, int g, const ListQuery& q, int shownBefore,
                                        int attempt) {
  QPointer<ActivityListNotifier> self(this);
  sources_.transactionsLater(q, [self, g, q, ownerId, shownBefore, attempt](Result<ActivitySalesPage> page) {
    if (!self || g != self->generation_ || !self->salesPending_) return;
    ActivityListNotifier& n = *self;
    // One change for the answer and the pages it still needs.
    ++n.quiet_;
    const auto speak = qScopeGuard([self] {
      if (!self || --self->quiet_ > 0) return;
      if (std::exchange(self->changedQuietly_, false)) emit self->changed();
    });
    if (page.isFailure()) {
      logDatabaseFailure(QStringLiteral("Sales history page"), page.error());
      // The file busy past the worker's own retries: the list stays as
      // shown and the page is asked there again a little later, never read
      // on the UI thread.
      if (attempt < n.sources_.salesReadTries) {
        QTimer::singleShot(std::max(0, n.sources_.salesRetryMs) * attempt, self,
                           [self, g, q, ownerId, shownBefore, attempt] {
                             if (self && g == self->generation_ && self->salesPending_)
                               self->askSalesPage(ownerId, g, q, shownBefore, attempt + 1);
                           });
        return;
      }
      n.salesPending_ = false;
      ActivityListState e = n.state_;
      e.loading = false;
      e.error = failureSentenceKeyOr(page.error(), "somethingWentWrongTryLater", QStringLiteral("ActivityListNotifier"));
      n.setState(e);
      return;
    }
    if (std::exchange(n.salesFresh_, false)) {
      n.releaseLater(std::exchange(n.sales_, {}));
      n.salesTimes_.clear();
      n.salesInstants_.clear();
      ++n.heldRevision_;
    }
    // Each page read on is twice the last, as when read in place.
    auto readOn = [self, g, ownerId, shownBefore, next = std::min(2 * q.limit, kLargestFillPage)] {
      if (self) self->fill(ownerId, g, shownBefore, next);
    };
    if (n.sources_.buildLater && !n.sales_.isEmpty()) {
      // A later page joins the rows held off the UI thread: a year's first
      // page is thousands of sales, and each one moved here is time the
      // window does not answer. The page stays on its way until then.
      n.mergeSalesPageLater(g, std::move(page.data()), q.limit, std::move(readOn));
      return;
    }
    n.salesPending_ = false;
    n.takeSalesPage(std::move(page.data()), q.limit);
    readOn();
  });
}

void ActivityListNotifier::mergeSalesPageLater(int g, ActivitySalesPage page, int size, std::function<void()> then) {
  const int merge = ++salesMerges_;
  const bool full = page.rows.size() >= size;
  auto merged = std::make_shared<ActivitySalesPage>();
  sources_.buildLater(
      [merged, held = ActivitySalesPage{sales_, salesTimes_, salesInstants_}, page = std::move(page)]() mutable {
        *merged = salesWithPage(held, std::move(page));
        // Let go here: the rows held are released on the work pool once
        // the UI thread swaps the new ones in.
        held = ActivitySalesPage();
        page = ActivitySalesPage();
      },
      [self = QPointer<ActivityListNotifier>(this), g, merge, merged, full, then = std::move(then)] {
        if (!self) return;
        ActivityListNotifier& n = *self;
        if (g != n.generation_ || merge != n.salesMerges_ || !n.salesPending_) {
          n.releaseLater(std::move(merged->rows));
          return;
        }
        ++n.quiet_;
        const auto speak = qScopeGuard([self] {
          if (!self || --self->quiet_ > 0) return;
          if (std::exchange(self->changedQuietly_, false)) emit self->changed();
        });
        n.salesPending_ = false;
        n.morePages_ = full;
        n.releaseLater(std::exchange(n.sales_, std::move(merged->rows)));
        n.releaseLater(std::exchange(n.salesTimes_, std::move(merged->times)));
        n.salesInstants_ = std::move(merged->instants);
        n.rebuild();
        then();
      });
}

void ActivityListNotifier::takeSalesPage(ActivitySalesPage page, int size) {
  QSet<qint64> known;
  known.reserve(sales_.size() + page.rows.size());
  for (const auto& t : sales_) known.insert(t.id);
  const qsizetype read = page.rows.size();
  morePages_ = read >= size;
  if (sales_.isEmpty()) {
    for (const Transaction& t : std::as_const(page.rows)) known.insert(t.id);
    // The first page (a load, a reload's page as long as the list): taken whole.
    if (known.size() == read) {
      sales_ = std::move(page.rows);
      salesTimes_ = std::move(page.times);
      salesInstants_ = std::move(page.instants);
      return rebuild();
    }
    known.clear();
  }
  // No reserve(): Qt's copies every row held, where growing moves them.
  for (qsizetype i = 0; i < read; ++i) {
    Transaction& t = page.rows[i];
    if (!known.contains(t.id)) {
      known.insert(t.id);
      sales_.append(std::move(t));
      salesTimes_.append(page.times.at(i));
      salesInstants_.append(page.instants.at(i));
    }
  }
  releaseLater(std::move(page.rows));
  rebuild();
}

bool ActivityListNotifier::purchasesNeedMore() const {
  if (!sources_.purchasePagesLater || !includesPurchases(state_.filter) || !purchasesFor_ || !purchasesMore_)
    return false;
  if (!purchasesLast_.isValid()) return true;
  const auto start = activityPeriodStart(state_.period, now());
  return !start || purchasesLast_ >= *start;
}

bool ActivityListNotifier::needsMore() const {
  if (!morePages_) return false;
  if (sales_.isEmpty() || salesFresh_) return true;
  const auto start = activityPeriodStart(state_.period, now());
  if (!start) return true;
  return salesTimes_.last() >= *start;
}

struct ActivityListNotifier::Made {
  QList<ActivityDayGroup> groups;
  // The list shown when it was asked for, and whether it is the same.
  std::optional<QList<ActivityDayGroup>> shown;
  bool same = false;
  bool hasMore = false;
};

void ActivityListNotifier::tell() {
  if (quiet_)
    changedQuietly_ = true;
  else
    emit changed();
}

template <typename T>
void ActivityListNotifier::releaseLater(T rows) {
  if (!sources_.buildLater || rows.isEmpty()) return;
  sources_.buildLater([rows = std::move(rows)]() mutable { T().swap(rows); }, {});
}

ActivityListNotifier::Selection ActivityListNotifier::select() const {
  Selection sel;
  sel.revision = heldRevision_;
  sel.filter = state_.filter;
  const ActivityFilter f = state_.filter;
  const auto start = activityPeriodStart(state_.period, now());
  const bool more = needsMore();
  const bool morePurchases = purchasesNeedMore();
  sel.hasMore = more || morePurchases;
  // Past a screen's page of sales held, the whole history shows every row
  // held down to where a later page may still bring rows before it: the
  // oldest sale held, the last purchase row taken. Rows at that very time
  // wait (one time's rows go by key, not in the order read), except those
  // of a kind the list puts first at one time: cash, then purchases, then
  // sales. A period, and a short history, shows whole days only.
  const bool partialDays = state_.period == ActivityPeriod::all && sales_.size() >= kWholeDaysUpTo;
  const std::optional<QDate> oldestDay =
      more && !sales_.isEmpty() ? std::optional<QDate>(salesTimes_.last().date()) : std::nullopt;
  const std::optional<QDate> oldestPurchaseDay =
      morePurchases && purchasesLast_.isValid() ? std::optional<QDate>(purchasesLast_.date()) : std::nullopt;
  const qint64 salesFloor =
      more && !sales_.isEmpty() ? salesInstants_.last() : std::numeric_limits<qint64>::min();
  const qint64 purchasesFloor = morePurchases && purchasesLast_.isValid() ? purchasesLast_.toMSecsSinceEpoch()
                                                                          : std::numeric_limits<qint64>::min();
  // cash: a cash move, else a purchase row.
  const auto shown = [&](const QDateTime& time, bool cash) {
    if (start && time < *start) return false;
    if (partialDays) {
      const qint64 at = time.toMSecsSinceEpoch();
      return !(more && (!oldestDay || at < salesFloor)) &&
             !(morePurchases && (!oldestPurchaseDay || at < purchasesFloor || (at == purchasesFloor && !cash)));
    }
    // Days that later pages of sales or purchases may still reach are held
    // back, all kinds alike.
    if (more && (!oldestDay || time.date() <= *oldestDay)) return false;
    return !(morePurchases && (!oldestPurchaseDay || time.date() <= *oldestPurchaseDay));
  };
  // The same for sales on their instants, each time read once: a busy day
  // is thousands of sales, and local times compare slowly. A day held back
  // ends where the next one starts.
  const bool noSales = (more && !oldestDay) || (morePurchases && !oldestPurchaseDay);
  qint64 from = std::numeric_limits<qint64>::min();
  const auto after = [&from](const QDate& day) {
    from = std::max(from, QDateTime(day.addDays(1), QTime(0, 0)).toMSecsSinceEpoch());
  };
  if (start) from = std::max(from, start->toMSecsSinceEpoch());
  if (partialDays) {
    if (more && oldestDay) from = std::max(from, salesFloor + 1);
    if (morePurchases && oldestPurchaseDay) from = std::max(from, purchasesFloor + 1);
  } else {
    if (more && oldestDay) after(*oldestDay);
    if (morePurchases && oldestPurchaseDay) after(*oldestPurchaseDay);
  }
  sel.lastDayPartial = partialDays && sel.hasMore;
  if (sel.lastDayPartial) {
    const auto owner = sources_.ownerId ? sources_.ownerId() : std::nullopt;
    if (dayTotal_ && owner && dayTotal_->first.ownerId == *owner && dayTotal_->first.filter == f &&
        dayTotal_->first.search.value_or(QString()) == state_.query)
      sel.daySales.emplace(dayTotal_->first.day, dayTotal_->second);
    // Purchases read whole in place, or none shown: every row is held.
    const bool paged = includesPurchases(f) && sources_.purchasePagesLater;
    const bool fromWorker = includesPurchases(f) && (paged || sources_.purchasesLater);
    sel.purchasesKnown = !fromWorker || (owner && purchasesFor_ == qMakePair(*owner, state_.query));
    if (paged && purchasesMore_) {
      if (purchasesLast_.isValid())
        sel.purchasesOpenDay = purchasesLast_.date();
      else
        sel.purchasesKnown = false;
    }
  }
  if (!noSales) {
    sel.sales.reserve(size_t(sales_.size()));
    for (qsizetype i = 0; i < sales_.size(); ++i) {
      if (salesInstants_.at(i) >= from && takesTransaction(f, sales_.at(i)))
        sel.sales.emplace_back(salesInstants_.at(i), i);
    }
  }
  sel.count = int(sel.sales.size());
  // Newest first, so the shown ones come first: the walk stops at the first
  // one held back or before the period.
  for (; sel.purchasesEnd < purchases_.size() && shown(purchases_.at(sel.purchasesEnd).time, false); ++sel.purchasesEnd) {
    if (takesPurchase(f, *purchases_.at(sel.purchasesEnd).purchase)) ++sel.count;
  }
  for (; sel.cashEnd < cash_.size() && shown(cash_.at(sel.cashEnd).time, true); ++sel.cashEnd) {
    if (takesCash(f, *cash_.at(sel.cashEnd).cash)) ++sel.count;
  }
  return sel;
}

void ActivityListNotifier::rebuild() {
  // While the purchases held are read again, the list stays as it is, and
  // is built once, with the answer: a year's rows are not laid out twice.
  // So too until the first page of sales read on the worker comes, and the
  // first cash movements read there.
  if ((purchasesPending_ && purchasesFor_) || salesFresh_ || (cashPending_ && !cashFor_)) {
    ActivityListState s = state_;
    if (!(salesFresh_ && !salesPending_ && s.error)) s.loading = true;
    setState(s);
    return;
  }
  Selection sel = select();
  ActivityListState s = state_;
  s.error.reset();
  if (!sources_.buildLater) {
    s.groups = makeList(sales_, salesTimes_, purchases_, cash_, sel.filter, std::move(sel.sales), sel.purchasesEnd,
                        sel.cashEnd, sel.lastDayPartial, sel.daySales, sel.purchasesKnown, sel.purchasesOpenDay);
    s.hasMore = sel.hasMore;
    s.loading = reading();
    setState(s);
    askDayTotal();
    return;
  }
  shownCount_ = sel.count;
  if (built_ && *built_ == sel) {
    // The same rows shown (a page that completes no day): the list made, or
    // on its way, stands.
    buildAgain_ = false;
    if (!buildPending_) s.loading = reading();
    setState(s);
    return;
  }
  if (buildPending_) {
    // One list made at a time: this one is made when that one comes, which
    // is then dropped. The rows are not shared meanwhile with a second
    // build, so the next page is added to them without copying them.
    buildAgain_ = true;
    s.loading = true;
    setState(s);
    return;
  }
  const int build = ++builds_;
  buildPending_ = true;
  s.loading = true;
  setState(s);
  auto made = std::make_shared<Made>();
  made->hasMore = sel.hasMore;
  made->shown = state_.groups;
  built_ = sel;
  sources_.buildLater(
      [made, sales = sales_, times = salesTimes_, purchases = purchases_, cash = cash_,
       sel = std::move(sel)]() mutable {
        made->groups = makeList(sales, times, purchases, cash, sel.filter, std::move(sel.sales), sel.purchasesEnd,
                                sel.cashEnd, sel.lastDayPartial, sel.daySales, sel.purchasesKnown,
                                sel.purchasesOpenDay);
        made->same = made->shown && *made->shown == made->groups;
        // Let go here: the UI thread adds the next page to rows it alone holds.
        QList<Transaction>().swap(sales);
        QList<QDateTime>().swap(times);
        QList<ActivityEntry>().swap(purchases);
        QList<ActivityEntry>().swap(cash);
      },
      [self = QPointer<ActivityListNotifier>(this), build, made] {
        if (self) self->swapIn(build, made);
      });
}

void ActivityListNotifier::swapIn(int build, const std::shared_ptr<Made>& made) {
  if (build != builds_) {  // a newer list is on its way
    releaseLater(std::move(made->groups));
    return;
  }
  buildPending_ = false;
  if (std::exchange(buildAgain_, false)) {
    releaseLater(std::move(made->groups));
    made->shown.reset();
    built_.reset();
    return rebuild();
  }
  ActivityListState s = state_;
  s.hasMore = made->hasMore;
  s.loading = reading();
  const bool same = made->same && state_.groups && made->shown && state_.groups->size() == made->shown->size() &&
                    state_.groups->constData() == made->shown->constData();
  made->shown.reset();
  if (same) {
    setState(s);  // the list shown is kept: nothing compared here
    return;
  }
  s.groups = std::move(made->groups);
  ActivityListState old = std::exchange(state_, std::move(s));
  if (old.groups) releaseLater(std::move(*old.groups));
  tell();
  askDayTotal();
}

void ActivityListNotifier::askDayTotal() {
  if (!sources_.daySalesTotalLater || !state_.groups || state_.groups->isEmpty()) return;
  const ActivityDayGroup& last = state_.groups->last();
  // Times that do not read are shown on 1 January 1970: no range of texts
  // holds them all, and that day keeps its date alone.
  if (last.whole || !last.day.isValid() || last.day == QDate(1970, 1, 1)) return;
  const auto owner = sources_.ownerId ? sources_.ownerId() : std::nullopt;
  if (!owner) return;
  ActivityDayTotalQuery q{*owner, state_.query.isEmpty() ? std::nullopt : std::optional<QString>(state_.query),
                          state_.filter, last.day};
  // Each load asks again: a sale since may be of that day.
  if (dayTotalAsked_ && dayTotalAsked_->first == q && dayTotalAsked_->second == generation_) return;
  dayTotalAsked_.emplace(q, generation_);
  sources_.daySalesTotalLater(q, [self = QPointer<ActivityListNotifier>(this), q, g = generation_](Result<qint64> r) {
    if (!self || g != self->generation_) return;
    if (r.isFailure()) {
      logDatabaseFailure(QStringLiteral("Sales history day total"), r.error());
      // No figure rather than one of an older read.
      if (!self->dayTotal_ || !(self->dayTotal_->first == q)) return;
      self->dayTotal_.reset();
    } else {
      if (self->dayTotal_ && self->dayTotal_->first == q && self->dayTotal_->second == r.data()) return;
      self->dayTotal_.emplace(q, r.data());
    }
    self->rebuild();
  });
}

}  // namespace pos
