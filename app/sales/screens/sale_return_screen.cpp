/*
 * Takes goods of one sale back, in full or in part, and shows the result. The SaleReturnController
 * holds the state; each changed signal makes render() rebuild the whole body from it, and clicks
 * on the form only call the controller. Widget pointers such as reason_ and confirm_ are therefore
 * good only until the next render(), while reasonText_ and printing_ carry over what must outlive
 * a rebuild. Confirming runs from confirmReturn() through the host's question to saveReturn(), and
 * a saved return then replaces the form with savedView().
 */
#include "sales/screens/sale_return_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "sales/number_texts.h"
#include "sales/sale_carts_controller.h"
#include "sales/screens/activity_list_notifier.h"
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

SaleReturnScreen::SaleReturnScreen(TillEnv env, qint64 saleId, QWidget* parent)
    : QWidget(parent), env_(std::move(env)) {
  setObjectName(QStringLiteral("SaleReturnScreen"));
  const ColorScheme& c = activeTheme().scheme;
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  auto* bar = tillBackBar(env_, c.onSurface, this);
  title_ = makeLabel(translate(QStringLiteral("saleReturnTitle")), FontSize::titleMedium, QFont::ExtraBold, {}, this);
  bar->addWidget(title_, 1);
  v->addLayout(bar);
  body_ = new QWidget(this);
  bodyLayout_ = new QVBoxLayout(body_);
  bodyLayout_->setContentsMargins(0, 0, 0, 0);
  v->addWidget(body_, 1);
  // Created after the title and body layout, which render() writes to. The direct render() below
  // shows the starting state without waiting for a signal.
  controller_ = std::make_unique<SaleReturnController>(env_.carts->services(), saleId);
  connect(controller_.get(), &SaleReturnController::changed, this, &SaleReturnScreen::render);
  render();
}

// Defined here because the unique_ptr to the controller needs the complete class where it is
// destroyed.
SaleReturnScreen::~SaleReturnScreen() = default;

// Empties the body and fills it with the first view that applies: loading, saved return, problem,
// nothing left, or the form. The order matters, as the form at the end relies on a source sale and
// on at least one line with something to return.
void SaleReturnScreen::render() {
  const ColorScheme& c = activeTheme().scheme;
  const SaleReturnState& s = controller_->state();
  // The field is about to be destroyed. Without this copy, a press on plus or minus that rebuilds
  // the form would wipe the reason typed so far.
  if (reason_) reasonText_ = reason_->text();
  while (QLayoutItem* item = bodyLayout_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // Hidden at once so that the old view does not show beside the new one, but deleted later:
      // render() can run inside the click of a button in this body, as the print button does, and
      // that button must survive its own signal.
      w->hide();
      w->deleteLater();
    }
    // takeAt() hands over the layout item, and deleting it does not delete its widget.
    delete item;
  }
  // The early returns below build no form, so these would otherwise point to widgets that are
  // being deleted.
  reason_ = nullptr;
  total_ = nullptr;
  confirm_ = nullptr;
  all_ = nullptr;
  title_->setText(
      translate(QStringLiteral("saleReturnTitle")) +
      (s.source ? QStringLiteral(" • ") + isolatedLeftToRight(transactionDisplayNumber(*s.source)) : QString()));
  if (s.loading) {
    bodyTitle_ = translate(QStringLiteral("pleaseWait"));
    bodyLayout_->addWidget(makeLabel(bodyTitle_, FontSize::body, QFont::Medium, c.onSurfaceVariant, body_), 1,
                           Qt::AlignCenter);
    return;
  }
  // Comes before the check for anything left, because returning the last pieces must show the
  // success view and not "nothing left".
  if (s.savedReturn) {
    bodyLayout_->addWidget(savedView(*s.savedReturn), 1);
    return;
  }
  // Without a source and without a stated problem the text is that of notFound. Apart from
  // returnOfReturn, an error does not hide the form while the sale is there.
  if (!s.source || s.error == SaleReturnProblem::returnOfReturn) {
    bodyTitle_ = translate(saleReturnProblemKey(s.error.value_or(SaleReturnProblem::notFound)));
    bodyLayout_->addWidget(new EmptyStateView(bodyTitle_, {}, {}, {}, body_), 1);
    return;
  }
  if (!hasReturnableLeft(s.lines)) {
    bodyTitle_ = translate(QStringLiteral("saleReturnNothingLeft"));
    bodyLayout_->addWidget(new EmptyStateView(bodyTitle_, {}, {}, {}, body_), 1);
    return;
  }
  // bodyTitle_ holds the message of the views that replace the form, so it is empty while the form
  // is shown.
  bodyTitle_.clear();
  const Transaction& sale = *s.source;
  auto* scroll = new QScrollArea(body_);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* column = new QWidget(scroll);
  column->setMaximumWidth(720);
  auto* cv = new QVBoxLayout(column);
  cv->setContentsMargins(16, 8, 16, 16);
  cv->setSpacing(10);
  cv->addWidget(sourceCard(sale, column));
  auto* hintRow = new QHBoxLayout();
  auto* hint = makeLabel(translate(QStringLiteral("saleReturnHint")), FontSize::small, QFont::Medium,
                         c.onSurfaceVariant, column);
  hint->setWordWrap(true);
  hintRow->addWidget(hint, 1);
  all_ = outlinedButton(translate(QStringLiteral("saleReturnAll")), icons::selectAll, ButtonSize::regular, column);
  all_->setObjectName(QStringLiteral("return-all"));
  all_->setEnabled(!s.busy);
  connect(all_, &QAbstractButton::clicked, this, [this] { controller_->returnAll(); });
  hintRow->addWidget(all_);
  cv->addLayout(hintRow);
  for (const ReturnableLine& line : s.lines) {
    cv->addWidget(lineTile(line, s, column));
  }
  // Only a sale with a customer has an account to refund to. Without one there is no choice, and
  // confirmReturn() takes cash whatever refundMode says.
  if (sale.customerId) {
    auto* modeRow = new QHBoxLayout();
    modeRow->addWidget(makeLabel(translate(QStringLiteral("saleRefundMode")), FontSize::body, QFont::Bold, {}, column));
    for (SaleRefundMode mode : {SaleRefundMode::cash, SaleRefundMode::account}) {
      auto* b = outlinedButton(translate(mode == SaleRefundMode::cash ? QStringLiteral("saleRefundCash")
                                                                      : QStringLiteral("saleRefundAccount")),
                               mode == SaleRefundMode::cash ? icons::cash : icons::wallet, ButtonSize::regular, column);
      const bool chosen = s.refundMode == mode;
      if (chosen) {
        b->setBackground(c.primary);
        b->setTextColor(c.onPrimary);
      }
      b->setEnabled(!s.busy);
      connect(b, &QAbstractButton::clicked, this, [this, mode] { controller_->setRefundMode(mode); });
      modeRow->addWidget(b, 1);
    }
    cv->addLayout(modeRow);
    if (s.customerDebt)
      cv->addWidget(makeLabel(
          translate(QStringLiteral("saleReturnCustomerDebt")) + QLatin1Char(' ') + formatMoney(*s.customerDebt),
          FontSize::small, QFont::DemiBold, c.onSurfaceVariant, column));
  }
  cv->addWidget(makeLabel(translate(QStringLiteral("saleReturnReason")), FontSize::caption, QFont::Bold,
                          c.onSurfaceVariant, column));
  reason_ = new QLineEdit(reasonText_, column);
  reason_->setObjectName(QStringLiteral("return-reason"));
  reason_->setMinimumHeight(42);
  reason_->setEnabled(!s.busy);
  cv->addWidget(reason_);
  cv->addStretch(1);
  scroll->setWidget(column);
  bodyLayout_->addWidget(scroll, 1);

  // Outside the scroll area, so the total and the confirm button stay in view below a long list of
  // lines.
  bodyLayout_->addWidget(bottomBar(s));
}

// The success view, with its receipt buttons. It is rebuilt when printing starts and ends, so it
// takes the busy state from printing_ and not from the old button.
QWidget* SaleReturnScreen::savedView(const Transaction& r) {
  const ColorScheme& c = activeTheme().scheme;
  auto* saved = new QWidget(body_);
  auto* sv = new QVBoxLayout(saved);
  sv->addStretch(1);
  sv->addWidget(iconLabel(icons::checkCircle, 72, c.success, saved), 0, Qt::AlignHCenter);
  bodyTitle_ = translate(QStringLiteral("saleReturnSaved")) + QStringLiteral("  ") +
               isolatedLeftToRight(transactionDisplayNumber(r));
  auto* t = makeLabel(bodyTitle_, FontSize::titleSmall, QFont::ExtraBold, {}, saved);
  t->setAlignment(Qt::AlignCenter);
  sv->addWidget(t);
  // A return carries a negative total, so the sign is turned for display. A total of -5000 with 0
  // received reads as 5000 to the account; with any other received amount it reads as cash. A
  // total of 0 also reads as cash.
  const bool toAccount = r.receivedAmount == 0 && -r.totalAmount > 0;
  auto* mode = makeLabel(translate(toAccount ? QStringLiteral("saleRefundAccount") : QStringLiteral("saleRefundCash")) +
                             colonAfterLabel() + formatMoney(-r.totalAmount),
                         FontSize::body, QFont::DemiBold, {}, saved);
  mode->setAlignment(Qt::AlignCenter);
  sv->addWidget(mode);
  auto* print = filledButton(translate(QStringLiteral("receiptSmall")), icons::receipt, ButtonSize::regular, saved);
  print->setEnabled(!printing_);
  print->setBusy(printing_);
  // The return is copied, since r refers to data outside this view and the click comes later.
  connect(print, &QAbstractButton::clicked, this, [this, r] {
    // printing_ also stops a second click that arrives before the rebuilt button is disabled.
    if (printing_ || !env_.printThermal) return;
    printing_ = true;
    render();
    // Printing may end after the screen is closed. The two message functions are copied so that
    // the outcome is still reported then, while printing_ and the view are touched only if the
    // screen exists.
    QPointer<SaleReturnScreen> self(this);
    auto info = env_.info;
    auto error = env_.error;
    env_.printThermal(r, false, [self, info, error](std::optional<QString> failure) {
      if (self) {
        self->printing_ = false;
        self->render();
      }
      if (failure) {
        if (error) error(*failure);
      } else if (info) {
        info(translate(QStringLiteral("printSuccessful")));
      }
    });
  });
  auto* a4 = outlinedButton(translate(QStringLiteral("receiptA4")), icons::document, ButtonSize::regular, saved);
  // Leaves this screen before opening the detail page, so going back from there does not lead to
  // the finished return.
  connect(a4, &QAbstractButton::clicked, this, [this, id = r.id] {
    if (env_.pop) env_.pop();
    if (env_.push) env_.push(QStringLiteral("/transactions/transaction-detail/%1").arg(id));
  });
  auto* done = outlinedButton(translate(QStringLiteral("done")), 0, ButtonSize::regular, saved);
  connect(done, &QAbstractButton::clicked, this, [this] {
    if (env_.pop) env_.pop();
  });
  for (auto* b : {print, a4, done}) {
    b->setFixedWidth(320);
    sv->addWidget(b, 0, Qt::AlignHCenter);
  }
  sv->addStretch(1);
  return saved;
}

QFrame* SaleReturnScreen::sourceCard(const Transaction& sale, QWidget* parent) {
  const ColorScheme& c = activeTheme().scheme;
  auto* source = new QFrame(parent);
  source->setObjectName(QStringLiteral("SaleReturnSourceCard"));
  // The rule names the object because a bare border would also apply to the labels inside. HexArgb
  // keeps the opacity, which the default colour name drops.
  source->setStyleSheet(QStringLiteral("#SaleReturnSourceCard { border: 1px solid %1; border-radius: 12px; }")
                            .arg(withOpacity(c.outline, 0.5).name(QColor::HexArgb)));
  auto* sc = new QHBoxLayout(source);
  sc->addWidget(iconLabel(icons::receipt, 26, c.primary, source));
  auto* sInfo = new QVBoxLayout();
  sInfo->addWidget(makeLabel(translate(QStringLiteral("saleReturnFrom")) + QLatin1Char(' ') +
                                 isolatedLeftToRight(transactionDisplayNumber(sale)),
                             FontSize::emphasis, QFont::ExtraBold, {}, source));
  // The stored ISO time is shown in local time. A missing or unreadable one gives an invalid date,
  // whose text is empty, and the customer still follows.
  const QDateTime when = QDateTime::fromString(sale.createdAt.value_or(QString()), Qt::ISODateWithMs).toLocalTime();
  const QString customer = sale.customerName.value_or(QString()).trimmed();
  sInfo->addWidget(makeLabel(when.toString(QStringLiteral("dd/MM/yyyy HH:mm")) + QStringLiteral("  •  ") +
                                 (customer.isEmpty() ? translate(QStringLiteral("walkInCustomer")) : customer),
                             FontSize::caption, QFont::Normal, c.onSurfaceVariant, source));
  sc->addLayout(sInfo, 1);
  sc->addWidget(makeLabel(formatMoney(sale.totalAmount), FontSize::subtitle, QFont::ExtraBold, {}, source));
  return source;
}

// One line of the sale with its price, the pieces sold, those already returned if any, and how
// many can still go back. The controls send an absolute quantity to the controller; the tile
// itself changes nothing and is replaced at the next render().
QFrame* SaleReturnScreen::lineTile(const ReturnableLine& line, const SaleReturnState& s, QWidget* parent) {
  const ColorScheme& c = activeTheme().scheme;
  const QString key = line.key();
  // A line that nobody has touched has no entry and counts as 0.
  const qint64 q = s.quantities.value(key, 0);
  const qint64 left = line.returnable();
  auto* row = new QFrame(parent);
  row->setObjectName(QStringLiteral("ReturnableLineTile"));
  row->setStyleSheet(QStringLiteral("#ReturnableLineTile { border: 1px solid %1; border-radius: 10px; }")
                         .arg(withOpacity(c.outline, 0.4).name(QColor::HexArgb)));
  auto* rh = new QHBoxLayout(row);
  auto* info = new QVBoxLayout();
  info->addWidget(
      makeLabel(line.line.name, FontSize::body, QFont::Bold, left > 0 ? QColor() : c.onSurfaceVariant, row));
  QString figures = formatMoney(line.line.price) + QStringLiteral("  •  ") +
                    translate(QStringLiteral("saleReturnSold")) + QStringLiteral(" ") + QString::number(line.sold);
  if (line.returned > 0)
    figures += QStringLiteral("  •  ") + translate(QStringLiteral("saleReturnAlready")) + QStringLiteral(" ") +
               QString::number(line.returned);
  figures += QStringLiteral("  •  ") + translate(QStringLiteral("returnableUpTo")) + QStringLiteral(" ") +
             QString::number(left);
  info->addWidget(makeLabel(figures, FontSize::caption, QFont::Normal, c.onSurfaceVariant, row));
  rh->addLayout(info, 1);
  auto* minus = iconButton(icons::remove, {}, c.primary, 18, row);
  auto* plus = iconButton(icons::add, {}, c.primary, 18, row);
  auto* allLine = new QToolButton(row);
  allLine->setText(translate(QStringLiteral("all")));
  allLine->setAutoRaise(true);
  minus->setObjectName(QStringLiteral("return-minus"));
  plus->setObjectName(QStringLiteral("return-plus"));
  // The buttons keep the quantity between 0 and what is left: with 3 left and 3 chosen, plus is
  // disabled and minus asks for 2.
  minus->setEnabled(!s.busy && q > 0);
  plus->setEnabled(!s.busy && q < left);
  allLine->setEnabled(!s.busy);
  // q is the quantity at the time of this render, the same one the tile shows between the buttons.
  connect(minus, &QToolButton::clicked, this, [this, key, q] { controller_->setReturnQuantity(key, q - 1); });
  connect(plus, &QToolButton::clicked, this, [this, key, q] { controller_->setReturnQuantity(key, q + 1); });
  connect(allLine, &QToolButton::clicked, this, [this, key, left] { controller_->setReturnQuantity(key, left); });
  rh->addWidget(minus);
  rh->addWidget(makeLabel(QString::number(q), FontSize::emphasis, QFont::ExtraBold, {}, row));
  rh->addWidget(plus);
  rh->addWidget(allLine);
  return row;
}

// Sets total_ and confirm_ for the current form, with the total worked out from the lines and the
// chosen quantities on each rebuild.
QFrame* SaleReturnScreen::bottomBar(const SaleReturnState& s) {
  const ColorScheme& c = activeTheme().scheme;
  auto* bottom = new QFrame(body_);
  auto* bh = new QHBoxLayout(bottom);
  bh->setContentsMargins(16, 8, 16, 12);
  bh->addWidget(makeLabel(translate(QStringLiteral("saleReturnTotal")), FontSize::emphasis, QFont::Bold, {}, bottom));
  total_ = makeLabel(moneyOrTooLarge(returnTotal(s.lines, s.quantities)), FontSize::titleLarge, QFont::Black, c.error,
                     bottom);
  total_->setObjectName(QStringLiteral("return-total"));
  bh->addWidget(total_, 1);
  confirm_ =
      filledButton(translate(QStringLiteral("confirmReturn")), icons::assignmentReturn, ButtonSize::regular, bottom);
  confirm_->setObjectName(QStringLiteral("return-confirm"));
  confirm_->setBackground(c.error);
  confirm_->setBorderColor(c.error);
  confirm_->setEnabled(s.canConfirm());
  confirm_->setBusy(s.busy);
  confirm_->setMinimumWidth(200);
  connect(confirm_, &QAbstractButton::clicked, this, &SaleReturnScreen::confirmReturn);
  bh->addWidget(confirm_);
  return bottom;
}

// Asks before saving and does nothing when the host gave no way to ask, so a return is never saved
// from here without a yes.
void SaleReturnScreen::confirmReturn() {
  const SaleReturnState& s = controller_->state();
  if (!s.canConfirm() || !env_.confirm) return;
  // Must agree with the form: no customer means no mode buttons, so the question has to speak of
  // cash.
  const bool cash = !s.source->customerId || s.refundMode == SaleRefundMode::cash;
  const QString amount = moneyOrTooLarge(returnTotal(s.lines, s.quantities));
  QString message =
      translate(cash ? QStringLiteral("saleReturnConfirmCash") : QStringLiteral("saleReturnConfirmAccount"));
  // The translated sentence places the amount itself, so languages may put it anywhere.
  message.replace(QStringLiteral("{amount}"), amount);
  // The answer may come after the screen has been closed, and is then dropped.
  QPointer<SaleReturnScreen> self(this);
  env_.confirm(translate(QStringLiteral("saleReturnConfirmTitle")), message, translate(QStringLiteral("confirmReturn")),
               [self](bool yes) {
                 if (self && yes) self->saveReturn();
               });
}

void SaleReturnScreen::saveReturn() {
  // The state is read again: it may have changed while the question was open.
  if (!controller_->state().canConfirm()) return;
  // Copied before save(), because a changed signal during the save makes render() replace the
  // field. With no field on screen, the text kept by the last render() is used.
  const QString reason = reason_ ? reason_->text() : reasonText_;
  QPointer<SaleReturnScreen> self(this);
  const auto r = controller_->save(reason);
  // The save can lead to this screen being destroyed, so no member may be used before this check.
  if (!self) return;
  if (r.isFailure()) {
    // A failure is only reported. Nothing here resets the form, so the user can try again while
    // the state allows it.
    if (env_.error) env_.error(saleReturnFailureText(r.error()));
    return;
  }
  // The controller already refreshed the stock views when the app gave it that.
  if (!env_.carts->services().refreshStockViews) {
    // Without that refresh, the products and the activity list are reloaded one by one here, each
    // only if the host supplied it.
    if (env_.carts->services().reloadProducts) env_.carts->services().reloadProducts();
    if (env_.activity) env_.activity->load();
  }
  if (env_.info)
    env_.info(translate(QStringLiteral("saleReturnSaved")) + QStringLiteral("  ") +
              isolatedLeftToRight(transactionDisplayNumber(r.data())));
}

}  // namespace pos
