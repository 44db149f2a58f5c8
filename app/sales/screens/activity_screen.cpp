#include "sales/screens/activity_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "sales/number_texts.h"
#include "sales/screens/transaction_receipt_view.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/label_colon.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/elided_label.h"
#include "shell/widgets/labels.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/split_layouts.h"
#include "shell/widgets/theme_access.h"

namespace pos {

QString plusMoneyText(qint64 amount) {
  if (amount < 0) return QStringLiteral("−") + formatMoney(-amount);
  return QStringLiteral("+") + formatMoney(amount);
}

QString signedMoneyText(qint64 amount) {
  if (amount == 0) return formatMoney(0);
  if (amount < 0) return QStringLiteral("+") + formatMoney(-amount);
  return QStringLiteral("−") + formatMoney(amount);
}

namespace {

QString joinNonEmpty(const QStringList& parts, const QString& separator) {
  QStringList kept;
  for (const QString& p : parts) {
    if (!p.trimmed().isEmpty()) kept << p.trimmed();
  }
  return kept.join(separator);
}

QString cashKindKey(const QString& kind) {
  if (kind == QLatin1String("deposit")) return QStringLiteral("cashDeposit");
  if (kind == QLatin1String("ownerDraw")) return QStringLiteral("cashOwnerDraw");
  return QStringLiteral("cashStoreExpense");
}

}  // namespace

ActivityEntryTile::ActivityEntryTile(const ActivityEntry& entry, bool columns, std::function<void()> tap,
                                     QWidget* parent)
    : QFrame(parent), entry_(entry), tap_(std::move(tap)) {
  setObjectName(QStringLiteral("ActivityEntryTile"));
  setCursor(Qt::PointingHandCursor);
  const ColorScheme& c = activeTheme().scheme;
  setStyleSheet(QStringLiteral("#ActivityEntryTile { border: 1px solid %1; border-radius: 12px; background: %2; }")
                    .arg(withOpacity(c.outline, 0.35).name(QColor::HexArgb), c.surfaceContainerLow.name()));
  char16_t icon = icons::pointOfSale;
  QColor color = c.success;
  QString number, count;
  bool fallbackTitle = false;
  QColor paymentColor = c.onSurfaceVariant;
  bool paymentBold = false;
  const QString time = entry.time.toString(QStringLiteral("HH:mm"));
  if (entry.transaction) {
    const Transaction& t = *entry.transaction;
    const bool isReturn = t.kind == QLatin1String("return");
    title_ = t.customerName.value_or(QString()).trimmed();
    if (title_.isEmpty()) {
      title_ = translate(QStringLiteral("walkInCustomer"));
      fallbackTitle = true;
    }
    number = isolatedLeftToRight(transactionDisplayNumber(t));
    count = translate(QStringLiteral("items")) + colonAfterLabel() + QString::number(qAbs(t.totalOrderedProduct));
    if (isReturn) {
      icon = icons::assignmentReturn;
      color = c.error;
      badge_ = translate(QStringLiteral("saleReturnShort"));
      payment_ = refundModeLabel(t);
      amount_ = QStringLiteral("−") + formatMoney(qAbs(t.totalAmount));
    } else {
      const bool wholesale = t.saleType == SaleType::wholesale;
      icon = wholesale ? icons::localShipping : icons::pointOfSale;
      if (wholesale) badge_ = translate(QStringLiteral("wholesaleSale"));
      if (t.receivedAmount < t.totalAmount) {
        payment_ = translate(QStringLiteral("debt"));
        paymentColor = c.error;
        paymentBold = true;
      } else {
        payment_ =
            translate(t.paymentMethod == QLatin1String("bank") ? QStringLiteral("bank") : QStringLiteral("cash"));
      }
      amount_ = QStringLiteral("+") + formatMoney(t.totalAmount);
    }
  } else if (entry.purchase) {
    const ActivityPurchaseRow& p = *entry.purchase;
    const bool isReturn = p.kind == QLatin1String("return");
    title_ = p.supplierName.value_or(QString()).trimmed();
    if (title_.isEmpty()) {
      title_ = translate(QStringLiteral("noSupplier"));
      fallbackTitle = true;
    }
    const bool payment = p.kind == QLatin1String("payment");
    number = p.number;
    // A payment carries no goods: no count, and it is named as what it is.
    if (!payment) count = translate(QStringLiteral("items")) + colonAfterLabel() + QString::number(p.itemCount);
    icon = isReturn ? icons::assignmentReturn : payment ? icons::payments : icons::shoppingCart;
    color = isReturn ? c.warning : c.error;
    badge_ = translate(isReturn  ? QStringLiteral("returnShort")
                       : payment ? QStringLiteral("payment")
                                 : QStringLiteral("purchaseShort"));
    amount_ = (isReturn ? QStringLiteral("+") : QStringLiteral("−")) + formatMoney(p.total);
  } else if (entry.cash) {
    const ActivityCashMovement& m = *entry.cash;
    const bool deposit = m.kind == QLatin1String("deposit");
    title_ = joinNonEmpty({m.notes.value_or(QString()), m.category.value_or(QString())}, QStringLiteral(" • "));
    if (title_.isEmpty()) {
      title_ = translate(QStringLiteral("cashDrawer"));
      fallbackTitle = true;
    }
    number = joinNonEmpty({m.userName, m.deviceName}, QStringLiteral(" • "));
    icon = deposit ? icons::southWest : icons::northEast;
    color = deposit ? c.success : c.error;
    badge_ = translate(cashKindKey(m.kind));
    amount_ = (deposit ? QStringLiteral("+") : QStringLiteral("−")) + formatMoney(m.amount);
  }

  auto* iconBox = iconLabel(icon, 20, color, this);
  iconBox->setFixedSize(38, 38);
  iconBox->setAlignment(Qt::AlignCenter);
  iconBox->setStyleSheet(
      QStringLiteral("background: %1; border-radius: 19px;").arg(withOpacity(color, 0.14).name(QColor::HexArgb)));
  // Texts that may be long are cut with an ellipsis, so the row never grows
  // wider than its panel and the amount at its end always shows.
  auto elided = [this](const QString& text, FontSize size, QFont::Weight weight, const QColor& tone, int lines = 1) {
    auto* l = new ElidedLabel(text, lines, pixels(size), weight, this);
    if (tone.isValid()) l->setColor(tone);
    return l;
  };
  auto* titleLabel = elided(title_, FontSize::body, fallbackTitle ? QFont::Normal : QFont::Bold,
                            fallbackTitle ? c.onSurfaceVariant : QColor());
  titleLabel->setObjectName(QStringLiteral("activity-title"));
  titleLabel->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  QLabel* badge = nullptr;
  if (!badge_.isEmpty()) {
    badge = makeLabel(badge_, FontSize::tiny, QFont::Bold, color, this);
    badge->setObjectName(QStringLiteral("activity-badge"));
    badge->setFixedHeight(20);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(QStringLiteral("color:%1; background:%2; border-radius:6px; padding:1px 6px;")
                             .arg(color.name(), withOpacity(color, 0.12).name(QColor::HexArgb)));
  }
  auto* titleRow = new QHBoxLayout();
  titleRow->setSpacing(6);
  titleRow->addWidget(titleLabel, 1);
  if (badge) titleRow->addWidget(badge, 0, Qt::AlignVCenter);
  titleRow->addStretch(0);
  auto* amount = makeLabel(amount_, FontSize::emphasis, QFont::ExtraBold, color, this);
  amount->setObjectName(QStringLiteral("activity-amount"));
  amount->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
  // Never squeezed: it is what the row is for.
  amount->setMinimumWidth(amount->sizeHint().width());
  amount->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);

  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(10, 8, 12, 8);
  h->setSpacing(10);
  h->addWidget(iconBox);
  if (columns) {
    // The columns keep their widths while there is room and give way (cut
    // with an ellipsis) before the amount does.
    auto* numCol = new QVBoxLayout();
    numCol->setSpacing(0);
    if (!number.isEmpty()) numCol->addWidget(elided(number, FontSize::small, QFont::ExtraBold, {}));
    numCol->addWidget(elided(time, FontSize::caption, QFont::Normal, c.onSurfaceVariant));
    auto* numBox = new QWidget(this);
    numBox->setLayout(numCol);
    numBox->setMinimumWidth(72);
    numBox->setMaximumWidth(132);
    numBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    h->addWidget(numBox, 2);
    h->addLayout(titleRow, 3);
    auto* countLabel = elided(count, FontSize::caption, QFont::Medium, c.onSurfaceVariant);
    countLabel->setMaximumWidth(90);
    h->addWidget(countLabel, 1);
    // A longer payment text ("Cash from the drawer") goes over two lines.
    auto* pay = elided(payment_, FontSize::caption, paymentBold ? QFont::Bold : QFont::Medium, paymentColor, 2);
    pay->setObjectName(QStringLiteral("activity-payment"));
    pay->setMaximumWidth(96);
    h->addWidget(pay, 1);
    amount->setMinimumWidth(qMax(120, amount->minimumWidth()));
    h->addWidget(amount);
  } else {
    auto* mid = new QVBoxLayout();
    mid->setSpacing(2);
    mid->addLayout(titleRow);
    mid->addWidget(elided(joinNonEmpty({number, time}, QStringLiteral("  •  ")), FontSize::caption, QFont::Normal,
                          c.onSurfaceVariant));
    h->addLayout(mid, 1);
    auto* end = new QVBoxLayout();
    end->setSpacing(2);
    end->addWidget(amount, 0, Qt::AlignTrailing);
    auto* meta = elided(joinNonEmpty({count, payment_}, QStringLiteral("  •  ")), FontSize::caption, QFont::Medium,
                        c.onSurfaceVariant);
    meta->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    meta->setMaximumWidth(qMax(amount->minimumWidth(), 160));
    end->addWidget(meta);
    h->addLayout(end);
  }
}

void ActivityEntryTile::mouseReleaseEvent(QMouseEvent* event) {
  QFrame::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && tap_) tap_();
}

ActivityScreen::ActivityScreen(TillEnv env, QWidget* parent) : QWidget(parent), env_(std::move(env)) {
  setObjectName(QStringLiteral("ActivityScreen"));
  const ColorScheme& c = activeTheme().scheme;
  selection_ = new TransactionSelection([](const Transaction& t) { return t.id; }, this);

  auto* list = new QWidget();
  auto* v = new QVBoxLayout(list);
  v->setContentsMargins(12, 8, 12, 0);
  v->setSpacing(8);
  v->addWidget(makeLabel(translate(QStringLiteral("transactions")), FontSize::titleLarge, QFont::ExtraBold, {}, list));
  search_ = new QLineEdit(list);
  search_->setObjectName(QStringLiteral("activity-search"));
  search_->setPlaceholderText(translate(QStringLiteral("searchActivity")));
  search_->setClearButtonEnabled(true);
  search_->setMinimumHeight(42);
  search_->addAction(appIcon(icons::search, c.onSurfaceVariant, 20), QLineEdit::LeadingPosition);
  v->addWidget(search_);

  auto chipRow = [&](QWidget* parent) {
    auto* strip = new QWidget();
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* scroll = new WheelHorizontalScroll(strip, parent);
    scroll->setFixedHeight(44);
    v->addWidget(scroll);
    return row;
  };
  auto* filters = chipRow(list);
  for (ActivityFilter f :
       {ActivityFilter::all, ActivityFilter::sales, ActivityFilter::wholesale, ActivityFilter::saleReturns,
        ActivityFilter::purchases, ActivityFilter::returns, ActivityFilter::withdrawals, ActivityFilter::deposits}) {
    auto* chip = new ChipButton(translate(activityFilterLabelKey(f)));
    chip->setProperty("filter", int(f));
    connect(chip, &QPushButton::clicked, this, [this, f] { env_.activity->setFilter(f); });
    filters->addWidget(chip);
    filterChips_ << chip;
  }
  filters->addStretch(1);
  auto* periods = chipRow(list);
  for (ActivityPeriod p : {ActivityPeriod::today, ActivityPeriod::week, ActivityPeriod::month, ActivityPeriod::all}) {
    auto* chip = new ChipButton(translate(activityPeriodLabelKey(p)));
    chip->setProperty("period", int(p));
    connect(chip, &QPushButton::clicked, this, [this, p] { env_.activity->setPeriod(p); });
    periods->addWidget(chip);
    periodChips_ << chip;
  }
  periods->addStretch(1);

  summary_ = new QFrame(list);
  summary_->setObjectName(QStringLiteral("ActivitySummaryBar"));
  summary_->setStyleSheet(QStringLiteral("#ActivitySummaryBar { border-radius: 10px; background: %1; }")
                              .arg(withOpacity(c.primary, 0.08).name(QColor::HexArgb)));
  auto* sh = new QHBoxLayout(summary_);
  sh->setContentsMargins(12, 8, 12, 8);
  summaryText_ = makeLabel({}, FontSize::body, QFont::Bold, {}, summary_);
  summaryText_->setObjectName(QStringLiteral("activity-summary"));
  summaryText_->setWordWrap(true);
  sh->addWidget(summaryText_);
  v->addWidget(summary_);

  scroll_ = new QScrollArea(list);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  // Rows fit the panel's width; the list only scrolls down.
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  listBox_ = new QWidget(scroll_);
  listLayout_ = new QVBoxLayout(listBox_);
  listLayout_->setContentsMargins(0, 0, 0, 8);
  listLayout_->setSpacing(6);
  scroll_->setWidget(listBox_);
  v->addWidget(scroll_, 1);
  loadingStrip_ = new QProgressBar(list);
  static_cast<QProgressBar*>(loadingStrip_)->setRange(0, 0);
  loadingStrip_->setFixedHeight(4);
  static_cast<QProgressBar*>(loadingStrip_)->setTextVisible(false);
  v->addWidget(loadingStrip_);

  panel_ = new TransactionDetailPanel(env_, selection_, [this] { return env_.activity->loadedTransactions(); });
  auto* pane = new SplitDetailPane(panel_, selection_);
  detailStack_ = new QStackedWidget();
  detailStack_->addWidget(pane);
  split_ = new SplitListDetail(list, detailStack_, this);
  // A sale picked again takes the pane back from a purchase.
  connect(selection_, &SelectionSignals::changed, this, [this] {
    if (selection_->hasSelection() && purchasePane_) {
      detailStack_->setCurrentIndex(0);
      purchasePane_->deleteLater();
      purchasePane_ = nullptr;
    }
  });
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(split_);

  debounce_.setSingleShot(true);
  debounce_.setInterval(kSearchDelayMs);
  connect(search_, &QLineEdit::textChanged, this, [this] { debounce_.start(); });
  connect(&debounce_, &QTimer::timeout, this, [this] { env_.activity->setQuery(search_->text()); });
  connect(search_, &QLineEdit::returnPressed, this, [this] {
    search_->clearFocus();
    debounce_.stop();
    env_.activity->setQuery(search_->text());
  });
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    QScrollBar* bar = scroll_->verticalScrollBar();
    if (bar->maximum() - value >= 300) return;
    if (!allTilesShown()) {
      // One page at a time: the next once this one is laid out.
      if (pagePending_) return;
      pagePending_ = true;
      shownLimit_ += kTilesPerPage;
      appendTiles();
      return;
    }
    env_.activity->loadMore();
  });
  connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { pagePending_ = false; });
  connect(env_.activity, &ActivityListNotifier::changed, this, &ActivityScreen::stateChanged);
  connect(split_, &SplitLayoutBase::splitChanged, this, [this] { render(); });
  render();
  QPointer<ActivityScreen> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self) self->env_.activity->load();
  });
}

ActivityScreen::~ActivityScreen() { debounce_.stop(); }

bool ActivityScreen::isSplit() const { return split_ && split_->isSplit(); }

void ActivityScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const bool columns = scroll_->viewport()->width() >= ActivityEntryTile::kColumnsWidth;
  if (rendered_ && columns != columns_) render();
}

void ActivityScreen::tap(const ActivityEntry& entry) {
  if (entry.cash) {
    if (env_.go) env_.go(QStringLiteral("/cash-drawer"));
    return;
  }
  if (entry.purchase) {
    const qint64 id = entry.purchase->id;
    if (isSplit() && purchaseHooks_.pane) {
      QWidget* pane = purchaseHooks_.pane(id, detailStack_);
      if (!pane) return;
      selection_->clear();
      if (purchasePane_) purchasePane_->deleteLater();
      purchasePane_ = pane;
      detailStack_->addWidget(pane);
      detailStack_->setCurrentWidget(pane);
      return;
    }
    if (purchaseHooks_.open) purchaseHooks_.open(id);
    return;
  }
  if (!entry.transaction) return;
  if (isSplit())
    selection_->toggle(*entry.transaction);
  else if (env_.push)
    env_.push(QStringLiteral("/transactions/transaction-detail/%1").arg(entry.transaction->id));
}

QString ActivityScreen::shownForOf(const ActivityListState& s) const {
  return QStringLiteral("%1|%2|").arg(int(s.filter)).arg(int(s.period)) + search_->text().trimmed();
}

void ActivityScreen::stateChanged() {
  const ActivityListState& s = env_.activity->state();
  if (!rendered_ || !s.groups || s.groups->isEmpty() || s.groups != tiledGroups_ || shownForOf(s) != shownFor_)
    return render();
  loadingStrip_->setVisible(s.loading);
  if (s.hasMore && !s.error) {
    QPointer<ActivityScreen> self(this);
    QTimer::singleShot(0, this, [self] {
      if (self) self->maybeLoadMore();
    });
  }
}

void ActivityScreen::render() {
  rendered_ = true;
  tiledGroups_.reset();
  const ColorScheme& c = activeTheme().scheme;
  const ActivityListState& s = env_.activity->state();
  for (ChipButton* chip : filterChips_) chip->setChosen(chip->property("filter").toInt() == int(s.filter));
  for (ChipButton* chip : periodChips_) chip->setChosen(chip->property("period").toInt() == int(s.period));
  loadingStrip_->setVisible(s.loading);

  while (QLayoutItem* item = listLayout_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  tiles_.clear();
  dayHeaders_.clear();
  columns_ = scroll_->viewport()->width() >= ActivityEntryTile::kColumnsWidth;

  summary_->setVisible(s.period != ActivityPeriod::all && s.groups.has_value());
  if (s.groups) {
    qint64 sales = 0, purchases = 0;
    for (const auto& g : *s.groups) {
      sales += g.salesTotal();
      purchases += g.purchasesTotal();
    }
    summaryText_->setText(translate(QStringLiteral("sales")) + QStringLiteral(" ") + plusMoneyText(sales) +
                          QStringLiteral("     ") + translate(QStringLiteral("purchases")) + QStringLiteral(" ") +
                          signedMoneyText(purchases) + QStringLiteral("     ") +
                          translate(QStringLiteral("activityCount")) + colonAfterLabel() +
                          QString::number(s.entryCount()));
  }

  if (!s.groups) {
    if (s.error) {
      listLayout_->addWidget(new EmptyStateView(
          translate(*s.error), {}, translate(QStringLiteral("retry")), [this] { env_.activity->load(); }, listBox_));
    } else {
      auto* wait = makeLabel(translate(QStringLiteral("pleaseWait")), FontSize::body, QFont::Medium, c.onSurfaceVariant,
                             listBox_);
      wait->setAlignment(Qt::AlignCenter);
      listLayout_->addWidget(wait, 1);
    }
    return;
  }
  if (s.groups->isEmpty()) {
    const bool searching = !search_->text().trimmed().isEmpty();
    listLayout_->addWidget(new EmptyStateView(
        {}, translate(searching ? QStringLiteral("noSearchResults") : QStringLiteral("noTransactions")), {}, {},
        listBox_));
    return;
  }
  // A new filter, period or text starts again at one page of tiles.
  const QString shownFor = shownForOf(s);
  if (shownFor != shownFor_) {
    shownFor_ = shownFor;
    shownLimit_ = kTilesPerPage;
  }
  nextGroup_ = nextEntry_ = 0;
  appendTiles();
  tiledGroups_ = s.groups;
  if (s.hasMore && !s.error) {
    QPointer<ActivityScreen> self(this);
    QTimer::singleShot(0, this, [self] {
      if (self) self->maybeLoadMore();
    });
  }
}

bool ActivityScreen::allTilesShown() const {
  const ActivityListState& s = env_.activity->state();
  return !s.groups || nextGroup_ >= s.groups->size();
}

void ActivityScreen::appendTiles() {
  const ActivityListState& s = env_.activity->state();
  if (!s.groups || s.groups->isEmpty()) return;
  const ColorScheme& c = activeTheme().scheme;
  // The stretch that ends the list goes after the new tiles.
  if (QLayoutItem* end = listLayout_->count() ? listLayout_->itemAt(listLayout_->count() - 1) : nullptr;
      end && end->spacerItem())
    delete listLayout_->takeAt(listLayout_->count() - 1);
  const bool split = isSplit();
  for (; nextGroup_ < s.groups->size() && tiles_.size() < shownLimit_; ++nextGroup_, nextEntry_ = 0) {
    const ActivityDayGroup& g = s.groups->at(nextGroup_);
    if (nextEntry_ > 0) {
      appendEntryTiles(g, split);
      if (nextEntry_ < g.entries.size()) break;
      continue;
    }
    QString head = dayHeaderText(g.day);
    const qint64 sales = g.salesTotal();
    const qint64 purchases = g.purchasesTotal();
    auto* header = new QWidget(listBox_);
    auto* hh = new QHBoxLayout(header);
    hh->setContentsMargins(2, 10, 2, 2);
    auto* day = makeLabel(head, FontSize::emphasis, QFont::ExtraBold, {}, header);
    dayHeaders_ << day;
    hh->addWidget(day);
    hh->addStretch(1);
    if (sales != 0)
      hh->addWidget(makeLabel(translate(QStringLiteral("sales")) + QStringLiteral(" ") + plusMoneyText(sales),
                              FontSize::small, QFont::Bold, c.success, header));
    if (purchases != 0)
      hh->addWidget(makeLabel(translate(QStringLiteral("purchases")) + QStringLiteral(" ") + signedMoneyText(purchases),
                              FontSize::small, QFont::Bold, c.onSurfaceVariant, header));
    listLayout_->addWidget(header);
    appendEntryTiles(g, split);
    if (nextEntry_ < g.entries.size()) break;
  }
  listLayout_->addStretch(1);
}

void ActivityScreen::appendEntryTiles(const ActivityDayGroup& g, bool split) {
  for (; nextEntry_ < g.entries.size() && tiles_.size() < shownLimit_; ++nextEntry_) {
    const ActivityEntry& e = g.entries.at(nextEntry_);
    auto* tile = new ActivityEntryTile(e, columns_, [this, e] { tap(e); });
    tiles_ << tile;
    QWidget* row = tile;
    if (split && e.transaction) {
      row = splitLayoutSelectionScope<Transaction, qint64>(selection_, *e.transaction, tile,
                                                           [](const Transaction& t) { return t.id; });
    }
    row->setParent(listBox_);
    listLayout_->addWidget(row);
  }
}

void ActivityScreen::maybeLoadMore() {
  if (scroll_->verticalScrollBar()->maximum() == 0 && allTilesShown()) env_.activity->loadMore();
}

}  // namespace pos
