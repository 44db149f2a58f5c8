/*
 * Carries a drawer count from the entered amount to its recorded result, and uses it to decide
 * whether a sign-out may go on. The session is read once at the start of each entry function,
 * while recording answers through callbacks, so the page and the dialog's service are held in
 * QPointers. When the dialog is used, its recorder stores the result and its close callback shows
 * it.
 */
#include "cash/screens/cash_count_flow.h"

#include <QWidget>

#include "cash/screens/cash_count_dialog.h"
#include "cash/screens/cash_count_result_sheet.h"
#include "cash/screens/cash_screen_parts.h"
#include "shell/feedback/user_feedback.h"
#include "shell/i18n/translate.h"

namespace pos {

namespace {

// Failure gives done(false) and no sheet. A pending sync only adds a message: the count still goes
// on to done(true), at once if the page is gone, otherwise from the sheet's callback.
void showOutcome(QPointer<QWidget> page, bool owner, const CashCountOutcome& out, std::function<void(bool)> done) {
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
}

}  // namespace

void recordCountAndShow(QWidget* context, const CashCountFlowEnv& env, qint64 amount, const QString& kind,
                        std::function<void(bool)> done) {
  const SessionState session = env.session ? env.session() : SessionState{};
  if (!session.user || !env.service) {
    if (done) done(false);
    return;
  }
  QPointer<QWidget> page(context);
  const bool owner = session.isOwner();
  env.service->recordCount(amount, kind, session.user->id,
                           [page, owner, done](CashCountOutcome out) { showOutcome(page, owner, out, done); });
}

// done gets (none, false) for cancel, (none, true) for skip, and (true or false, false) once
// recording was tried. It is called untested, so it must not be empty.
void countInDialog(QWidget* context, const CashCountFlowEnv& env, const QString& title, const QString& kind,
                   std::function<void(std::optional<bool> recorded, bool skipped)> done) {
  const SessionState session = env.session ? env.session() : SessionState{};
  if (!session.user || !env.service) return done(std::nullopt, false);
  QPointer<QWidget> page(context);
  const bool owner = session.isOwner();
  const QString storeId = session.user->id;
  QPointer<CashCountService> service(env.service);
  // Shared by both callbacks, which outlive this function. The recorder fills it before calling
  // finished(), because that closes the dialog and runs the callback that reads it.
  auto outcome = std::make_shared<std::optional<CashCountOutcome>>();
  // The owner flag is passed as allowSkip, so only an owner gets the skip button.
  showCashCountDialog(
      context, title, owner,
      [page, owner, outcome, done](std::optional<qint64> amount) {
        if (!amount) return done(std::nullopt, false);
        if (*amount < 0 || !*outcome) return done(std::nullopt, *amount < 0);
        showOutcome(page, owner, **outcome, [done](bool ok) { done(ok, false); });
      },
      [service, kind, storeId, outcome](qint64 amount, std::function<void()> finished) {
        // The service may have gone while the dialog was open; finished() must run even then, or
        // the dialog would stay locked.
        if (!service) {
          CashCountOutcome failed;
          *outcome = failed;
          return finished();
        }
        service->recordCount(amount, kind, storeId, [outcome, finished](CashCountOutcome out) {
          *outcome = std::move(out);
          finished();
        });
      });
}

// done(true) lets the sign-out go on: no user or service, no count asked for, a skip, or a
// recording that was tried. Cancel gives false, as does a required count without a widget to show
// it over.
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
  // The user leaves after the count, also when recording it failed.
  countInDialog(context, env, translate(QStringLiteral("cashCountLogoutTitle")), kind,
                [done](std::optional<bool> recorded, bool skipped) { done(recorded.has_value() || skipped); });
}

}  // namespace pos
