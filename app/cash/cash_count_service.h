#pragma once
// The counts that come with a change of user: at sign-in, at sign-out and at
// a user switch. A user who may sell is asked for the counted amount when the
// store's switch for that moment is on; when it is off an automatic count
// (the expected amount as counted) is recorded instead, so every change of
// user leaves a count. On a linked device one LAN sync with the host runs
// before a counted amount is recorded, waited for at most syncLimitMs; a
// count is recorded whatever the sync gave. UI thread only.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "cash/cash_count_repository.h"
#include "data/entities/session_state.h"
#include "users/cash_count_settings.h"

namespace pos {

// One exchange of a linked device with its host PC, given by the LAN
// subsystem. The program without it acts as a device with nothing pending.
class CashCountSync {
 public:
  virtual ~CashCountSync() = default;
  // Pushes this device's changes and pulls the host's; done(ok) once when it
  // ended (ok false on any error). A run already going is not started twice.
  virtual void syncNow(std::function<void(bool ok)> done) = 0;
  // Sales and change-log rows not yet pushed.
  virtual qint64 pendingSales() = 0;
  virtual qint64 pendingChanges() = 0;
};

struct CashCountOutcome {
  Result<CashCount> count = Failure(QStringLiteral("failed"));
  bool syncPending = false;
};

struct CashCountServiceDeps {
  CashCountRepositoryImpl* counts = nullptr;
  // The store profile's two switches; both off when it cannot be read.
  std::function<CashCountFlags(const QString& storeId)> loadFlags;
  // The stored store mode.
  std::function<AppMode()> storeMode;
  std::shared_ptr<CashCountSync> sync;
  // Starts the limit of the sync; fire runs when it is reached. Default: a
  // single-shot timer on the service.
  std::function<void(int ms, std::function<void()> fire)> startLimit;
  int syncLimitMs = 6000;
  // Reads the expected cash off the UI thread; empty: each count reads it in
  // its own transaction.
  ExpectedCashReader readExpected;
};

class CashCountService : public QObject {
  Q_OBJECT
 public:
  explicit CashCountService(CashCountServiceDeps deps, QObject* parent = nullptr);

  // After a sign-in: true when the user must count now (the switch is on);
  // false, after recording an automatic "login" count, when it is off; false
  // with nothing recorded for a session without a store account or a user
  // who may not sell.
  bool checkLoginCount(const SessionState& session);
  // The same at sign-out ("logout") or user switch ("switch").
  bool checkLogoutCount(const SessionState& session, const QString& kind);
  // The LAN sync first on a linked device, then the count; done gets the
  // created count (or its failure) and whether changes were still pending.
  // done may run before this returns.
  void recordCount(qint64 amount, const QString& kind, const QString& storeId,
                   std::function<void(CashCountOutcome)> done);
  // An automatic count; a failure is only logged. With readExpected it is
  // written once the read answered (after this returns).
  void recordAutoCount(const QString& storeId, const QString& kind);

 private:
  bool check(const SessionState& session, const QString& kind, bool login);
  // The count with its expected cash read by readExpected first (in place
  // without it); done gets the created count or its failure.
  void createCount(std::optional<qint64> counted, const QString& kind, const QString& storeId,
                   std::function<void(Result<CashCount>)> done);

  CashCountServiceDeps deps_;
};

}  // namespace pos
