#pragma once
// Small layout and text tools the screens share.

#include <QString>
#include <functional>
#include <optional>

class QColor;
class QFrame;
class QLayout;
class QMargins;
class QWidget;

namespace pos {

// Empties the layout: its widgets are hidden, detached and deleted later (a
// signal of theirs may be running), nested layouts emptied and deleted.
void clearLayout(QLayout* layout);

// A card: a 1-pixel outline (the theme's outline unless border is valid),
// the card radius and the low container surface; objectName names it for the
// style sheet and for tests.
QFrame* outlinedCard(const QString& objectName, const QColor& border, QWidget* parent = nullptr);

// A settings-style page: its title, then a scrolling body holding one column
// centred up to maxColumnWidth (0: the whole width). Returns the column, to
// which the caller gives its layout. With onBack, a back arrow before the title.
QWidget* titledScrollPage(QWidget* page, const QString& title, int maxColumnWidth, const QMargins& bodyMargins,
                          std::function<void()> onBack = {});

// The trimmed text, or an empty text when there is none.
inline QString trimmedOr(const std::optional<QString>& text) { return text ? text->trimmed() : QString(); }

}  // namespace pos
