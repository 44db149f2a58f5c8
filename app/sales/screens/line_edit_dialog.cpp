/*
 * Edits the quantity and price of one document line in a modal form. Text typed in either field
 * goes through the parse functions into refresh(), which recomputes the hints, the error labels,
 * the total and the enabled state of the buttons, so nothing parsed is stored. The step buttons
 * rewrite the quantity text and so take the same path. Confirm or Enter leads to submit(), which
 * hands both figures to the caller's confirm action and waits for its done callback. While
 * submitting_ is set, the buttons are disabled and a second submit or remove is ignored.
 */
#include "sales/screens/line_edit_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "shell/format/checked_money.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/label_colon.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/labels.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/theme_access.h"

namespace pos {

namespace {

// None for empty text, for anything that is not a number and for a number past 64 bits:
// 9223372036854775807 parses, one more does not. Callers that must tell the last case from the
// others ask tooManyDigits().
std::optional<qint64> wholeNumber(const QString& text) {
  bool ok = false;
  const qint64 v = text.trimmed().toLongLong(&ok);
  if (!ok) return std::nullopt;
  return v;
}

// Digits only, more of them than 64 bits hold.
bool tooManyDigits(const QString& text) {
  const QString t = text.trimmed();
  // What parses is not too long, and empty text is merely missing. Twenty nines fail to parse and
  // go on to the digit check.
  if (t.isEmpty() || wholeNumber(t)) return false;
  // A sign or a letter gives false, so such text is reported as invalid and not as too large.
  return std::all_of(t.cbegin(), t.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

QLineEdit* digitsField(const QString& text, QWidget* parent) {
  auto* e = new QLineEdit(text, parent);
  // The pattern also accepts an empty field, so Enter in an emptied field still reaches submit(),
  // which has to refuse it.
  e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
  e->setLayoutDirection(Qt::LeftToRight);
  e->setMinimumHeight(40);
  QFont f = e->font();
  f.setPixelSize(16);
  f.setBold(true);
  e->setFont(f);
  return e;
}

}  // namespace

// Builds the form in a scroll area with the button row below it, then connects the signals, fills
// in the computed labels and sizes the dialog. The first refresh() has to come after the last
// widget is made, because it touches nearly all of them.
LineEditDialog::LineEditDialog(LineEditOptions options, QWidget* parent)
    : QDialog(parent), options_(std::move(options)) {
  // A step of 0 would leave plus and minus without effect, and a negative one would swap their
  // directions.
  if (options_.step < 1) options_.step = 1;
  setModal(true);
  setWindowTitle(options_.title);
  const ColorScheme& c = activeTheme().scheme;
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget(scroll);
  content->setMinimumWidth(340);
  content->setMaximumWidth(380);
  auto* v = new QVBoxLayout(content);
  v->setContentsMargins(20, 18, 20, 12);
  v->setSpacing(8);
  auto* title = makeLabel(options_.title, FontSize::titleSmall, QFont::ExtraBold, {}, content);
  title->setWordWrap(true);
  // Room for four wrapped lines and 6 pixels, so a very long title cannot push the fields down
  // without limit.
  title->setMaximumHeight(title->fontMetrics().lineSpacing() * 4 + 6);
  v->addWidget(title);
  if (options_.subtitle)
    v->addWidget(makeLabel(*options_.subtitle, FontSize::caption, QFont::Normal, c.onSurfaceVariant, content));

  v->addWidget(makeLabel(options_.quantityLabel, FontSize::caption, QFont::Bold, c.onSurfaceVariant, content));
  auto* row = new QHBoxLayout();
  // Makes a labelled button when the caller names the step, otherwise a bare icon. It captures the
  // constructor's locals by reference and so may run only in here; the click handler lives longer
  // and copies dir.
  auto makeStep = [&](char16_t glyph, int dir) -> QAbstractButton* {
    QAbstractButton* b;
    if (options_.stepLabel) {
      auto* ab = outlinedButton(*options_.stepLabel, glyph, ButtonSize::regular, content);
      ab->setMinimumHeight(40);
      b = ab;
    } else {
      auto* tb = iconButton(glyph, {}, c.primary, 20, content);
      tb->setFixedSize(40, 40);
      b = tb;
    }
    connect(b, &QAbstractButton::clicked, this, [this, dir] { step(dir); });
    return b;
  };
  minus_ = makeStep(icons::remove, -1);
  minus_->setObjectName(QStringLiteral("line-edit-minus"));
  quantity_ = digitsField(QString::number(options_.quantity), content);
  quantity_->setAlignment(Qt::AlignCenter);
  quantity_->setObjectName(QStringLiteral("line-edit-quantity"));
  plus_ = makeStep(icons::add, 1);
  plus_->setObjectName(QStringLiteral("line-edit-plus"));
  row->addWidget(minus_);
  row->addWidget(quantity_, 1);
  row->addWidget(plus_);
  v->addLayout(row);
  quantityError_ =
      makeLabel(translate(QStringLiteral("invalidQuantity")), FontSize::caption, QFont::Normal, c.error, content);
  v->addWidget(quantityError_);
  quantityHint_ = makeLabel(QStringLiteral(" "), FontSize::caption, QFont::Normal, c.onSurfaceVariant, content);
  quantityHint_->setAlignment(Qt::AlignCenter);
  v->addWidget(quantityHint_);
  warning_ = makeLabel({}, FontSize::small, QFont::Bold, c.error, content);
  warning_->setAlignment(Qt::AlignCenter);
  v->addWidget(warning_);

  v->addWidget(makeLabel(options_.priceLabel, FontSize::caption, QFont::Bold, c.onSurfaceVariant, content));
  price_ = digitsField(QString::number(options_.price), content);
  price_->setObjectName(QStringLiteral("line-edit-price"));
  price_->setEnabled(options_.priceEditable);
  v->addWidget(price_);
  priceError_ =
      makeLabel(translate(QStringLiteral("invalidPrice")), FontSize::caption, QFont::Normal, c.error, content);
  v->addWidget(priceError_);
  priceHint_ = makeLabel({}, FontSize::caption, QFont::Normal, c.onSurfaceVariant, content);
  v->addWidget(priceHint_);

  auto* totalRow = new QHBoxLayout();
  totalRow->addWidget(makeLabel(translate(QStringLiteral("total")), FontSize::body, QFont::Bold, {}, content));
  totalRow->addStretch(1);
  total_ = makeLabel({}, FontSize::titleSmall, QFont::ExtraBold, c.primary, content);
  totalRow->addWidget(total_);
  v->addLayout(totalRow);
  scroll->setWidget(content);
  outer->addWidget(scroll, 1);

  auto* buttons = new QHBoxLayout();
  buttons->setContentsMargins(16, 4, 16, 14);
  remove_ = outlinedButton(translate(QStringLiteral("remove")), icons::deleteIcon, ButtonSize::regular, this);
  remove_->setBorderColor(c.error);
  remove_->setTextColor(c.error);
  cancel_ = outlinedButton(translate(QStringLiteral("cancel")), 0, ButtonSize::regular, this);
  confirm_ = filledButton(translate(QStringLiteral("confirm")), 0, ButtonSize::regular, this);
  buttons->addWidget(remove_);
  buttons->addStretch(1);
  buttons->addWidget(cancel_);
  buttons->addWidget(confirm_);
  outer->addLayout(buttons);

  connect(quantity_, &QLineEdit::textChanged, this, &LineEditDialog::refresh);
  connect(price_, &QLineEdit::textChanged, this, &LineEditDialog::refresh);
  connect(quantity_, &QLineEdit::returnPressed, this, &LineEditDialog::submit);
  connect(price_, &QLineEdit::returnPressed, this, &LineEditDialog::submit);
  connect(confirm_, &QAbstractButton::clicked, this, &LineEditDialog::submit);
  connect(cancel_, &QAbstractButton::clicked, this, &QDialog::reject);
  // Removal skips the confirm action and closes with accept(), so an accepted result alone does
  // not tell a removal from a confirmed change.
  connect(remove_, &QAbstractButton::clicked, this, [this] {
    if (submitting_) return;
    if (options_.remove) options_.remove();
    accept();
  });
  refresh();
  // A scroll area asks for little room: the dialog takes the form's own width
  // and, as far as the window allows, its height, so the step buttons and the
  // total never hide behind scroll bars.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ensurePolished();  // the sizes below with the theme's fonts
  // The scroll bar's width is reserved even while no bar shows. With the horizontal bar off, a bar
  // appearing later would otherwise cover part of the form: 340 pixels and a 16 pixel bar make
  // 356.
  const int formWidth = content->minimumWidth() + scroll->verticalScrollBar()->sizeHint().width();
  setMinimumWidth(formWidth);
  // Set only now: refresh() skips fitToForm() while form_ is null, and fitToForm() needs both
  // pointers.
  form_ = content;
  buttons_ = buttons;
  resize(formWidth, height());
  fitToForm();
  quantity_->setFocus();
  quantity_->selectAll();
}

// Adds the form, the gap and the button row, and keeps the current width. With a parent 600 pixels
// high the dialog stops at 540 and the form scrolls, while the buttons below it stay in view.
// Without a parent there is no limit.
void LineEditDialog::fitToForm() {
  const int formHeight = form_->sizeHint().height() + layout()->spacing() + buttons_->sizeHint().height();
  const QWidget* parent = parentWidget();
  resize(width(), parent ? std::min(formHeight, parent->height() * 9 / 10) : formHeight);
}

void LineEditDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Shown, the form may need a few pixels more than before (its labels'
  // final fonts, Arabic text), which would bring a scroll bar.
  fitToForm();
}

std::optional<qint64> LineEditDialog::parsedQuantity() const {
  const auto v = wholeNumber(quantity_->text());
  if (!v || *v < 1) return std::nullopt;
  return v;
}

// Unlike the quantity, a price of 0 is accepted.
std::optional<qint64> LineEditDialog::parsedPrice() const {
  const auto v = wholeNumber(price_->text());
  if (!v || *v < 0) return std::nullopt;
  return v;
}

bool LineEditDialog::tooLarge() const {
  // Checked first, because such digits do not parse and would leave through the "not both valid"
  // exit below as false.
  if (tooManyDigits(quantity_->text()) || tooManyDigits(price_->text())) return true;
  const auto q = parsedQuantity();
  const auto p = parsedPrice();
  if (!q || !p) return false;
  // 5000000000 pieces at 2000000000 each parse well, but their product of 10^19 is above the limit
  // of about 9.22 * 10^18.
  if (!checkedProduct(*q, *p)) return true;
  // The caller is asked only about a line total that fits. Without figuresFit the answer is false.
  return options_.figuresFit && !options_.figuresFit(*q, *p);
}

// Derives all that the dialog shows from the two texts and submitting_. It never writes to the
// input fields, so it can be connected to their textChanged without calling itself again.
void LineEditDialog::refresh() {
  const ColorScheme& c = activeTheme().scheme;
  const auto q = parsedQuantity();
  const auto p = parsedPrice();
  const bool large = tooLarge();
  const QString tooLargeText = translate(QStringLiteral("valueTooLarge"));
  quantityError_->setText(tooManyDigits(quantity_->text()) ? tooLargeText
                                                           : translate(QStringLiteral("invalidQuantity")));
  priceError_->setText(tooManyDigits(price_->text()) ? tooLargeText : translate(QStringLiteral("invalidPrice")));
  quantityError_->setVisible(!q);
  priceError_->setVisible(!p);
  QString hint;
  if (q && options_.quantityHint) {
    if (const auto h = options_.quantityHint(*q)) hint = QStringLiteral("= ") + *h;
  }
  // A blank instead of empty text keeps the label's line height, so the fields below do not jump
  // when a hint comes or goes.
  quantityHint_->setText(hint.isEmpty() ? QStringLiteral(" ") : hint);
  QString ph;
  if (p && options_.priceHint) ph = options_.priceHint(*p).value_or(QString());
  priceHint_->setText(ph);
  priceHint_->setVisible(!ph.isEmpty());
  // The warning only informs: Confirm does not depend on the stock. A negative stock is shown as
  // 0.
  if (options_.availableStock && q && *options_.availableStock < *q) {
    warning_->setText(translate(QStringLiteral("wholesaleAvailable")) + colonAfterLabel() +
                      QString::number(qMax<qint64>(0, *options_.availableStock)));
    warning_->show();
  } else {
    warning_->hide();
  }
  // The line total, or "valueTooLarge" when it or the document's total with it does not fit.
  if (q && p)
    total_->setText(large ? tooLargeText : moneyOrTooLarge(checkedProduct(*q, *p)));
  else
    total_->setText(QStringLiteral("-"));
  styleLabel(total_, FontSize::titleSmall, QFont::ExtraBold, large ? c.error : c.primary);
  // Minus must leave at least 1: with a step of 5, a quantity of 6 can go down to 1, but 5 cannot
  // go down.
  minus_->setEnabled(!submitting_ && q && *q > options_.step);
  // Plus stays enabled for an unreadable quantity, since step() then starts from the opening
  // quantity. It is disabled where the sum would overflow.
  plus_->setEnabled(!submitting_ && (!q || checkedSum(*q, options_.step)));
  confirm_->setEnabled(!submitting_ && q && p && !large);
  remove_->setEnabled(!submitting_);
  cancel_->setEnabled(!submitting_);
  // An error or a warning shown takes room: the form keeps all of it in view.
  if (form_ && isVisible()) fitToForm();
}

// Starts from the typed quantity or, if that is unreadable, from the one the dialog opened with:
// opened with 4 and then emptied, plus by 1 gives 5.
void LineEditDialog::step(int direction) {
  const qint64 base = parsedQuantity().value_or(options_.quantity);
  const std::optional<qint64> next =
      direction < 0 ? checkedDifference(base, options_.step) : checkedSum(base, options_.step);
  // The step is dropped, not cut to 1: 3 minus 5 leaves 3 in the field.
  if (!next || *next < 1) return;
  quantity_->setText(QString::number(*next));
  refresh();
}

void LineEditDialog::submit() {
  const auto q = parsedQuantity();
  const auto p = parsedPrice();
  // Enter after a scanned code comes here too: a figure too large never confirms.
  if (!q || !p || submitting_ || tooLarge()) {
    refresh();
    return;
  }
  // Set before the confirm action runs, as that may ask a question of its own and Enter could come
  // again meanwhile.
  submitting_ = true;
  refresh();
  // The caller may keep done and call it after the dialog is gone; the guarded pointer turns that
  // call into nothing.
  QPointer<LineEditDialog> self(this);
  auto done = [self](bool ok) {
    if (!self) return;
    if (ok) {
      // submitting_ stays set here, so the closing dialog cannot submit a second time.
      self->accept();
      return;
    }
    self->submitting_ = false;
    self->refresh();
  };
  if (options_.confirm)
    options_.confirm(*q, *p, done);
  else
    done(true);
}

}  // namespace pos
