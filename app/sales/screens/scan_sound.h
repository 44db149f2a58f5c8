#pragma once
// The short sound of a code taken by the camera scan. A machine without an
// audio device plays nothing and goes on; the sound is never a reason to fail.

#include <QObject>
#include <QUrl>

class QSoundEffect;

namespace pos {

class AppScope;

class ScanSound : public QObject {
  Q_OBJECT
 public:
  ScanSound();
  static QUrl source();  // the sound shipped with the program
  // Stops a sound still playing, then plays it from the start.
  void play();
  int playCount() const { return plays_; }

 private:
  QSoundEffect* effect_ = nullptr;
  int plays_ = 0;
};

// The scope's sound, made on first use.
ScanSound& scanSound(AppScope& scope);

}  // namespace pos
