#pragma once
// The frame of every signed-in page: the eleven sections of the program in a
// side menu (from 700 logical pixels of width) or in a bottom bar with a
// "More" drawer (below 700), the signed-in user with "Switch user", the
// update badge on the settings section, and the back key of a section's top
// page that leads to the sale screen. The router builds it once and hands it
// the page of each section route (ShellFrame::showContent).
//
// Other subsystems feed it through HomeShellInputs (update status, cloud sync
// status, the wholesale switch) and HomeShellServices (switch user, the cloud
// sync start, the sync status badge of the user chip).

#include <QAbstractButton>
#include <QFrame>
#include <QPointer>
#include <QStackedWidget>
#include <QString>
#include <QVector>
#include <functional>
#include <optional>

#include "data/entities/local_user.h"
#include "data/entities/session_state.h"
#include "shell/router/app_router.h"
#include "shell/update_level.h"

namespace pos {

class AppScope;
class ElidedLabel;
class IconView;

struct ShellDestination {
  QString path;
  QString labelKey;
  char16_t icon = 0;          // not selected
  char16_t selectedIcon = 0;  // selected
};

// The eleven sections in menu order; the eight from "/products" to
// "/statistics" are the menu list.
const QVector<ShellDestination>& shellDestinations();
QVector<ShellDestination> menuDestinations();
const ShellDestination* findDestination(const QString& path);
inline const QString kMoreEntry = QStringLiteral("more");

// The section to highlight for a location.
QString selectedDestinationFor(const QString& location);
// The local user the shell filters by: the session's local user in the
// standalone and linked modes, nobody otherwise.
std::optional<LocalUser> shellUserOf(const SessionState& state);
// Shown when the path needs no permission, there is no shell user, or the
// user has the permission.
bool passesPermissionFilter(const QString& path, const std::optional<LocalUser>& shellUser);
// True when location is exactly a section path other than "/home".
bool atTopOfSection(const QString& location);
// The bottom bar's entries: paths, then kMoreEntry last.
QStringList bottomBarEntries(bool wholesaleEnabled, const std::optional<LocalUser>& shellUser);

struct CloudSyncSnapshot {
  bool started = false;
  bool online = false;
  bool hasStoreProfile = false;
};

// What other subsystems tell the shells of one scope; changed() rebuilds them.
class HomeShellInputs : public QObject {
  Q_OBJECT
 public:
  UpdateLevel updateLevel() const { return update_; }
  void setUpdateLevel(UpdateLevel level);
  const CloudSyncSnapshot& cloudSync() const { return cloud_; }
  void setCloudSync(const CloudSyncSnapshot& snapshot);
  // After "wholesale_enabled" was written.
  void notifyWholesaleChanged() { emit changed(); }

 signals:
  void changed();

 private:
  UpdateLevel update_ = UpdateLevel::none;
  CloudSyncSnapshot cloud_;
};
// The scope's inputs, made on first read.
HomeShellInputs& homeShellInputs(AppScope& scope);

struct HomeShellServices {
  // Default: push "/switch-user" (without the sign-out cash count).
  std::function<void(AppScope& scope, QWidget* shell)> switchUser;
  // Called once after the first frame of each shell.
  std::function<void()> startCloudSync;
  // The sync status badge beside the user's name; none by default.
  std::function<QWidget*(QWidget* parent)> syncStatusBadge;
  // A banner above every section page (e.g. the sync notices); none by default.
  std::function<QWidget*(QWidget* parent)> pageBanner;
  // A line under the banner that tells the cloud sync state (the till shows it too).
  std::function<QWidget*(QWidget* parent)> syncStrip;
};
// The services every scope starts from are the composition's
// (composition.options<HomeShellServices>(), set by the wiring at start).
// The services of one application scope: its own once set, else those.
void setHomeShellServices(AppScope& scope, HomeShellServices services);
const HomeShellServices& homeShellServices(AppScope& scope);

struct MenuModel {
  QString selectedPath;
  bool wholesaleEnabled = false;
  bool updateBadge = false;
  std::optional<LocalUser> user;
  QStringList menuPaths;  // the menu list after the permission filter
  // The scope's sync status badge beside the user's name; none when empty.
  std::function<QWidget*(QWidget* parent)> syncStatusBadge;
};

// A row 48 high: icon, label, optional dot badge; tinted when selected.
class MenuDestinationTile : public QAbstractButton {
  Q_OBJECT
 public:
  MenuDestinationTile(const ShellDestination& destination, bool selected, bool badge, QWidget* parent = nullptr);
  QString path() const { return path_; }
  bool isSelectedTile() const { return selected_; }
  void setSelected(bool selected);
  bool hasBadge() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ShellDestination destination_;
  QString path_;
  bool selected_ = false;
  IconView* icon_;
  ElidedLabel* label_;
};

// The card of the signed-in user with the "Switch user" button.
class UserChip : public QFrame {
  Q_OBJECT
 public:
  UserChip(const LocalUser& user, const std::function<QWidget*(QWidget* parent)>& syncStatusBadge = {},
           QWidget* parent = nullptr);
  QAbstractButton* switchButton() const { return switch_; }

 signals:
  void switchUser();

 private:
  QAbstractButton* switch_;
};

class SideMenu : public QWidget {
  Q_OBJECT
 public:
  explicit SideMenu(int width, QWidget* parent = nullptr);
  // Makes the menu again.
  void setModel(const MenuModel& model);
  // Moves the selection to path's tile; the rest stays.
  void setSelectedPath(const QString& path);
  const MenuModel& model() const { return model_; }
  // The paths of the tiles shown, in order (sale and wholesale tiles included).
  QStringList shownPaths() const;
  QAbstractButton* tileFor(const QString& path) const;
  UserChip* userChip() const { return chip_; }

 signals:
  void destinationSelected(const QString& path);
  void switchUserRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  MenuModel model_;
  QWidget* body_ = nullptr;
  UserChip* chip_ = nullptr;
};

class BottomBar : public QWidget {
  Q_OBJECT
 public:
  explicit BottomBar(QWidget* parent = nullptr);
  // entries: paths and kMoreEntry; selected: the selected section path.
  void setEntries(const QStringList& entries, const QString& selectedPath, bool updateBadge);
  // Moves the selection; the entries stay.
  void setSelectedPath(const QString& selectedPath);
  QStringList entries() const { return entries_; }
  QString selectedEntry() const { return selected_; }
  QAbstractButton* buttonFor(const QString& entry) const;

 signals:
  void entryTapped(const QString& entry);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QStringList entries_;
  QString selected_;
};

class HomeShell : public ShellFrame {
  Q_OBJECT
 public:
  explicit HomeShell(AppScope& scope, QWidget* parent = nullptr);
  ~HomeShell() override;

  void showContent(QWidget* page, const QString& location) override;
  QWidget* pageHost() const override { return content_; }

  bool isWide() const { return wide_; }
  SideMenu* sideMenu() const { return sideMenu_; }
  BottomBar* bottomBar() const { return bottomBar_; }
  SideMenu* drawerMenu() const { return drawerMenu_; }
  bool isDrawerOpen() const;
  void openDrawer();
  void closeDrawer();
  QStackedWidget* content() const { return content_; }
  QString location() const;
  QString selectedPath() const { return selectedDestinationFor(location()); }

  // Goes to the section's path unless the location is already exactly it.
  void goToDestination(const QString& path);
  // The back key: on a section's top page (not the sale screen) goes to
  // "/home" and answers true; elsewhere pops the router when it can.
  bool handleBack();
  void requestSwitchUser();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Makes the menus again (session, language, theme or inputs changed).
  void refresh();
  // After a move: the selection only, unless what the menus show changed too.
  void showSelection();
  void applyWidth(int width);
  void placeDrawer();
  bool wholesaleEnabled() const;
  MenuModel buildModel() const;
  void checkCloud();

  AppScope& scope_;
  SideMenu* sideMenu_;
  QWidget* column_;
  QStackedWidget* content_;
  BottomBar* bottomBar_;
  QWidget* drawer_;
  QWidget* scrim_;
  SideMenu* drawerMenu_;
  QString location_;
  bool wide_ = true;
  bool started_ = false;
  bool cloudErrorRaised_ = false;
};

}  // namespace pos
