/*
 * Gives an application scope one update checker and one installer and ties them to the main
 * window, the settings badge and the pages. installUpdateWiring stores the window and the test
 * switch in the composition and adds a step that creates the UpdateHolder for a scope. The holder
 * builds both objects, hooks the window and starts the checker. Pages and cards reach the same
 * pair through updateViews, which creates the holder if it is not there yet.
 */
#include "store/wiring/update_wiring.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QMainWindow>
#include <QStandardPaths>

#include "data/db/app_database.h"
#include "data/db/data_folder.h"
#include "data/platform/preferences_store.h"
#include "lan/sync/lan_sync_scheduler.h"
#include "shell/router/app_router.h"
#include "shell/scope/app_composition.h"
#include "shell/scope/app_scope.h"
#include "shell/screens/home_shell.h"
#include "store/screens/about_screen.h"
#include "store/screens/update_required_screen.h"
#include "store/update_checker.h"
#include "store/update_installer.h"

namespace pos {
namespace {

// The checker the LAN client asks; set once the application scope exists.
class LanUpdateCheck : public UpdateCheck {
 public:
  // Does nothing before a holder has set the checker, and again after the checker is destroyed,
  // because the QPointer then turns null.
  void check() override {
    if (checker) checker->check();
  }
  QPointer<UpdateChecker> checker;
};

// What installUpdateWiring keeps in the composition.
struct UpdateWiringOptions {
  QPointer<QMainWindow> window;
  std::function<bool()> outsideTests;
  // Created together with the options, so the object returned to the LAN side is the same one the
  // holder later gives its checker.
  std::shared_ptr<LanUpdateCheck> lan = std::make_shared<LanUpdateCheck>();
};

UpdateWiringOptions& installed(AppScope& scope) { return scope.composition().options<UpdateWiringOptions>(); }

// The application-data folder: the data folder's parent ("backups" and
// "updates" stand beside "data").
QString applicationFolder() { return QFileInfo(appDataDir()).absolutePath(); }

// Holds the scope's checker and installer; lives as long as the scope.
class UpdateHolder : public QObject {
 public:
  // The holder is a child of the scope, and checker and installer are children of the holder, so
  // all of them go with the scope. The checker is built first because the installer's status
  // callback needs it.
  explicit UpdateHolder(AppScope& scope) : QObject(&scope) {
    AppScope* sp = &scope;
    const auto outside = installed(scope).outsideTests;
    UpdateCheckerDeps c;
    c.outsideTests = outside;
    c.requiredFlag = &scope.flags().updateRequired;
    c.manifestUrl = [sp] {
      // Read at each call, so a changed preference counts from the next one. A stored address of
      // blanks only is treated as missing and gives the default.
      const auto stored = sp->preferences().getString(kUpdateManifestUrlKey);
      return QUrl(stored && !stored->trimmed().isEmpty() ? stored->trimmed() : kDefaultUpdateManifestUrl);
    };
    checker = new UpdateChecker(std::move(c), this);
    UpdateInstallerDeps i;
    i.outsideTests = outside;
    QPointer<UpdateChecker> ch(checker);
    // While the holder's children are being deleted the checker can go before the installer; the
    // installer then sees a default status, whose level is none.
    i.status = [ch] { return ch ? ch->status() : UpdateStatus{}; };
    i.updatesDir = QDir(applicationFolder()).filePath(QStringLiteral("updates"));
    i.backupSources = [sp] {
      BackupSources s;
      s.dataDir = appDataDir();
      s.root = QDir(applicationFolder()).filePath(QStringLiteral("backups"));
      s.settingsDir = QFileInfo(defaultPreferencesPath()).absolutePath();
      s.skip.insert(QDir(applicationFolder()).filePath(QStringLiteral("updates")));
      AppDatabase& db = sp->database();
      // Only an open database is handed over; otherwise the field stays unset and the backup gets
      // no connection to a closed store file.
      if (db.isOpen()) s.database = BackupDatabase{db.filePath(), db.db()};
      return s;
    };
    i.exitApp = [sp] {
      // Preferences are written through at every change; the database goes
      // first so the installer finds the store file closed.
      sp->database().close();
      QCoreApplication::exit(0);
    };
    installer = new UpdateInstaller(std::move(i), this);
    connect(checker, &UpdateChecker::statusChanged, this,
            [this, sp] { homeShellInputs(*sp).setUpdateLevel(checker->status().level); });
    installed(scope).lan->checker = checker;
    // The window is optional; without one no close is held back for an install.
    if (QMainWindow* window = installed(scope).window) window->installEventFilter(this);
    // Comes last, so that the badge connection and the LAN pointer are in place before the checker
    // can report anything.
    checker->start();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Close || !installer->wantsInstallOnClose()) return false;
    // The close waits for the backup and the installer start, then goes on.
    QPointer<QWidget> window = qobject_cast<QWidget*>(watched);
    // The callback's close() passes through this filter again, so wantsInstallOnClose() must be
    // false by then, or the close would be held once more. The QPointer covers a window destroyed
    // during the wait.
    installer->installBeforeClose([window] {
      if (window) window->close();
    });
    // A close event counts as accepted by default. Returning true only keeps it from the window's
    // own handler; without ignore() the window would still close at once.
    event->ignore();
    return true;
  }

  UpdateChecker* checker;
  UpdateInstaller* installer;
};

UpdateHolder& holderOf(AppScope& scope) {
  struct Slot {
    QPointer<UpdateHolder> holder;
  };
  // The scope keeps a slot with a weak pointer, not the holder itself: the holder already belongs
  // to the scope as its QObject child, and a shared pointer would delete it a second time.
  auto slot = scope.provide<Slot>([](AppScope& s) {
    auto made = std::make_shared<Slot>();
    made->holder = new UpdateHolder(s);
    return made;
  });
  return *slot->holder;
}

}  // namespace

UpdateViews updateViews(AppScope& scope) {
  UpdateHolder& holder = holderOf(scope);
  UpdateViews views;
  views.checker = holder.checker;
  views.installer = holder.installer;
  views.outsideTests = installed(scope).outsideTests;
  return views;
}

QWidget* makeUpdateCard(AppScope& scope, int bottomMargin, QWidget* parent) {
  return new UpdateCard(updateViews(scope), bottomMargin, parent);
}

std::shared_ptr<UpdateCheck> installUpdateWiring(AppComposition& composition, QMainWindow* window,
                                                 std::function<bool()> outsideTests) {
  UpdateWiringOptions& options = composition.options<UpdateWiringOptions>();
  // Window and test switch must be set before the holder is made, since its constructor reads
  // both.
  options.window = window;
  options.outsideTests = std::move(outsideTests);
  composition.addAppWideHolder(QStringLiteral("updates"), [](AppScope& scope) -> QObject* {
    holderOf(scope);
    return nullptr;  // the scope owns the holder
  });
  ScreenRegistry& registry = composition.screens();
  registry.registerScreen(QStringLiteral("/update-required"), [](const RouteContext& c) -> QWidget* {
    return new UpdateRequiredScreen(updateViews(*c.scope));
  });
  registry.registerScreen(QStringLiteral("/account/about"),
                          [](const RouteContext& c) -> QWidget* { return new AboutScreen(updateViews(*c.scope)); });
  return options.lan;
}

}  // namespace pos
