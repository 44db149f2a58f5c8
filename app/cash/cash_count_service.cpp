/*
 * Decides whether the drawer must be counted at sign-in or sign-out and records the counts, typed
 * or automatic. Both kinds go through createCount, which has the expected cash read beforehand
 * where it can; recordCount first runs a LAN sync with a time limit when the store is linked.
 * Results arrive through callbacks, which may run before the call returns or later, when the
 * service may be gone.
 */
#include "cash/cash_count_service.h"

#include <QPointer>
#include <QTimer>

#include "data/platform/log.h"

namespace pos {

CashCountService::CashCountService(CashCountServiceDeps deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)) {
  if (!deps_.startLimit) {
    // The timer is tied to this object, so it does not fire once the service is destroyed.
    deps_.startLimit = [this](int ms, std::function<void()> fire) { QTimer::singleShot(ms, this, std::move(fire)); };
  }
}

bool CashCountService::check(const SessionState& session, const QString& kind, bool login) {
  // Without a store account, or without the right to sell, nothing is asked and no automatic count
  // is recorded either.
  if (!session.user || session.user->id.isEmpty() || !session.canSell()) return false;
  const QString storeId = session.user->id;
  const CashCountFlags flags = deps_.loadFlags ? deps_.loadFlags(storeId) : CashCountFlags{};
  const bool asked = login ? flags.onLogin : flags.onLogout;
  // Returning true leaves the counting to the caller; only when it is not asked does the service
  // record a count itself.
  if (!asked) recordAutoCount(storeId, kind);
  const QString who = session.localUser ? session.localUser->displayLabel() : QString();
  writeLog(LogLevel::warning,
           (login ? who + QStringLiteral(": ") : who + QLatin1Char(' ') + kind + QStringLiteral(": ")) +
               (asked ? QStringLiteral("count asked") : QStringLiteral("auto")));
  return asked;
}

bool CashCountService::checkLoginCount(const SessionState& session) {
  return check(session, QStringLiteral("login"), true);
}

bool CashCountService::checkLogoutCount(const SessionState& session, const QString& kind) {
  return check(session, kind, false);
}

void CashCountService::createCount(std::optional<qint64> counted, const QString& kind, const QString& storeId,
                                   std::function<void(Result<CashCount>)> done) {
  if (!deps_.counts) return done(Failure(QStringLiteral("failed")));
  std::optional<CashCountChangeMark> mark;
  if (deps_.readExpected) {
    try {
      // Taken before the read is requested. Taken afterwards, it could already cover a commit the
      // read had missed, and the outdated breakdown would be accepted.
      mark = deps_.counts->local().changeMark();
    } catch (...) {
      writeLog(LogLevel::warning, QStringLiteral("cash count: ") + Error::fromCurrentException().toString());
    }
  }
  // No reader, or no mark because taking it failed: the count reads the expected cash inside its
  // own transaction.
  if (!mark) return done(CreateCashCount(*deps_.counts).call(counted, kind, std::nullopt, storeId));
  QPointer<CashCountService> self(this);
  deps_.readExpected(this, storeId, [self, counted, kind, storeId, mark, done](Result<ExpectedCashBreakdown> read) {
    // The service may have been destroyed while the read was running, so it is checked before its
    // members are touched.
    if (!self || !self->deps_.counts) return done(Failure(QStringLiteral("failed")));
    // A failed read leaves the count to read in place.
    std::optional<ExpectedCashSnapshot> snapshot;
    if (read.isSuccess()) snapshot = ExpectedCashSnapshot{read.data(), *mark};
    done(CreateCashCount(*self->deps_.counts).call(counted, kind, storeId, snapshot));
  });
}

void CashCountService::recordAutoCount(const QString& storeId, const QString& kind) {
  createCount(std::nullopt, kind, storeId, [](Result<CashCount> made) {
    if (made.isFailure())
      writeLog(LogLevel::warning, QStringLiteral("automatic cash count: ") + made.error().toString());
  });
}

void CashCountService::recordCount(qint64 amount, const QString& kind, const QString& storeId,
                                   std::function<void(CashCountOutcome)> done) {
  QPointer<CashCountService> self(this);
  // After the sync, so the expected cash includes what it brought.
  auto finish = [self, amount, kind, storeId, done](bool pending) {
    // The caller still gets its answer when the service is gone, but no count is made.
    if (!self) {
      CashCountOutcome out;
      out.syncPending = pending;
      if (done) done(out);
      return;
    }
    self->createCount(amount, kind, storeId, [pending, done](Result<CashCount> made) {
      CashCountOutcome out;
      out.syncPending = pending;
      out.count = std::move(made);
      if (done) done(out);
    });
  };
  const bool linked = deps_.storeMode && deps_.storeMode() == AppMode::linked;
  if (!linked || !deps_.sync) {
    finish(false);
    return;
  }
  // Whichever ends first, the sync or its limit, records the count; the
  // other finds it done. A sync that ran out of time is not stopped.
  auto settled = std::make_shared<bool>(false);
  // The callback below holds this copy too, so the sync object stays alive until it has answered
  // and its pending numbers can be read.
  std::shared_ptr<CashCountSync> sync = deps_.sync;
  // Both callbacks share the flag, and the first to set it calls finish; without it a late sync
  // would record the same count twice.
  deps_.startLimit(deps_.syncLimitMs, [settled, finish] {
    if (*settled) return;
    *settled = true;
    writeLog(LogLevel::warning, QStringLiteral("cash count: LAN sync did not answer in time"));
    finish(true);
  });
  sync->syncNow([settled, finish, sync](bool ok) {
    if (*settled) return;
    *settled = true;
    if (!ok) writeLog(LogLevel::warning, QStringLiteral("cash count: LAN sync failed"));
    // A successful sync can still leave rows waiting: with 2 pending sales the outcome says
    // pending although ok is true.
    const bool pending = !ok || sync->pendingSales() > 0 || sync->pendingChanges() > 0;
    finish(pending);
  });
}

}  // namespace pos
