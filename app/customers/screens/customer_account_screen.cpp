#include "customers/screens/customer_account_screen.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScrollArea>

#include "customers/customer_account_notifier.h"
#include "customers/customers_notifier.h"
#include "customers/screens/account_movement_dialog.h"
#include "customers/screens/customer_forms.h"
#include "customers/screens/customer_view_parts.h"
#include "data/platform/clock.h"
#include "data/row_keys.h"
#include "shell/feedback/user_feedback.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/label_colon.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/flow_layout.h"
#include "shell/widgets/layout_tools.h"
#include "shell/widgets/theme_access.h"

namespace pos {
namespace {

QWidget* infoLine(char16_t glyph, const QString& text, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  auto* icon = new IconView(glyph, 16, box);
  icon->setColor(activeTheme().scheme.onSurfaceVariant);
  row->addWidget(icon);
  auto* l = new QLabel(text, box);
  l->setTextInteractionFlags(Qt::NoTextInteraction);
  l->setWordWrap(true);
  row->addWidget(l, 1);
  return box;
}

QPushButton* bigButton(const QString& text, const QColor& colour, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setMinimumHeight(52);
  b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 10px; "
                                  "font-weight: 700; } QPushButton:disabled { background: %2; }")
                       .arg(colour.name(), activeTheme().scheme.surfaceContainerHighest.name()));
  return b;
}

}  // namespace

QString movementDateText(const std::optional<QString>& createdAt) {
  if (!createdAt || createdAt->isEmpty()) return QString();
  const auto parsed = parseTimestamp(*createdAt);
  if (!parsed) return *createdAt;
  const QDateTime local = parsed->toLocalTime();
  const QString time = formatDatePattern(QStringLiteral("HH:mm"), local);
  if (local.date() == QDateTime::fromMSecsSinceEpoch(appClock().nowMicros() / 1000).toLocalTime().date())
    return translate(QStringLiteral("today")) + QLatin1Char(' ') + time;
  return formatDatePattern(QStringLiteral("d MMMM"), local) + QLatin1Char(' ') + translate(QStringLiteral("at")) +
         QLatin1Char(' ') + time;
}

CustomerAccountScreen::CustomerAccountScreen(CustomerScreenEnv env, Customer customer, bool embedded, QWidget* parent)
    : QWidget(parent), env_(std::move(env)), customer_(std::move(customer)), embedded_(embedded) {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  if (!embedded_) {
    auto* bar = new QWidget(this);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(18, 10, 18, 10);
    auto* title = new QLabel(translate(QStringLiteral("customerAccount")), bar);
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
    barRow->addWidget(title, 1);
    auto* badge = new QLabel(QStringLiteral("✓ ") + translate(QStringLiteral("activeCustomer")), bar);
    badge->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 10px; padding: 2px 8px;")
                             .arg(activeTheme().scheme.success.name()));
    barRow->addWidget(badge);
    root->addWidget(bar);
  }

  auto* content = new QHBoxLayout;
  content->setSpacing(0);
  auto* sideScroll = new QScrollArea(this);
  sideScroll->setWidgetResizable(true);
  sideScroll->setFrameShape(QFrame::NoFrame);
  sideScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  sideColumn_ = new QWidget(sideScroll);
  sideLayout_ = new QVBoxLayout(sideColumn_);
  sideLayout_->setContentsMargins(14, 10, 14, 10);
  sideScroll->setWidget(sideColumn_);
  divider_ = new QFrame(this);
  divider_->setFixedWidth(1);
  divider_->setStyleSheet(QStringLiteral("background: %1;").arg(activeTheme().scheme.surfaceContainerHighest.name()));
  auto* mainScroll = new QScrollArea(this);
  mainScroll->setWidgetResizable(true);
  mainScroll->setFrameShape(QFrame::NoFrame);
  mainScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  mainColumn_ = new QWidget(mainScroll);
  mainColumn_->setMaximumWidth(760);
  mainLayout_ = new QVBoxLayout(mainColumn_);
  mainLayout_->setContentsMargins(14, 10, 14, 10);
  mainScroll->setWidget(mainColumn_);
  mainScroll->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  content->addWidget(sideScroll, 1);
  content->addWidget(divider_);
  content->addWidget(mainScroll, 1);
  root->addLayout(content, 1);
  bottomBar_ = new QWidget(this);
  bottomLayout_ = new QVBoxLayout(bottomBar_);
  bottomLayout_->setContentsMargins(14, 6, 14, 10);
  root->addWidget(bottomBar_);

  header_ = cardFrame(this);
  new QVBoxLayout(header_);
  auto* balanceCard = cardFrame(this);
  auto* balanceLayout = new QVBoxLayout(balanceCard);
  auto* caption = new QLabel(translate(QStringLiteral("currentBalance")), balanceCard);
  caption->setStyleSheet(QStringLiteral("color: %1;").arg(activeTheme().scheme.onSurfaceVariant.name()));
  balanceLayout->addWidget(caption);
  balance_ = new QLabel(balanceCard);
  balanceLayout->addWidget(balance_);

  buttons_ = new QWidget(this);
  auto* buttonRow = new QHBoxLayout(buttons_);
  buttonRow->setContentsMargins(0, 0, 0, 0);
  buttonRow->setSpacing(12);
  take_ = bigButton(translate(QStringLiteral("take")), activeTheme().scheme.error, buttons_);
  give_ = bigButton(translate(QStringLiteral("give")), activeTheme().scheme.success, buttons_);
  buttonRow->addWidget(take_, 1);
  buttonRow->addWidget(give_, 1);
  connect(take_, &QPushButton::clicked, this, [this] { openMovementDialog(QStringLiteral("debit")); });
  connect(give_, &QPushButton::clicked, this, [this] { openMovementDialog(QStringLiteral("credit")); });

  movements_ = new QWidget(this);
  movementsLayout_ = new QVBoxLayout(movements_);
  movementsLayout_->setContentsMargins(0, 0, 0, 0);
  movementsLayout_->setSpacing(6);

  // Keep the balance card in the side column always.
  balanceCard->setObjectName(QStringLiteral("balanceCard"));
  sideLayout_->addWidget(header_);
  sideLayout_->addWidget(balanceCard);
  arrange();
  rebuildHeader();
  rebuild();

  if (env_.account) connect(env_.account, &CustomerAccountNotifier::changed, this, &CustomerAccountScreen::rebuild);
  if (env_.customers)
    connect(env_.customers, &CustomersNotifier::changed, this, &CustomerAccountScreen::onCustomersChanged);
  if (customer_.id && env_.account) {
    QPointer<CustomerAccountScreen> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
          if (self && self->customer_.id) self->env_.account->load(*self->customer_.id);
        },
        Qt::QueuedConnection);
  }
}

void CustomerAccountScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const bool wide = event->size().width() >= kWideWidth;
  if (wide != wide_) {
    wide_ = wide;
    arrange();
  }
}

void CustomerAccountScreen::arrange() {
  sideLayout_->removeWidget(buttons_);
  sideLayout_->removeWidget(movements_);
  bottomLayout_->removeWidget(buttons_);
  mainLayout_->removeWidget(movements_);
  if (QLayoutItem* s = sideLayout_->itemAt(sideLayout_->count() - 1); s && s->spacerItem())
    delete sideLayout_->takeAt(sideLayout_->count() - 1);
  if (QLayoutItem* s = mainLayout_->itemAt(mainLayout_->count() - 1); s && s->spacerItem())
    delete mainLayout_->takeAt(mainLayout_->count() - 1);
  auto* sideScroll = sideColumn_->parentWidget()->parentWidget();
  auto* mainScroll = mainColumn_->parentWidget()->parentWidget();
  if (wide_) {
    sideLayout_->addWidget(buttons_);
    sideLayout_->addStretch();
    mainLayout_->addWidget(movements_);
    mainLayout_->addStretch();
    sideScroll->setFixedWidth(400);
    mainScroll->show();
    divider_->show();
    bottomBar_->hide();
  } else {
    sideLayout_->addWidget(movements_);
    sideLayout_->addStretch();
    bottomLayout_->addWidget(buttons_);
    sideScroll->setMinimumWidth(0);
    sideScroll->setMaximumWidth(QWIDGETSIZE_MAX);
    mainScroll->hide();
    divider_->hide();
    bottomBar_->show();
  }
}

qint64 CustomerAccountScreen::shownBalance() const {
  if (env_.account && customer_.id && env_.account->state().customerId == customer_.id)
    return env_.account->state().balance;
  if (env_.customers && customer_.id) return env_.customers->state().balances.value(*customer_.id, 0);
  return 0;
}

void CustomerAccountScreen::onCustomersChanged() {
  if (!customer_.id) return;
  for (const Customer& c : env_.customers->state().customers) {
    if (c.id == customer_.id) {
      if (!(c == customer_)) {
        customer_ = c;
        rebuildHeader();
      }
      break;
    }
  }
  rebuild();
}

void CustomerAccountScreen::rebuild() {
  const qint64 balance = shownBalance();
  balance_->setText(balanceText(balance));
  balance_->setStyleSheet(
      QStringLiteral("font-size: 22px; font-weight: 800; color: %1;").arg(balanceColor(balance).name()));
  const bool busy = env_.account && env_.account->state().busy;
  take_->setEnabled(!busy);
  give_->setEnabled(!busy);
  rebuildMovements();
}

void CustomerAccountScreen::rebuildHeader() {
  clearLayout(header_->layout());
  auto* layout = static_cast<QVBoxLayout*>(header_->layout());
  auto* top = new QHBoxLayout;
  top->addWidget(letterAvatar(customer_.name, 40, header_));
  auto* name = new QLabel(customer_.name, header_);
  name->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 700;"));
  top->addWidget(name, 1);
  layout->addLayout(top);
  const auto line = [&](char16_t glyph, const std::optional<QString>& v) {
    if (v && !v->trimmed().isEmpty()) layout->addWidget(infoLine(glyph, v->trimmed(), header_));
  };
  line(icons::call, customer_.phone);
  line(icons::email, customer_.email);
  line(icons::place, customer_.address);
  // The chips wrap to a second row rather than cut their labels.
  auto* chipRow = new QWidget(header_);
  auto* chips = new FlowLayout(chipRow, 6, 6);
  chips->setContentsMargins(0, 0, 0, 0);
  QPointer<CustomerAccountScreen> self(this);
  auto later = [self](void (CustomerAccountScreen::*fn)()) {
    return [self, fn] {
      // Runs after the click: the chip row is rebuilt by what the action changes.
      QMetaObject::invokeMethod(
          self,
          [self, fn] {
            if (self) (self->*fn)();
          },
          Qt::QueuedConnection);
    };
  };
  chips->addWidget(new CustomerActionChip(icons::editNote, translate(QStringLiteral("addNote")), {},
                                          later(&CustomerAccountScreen::editCustomerNoteAction), header_));
  chips->addWidget(new CustomerActionChip(icons::edit, translate(QStringLiteral("edit")), {},
                                          later(&CustomerAccountScreen::editCustomerAction), header_));
  chips->addWidget(new CustomerActionChip(icons::deleteIcon, translate(QStringLiteral("delete")),
                                          activeTheme().scheme.error,
                                          later(&CustomerAccountScreen::deleteCustomerAction), header_));
  chips->addWidget(new CustomerActionChip(icons::share, translate(QStringLiteral("share")), {},
                                          later(&CustomerAccountScreen::shareCustomerBalanceAction), header_));
  const QString phone = customer_.phone.value_or(QString()).trimmed();
  std::function<void()> sms;
  if (!phone.isEmpty()) sms = [phone] { openSmsLink(phone); };
  chips->addWidget(new CustomerActionChip(icons::sms, translate(QStringLiteral("message")), {}, sms, header_));
  layout->addWidget(chipRow);
}

void CustomerAccountScreen::rebuildMovements() {
  clearLayout(movementsLayout_);
  const CustomerAccountState empty;
  const CustomerAccountState& s = env_.account ? env_.account->state() : empty;
  if (s.loading || s.customerId != customer_.id) {
    auto* spinner = new QProgressBar(movements_);
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(120);
    movementsLayout_->addWidget(spinner, 0, Qt::AlignHCenter);
    return;
  }
  if (s.movements.isEmpty()) {
    auto* text =
        new QLabel(s.error ? translate(*s.error) : translate(QStringLiteral("noFinancialMovements")), movements_);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    movementsLayout_->addWidget(text);
    return;
  }
  auto* heading = new QLabel(
      translate(QStringLiteral("recentTransactions")) + QStringLiteral(" (%1)").arg(s.movements.size()), movements_);
  heading->setStyleSheet(QStringLiteral("font-weight: 700;"));
  movementsLayout_->addWidget(heading);
  for (int i = 0; i < s.movements.size(); ++i) {
    const AccountMovement m = s.movements[i];
    const bool debit = m.type == QLatin1String("debit");
    const QColor colour = debit ? activeTheme().scheme.error : activeTheme().scheme.success;
    auto* row = new QPushButton(movements_);
    row->setFlat(true);
    row->setMinimumHeight(64);
    row->setEnabled(!s.busy);
    row->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 10px; text-align: left; }")
                           .arg(withOpacity(activeTheme().scheme.outline, 0.4).name(QColor::HexArgb)));
    auto* r = new QHBoxLayout(row);
    auto* dot = new QLabel(row);
    dot->setFixedSize(28, 28);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 14px;").arg(colour.name()));
    r->addWidget(dot);
    auto* lines = new QVBoxLayout;
    auto* first = new QHBoxLayout;
    auto* date = new QLabel(movementDateText(m.createdAt), row);
    date->setStyleSheet(QStringLiteral("font-weight: 700;"));
    first->addWidget(date);
    if (m.transactionId) {
      auto* chip = new QLabel(QStringLiteral("▤ ") + translate(QStringLiteral("saleLinkedMovement")), row);
      chip->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px; padding: 0px 6px; font-size: 11px;")
                              .arg(withOpacity(activeTheme().scheme.primary, 0.14).name(QColor::HexArgb)));
      first->addWidget(chip);
    }
    if (s.pendingMovementIds.contains(m.id)) {
      auto* pending = new QLabel(QStringLiteral("☁̸"), row);
      pending->setObjectName(QStringLiteral("pendingMark"));
      pending->setStyleSheet(QStringLiteral("color: %1;").arg(activeTheme().scheme.error.name()));
      first->addWidget(pending);
    }
    first->addStretch();
    lines->addLayout(first);
    const qint64 after = i < s.runningBalances.size() ? s.runningBalances[i] : 0;
    auto* running = new QLabel(balanceText(after), row);
    running->setStyleSheet(QStringLiteral("color: %1;").arg(balanceColor(after).name()));
    lines->addWidget(running);
    const QString actor = m.actor ? joinNonEmpty(m.actor->userName, m.actor->deviceName) : QString();
    if (!actor.isEmpty()) {
      auto* who = new QLabel(actor, row);
      who->setStyleSheet(
          QStringLiteral("color: %1; font-size: 11px;").arg(activeTheme().scheme.onSurfaceVariant.name()));
      lines->addWidget(who);
    }
    r->addLayout(lines, 1);
    auto* amount = new QLabel(
        formatMoney(m.amount) + QLatin1Char('\n') + translate(debit ? QStringLiteral("take") : QStringLiteral("give")),
        row);
    amount->setAlignment(Qt::AlignCenter);
    amount->setStyleSheet(QStringLiteral("color: %1; font-weight: 700;").arg(colour.name()));
    r->addWidget(amount);
    QPointer<CustomerAccountScreen> self(this);
    connect(row, &QPushButton::clicked, this, [self, m] {
      QMetaObject::invokeMethod(
          self,
          [self, m] {
            if (self) self->openEditMovement(m);
          },
          Qt::QueuedConnection);
    });
    movementsLayout_->addWidget(row);
  }
}

void CustomerAccountScreen::openMovementDialog(const QString& type) {
  if (!customer_.id || !env_.account) return;
  openDialog(new AccountMovementDialog(env_, *customer_.id, type, customer_.name, this), this, {});
}

void CustomerAccountScreen::openEditMovement(const AccountMovement& movement) {
  if (!env_.account || env_.account->state().busy) return;
  auto* page = new QDialog(this);
  page->setObjectName(QStringLiteral("editMovementPage"));
  page->setWindowTitle(translate(QStringLiteral("editMovement")));
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* editor = new EditMovementScreen(env_, movement, customer_, page);
  layout->addWidget(editor);
  connect(editor, &EditMovementScreen::finished, page, &QDialog::accept);
  if (QWidget* w = window()) page->resize(w->size());
  openDialog(page, this, {});
}

void CustomerAccountScreen::editCustomerAction() {
  if (!env_.customers) return;
  auto* dialog = new CustomerDialog(customer_, this);
  openDialog(dialog, this, [this, dialog](int result) {
    if (result == QDialog::Accepted && dialog->result()) saveCustomer(*dialog->result());
  });
}

void CustomerAccountScreen::saveCustomer(const Customer& edited) {
  if (!env_.customers) return;
  if (env_.customers->updateCustomer(edited)) {
    customer_ = edited;
    rebuildHeader();
    rebuild();
  } else {
    showErrorSnackBar(translate(env_.customers->state().error.value_or(QStringLiteral("failed"))));
  }
}

void CustomerAccountScreen::editCustomerNoteAction() {
  if (!env_.customers) return;
  auto* dialog = new CustomerNoteDialog(customer_.notes, this);
  openDialog(dialog, this, [this, dialog](int result) {
    if (result != QDialog::Accepted || !dialog->result()) return;
    Customer edited = customer_;
    edited.notes = dialog->result()->isEmpty() ? std::nullopt : dialog->result();
    edited.updatedAt = syncedNowText();
    saveCustomer(edited);
  });
}

void CustomerAccountScreen::deleteCustomerAction() {
  if (!env_.customers || !env_.allowed(LocalPermission::manageCustomers)) return;
  const qint64 balance = shownBalance();
  AppDialogOptions o;
  o.title = translate(QStringLiteral("confirm"));
  o.message = translate(QStringLiteral("confirmDeleteCustomer"));
  if (balance != 0)
    o.message += QStringLiteral("\n\n") + translate(QStringLiteral("customerHasBalanceWarning")) + QLatin1Char('\n') +
                 balanceText(balance);
  o.firstLabel = translate(QStringLiteral("cancel"));
  o.firstAction = [](AppDialog* d) { d->closeWith(false); };
  o.secondLabel = translate(QStringLiteral("delete"));
  o.secondAction = [](AppDialog* d) { d->closeWith(true); };
  o.secondBackground = activeTheme().scheme.error;
  o.secondForeground = Qt::white;
  askAppDialog(o, this, [this](const QVariant& yes) {
    if (yes.toBool()) deleteCustomer();
  });
}

void CustomerAccountScreen::deleteCustomer() {
  if (!customer_.id || !env_.customers) return;
  CustomerScreenEnv env = env_;
  const bool embedded = embedded_;
  if (env.customers->deleteCustomer(*customer_.id)) {
    if (!embedded && env.closeAccountPage) env.closeAccountPage();
  } else {
    showErrorSnackBar(translate(env.customers->state().error.value_or(QStringLiteral("failed"))));
  }
}

void CustomerAccountScreen::shareCustomerBalanceAction() {
  QString text = customer_.name + QLatin1Char('\n');
  const QString phone = customer_.phone.value_or(QString()).trimmed();
  if (!phone.isEmpty()) text += phone + QLatin1Char('\n');
  text +=
      translate(QStringLiteral("currentBalance")) + colonAfterLabel() + balanceText(shownBalance()) + QLatin1Char('\n');
  if (shareCustomerText(customer_.name, customer_.name, text).isFailure())
    showErrorSnackBar(translate(QStringLiteral("shareFailed")));
}

}  // namespace pos
