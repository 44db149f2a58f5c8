#pragma once
// The router: maps locations to screens and runs the one redirect guard before
// every navigation and whenever the session or one of the flags splashElapsed,
// hostStoreDeleted, updateRequired changes. Screens navigate by location and
// never decide access themselves. UI thread only.
//
// Subsystems register their screens in the composition the scope was made
// from (AppScope::composition()), before or after the router exists:
//   composition.screens().registerScreen("/customers",
//       [](const RouteContext& ctx) { return new CustomersScreen(*ctx.scope, ctx.parent); });
// A route without a registered screen shows a placeholder titled with the
// screen's name. Section routes are shown inside the home shell, which its
// subsystem may register with registerShell().

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QString>
#include <QTimer>
#include <QUrlQuery>
#include <QVariant>
#include <QVector>
#include <functional>
#include <optional>

#include "shell/router/page_reaper.h"
#include "shell/router/route_table.h"

namespace pos {

class AppRouter;
class AppScope;

struct RouteContext {
  AppRouter* router = nullptr;
  AppScope* scope = nullptr;
  QString location;  // as navigated to, query included
  QString path;
  QString pattern;
  QMap<QString, QString> params;
  QUrlQuery query;
  QVariant extra;
  // What the page is put in: a page made as its child is styled once, while
  // one made without a parent is styled again, all of its widgets, when it
  // is put in the window.
  QWidget* parent = nullptr;
  // The route's integer parameter ("id", "countId"); checked before the page is built.
  qint64 intParam() const;
};

using ScreenFactory = std::function<QWidget*(const RouteContext&)>;

// The frame of the home shell around the section pages.
class ShellFrame : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  // Shows page (adding it when new) for location.
  virtual void showContent(QWidget* page, const QString& location) = 0;
  // The widget the pages are shown in (their parent).
  virtual QWidget* pageHost() const = 0;
};
using ShellFactory = std::function<ShellFrame*(AppScope&)>;

// One per AppComposition.
class ScreenRegistry {
 public:
  // Replaces any earlier factory of this pattern.
  void registerScreen(const QString& pattern, ScreenFactory factory);
  void registerShell(ShellFactory factory) { shell_ = std::move(factory); }
  ScreenFactory factory(const QString& pattern) const { return screens_.value(pattern); }
  const ShellFactory& shell() const { return shell_; }

 private:
  QMap<QString, ScreenFactory> screens_;
  ShellFactory shell_;
};

class AppRouter : public QObject {
  Q_OBJECT
 public:
  explicit AppRouter(AppScope& scope, QObject* parent = nullptr);
  ~AppRouter() override;

  // The root navigator's view ("root").
  QWidget* widget() const { return view_.data(); }
  AppScope& scope() const { return scope_; }
  // The router whose view holds widget (a page, or anything inside one);
  // null while the widget is not inside a router's view.
  static AppRouter* of(const QWidget* widget);

  // The stack becomes the routes matched by the (guarded) location.
  void go(const QString& location, const QVariant& extra = {});
  // Puts the (guarded) location on top of the stack.
  void push(const QString& location, const QVariant& extra = {});
  bool canPop() const { return stack_.size() > 1; }
  // Removes the top route; popped() carries the result.
  void pop(const QVariant& result = {});
  // Runs the guard again for the current location.
  void refresh();
  // Builds the pages again (after a language change); the stack stays.
  void rebuildPages();

  QString currentLocation() const;
  QString currentPath() const;
  QString currentPattern() const;
  QWidget* currentPage() const;
  QStringList stackLocations() const;

  static constexpr int kMaxRedirects = 10;
  // Pages left and not yet deleted (they go in quiet turns of their own).
  const PageReaper& reaper() const { return reaper_; }

 signals:
  void locationChanged(const QString& location);
  void popped(const QString& location, const QVariant& result);

 private:
  struct Entry {
    QString location;
    QString path;
    QString pattern;
    QMap<QString, QString> params;
    QUrlQuery query;
    QVariant extra;
    const RouteDef* route = nullptr;
    QString routerError;  // set when no route matched
    QPointer<QWidget> page;
  };
  struct Resolved {
    QString location;
    QVariant extra;
    std::optional<RouteMatch> match;
    QString error;
  };

  Resolved resolve(QString location, QVariant extra) const;
  QVector<Entry> entriesFor(const Resolved& resolved) const;
  void setStack(QVector<Entry> entries);
  void showTop();
  QWidget* buildPage(Entry& entry, QWidget* parent);
  void releasePage(Entry& entry);
  void scheduleRefresh();

  AppScope& scope_;
  QPointer<QStackedWidget> view_;
  QPointer<ShellFrame> shell_;
  QVector<Entry> stack_;
  // Pages let go but not yet deleted: they go with the router, since their
  // queued work reads the scope that is being torn down.
  PageReaper reaper_;
  bool navigating_ = false;
  bool refreshPending_ = false;
};

}  // namespace pos
