#include "catalog/screens/price_guard_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "catalog/screens/product_stock_badge.h"
#include "shell/feedback/user_feedback.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/label_colon.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/editor_pieces.h"
#include "shell/widgets/labels.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/split_layouts.h"
#include "shell/widgets/theme_access.h"

namespace pos {

PriceGuardDialog::PriceGuardDialog(const QList<PriceIssue>& issues, bool canConfirm, const PriceGuardTexts& texts,
                                   QWidget* parent)
    : QDialog(parent) {
  const ColorScheme& c = activeTheme().scheme;
  setModal(true);
  setWindowTitle(texts.title);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(20, 18, 20, 18);
  v->setSpacing(10);
  v->addWidget(iconLabel(icons::warning, 44, c.error, this), 0, Qt::AlignHCenter);
  auto* title = makeLabel(texts.title, FontSize::titleSmall, QFont::Bold, QColor(), this);
  title->setAlignment(Qt::AlignCenter);
  v->addWidget(title);
  if (texts.message) v->addWidget(roleLabel(*texts.message, {}, this));
  auto* list = new QWidget;
  auto* lv = new QVBoxLayout(list);
  lv->setContentsMargins(0, 0, 0, 0);
  const TranslateFn tr = [](const QString& k) { return translate(k); };
  const FormatAmountFn money = [](qint64 a) { return formatMoney(a); };
  for (const PriceIssue& issue : issues) {
    auto* row = new QWidget(list);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 4, 0, 4);
    h->addWidget(iconLabel(icons::errorOutline, 18, c.error, row), 0, Qt::AlignTop);
    auto* col = new QVBoxLayout;
    if (issue.label) col->addWidget(roleLabel(*issue.label, QStringLiteral("muted"), row));
    col->addWidget(makeLabel(priceFieldLabel(tr, issue.field) + colonAfterLabel() + money(issue.value), FontSize::body,
                             QFont::Bold, QColor(), row));
    col->addWidget(roleLabel(priceIssueText(tr, issue, money), {}, row));
    h->addLayout(col, 1);
    lv->addWidget(row);
  }
  auto* scroll = new QScrollArea(this);
  scroll->setWidget(list);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFixedWidth(380);
  scroll->setMaximumHeight(320);
  scroll->setMinimumHeight(std::min(320, list->sizeHint().height() + 4));
  v->addWidget(scroll);
  if (!canConfirm) {
    auto* note = makeLabel(texts.ownerOnlyText, FontSize::small, QFont::Bold, QColor(), this);
    note->setObjectName(QStringLiteral("ownerOnly"));
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color:%1;").arg(c.error.name()));
    v->addWidget(note);
  }
  auto* h = new QHBoxLayout;
  if (canConfirm) {
    confirm_ = textButton(texts.confirmLabel, c.primary, this);
    connect(confirm_, &QPushButton::clicked, this, &QDialog::accept);
    h->addWidget(confirm_);
  }
  h->addStretch(1);
  fix_ = filledButton(texts.fixLabel, 0, ButtonSize::compact, this);
  connect(fix_, &QPushButton::clicked, this, &QDialog::reject);
  h->addWidget(fix_);
  v->addLayout(h);
}

void askPriceGuard(QWidget* parent, const QList<PriceIssue>& issues, bool canConfirm,
                   std::function<void(bool goOn)> answer) {
  if (issues.isEmpty()) {
    if (answer) answer(true);
    return;
  }
  const PriceGuardTexts texts = defaultPriceGuardTexts([](const QString& k) { return translate(k); }, issues);
  auto* d = new PriceGuardDialog(issues, canConfirm, texts, parent);
  openDialog(d, d, [answer = std::move(answer)](int result) {
    if (answer) answer(result == QDialog::Accepted);
  });
}

}  // namespace pos
