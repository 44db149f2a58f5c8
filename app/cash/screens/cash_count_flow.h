#pragma once
// The count before a user leaves (sign-out "logout", user switch "switch"),
// and the count screen's recording: the dialog, the LAN sync, the count, the
// "cashSyncPending" warning and the result sheet. Everything continues in
// callbacks; nothing waits on a nested event loop.

#include <QPointer>
#include <QString>
#include <functional>

#include "cash/cash_count_service.h"
#include "data/entities/session_state.h"

class QWidget;

namespace pos {

struct CashCountFlowEnv {
  std::function<SessionState()> session;
  CashCountService* service = nullptr;
};

// Calls done(true) when the caller may go on (no store account, no count
// asked, a skip, a recorded count or a failed one) and done(false) when the
// user cancelled or the screen went away. done may run before this returns.
void askCountOnSignOut(QWidget* context, const CashCountFlowEnv& env, const QString& kind,
                       std::function<void(bool)> done);

// Records a counted amount and shows its outcome: the failure in the error
// message bar, else "cashSyncPending" when changes were still pending, then
// the result sheet (the expected amount to owners only). done(success) runs
// after the sheet closed (right away after a failure).
void recordCountAndShow(QWidget* context, const CashCountFlowEnv& env, qint64 amount, const QString& kind,
                        std::function<void(bool)> done);

// The count dialog whose saved amount is recorded while it stays open,
// "calculating" (the expected cash is read off the UI thread); once it closed
// the outcome shows as recordCountAndShow shows it. done gets none for
// cancel, -1 for skip, else whether the count was recorded (after its sheet).
void countInDialog(QWidget* context, const CashCountFlowEnv& env, const QString& title, const QString& kind,
                   std::function<void(std::optional<bool> recorded, bool skipped)> done);

}  // namespace pos
