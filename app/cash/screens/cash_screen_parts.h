#pragma once
// Small pieces the drawer's pages and dialogs share, made from the shared
// widget kit: the colours of a count's difference and of a movement, a
// two-way choice of kit buttons, and the money text of the screen.

#include <QColor>
#include <QList>
#include <QString>
#include <functional>

#include "cash/cash_amounts.h"
#include "data/result.h"

class QBoxLayout;
class QLabel;
class QWidget;

namespace pos {

class AppButton;

// Green for 0, the theme's error colour for a shortage, blue for an excess.
QColor cashDifferenceColor(qint64 difference);
// The colour of a recorded count's verdict: as above, muted for an automatic one.
QColor cashCountColor(const CashCount& count);
// Green for a deposit, the error colour for money taken out.
QColor cashMovementColor(const QString& kind);
QColor cashPositiveGreen();

// A row of kit buttons of which exactly one is chosen (filled); choosing one
// calls onChoose with its value. Gives the buttons in the order given.
QList<AppButton*> addChoiceButtons(QBoxLayout* row, const QList<QPair<QString, QString>>& valuesAndLabels,
                                   const QString& chosen, std::function<void(const QString&)> onChoose,
                                   QWidget* parent);
void markChosen(const QList<AppButton*>& buttons, const QString& chosen);

// The width of the drawer's dialogs (count, movement).
inline constexpr int kCashDialogWidth = 380;

// The sentence of the failure's kind, else the general one; its text is logged.
QString cashFailedText(const Error& error);

// A label with the theme's tone and the given weight and size in points of the body font.
QLabel* cashLabel(const QString& text, QWidget* parent, int weight = 400, const QString& tone = {});

}  // namespace pos
