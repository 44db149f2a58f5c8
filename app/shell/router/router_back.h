#pragma once
// The action of a page's back arrow.

#include <QString>
#include <functional>

namespace pos {

class AppRouter;

// The previous page, or fallback when the page was opened directly. It runs
// after the click that asked for it, since leaving releases the page that
// holds the arrow.
std::function<void()> routerBackAction(AppRouter* router, const QString& fallback);

}  // namespace pos
