#include "shell/app_flags.h"

namespace pos {
namespace {
// One per process: the version of the running program, set once at start-up.
QString& versionSlot() {
  static QString v;
  return v;
}
// One per process, like the interface language: money texts are formatted where no scope is at hand.
QString& currencySlot() {
  static QString s;
  return s;
}
}  // namespace

QString appVersionText() { return versionSlot(); }
void setAppVersionText(const QString& text) { versionSlot() = text; }

QString storeCurrencySymbol() { return currencySlot(); }
void setStoreCurrencySymbol(const QString& symbol) { currencySlot() = symbol.trimmed(); }

}  // namespace pos
