/*
 * Turns a snapshot of the sync state into one tinted row with an icon, a line of text and an
 * optional button. cloudSyncStripLook maps the snapshot to glyph, tone and words without touching
 * a widget, and refresh paints the outcome. Refreshes come from the constructor, the watch
 * callback and a repeating timer; drawn_ holds the last snapshot so that an unchanged one costs no
 * repaint.
 */
#include "sync/account/screens/cloud_sync_strip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <algorithm>

#include "shell/i18n/count_text.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/labels.h"
#include "shell/widgets/metrics.h"
#include "shell/widgets/theme_access.h"

namespace pos {

namespace {
QString counted(const char* key, qint64 n) { return countText(QString::fromLatin1(key), n, QStringLiteral("{count}")); }

QColor toneColor(CloudSyncTone tone) {
  const ColorScheme& s = activeTheme().scheme;
  switch (tone) {
    case CloudSyncTone::ok: return s.success;
    case CloudSyncTone::busy: return s.primary;
    case CloudSyncTone::waiting: return s.warning;
    case CloudSyncTone::problem: return s.error;
  }
  return s.onSurfaceVariant;
}
}  // namespace

CloudSyncStripLook cloudSyncStripLook(const CloudSyncStripState& st) {
  CloudSyncStripLook look;
  // Parked changes are part of queued, so queued 5 with parked 2 leaves 3 waiting and no change is
  // counted in both numbers.
  const qint64 waiting = st.queued - st.parked;
  QStringList parts;
  // The first match sets icon and tone: sending wins over offline, offline over parked, parked
  // over waiting. The last two add no words, as the counts below supply them. Offline with queued
  // 5 and parked 2 reads as the offline text, then 3 waiting, then 2 parked.
  if (st.sending) {
    look = {icons::sync, CloudSyncTone::busy, {}};
    parts << translate("cloudStripSending");
  } else if (!st.online) {
    look = {icons::cloudOff, CloudSyncTone::problem, {}};
    parts << translate("cloudStripOffline");
  } else if (st.parked > 0) {
    look = {icons::warning, CloudSyncTone::problem, {}};
  } else if (waiting > 0) {
    look = {icons::cloudUpload, CloudSyncTone::waiting, {}};
  } else {
    look = {icons::cloudDone, CloudSyncTone::ok, {}};
    parts << translate("cloudStripSynced");
  }
  if (waiting > 0) parts << counted("cloudStripWaiting", waiting);
  if (st.parked > 0) parts << counted("cloudStripParked", st.parked);
  look.text = parts.join(QStringLiteral(" \u2022 "));
  return look;
}

CloudSyncStrip::CloudSyncStrip(Env env, QWidget* parent) : QWidget(parent), env_(std::move(env)) {
  setObjectName(QStringLiteral("cloudSyncStrip"));
  // A QWidget subclass paints its style sheet background only with this attribute set.
  setAttribute(Qt::WA_StyledBackground, true);
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(16, 4, 12, 4);
  h->setSpacing(8);
  icon_ = new QLabel(this);
  text_ = makeLabel(QString(), FontSize::small, QFont::DemiBold, {}, this);
  text_->setObjectName(QStringLiteral("cloudSyncStripText"));
  h->addWidget(icon_);
  h->addWidget(text_, 1);
  open_ = AppButton::outlined(translate("pendingActionsOpen"), this);
  open_->setObjectName(QStringLiteral("cloudSyncStripOpen"));
  open_->setFontSize(12);
  open_->setFixedHeight(28);
  open_->hide();
  connect(open_, &QAbstractButton::clicked, this, [this] {
    if (env_.open) env_.open();
  });
  h->addWidget(open_);
  if (env_.watch) {
    // The callback holds a guarded pointer, so a call that comes after the strip is gone does
    // nothing.
    QPointer<CloudSyncStrip> self(this);
    env_.watch(this, [self] {
      if (self) self->refresh();
    });
  }
  timer_ = new QTimer(this);
  // The floor of 200 ms keeps a refreshMs of 0 from firing on every pass of the event loop.
  timer_->setInterval(std::max(200, env_.refreshMs));
  connect(timer_, &QTimer::timeout, this, &CloudSyncStrip::refresh);
  timer_->start();
  refresh();
}

QString CloudSyncStrip::text() const { return text_->text(); }

void CloudSyncStrip::refresh() {
  const CloudSyncStripState st = env_.state ? env_.state() : CloudSyncStripState{};
  // drawn_ starts empty, so the first call draws even when the state equals the default one.
  if (drawn_ == st) return;
  drawn_ = st;
  setVisible(st.cloud);
  // A hidden strip keeps its old look; the next snapshot with cloud set differs from drawn_ and is
  // painted in full.
  if (!st.cloud) return;
  const CloudSyncStripLook look = cloudSyncStripLook(st);
  const QColor color = toneColor(look.tone);
  icon_->setPixmap(iconPixmap(look.glyph, metrics::kIconSmall, color, devicePixelRatioF()));
  text_->setText(look.text);
  styleLabel(text_, FontSize::small, QFont::DemiBold, color);
  setStyleSheet(
      QStringLiteral("#cloudSyncStrip { background: %1; border-bottom: 1px solid %2; }")
          .arg(withOpacity(color, 0.08).name(QColor::HexArgb), withOpacity(color, 0.3).name(QColor::HexArgb)));
  // No canOpen means the page may be opened, while no open hides the button. canOpen is asked only
  // when the snapshot has changed.
  open_->setVisible(st.queued > 0 && env_.open && (!env_.canOpen || env_.canOpen()));
}

}  // namespace pos
