#pragma once
// The one visual theme in a light and a dark variant, turned into a Qt
// palette and one application style sheet. Colour roles that carry meaning
// elsewhere: error (error messages), tertiary (information messages), primary
// (actions). Body text in Lato, headings in Poppins, Arabic through Noto Naskh.

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPalette>
#include <QString>

#include "data/result.h"

namespace pos {

class PreferencesStore;

enum class Brightness { light, dark };

struct ColorScheme {
  QColor primary, onPrimary;
  QColor secondary, onSecondary;
  QColor tertiary, onTertiary;
  QColor error, onError;
  QColor success, warning;  // stock and money that is fine / running low
  QColor surface, onSurface, onSurfaceVariant, outline;
  QColor surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh, surfaceContainerHighest;
};

struct ThemeData {
  Brightness brightness = Brightness::dark;
  ColorScheme scheme;
  QColor pageBackground;
  QPalette palette;
  QString styleSheet;
  QFont bodyFont;
  QFont headingFont;
};

class AppTheme {
 public:
  static inline const QColor kPrimary{0x25, 0x63, 0xEB};
  static inline const QColor kSecondary{0x33, 0x41, 0x55};
  static inline const QColor kTertiary{0x14, 0xB8, 0xA6};

  static ColorScheme scheme(Brightness brightness);
  static ThemeData build(Brightness brightness);
  // The font families, Arabic fallback last.
  static QStringList bodyFamilies();
  static QStringList headingFamilies();
};

// App-wide holder of the theme. "selected_brightness" exactly "light" gives
// the light theme; anything else (or nothing) the dark one. Applies the
// palette and style sheet to the QApplication. UI thread only.
class ThemeNotifier : public QObject {
  Q_OBJECT
 public:
  explicit ThemeNotifier(PreferencesStore& preferences, QObject* parent = nullptr);
  bool isLight() const { return theme_.brightness == Brightness::light; }
  const ThemeData& theme() const { return theme_; }
  // Stores the choice, then switches; a failed write changes nothing.
  Result<Unit> setBrightness(bool isLight);

 signals:
  void changed();

 private:
  void apply();
  PreferencesStore& preferences_;
  ThemeData theme_;
};

}  // namespace pos
