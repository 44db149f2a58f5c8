#pragma once
// The state behind the cash drawer page, made with the page and released
// with it: the expected cash of the store account since its last count, the
// counts and cash movements of the chosen period and local user, and the
// users the filter offers. It also carries the drawer's writes. Reads and
// writes go through the cash repositories only; the expected cash may be read
// on the read worker, and an answer of an overtaken load is dropped. UI
// thread only.

#include <QDateTime>
#include <QList>
#include <QObject>
#include <functional>
#include <optional>

#include "cash/cash_count_repository.h"
#include "cash/expense_repository.h"
#include "sales/screens/activity_list_notifier.h"

namespace pos {

struct CashDrawerUser {
  QString id;
  QString name;
  bool operator==(const CashDrawerUser&) const = default;
};

struct CashDrawerState {
  std::optional<ExpectedCashBreakdown> breakdown;
  QList<Expense> movements;
  QList<CashCount> counts;  // at most kCountLimit, newest first
  QList<CashDrawerUser> users;
  ActivityPeriod period = ActivityPeriod::today;
  std::optional<QString> userFilter;
  bool loading = true;
  bool busy = false;
  std::optional<QString> error;
  bool operator==(const CashDrawerState&) const = default;
};

// The users of the filter: every actor of the movements, then of the counts,
// by user id (a later name wins, the first place stays), sorted by name in
// code-unit order. Rows without a user id are skipped.
QList<CashDrawerUser> collectDrawerUsers(const QList<Expense>& movements, const QList<CashCount>& counts);

// One load of the drawer: the store account, the counts since (timestamp
// text; none: all) of the user (none: everyone), at most limit of them.
struct CashDrawerQuery {
  QString accountId;
  std::optional<QString> since;
  std::optional<QString> userId;
  int limit = 0;
};

// What one load reads: the expected cash now, the counts asked for, and the
// account's local movements.
struct CashDrawerRead {
  ExpectedCashBreakdown breakdown;
  Result<QList<CashCountModel>> counts = Failure(QStringLiteral("not read"));
  Result<QList<ExpenseModel>> expenses = Failure(QStringLiteral("not read"));
};

// Throws when the expected cash cannot be read. Any thread, on its own connection.
CashDrawerRead readCashDrawer(AppDatabase& db, const CashDrawerQuery& query);

// Reads a load off the UI thread (the read worker) and answers on the UI
// thread while receiver lives.
using CashDrawerReader = std::function<void(QObject* receiver, const CashDrawerQuery& query,
                                            std::function<void(Result<CashDrawerRead>)> done)>;

struct CashDrawerDeps {
  CashCountRepositoryImpl* counts = nullptr;
  ExpenseRepositoryImpl* expenses = nullptr;
  // The session's store account id; none while signed out.
  std::function<std::optional<QString>()> accountId;
  // Local time now; empty: the app clock.
  std::function<QDateTime()> now;
  // The expected cash read off the UI thread; empty: read in place.
  ExpectedCashReader readExpected;
  // The whole load read off the UI thread; when set, readExpected is not used.
  CashDrawerReader readDrawer;
};

class CashDrawerNotifier : public QObject {
  Q_OBJECT
 public:
  static constexpr int kCountLimit = 200;
  // Starts loading on the next turn of the event loop.
  explicit CashDrawerNotifier(CashDrawerDeps deps, QObject* parent = nullptr);

  const CashDrawerState& state() const { return state_; }

  void load();
  // Each does nothing when the value is already chosen; otherwise loads.
  void setPeriod(ActivityPeriod period);
  void setUserFilter(const std::optional<QString>& userId);

  // A new movement when existing is none; an edit keeps its createdAt and
  // actor. Reloads on success.
  Result<Unit> saveMovement(qint64 amount, const std::optional<QString>& category,
                            const std::optional<Expense>& existing, const QString& kind,
                            const std::optional<QString>& notes);
  Result<Unit> deleteMovement(qint64 id);
  Result<CashCount> recordManualCount(qint64 counted);
  // The breakdown up to the count's time (the count itself excluded).
  Result<ExpectedCashBreakdown> expectedAtCount(const CashCount& count);

 signals:
  void changed();

 private:
  void setState(CashDrawerState next);
  void setBusy(bool busy);
  QDateTime now() const;
  void finishLoad(const CashDrawerQuery& query, const std::optional<QDateTime>& start,
                  const Result<ExpectedCashBreakdown>& breakdown, const Result<QList<CashCount>>& counts,
                  const Result<QList<Expense>>& expenses);
  // The counts and movements read here after the expected cash.
  void finishInPlace(const CashDrawerQuery& query, const std::optional<QDateTime>& start,
                     const Result<ExpectedCashBreakdown>& breakdown);

  CashDrawerDeps deps_;
  CashDrawerState state_;
  quint64 loadSerial_ = 0;
};

}  // namespace pos
