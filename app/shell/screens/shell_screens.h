#pragma once
// The pages the shell itself provides: the splash, the error page and its
// panel, the placeholder of a section whose screen is not registered, and the
// start screen until its own subsystem registers the real one.

#include <QString>
#include <QWidget>
#include <functional>

#include "shell/errors/error_guard.h"
#include "shell/screens/splash_screen.h"

class QLabel;

namespace pos {

class AppScope;

// "Something went wrong!" (compact), or the icon, "Oops!" and the try-later text.
class ErrorPanel : public QWidget {
  Q_OBJECT
 public:
  explicit ErrorPanel(bool compact, QWidget* parent = nullptr);
};

// Page of "/error": the full error panel and "Back to home". The error itself
// is not shown; it only reaches the log and the crash reporting.
class ErrorScreen : public QWidget {
  Q_OBJECT
 public:
  // "Back to home" calls backToHome (the router's way home).
  ErrorScreen(std::function<void()> backToHome, const ErrorScreenParam& param, QWidget* parent = nullptr);
  const ErrorScreenParam& param() const { return param_; }

 private:
  ErrorScreenParam param_;
};

// The one page of a screen that is not built yet: an icon, its title and
// "Coming soon", nothing that pretends to work. A route without a registered
// screen gets it with a back button (never a dead end); a home-shell section
// gets it with the section's icon and title (its menu is beside it).
class PlaceholderScreen : public QWidget {
  Q_OBJECT
 public:
  // Its back button calls leave (no button without one).
  PlaceholderScreen(const QString& title, const QString& location, std::function<void()> leave,
                    QWidget* parent = nullptr);
  // The page of the home-shell section at path, under its title and icon.
  static PlaceholderScreen* forSection(const QString& path, const QString& title, char16_t icon,
                                       QWidget* parent = nullptr);
  QString title() const { return title_; }

 private:
  PlaceholderScreen(const QString& title, char16_t icon, bool pageTitle, std::function<void()> leave, QWidget* parent);
  QString title_;
};

// The start screen until the real one is registered: brand, welcome and the
// language choice.
class BasicStartScreen : public QWidget {
  Q_OBJECT
 public:
  // The language choice changes the scope's language (shown without one).
  explicit BasicStartScreen(AppScope* scope, QWidget* parent = nullptr);
};

// "Startup error:" and, on the next line, the error.
class StartupErrorScreen : public QWidget {
  Q_OBJECT
 public:
  explicit StartupErrorScreen(const QString& error, QWidget* parent = nullptr);
  QString text() const;

 private:
  QLabel* label_;
};

}  // namespace pos
