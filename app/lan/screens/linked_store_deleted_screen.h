#pragma once
// The page a linked device stays on once the computer deleted its store while
// the device still held unsent work: selling is stopped; the owner exports
// what the device holds, then deletes the store from it after typing its
// name. UI thread only; nothing here waits on the event loop.

#include <QFuture>
#include <QWidget>
#include <functional>
#include <optional>

#include "data/result.h"
#include "lan/sync/sync_change_log.h"

class QLabel;

namespace pos {

class AppButton;
class AppTextField;
class InfoBanner;
class InlineErrorBox;

struct LinkedStoreDeletedEnv {
  // The session store's name; none without a store or a name.
  std::function<std::optional<QString>()> storeName;
  // What never reached the computer.
  std::function<PendingCounts()> pending;
  std::function<QFuture<bool>(const QString& password)> verifyOwnerPassword;
  // The store export dialog; empty when no export is available.
  std::function<void()> openExport;
  // Leaves the linked store with the owner's password.
  std::function<QFuture<Result<Unit>>(const QString& password)> leave;
  // After the store left the device ("/start").
  std::function<void()> done;
};

// The name to type: the store name trimmed, else the translated "delete".
QString expectedDeleteName(const std::optional<QString>& storeName);
// Trimmed and compared without letter case.
bool deleteNameMatches(const QString& typed, const std::optional<QString>& storeName);

class LinkedStoreDeletedScreen : public QWidget {
  Q_OBJECT
 public:
  explicit LinkedStoreDeletedScreen(LinkedStoreDeletedEnv env, QWidget* parent = nullptr);

  AppTextField* passwordField() const { return password_; }
  AppTextField* nameField() const { return name_; }
  AppButton* exportButton() const { return export_; }
  AppButton* deleteButton() const { return delete_; }
  QString pendingText() const;
  QString errorText() const;
  bool isBusy() const { return busy_; }
  // Loads the store name (done after the first frame).
  void loadStoreName();
  void exportStore();
  void deleteFromDevice();

 private:
  void updateEnabled();
  void setBusy(bool busy);
  void setError(const QString& error);

  LinkedStoreDeletedEnv env_;
  std::optional<QString> storeName_;
  bool busy_ = false;
  AppTextField* password_ = nullptr;
  AppTextField* name_ = nullptr;
  AppButton* export_ = nullptr;
  AppButton* delete_ = nullptr;
  InfoBanner* pending_ = nullptr;
  InlineErrorBox* error_ = nullptr;
};

}  // namespace pos
