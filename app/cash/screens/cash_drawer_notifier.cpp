/*
 * Loads the cash drawer's figures and carries out its writes, publishing results as one state
 * value through changed(). A load takes the period and user from the state, reads the expected
 * cash, the counts and the movements by one of three routes, and ends in finishLoad. A serial
 * number lets only the newest load's answer through. Successful writes start a new load instead of
 * editing the lists, so the figures come from the repositories again.
 */
#include "cash/screens/cash_drawer_notifier.h"

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <algorithm>

#include "data/platform/clock.h"
#include "data/platform/log.h"
#include "data/row_keys.h"
#include "shell/i18n/failure_text.h"

namespace pos {

// Reads in a fixed order and stops early: a failed expected cash throws, and after failed counts
// the movements keep their "not read" failure. Movements are read for the whole account, since
// finishLoad narrows them later and also takes the filter's users from them.
CashDrawerRead readCashDrawer(AppDatabase& db, const CashDrawerQuery& query) {
  CashCountLocalDataSource counts(db);
  CashDrawerRead read;
  read.breakdown = counts.expectedOrThrow(query.accountId, std::nullopt);
  read.counts = counts.getCounts(query.accountId, query.since, query.userId, query.limit, std::nullopt);
  if (read.counts.isSuccess()) read.expenses = ExpenseLocalDataSource(db).getByUser(query.accountId);
  return read;
}

QList<CashDrawerUser> collectDrawerUsers(const QList<Expense>& movements, const QList<CashCount>& counts) {
  QList<CashDrawerUser> users;
  // Maps a user id to an index in users. An index stays valid when append moves the list's
  // storage, which a pointer would not.
  QHash<QString, int> at;
  auto add = [&](const std::optional<ActorStamp>& actor) {
    if (!actor || !actor->userId) return;
    const QString& id = *actor->userId;
    const QString name = actor->userName.value_or(id);
    const auto it = at.constFind(id);
    if (it != at.constEnd()) {
      // With movements by u1 "Ana" and u2 "Bo" and then a count by u1 "Zed", u1 is renamed in
      // place and the sorted result is Bo, Zed.
      users[*it].name = name;
      return;
    }
    at.insert(id, users.size());
    users.append(CashDrawerUser{id, name});
  };
  for (const auto& m : movements) add(m.actor);
  for (const auto& c : counts) add(c.actor);
  // The stable sort keeps users with equal names in the order they were first seen.
  std::stable_sort(users.begin(), users.end(),
                   [](const CashDrawerUser& a, const CashDrawerUser& b) { return a.name < b.name; });
  return users;
}

CashDrawerNotifier::CashDrawerNotifier(CashDrawerDeps deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {
  // The cloud's movements come after the local ones: the drawer shows them when they are merged.
  if (deps_.expenses) deps_.expenses->cloudRefresh().listen(this, [this] { load(); });
  // The delay gives the creator time to connect to changed() before the first load. With this
  // object as receiver, the call is dropped if the notifier is destroyed before then.
  QTimer::singleShot(0, this, &CashDrawerNotifier::load);
}

QDateTime CashDrawerNotifier::now() const { return deps_.now ? deps_.now() : appClock().nowLocal(); }

// An equal state emits nothing, so callers can build a full copy and pass it on without causing
// needless redraws.
void CashDrawerNotifier::setState(CashDrawerState next) {
  if (next == state_) return;
  state_ = std::move(next);
  emit changed();
}

void CashDrawerNotifier::setBusy(bool busy) {
  CashDrawerState s = state_;
  s.busy = busy;
  setState(s);
}

// Picks the route by what deps_ offers: the whole load through readDrawer, only the expected cash
// through readExpected, or everything in place. Old figures stay in the state while loading is
// set, so the page can keep showing them.
void CashDrawerNotifier::load() {
  const auto account = deps_.accountId ? deps_.accountId() : std::nullopt;
  if (!account || !deps_.counts || !deps_.expenses) return;
  {
    CashDrawerState s = state_;
    s.loading = true;
    s.error.reset();
    setState(s);
  }
  // Each load takes a new number. If load 4 is still reading when a filter change starts load 5,
  // the answer to 4 finds loadSerial_ at 5 and is dropped, whichever comes back first.
  const quint64 serial = ++loadSerial_;
  const std::optional<QDateTime> start = activityPeriodStart(state_.period, now());
  CashDrawerQuery query;
  query.accountId = *account;
  // A period without a start leaves since empty, which asks for counts of any age.
  if (start) query.since = timestampText(*start);
  query.userId = state_.userFilter;
  query.limit = kCountLimit;
  QPointer<CashDrawerNotifier> self(this);
  if (deps_.readDrawer) {
    deps_.readDrawer(this, query, [self, serial, query, start](Result<CashDrawerRead> read) {
      if (!self || serial != self->loadSerial_) return;
      // Fills the results that were not reached. finishLoad reports the first failure in the order
      // breakdown, counts, movements, so the real error comes before this placeholder and is the
      // one shown.
      const Result<QList<CashCount>> skipped(Failure(QStringLiteral("skipped")));
      if (read.isFailure()) {
        self->finishLoad(query, start, Failure(read.error()), skipped,
                         Result<QList<Expense>>(Failure(skipped.error())));
        return;
      }
      const CashDrawerRead& r = read.data();
      Result<QList<CashCount>> counts = skipped;
      if (r.counts.isSuccess()) {
        QList<CashCount> out;
        out.reserve(r.counts.data().size());
        for (const auto& m : r.counts.data()) out.append(CashCount::fromModel(m));
        counts = Success(out);
      } else {
        counts = Failure(r.counts.error());
      }
      // The worker hands back plain models; turning them into counts and movements happens here,
      // in the answer on the UI thread, where the repository is used.
      const Result<QList<Expense>> expenses = counts.isSuccess()
                                                  ? takeExpenses(*self->deps_.expenses, query.accountId, r.expenses)
                                                  : Result<QList<Expense>>(Failure(skipped.error()));
      self->finishLoad(query, start, Success(r.breakdown), counts, expenses);
    });
    return;
  }
  if (!deps_.readExpected) return finishInPlace(query, start, GetExpectedCash(*deps_.counts).call(*account));
  deps_.readExpected(this, query.accountId, [self, serial, query, start](Result<ExpectedCashBreakdown> breakdown) {
    if (!self || serial != self->loadSerial_) return;
    self->finishInPlace(query, start, breakdown);
  });
}

// Reads counts and movements on the calling thread, each only if the step before succeeded. The
// query is the one captured when the load began, so the expected cash and the lists belong to the
// same account.
void CashDrawerNotifier::finishInPlace(const CashDrawerQuery& query, const std::optional<QDateTime>& start,
                                       const Result<ExpectedCashBreakdown>& breakdown) {
  const auto counts =
      breakdown.isSuccess()
          ? GetCashCounts(*deps_.counts).call(query.since, query.limit, std::nullopt, query.accountId, query.userId)
          : Result<QList<CashCount>>(Failure(QStringLiteral("skipped")));
  const auto expenses = breakdown.isSuccess() && counts.isSuccess()
                            ? loadExpenses(*deps_.expenses, query.accountId)
                            : Result<QList<Expense>>(Failure(QStringLiteral("skipped")));
  finishLoad(query, start, breakdown, counts, expenses);
}

void CashDrawerNotifier::finishLoad(const CashDrawerQuery& query, const std::optional<QDateTime>& start,
                                    const Result<ExpectedCashBreakdown>& breakdown,
                                    const Result<QList<CashCount>>& counts, const Result<QList<Expense>>& expenses) {
  const auto& userFilter = query.userId;
  CashDrawerState s = state_;
  s.loading = false;
  // A failure changes only loading and error, so the last good figures and lists stay in the
  // state. The error is cleared when the next load begins.
  if (breakdown.isFailure() || counts.isFailure() || expenses.isFailure()) {
    const Error e = breakdown.isFailure() ? breakdown.error() : counts.isFailure() ? counts.error() : expenses.error();
    writeLog(LogLevel::warning, QStringLiteral("cash drawer load: ") + e.toString());
    s.error = failureSentenceKeyOr(e, "somethingWentWrongTryLater", QStringLiteral("cash drawer"));
    setState(s);
    return;
  }
  QList<Expense> movements;
  for (const auto& m : expenses.data()) {
    // A movement exactly at the period's start is kept; only earlier ones are left out. With a
    // user chosen, movements without an actor or user id are left out too.
    if (start && activityTime(m.createdAt) < *start) continue;
    if (userFilter && (!m.actor || m.actor->userId != *userFilter)) continue;
    movements.append(m);
  }
  s.breakdown = breakdown.data();
  s.counts = counts.data();
  s.movements = movements;
  // Uses the unfiltered movements, so choosing one user does not remove the other people who made
  // movements from the filter. The counts have already been narrowed by the query.
  s.users = collectDrawerUsers(expenses.data(), counts.data());
  setState(s);
}

// The new period is stored before loading because load() reads it from the state. It also lets the
// page show the choice at once, ahead of the figures.
void CashDrawerNotifier::setPeriod(ActivityPeriod period) {
  if (period == state_.period) return;
  CashDrawerState s = state_;
  s.period = period;
  setState(s);
  load();
}

void CashDrawerNotifier::setUserFilter(const std::optional<QString>& userId) {
  if (userId == state_.userFilter) return;
  CashDrawerState s = state_;
  s.userFilter = userId;
  setState(s);
  load();
}

// Builds the full movement and creates or updates it in place, with busy set around the write. The
// account is checked first, so a signed-out call returns without touching the state.
Result<Unit> CashDrawerNotifier::saveMovement(qint64 amount, const std::optional<QString>& category,
                                              const std::optional<Expense>& existing, const QString& kind,
                                              const std::optional<QString>& notes) {
  const auto account = deps_.accountId ? deps_.accountId() : std::nullopt;
  if (!account) return Failure(Error::of(AccessError::unauthenticated));
  setBusy(true);
  const QString stamp = syncedNowText();
  Expense e;
  // A new movement has no id or actor here, while an edit carries both over. updatedAt takes the
  // current stamp in both cases, and createdAt takes it when there is no earlier value to keep.
  e.id = existing ? existing->id : std::nullopt;
  e.createdById = *account;
  e.amount = amount;
  e.kind = kind;
  e.category = category;
  e.notes = notes;
  e.createdAt = existing && existing->createdAt ? existing->createdAt : std::optional<QString>(stamp);
  e.updatedAt = stamp;
  e.actor = existing ? existing->actor : std::nullopt;
  Result<Unit> result = Success();
  if (existing) {
    result = UpdateExpense(*deps_.expenses).call(e);
  } else {
    const auto made = CreateExpense(*deps_.expenses).call(e);
    if (made.isFailure()) result = Failure(made.error());
  }
  writeLog(LogLevel::warning,
           QStringList{kind, QString::number(amount), category.value_or(QString()), notes.value_or(QString()),
                       result.isSuccess() ? QStringLiteral("saved") : result.error().toString()}
               .join(QLatin1Char(' ')));
  setBusy(false);
  // The reload runs only after a success and after busy is cleared. When reading happens off the
  // UI thread, the result is returned before the new figures arrive.
  if (result.isSuccess()) load();
  return result;
}

Result<Unit> CashDrawerNotifier::deleteMovement(qint64 id) {
  setBusy(true);
  const auto result = DeleteExpense(*deps_.expenses).call(id);
  writeLog(LogLevel::warning, QString::number(id) + QLatin1Char(' ') +
                                  (result.isSuccess() ? QStringLiteral("deleted") : result.error().toString()));
  setBusy(false);
  if (result.isSuccess()) load();
  return result;
}

// Records the count under the kind "manual" and returns it so the caller can show its outcome. The
// reload matters here because a new count becomes the opening amount for the expected cash.
Result<CashCount> CashDrawerNotifier::recordManualCount(qint64 counted) {
  const auto account = deps_.accountId ? deps_.accountId() : std::nullopt;
  if (!account) return Failure(Error::of(AccessError::unauthenticated));
  setBusy(true);
  const auto made = CreateCashCount(*deps_.counts).call(counted, QStringLiteral("manual"), std::nullopt, *account);
  setBusy(false);
  if (made.isSuccess()) load();
  return made;
}

Result<ExpectedCashBreakdown> CashDrawerNotifier::expectedAtCount(const CashCount& count) {
  const auto account = deps_.accountId ? deps_.accountId() : std::nullopt;
  // A count without a time is refused, because leaving out the time limit asks for the expected
  // cash as of now, as load() does.
  if (!account || !count.createdAt) return Failure(Error::of(AccessError::unauthenticated));
  return GetExpectedCash(*deps_.counts).call(*account, count.createdAt);
}

}  // namespace pos
