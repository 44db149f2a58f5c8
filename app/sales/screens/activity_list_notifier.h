#pragma once
// The history of the store: sales and returns (read 40 a page, newest
// first, off the UI thread when the sources can), purchase rows (a page at a time off the UI thread when the sources
// can, else read whole) and cash movements (read whole, off the UI thread
// when the sources can), filtered by kind,
// limited to a period, grouped by local calendar day. Each load starts a new
// generation; answers of older generations are dropped.
// The whole history holds the pages the list has shown, whole days up to a
// screen's page of sales (kWholeDaysUpTo) and not past it: a busy day is
// thousands of sales, and a reload after each push would read them all
// again. The oldest day shown then is marked not whole, and its heading's
// totals are those of the whole day, its sales summed apart on the read
// worker (daySalesTotalLater) and its purchases taken once all its rows are
// held. A period is read whole (its summary sums it); while its pages come,
// only whole days are shown. UI thread only.

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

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

// What a day's heading shows of a day not read whole.
struct ActivityDayTotals {
  qint64 sales = 0;      // as salesTotal() of the whole day
  qint64 purchases = 0;  // as purchasesTotal() of the whole day
  bool operator==(const ActivityDayTotals&) const = default;
};

struct ActivityDayGroup {
  QDate day;
  QList<ActivityEntry> entries;
  // False for the oldest day shown while later pages may still add to it:
  // its totals would count only the part read.
  bool whole = true;
  // For a day not whole: the whole day's totals, its sales summed apart in
  // one read; none until they come (and while purchase pages may still add
  // to the day).
  std::optional<ActivityDayTotals> wholeTotals;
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

// Which purchase rows one page asks for. The rows are taken in the account's
// stored order (createdAt DESC, id DESC, as the database sorts the text) from
// `offset` on, until `limit` of them are shown (matched by the search, not a
// deleted payment); with `since`, every row from that time on as well, so a
// period's rows come in one page.
struct ActivityPurchasePageQuery {
  int offset = 0;
  int limit = 0;
  std::optional<QDateTime> since;
  bool operator==(const ActivityPurchasePageQuery&) const = default;
};

// One page's answer.
struct ActivityPurchasePage {
  QList<ActivityEntry> entries;  // the rows shown, as entries newest first
  int read = 0;                  // rows taken from the order, shown or not
  bool more = false;             // rows follow them
  QDateTime lastTime;            // of the last row taken whose time reads; invalid when none
};

// Makes a page from the rows of the account's order, given one by one from
// the query's offset on. Any thread.
class ActivityPurchasePager {
 public:
  explicit ActivityPurchasePager(ActivityPurchasePageQuery query) : query_(std::move(query)) {}
  // The next row of the order: its stored time and, when shown, the row.
  // False when the page is full: the row is not taken, and starts the next page.
  bool add(const QString& createdAt, std::optional<ActivityPurchaseRow> shown);
  ActivityPurchasePage finish(bool more) const;

 private:
  ActivityPurchasePageQuery query_;
  QList<ActivityPurchaseRow> rows_;
  int read_ = 0;
  QString lastText_;
  std::optional<QDateTime> lastTime_;  // of lastText_ (none: it does not read)
  QDateTime lastValid_;
};

// A page of sales with each one's time read, where it is read: a busy day's
// thousands of time texts are not parsed on the UI thread.
struct ActivitySalesPage {
  QList<Transaction> rows;
  QList<QDateTime> times;  // activityTime of each row
  QList<qint64> instants;  // the same as milliseconds since the epoch: local times compare slowly
};
// Any thread.
ActivitySalesPage activitySalesPage(QList<Transaction> rows);

class AppDatabase;

// The sales of one day for a list's kind and search, summed apart.
struct ActivityDayTotalQuery {
  QString ownerId;
  std::optional<QString> search;
  ActivityFilter filter = ActivityFilter::all;
  QDate day;
  bool operator==(const ActivityDayTotalQuery&) const = default;
};
// The sum of the totals of the sales the list would show on that local day,
// read whole, for that kind and search (returns reduce it): one statement on
// the day's rows, each time text then read as the list reads it. Throws when
// the rows do not read or the sum leaves 64 bits. Any thread, on a
// connection of its own.
qint64 activityDaySalesTotal(AppDatabase& db, const ActivityDayTotalQuery& query);

struct ActivitySources {
  std::function<std::optional<QString>()> ownerId;
  std::function<Result<QList<Transaction>>(const ListQuery&)> transactions;
  // Used instead of `transactions` when set: a page of sales read off the UI
  // thread, reply run later on the UI thread. Until the first page comes the
  // list stays as shown, loading; a read that fails is asked again after
  // salesRetryMs, then twice that, up to salesReadTries reads.
  std::function<void(const ListQuery&, std::function<void(Result<ActivitySalesPage>)> reply)> transactionsLater;
  int salesReadTries = 3;
  int salesRetryMs = 500;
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
  // Used instead of both when set: the purchase rows a page at a time, read
  // off the UI thread (ActivityPurchasePager); reply runs later on the UI
  // thread. Only the pages the list shows are read: a year's purchases are
  // tens of thousands of rows.
  std::function<void(const QString& ownerId, const std::optional<QString>& search,
                     const ActivityPurchasePageQuery& page, std::function<void(Result<ActivityPurchasePage>)> reply)>
      purchasePagesLater;
  int purchasePageSize = 300;
  // When set: the sales total of the oldest day shown, when that day is not
  // read whole, read off the UI thread (activityDaySalesTotal); reply runs
  // later on the UI thread. Asked once a load; the heading shows the date
  // alone until it comes, and after a read that failed.
  std::function<void(const ActivityDayTotalQuery&, std::function<void(Result<qint64>)> reply)> daySalesTotalLater;
  std::function<Result<QList<ActivityCashMovement>>(const QString& ownerId)> cashMovements;
  // Used instead of `cashMovements` when set: every movement of the account
  // read off the UI thread and made into entries there (activityCashEntries),
  // reply run later on the UI thread; only the last one asked is taken.
  // Until it comes the list shows the movements of the last read; the first
  // read is waited for, so the list does not show without them.
  std::function<void(const QString& ownerId, std::function<void(Result<QList<ActivityEntry>>)> reply)>
      cashMovementsLater;
  std::function<QDateTime()> now;  // local time; empty: appClock
  // Used when set: `work` runs off the UI thread (the work pool: it touches
  // no database) and `done`, unless empty, after it on the UI thread. The
  // list's entries are made there from the rows held, merged and grouped by
  // day; the UI thread only swaps the list in. Until then the list stays as
  // shown, loading; a list made from rows held no longer is dropped. The rows
  // a list no longer holds are released there too. Empty: all in place.
  std::function<void(std::function<void()> work, std::function<void()> done)> buildLater;
};

// The time of a stored text; 1 January 1970 when it does not parse.
QDateTime activityTime(const std::optional<QString>& createdAt);
// The same; none when it does not parse.
std::optional<QDateTime> activityTimeIfValid(const QString& createdAt);
// Purchase rows as the list's entries, newest first (the key between entries
// of one time); each time text is read once. Any thread: a year's rows are
// made into entries where they are read.
QList<ActivityEntry> activityPurchaseEntries(const QList<ActivityPurchaseRow>& rows);
// Cash movements as the list's entries, newest first; each time text is
// read once. Any thread.
QList<ActivityEntry> activityCashEntries(const QList<ActivityCashMovement>& rows);
// Entries in list order grouped by local day.
QList<ActivityDayGroup> groupActivityByDay(QList<ActivityEntry> entries);

class ActivityListNotifier : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPageSize = 40;
  // The largest page read while a day that takes many pages is read whole.
  static constexpr int kLargestFillPage = 1280;
  // The whole history shows whole days while it holds fewer sales than
  // this (a screen's page); past it, the part of the oldest day read.
  static constexpr int kWholeDaysUpTo = 200;
  explicit ActivityListNotifier(ActivitySources sources, QObject* parent = nullptr);

  const ActivityListState& state() const { return state_; }
  const QList<Transaction>& loadedTransactions() const { return sales_; }
  int generation() const { return generation_; }

  // Reads the list again; for the same search its first page reaches as
  // far as firstSalesQuery(), so a reload keeps the place shown.
  void load();
  void loadMore();
  // The first page of sales of a reload (load(), loadWithFirstPage), at
  // least a page; none when a load reads no sales (no store account, a kind
  // without sales). For the same search it reaches as far as the list must
  // keep its place: down to the last entry in view and two pages more when
  // the view is known (setLastInView), else as many as held; when every sale
  // is held, a page more than held, so that the sales come since push none
  // out. While a reload's first page is on its way, as far as that one.
  std::optional<ListQuery> firstSalesQuery() const;
  // The time of the last entry the screen has in view; none when no screen
  // shows the list. A reload after a push then reads what is shown, not
  // every page read before: a busy day is thousands of sales.
  void setLastInView(std::optional<QDateTime> time);
  // load() with the answer to firstSalesQuery() already read off the UI
  // thread (a reload after another device's changes): the UI thread reads
  // only what follows it. An answer to another query (the search or the
  // list changed meanwhile) is not used; the load reads as load() does.
  void loadWithFirstPage(const ListQuery& asked, Result<QList<Transaction>> rows);
  // The same with the page's times read where it was read.
  void loadWithFirstPage(const ListQuery& asked, Result<ActivitySalesPage> page);
  // Each does nothing when the value is unchanged; otherwise loads again.
  void setFilter(ActivityFilter filter);
  void setPeriod(ActivityPeriod period);
  void setQuery(const QString& text);

 signals:
  void changed();

 private:
  void loadWith(bool readPurchasesAgain);
  // True when the page was read in place; with transactionsLater it is asked
  // for, and its answer reads on (fill) from `shownBefore`.
  bool loadPage(const QString& ownerId, int generation, int size = kPageSize, int shownBefore = 0);
  void askSalesPage(const QString& ownerId, int generation, const ListQuery& q, int shownBefore, int attempt);
  void takeSalesPage(ActivitySalesPage page, int size);
  // takeSalesPage for a page after the first, the rows joined on the work
  // pool (buildLater); `then` runs after they are swapped in.
  void mergeSalesPageLater(int generation, ActivitySalesPage page, int size, std::function<void()> then);
  ListQuery salesQuery(const QString& ownerId, int size, int offset) const;
  static bool sameSalesQuery(const ListQuery& a, const ListQuery& b);
  void rebuild();
  // Which of the rows held the list shows, and how many: found on the UI
  // thread on instants and indices, the entries made from it by makeList.
  struct Selection {
    quint64 revision = 0;  // of the rows held (heldRevision_)
    ActivityFilter filter = ActivityFilter::all;
    std::vector<std::pair<qint64, qsizetype>> sales;  // instant and index in sales_, in the order held
    qsizetype purchasesEnd = 0;                        // the purchase entries walked, newest first
    qsizetype cashEnd = 0;
    int count = 0;  // entries shown
    bool hasMore = false;
    bool lastDayPartial = false;  // later pages may still add to the oldest day shown
    // The sales total read apart for a day, for this kind and search.
    std::optional<std::pair<QDate, qint64>> daySales;
    // Every purchase row of this search is held but those of this day and
    // before, which pages may still bring (none: every row is held).
    bool purchasesKnown = false;
    std::optional<QDate> purchasesOpenDay;
    bool operator==(const Selection&) const = default;
  };
  Selection select() const;
  // The list made off the UI thread has come: swapped in unless a newer one
  // is on its way.
  struct Made;
  void swapIn(int build, const std::shared_ptr<Made>& made);
  // Hands rows no longer held to the work pool, where they are freed.
  template <typename T>
  void releaseLater(T rows);
  // The entries the list shows, or will once the list on its way comes.
  int shownCount() const { return sources_.buildLater ? shownCount_ : state_.entryCount(); }
  void tell();
  // More sales pages may still reach into the period.
  bool needsMore() const;
  // More purchase pages may: only once rows of this search are held.
  bool purchasesNeedMore() const;
  // The next page of the kind that holds the list back the most (both when
  // they hold it back alike); true when a page of sales was read in place.
  bool advance(const QString& ownerId, int generation, int shownBefore, int salesPage = kPageSize);
  // Reads on until the list shows more than `shownBefore` entries, or, for a
  // period, until the whole period is read. Each page of sales it reads is
  // twice the last: a day of thousands of sales is read in a few pages, not
  // in a hundred that each walk the rows read before.
  void fill(const QString& ownerId, int generation, int shownBefore, int page = 2 * kPageSize);
  void askPurchasePage(const QString& ownerId, int generation, bool first, int shownBefore);
  // Asks cashMovementsLater; its answer replaces the movements held.
  void askCash(const QString& ownerId);
  void takeCash(const QString& ownerId, Result<QList<ActivityEntry>> rows, bool later);
  // The movements held that the list's kind and search show.
  QList<ActivityEntry> cashShown() const;
  // A read the list still waits for.
  bool reading() const { return purchasesPending_ || salesPending_ || cashPending_; }
  // Asks the sales total of the oldest day shown when it is not whole,
  // once for a load.
  void askDayTotal();
  QDateTime now() const;
  void setState(ActivityListState next);

  ActivitySources sources_;
  ActivityListState state_;
  // The last sales total read apart, and the last one asked (with the load
  // it was asked for).
  std::optional<std::pair<ActivityDayTotalQuery, qint64>> dayTotal_;
  std::optional<std::pair<ActivityDayTotalQuery, int>> dayTotalAsked_;
  QList<Transaction> sales_;
  // Their times, read once.
  QList<QDateTime> salesTimes_;
  QList<qint64> salesInstants_;
  // setLastInView's time, as milliseconds since the epoch.
  std::optional<qint64> lastInView_;
  // A page of sales is asked of the read worker and not yet here.
  bool salesPending_ = false;
  // The last page given to the work pool to join the rows held: an answer
  // of an older one is dropped.
  int salesMerges_ = 0;
  // sales_ are the last load's, kept (and the list as shown) until the first
  // page of this one comes.
  bool salesFresh_ = false;
  // The size of that first page: a reload meanwhile reads as far.
  int freshLimit_ = kPageSize;
  // The search the sales held were read for.
  QString salesQuery_;
  // A first page read elsewhere, for the load under way.
  std::optional<std::pair<ListQuery, Result<ActivitySalesPage>>> firstPage_;
  // The list made off the UI thread: the last one asked for (builds_), the
  // selection it was made from, whether it is still on its way, and the
  // entries it shows. Bumped whenever the rows held are replaced, not when
  // sales are added after them.
  int builds_ = 0;
  std::optional<Selection> built_;
  bool buildPending_ = false;
  // Rows changed while it was on its way: another list is to be made.
  bool buildAgain_ = false;
  int shownCount_ = 0;
  quint64 heldRevision_ = 0;
  // The purchase rows and cash movements of the load as entries, their times
  // read once and newest first: each page of sales walks only the ones it shows.
  QList<ActivityEntry> purchases_;
  // The owner and search purchases_ were read for; none when not read.
  std::optional<QPair<QString, QString>> purchasesFor_;
  bool purchasesPending_ = false;
  // Paged purchases: the rows of the order taken so far, whether more follow,
  // the last time read, and the ids held (a row moved by a new one is not
  // listed twice).
  int purchasesRead_ = 0;
  bool purchasesMore_ = false;
  QDateTime purchasesLast_;
  QSet<qint64> purchaseIds_;
  QList<ActivityEntry> cash_;
  // With cashMovementsLater: every movement of the account cashFor_ (none:
  // not read) as entries, and whether the last ask (cashAsks_) is still on its way.
  QList<ActivityEntry> cashHeld_;
  std::optional<QString> cashFor_;
  bool cashPending_ = false;
  int cashAsks_ = 0;
  bool morePages_ = false;
  int generation_ = 0;
  // While a purchase page's answer is taken: changes are told once, at its end.
  int quiet_ = 0;
  bool changedQuietly_ = false;
};

}  // namespace pos
