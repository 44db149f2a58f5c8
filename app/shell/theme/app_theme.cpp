/*
 * Turns a brightness choice into a finished look and puts it on the running application. A colour
 * scheme is picked first, a page colour is derived from it, and the palette and style sheet are
 * generated from both, so one set of roles feeds the two mechanisms Qt paints with. The notifier
 * keeps the result, restoring the stored choice when constructed and rebuilding the whole theme on
 * a change. The signed-out scheme and the chart colours stand apart from this path and do not
 * react to brightness.
 */
#include "shell/theme/app_theme.h"

#include <QApplication>

#include "data/platform/preferences_store.h"
#include "shell/widgets/theme_access.h"

namespace pos {
namespace {

// QColor::fromRgb ignores the alpha byte, so a six-digit literal such as 0xFFC107 gives an opaque
// colour.
QColor rgb(QRgb value) { return QColor::fromRgb(value); }

// Fills a template whose %name tokens stand for scheme roles. A token is plain text to the code,
// so a new one in the template also needs its own replace below, otherwise it reaches Qt as an
// invalid colour.
QString buildStyleSheet(const ThemeData& t) {
  const ColorScheme& s = t.scheme;
  // The role, error and variant selectors match widget properties. Qt evaluates them when a widget
  // is polished, so code that changes such a property on a widget already shown has to repolish
  // it.
  QString sheet = QStringLiteral(R"(
QWidget { color: %onSurface; }
QMainWindow, QDialog, QWidget#page { background: %page; }
QLabel[role="heading"] { font-family: "Poppins", "Lato", "Noto Naskh Arabic"; font-weight: 700; font-size: 20px; }
QLabel[role="title"] { font-weight: 700; font-size: 16px; }
QLabel[role="muted"] { color: %onSurfaceVariant; }
QLabel[role="error"] { color: %error; }
QFrame[role="card"] { background: %container; border: 1px solid %outlineSoft; border-radius: 12px; }
QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QComboBox {
  background: %containerHigh; border: 1px solid %outline; border-radius: 8px; padding: 6px 8px;
  selection-background-color: %primary; selection-color: %onPrimary;
}
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus, QComboBox:focus { border: 2px solid %primary; }
QLineEdit[error="true"] { border: 1px solid %error; }
QLineEdit[error="true"]:focus { border: 2px solid %error; }
QPushButton {
  background: %surface; color: %primary; border: 1px solid %primary; border-radius: 10px;
  padding: 8px 16px; font-weight: 600;
}
QPushButton:hover { background: %containerHigh; }
QPushButton:disabled { color: %onSurfaceVariant; border-color: %outline; }
QPushButton[role="primary"] { background: %primary; color: %onPrimary; border: none; }
QPushButton[role="danger"] { background: %error; color: %onError; border: none; }
QToolTip { background: %containerHighest; color: %onSurface; border: 1px solid %outline; }
QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }
QWidget#messageBar[variant="error"] { background: %error; border-radius: 8px; }
QWidget#messageBar[variant="info"] { background: %tertiary; border-radius: 8px; }
QWidget#messageBar QLabel { color: %onMessage; }
QFrame#appDialog { background: %container; border-radius: 16px; }
)");
  // With the schemes below this gives 0x172955 in dark and 0xE7E7F2 in light, in both cases one
  // step away from the card fill it borders.
  const QColor outlineSoft = t.brightness == Brightness::dark ? s.surfaceContainerHighest : s.surfaceContainerHigh;
  const QColor onMessage = QColor(Qt::white);
  // The order matters where one token begins another: the longer must go first. If %container ran
  // before %containerHigh, the latter would become the container colour followed by "High", which
  // is no colour. The same holds for %onSurfaceVariant before %onSurface and %outlineSoft before
  // %outline. %onPrimary and %primary cannot collide, as the percent sign is part of the match.
  return sheet.replace(QStringLiteral("%onSurfaceVariant"), cssColor(s.onSurfaceVariant))
      .replace(QStringLiteral("%onSurface"), cssColor(s.onSurface))
      .replace(QStringLiteral("%onPrimary"), cssColor(s.onPrimary))
      .replace(QStringLiteral("%onError"), cssColor(s.onError))
      .replace(QStringLiteral("%onMessage"), cssColor(onMessage))
      .replace(QStringLiteral("%page"), cssColor(t.pageBackground))
      .replace(QStringLiteral("%error"), cssColor(s.error))
      .replace(QStringLiteral("%containerHighest"), cssColor(s.surfaceContainerHighest))
      .replace(QStringLiteral("%containerHigh"), cssColor(s.surfaceContainerHigh))
      .replace(QStringLiteral("%container"), cssColor(s.surfaceContainer))
      .replace(QStringLiteral("%outlineSoft"), cssColor(outlineSoft))
      .replace(QStringLiteral("%outline"), cssColor(s.outline))
      .replace(QStringLiteral("%primary"), cssColor(s.primary))
      .replace(QStringLiteral("%tertiary"), cssColor(s.tertiary))
      .replace(QStringLiteral("%surface"), cssColor(s.surface));
}

// Reads the scheme and pageBackground, so both must be set in t beforehand.
QPalette buildPalette(const ThemeData& t) {
  const ColorScheme& s = t.scheme;
  QPalette p;
  p.setColor(QPalette::Window, t.pageBackground);
  p.setColor(QPalette::WindowText, s.onSurface);
  p.setColor(QPalette::Base, s.surfaceContainerHigh);
  p.setColor(QPalette::AlternateBase, s.surfaceContainer);
  p.setColor(QPalette::Text, s.onSurface);
  p.setColor(QPalette::PlaceholderText, s.onSurfaceVariant);
  p.setColor(QPalette::Button, s.surface);
  p.setColor(QPalette::ButtonText, s.primary);
  p.setColor(QPalette::Highlight, s.primary);
  p.setColor(QPalette::HighlightedText, s.onPrimary);
  p.setColor(QPalette::ToolTipBase, s.surfaceContainerHighest);
  p.setColor(QPalette::ToolTipText, s.onSurface);
  p.setColor(QPalette::Link, s.primary);
  // setColor without a group writes the active, inactive and disabled groups together, so these
  // disabled overrides have to follow the general calls or they would be overwritten.
  p.setColor(QPalette::Disabled, QPalette::Text, s.onSurfaceVariant);
  p.setColor(QPalette::Disabled, QPalette::WindowText, s.onSurfaceVariant);
  p.setColor(QPalette::Disabled, QPalette::ButtonText, s.onSurfaceVariant);
  return p;
}

}  // namespace

// Both branches fill each role of ColorScheme. A role added to the struct needs a value in both,
// since an unset QColor is invalid.
ColorScheme AppTheme::scheme(Brightness brightness) {
  ColorScheme s;
  if (brightness == Brightness::dark) {
    s.primary = rgb(0xFFC107);
    s.onPrimary = rgb(0x000000);
    s.secondary = rgb(0x14B8A6);
    s.onSecondary = rgb(0xFFFFFF);
    s.tertiary = rgb(0x00BCD3);
    s.onTertiary = rgb(0x000000);
    s.error = rgb(0xF4462C);
    s.onError = rgb(0xFFFFFF);
    s.success = rgb(0x66BB6A);
    s.warning = rgb(0xEF6C00);
    // Same value as surfaceContainer in dark: a plain button on a card shares the card's fill and
    // is set off by its primary border.
    s.surface = rgb(0x122147);
    s.onSurface = rgb(0xF1F1F1);
    s.onSurfaceVariant = rgb(0xB8C0D6);
    s.outline = rgb(0x3A4A78);
    s.surfaceContainerLowest = rgb(0x081026);
    s.surfaceContainerLow = rgb(0x0E1A3C);
    s.surfaceContainer = rgb(0x122147);
    s.surfaceContainerHigh = rgb(0x172955);
    s.surfaceContainerHighest = rgb(0x172955);
    s.divider = rgb(0x2A3A68);
    s.fieldOutline = rgb(0x3A4A78);
    s.errorContainer = rgb(0x93000A);
    s.onErrorContainer = rgb(0xFFDAD6);
    return s;
  }
  // The tonal roles of a scheme seeded with the primary blue; the three brand
  // colours stay as they are.
  s.primary = kPrimary;
  s.onPrimary = rgb(0xFFFFFF);
  s.secondary = kSecondary;
  s.onSecondary = rgb(0xFFFFFF);
  s.tertiary = kTertiary;
  s.onTertiary = rgb(0xFFFFFF);
  s.error = rgb(0xBA1A1A);
  s.onError = rgb(0xFFFFFF);
  s.success = rgb(0x2E7D32);
  s.warning = rgb(0xEF6C00);
  s.surface = rgb(0xFAF8FF);
  s.onSurface = rgb(0x191B23);
  s.onSurfaceVariant = rgb(0x434654);
  s.outline = rgb(0x747686);
  s.surfaceContainerLowest = rgb(0xFFFFFF);
  // Also the light page background, through build(); changing it recolours the pages too.
  s.surfaceContainerLow = rgb(0xF3F3FD);
  s.surfaceContainer = rgb(0xEDEDF7);
  s.surfaceContainerHigh = rgb(0xE7E7F2);
  s.surfaceContainerHighest = rgb(0xE2E2EC);
  s.divider = rgb(0xDADCE8);
  s.fieldOutline = rgb(0xB8BCCC);
  s.errorContainer = rgb(0xFFDAD6);
  s.onErrorContainer = rgb(0x410002);
  return s;
}

// Built on the first call and kept for the life of the program, so callers may hold the reference.
// The navy shades run from navy5 at the lowest container level to navy1 at the highest.
const ColorScheme& authScheme() {
  static const ColorScheme scheme = [] {
    ColorScheme s;
    s.primary = authColors::primary;
    s.onPrimary = authColors::text;
    s.secondary = authColors::accent;
    s.onSecondary = authColors::page;
    s.tertiary = authColors::tertiary;
    s.onTertiary = rgb(0x000000);
    s.error = authColors::error;
    s.onError = authColors::onError;
    s.surface = authColors::navy3;
    s.onSurface = authColors::text;
    // White at alpha 179 of 255, about 70 percent, so the visible shade depends on what lies
    // beneath.
    s.onSurfaceVariant = authColors::textVariant;
    s.outline = authColors::outline;
    s.surfaceContainerLowest = authColors::navy5;
    s.surfaceContainerLow = authColors::navy4;
    s.surfaceContainer = authColors::navy3;
    s.surfaceContainerHigh = authColors::navy2;
    s.surfaceContainerHighest = authColors::navy1;
    s.divider = authColors::cardEdge;
    s.fieldOutline = authColors::outline;
    s.errorContainer = authColors::errorContainer;
    s.onErrorContainer = authColors::onErrorContainer;
    return s;
  }();
  return scheme;
}

QColor chartColors::series(int index) {
  static const QRgb palette[10] = {0x1E88E5, 0x43A047, 0xFB8C00, 0x8E24AA, 0xE53935,
                                   0x00ACC1, 0xFDD835, 0x6D4C41, 0xD81B60, 0x3949AB};
  // In C++ the remainder of a negative number is negative, hence the second step: -1 gives -1,
  // then 9, the last colour. Index 12 gives 2, the orange. Reducing before adding 10 also keeps a
  // very large index from overflowing.
  return rgb(palette[((index % 10) + 10) % 10]);
}

QStringList AppTheme::bodyFamilies() { return {QStringLiteral("Lato"), QStringLiteral("Noto Naskh Arabic")}; }

// The heading rule in the style sheet spells out the same families, so a change here belongs there
// as well.
QStringList AppTheme::headingFamilies() {
  return {QStringLiteral("Poppins"), QStringLiteral("Lato"), QStringLiteral("Noto Naskh Arabic")};
}

// The steps depend on each other: scheme, then page background, then the palette and style sheet
// that read them.
ThemeData AppTheme::build(Brightness brightness) {
  ThemeData t;
  t.brightness = brightness;
  t.scheme = scheme(brightness);
  t.pageBackground = brightness == Brightness::dark ? rgb(0x0A1330) : t.scheme.surfaceContainerLow;
  t.palette = buildPalette(t);
  // Where two rules are equally specific the later one wins, so the widget rules can override the
  // general ones. The fonts of t are still defaults at this point.
  t.styleSheet = buildStyleSheet(t) + widgetStyleSheet(t);  // shared widgets and shell screens
  t.bodyFont.setFamilies(bodyFamilies());
  t.bodyFont.setPointSize(10);
  t.headingFont.setFamilies(headingFamilies());
  t.headingFont.setPointSize(14);
  t.headingFont.setWeight(QFont::Bold);
  return t;
}

namespace {
const QString kSelectedBrightness = QStringLiteral("selected_brightness");
}

// A missing value compares unequal to "light" and so ends in dark. The look is applied here
// without emitting changed(), as nobody can be connected yet. The notifier keeps a reference to
// preferences, which must outlive it.
ThemeNotifier::ThemeNotifier(PreferencesStore& preferences, QObject* parent)
    : QObject(parent), preferences_(preferences) {
  const bool light = preferences.getString(kSelectedBrightness) == std::optional<QString>(QStringLiteral("light"));
  theme_ = AppTheme::build(light ? Brightness::light : Brightness::dark);
  apply();
}

// By the time changed() is emitted the new theme is held and applied, so listeners can read
// theme() and isLight() directly. Choosing the current brightness again is not filtered out: it
// stores, rebuilds and emits once more.
Result<Unit> ThemeNotifier::setBrightness(bool isLight) {
  Result<Unit> stored =
      preferences_.setString(kSelectedBrightness, isLight ? QStringLiteral("light") : QStringLiteral("dark"));
  if (stored.isFailure()) return stored;
  theme_ = AppTheme::build(isLight ? Brightness::light : Brightness::dark);
  apply();
  emit changed();
  return stored;
}

// Without an application object nothing is painted, but theme_ still holds the data. setStyleSheet
// replaces the previous application sheet entirely, so application-wide rules must come from
// build() to survive a switch. The heading font is not applied here; it is only available through
// theme().
void ThemeNotifier::apply() {
  if (!qApp) return;
  qApp->setPalette(theme_.palette);
  qApp->setFont(theme_.bodyFont);
  qApp->setStyleSheet(theme_.styleSheet);
}

}  // namespace pos
