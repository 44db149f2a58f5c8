#pragma once
// The history of the store: sales and returns (read 40 a page, newest
// first), purchase rows (read whole, off the UI thread when the sources can)
// and cash movements (read whole), filtered by kind,
// limited to a period, grouped by local calendar day. Each load starts a new
// generation; answers of older generations are dropped. Only whole days are
// shown while more sales pages may still reach into the oldest loaded day.
// UI thread only.

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <functional>
#include <optional>

#include "catalog/list_query.h"
#include "data/entities/transaction.h"
#include "data/result.h"
#include "sales/activity_period.h"

namespace pos {

enum class ActivityFilter { all, sales, wholesale, saleReturns, purchases, returns, deposits, withdrawals };
QString activityFilterLabelKey(ActivityFilter filter);
QString activityPeriodLabelKey(ActivityPeriod period);

// A purchase, a return to a supplier or a supplier payment, as the list shows it.
struct ActivityPurchaseRow {
  qint64 id = 0;
  QString kind = QStringLiteral("purchase");  // "purchase", "return" or "payment"
  std::optional<QString> supplierName;
  QString number;
  qint64 total = 0;
  qint64 itemCount = 0;
  QString createdAt;
  // Effect on the supplier balance: + total for a purchase, - for a return, 0 for a payment.
  qint64 balanceEffect() const;
  bool operator==(const ActivityPurchaseRow&) const = default;
};

// A cash-drawer movement: "deposit", "withdrawal" or "ownerDraw".
struct ActivityCashMovement {
  qint64 id = 0;
  QString kind = QStringLiteral("withdrawal");
  std::optional<QString> notes;
  std::optional<QString> category;
  qint64 amount = 0;
  QString createdAt;
  QString userName;
  QString deviceName;
  bool operator==(const ActivityCashMovement&) const = default;
};

struct ActivityEntry {
  std::optional<Transaction> transaction;
  std::optional<ActivityPurchaseRow> purchase;
  std::optional<ActivityCashMovement> cash;
  QDateTime time;
  // "t" + id, "p" + id or "e" + id.
  QString key() const;
  bool operator==(const ActivityEntry&) const = default;
};

struct ActivityDayGroup {
  QDate day;
  QList<ActivityEntry> entries;
  // Sum of the transactions' totals (returns reduce it).
  qint64 salesTotal() const;
  qint64 purchasesTotal() const;
  bool operator==(const ActivityDayGroup&) const = default;
};

struct ActivityListState {
  ActivityFilter filter = ActivityFilter::all;
  ActivityPeriod period = ActivityPeriod::all;
  QString query;
  std::optional<QList<ActivityDayGroup>> groups;  // none until the first load
  bool loading = false;
  bool hasMore = false;
  std::optional<QString> error;
  int entryCount() const;
  bool operator==(const ActivityListState&) const = default;
};

struct ActivitySources {
  std::function<std::optional<QString>()> ownerId;
  std::function<Result<QList<Transaction>>(const ListQuery&)> transactions;
  // Empty: the store keeps no purchases / cash movements here.
  std::function<Result<QList<ActivityPurchaseRow>>(const QString& ownerId, const std::optional<QString>& search)>
      purchases;
  // Used instead of `purchases` when set: the rows are read off the UI thread
  // and handed to reply later as entries (activityPurchaseEntries), answers
  // of an older load dropped. Until then the list stays loading and shows the
  // rows of the last read of the same search.
  std::function<void(const QString& ownerId, const std::optional<QString>& search,
                     std::function<void(Result<QList<ActivityEntry>>)> reply)>
      purchasesLater;
  std::function<Result<QList<ActivityCashMovement>>(const QString& ownerId)> cashMovements;
  std::function<QDateTime()> now;  // local time; empty: appClock
};

// The time of a stored text; 1 January 1970 when it does not parse.
QDateTime activityTime(const std::optional<QString>& createdAt);
// Purchase rows as the list's entries, newest first (the key between entries
// of one time); each time text is read once. Any thread: a year's rows are
// made into entries where they are read.
QList<ActivityEntry> activityPurchaseEntries(const QList<ActivityPurchaseRow>& rows);
// Entries in list order grouped by local day.
QList<ActivityDayGroup> groupActivityByDay(QList<ActivityEntry> entries);

class ActivityListNotifier : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPageSize = 40;
  explicit ActivityListNotifier(ActivitySources sources, QObject* parent = nullptr);

  const ActivityListState& state() const { return state_; }
  const QList<Transaction>& loadedTransactions() const { return sales_; }
  int generation() const { return generation_; }

  void load();
  void loadMore();
  // Each does nothing when the value is unchanged; otherwise loads again.
  void setFilter(ActivityFilter filter);
  void setPeriod(ActivityPeriod period);
  void setQuery(const QString& text);

 signals:
  void changed();

 private:
  void loadWith(bool readPurchasesAgain);
  bool loadPage(const QString& ownerId, int generation);
  void rebuild();
  bool needsMore() const;
  QDateTime now() const;
  void setState(ActivityListState next);

  ActivitySources sources_;
  ActivityListState state_;
  QList<Transaction> sales_;
  // The purchase rows and cash movements of the load as entries, their times
  // read once and newest first: each page of sales walks only the ones it shows.
  QList<ActivityEntry> purchases_;
  // The owner and search purchases_ were read for; none when not read.
  std::optional<QPair<QString, QString>> purchasesFor_;
  bool purchasesPending_ = false;
  QList<ActivityEntry> cash_;
  bool morePages_ = false;
  int generation_ = 0;
};

}  // namespace pos
