#pragma once
// The one visual theme in a light and a dark variant, turned into a Qt
// palette and one application style sheet. Colour roles that carry meaning
// elsewhere: error (error messages), tertiary (information messages), primary
// (actions). Body text in Lato, headings in Poppins, Arabic through Noto Naskh.
// Every colour a screen paints is a role of this file: the scheme's roles
// follow light and dark; the named colours below keep their meaning in both.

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
  QColor divider;                           // lines between menu entries, cards and sections
  QColor fieldOutline;                      // the outline of text fields and drop-downs
  QColor errorContainer, onErrorContainer;  // the inline error box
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

// Fixed colours of the signed-out pages (the auth frame, the start page and
// the splash): a navy page with white text and an amber accent.
namespace authColors {
inline const QColor page{0x0A, 0x1B, 0x44};
inline const QColor primary{0x1F, 0x4F, 0xD8};
inline const QColor primaryLight{0x4F, 0x86, 0xF7};
inline const QColor accent{0xF5, 0xB8, 0x2E};
inline const QColor tertiary{0x00, 0xBC, 0xD3};  // information notices
inline const QColor navy1{0x1C, 0x39, 0x7D};     // lightest
inline const QColor navy2{0x18, 0x32, 0x70};
inline const QColor navy3{0x14, 0x2B, 0x63};
inline const QColor navy4{0x10, 0x24, 0x56};
inline const QColor navy5{0x06, 0x11, 0x2E};  // darkest
inline const QColor error{0xFF, 0xB4, 0xAB};
inline const QColor onError{0x69, 0x00, 0x05};
inline const QColor errorContainer{0x93, 0x00, 0x0A};
inline const QColor onErrorContainer{0xFF, 0xDA, 0xD6};
// White over the navy page, from the strongest to the faintest.
inline const QColor text{0xFF, 0xFF, 0xFF};
inline const QColor textVariant{0xFF, 0xFF, 0xFF, 179};    // the scheme's secondary text
inline const QColor textMuted{0xFF, 0xFF, 0xFF, 166};      // subtitles, muted tone
inline const QColor iconMuted{0xFF, 0xFF, 0xFF, 160};      // chevrons
inline const QColor outlineStrong{0xFF, 0xFF, 0xFF, 150};  // outlined buttons
inline const QColor placeholder{0xFF, 0xFF, 0xFF, 138};
inline const QColor outline{0xFF, 0xFF, 0xFF, 98};      // fields
inline const QColor controlEdge{0xFF, 0xFF, 0xFF, 70};  // the language buttons
inline const QColor cardEdgeStrong{0xFF, 0xFF, 0xFF, 50};
inline const QColor glass{0xFF, 0xFF, 0xFF, 46};  // pills and tiles on the highlighted card
inline const QColor chip{0xFF, 0xFF, 0xFF, 41};
inline const QColor controlFillHover{0xFF, 0xFF, 0xFF, 36};
inline const QColor cardEdge{0xFF, 0xFF, 0xFF, 30};
inline const QColor pillFillHover{0xFF, 0xFF, 0xFF, 30};
inline const QColor controlFill{0xFF, 0xFF, 0xFF, 20};
inline const QColor pillFill{0xFF, 0xFF, 0xFF, 15};
}  // namespace authColors

// The colour scheme of the signed-out pages: navy surfaces, white text,
// the auth primary and the amber accent.
const ColorScheme& authScheme();

// The logo's own colours (with the auth page's blue and navy).
namespace brandColors {
inline const QColor tileLight{0x3B, 0x7B, 0xFF};
inline const QColor tileDeep{0x0B, 0x22, 0x6B};
inline const QColor sealLight{0xFF, 0xD5, 0x6A};
inline const QColor sealDeep{0xF5, 0xA6, 0x1E};
}  // namespace brandColors

// Colours that do not follow the theme.
namespace fixedColors {
inline const QColor shadow{0, 0, 0};                // drawn at a low alpha under raised shapes
inline const QColor cameraPage{0x0B, 0x0F, 0x17};   // behind the camera preview
inline const QColor photoBackdrop{0, 0, 0, 235};    // behind a picture shown large
inline const QColor destructive{0xDC, 0x26, 0x26};  // the button that deletes for good
inline const QColor paper{0xFF, 0xFF, 0xFF};        // receipts and notes shown as paper
inline const QColor paperEdge{0xE0, 0xE0, 0xE0};
inline const QColor paperRule{0xBD, 0xBD, 0xBD};  // dashed lines on paper
inline const QColor paperOutline{0, 0, 0, 30};
inline const QColor avatarFill{0xEE, 0xEE, 0xEE};  // a picture-less avatar
inline const QColor avatarInk{0, 0, 0, 222};
inline const QColor avatarIcon{0, 0, 0, 138};
inline const QColor avatarRing{0, 0, 0, 31};
}  // namespace fixedColors

// The statistics charts: ten series colours by position (i modulo 10), grey
// for "others", and the stock ring's and the change badge's greens and orange.
namespace chartColors {
QColor series(int index);
inline const QColor others{0x9E, 0x9E, 0x9E};
inline const QColor margin{0x43, 0xA0, 0x47};      // green 600
inline const QColor extra{0xF5, 0x7C, 0x00};       // orange 700
inline const QColor goodChange{0x38, 0x8E, 0x3C};  // green 700
}  // namespace chartColors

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
