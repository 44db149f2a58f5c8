#pragma once
// The host's merge of pushed rows and the device's writes of pulled ones over
// the store file: the push plan (push_plan.h) written by PushRowStore.

#include <memory>

#include "lan/sync/lan_row_merge.h"

namespace pos {

class PushRowMerge : public LanRowMerge {
 public:
  PushApplyResult mergePush(AppDatabase& db, const PushSender& sender, const PushRequest& request,
                            const QDateTime& at, bool rowByRow) const override;
  std::unique_ptr<KeptState> keptState(AppDatabase& db) const override;
  PushApplyResult mergePushKept(KeptState* kept, AppDatabase& db, const PushSender& sender,
                                const PushRequest& request, const QDateTime& at, bool rowByRow) const override;
  bool isRowFault(const DatabaseException& e) const override;
  std::unique_ptr<PulledRowWriter> pulledRows(AppDatabase& db) const override;
};

// One for the whole program: it holds no state (what a connection keeps is
// its KeptState).
std::shared_ptr<const LanRowMerge> pushRowMerge();

}  // namespace pos
