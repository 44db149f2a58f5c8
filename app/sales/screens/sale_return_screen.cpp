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
#include "sales/screens/till_kit.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/theme_access.h"

namespace pos {

SaleReturnScreen::SaleReturnScreen(TillEnv env, qint64 saleId, QWidget* parent) : QWidget(parent), env_(std::move(env)) {
  setObjectName(QStringLiteral("SaleReturnScreen"));
  const TillColors c = tillColors();
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QHBoxLayout();
  bar->setContentsMargins(12, 8, 12, 8);
  auto* back = tillIconButton(0xe5c4, translate(QStringLiteral("back")), c.text, 22, this);
  connect(back, &QToolButton::clicked, this, [this] {
    if (env_.pop) env_.pop();
  });
  bar->addWidget(back);
  title_ = tillLabel(translate(QStringLiteral("saleReturnTitle")), 19, 800, {}, this);
  bar->addWidget(title_, 1);
  v->addLayout(bar);
  body_ = new QWidget(this);
  bodyLayout_ = new QVBoxLayout(body_);
  bodyLayout_->setContentsMargins(0, 0, 0, 0);
  v->addWidget(body_, 1);
  controller_ = std::make_unique<SaleReturnController>(env_.carts->services(), saleId);
  connect(controller_.get(), &SaleReturnController::changed, this, &SaleReturnScreen::render);
  render();
}

SaleReturnScreen::~SaleReturnScreen() = default;

void SaleReturnScreen::render() {
  const TillColors c = tillColors();
  const SaleReturnState& s = controller_->state();
  if (reason_) reasonText_ = reason_->text();
  while (QLayoutItem* item = bodyLayout_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  reason_ = nullptr;
  total_ = nullptr;
  confirm_ = nullptr;
  all_ = nullptr;
  title_->setText(translate(QStringLiteral("saleReturnTitle")) +
                  (s.source ? QStringLiteral(" • ") + transactionDisplayNumber(*s.source) : QString()));
  if (s.loading) {
    bodyTitle_ = translate(QStringLiteral("pleaseWait"));
    bodyLayout_->addWidget(tillLabel(bodyTitle_, 14, 500, c.muted, body_), 1, Qt::AlignCenter);
    return;
  }
  if (s.savedReturn) {
    const Transaction& r = *s.savedReturn;
    auto* saved = new QWidget(body_);
    auto* sv = new QVBoxLayout(saved);
    sv->addStretch(1);
    sv->addWidget(glyphView(tillGlyph::checkCircle, 72, c.green, saved), 0, Qt::AlignHCenter);
    bodyTitle_ = translate(QStringLiteral("saleReturnSaved")) + QStringLiteral("  ") + transactionDisplayNumber(r);
    auto* t = tillLabel(bodyTitle_, 17, 800, {}, saved);
    t->setAlignment(Qt::AlignCenter);
    sv->addWidget(t);
    const bool toAccount = r.receivedAmount == 0 && -r.totalAmount > 0;
    auto* mode = tillLabel(translate(toAccount ? QStringLiteral("saleRefundAccount") : QStringLiteral("saleRefundCash")) +
                               QStringLiteral(": ") + formatMoney(-r.totalAmount),
                           14, 600, {}, saved);
    mode->setAlignment(Qt::AlignCenter);
    sv->addWidget(mode);
    auto* print = filledTillButton(translate(QStringLiteral("receiptSmall")), tillGlyph::receipt, saved);
    print->setEnabled(!printing_);
    print->setBusy(printing_);
    connect(print, &QAbstractButton::clicked, this, [this, r] {
      if (printing_ || !env_.printThermal) return;
      printing_ = true;
      render();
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
    auto* a4 = outlinedTillButton(translate(QStringLiteral("receiptA4")), tillGlyph::document, saved);
    connect(a4, &QAbstractButton::clicked, this, [this, id = r.id] {
      if (env_.pop) env_.pop();
      if (env_.push) env_.push(QStringLiteral("/transactions/transaction-detail/%1").arg(id));
    });
    auto* done = outlinedTillButton(translate(QStringLiteral("done")), 0, saved);
    connect(done, &QAbstractButton::clicked, this, [this] {
      if (env_.pop) env_.pop();
    });
    for (auto* b : {print, a4, done}) {
      b->setFixedWidth(320);
      sv->addWidget(b, 0, Qt::AlignHCenter);
    }
    sv->addStretch(1);
    bodyLayout_->addWidget(saved, 1);
    return;
  }
  if (!s.source || s.error == QStringLiteral("saleReturnOfReturn")) {
    bodyTitle_ = translate(s.error.value_or(QStringLiteral("notFound")));
    bodyLayout_->addWidget(new EmptyStateView(bodyTitle_, {}, {}, {}, body_), 1);
    return;
  }
  if (!hasReturnableLeft(s.lines)) {
    bodyTitle_ = translate(QStringLiteral("saleReturnNothingLeft"));
    bodyLayout_->addWidget(new EmptyStateView(bodyTitle_, {}, {}, {}, body_), 1);
    return;
  }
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
  auto* source = new QFrame(column);
  source->setObjectName(QStringLiteral("SaleReturnSourceCard"));
  source->setStyleSheet(QStringLiteral("#SaleReturnSourceCard { border: 1px solid %1; border-radius: 12px; }")
                            .arg(withOpacity(c.outline, 0.5).name(QColor::HexArgb)));
  auto* sc = new QHBoxLayout(source);
  sc->addWidget(glyphView(tillGlyph::receipt, 26, c.primary, source));
  auto* sInfo = new QVBoxLayout();
  sInfo->addWidget(tillLabel(translate(QStringLiteral("saleReturnFrom")) + QLatin1Char(' ') + transactionDisplayNumber(sale),
                             15, 800, {}, source));
  const QDateTime when = QDateTime::fromString(sale.createdAt.value_or(QString()), Qt::ISODateWithMs).toLocalTime();
  const QString customer = sale.customerName.value_or(QString()).trimmed();
  sInfo->addWidget(tillLabel(when.toString(QStringLiteral("dd/MM/yyyy HH:mm")) + QStringLiteral("  •  ") +
                                 (customer.isEmpty() ? translate(QStringLiteral("walkInCustomer")) : customer),
                             12, 400, c.muted, source));
  sc->addLayout(sInfo, 1);
  sc->addWidget(tillLabel(formatMoney(sale.totalAmount), 16, 800, {}, source));
  cv->addWidget(source);
  auto* hintRow = new QHBoxLayout();
  auto* hint = tillLabel(translate(QStringLiteral("saleReturnHint")), 13, 500, c.muted, column);
  hint->setWordWrap(true);
  hintRow->addWidget(hint, 1);
  all_ = outlinedTillButton(translate(QStringLiteral("saleReturnAll")), tillGlyph::selectAll, column);
  all_->setObjectName(QStringLiteral("return-all"));
  all_->setEnabled(!s.busy);
  connect(all_, &QAbstractButton::clicked, this, [this] { controller_->returnAll(); });
  hintRow->addWidget(all_);
  cv->addLayout(hintRow);
  for (const ReturnableLine& line : s.lines) {
    const QString key = line.key();
    const qint64 q = s.quantities.value(key, 0);
    const qint64 left = line.returnable();
    auto* row = new QFrame(column);
    row->setObjectName(QStringLiteral("ReturnableLineTile"));
    row->setStyleSheet(QStringLiteral("#ReturnableLineTile { border: 1px solid %1; border-radius: 10px; }")
                           .arg(withOpacity(c.outline, 0.4).name(QColor::HexArgb)));
    auto* rh = new QHBoxLayout(row);
    auto* info = new QVBoxLayout();
    info->addWidget(tillLabel(line.line.name, 14, 700, left > 0 ? QColor() : c.muted, row));
    QString figures = formatMoney(line.line.price) + QStringLiteral("  •  ") + translate(QStringLiteral("saleReturnSold")) +
                      QStringLiteral(" ") + QString::number(line.sold);
    if (line.returned > 0)
      figures += QStringLiteral("  •  ") + translate(QStringLiteral("saleReturnAlready")) + QStringLiteral(" ") +
                 QString::number(line.returned);
    figures += QStringLiteral("  •  ") + translate(QStringLiteral("returnableUpTo")) + QStringLiteral(" ") +
               QString::number(left);
    info->addWidget(tillLabel(figures, 12, 400, c.muted, row));
    rh->addLayout(info, 1);
    auto* minus = tillIconButton(tillGlyph::remove, {}, c.primary, 18, row);
    auto* plus = tillIconButton(tillGlyph::add, {}, c.primary, 18, row);
    auto* allLine = new QToolButton(row);
    allLine->setText(translate(QStringLiteral("all")));
    allLine->setAutoRaise(true);
    minus->setObjectName(QStringLiteral("return-minus"));
    plus->setObjectName(QStringLiteral("return-plus"));
    minus->setEnabled(!s.busy && q > 0);
    plus->setEnabled(!s.busy && q < left);
    allLine->setEnabled(!s.busy);
    connect(minus, &QToolButton::clicked, this, [this, key, q] { controller_->setReturnQuantity(key, q - 1); });
    connect(plus, &QToolButton::clicked, this, [this, key, q] { controller_->setReturnQuantity(key, q + 1); });
    connect(allLine, &QToolButton::clicked, this, [this, key, left] { controller_->setReturnQuantity(key, left); });
    rh->addWidget(minus);
    rh->addWidget(tillLabel(QString::number(q), 15, 800, {}, row));
    rh->addWidget(plus);
    rh->addWidget(allLine);
    cv->addWidget(row);
  }
  if (sale.customerId) {
    auto* modeRow = new QHBoxLayout();
    modeRow->addWidget(tillLabel(translate(QStringLiteral("saleRefundMode")), 14, 700, {}, column));
    for (SaleRefundMode mode : {SaleRefundMode::cash, SaleRefundMode::account}) {
      auto* b = outlinedTillButton(
          translate(mode == SaleRefundMode::cash ? QStringLiteral("saleRefundCash") : QStringLiteral("saleRefundAccount")),
          mode == SaleRefundMode::cash ? tillGlyph::cash : tillGlyph::wallet, column);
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
      cv->addWidget(tillLabel(translate(QStringLiteral("saleReturnCustomerDebt")) + QLatin1Char(' ') +
                                  formatMoney(*s.customerDebt),
                              13, 600, c.muted, column));
  }
  cv->addWidget(tillLabel(translate(QStringLiteral("saleReturnReason")), 12, 700, c.muted, column));
  reason_ = new QLineEdit(reasonText_, column);
  reason_->setObjectName(QStringLiteral("return-reason"));
  reason_->setMinimumHeight(42);
  reason_->setEnabled(!s.busy);
  cv->addWidget(reason_);
  cv->addStretch(1);
  scroll->setWidget(column);
  bodyLayout_->addWidget(scroll, 1);

  auto* bottom = new QFrame(body_);
  auto* bh = new QHBoxLayout(bottom);
  bh->setContentsMargins(16, 8, 16, 12);
  bh->addWidget(tillLabel(translate(QStringLiteral("saleReturnTotal")), 15, 700, {}, bottom));
  total_ = tillLabel(formatMoney(returnTotal(s.lines, s.quantities)), 20, 900, c.error, bottom);
  total_->setObjectName(QStringLiteral("return-total"));
  bh->addWidget(total_, 1);
  confirm_ = filledTillButton(translate(QStringLiteral("confirmReturn")), tillGlyph::assignmentReturn, bottom);
  confirm_->setObjectName(QStringLiteral("return-confirm"));
  confirm_->setBackground(c.error);
  confirm_->setBorderColor(c.error);
  confirm_->setEnabled(s.canConfirm());
  confirm_->setBusy(s.busy);
  confirm_->setMinimumWidth(200);
  connect(confirm_, &QAbstractButton::clicked, this, &SaleReturnScreen::confirmReturn);
  bh->addWidget(confirm_);
  bodyLayout_->addWidget(bottom);
}

bool SaleReturnScreen::confirmReturn() {
  const SaleReturnState& s = controller_->state();
  if (!s.canConfirm()) return false;
  const bool cash = !s.source->customerId || s.refundMode == SaleRefundMode::cash;
  const QString amount = formatMoney(returnTotal(s.lines, s.quantities));
  QString message = translate(cash ? QStringLiteral("saleReturnConfirmCash") : QStringLiteral("saleReturnConfirmAccount"));
  message.replace(QStringLiteral("{amount}"), amount);
  if (!env_.confirm ||
      !env_.confirm(translate(QStringLiteral("saleReturnConfirmTitle")), message, translate(QStringLiteral("confirmReturn"))))
    return false;
  const QString reason = reason_ ? reason_->text() : reasonText_;
  QPointer<SaleReturnScreen> self(this);
  const auto r = controller_->save(reason);
  if (!self) return r.isSuccess();
  if (r.isFailure()) {
    if (env_.error) env_.error(saleReturnFailureText(r.error()));
    return false;
  }
  // The controller already refreshed the stock views when the app gave it that.
  if (!env_.carts->services().refreshStockViews) {
    if (env_.carts->services().reloadProducts) env_.carts->services().reloadProducts();
    if (env_.activity) env_.activity->load();
  }
  if (env_.info)
    env_.info(translate(QStringLiteral("saleReturnSaved")) + QStringLiteral("  ") + transactionDisplayNumber(r.data()));
  return true;
}

}  // namespace pos
