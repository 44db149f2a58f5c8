/*
 * Turns location strings into a stack of entries and shows the page of the top one, in the root
 * view or inside the shell frame. go and push send a location through resolve, which applies the
 * guard and redirects; entriesFor makes entries of the match, setStack keeps or releases pages,
 * and showTop builds the top page if it is missing. Lower entries get a page when they first reach
 * the top. Session and flag changes check the top location again, and a language change rebuilds
 * the pages.
 */
#include "shell/router/app_router.h"

#include <QTimer>
#include <QVBoxLayout>

#include "data/app_exception.h"
#include "data/platform/log.h"
#include "shell/app_flags.h"
#include "shell/errors/error_guard.h"
#include "shell/feedback/user_feedback.h"
#include "shell/i18n/language_notifier.h"
#include "shell/router/route_guard.h"
#include "shell/scope/app_composition.h"
#include "shell/scope/app_scope.h"
#include "shell/screens/shell_screens.h"

namespace pos {
namespace {

// The plain frame used until the home shell registers its own.
class BasicShellFrame : public ShellFrame {
 public:
  explicit BasicShellFrame(QWidget* parent = nullptr) : ShellFrame(parent) {
    setObjectName(QStringLiteral("homeShell"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    content_ = new QStackedWidget(this);
    content_->setObjectName(QStringLiteral("nav"));
    layout->addWidget(content_);
  }
  void showContent(QWidget* page, const QString&) override {
    if (content_->indexOf(page) < 0) content_->addWidget(page);
    content_->setCurrentWidget(page);
  }
  QWidget* pageHost() const override { return content_; }

 private:
  QStackedWidget* content_;
};

// Holds the router by QPointer, so a screen that outlives it gets a callback that does nothing.
std::function<void()> homeOf(AppRouter* router) {
  return [target = QPointer<AppRouter>(router)] {
    if (target) target->go(QStringLiteral("/home"));
  };
}

std::function<void()> leaveOf(AppRouter* router) {
  return [target = QPointer<AppRouter>(router)] {
    if (!target) return;
    if (target->canPop())
      target->pop();
    else
      target->go(QStringLiteral("/"));
  };
}

QWidget* builtInScreen(const RouteContext& ctx) {
  if (ctx.pattern == QLatin1String("/")) return new SplashScreen();
  if (ctx.pattern == QLatin1String("/start")) return new BasicStartScreen(ctx.scope);
  if (ctx.pattern == QLatin1String("/error")) {
    return new ErrorScreen(homeOf(ctx.router), ctx.extra.value<ErrorScreenParam>());
  }
  return nullptr;
}

}  // namespace

// Gives 0 when the route has no integer parameter or the text is no number. buildPage checks the
// same parameter before it calls a factory, so there a 0 means a real zero or a route without one.
qint64 RouteContext::intParam() const {
  const RouteDef* route = findRoute(pattern);
  if (!route || route->intParam.isEmpty()) return 0;
  return params.value(route->intParam).toLongLong();
}

void ScreenRegistry::registerScreen(const QString& pattern, ScreenFactory factory) {
  screens_.insert(pattern, std::move(factory));
}

AppRouter::AppRouter(AppScope& scope, QObject* parent) : QObject(parent), scope_(scope) {
  view_ = new QStackedWidget();
  view_->setObjectName(QStringLiteral("root"));
  // AppRouter::of finds the router through this property. It is stored as a QObject pointer, and
  // the lookup casts it back.
  view_->setProperty("appRouter", QVariant::fromValue(static_cast<QObject*>(this)));
  setFeedbackRouterView(view_);
  connect(&scope_.session(), &SessionHolder::changed, this, [this] { scheduleRefresh(); });
  AppFlags& flags = scope_.flags();
  for (BoolFlag* flag : {&flags.splashElapsed, &flags.hostStoreDeleted, &flags.updateRequired}) {
    connect(flag, &BoolFlag::changed, this, [this] { scheduleRefresh(); });
  }
  connect(&scope_.language(), &LanguageNotifier::changed, this, [this] { rebuildPages(); });
  // Comes after the connections, so a flag that changes while the first page is built is noticed.
  go(QStringLiteral("/"));
}

AppRouter* AppRouter::of(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* router = qobject_cast<AppRouter*>(w->property("appRouter").value<QObject*>())) return router;
  }
  return nullptr;
}

AppRouter::~AppRouter() {
  // The page pointers turn null when a parent has deleted the page, and delete on null does
  // nothing.
  for (Entry& e : stack_) delete e.page.data();
  reaper_.deleteAll();
  // The view may already have gone with the window it was put in.
  delete view_.data();
}

void AppRouter::scheduleRefresh() {
  // Flags may change while a page is being built: run the guard after that.
  if (navigating_) {
    // Several changes during one build end in a single refresh.
    refreshPending_ = true;
    return;
  }
  refresh();
}

// Each round asks the guard first and then the route's own redirect. Both start a new round, so a
// redirect target is guarded like any other location. A redirect drops extra, which was meant for
// the location being left.
AppRouter::Resolved AppRouter::resolve(QString location, QVariant extra) const {
  const AppFlags& set = scope_.flags();
  GuardFlags flags{set.splashElapsed.value(), set.hostStoreDeleted.value(), set.updateRequired.value()};
  const SessionState& state = scope_.session().state();
  for (int hop = 0; hop <= kMaxRedirects; ++hop) {
    std::optional<RouteMatch> match = matchLocation(location);
    const QString pattern = match ? match->pattern : QString();
    const std::optional<QString> redirect = routeGuard(state, flags, pattern);
    // A guard answer that names the current location counts as arrived; following it would use up
    // all the hops.
    if (redirect && *redirect != location && *redirect != locationPath(location)) {
      location = *redirect;
      extra = QVariant();
      continue;
    }
    if (match && !match->route->redirectTo.isEmpty()) {
      location = match->route->redirectTo;
      extra = QVariant();
      continue;
    }
    return Resolved{location, extra, match, QString()};
  }
  // No match is returned, so entriesFor makes an error entry from this text.
  return Resolved{location, QVariant(), std::nullopt, QStringLiteral("Too many redirects at %1").arg(location)};
}

// Gives one entry for each pattern of the match, bottom first. The lower ones use their own path
// as location, and the last keeps the full location and the query. Without a match there is a
// single entry with a null route, which buildPage turns into an error screen.
QVector<AppRouter::Entry> AppRouter::entriesFor(const Resolved& resolved) const {
  QVector<Entry> entries;
  if (!resolved.match) {
    Entry e;
    e.location = resolved.location;
    e.path = locationPath(resolved.location);
    e.routerError =
        resolved.error.isEmpty() ? QStringLiteral("No route for location: %1").arg(resolved.location) : resolved.error;
    entries << e;
    return entries;
  }
  const RouteMatch& m = *resolved.match;
  for (qsizetype i = 0; i < m.stackPatterns.size(); ++i) {
    Entry e;
    const bool last = i == m.stackPatterns.size() - 1;
    e.location = last ? resolved.location : m.stackPaths.at(i);
    e.path = m.stackPaths.at(i);
    e.pattern = m.stackPatterns.at(i);
    e.route = findRoute(e.pattern);
    e.params = m.params;
    if (last) e.query = m.query;
    e.extra = resolved.extra;
    entries << e;
  }
  return entries;
}

void AppRouter::go(const QString& location, const QVariant& extra) { setStack(entriesFor(resolve(location, extra))); }

void AppRouter::push(const QString& location, const QVariant& extra) {
  const Resolved resolved = resolve(location, extra);
  QVector<Entry> top = entriesFor(resolved);
  QVector<Entry> next = stack_;
  // Just the target itself is added; the lower entries of its match are dropped, as the current
  // stack takes their place. The copied entries still point to their pages, so setStack keeps
  // those.
  next << top.last();
  setStack(next);
}

void AppRouter::pop(const QVariant& result) {
  if (!canPop()) return;
  Entry top = stack_.takeLast();
  releasePage(top);
  // The page below may never have been built, and showTop does so now. The signals follow, so
  // their receivers already see the new top.
  showTop();
  emit popped(top.location, result);
  emit locationChanged(currentLocation());
}

// Checks the top entry alone. If the guard still agrees, the stack and its pages stay as they are;
// otherwise the whole stack is replaced.
void AppRouter::refresh() {
  if (stack_.isEmpty()) {
    go(QStringLiteral("/"));
    return;
  }
  const Entry& top = stack_.last();
  const Resolved resolved = resolve(top.location, top.extra);
  if (resolved.location != top.location) setStack(entriesFor(resolved));
}

void AppRouter::setStack(QVector<Entry> entries) {
  // Entries carried over keep their pages.
  for (const Entry& e : entries) {
    // The old entry gives up its pointer, or the release loop below would delete a page that is
    // still in use.
    if (!e.page) continue;
    for (Entry& old : stack_) {
      if (old.page == e.page) old.page = nullptr;
    }
  }
  // Routes that come back with the same location and no extra keep their page too.
  for (Entry& e : entries) {
    if (e.page) continue;
    for (Entry& old : stack_) {
      // Extras are not compared, so an entry with one gets a new page. A page goes to one new
      // entry at most, because the old pointer is cleared once it is taken.
      if (old.page && old.location == e.location && old.pattern == e.pattern && !e.extra.isValid() &&
          !old.extra.isValid()) {
        e.page = old.page;
        old.page = nullptr;
        break;
      }
    }
  }
  // Has to follow both loops: what still has a page here was claimed by nobody.
  for (Entry& old : stack_) releasePage(old);
  stack_ = std::move(entries);
  showTop();
  emit locationChanged(currentLocation());
}

void AppRouter::showTop() {
  if (stack_.isEmpty()) return;
  navigating_ = true;
  Entry& top = stack_.last();
  const bool inShell = top.route && top.route->inShell;
  // The frame is made on the first route that needs it and reused afterwards, also when pages
  // outside it were shown in between.
  if (inShell && !shell_) {
    const ShellFactory& make = scope_.composition().screens().shell();
    shell_ = make ? make(scope_) : new BasicShellFrame();
    view_->addWidget(shell_);
  }
  QWidget* page = top.page ? top.page.data() : buildPage(top, inShell ? shell_->pageHost() : view_.data());
  if (inShell) {
    shell_->showContent(page, top.location);
    view_->setCurrentWidget(shell_);
  } else {
    if (view_->indexOf(page) < 0) view_->addWidget(page);
    view_->setCurrentWidget(page);
  }
  navigating_ = false;
  if (refreshPending_) {
    refreshPending_ = false;
    // Waits for the next event loop turn, because a refresh here could replace the stack before
    // setStack or pop has sent its signals.
    QTimer::singleShot(0, this, [this] { refresh(); });
  }
}

// Always gives a page: whatever is thrown in the try block is reported and replaced by an error
// panel, so a failing screen does not stop the navigation.
QWidget* AppRouter::buildPage(Entry& entry, QWidget* parent) {
  RouteContext ctx;
  ctx.router = this;
  ctx.parent = parent;
  ctx.scope = &scope_;
  ctx.location = entry.location;
  ctx.path = entry.path;
  ctx.pattern = entry.pattern;
  ctx.params = entry.params;
  ctx.query = entry.query;
  ctx.extra = entry.extra;
  QWidget* page = nullptr;
  try {
    if (!entry.route) {
      ErrorScreenParam param;
      param.error = Error::fromMessage(entry.routerError);
      page = new ErrorScreen(homeOf(this), param);
    } else {
      const RouteDef& route = *entry.route;
      if (!route.intParam.isEmpty()) {
        bool ok = false;
        // Text such as "abc", an empty value or a number beyond 64 bits fails here, before a
        // screen could take it for 0.
        entry.params.value(route.intParam).toLongLong(&ok);
        if (!ok) throw MessageException(route.intParamError);
      }
      // The type name must match exactly, namespace included, so a factory can read extra as that
      // type.
      if (!route.extraType.isEmpty() &&
          (!entry.extra.isValid() || QString::fromLatin1(entry.extra.metaType().name()) != route.extraType)) {
        throw MessageException(route.extraError);
      }
      // A registered factory comes before the built-in screen of the same pattern. One that
      // returns null falls through to the built-in screen and then to the placeholder.
      if (ScreenFactory factory = scope_.composition().screens().factory(route.pattern)) page = factory(ctx);
      if (!page) page = builtInScreen(ctx);
      if (!page) page = new PlaceholderScreen(route.screenName, entry.location, leaveOf(this));
    }
  } catch (...) {
    const Error error = Error::fromCurrentException();
    page = new ErrorPanel(true);
    ToolkitErrorReport report;
    report.error = error.toString();
    report.errorClass = error.className;
    report.library = QStringLiteral("widgets library");
    report.context = QStringLiteral("building the page of %1").arg(entry.location);
    if (ErrorGuard* guard = ErrorGuard::active())
      guard->onToolkitError(report);
    else
      logError(QStringLiteral("%1: %2").arg(report.context, report.error));
  }
  page->setProperty("vykLocation", entry.location);
  // Remembered in the entry, so the next showTop reuses the page.
  entry.page = page;
  return page;
}

void AppRouter::releasePage(Entry& entry) {
  if (!entry.page) return;
  QWidget* page = entry.page.data();
  // The entry forgets its page but keeps its location and arguments, so showTop can build it
  // again.
  entry.page = nullptr;
  page->hide();
  // Left where it is, hidden, until deleted: taking it out of its parent
  // styles every widget of the page again (a list of a few hundred rows,
  // half a second). Deleted after the window drew the page that took its
  // place, in a turn where nothing else ran: deleting a page's tree costs a
  // few ms, which the switch would otherwise wait for. Never at once: the
  // page may be running the very slot that navigated away.
  reaper_.add(page);
}

// Hidden pages lower in the stack are dropped too and built again when a pop uncovers them. Input
// held just in a page's widgets is lost.
void AppRouter::rebuildPages() {
  for (Entry& e : stack_) releasePage(e);
  showTop();
}

QString AppRouter::currentLocation() const { return stack_.isEmpty() ? QString() : stack_.last().location; }
QString AppRouter::currentPath() const { return stack_.isEmpty() ? QString() : stack_.last().path; }
QString AppRouter::currentPattern() const { return stack_.isEmpty() ? QString() : stack_.last().pattern; }
QWidget* AppRouter::currentPage() const { return stack_.isEmpty() ? nullptr : stack_.last().page.data(); }

// Bottom of the stack first, the current location last.
QStringList AppRouter::stackLocations() const {
  QStringList out;
  for (const Entry& e : stack_) out << e.location;
  return out;
}

}  // namespace pos
