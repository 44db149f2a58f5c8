#pragma once
// Labels of the shared kit: text in a named size and weight, a text with a
// style-sheet role, and a square that shows one icon glyph. They hold no state.
//
//   auto* total = makeLabel(formatMoney(t), FontSize::title, QFont::ExtraBold, scheme.primary);
//   auto* hint = roleLabel(translate("noItems"), QStringLiteral("muted"));

#include <QFont>
#include <QLabel>
#include <QString>

#include "shell/widgets/metrics.h"

class QColor;

namespace pos {

// A label in size and weight; an invalid colour keeps the palette's. Its side
// follows the interface direction, whatever script the text is in.
QLabel* makeLabel(const QString& text, FontSize size = FontSize::body, QFont::Weight weight = QFont::Normal,
                  const QColor& color = {}, QWidget* parent = nullptr);
// Sets size, weight and colour of an existing label.
void styleLabel(QLabel* label, FontSize size, QFont::Weight weight, const QColor& color = {});
// A wrapping label coloured by the style sheet's role ("muted", "heading", ...).
QLabel* roleLabel(const QString& text, const QString& role = {}, QWidget* parent = nullptr);
// A fixed square that shows one icon glyph.
QLabel* iconLabel(char16_t glyph, int size, const QColor& color, QWidget* parent = nullptr);
// The interface is laid out right to left.
bool isRightToLeft();

}  // namespace pos
