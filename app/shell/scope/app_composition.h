#pragma once
// What the composition root (the application entry, or a test) puts together
// before any application scope exists: the route registry, the holders made
// with each scope's application, and the wiring options of each subsystem.
// The entry makes one and hands it to startApplication; every scope made from
// it reads it through AppScope::composition(). Two compositions side by side
// (tests) share nothing. UI thread only.
//
//   AppComposition& c = ...;
//   installCashWiring(c, {.sync = ...});           // keeps c.options<CashWiringOptions>()
//   c.screens().registerScreen("/cash-count", ...);
//   c.addAppWideHolder("cashDrawer", [](AppScope& scope) -> QObject* { ... });

#include <QPair>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>

class QObject;

namespace pos {

class AppScope;
class ScreenRegistry;

// Holders that must live as long as the window whatever screen is shown (LAN
// sync and host, cloud sellers, image exchange, device-log context, ...).
// Made in registration order when the application is built, owned by the scope.
using AppWideHolderFactory = std::function<QObject*(AppScope&)>;

class AppComposition {
 public:
  AppComposition();
  ~AppComposition();
  AppComposition(const AppComposition&) = delete;
  AppComposition& operator=(const AppComposition&) = delete;

  // The pages of the routes (app_router.h).
  ScreenRegistry& screens() { return *screens_; }
  const ScreenRegistry& screens() const { return *screens_; }

  // A holder registered again under its name replaces the earlier one and
  // moves to the end of the order.
  void addAppWideHolder(const QString& name, AppWideHolderFactory factory);
  const QVector<QPair<QString, AppWideHolderFactory>>& appWideHolders() const { return holders_; }

  // A subsystem's wiring options: one value per type, made empty on first read.
  template <typename T>
  T& options() {
    auto it = options_.find(std::type_index(typeid(T)));
    if (it == options_.end()) it = options_.emplace(std::type_index(typeid(T)), std::make_shared<T>()).first;
    return *std::static_pointer_cast<T>(it->second);
  }

 private:
  std::unique_ptr<ScreenRegistry> screens_;
  QVector<QPair<QString, AppWideHolderFactory>> holders_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> options_;
};

}  // namespace pos
