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

struct CashDrawerDeps {
  CashCountRepositoryImpl* counts = nullptr;
  ExpenseRepositoryImpl* expenses = nullptr;
  // The session's store account id; none while signed out.
  std::function<std::optional<QString>()> accountId;
  // Local time now; empty: the app clock.
  std::function<QDateTime()> now;
  // The expected cash read off the UI thread; empty: read in place.
  ExpectedCashReader readExpected;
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
  void finishLoad(const QString& account, Result<ExpectedCashBreakdown> breakdown);

  CashDrawerDeps deps_;
  CashDrawerState state_;
  quint64 loadSerial_ = 0;
};

}  // namespace pos
