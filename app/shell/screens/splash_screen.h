#pragma once
// What the user sees while the program starts: the backdrop, the logo, the
// wordmark, "Welcome to" VYK POS, a gold bar and the running dots. No
// actions, no timers of its own; the start-up gate or the route guard
// replaces it.

#include <QWidget>

namespace pos {

class BrandWordmark;

class SplashScreen : public QWidget {
  Q_OBJECT
 public:
  explicit SplashScreen(QWidget* parent = nullptr);
  BrandWordmark* wordmark() const { return wordmark_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* backdrop_;
  BrandWordmark* wordmark_;
};

}  // namespace pos
