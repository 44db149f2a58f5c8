#pragma once
// How shared widgets reach the theme: the theme in force, colour helpers,
// the "tone" property that the application style sheet colours text by, and
// the part of the application style sheet that styles the shared widgets and
// screens of the shell (appended to the theme's own sheet, so there is one
// style sheet for the whole program). UI thread only.

#include <QColor>
#include <QString>

#include "shell/theme/app_theme.h"

class QWidget;

namespace pos {

// The theme in force: the light or dark theme, by the application palette
// (which the theme notifier of the scope sets).
const ThemeData& activeTheme();
bool isDarkTheme();

// The colour with its alpha set to opacity (0..1).
QColor withOpacity(QColor color, qreal opacity);
// The blend of a over b by the share t of a (0..1).
QColor blend(const QColor& a, const QColor& b, qreal t);

// The primary blended into the surface: the tint of chosen rows and chips.
QColor primaryTint(const ColorScheme& scheme);

// Text tones of the style sheet: "primary", "onPrimary", "muted", "faint",
// "error", "accent", "onSurface". An empty tone removes the property.
void setTone(QWidget* widget, const QString& tone);
// Applies a changed dynamic property to the style sheet.
void repolish(QWidget* widget);

// Fixed colours of the signed-out pages (the auth frame and the splash).
namespace authColors {
inline const QColor page{0x0A, 0x1B, 0x44};
inline const QColor primary{0x1F, 0x4F, 0xD8};
inline const QColor primaryLight{0x4F, 0x86, 0xF7};
inline const QColor accent{0xF5, 0xB8, 0x2E};
inline const QColor navy1{0x1C, 0x39, 0x7D};  // lightest
inline const QColor navy2{0x18, 0x32, 0x70};
inline const QColor navy3{0x14, 0x2B, 0x63};
inline const QColor navy4{0x10, 0x24, 0x56};
inline const QColor navy5{0x06, 0x11, 0x2E};  // darkest
inline const QColor error{0xFF, 0xB4, 0xAB};
inline const QColor errorContainer{0x93, 0x00, 0x0A};
inline const QColor onErrorContainer{0xFF, 0xDA, 0xD6};
}  // namespace authColors

// True when the widget or one of its ancestors carries the auth theme
// (property authTheme = true, set by the auth frame and the splash).
bool inAuthTheme(const QWidget* widget);
// The colour scheme of the signed-out pages: navy surfaces, white text,
// primary #1F4FD8 and the amber accent.
const ColorScheme& authScheme();
// The scheme a custom-painted widget draws with: the auth scheme inside the
// auth frame, else the active theme's.
const ColorScheme& schemeOf(const QWidget* widget);

// The rules of the shared widgets and shell screens for this theme.
QString widgetStyleSheet(const ThemeData& theme);

}  // namespace pos
