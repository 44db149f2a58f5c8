#pragma once

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QProgressBar>

class QImage;

namespace pos {

// A progress bar with no end known ("busy") that looks the same as the
// style's own but paints a kept picture: the style draws its moving stripes
// with a wide smoothed pen, a millisecond or two for a page-wide bar, in every
// frame the page paints and thirty times a second while it loads. The stripes
// come back every 22 steps, so each step is drawn once for a size and kept
// for every bar of that size.
class BusyBar : public QProgressBar {
  Q_OBJECT
 public:
  explicit BusyBar(QWidget* parent = nullptr);
  // The step shown (0..21); it moves on thirty times a second while shown.
  int step() const { return step_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QImage frame(int step);

  // The style's animation hangs off it, held still on the step drawn.
  QObject clock_;
  QBasicTimer tick_;
  QElapsedTimer since_;
  int step_ = 0;
};

}  // namespace pos
