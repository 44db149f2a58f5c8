/*
 * Builds the labels, glyphs, buttons and banner of the till's screens, and splits a quantity into
 * cartons and pieces. Labels with text get their font and colour through styleLabel, and both text
 * buttons get their width through fitLabel, so a change there reaches them all. InfoBanner is put
 * together from glyphView and tillLabel. Colours are copied out of the theme when a function runs,
 * so a widget built earlier keeps its old ones until it is made or styled again.
 */
#include "sales/screens/till_kit.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>

#include "shell/format/date_money_text.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/theme_access.h"

namespace pos {

TillColors tillColors() {
  const ColorScheme& s = activeTheme().scheme;
  TillColors c;
  c.primary = s.primary;
  c.onPrimary = s.onPrimary;
  c.error = s.error;
  c.surface = s.surface;
  c.surfaceLow = s.surfaceContainerLow;
  c.surfaceHigh = s.surfaceContainerHigh;
  c.text = s.onSurface;
  c.muted = s.onSurfaceVariant;
  c.outline = s.outline;
  c.primaryContainer = blend(s.primary, s.surface, 0.28);
  c.green = s.success;
  c.orange = s.warning;
  return c;
}

void styleLabel(QLabel* label, int pixelSize, int weight, const QColor& color) {
  QFont f = label->font();
  f.setPixelSize(pixelSize);
  f.setWeight(QFont::Weight(weight));
  label->setFont(f);
  if (color.isValid()) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    label->setPalette(p);
    // Replaces the label's whole style sheet, so one set earlier is lost. HexArgb keeps the
    // colour's alpha. An invalid colour skips palette and sheet alike, and a label coloured before
    // stays as it was.
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
  }
}

QLabel* tillLabel(const QString& text, int pixelSize, int weight, const QColor& color, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  styleLabel(l, pixelSize, weight, color);
  // Wrapped text follows its own script's direction unless told the side.
  l->setAlignment(Qt::AlignAbsolute | Qt::AlignVCenter | (tillRtl() ? Qt::AlignRight : Qt::AlignLeft));
  return l;
}

QLabel* glyphView(char16_t glyph, int size, const QColor& color, QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setPixmap(iconPixmap(glyph, size, color, qApp ? qApp->devicePixelRatio() : 1.0));
  l->setFixedSize(size, size);
  return l;
}

QToolButton* tillIconButton(char16_t glyph, const QString& tooltip, const QColor& color, int size, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setIcon(appIcon(glyph, color.isValid() ? color : tillColors().text, size));
  b->setIconSize(QSize(size, size));
  b->setToolTip(tooltip);
  b->setAutoRaise(true);
  b->setCursor(Qt::PointingHandCursor);
  // A click leaves the keyboard focus where it was, for instance in an input field.
  b->setFocusPolicy(Qt::NoFocus);
  return b;
}

void fitLabel(AppButton* b, const QString& text, bool glyph) {
  QFont f = b->font();
  f.setBold(true);
  f.setPixelSize(14);
  // Measured in bold 14 px whatever font the button has: a text 100 px wide needs 140, or 170 with
  // a glyph. The width does not follow a later change of text; call this again then.
  b->setMinimumWidth(QFontMetrics(f).horizontalAdvance(text) + (glyph ? 30 : 0) + 40);
}

AppButton* filledTillButton(const QString& text, char16_t glyph, QWidget* parent) {
  auto* b = new AppButton(text, parent);
  if (glyph) b->setLeadingGlyph(glyph);
  b->setMinimumHeight(44);
  fitLabel(b, text, glyph != 0);
  return b;
}

AppButton* outlinedTillButton(const QString& text, char16_t glyph, QWidget* parent) {
  auto* b = AppButton::outlined(text, parent);
  if (glyph) b->setLeadingGlyph(glyph);
  b->setMinimumHeight(44);
  fitLabel(b, text, glyph != 0);
  return b;
}

InfoBanner::InfoBanner(char16_t glyph, const QString& text, const QColor& color, QWidget* parent)
    : QFrame(parent), color_(color) {
  setObjectName(QStringLiteral("InfoBanner"));
  setStyleSheet(QStringLiteral("#InfoBanner { background: %1; border: 1px solid %2; border-radius: 10px; }")
                    .arg(withOpacity(color, 0.10).name(QColor::HexArgb), withOpacity(color, 0.45).name(QColor::HexArgb)));
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(12, 10, 12, 10);
  h->setSpacing(10);
  // Stays beside the first line when the text wraps.
  h->addWidget(glyphView(glyph, 20, color, this), 0, Qt::AlignTop);
  text_ = tillLabel(text, 13, 700, color, this);
  text_->setWordWrap(true);
  h->addWidget(text_, 1);
}

std::optional<QString> formatCartonsAndPieces(qint64 quantity, qint64 packSize, const QString& cartonUnit,
                                              const QString& pieceUnit) {
  // Also keeps a zero pack size out of the division below.
  if (packSize < 2) return std::nullopt;
  const qint64 cartons = quantity / packSize;
  const qint64 pieces = quantity % packSize;
  QStringList parts;
  if (cartons > 0) parts << QString::number(cartons) + QLatin1Char(' ') + cartonUnit;
  // Zero pieces are left out only when there are cartons: in packs of 12, 24 gives cartons alone,
  // 6 gives pieces alone and 0 gives "0 Piece" rather than an empty text.
  if (pieces > 0 || cartons == 0) parts << QString::number(pieces) + QLatin1Char(' ') + pieceUnit;
  return parts.join(QStringLiteral(" + "));
}

bool tillRtl() { return QApplication::layoutDirection() == Qt::RightToLeft; }

}  // namespace pos
