#pragma once
// Connects the cash drawer to the running application: its repositories and
// the count service live in the app scope; the count at sign-in is the
// session's checkLoginCount port; sign-out and user switch ask for the count
// first; "/cash-count" and "/cash-drawer" are registered; the sales history
// reads the cash movements. UI thread only.

#include <QFuture>
#include <functional>
#include <memory>

#include "cash/cash_count_repository.h"
#include "data/entities/session_state.h"

namespace pos {

class AppComposition;
class AppScope;
class CashCountLocalDataSource;
class CashCountRepositoryImpl;
class CashCountService;
class CashCountSettings;
class CashCountSync;
class ExpenseLocalDataSource;
class ExpenseRepositoryImpl;

struct CashServices {
  std::unique_ptr<ExpenseLocalDataSource> expenseLocal;
  std::unique_ptr<ExpenseRepositoryImpl> expenses;
  std::unique_ptr<CashCountLocalDataSource> countLocal;
  std::unique_ptr<CashCountRepositoryImpl> counts;
  std::unique_ptr<CashCountSettings> settings;
  std::unique_ptr<CashCountService> service;
  // The expected cash read on the scope's read worker.
  ExpectedCashReader readExpected;
  ~CashServices();
};

struct CashWiringOptions {
  // The LAN sync before a count on a linked device; none: no sync runs.
  std::shared_ptr<CashCountSync> sync;
};

// The scope's cash objects, made on first read.
CashServices& cashServices(AppScope& scope);

// The session's check at sign-in for this scope (SessionPorts::checkLoginCount).
std::function<QFuture<bool>(const SessionState&)> cashLoginCountCheck(AppScope& scope);

// Registers the pages, the sign-out and user-switch counts and the history's
// movements. Call once after installUsersWiring; calling again replaces the options.
void installCashWiring(AppComposition& composition, CashWiringOptions options = {});
void registerCashScreens(AppComposition& composition);

}  // namespace pos
