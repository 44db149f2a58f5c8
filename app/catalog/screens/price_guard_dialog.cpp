/*
 * Shows the flagged amounts in a painted list and turns the user's choice into a yes or no.
 * askPriceGuard skips the dialog when there are no issues; otherwise it builds the texts, opens
 * the dialog and maps its accepted or rejected result to the answer. The dialog gives the list
 * callbacks that read issues_ by row number, so no widget is made per issue. Row height and
 * painting are worked out separately from the same constants and fonts and have to stay in step.
 */
#include "catalog/screens/price_guard_dialog.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "catalog/screens/product_stock_badge.h"
#include "shell/feedback/user_feedback.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/label_colon.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/editor_pieces.h"
#include "shell/widgets/labels.h"
#include "shell/widgets/metrics.h"
#include "shell/widgets/painted_list.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/split_layouts.h"
#include "shell/widgets/theme_access.h"

namespace pos {

namespace {

// Pixel sizes used both for measuring and for drawing a row; changing one moves the text and the
// room kept for it together.
constexpr int kListWidth = 380;
constexpr int kListMaxHeight = 320;
constexpr int kIcon = 18;
constexpr int kIconGap = 8;
constexpr int kPadV = 4;

QFont headFont(QFont f) {
  f.setPixelSize(pixels(FontSize::body));
  f.setWeight(QFont::Bold);
  return f;
}

int lineOf(const QFont& f) { return QFontMetrics(f).lineSpacing(); }

QString headText(const PriceIssue& issue) {
  const TranslateFn tr = [](const QString& k) { return translate(k); };
  return priceFieldLabel(tr, issue.field) + colonAfterLabel() + formatMoney(issue.value);
}

QString bodyText(const PriceIssue& issue) {
  const TranslateFn tr = [](const QString& k) { return translate(k); };
  return priceIssueText(tr, issue, [](qint64 a) { return formatMoney(a); });
}

}  // namespace

// Keeps its own copy of the issues, because the list's callbacks index it long after the
// constructor's argument may be gone.
PriceGuardDialog::PriceGuardDialog(const QList<PriceIssue>& issues, bool canConfirm, const PriceGuardTexts& texts,
                                   QWidget* parent)
    : QDialog(parent), issues_(issues) {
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

  // Every row is as tall as the tallest one needs: a label line when the
  // issues carry labels, and a second line for the comparison when one of a
  // short list needs it (a long list keeps the room without measuring it).
  const bool labelled = std::any_of(issues_.cbegin(), issues_.cend(), [](const PriceIssue& i) { return i.label; });
  int bodyLines = 2;
  if (issues_.size() <= 64) {
    const QFontMetrics fm(font());
    // Room for the text beside the icon: 380 - 18 - 8 - 16 = 338, less the two mark insets. It
    // only decides how many lines to reserve; the painting measures again against the real width.
    const int width = kListWidth - kIcon - kIconGap - 2 * PaintedList::kMarkInset - 16;
    bodyLines = 1;
    for (const PriceIssue& i : issues_)
      if (fm.horizontalAdvance(bodyText(i)) > width) bodyLines = 2;
  }
  // With a base line of 16, a heading line of 18, labels and two body lines, inner is 16 + 18 + 32
  // = 66; the padding of 4 above and below makes 74, and the list's insets and gap come on top.
  // The icon height is the lower limit.
  const auto rowHeight = [labelled, bodyLines](const QFont& base, int) {
    const int inner = (labelled ? lineOf(base) : 0) + lineOf(headFont(base)) + bodyLines * lineOf(base);
    return std::max(kIcon, inner) + 2 * kPadV + 2 * PaintedList::kMarkInset + PaintedList::kRowGap;
  };
  PaintedRowPainter painter;
  painter.rowHeight = rowHeight;
  painter.inert = [](int) { return true; };
  // The same strings in the same order as painted below, so a change to a row's content belongs in
  // both callbacks.
  painter.texts = [this](int row, int) {
    const PriceIssue& issue = issues_.at(row);
    QStringList out;
    if (issue.label) out << *issue.label;
    out << headText(issue) << bodyText(issue);
    return out;
  };
  painter.paint = [this, labelled](QPainter& p, const PaintedRowState& st, int row) {
    // Read at paint time, so a repaint uses the theme active then rather than the one from
    // construction.
    const ColorScheme& s = activeTheme().scheme;
    const PriceIssue& issue = issues_.at(row);
    const QFont base = p.font();
    const QFont head = headFont(base);
    const PaintedRowPen pen(p, st);
    const QRect in = st.content.adjusted(0, kPadV, 0, -kPadV);
    const int x = kIcon + kIconGap;
    const int w = in.width() - x;
    pen.icon(QRect(0, in.top(), kIcon, kIcon), icons::errorOutline, kIcon, s.error);
    int y = in.top();
    // The label line is skipped over even for a row without a label, which keeps headings at the
    // same height in all rows.
    if (labelled) {
      if (issue.label) pen.text(QRect(x, y, w, lineOf(base)), base, s.onSurfaceVariant, *issue.label, Qt::AlignLeft);
      y += lineOf(base);
    }
    pen.text(QRect(x, y, w, lineOf(head)), head, s.onSurface, headText(issue), Qt::AlignLeft);
    y += lineOf(head);
    const QString body = bodyText(issue);
    // QRect::bottom() is top + height - 1, hence the + 1 in the wrapped case: with bottom 63 and y
    // 44, 20 pixels are left.
    const QFontMetrics fm(base);
    // One line when it fits, else wrapped onto the lines left.
    if (fm.horizontalAdvance(body) <= w)
      pen.text(QRect(x, y, w, lineOf(base)), base, s.onSurface, body, Qt::AlignLeft);
    else
      pen.wrapped(QRect(x, y, w, in.bottom() + 1 - y), base, s.onSurface, body, Qt::AlignLeft);
  };
  list_ = new PaintedList(std::move(painter), this);
  list_->setObjectName(QStringLiteral("priceIssues"));
  list_->viewport()->setCursor(Qt::ArrowCursor);
  list_->setFixedWidth(kListWidth);
  list_->resetRows(int(issues_.size()));
  // Computed in 64 bits and capped at 320 before the cast to int, so a huge list cannot overflow
  // the height. A short list shrinks to its rows plus 4 pixels; a longer one scrolls.
  const qint64 allRows = qint64(rowHeight(list_->font(), kListWidth)) * issues_.size();
  list_->setFixedHeight(int(std::min<qint64>(kListMaxHeight, allRows + 4)));
  v->addWidget(list_);
  // Without the right to confirm, the note takes the place of the button and confirm_ stays null.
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
  // The same outcome as Escape or closing the window, so all of these answer false.
  connect(fix_, &QPushButton::clicked, this, &QDialog::reject);
  h->addWidget(fix_);
  v->addLayout(h);
}

// Without issues the answer arrives before this function returns, otherwise later from the closing
// dialog; callers must cope with both orders.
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
