/*
 * Makes a callback that leaves the page in a later event loop turn; the guarded pointer makes it
 * do nothing once the router is gone.
 */
#include "shell/router/router_back.h"

#include <QPointer>
#include <QTimer>

#include "shell/router/app_router.h"

namespace pos {

std::function<void()> routerBackAction(AppRouter* router, const QString& fallback) {
  QPointer<AppRouter> guard(router);
  return [guard, fallback] {
    QTimer::singleShot(0, guard, [guard, fallback] {
      if (!guard) return;
      if (guard->canPop())
        guard->pop();
      else
        guard->go(fallback);
    });
  };
}

}  // namespace pos
