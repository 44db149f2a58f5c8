#pragma once
// What the sales history shows of rows other subsystems keep: the cash
// drawer's movements and the purchases. The history owns these ports so it
// knows nothing of the subsystems above it; the cash and suppliers wirings each
// put their link into the app scope, and the history shows none while a link
// is absent.

#include <QList>
#include <functional>
#include <optional>

#include "data/result.h"
#include "sales/screens/activity_list_notifier.h"
#include "shell/scope/app_scope.h"

namespace pos {

// Whoever shows the rows hears through `watch` when rows read later from the
// cloud were merged (while the receiver lives; one registration per receiver).
using ActivityWatch = std::function<void(QObject* receiver, std::function<void()> onChanged)>;

struct CashActivityLink {
  // The store account's cash movements, as history rows.
  std::function<Result<QList<ActivityCashMovement>>(const QString& ownerId)> load;
  // The same read off the UI thread and made into the history's entries there
  // (activityCashEntries): reply runs later on the UI thread while receiver
  // lives, and a newer read for the same receiver drops the older one's
  // answer. Empty: load, at once.
  std::function<void(QObject* receiver, const QString& ownerId,
                     std::function<void(Result<QList<ActivityEntry>>)> reply)>
      loadLater;
  ActivityWatch watch;
};

struct PurchaseActivityLink {
  // The store account's purchases, returns to suppliers and supplier payments
  // that match the search (all when it is empty), as history rows.
  std::function<Result<QList<ActivityPurchaseRow>>(const QString& ownerId, const std::optional<QString>& search)> load;
  // The same rows a page at a time (ActivityPurchasePageQuery), read and made
  // into the history's entries off the UI thread (ActivityPurchasePager):
  // reply runs later on the UI thread while receiver lives, and a newer read
  // for the same receiver drops the older one's answer. Empty: load answers
  // the first page with every row, at once.
  std::function<void(QObject* receiver, const QString& ownerId, const std::optional<QString>& search,
                     const ActivityPurchasePageQuery& page, std::function<void(Result<ActivityPurchasePage>)> reply)>
      loadPageLater;
  ActivityWatch watch;
};

inline Result<QList<ActivityCashMovement>> readActivityCashMovements(AppScope& scope, const QString& ownerId,
                                                                     QObject* receiver = nullptr,
                                                                     std::function<void()> onChanged = {}) {
  const auto link = scope.find<CashActivityLink>();
  if (!link || !link->load) return Success(QList<ActivityCashMovement>());
  if (receiver && link->watch) link->watch(receiver, std::move(onChanged));
  return link->load(ownerId);
}

// readActivityCashMovements as entries, off the UI thread when the link can.
inline void readActivityCashEntriesLater(AppScope& scope, const QString& ownerId, QObject* receiver,
                                         std::function<void()> onChanged,
                                         std::function<void(Result<QList<ActivityEntry>>)> reply) {
  const auto link = scope.find<CashActivityLink>();
  if (link && link->loadLater) {
    if (receiver && link->watch) link->watch(receiver, std::move(onChanged));
    link->loadLater(receiver, ownerId, std::move(reply));
    return;
  }
  const auto rows = readActivityCashMovements(scope, ownerId, receiver, std::move(onChanged));
  if (rows.isFailure()) return reply(Failure(rows.error()));
  reply(Success(activityCashEntries(rows.data())));
}

inline Result<QList<ActivityPurchaseRow>> readActivityPurchases(AppScope& scope, const QString& ownerId,
                                                                const std::optional<QString>& search,
                                                                QObject* receiver = nullptr,
                                                                std::function<void()> onChanged = {}) {
  const auto link = scope.find<PurchaseActivityLink>();
  if (!link || !link->load) return Success(QList<ActivityPurchaseRow>());
  if (receiver && link->watch) link->watch(receiver, std::move(onChanged));
  return link->load(ownerId, search);
}

// One page of readActivityPurchases, off the UI thread when the link can;
// without pages the first page holds every row.
inline void readActivityPurchasePagesLater(AppScope& scope, const QString& ownerId,
                                           const std::optional<QString>& search, const ActivityPurchasePageQuery& page,
                                           QObject* receiver, std::function<void()> onChanged,
                                           std::function<void(Result<ActivityPurchasePage>)> reply) {
  const auto link = scope.find<PurchaseActivityLink>();
  if (link && link->loadPageLater) {
    if (receiver && link->watch) link->watch(receiver, std::move(onChanged));
    link->loadPageLater(receiver, ownerId, search, page, std::move(reply));
    return;
  }
  if (page.offset > 0) {
    reply(Success(ActivityPurchasePage{}));
    return;
  }
  const auto rows = readActivityPurchases(scope, ownerId, search, receiver, std::move(onChanged));
  if (rows.isFailure()) return reply(Failure(rows.error()));
  ActivityPurchasePage whole;
  whole.read = int(rows.data().size());
  whole.entries = activityPurchaseEntries(rows.data());
  reply(Success(std::move(whole)));
}

}  // namespace pos
