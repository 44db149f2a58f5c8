#include "cash/screens/cash_screen_parts.h"

#include <QBoxLayout>
#include <QLabel>

#include "shell/widgets/app_button.h"
#include "shell/widgets/theme_access.h"
#include "shell/theme/app_theme.h"

namespace pos {

namespace {
// Material green and blue, 700 shade: the colours of money in and of an excess.
const QColor kGreen700(0x38, 0x8E, 0x3C);
const QColor kBlue700(0x19, 0x76, 0xD2);
}  // namespace

QColor cashPositiveGreen() { return kGreen700; }

QColor cashDifferenceColor(qint64 difference) {
  switch (cashDifferenceTone(difference)) {
    case CashDifferenceTone::matching: return kGreen700;
    case CashDifferenceTone::shortage: return activeTheme().scheme.error;
    case CashDifferenceTone::over: return kBlue700;
  }
  return kGreen700;
}

QColor cashMovementColor(const QString& kind) {
  return kind == QLatin1String("deposit") ? kGreen700 : activeTheme().scheme.error;
}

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
    row->addWidget(b, 1);
    buttons << b;
  }
  markChosen(buttons, chosen);
  for (AppButton* b : buttons) {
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

}  // namespace pos
