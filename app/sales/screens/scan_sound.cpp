#include "sales/screens/scan_sound.h"

#include <QFile>
#include <QSoundEffect>

#include "shell/scope/app_scope.h"

// The resource lives in a static library; it must be pulled in by name.
static void initSalesSounds() { Q_INIT_RESOURCE(sales_sounds); }

namespace pos {

ScanSound& scanSound(AppScope& scope) {
  return *scope.provide<ScanSound>([](AppScope&) { return std::make_shared<ScanSound>(); });
}

QUrl ScanSound::source() { return QUrl(QStringLiteral("qrc:/sounds/scan_success.wav")); }

ScanSound::ScanSound() {
  initSalesSounds();
  if (!QFile::exists(QStringLiteral(":/sounds/scan_success.wav"))) return;
  effect_ = new QSoundEffect(this);
  effect_->setSource(source());
  effect_->setVolume(0.9);
}

void ScanSound::play() {
  ++plays_;
  if (!effect_) return;
  effect_->stop();
  effect_->play();
}

}  // namespace pos
