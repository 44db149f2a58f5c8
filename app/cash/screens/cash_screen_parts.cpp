/*
 * Maps cash differences, count verdicts and movement kinds to colours of the active theme, and
 * builds the labels and choice buttons of the cash pages. Colours are read from the theme at the
 * moment of the call, so widgets already painted keep theirs until painted again. A choice row
 * keeps its state in the buttons' dynamic properties "choice" and "chosen".
 */
#include "cash/screens/cash_screen_parts.h"

#include <QBoxLayout>
#include <QLabel>

#include "shell/i18n/failure_text.h"
#include "shell/i18n/translate.h"
#include "shell/theme/app_theme.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/theme_access.h"

namespace pos {

// Money in and a matching count take the theme's success colour, an excess
// its primary colour, a shortage its error colour.
QColor cashPositiveGreen() { return activeTheme().scheme.success; }

QColor cashDifferenceColor(qint64 difference) {
  switch (cashDifferenceTone(difference)) {
    case CashDifferenceTone::matching: return activeTheme().scheme.success;
    case CashDifferenceTone::shortage: return activeTheme().scheme.error;
    case CashDifferenceTone::over: return activeTheme().scheme.primary;
    case CashDifferenceTone::automatic: break;
  }
  return activeTheme().scheme.success;
}

// The automatic tone is caught first, because cashDifferenceColor would give it the success
// colour. The numbers -1, 1 and 0 only carry a sign that picks the colour; the real difference of
// the count plays no part here.
QColor cashCountColor(const CashCount& count) {
  if (cashCountTone(count) == CashDifferenceTone::automatic) return activeTheme().scheme.onSurfaceVariant;
  switch (cashCountTone(count)) {
    case CashDifferenceTone::shortage: return cashDifferenceColor(-1);
    case CashDifferenceTone::over: return cashDifferenceColor(1);
    default: break;
  }
  return cashDifferenceColor(0);
}

// Every kind but "deposit" takes the error colour, an empty or unknown one too.
QColor cashMovementColor(const QString& kind) {
  return kind == QLatin1String("deposit") ? activeTheme().scheme.success : activeTheme().scheme.error;
}

// When no button carries the chosen value, all of them end up unfilled.
void markChosen(const QList<AppButton*>& buttons, const QString& chosen) {
  const ColorScheme& s = activeTheme().scheme;
  for (AppButton* b : buttons) {
    const bool on = b->property("choice").toString() == chosen;
    b->setBackground(on ? s.primary : QColor(Qt::transparent));
    b->setTextColor(on ? s.onPrimary : s.primary);
    b->setBorderColor(s.primary);
    b->setProperty("chosen", on);
  }
}

QList<AppButton*> addChoiceButtons(QBoxLayout* row, const QList<QPair<QString, QString>>& valuesAndLabels,
                                   const QString& chosen, std::function<void(const QString&)> onChoose,
                                   QWidget* parent) {
  QList<AppButton*> buttons;
  for (const auto& [value, label] : valuesAndLabels) {
    auto* b = AppButton::outlined(label, parent);
    b->setProperty("choice", value);
    b->setMinimumHeight(40);
    fitButtonToLabel(b);  // "Retrait du propriétaire" whole: the dialog widens instead
    row->addWidget(b, 1);
    buttons << b;
  }
  markChosen(buttons, chosen);
  for (AppButton* b : buttons) {
    // The handler holds its own copy of the button list, so the buttons of a row must live and die
    // together. The row is repainted before onChoose runs.
    QObject::connect(b, &QAbstractButton::clicked, b, [buttons, b, onChoose] {
      const QString v = b->property("choice").toString();
      markChosen(buttons, v);
      if (onChoose) onChoose(v);
    });
  }
  return buttons;
}

QLabel* cashLabel(const QString& text, QWidget* parent, int weight, const QString& tone) {
  auto* l = new QLabel(text, parent);
  QFont f = l->font();
  f.setWeight(QFont::Weight(weight));
  l->setFont(f);
  l->setWordWrap(true);
  if (!tone.isEmpty()) setTone(l, tone);
  return l;
}

QString cashFailedText(const Error& error) {
  return failureSentence(error, "somethingWentWrongTryLater", QStringLiteral("cash"));
}

}  // namespace pos
