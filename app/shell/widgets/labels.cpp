/*
 * Creates and styles plain QLabels. Colour comes either from a value set on the label itself or
 * from a role property that the style sheet matches.
 */
#include "shell/widgets/labels.h"

#include <QApplication>
#include <QColor>

#include "shell/widgets/app_icons.h"

namespace pos {

void styleLabel(QLabel* label, FontSize size, QFont::Weight weight, const QColor& color) {
  QFont f = label->font();
  f.setPixelSize(pixels(size));
  f.setWeight(weight);
  label->setFont(f);
  // An invalid colour leaves the palette and sheet as they are, including a colour set by an
  // earlier call.
  if (color.isValid()) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    label->setPalette(p);
    // The label's own sheet wins over the application's, which would override the palette. It
    // replaces whatever sheet the label had before.
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
  }
}

QLabel* makeLabel(const QString& text, FontSize size, QFont::Weight weight, const QColor& color, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  styleLabel(l, size, weight, color);
  // Wrapped text follows its own script's direction unless told the side.
  l->setAlignment(Qt::AlignAbsolute | Qt::AlignVCenter | (isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft));
  return l;
}

QLabel* roleLabel(const QString& text, const QString& role, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  if (!role.isEmpty()) l->setProperty("role", role);
  l->setWordWrap(true);
  return l;
}

QLabel* iconLabel(char16_t glyph, int size, const QColor& color, QWidget* parent) {
  auto* l = new QLabel(parent);
  // Drawn at the screen's pixel ratio to stay sharp; 1.0 stands in when no application object
  // exists.
  l->setPixmap(iconPixmap(glyph, size, color, qApp ? qApp->devicePixelRatio() : 1.0));
  l->setFixedSize(size, size);
  return l;
}

bool isRightToLeft() { return QApplication::layoutDirection() == Qt::RightToLeft; }

}  // namespace pos
