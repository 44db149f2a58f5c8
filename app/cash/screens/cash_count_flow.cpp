#include "cash/screens/cash_count_flow.h"

#include <QWidget>

#include "cash/screens/cash_count_dialog.h"
#include "cash/screens/cash_count_result_sheet.h"
#include "cash/screens/cash_screen_parts.h"
#include "shell/feedback/user_feedback.h"
#include "shell/i18n/translate.h"

namespace pos {

void recordCountAndShow(QWidget* context, const CashCountFlowEnv& env, qint64 amount, const QString& kind,
                        std::function<void(bool)> done) {
  const SessionState session = env.session ? env.session() : SessionState{};
  if (!session.user || !env.service) {
    if (done) done(false);
    return;
  }
  QPointer<QWidget> page(context);
  const bool owner = session.isOwner();
  env.service->recordCount(amount, kind, session.user->id, [page, owner, done](CashCountOutcome out) {
    if (out.count.isFailure()) {
      showErrorSnackBar(cashFailedText(out.count.error()));
      if (done) done(false);
      return;
    }
    if (out.syncPending) showErrorSnackBar(translate(QStringLiteral("cashSyncPending")));
    if (!page) {
      if (done) done(true);
      return;
    }
    showCashCountResultSheet(page, out.count.data(), owner, std::nullopt, [done] {
      if (done) done(true);
    });
  });
}

void askCountOnSignOut(QWidget* context, const CashCountFlowEnv& env, const QString& kind,
                       std::function<void(bool)> done) {
  const SessionState session = env.session ? env.session() : SessionState{};
  if (!session.user || !env.service) {
    done(true);
    return;
  }
  if (!env.service->checkLogoutCount(session, kind)) {
    done(true);
    return;
  }
  if (!context) {
    done(false);
    return;
  }
  QPointer<QWidget> page(context);
  showCashCountDialog(context, translate(QStringLiteral("cashCountLogoutTitle")), session.isOwner(),
                      [page, env, kind, done](std::optional<qint64> amount) {
                        if (!amount) return done(false);
                        if (*amount < 0) return done(true);
                        // The user leaves after the count, also when recording it failed.
                        recordCountAndShow(page, env, *amount, kind, [done](bool) { done(true); });
                      });
}

}  // namespace pos
