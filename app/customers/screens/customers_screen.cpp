#include "customers/screens/customers_screen.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>

#include "customers/customer_account_notifier.h"
#include "customers/customers_notifier.h"
#include "customers/screens/customer_account_screen.h"
#include "customers/screens/customer_forms.h"
#include "customers/screens/customer_view_parts.h"
#include "shell/feedback/user_feedback.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/layout_tools.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/theme_access.h"

namespace pos {
namespace {

// CustomerSummaryTile: icon (from 130 wide), label, bold value.
QWidget* summaryTile(char16_t glyph, const QString& label, const QString& value, const QColor& valueColour,
                     QWidget* parent) {
  auto* tile = cardFrame(parent);
  tile->setObjectName(QStringLiteral("customerCard"));
  auto* row = new QHBoxLayout(tile);
  row->setContentsMargins(8, 6, 8, 6);
  auto* icon = new IconView(glyph, 22, tile);
  icon->setColor(valueColour.isValid() ? valueColour : activeTheme().scheme.primary);
  icon->setObjectName(QStringLiteral("tileIcon"));
  row->addWidget(icon);
  auto* texts = new QVBoxLayout;
  auto* l = new QLabel(label, tile);
  l->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(activeTheme().scheme.onSurfaceVariant.name()));
  l->setWordWrap(true);
  auto* v = new QLabel(value, tile);
  v->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 15px; color: %1;")
                       .arg(valueColour.isValid() ? valueColour.name() : QStringLiteral("palette(text)")));
  texts->addWidget(l);
  texts->addWidget(v);
  row->addLayout(texts, 1);
  return tile;
}

// A magnifying glass.
QIcon searchGlyph() { return appIcon(icons::search, activeTheme().scheme.onSurfaceVariant, 20); }

}  // namespace

CustomersScreen::CustomersScreen(CustomerScreenEnv env, QWidget* parent) : QWidget(parent), env_(std::move(env)) {
  selection_ = new SelectionNotifier<Customer, qint64>([](const Customer& c) { return c.id.value_or(0); }, this);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  auto* bar = new QWidget(this);
  auto* barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(18, 10, 18, 10);
  auto* title = new QLabel(translate(QStringLiteral("customers")), bar);
  title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 700;"));
  barRow->addWidget(title, 1);
  auto* add = new QPushButton(QStringLiteral("+  ") + translate(QStringLiteral("addCustomer")), bar);
  add->setObjectName(QStringLiteral("addCustomerButton"));
  connect(add, &QPushButton::clicked, this,
          [this] { QMetaObject::invokeMethod(this, &CustomersScreen::addCustomerAction, Qt::QueuedConnection); });
  barRow->addWidget(add);
  root->addWidget(bar);

  listPane_ = new QWidget(this);
  listPane_->installEventFilter(this);
  listLayout_ = new QVBoxLayout(listPane_);
  listLayout_->setSpacing(10);
  totals_ = new QWidget(listPane_);
  new QGridLayout(totals_);
  totals_->layout()->setContentsMargins(0, 0, 0, 0);
  listLayout_->addWidget(totals_);
  search_ = new QLineEdit(listPane_);
  search_->setPlaceholderText(translate(QStringLiteral("searchCustomers")));
  search_->setClearButtonEnabled(false);
  search_->addAction(searchGlyph(), QLineEdit::LeadingPosition);
  auto* clear = search_->addAction(style()->standardIcon(QStyle::SP_LineEditClearButton), QLineEdit::TrailingPosition);
  clear->setObjectName(QStringLiteral("clearSearch"));
  clear->setVisible(false);
  connect(clear, &QAction::triggered, this, &CustomersScreen::clearCustomerSearch);
  connect(search_, &QLineEdit::textChanged, this, [this, clear](const QString& t) {
    clear->setVisible(!t.isEmpty());
    searchCustomersDebounced();
  });
  listLayout_->addWidget(search_);
  auto* scroll = new QScrollArea(listPane_);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  content_ = new QWidget(scroll);
  contentLayout_ = new QVBoxLayout(content_);
  contentLayout_->setContentsMargins(0, 0, 0, 0);
  contentLayout_->setSpacing(6);
  scroll->setWidget(content_);
  listLayout_->addWidget(scroll, 1);

  detailPane_ = new QWidget(this);
  detailLayout_ = new QVBoxLayout(detailPane_);
  detailLayout_->setContentsMargins(0, 0, 0, 0);
  split_ = new CustomersSplitPane(listPane_, detailPane_, this);
  root->addWidget(split_, 1);
  connect(split_, &CustomersSplitPane::splitChanged, this, [this] { rebuild(); });
  connect(selection_, &SelectionSignals::changed, this, [this] {
    syncDetail();
    rebuildList();
  });

  debounce_.setSingleShot(true);
  debounce_.setInterval(kSearchPauseMs);
  connect(&debounce_, &QTimer::timeout, this, &CustomersScreen::runSearch);
  if (env_.customers) connect(env_.customers, &CustomersNotifier::changed, this, &CustomersScreen::rebuild);
  applyMargins();
  rebuild();

  QPointer<CustomersScreen> self(this);
  QMetaObject::invokeMethod(
      this,
      [self] {
        if (!self || !self->env_.customers) return;
        self->env_.customers->loadFirstPage();
        if (self->env_.account) self->env_.account->reload();
      },
      Qt::QueuedConnection);
}

CustomersScreen::~CustomersScreen() { debounce_.stop(); }

bool CustomersScreen::isSplit() const { return split_->isSplit(); }

void CustomersScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  applyMargins();
}

bool CustomersScreen::eventFilter(QObject* watched, QEvent* event) {
  // The card needs room: it is left out when the list pane is under 400 high.
  if (watched == listPane_ && event->type() == QEvent::Resize)
    totals_->setVisible(static_cast<QResizeEvent*>(event)->size().height() >= kTotalsMinHeight);
  return QWidget::eventFilter(watched, event);
}

void CustomersScreen::applyMargins() {
  margin_ = pagePadding(this);
  const int m = static_cast<int>(margin_);
  listLayout_->setContentsMargins(m, 18, m, 18);
}

void CustomersScreen::searchCustomersDebounced() {
  debounce_.start();  // restarts: only the last keystroke's timer fires
}

void CustomersScreen::runSearch() {
  if (!env_.customers) return;
  const QString text = search_->text().trimmed();
  emit searchRun(text);
  if (text.isEmpty())
    env_.customers->loadFirstPage();
  else
    env_.customers->search(text);
}

void CustomersScreen::clearCustomerSearch() {
  debounce_.stop();
  {
    const QSignalBlocker block(search_);
    search_->clear();
  }
  for (QAction* a : search_->actions())
    if (a->objectName() == QLatin1String("clearSearch")) a->setVisible(false);
  emit searchRun(QString());
  if (env_.customers) env_.customers->loadFirstPage();
}

void CustomersScreen::addCustomerAction() {
  if (!env_.customers) return;
  auto* dialog = new CustomerDialog(std::nullopt, this);
  openDialog(dialog, this, [this, dialog](int result) {
    if (result != QDialog::Accepted || !dialog->result() || !env_.customers) return;
    if (!env_.customers->addCustomer(*dialog->result())) {
      const QString key = env_.customers->state().error.value_or(QString());
      if (!key.isEmpty()) showErrorSnackBar(translate(key));
    }
  });
}

void CustomersScreen::openCustomerFromList(const Customer& customer) {
  if (isSplit()) {
    selection_->select(customer);
  } else if (env_.openAccountPage) {
    env_.openAccountPage(customer);
  }
}

QList<QWidget*> CustomersScreen::rows() const {
  QList<QWidget*> out;
  for (int i = 0; i < contentLayout_->count(); ++i)
    if (QWidget* w = contentLayout_->itemAt(i)->widget(); w && w->property("customerId").isValid()) out << w;
  return out;
}

void CustomersScreen::rebuild() {
  rebuildTotals();
  rebuildList();
  syncDetail();
}

void CustomersScreen::rebuildTotals() {
  auto* grid = static_cast<QGridLayout*>(totals_->layout());
  clearLayout(grid);
  const CustomersState empty;
  const CustomersState& s = env_.customers ? env_.customers->state() : empty;
  grid->addWidget(summaryTile(icons::people, translate(QStringLiteral("customers")),
                              QString::number(s.customers.size()), {}, totals_),
                  0, 0, 1, 2);
  grid->addWidget(summaryTile(icons::warning, translate(QStringLiteral("totalCustomerDebt")),
                              formatMoneyForContext(this, s.totalDebt),
                              s.totalDebt >= 1 ? activeTheme().scheme.error : QColor(), totals_),
                  0, 2, 1, 4);
  grid->addWidget(summaryTile(icons::shoppingBag, translate(QStringLiteral("totalCustomerPurchases")),
                              formatMoneyForContext(this, s.totalPurchases), {}, totals_),
                  1, 0, 1, 2);
  grid->addWidget(summaryTile(icons::addShoppingCart, translate(QStringLiteral("totalCustomerTakes")),
                              formatMoneyForContext(this, s.totalTakes), {}, totals_),
                  1, 2, 1, 2);
  grid->addWidget(summaryTile(icons::payments, translate(QStringLiteral("totalCustomerGives")),
                              formatMoneyForContext(this, s.totalGives), {}, totals_),
                  1, 4, 1, 2);
  for (int c = 0; c < 6; ++c) grid->setColumnStretch(c, 1);
}

void CustomersScreen::rebuildList() {
  clearLayout(contentLayout_);
  const CustomersState empty;
  const CustomersState& s = env_.customers ? env_.customers->state() : empty;

  if (s.loading && s.customers.isEmpty()) {
    auto* spinner = new QProgressBar(content_);
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(140);
    contentLayout_->addStretch();
    contentLayout_->addWidget(spinner, 0, Qt::AlignHCenter);
    contentLayout_->addStretch();
    return;
  }
  if (s.customers.isEmpty() && s.error) {
    contentLayout_->addWidget(new EmptyStateView(
                                  translate(*s.error), {}, translate(QStringLiteral("retry")),
                                  [this] {
                                    if (env_.customers) env_.customers->refresh();
                                  },
                                  content_),
                              1);
    return;
  }
  if (s.customers.isEmpty()) {
    if (!search_->text().trimmed().isEmpty())
      contentLayout_->addWidget(new EmptyStateView(translate(QStringLiteral("noCustomersFound")), {}, {}, {}, content_),
                                1);
    else
      contentLayout_->addWidget(new EmptyStateView(translate(QStringLiteral("noCustomers")),
                                                   translate(QStringLiteral("addCustomerNow")), {}, {}, content_),
                                1);
    return;
  }
  const bool split = isSplit();
  for (const Customer& c : s.customers) {
    const qint64 balance = c.id ? s.balances.value(*c.id, 0) : 0;
    const bool selected = split && selection_->isSelected(c);
    auto* row = new QPushButton(content_);
    row->setProperty("customerId", c.id.value_or(0));
    row->setFlat(true);
    row->setMinimumHeight(60);
    const QString border =
        selected ? QStringLiteral("2px solid %1").arg(activeTheme().scheme.primary.name())
                 : (balance >= 1 ? QStringLiteral("1px solid %1").arg(activeTheme().scheme.error.name())
                                 : QStringLiteral("1px solid %1")
                                       .arg(withOpacity(activeTheme().scheme.outline, 0.4).name(QColor::HexArgb)));
    row->setStyleSheet(QStringLiteral("QPushButton { border: %1; border-radius: 10px; }").arg(border));
    auto* r = new QHBoxLayout(row);
    r->addWidget(letterAvatar(c.name, 36, row));
    auto* texts = new QVBoxLayout;
    auto* name = new QLabel(c.name, row);
    name->setStyleSheet(QStringLiteral("font-weight: 700;"));
    texts->addWidget(name);
    for (const auto& v : {c.phone, c.email})
      if (v && !v->isEmpty()) {
        auto* l = new QLabel(*v, row);
        l->setStyleSheet(
            QStringLiteral("color: %1; font-size: 11px;").arg(activeTheme().scheme.onSurfaceVariant.name()));
        texts->addWidget(l);
      }
    r->addLayout(texts, 1);
    if (balance != 0) {
      auto* b = new QLabel(balanceText(balance), row);
      b->setWordWrap(true);
      b->setAlignment(Qt::AlignVCenter | Qt::AlignTrailing);
      b->setStyleSheet(QStringLiteral("font-weight: 700; color: %1;").arg(balanceColor(balance).name()));
      r->addWidget(b);
    }
    const Customer copy = c;
    connect(row, &QPushButton::clicked, this, [this, copy] {
      QMetaObject::invokeMethod(
          this, [this, copy] { openCustomerFromList(copy); }, Qt::QueuedConnection);
    });
    contentLayout_->addWidget(row);
  }
  contentLayout_->addStretch();
}

void CustomersScreen::syncDetail() {
  if (!isSplit()) return;
  const QList<Customer> listed = env_.customers ? env_.customers->state().customers : QList<Customer>{};
  std::optional<Customer> shown;
  if (const auto& picked = selection_->selected())
    for (const auto& c : listed)
      if (c.id == picked->id) shown = c;
  if (!shown && !listed.isEmpty()) {
    shown = listed.first();
    QPointer<CustomersScreen> self(this);
    const Customer first = *shown;
    QMetaObject::invokeMethod(
        this,
        [self, first] {
          if (self) self->selection_->select(first);
        },
        Qt::QueuedConnection);
  }
  if (detail_ && shown && detail_->heldCustomer().id == shown->id) return;
  clearLayout(detailLayout_);
  detail_.clear();
  if (!shown || !shown->id) {
    auto* icon = new QLabel(detailPane_);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(iconPixmap(icons::peopleOutline, 64, withOpacity(activeTheme().scheme.onSurfaceVariant, 0.6),
                               devicePixelRatioF()));
    detailLayout_->addWidget(icon);
    return;
  }
  detail_ = new CustomerAccountScreen(env_, *shown, true, detailPane_);
  detailLayout_->addWidget(detail_);
}

}  // namespace pos
