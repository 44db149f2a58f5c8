/*
 * Builds the modal dialog that takes a drawer count, either as one typed amount or as a number of
 * pieces for each denomination, on two pages of a stack. Edits and mode changes end in refresh(),
 * which picks the page, works out the total and decides whether save is enabled. submit() checks
 * the amount again, then closes with it or first hands it to the recorder and locks the controls
 * until that reports back. The buttons and submit() close through closeWith(), which stores the
 * outcome that showCashCountDialog passes to its caller.
 */
#include "cash/screens/cash_count_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "cash/cash_amounts.h"
#include "cash/screens/cash_screen_parts.h"
#include "shell/feedback/user_feedback.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/app_text_field.h"

namespace pos {

namespace {}  // namespace

CashCountDialog::CashCountDialog(const std::optional<QString>& title, bool allowSkip, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("cashCountDialog"));
  setModal(true);
  setWindowTitle(title.value_or(translate(QStringLiteral("cashCountTitle"))));
  setFixedWidth(kCashDialogWidth);
  auto* outer = new QVBoxLayout(this);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* body = new QWidget(scroll);
  auto* col = new QVBoxLayout(body);
  col->setSpacing(12);
  auto* heading = cashLabel(windowTitle(), body, 700);
  heading->setProperty("role", "title");
  col->addWidget(heading);
  col->addWidget(cashLabel(translate(QStringLiteral("cashCountHint")), body, 400, QStringLiteral("muted")));

  pages_ = new QStackedWidget(body);
  // Each page takes its own height, not the tallest one's.
  connect(pages_, &QStackedWidget::currentChanged, pages_, [this](int index) {
    // The stack counts a page with the Ignored policy as having no height, so only the current
    // page shapes its size hint.
    for (int i = 0; i < pages_->count(); ++i)
      pages_->widget(i)->setSizePolicy(QSizePolicy::Preferred,
                                       i == index ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    pages_->adjustSize();
  });
  AppTextFieldOptions countedOptions;
  countedOptions.label = translate(QStringLiteral("cashCounted"));
  countedOptions.digitsOnly = true;
  countedOptions.autofocus = true;
  countedOptions.textDirection = Qt::LeftToRight;
  counted_ = new AppTextField(countedOptions, pages_);
  counted_->setObjectName(QStringLiteral("cashCountedField"));
  if (QLineEdit* e = counted_->lineEdit()) {
    e->setAlignment(Qt::AlignCenter);
    QFont f = e->font();
    f.setPointSizeF(f.pointSizeF() * 1.6);
    e->setFont(f);
  }
  pages_->addWidget(counted_);

  auto* denomPage = new QWidget(pages_);
  auto* grid = new QGridLayout(denomPage);
  grid->setContentsMargins(0, 0, 0, 0);
  int r = 0;
  for (qint64 note : cashDenominations()) {
    auto* value = cashLabel(QString::number(note), denomPage, 700);
    value->setLayoutDirection(Qt::LeftToRight);
    value->setAlignment(Qt::AlignVCenter | Qt::AlignRight);
    grid->addWidget(value, r, 0);
    grid->addWidget(cashLabel(QStringLiteral("×"), denomPage), r, 1);
    AppTextFieldOptions o;
    o.digitsOnly = true;
    o.textDirection = Qt::LeftToRight;
    auto* field = new AppTextField(o, denomPage);
    field->setObjectName(QStringLiteral("cashDenomination%1").arg(note));
    if (QLineEdit* e = field->lineEdit()) e->setAlignment(Qt::AlignCenter);
    grid->addWidget(field, r, 2);
    // amount() passes on only the texts, in this order, so the order of fields_ is what ties each
    // count to its denomination.
    fields_ << field;
    connect(field, &AppTextField::textChanged, this, &CashCountDialog::refresh);
    connect(field, &AppTextField::submitted, this, &CashCountDialog::submit);
    ++r;
  }
  total_ = cashLabel(QString(), denomPage, 800);
  total_->setObjectName(QStringLiteral("cashDenominationTotal"));
  total_->setAlignment(Qt::AlignCenter);
  // After the loop r is the row below the last denomination; the total spans all three columns
  // there.
  grid->addWidget(total_, r, 0, 1, 3);
  pages_->addWidget(denomPage);
  // Adding a second page leaves the current index at 0, so currentChanged does not fire for it and
  // its policy has to be set by hand once.
  denomPage->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
  col->addWidget(pages_);

  mode_ = AppButton::outlined(QString(), body);
  mode_->setObjectName(QStringLiteral("cashCountModeButton"));
  mode_->setBorderColor(Qt::transparent);
  col->addWidget(mode_, 0, Qt::AlignLeading);
  connect(mode_, &QAbstractButton::clicked, this, [this] { setDenominationMode(!denominations_); });
  calculatingLabel_ = cashLabel(translate(QStringLiteral("cashCalculating")), body, 600, QStringLiteral("muted"));
  calculatingLabel_->setObjectName(QStringLiteral("cashCountCalculating"));
  calculatingLabel_->setAlignment(Qt::AlignCenter);
  calculatingLabel_->hide();
  col->addWidget(calculatingLabel_);
  col->addStretch(1);
  scroll->setWidget(body);
  outer->addWidget(scroll, 1);

  auto* actions = new QHBoxLayout;
  actions->setSpacing(8);
  // Without allowSkip, skip_ stays null, so code that touches it has to test it first.
  if (allowSkip) {
    skip_ = AppButton::outlined(translate(QStringLiteral("cashCountSkip")), this);
    skip_->setObjectName(QStringLiteral("cashCountSkipButton"));
    skip_->setBorderColor(Qt::transparent);
    actions->addWidget(skip_);
    // -1 cannot be mistaken for a count, because submit() refuses negative amounts.
    connect(skip_, &QAbstractButton::clicked, this, [this] { closeWith(qint64(-1)); });
  }
  actions->addStretch(1);
  cancel_ = AppButton::outlined(translate(QStringLiteral("cancel")), this);
  cancel_->setObjectName(QStringLiteral("cashCountCancelButton"));
  cancel_->setBorderColor(Qt::transparent);
  save_ = new AppButton(translate(QStringLiteral("save")), this);
  save_->setObjectName(QStringLiteral("cashCountSaveButton"));
  save_->setMinimumHeight(40);
  actions->addWidget(cancel_);
  actions->addWidget(save_);
  outer->addLayout(actions);
  connect(cancel_, &QAbstractButton::clicked, this, [this] { closeWith(std::nullopt); });
  connect(save_, &QAbstractButton::clicked, this, &CashCountDialog::submit);
  connect(counted_, &AppTextField::textChanged, this, &CashCountDialog::refresh);
  connect(counted_, &AppTextField::submitted, this, &CashCountDialog::submit);
  resize(kCashDialogWidth, 560);
  // Comes last because refresh() uses pages_, mode_, total_ and save_; it also gives the mode
  // button its first label and glyph.
  refresh();
}

// Only the current mode is read. Text left on the other page is kept but not added: 500 typed as
// an amount plays no part once the denominations are shown.
std::optional<qint64> CashCountDialog::amount() const {
  if (!denominations_) return parseCashAmount(counted_->text());
  QStringList texts;
  for (const AppTextField* f : fields_) texts << f->text();
  return denominationTotal(texts);
}

void CashCountDialog::setDenominationMode(bool on) {
  denominations_ = on;
  // The page is switched before the focus moves, so that the focus lands in a field that is on
  // show.
  refresh();
  if (!on && counted_->lineEdit())
    counted_->lineEdit()->setFocus();
  else if (on && !fields_.isEmpty() && fields_.first()->lineEdit())
    fields_.first()->lineEdit()->setFocus();
}

void CashCountDialog::refresh() {
  pages_->setCurrentIndex(denominations_ ? 1 : 0);
  // The button names the mode it leads to, not the one on show.
  mode_->setLabel(translate(denominations_ ? QStringLiteral("cashCounted") : QStringLiteral("cashByDenominations")));
  mode_->setLeadingGlyph(denominations_ ? icons::edit : icons::cash);
  if (denominations_) {
    const auto total = amount();
    total_->setText(total ? formatMoney(*total) : translate(QStringLiteral("invalidAmount")));
  }
  save_->setEnabled(!calculating_ && amount().has_value());
}

// The flag is set before refresh() runs, since refresh() reads it: turning it off enables save
// again only if the amount still parses.
void CashCountDialog::setCalculating(bool on) {
  calculating_ = on;
  calculatingLabel_->setVisible(on);
  save_->setBusy(on);
  pages_->setEnabled(!on);
  mode_->setEnabled(!on);
  cancel_->setEnabled(!on);
  if (skip_) skip_->setEnabled(!on);
  refresh();
}

// Also reached by the fields' submitted signal, which does not pass through the save button, so
// the checks behind its enabled state are made here again.
void CashCountDialog::submit() {
  if (calculating_) return;
  const auto a = amount();
  if (!a || *a < 0) return;
  if (!record_) return closeWith(*a);
  setCalculating(true);
  // The recorder may answer after the dialog has been destroyed, for example along with its parent
  // window.
  QPointer<CashCountDialog> self(this);
  const qint64 amount = *a;
  // The recorder has to call its callback on failure too: until then save, cancel, skip and Escape
  // stay blocked. The captured amount makes the dialog close with exactly the number that was
  // recorded.
  record_(amount, [self, amount] {
    if (!self) return;
    self->setCalculating(false);
    self->closeWith(amount);
  });
}

// QDialog sends Escape and the window's close button here as well, so this one test covers them;
// outcome_ is then still none, as for cancel.
void CashCountDialog::reject() {
  if (calculating_) return;
  QDialog::reject();
}

// The outcome is stored first because accept() and reject() emit finished before they return, and
// its handler reads outcome(). The test is for presence, not value: a count of 0 and the skip
// value -1 both accept.
void CashCountDialog::closeWith(std::optional<qint64> outcome) {
  outcome_ = outcome;
  if (outcome)
    accept();
  else
    reject();
}

CashCountDialog* showCashCountDialog(QWidget* context, const std::optional<QString>& title, bool allowSkip,
                                     std::function<void(std::optional<qint64>)> done,
                                     CashCountDialog::Recorder record) {
  QWidget* over = context ? context->window() : feedbackRoot();
  auto* dialog = new CashCountDialog(title, allowSkip, over);
  dialog->setRecorder(std::move(record));
  // Deletion on close is deferred to the event loop, so the finished handler can still read the
  // dialog.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done] {
    if (done) done(dialog->outcome());
  });
  // open() returns at once. The pointer handed back is good only until the dialog closes, so a
  // caller that keeps it needs a QPointer.
  dialog->open();
  if (QLineEdit* e = dialog->countedField()->lineEdit()) e->setFocus();
  return dialog;
}

}  // namespace pos
