#pragma once
// Local sellers of a cloud store kept the same on every device: each
// `LocalUser` row is the document "LocalUser/<user id>" (every column plus
// `createdById` = the store id, written whole, no server stamp).
// CloudSellerSync does the database work; CloudSellerWatcher runs it while a
// cloud session is open (listen, and push the change log every 3 s, the
// sends on a cloud worker).
//
// Only documents whose `createdById` AND `storeId` are the store account's
// ever write a local row: a document naming another store is passed over.
// UI thread only, but for sendChanges.

#include <QFuture>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "cloud/cloud_document_store.h"
#include "sync/cloud/sync_scheduler.h"
#include "data/platform/preferences_store.h"

namespace pos {

class AppDatabase;

inline const QString kLocalUserCollection = QStringLiteral("LocalUser");

// Rows (only the table's columns kept; those with an id inserted or
// replaced), then the deletions, in one transaction. UI thread; throws.
void upsertSellerRows(AppDatabase& db, const QList<RowMap>& rows, const QStringList& idsToDelete = {});

class CloudSellerSync {
 public:
  static constexpr int kTimeoutMs = 10000;

  CloudSellerSync(AppDatabase& db, CloudDocumentStore& store) : db_(db), store_(store) {}

  // "LocalUser" documents whose createdById is the store id.
  static CloudQuery query(const QString& storeId);
  // One read of the query, applied locally; the number of documents read.
  Result<int> pull(const QString& storeId);
  // The same in two halves: the read (any thread, the cloud only), then its
  // rows written here.
  struct Read {
    QList<RowMap> rows;
    int documents = 0;
  };
  static Result<Read> read(CloudDocumentStore& store, const QString& storeId);
  Result<int> apply(const Read& read);
  // pull() answered later: the read on a cloud worker, the rows written on
  // the thread of `context` while it lives.
  static QFuture<Result<int>> pullLater(AppDatabase& db, CloudDocumentStore& store, const QString& storeId,
                                        QObject* context);
  // Listens to the query; every snapshot that changes rows calls onChange.
  std::unique_ptr<ListenerRegistration> watch(const QString& storeId, std::function<void()> onChange,
                                              std::function<void(const Error&)> onError);
  // Rows (only the table's columns kept; those with an id inserted or
  // replaced), then the deletions, in one transaction. Throws.
  void upsertRows(const QList<RowMap>& rows, const QStringList& idsToDelete = {});
  // One LocalUser change of the change log, ready to send.
  struct Change {
    qint64 seq = 0;
    QString key;
    enum class Kind { set, remove, skip } kind = Kind::skip;  // skip: another store's row
    RowMap document;
  };
  // UI thread: the LocalUser changes after `cursor`, with their rows.
  Result<QList<Change>> changesAfter(const QString& storeId, qint64 cursor);
  // Any thread, the cloud only: sends the changes in order; the new cursor. A
  // delete that meets "not-found" or "permission-denied" is passed over;
  // other errors end the push (nothing of it is kept).
  static Result<qint64> sendChanges(CloudDocumentStore& store, const QList<Change>& changes, qint64 cursor);
  // The highest change-log sequence, 0 when empty.
  Result<qint64> highestChangeSeq();

  // The rows of the store among the documents (the mend above), and the ids
  // of documents to delete from removed changes.
  static QList<RowMap> rowsOfStore(const QList<DocumentSnapshot>& docs, const QString& storeId);

  CloudDocumentStore& store() const { return store_; }

 private:
  AppDatabase& db_;
  CloudDocumentStore& store_;
};

struct CloudSellerSyncStatus {
  bool active = false;
  std::optional<QString> error;
  bool operator==(const CloudSellerSyncStatus&) const = default;
};

class CloudSellerWatcher : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPushIntervalMs = 3000;

  // `onSellersChanged` runs after every applied cloud change
  // (SessionController::refreshOnCloudSellerChange in the app).
  CloudSellerWatcher(std::shared_ptr<CloudSellerSync> sync, PreferencesStore& preferences, SyncScheduler& scheduler,
                     std::function<void()> onSellersChanged, QObject* parent = nullptr);
  ~CloudSellerWatcher() override;

  // Stops, then starts for `storeId` when it differs from the running one.
  void follow(const std::optional<QString>& storeId);
  void start(const QString& storeId);
  void stop();
  // One push tick (the timer runs it every 3 s): the changes are read here,
  // sent on a cloud worker, and the cursor moves when the cloud took them.
  void pushTick();
  bool isPushing() const { return pushing_; }

  const CloudSellerSyncStatus& status() const { return status_; }
  std::optional<QString> storeId() const { return storeId_; }
  static QString cursorKey(const QString& storeId) {
    return QStringLiteral("cloud.users.") + storeId + QStringLiteral(".pushed");
  }

 signals:
  void statusChanged();

 private:
  void setStatus(CloudSellerSyncStatus status);

  std::shared_ptr<CloudSellerSync> sync_;
  PreferencesStore& preferences_;
  SyncScheduler& scheduler_;
  std::function<void()> onSellersChanged_;
  std::optional<QString> storeId_;
  std::unique_ptr<ListenerRegistration> subscription_;
  SyncScheduler::Handle timer_ = 0;
  bool pushing_ = false;
  CloudSellerSyncStatus status_;
};

}  // namespace pos
