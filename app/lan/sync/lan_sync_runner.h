#pragma once
// One exchange of a linked device with its host: push the local changes in
// batches of 2000 (each acknowledged batch saves the cursor, then trims the
// log), then pull the host's pages and apply them. A device whose change
// numbers started again below what the host has seen (its database was
// recreated, or it was linked again with a snapshot) first learns the host's
// position with an empty push and moves its unsent changes above it, so the
// host never skips a new sale as already applied. UI thread only.

#include <QFuture>
#include <QObject>
#include <functional>
#include <memory>

#include "data/platform/clock.h"
#include "data/platform/preferences_store.h"
#include "data/result.h"
#include "lan/lan_records.h"
#include "lan/sync/lan_sync_requests.h"
#include "lan/sync/sync_change_log.h"

namespace pos {

class OwnerPermitStore;

struct SyncRunResult {
  qint64 pushedCount = 0;
  int pulledApplied = 0;
  bool permitRevoked = false;
  bool renumbered = false;
};

// The next run checks the host's position for this store first (a link that
// imported a snapshot calls it).
Result<Unit> markSyncPositionUnknown(PreferencesStore& preferences, const QString& storeId);
bool isSyncPositionUnknown(const PreferencesStore& preferences, const QString& storeId);

class LanSyncRunner : public QObject {
  Q_OBJECT
 public:
  LanSyncRunner(std::shared_ptr<SyncChangeLog> log, std::shared_ptr<LanClient> records,
                std::shared_ptr<OwnerPermitStore> permits, LanSyncTransport send,
                std::shared_ptr<const Clock> clock = {}, QObject* parent = nullptr);

  // Failures: LanException errors of the requests, unauthorized "relink for
  // encryption" for a link without fingerprint, database errors.
  QFuture<Result<SyncRunResult>> run(const HostLink& link);

 private:
  std::shared_ptr<SyncChangeLog> log_;
  std::shared_ptr<LanClient> records_;
  std::shared_ptr<OwnerPermitStore> permits_;
  LanSyncTransport send_;
  std::shared_ptr<const Clock> clock_;
};

}  // namespace pos
