/*
 * Supplies colours to hand-painted widgets and builds the style sheet that colours the rest. A
 * lookup goes from the widget up its parents for the authTheme mark and, if there is none, to the
 * theme the application palette points to; the choice is not remembered, so a repaint after a
 * theme change gets the new colours. The style sheet has its colours written in as text, so it
 * must be built again for a new theme.
 */
#include "shell/widgets/theme_access.h"

#include <QGuiApplication>
#include <QPalette>
#include <QStyle>
#include <QWidget>

namespace pos {

// Both themes are built once, at the first call, and live until the program ends. A kept reference
// therefore stays valid but goes on naming the same theme after a switch; call again to follow it.
const ThemeData& activeTheme() {
  // The scope's theme notifier applies its palette to the application, so the
  // palette tells which of the two themes is in force.
  static const ThemeData light = AppTheme::build(Brightness::light);
  static const ThemeData dark = AppTheme::build(Brightness::dark);
  // Lightness runs from 0 to 255: a window colour of grey 250 means light, grey 40 means dark.
  // Without an application object there is no palette to ask, and the answer is dark.
  const bool isLight = qGuiApp && QGuiApplication::palette().color(QPalette::Window).lightness() >= 128;
  return isLight ? light : dark;
}

QColor primaryTint(const ColorScheme& scheme) { return blend(scheme.primary, scheme.surface, 0.28); }

bool isDarkTheme() { return activeTheme().brightness == Brightness::dark; }

// Replaces the colour's alpha and does not multiply it: a half-transparent colour given 0.5 stays
// at 0.5. Values outside 0 to 1 are clamped, so 1.4 gives an opaque colour.
QColor withOpacity(QColor color, qreal opacity) {
  color.setAlphaF(qBound(0.0, opacity, 1.0));
  return color;
}

QColor withAlpha(QColor color, int alpha) {
  color.setAlpha(qBound(0, alpha, 255));
  return color;
}

// Writes a colour as style sheet text. Alpha is an integer from 0 to 255, as Qt style sheets read
// it, not the 0 to 1 of web CSS: black at half opacity gives rgba(0,0,0,128).
QString cssColor(const QColor& c) {
  if (c.alpha() == 255) return c.name(QColor::HexRgb);
  return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// t is the share of a: 1 gives a and 0 gives b. With red 200 in a, 100 in b and t 0.28, red
// becomes 56 + 72 = 128. Alpha is mixed in the same way, as a channel of its own.
QColor blend(const QColor& a, const QColor& b, qreal t) {
  t = qBound(0.0, t, 1.0);
  return QColor::fromRgbF(a.redF() * t + b.redF() * (1 - t), a.greenF() * t + b.greenF() * (1 - t),
                          a.blueF() * t + b.blueF() * (1 - t), a.alphaF() * t + b.alphaF() * (1 - t));
}

// Qt does not look at property selectors again when a dynamic property changes, so the style is
// taken off and put back to make rules such as [tone=...] match afresh.
void repolish(QWidget* widget) {
  if (!widget) return;
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
  widget->update();
}

void setTone(QWidget* widget, const QString& tone) {
  if (!widget) return;
  // An invalid QVariant removes a dynamic property, so an empty tone leaves no tone rule in force.
  // An unset property also reads as invalid, so clearing an absent tone stops at the comparison
  // below.
  const QVariant next = tone.isEmpty() ? QVariant() : QVariant(tone);
  if (widget->property("tone") == next) return;
  widget->setProperty("tone", next);
  // A widget not styled yet takes the tone when it is: styling it now as
  // well polished it twice, which a page of labels felt.
  if (widget->testAttribute(Qt::WA_WState_Polished)) repolish(widget);
}

// Includes the widget itself, and a parent marked false does not end the search. The style sheet
// compares the property as text with "true", so the two agree only for a bool or that word: the
// number 1 would count here but match no rule.
bool inAuthTheme(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (w->property("authTheme").toBool()) return true;
  }
  return false;
}

// The parents are walked at each call, so a widget moved elsewhere gets the right scheme at its
// next paint. A null widget gets the application's theme.
const ColorScheme& schemeOf(const QWidget* widget) { return inAuthTheme(widget) ? authScheme() : activeTheme().scheme; }

// Reads the theme it is given and not the palette, so a sheet can be built for a theme that is not
// in force. The %auth colours do not depend on that theme.
QString widgetStyleSheet(const ThemeData& t) {
  const ColorScheme& s = t.scheme;
  const bool dark = t.brightness == Brightness::dark;
  const QColor menu = dark ? s.surfaceContainerLow : s.surfaceContainerLowest;
  const QColor card = dark ? s.surfaceContainer : s.surfaceContainerLowest;
  const QColor line = s.divider;
  const QColor field = dark ? s.surfaceContainerHigh : s.surfaceContainerLowest;
  const QColor faint = withOpacity(s.onSurface, 0.5);
  // Rules of equal weight are settled by order: a field with both focus and an error gets the 1 px
  // error border because that rule comes last. The authTheme rules weigh more through their extra
  // ancestor selector. Their general QWidget text colour also outweighs the plain tone rules, so a
  // tone needs its own rule beneath authTheme to keep a colour there. In a selector, pos-- is how
  // Qt writes the namespace pos::.
  QString sheet = QStringLiteral(R"(
*[tone="primary"] { color: %primary; }
*[tone="onPrimary"] { color: %onPrimary; }
*[tone="muted"] { color: %muted; }
*[tone="faint"] { color: %faint; }
*[tone="error"] { color: %error; }
*[tone="accent"] { color: %authAccent; }
*[tone="onSurface"] { color: %onSurface; }
*[tone="secondary"] { color: %secondary; }
*[tone="tertiary"] { color: %tertiary; }
QWidget#homeShell, QWidget#homeContent, QStackedWidget#nav { background: %page; }
QWidget#sideMenu, QWidget#bottomBar { background: %menu; }
pos--PaintedList { background: transparent; border: none; }
pos--ChipButton, pos--ChipButton:hover, pos--ChipButton:disabled {
  border: 1px solid %chipLine; border-radius: 16px; padding: 4px 14px 4px 14px; background: transparent; font-weight: 600;
}
pos--ChipButton[dot="true"] { padding-left: 28px; }
QWidget#drawerScrim { background: rgba(0,0,0,110); }
QFrame[role="divider"] { background: %line; border: none; }
QLabel[role="menuLabel"] { font-size: 14px; font-weight: 500; }
QLabel[role="menuLabel"][selected="true"] { font-weight: 700; color: %primary; }
QLabel[role="bigTileLabel"] { font-weight: 800; font-size: 16px; color: %primary; }
QLabel[role="bigTileLabel"][selected="true"] { color: %onPrimary; }
QLabel[role="barLabel"] { font-size: 12px; font-weight: 600; color: %muted; }
QLabel[role="barLabel"][selected="true"] { color: %primary; font-weight: 800; }
QFrame#userChip { background: %card; border: 1px solid %line; border-radius: 12px; }
QLabel#userChipName { font-weight: 700; font-size: 13px; }
QLabel#userChipRole { font-size: 12px; color: %muted; }
QLabel[role="sectionTitle"] { font-size: 26px; font-weight: 800; }
QLabel[role="pageTitle"] { font-size: 20px; font-weight: 800; }
QFrame[role="card"] { background: %card; border: 1px solid %line; border-radius: 12px; }
QFrame[role="panelCard"] { background: %card; border: 1px solid %line; border-radius: 8px; }
QLabel[role="cardTitle"] { font-weight: 700; font-size: 14px; }
QLabel[role="fieldLabel"] { font-weight: 700; font-size: 13px; }
QFrame#appFieldBox { background: %field; border: 1px solid %outline; border-radius: 8px; }
QFrame#appFieldBox[focused="true"] { border: 2px solid %primary; }
QFrame#appFieldBox[error="true"] { border: 1px solid %error; }
QFrame#appFieldBox QLineEdit, QFrame#appFieldBox QPlainTextEdit {
  border: none; background: transparent; padding: 0; font-weight: 600; font-size: 14px;
}
QLabel#currencySign { font-weight: 700; color: %primary; font-size: 14px; }
QFrame#readOnlyValue { background: transparent; border: 1px solid %outline; border-radius: 8px; }
QComboBox[role="choice"] { background: %field; border: 1px solid %outline; border-radius: 8px; padding: 8px 12px; font-weight: 600; font-size: 14px; }
QComboBox[role="choice"]:focus { border: 2px solid %primary; }
QComboBox[role="choice"]::drop-down { border: none; width: 28px; }
QComboBox QAbstractItemView { background: %card; border: 1px solid %line; selection-background-color: %primarySoft; selection-color: %onSurface; }
QFrame#inlineErrorBox { background: %errorContainer; border-radius: 12px; }
QFrame#inlineErrorBox QLabel { color: %onErrorContainer; }
QToolButton[role="iconButton"] { background: transparent; border: none; border-radius: 16px; padding: 4px; }
QToolButton[role="iconButton"]:hover { background: %hover; }
QLabel[role="pill"] { background: %primarySoft; color: %primary; border-radius: 10px; padding: 2px 10px; font-weight: 700; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }
QScrollBar::handle:vertical { background: %scroll; border-radius: 4px; min-height: 30px; margin: 2px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }
QScrollBar::handle:horizontal { background: %scroll; border-radius: 4px; min-width: 30px; margin: 2px; }
QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; }
QMenu { background: %card; border: 1px solid %line; padding: 6px 0; }
QMenu::item { padding: 0 16px; min-height: 48px; }
QMenu::item:selected { background: %primarySoft; }

QWidget[authTheme="true"] { color: %authText; }
QWidget[authTheme="true"] QWidget { color: %authText; }
QWidget[authTheme="true"] *[tone="muted"] { color: %authMuted; }
QWidget[authTheme="true"] *[tone="faint"] { color: rgba(255,255,255,120); }
QWidget[authTheme="true"] *[tone="primary"] { color: %authAccent; }
QWidget[authTheme="true"] *[tone="error"] { color: %authError; }
QWidget[authTheme="true"] QFrame#inlineErrorBox { background: %authErrorContainer; }
QWidget[authTheme="true"] QFrame#inlineErrorBox QWidget { color: %authOnErrorContainer; }
QWidget[authTheme="true"] QLabel[role="fieldLabel"] { color: %authAccent; }
QWidget[authTheme="true"] QFrame#appFieldBox { background: %authField; border: 1px solid %authOutline; }
QWidget[authTheme="true"] QFrame#appFieldBox[focused="true"] { border: 2px solid %authAccent; }
QWidget[authTheme="true"] QFrame#appFieldBox[error="true"] { border: 1px solid %authError; }
QWidget[authTheme="true"] QFrame#appFieldBox QLineEdit { color: %authText; selection-background-color: %authAccent; selection-color: %authPage; }
QWidget[authTheme="true"] QLabel#currencySign { color: %authAccent; }
QWidget[authTheme="true"] QFrame[role="card"] { background: rgba(28,57,125,150); border: 1px solid rgba(255,255,255,36); }
QWidget[authTheme="true"] QFrame[role="divider"] { background: rgba(255,255,255,40); }
QWidget[authTheme="true"] QToolButton[role="iconButton"]:hover { background: rgba(255,255,255,30); }
QWidget[authTheme="true"] QMenu { background: %authField; border: 1px solid rgba(255,255,255,50); }
QWidget[authTheme="true"] QMenu::item:selected { background: rgba(255,255,255,30); }
QWidget[authTheme="true"] QScrollBar::handle:vertical { background: rgba(255,255,255,60); }
QFrame#optionTile { background: rgba(28,57,125,120); border: 1px solid rgba(255,255,255,32); border-radius: 14px; }
QFrame#optionTile:hover { background: rgba(28,57,125,200); border: 1px solid rgba(245,184,46,140); }
QFrame#removedNotice { background: rgba(0,188,211,40); border: 1px solid rgba(0,188,211,120); border-radius: 12px; }
)");
  // replace() works on bare text, so a name that begins with another must go first: %primarySoft
  // before %primary, %errorContainer before %error, %authErrorContainer before %authError. With
  // %error first, %errorContainer would become a colour followed by Container, which is no valid
  // value. The leading % keeps %primary from matching inside %onPrimary. A new placeholder needs a
  // line here, placed by the same rule.
  return sheet.replace(QStringLiteral("%authText"), cssColor(authColors::text))
      .replace(QStringLiteral("%authMuted"), cssColor(authColors::textMuted))
      .replace(QStringLiteral("%authAccent"), cssColor(authColors::accent))
      .replace(QStringLiteral("%authErrorContainer"), cssColor(authColors::errorContainer))
      .replace(QStringLiteral("%authOnErrorContainer"), cssColor(authColors::onErrorContainer))
      .replace(QStringLiteral("%authError"), cssColor(authColors::error))
      .replace(QStringLiteral("%authField"), cssColor(authColors::navy3))
      .replace(QStringLiteral("%authOutline"), cssColor(authColors::outline))
      .replace(QStringLiteral("%authPage"), cssColor(authColors::page))
      .replace(QStringLiteral("%primarySoft"), cssColor(withOpacity(s.primary, 0.14)))
      .replace(QStringLiteral("%primary"), cssColor(s.primary))
      .replace(QStringLiteral("%onPrimary"), cssColor(s.onPrimary))
      .replace(QStringLiteral("%muted"), cssColor(s.onSurfaceVariant))
      .replace(QStringLiteral("%secondary"), cssColor(s.secondary))
      .replace(QStringLiteral("%tertiary"), cssColor(s.tertiary))
      .replace(QStringLiteral("%faint"), cssColor(faint))
      .replace(QStringLiteral("%onErrorContainer"), cssColor(s.onErrorContainer))
      .replace(QStringLiteral("%errorContainer"), cssColor(s.errorContainer))
      .replace(QStringLiteral("%error"), cssColor(s.error))
      .replace(QStringLiteral("%onSurface"), cssColor(s.onSurface))
      .replace(QStringLiteral("%chipLine"), cssColor(withOpacity(s.outline, 0.43)))
      .replace(QStringLiteral("%page"), cssColor(t.pageBackground))
      .replace(QStringLiteral("%menu"), cssColor(menu))
      .replace(QStringLiteral("%card"), cssColor(card))
      .replace(QStringLiteral("%line"), cssColor(line))
      .replace(QStringLiteral("%field"), cssColor(field))
      .replace(QStringLiteral("%outline"), cssColor(s.fieldOutline))
      .replace(QStringLiteral("%hover"), cssColor(withOpacity(s.onSurface, 0.08)))
      .replace(QStringLiteral("%scroll"), cssColor(withOpacity(s.onSurface, 0.25)));
}

}  // namespace pos
