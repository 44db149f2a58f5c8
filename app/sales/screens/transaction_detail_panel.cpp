/*
 * Shows one transaction at a time as a receipt card with its actions. A change of the selection,
 * news from the cloud, a finished load, printing and sharing all lead to rebuild, which throws the
 * old content away and chooses between hint, failure, an empty pane while loading, and the card.
 * Ids move through loading_ into loaded_ or failed_, and clearing the last two makes the next
 * rebuild read again. Calls that leave the panel hold a QPointer to it, because it may be
 * destroyed before they finish.
 */
#include "sales/screens/transaction_detail_panel.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "printing/receipt_view_data.h"
#include "sales/sale_carts_controller.h"
#include "sales/screens/transaction_receipt_view.h"
#include "sales/transaction_repository.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/flow_layout.h"
#include "shell/widgets/labels.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/theme_access.h"

namespace pos {

TransactionDetailPanel::TransactionDetailPanel(TillEnv env, TransactionSelection* selection,
                                               std::function<QList<Transaction>()> transactions, QWidget* parent)
    : QWidget(parent), env_(std::move(env)), selection_(selection), transactions_(std::move(transactions)) {
  setObjectName(QStringLiteral("TransactionDetailPanel"));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  if (env_.dataRevision) revision_ = env_.dataRevision();
  if (selection_) connect(selection_, &SelectionSignals::changed, this, &TransactionDetailPanel::rebuild);
  // A sale read again from the cloud (changed or deleted elsewhere) is shown as it now is.
  if (env_.carts && env_.carts->services().transactions)
    env_.carts->services().transactions->listenCloud(this, [this] {
      loaded_.clear();
      failed_.clear();
      rebuild();
    });
  rebuild();
}

AppButton* TransactionDetailPanel::button(const QString& key) const { return buttons_.value(key); }

void TransactionDetailPanel::loadTransaction(qint64 id) {
  // An id in any of the three sets is not read again, so repeated rebuilds over the same selection
  // cost one read. A failed id stays failed until the data changes.
  if (loaded_.contains(id) || loading_.contains(id) || failed_.contains(id)) return;
  loading_.insert(id);
  ++reads_;
  QPointer<TransactionDetailPanel> self(this);
  const auto& repo = env_.carts->services().transactions;
  const auto r = repo ? GetTransactionById(repo).call(id)
                      : Result<std::optional<Transaction>>(Success(std::optional<Transaction>()));
  // The panel may have been destroyed during the call, so no member is touched before this check.
  if (!self) return;
  loading_.remove(id);
  if (r.isSuccess() && r.data()) {
    loaded_.insert(id, *r.data());
    rebuild();
  } else if (r.isFailure()) {
    failed_.insert(id);
    rebuild();
  }
}

void TransactionDetailPanel::rebuild() {
  if (env_.dataRevision && env_.dataRevision() != revision_) {
    // Changes from elsewhere: what is shown is read again.
    revision_ = env_.dataRevision();
    loaded_.clear();
    failed_.clear();
  }
  // rebuild can run inside a click on one of the old buttons, and deleting that button at once
  // would destroy it while it still emits. Hiding takes the old content off the screen until the
  // event loop deletes it.
  if (content_) {
    content_->hide();
    content_->deleteLater();
  }
  content_ = nullptr;
  hint_ = nullptr;
  failure_ = nullptr;
  receipt_ = nullptr;
  buttons_.clear();
  const ColorScheme& c = activeTheme().scheme;
  std::optional<Transaction> current;
  // The selection is looked up in the current list, so one that has dropped out of it brings back
  // the hint.
  if (selection_ && transactions_) current = selection_->findSelectedIn(transactions_());
  if (!current) {
    auto* hint = new QWidget(this);
    auto* hv = new QVBoxLayout(hint);
    hv->addStretch(1);
    hv->addWidget(iconLabel(icons::receiptLong, 64, c.onSurfaceVariant, hint), 0, Qt::AlignHCenter);
    auto* text = makeLabel(translate(QStringLiteral("detailPanelHint")), FontSize::body, QFont::Medium,
                           c.onSurfaceVariant, hint);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    hv->addWidget(text);
    hv->addStretch(1);
    content_ = hint_ = hint;
    layout_->addWidget(hint);
    return;
  }
  const qint64 id = current->id;
  if (failed_.contains(id)) {
    content_ = failure_ = new EmptyStateView(translate(QStringLiteral("failedToLoadData")), {}, {}, {}, this);
    layout_->addWidget(content_);
    return;
  }
  if (!loaded_.contains(id)) {
    // The placeholder must be in content_ before the load starts: once the read yields a
    // transaction or fails, loadTransaction calls rebuild itself, which removes the placeholder
    // and shows the outcome. Nothing may be added to the layout after that call.
    content_ = new QWidget(this);
    layout_->addWidget(content_);
    loadTransaction(id);
    return;
  }
  const Transaction t = loaded_.value(id);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* box = new QWidget(scroll);
  auto* v = new QVBoxLayout(box);
  v->setContentsMargins(16, 16, 16, 16);
  const QString store = env_.storeInfo ? env_.storeInfo().name : QString();
  receipt_ = new TransactionReceiptView(t, store, box);
  v->addWidget(receipt_, 0, Qt::AlignHCenter);
  v->addWidget(makeDivider(box));
  auto* actions = new QWidget(box);
  auto* flow = new FlowLayout(actions, 8, 8, true);
  auto add = [&](const QString& key, char16_t glyph, std::function<void()> action) {
    auto* b = outlinedButton(translate(key), glyph, ButtonSize::regular, actions);
    b->setObjectName(QStringLiteral("detail-") + key);
    connect(b, &QAbstractButton::clicked, this, std::move(action));
    flow->addWidget(b);
    buttons_.insert(key, b);
    return b;
  };
  auto* print = add(QStringLiteral("print"), icons::print, [this, t] { this->print(t); });
  // A new button knows nothing of a print under way, so the state is put back from printing_ on
  // each rebuild.
  print->setBusy(printing_);
  print->setEnabled(!printing_);
  add(QStringLiteral("share"), icons::share, [this, t] { share(t); })->setEnabled(!sharing_);
  add(QStringLiteral("documentsButton"), icons::document, [this, id] {
    if (env_.push) env_.push(QStringLiteral("/transactions/transaction-detail/%1").arg(id));
  });
  if (t.kind != QLatin1String("return") && env_.hasPermission(LocalPermission::returnSale)) {
    add(QStringLiteral("saleReturnButton"), icons::assignmentReturn, [this, id] {
      if (env_.push) env_.push(QStringLiteral("/transactions/transaction-detail/%1/sale-return").arg(id));
    });
  }
  if (selection_ && selection_->isSelected(*current)) {
    add(QStringLiteral("unpin"), icons::pin, [this] {
      if (selection_) selection_->clear();
    });
  }
  v->addWidget(actions);
  v->addStretch(1);
  scroll->setWidget(box);
  content_ = scroll;
  layout_->addWidget(scroll);
}

void TransactionDetailPanel::print(const Transaction& t) {
  if (printing_ || !env_.printThermal) return;
  printing_ = true;
  // Shows the button as busy before printing starts. The transaction may be the copy held by the
  // clicked button's handler, which stays alive here because rebuild deletes the button late.
  rebuild();
  QPointer<TransactionDetailPanel> self(this);
  // Copied out so that the outcome is still reported when the panel is gone by then.
  auto info = env_.info;
  auto error = env_.error;
  env_.printThermal(t, false, [self, info, error](std::optional<QString> failure) {
    if (self) {
      self->printing_ = false;
      self->rebuild();
    }
    if (failure) {
      if (error) error(*failure);
    } else if (info) {
      info(translate(QStringLiteral("printSuccessful")));
    }
  });
}

void TransactionDetailPanel::share(const Transaction& t) {
  if (sharing_) return;
  const QString store = env_.storeInfo ? env_.storeInfo().name : QString();
  const QString text = buildShareableReceiptText(t, store);
  // No rebuild here, unlike in print: receipt_ is about to be handed to shareReceipt and must stay
  // the card on screen. The flag alone stops a second call.
  sharing_ = true;
  QPointer<TransactionDetailPanel> self(this);
  // Starts as a success, so without a receipt or a share function no error is shown.
  Result<Unit> r = Success(Unit{});
  if (receipt_ && env_.shareReceipt)
    r = env_.shareReceipt(*receipt_, QStringLiteral("receipt_%1").arg(t.id), translate(QStringLiteral("receipt")),
                          text);
  if (!self) return;
  if (r.isFailure() && env_.error) env_.error(translate(QStringLiteral("shareFailed")));
  sharing_ = false;
  rebuild();
}

}  // namespace pos
