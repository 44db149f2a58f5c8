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
// The colour with its alpha set to alpha (0..255).
QColor withAlpha(QColor color, int alpha);
// The colour as a style sheet value: #RRGGBB when opaque, else rgba(...).
QString cssColor(const QColor& color);
// The blend of a over b by the share t of a (0..1).
QColor blend(const QColor& a, const QColor& b, qreal t);

// The primary blended into the surface: the tint of chosen rows and chips.
QColor primaryTint(const ColorScheme& scheme);

// Text tones of the style sheet: "primary", "onPrimary", "muted", "faint",
// "error", "accent", "onSurface", "secondary", "tertiary". An empty tone
// removes the property.
void setTone(QWidget* widget, const QString& tone);
// Applies a changed dynamic property to the style sheet.
void repolish(QWidget* widget);

// True when the widget or one of its ancestors carries the auth theme
// (property authTheme = true, set by the auth frame and the splash).
bool inAuthTheme(const QWidget* widget);
// The scheme a custom-painted widget draws with: the auth scheme inside the
// auth frame, else the active theme's.
const ColorScheme& schemeOf(const QWidget* widget);

// The rules of the shared widgets and shell screens for this theme.
QString widgetStyleSheet(const ThemeData& theme);

}  // namespace pos
