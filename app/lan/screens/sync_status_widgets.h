#pragma once
// What tells the user whether this device is in step: the banners above the
// home pages of a linked device with their offline and back notices, the
// sync card of the store settings, and the sync badge of every mode (its
// source, the compact indicator beside the user's name, and its card).
// UI thread only.

#include <QDateTime>
#include <QFrame>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

#include "data/entities/session_state.h"
#include "data/platform/clock.h"
#include "lan/lan_records.h"
#include "lan/lan_sync_notices.h"
#include "lan/sync/lan_sync_scheduler.h"
#include "shell/widgets/shared_panels.h"
#include "users/screens/account_widgets.h"

class QLabel;
class QTimer;
class QVBoxLayout;

namespace pos {

class AppButton;

// Calls onChange whenever the watched state may have changed, for as long as
// receiver lives.
using LanWatch = std::function<void(QObject* receiver, std::function<void()> onChange)>;

// What the banners and the sync card read and do.
struct LanSyncView {
  std::function<AppMode()> mode;
  std::function<LanSyncInfo()> info;
  LanWatch watch;
  std::shared_ptr<const Clock> clock;
  std::function<void()> syncNow;
  std::function<void()> relink;                // "/account/store-settings/relink" on top
  std::function<void()> openUpdate;            // the page with the update check
  std::function<void(const QString&)> notify;  // the information message bar
};

// "{count} sales not sent yet." / "Some changes are not sent yet." / empty.
QString lanPendingText(const LanSyncInfo& info);

// Above the home pages: nothing unless the store is linked; then the
// unlinked banner while unauthorized, else the update banner while an
// update is required. Also shows the one offline notice of a long offline
// period and the back notice after it.
class LanBannerArea : public QWidget {
  Q_OBJECT
 public:
  enum class Banner { none, unlinked, updateRequired };
  explicit LanBannerArea(LanSyncView view, QWidget* parent = nullptr);
  Banner banner() const { return banner_; }
  QStringList texts() const;
  AppButton* actionButton() const { return action_; }
  // Runs the notice rule and redraws (each published state).
  void onChanged();

 private:
  void show(Banner banner, const LanSyncInfo& info);
  LanSyncView view_;
  static constexpr int kNoticeCheckMs = 1000;
  LanNoticeMemo memo_;
  QTimer recheck_;
  Banner banner_ = Banner::none;
  QString drawn_;
  QWidget* strip_ = nullptr;
  AppButton* action_ = nullptr;
};

// The store settings' card on a linked device: the state, the host, the last
// sync, what is not sent yet, and "syncNow" (or "lanRelink" when unlinked).
class LanSyncStatusCard : public SectionCard {
  Q_OBJECT
 public:
  explicit LanSyncStatusCard(LanSyncView view, QWidget* parent = nullptr);
  QStringList texts() const;
  AppButton* actionButton() const { return action_; }
  void refresh();

 private:
  LanSyncView view_;
  QString drawn_;
  AppButton* action_ = nullptr;
};

// The badge of a linked device, and of a PC that shares or not.
StatusBadge linkedSyncBadge(const LanSyncInfo& info);
StatusBadge hostSyncBadge(bool hosting, const PairedOnlineCount& devices);
char16_t statusBadgeGlyph(const StatusBadge& badge);

struct SyncBadgeEnv {
  std::function<AppMode()> mode;
  std::function<bool()> hosting;  // serving a store (not only the deleted-store replies)
  std::function<QList<PairedDevice>()> pairedDevices;
  std::function<QHash<QString, QDateTime>()> seenAt;
  std::function<LanSyncInfo()> linkedInfo;
  std::function<StatusBadge()> cloudBadge;
  LanWatch watch;  // session, host, linked sync and cloud changes
  std::shared_ptr<const Clock> clock;
  int tickMs = 10000;  // devices drop out of the count without other change
};

// The badge of the current mode; changed() whenever it may differ.
class SyncBadgeSource : public QObject {
  Q_OBJECT
 public:
  explicit SyncBadgeSource(SyncBadgeEnv env, QObject* parent = nullptr);
  StatusBadge badge() const;

 signals:
  void changed();

 private:
  SyncBadgeEnv env_;
  QTimer* tick_ = nullptr;
};

// The badge's icon in its colour and, with a total, the count in bold; the
// tooltip holds its text and "syncPairedCount".
class SyncBadgeIndicator : public QWidget {
  Q_OBJECT
 public:
  explicit SyncBadgeIndicator(SyncBadgeSource* source, QWidget* parent = nullptr);
  QString countText() const;
  void refresh();

 private:
  QPointer<SyncBadgeSource> source_;
  QLabel* icon_ = nullptr;
  QLabel* count_ = nullptr;
};

// The badge as a card (store settings outside linked mode).
class SyncBadgeCard : public SectionCard {
  Q_OBJECT
 public:
  explicit SyncBadgeCard(SyncBadgeSource* source, QWidget* parent = nullptr);
  QString text() const;
  void refresh();

 private:
  QPointer<SyncBadgeSource> source_;
  QLabel* icon_ = nullptr;
  QLabel* text_ = nullptr;
};

}  // namespace pos
