/*
 * Hands the LAN subsystem the row merge and the store snapshot functions as callables, so it
 * reaches the code that knows the tables only through the composition.
 */
#include "sync/lan/wiring/lan_store_rows_wiring.h"

#include "sync/lan/store_snapshot.h"
#include "sync/lan/push_row_merge.h"
#include "lan/sync/wiring/lan_sync_wiring.h"
#include "lan/wiring/lan_wiring.h"
#include "shell/scope/app_scope.h"

namespace pos {

void installLanStoreRowsWiring(AppComposition& composition) {
  setLanRowMerge(composition, pushRowMerge());
  LanSnapshotSetup snapshots;
  snapshots.hostService = [](AppScope& scope, std::shared_ptr<const Clock> clock) {
    // Built from the scope it is given, so the service shares that scope's read worker.
    return std::make_shared<SnapshotHostService>(scope.readWorker(), std::move(clock));
  };
  snapshots.readHeader = [](const QByteArray& document) { return readSnapshotHeader(document); };
  snapshots.importOnWorker = [](const QString& databasePath, const QByteArray& document) {
    return importStoreSnapshotOnWorker(databasePath, document);
  };
  setLanSnapshots(composition, std::move(snapshots));
}

}  // namespace pos
