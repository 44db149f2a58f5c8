#pragma once
// "/account/store-settings": which store and mode this device runs, then the
// store-wide switches and the ways to the sellers, network sharing, the
// activity log, a new recovery code and the store deletion, each for whoever
// may use it. Rebuilt whenever the session changes.

#include <QWidget>
#include <functional>
#include <optional>

#include "store/store_settings_entries.h"

class QVBoxLayout;

namespace pos {

class AppRouter;
class SessionController;
class SessionHolder;

struct StoreSettingsEnv {
  SessionController* session = nullptr;
  // The published session the page shows; null: the controller's state.
  SessionHolder* holder = nullptr;
  AppRouter* router = nullptr;
  // Whether a page is registered for the route; an entry leading to a
  // missing page is left out.
  std::function<bool(const QString& route)> pageExists;
  // The cash-count switches card; empty: no card.
  std::function<QWidget*(QWidget* parent)> cashCountCard;
  // The sync card (linked: the LAN sync state; else the sync badge); empty: none.
  std::function<QWidget*(QWidget* parent)> syncCard;
  // The delete store dialog; closed(true) once the store is gone.
  std::function<void(const std::optional<QString>& storeName, std::function<void(bool)> closed)> deleteStore;
  // The cloud seller watcher's error text (none: no banner).
  std::function<std::optional<QString>()> cloudUsersError;
  // This device's wholesale switch: its value, and the change.
  std::function<bool()> wholesaleEnabled;
  std::function<void(bool)> setWholesaleEnabled;
  // The fingerprint sign-in card; empty: no card.
  std::function<QWidget*(QWidget* parent)> fingerprintCard;
  // The enable sellers dialog of a cloud account; empty: no tile.
  std::function<void()> enableCloudSellers;
  // The cloud account deletion dialog; done(true) once the account is gone.
  std::function<void(std::function<void(bool)> done)> deleteCloudAccount;
  // Calls back when something the list shows changes besides the session
  // (the seller watcher's status).
  std::function<void(QObject* receiver, std::function<void()> changed)> watch;
};

class StoreSettingsScreen : public QWidget {
  Q_OBJECT
 public:
  explicit StoreSettingsScreen(StoreSettingsEnv env, QWidget* parent = nullptr);
  // The entries shown, in order.
  const QList<StoreSettingsEntry>& shown() const { return shown_; }
  QWidget* entryWidget(StoreSettingsEntry entry) const;
  QString modeTitle() const;
  QString modeSubtitle() const;
  SessionState sessionState() const;

 private:
  void rebuild();
  QWidget* modeCard();
  QWidget* tile(StoreSettingsEntry entry, char16_t glyph, const QString& titleKey, const QString& hintKey, bool danger,
                std::function<void()> action);
  void askNewRecoveryCode();
  void confirmModeChange();
  QWidget* wholesaleCard();
  StoreSettingsEnv env_;
  QWidget* list_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  QList<StoreSettingsEntry> shown_;
  QHash<int, QWidget*> widgets_;
  QString modeTitle_;
  QString modeSubtitle_;
};

}  // namespace pos
