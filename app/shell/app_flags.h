#pragma once
// Values of the shell. The three flags of an application scope re-run its
// route guard when they change: splashElapsed (the 2.5 s splash minimum has
// passed), hostStoreDeleted (the host PC deleted the linked store) and
// updateRequired (the installed version is below the minimum). UI thread only.

#include <QObject>
#include <QString>

namespace pos {

class BoolFlag : public QObject {
  Q_OBJECT
 public:
  explicit BoolFlag(bool value) : value_(value) {}
  bool value() const { return value_; }
  // Emits changed() only when the value differs.
  void set(bool value) {
    if (value == value_) return;
    value_ = value;
    emit changed(value_);
  }

 signals:
  void changed(bool value);

 private:
  bool value_;
};

// One set per application scope (AppScope::flags()).
struct AppFlags {
  // True; the start-up sets it false until its one-shot timer ends.
  BoolFlag splashElapsed{true};
  BoolFlag hostStoreDeleted{false};
  BoolFlag updateRequired{false};
};

// The application's version text; empty until start-up has read it.
QString appVersionText();
void setAppVersionText(const QString& text);

// The signed-in store's currency symbol, trimmed; empty for the default sign.
QString storeCurrencySymbol();
void setStoreCurrencySymbol(const QString& symbol);

}  // namespace pos
