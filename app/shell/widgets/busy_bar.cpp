#include "shell/widgets/busy_bar.h"

#include <QAbstractAnimation>
#include <QPalette>
#include <QPaintEvent>
#include <QPainter>
#include <QImage>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <QTimerEvent>
#include <QVector>
#include <algorithm>
#include <vector>

namespace pos {
namespace {

// The style's busy animation: 30 steps a second, the stripes 22 steps apart.
constexpr int kStepsPerSecond = 30;
constexpr int kSteps = 22;
// A few bar sizes are in use at once; more means sizes of the past.
constexpr int kKeptSizes = 8;

// Each page has a palette of its own with the same colours: compared by
// colour, not by the palette's identity.
struct FrameKey {
  QSize size;
  qreal ratio;
  QPalette palette;
  int direction;
  bool enabled;
  const QStyle* style;
  bool operator==(const FrameKey& o) const {
    return size == o.size && ratio == o.ratio && direction == o.direction && enabled == o.enabled &&
           style == o.style && palette == o.palette;
  }
};

struct Kept {
  FrameKey key;
  QVector<QImage> frames;
};

std::vector<Kept>& keptFrames() {
  static std::vector<Kept> kept;
  return kept;
}

}  // namespace

BusyBar::BusyBar(QWidget* parent) : QProgressBar(parent) {
  setRange(0, 0);
  setTextVisible(false);
}

void BusyBar::showEvent(QShowEvent* event) {
  QProgressBar::showEvent(event);
  since_.start();
  step_ = 0;
  tick_.start(1000 / kStepsPerSecond, Qt::PreciseTimer, this);
}

void BusyBar::hideEvent(QHideEvent* event) {
  tick_.stop();
  QProgressBar::hideEvent(event);
}

void BusyBar::timerEvent(QTimerEvent* event) {
  if (event->timerId() != tick_.timerId()) return QProgressBar::timerEvent(event);
  const int step = int(since_.elapsed() * kStepsPerSecond / 1000 % kSteps);
  if (step == step_) return;
  step_ = step;
  update();
}

QImage BusyBar::frame(int step) {
  const FrameKey key{size(), devicePixelRatioF(), palette(), int(layoutDirection()), isEnabled(), style()};
  auto& kept = keptFrames();
  auto it = std::find_if(kept.begin(), kept.end(), [&](const Kept& k) { return k.key == key; });
  if (it == kept.end()) {
    if (kept.size() >= kKeptSizes) kept.clear();
    kept.push_back({key, QVector<QImage>(kSteps)});
    it = kept.end() - 1;
  }
  QImage& picture = it->frames[step];
  if (!picture.isNull()) return picture;

  const auto draw = [this] {
    QStyleOptionProgressBar opt;
    initStyleOption(&opt);
    opt.styleObject = &clock_;
    QImage drawn(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    drawn.setDevicePixelRatio(devicePixelRatioF());
    drawn.fill(Qt::transparent);
    QPainter p(&drawn);
    style()->drawControl(QStyle::CE_ProgressBar, &opt, &p, this);
    p.end();
    return drawn;
  };
  // The style starts its animation on the first picture it draws (step 0);
  // the others hold that animation still on the step wanted.
  auto* animation = clock_.findChild<QAbstractAnimation*>();
  if (!animation) {
    QImage first = draw();
    if (step == 0) return picture = first;
    animation = clock_.findChild<QAbstractAnimation*>();
    if (!animation) return frame(0);  // a style that does not move
  }
  if (animation->state() == QAbstractAnimation::Running) animation->pause();
  animation->setCurrentTime(step * 1000 / kStepsPerSecond + 10);
  return picture = draw();
}

void BusyBar::paintEvent(QPaintEvent* event) {
  if (minimum() != maximum()) return QProgressBar::paintEvent(event);
  QPainter p(this);
  p.drawImage(0, 0, frame(step_));
}

}  // namespace pos
