#include "shell/app_flags.h"

namespace pos {
namespace {
QString& versionSlot() {
  static QString v;
  return v;
}
QString& currencySlot() {
  static QString s;
  return s;
}
}  // namespace

BoolFlag& splashElapsed() {
  static BoolFlag flag(true);
  return flag;
}

BoolFlag& hostStoreDeleted() {
  static BoolFlag flag(false);
  return flag;
}

BoolFlag& updateRequired() {
  static BoolFlag flag(false);
  return flag;
}

QString appVersionText() { return versionSlot(); }
void setAppVersionText(const QString& text) { versionSlot() = text; }

QString storeCurrencySymbol() { return currencySlot(); }
void setStoreCurrencySymbol(const QString& symbol) { currencySlot() = symbol.trimmed(); }

}  // namespace pos
