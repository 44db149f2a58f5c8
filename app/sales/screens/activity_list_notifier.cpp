#include "sales/screens/activity_list_notifier.h"

#include <QSet>
#include <algorithm>

#include "data/platform/clock.h"
#include "data/platform/log.h"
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

QList<ActivityEntry> newestFirst(QList<ActivityEntry> entries) {
  std::stable_sort(entries.begin(), entries.end(), newerFirst);
  return entries;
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

QDateTime activityTime(const std::optional<QString>& createdAt) {
  if (createdAt) {
    QDateTime t = QDateTime::fromString(createdAt->trimmed(), Qt::ISODateWithMs);
    if (!t.isValid()) t = QDateTime::fromString(createdAt->trimmed(), Qt::ISODate);
    if (t.isValid()) return t.toLocalTime();
  }
  return QDateTime(QDate(1970, 1, 1), QTime(0, 0));
}

QList<ActivityDayGroup> groupActivityByDay(QList<ActivityEntry> entries) {
  QList<ActivityDayGroup> groups;
  for (auto& e : entries) {
    const QDate day = e.time.date();
    if (groups.isEmpty() || groups.last().day != day) groups.append(ActivityDayGroup{day, {}});
    groups.last().entries.append(std::move(e));
  }
  return groups;
}

ActivityListNotifier::ActivityListNotifier(ActivitySources sources, QObject* parent)
    : QObject(parent), sources_(std::move(sources)) {}

QDateTime ActivityListNotifier::now() const { return sources_.now ? sources_.now() : appClock().nowLocal(); }

void ActivityListNotifier::setState(ActivityListState next) {
  if (next == state_) return;
  state_ = std::move(next);
  emit changed();
}

void ActivityListNotifier::setFilter(ActivityFilter filter) {
  if (filter == state_.filter) return;
  ActivityListState s = state_;
  s.filter = filter;
  setState(s);
  load();
}

void ActivityListNotifier::setPeriod(ActivityPeriod period) {
  if (period == state_.period) return;
  ActivityListState s = state_;
  s.period = period;
  setState(s);
  load();
}

void ActivityListNotifier::setQuery(const QString& text) {
  const QString q = text.trimmed();
  if (q == state_.query) return;
  ActivityListState s = state_;
  s.query = q;
  setState(s);
  load();
}

void ActivityListNotifier::load() {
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
  QList<ActivityPurchaseRow> purchases;
  if (includesPurchases(f) && sources_.purchases) {
    const auto r = sources_.purchases(*owner, t.isEmpty() ? std::nullopt : std::optional<QString>(t));
    if (g != generation_) return;
    if (r.isFailure()) return fail(failureSentenceKeyOr(r.error(), "failedToLoadData", QStringLiteral("History")));
    purchases = r.data();
  }
  QList<ActivityCashMovement> cash;
  if (includesCash(f) && sources_.cashMovements) {
    const auto r = sources_.cashMovements(*owner);
    if (g != generation_) return;
    if (r.isFailure()) return fail(failureSentenceKeyOr(r.error(), "failedToLoadData", QStringLiteral("History")));
    for (const auto& c : r.data()) {
      if (cashMatches(c, t)) cash.append(c);
    }
  }
  QList<ActivityEntry> purchaseEntries;
  purchaseEntries.reserve(purchases.size());
  for (const auto& p : purchases)
    purchaseEntries.append(ActivityEntry{std::nullopt, p, std::nullopt, activityTime(p.createdAt)});
  purchases_ = newestFirst(std::move(purchaseEntries));
  QList<ActivityEntry> cashEntries;
  for (const auto& c : cash)
    cashEntries.append(ActivityEntry{std::nullopt, std::nullopt, c, activityTime(c.createdAt)});
  cash_ = newestFirst(std::move(cashEntries));
  sales_.clear();
  morePages_ = includesTransactions(f);
  if (!morePages_) {
    rebuild();
    return;
  }
  while (loadPage(*owner, g)) {
    if (!needsMore()) break;
    if (state_.period == ActivityPeriod::all && state_.entryCount() > 0) break;
  }
}

void ActivityListNotifier::loadMore() {
  const auto owner = sources_.ownerId ? sources_.ownerId() : std::nullopt;
  if (!owner || state_.loading || !state_.hasMore) return;
  ActivityListState s = state_;
  s.loading = true;
  setState(s);
  loadPage(*owner, generation_);
}

bool ActivityListNotifier::loadPage(const QString& ownerId, int g) {
  ListQuery q;
  q.ownerId = ownerId;
  q.orderColumn = QStringLiteral("createdAt");
  q.direction = QStringLiteral("DESC");
  q.limit = kPageSize;
  q.offset = sales_.isEmpty() ? std::nullopt : std::optional<int>(sales_.size());
  if (!state_.query.isEmpty()) q.search = state_.query;
  const auto page =
      sources_.transactions ? sources_.transactions(q) : Result<QList<Transaction>>(Success(QList<Transaction>()));
  if (g != generation_) return false;
  if (page.isFailure()) {
    ActivityListState e = state_;
    e.loading = false;
    e.error = failureSentenceKeyOr(page.error(), "somethingWentWrongTryLater", QStringLiteral("ActivityListNotifier"));
    setState(e);
    return false;
  }
  QSet<qint64> known;
  for (const auto& t : sales_) known.insert(t.id);
  for (const auto& t : page.data()) {
    if (!known.contains(t.id)) {
      sales_.append(t);
      known.insert(t.id);
    }
  }
  morePages_ = page.data().size() >= kPageSize;
  rebuild();
  return true;
}

bool ActivityListNotifier::needsMore() const {
  if (!morePages_) return false;
  if (sales_.isEmpty()) return true;
  const auto start = activityPeriodStart(state_.period, now());
  if (!start) return true;
  return activityTime(sales_.last().createdAt) >= *start;
}

void ActivityListNotifier::rebuild() {
  const ActivityFilter f = state_.filter;
  const auto start = activityPeriodStart(state_.period, now());
  const bool more = needsMore();
  const std::optional<QDate> oldestDay =
      more && !sales_.isEmpty() ? std::optional<QDate>(activityTime(sales_.last().createdAt).date()) : std::nullopt;
  auto shown = [&](const QDateTime& time) {
    if (start && time < *start) return false;
    // Days that later pages may still reach are held back, all kinds alike.
    return !(more && (!oldestDay || time.date() <= *oldestDay));
  };
  QList<ActivityEntry> kept;
  for (const auto& t : sales_) {
    if (!takesTransaction(f, t)) continue;
    const QDateTime time = activityTime(t.createdAt);
    if (shown(time)) kept.append(ActivityEntry{t, std::nullopt, std::nullopt, time});
  }
  // Newest first, so the shown ones come first: the walk stops at the first
  // one held back or before the period.
  for (const auto& e : purchases_) {
    if (!shown(e.time)) break;
    if (takesPurchase(f, *e.purchase)) kept.append(e);
  }
  for (const auto& e : cash_) {
    if (!shown(e.time)) break;
    if (takesCash(f, *e.cash)) kept.append(e);
  }
  std::stable_sort(kept.begin(), kept.end(), newerFirst);
  ActivityListState s = state_;
  s.groups = groupActivityByDay(std::move(kept));
  s.hasMore = more;
  s.loading = false;
  s.error.reset();
  setState(s);
}

}  // namespace pos
