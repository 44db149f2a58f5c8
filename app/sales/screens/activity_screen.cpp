#include "sales/screens/activity_screen.h"

#include <QScopeGuard>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPainter>
#include <QScrollArea>
#include <QStyle>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "sales/number_texts.h"
#include "sales/screens/transaction_receipt_view.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/label_colon.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/elided_label.h"
#include "shell/widgets/labels.h"
#include "shell/widgets/layout_tools.h"
#include "shell/widgets/metrics.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/split_layouts.h"
#include "shell/widgets/theme_access.h"

namespace pos {

QString plusMoneyText(qint64 amount) {
  if (amount < 0) return formatSignedMoney(QStringLiteral("−"), -amount);
  return formatSignedMoney(QStringLiteral("+"), amount);
}

QString signedMoneyText(qint64 amount) {
  if (amount == 0) return formatMoney(0);
  if (amount < 0) return formatSignedMoney(QStringLiteral("+"), -amount);
  return formatSignedMoney(QStringLiteral("−"), amount);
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

ActivityEntryTexts activityEntryTexts(const ActivityEntry& entry) {
  const ColorScheme& c = activeTheme().scheme;
  ActivityEntryTexts x;
  x.entry = entry;
  x.icon = icons::pointOfSale;
  x.color = c.success;
  x.paymentColor = c.onSurfaceVariant;
  x.time = entry.time.toString(QStringLiteral("HH:mm"));
  if (entry.transaction) {
    const Transaction& t = *entry.transaction;
    const bool isReturn = t.kind == QLatin1String("return");
    x.title = t.customerName.value_or(QString()).trimmed();
    if (x.title.isEmpty()) {
      x.title = translate(QStringLiteral("walkInCustomer"));
      x.fallbackTitle = true;
    }
    x.number = isolatedLeftToRight(transactionDisplayNumber(t));
    x.count = translate(QStringLiteral("items")) + colonAfterLabel() + QString::number(qAbs(t.totalOrderedProduct));
    if (isReturn) {
      x.icon = icons::assignmentReturn;
      x.color = c.error;
      x.badge = translate(QStringLiteral("saleReturnShort"));
      x.payment = refundModeLabel(t);
      x.amount = formatSignedMoney(QStringLiteral("−"), qAbs(t.totalAmount));
    } else {
      const bool wholesale = t.saleType == SaleType::wholesale;
      x.icon = wholesale ? icons::localShipping : icons::pointOfSale;
      if (wholesale) x.badge = translate(QStringLiteral("wholesaleSale"));
      if (t.receivedAmount < t.totalAmount) {
        x.payment = translate(QStringLiteral("debt"));
        x.paymentColor = c.error;
        x.paymentBold = true;
      } else {
        x.payment =
            translate(t.paymentMethod == QLatin1String("bank") ? QStringLiteral("bank") : QStringLiteral("cash"));
      }
      x.amount = formatSignedMoney(QStringLiteral("+"), t.totalAmount);
    }
  } else if (entry.purchase) {
    const ActivityPurchaseRow& p = *entry.purchase;
    const bool isReturn = p.kind == QLatin1String("return");
    x.title = p.supplierName.value_or(QString()).trimmed();
    if (x.title.isEmpty()) {
      x.title = translate(QStringLiteral("noSupplier"));
      x.fallbackTitle = true;
    }
    const bool payment = p.kind == QLatin1String("payment");
    x.number = isolatedLeftToRight(p.number);
    // A payment carries no goods: no count, and it is named as what it is.
    if (!payment) x.count = translate(QStringLiteral("items")) + colonAfterLabel() + QString::number(p.itemCount);
    x.icon = isReturn ? icons::assignmentReturn : payment ? icons::payments : icons::shoppingCart;
    x.color = isReturn ? c.warning : c.error;
    x.badge = translate(isReturn  ? QStringLiteral("returnShort")
                        : payment ? QStringLiteral("payment")
                                  : QStringLiteral("purchaseShort"));
    x.amount = formatSignedMoney(isReturn ? QStringLiteral("+") : QStringLiteral("−"), p.total);
  } else if (entry.cash) {
    const ActivityCashMovement& m = *entry.cash;
    const bool deposit = m.kind == QLatin1String("deposit");
    x.title = joinNonEmpty({m.notes.value_or(QString()), m.category.value_or(QString())}, QStringLiteral(" • "));
    if (x.title.isEmpty()) {
      x.title = translate(QStringLiteral("cashDrawer"));
      x.fallbackTitle = true;
    }
    x.number = joinNonEmpty({m.userName, m.deviceName}, QStringLiteral(" • "));
    x.icon = deposit ? icons::southWest : icons::northEast;
    x.color = deposit ? c.success : c.error;
    x.badge = translate(cashKindKey(m.kind));
    x.amount = formatSignedMoney(deposit ? QStringLiteral("+") : QStringLiteral("−"), m.amount);
  }
  return x;
}

namespace {

QFont sizedFont(const QFont& base, FontSize size, QFont::Weight weight) {
  QFont f = base;
  f.setPixelSize(pixels(size));
  f.setWeight(weight);
  return f;
}
QFont titleFont(const QFont& b, bool fallback) { return sizedFont(b, FontSize::body, fallback ? QFont::Normal : QFont::Bold); }
QFont badgeFont(const QFont& b) { return sizedFont(b, FontSize::tiny, QFont::Bold); }
QFont amountFont(const QFont& b) { return sizedFont(b, FontSize::emphasis, QFont::ExtraBold); }
QFont numberFont(const QFont& b) { return sizedFont(b, FontSize::small, QFont::ExtraBold); }
QFont captionFont(const QFont& b, QFont::Weight w = QFont::Normal) { return sizedFont(b, FontSize::caption, w); }
QFont dayFont(const QFont& b) { return sizedFont(b, FontSize::emphasis, QFont::ExtraBold); }
QFont dayTotalFont(const QFont& b) { return sizedFont(b, FontSize::small, QFont::Bold); }

int lineOf(const QFont& f) { return QFontMetrics(f).lineSpacing(); }

QString stackedMeta(const ActivityEntryTexts& x) { return joinNonEmpty({x.count, x.payment}, QStringLiteral("  •  ")); }

// The tile's frame and padding around its parts.
constexpr int kPadStart = 10, kPadEnd = 12, kPadV = 8, kGap = 10, kIcon = 38, kBadgeH = 20;

}  // namespace

ActivityEntryLayout layoutActivityEntry(const ActivityEntryTexts& x, const QRect& content, const QFont& base,
                                        bool columns) {
  ActivityEntryLayout l;
  const QRect in = content.adjusted(1 + kPadStart, 1 + kPadV, -1 - kPadEnd, -1 - kPadV);
  const auto span = [&](int left, int right, int top, int height) {
    return QRect(left, top, std::max(0, right - left), height);
  };
  const int right = in.right() + 1;
  l.icon = span(in.left(), in.left() + kIcon, in.top() + (in.height() - kIcon) / 2, kIcon);
  int x0 = l.icon.right() + 1 + kGap;
  const QFontMetrics amountFm(amountFont(base));
  const int amountText = amountFm.horizontalAdvance(x.amount) + 4;
  const int badgeW = x.badge.isEmpty() ? 0 : QFontMetrics(badgeFont(base)).horizontalAdvance(x.badge) + 16;
  const QFont title = titleFont(base, x.fallbackTitle);
  const auto titleAndBadge = [&](int left, int limit, int top, int height) {
    const int room = std::max(0, limit - left - (badgeW ? badgeW + 6 : 0));
    const int w = std::min(QFontMetrics(title).horizontalAdvance(x.title) + 2, room);
    l.title = span(left, left + w, top, height);
    if (badgeW) l.badge = span(left + w + 6, std::min(limit, left + w + 6 + badgeW), top + (height - kBadgeH) / 2, kBadgeH);
  };
  if (columns) {
    // The columns keep their widths while there is room and give way (cut
    // with an ellipsis) before the amount does, which is never cut.
    const int amountW = std::max(120, amountText);
    l.amount = span(right - amountW, right, in.top(), in.height());
    // The count keeps its column whole; number, title and payment share the
    // rest two, three and one parts, the number and payment within bounds.
    const int countW = 90;
    const int total = std::max(0, l.amount.left() - kGap - x0 - 3 * kGap - countW);
    const int part = total / 6;
    const int numW = std::min(total, std::clamp(2 * part, 72, 132));
    const int payW = std::min(96, part);
    l.payment = span(l.amount.left() - kGap - payW, l.amount.left() - kGap, in.top(), in.height());
    l.count = span(l.payment.left() - kGap - countW, l.payment.left() - kGap, in.top(), in.height());
    const int numLine = lineOf(numberFont(base)), timeLine = lineOf(captionFont(base));
    const int stack = (x.number.isEmpty() ? 0 : numLine) + timeLine;
    const int top = in.top() + (in.height() - stack) / 2;
    if (!x.number.isEmpty()) l.number = span(x0, x0 + numW, top, numLine);
    l.time = span(x0, x0 + numW, top + (x.number.isEmpty() ? 0 : numLine), timeLine);
    titleAndBadge(x0 + numW + kGap, l.count.left() - kGap, in.top(), in.height());
    return l;
  }
  const int metaW = QFontMetrics(captionFont(base, QFont::Medium)).horizontalAdvance(stackedMeta(x)) + 4;
  const int endW = std::min(std::max(amountText, metaW), std::max(amountText, 160));
  const int first = std::max(lineOf(amountFont(base)), std::max(lineOf(title), kBadgeH));
  const int second = lineOf(captionFont(base));
  const int top = in.top() + (in.height() - first - 2 - second) / 2;
  l.amount = span(right - endW, right, top, first);
  l.count = span(right - endW, right, top + first + 2, second);  // count and payment on one line
  titleAndBadge(x0, l.amount.left() - kGap, top, first);
  l.number = span(x0, l.amount.left() - kGap, top + first + 2, second);  // number and time on one line
  return l;
}

namespace {

int entryHeight(const QFont& base, bool columns) {
  int inner = 0;
  if (columns) {
    inner = std::max({kIcon, lineOf(numberFont(base)) + lineOf(captionFont(base)), 2 * lineOf(captionFont(base)),
                      lineOf(titleFont(base, false))});
  } else {
    inner = std::max(kIcon, std::max({lineOf(amountFont(base)), lineOf(titleFont(base, false)), kBadgeH}) + 2 +
                                lineOf(captionFont(base)));
  }
  return inner + 2 * (kPadV + 1) + 2 * PaintedList::kMarkInset + PaintedList::kRowGap + 2;
}

int dayHeight(const QFont& base) { return 10 + std::max(lineOf(dayFont(base)), lineOf(dayTotalFont(base))) + 2 + 4; }

void paintEntry(QPainter& p, const PaintedRowState& st, const ActivityEntryTexts& x, bool columns) {
  const ColorScheme& c = activeTheme().scheme;
  const QFont base = p.font();
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(withOpacity(c.outline, 0.35), 1));
  p.setBrush(c.surfaceContainerLow);
  p.drawRoundedRect(QRectF(st.content).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  const ActivityEntryLayout l = layoutActivityEntry(x, st.content, base, columns);
  const PaintedRowPen pen(p, st);
  p.setPen(Qt::NoPen);
  p.setBrush(withOpacity(x.color, 0.14));
  p.drawEllipse(pen.visual(l.icon));
  pen.icon(l.icon, x.icon, 20, x.color);
  const QColor titleColor = x.fallbackTitle ? c.onSurfaceVariant : c.onSurface;
  pen.text(l.title, titleFont(base, x.fallbackTitle), titleColor, x.title, Qt::AlignLeft);
  if (!x.badge.isEmpty() && l.badge.width() > 0) {
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(x.color, 0.12));
    p.drawRoundedRect(QRectF(pen.visual(l.badge)), 6, 6);
    pen.text(l.badge.adjusted(6, 0, -6, 0), badgeFont(base), x.color, x.badge, Qt::AlignLeft);
  }
  pen.text(l.amount, amountFont(base), x.color, x.amount, Qt::AlignRight);
  if (columns) {
    pen.text(l.number, numberFont(base), c.onSurface, x.number, Qt::AlignLeft);
    pen.text(l.time, captionFont(base), c.onSurfaceVariant, x.time, Qt::AlignLeft);
    pen.text(l.count, captionFont(base, QFont::Medium), c.onSurfaceVariant, x.count, Qt::AlignLeft);
    // A longer payment text ("Cash from the drawer") goes over two lines.
    pen.wrapped(l.payment, captionFont(base, x.paymentBold ? QFont::Bold : QFont::Medium), x.paymentColor, x.payment,
                Qt::AlignLeft);
  } else {
    pen.text(l.number, captionFont(base), c.onSurfaceVariant, joinNonEmpty({x.number, x.time}, QStringLiteral("  •  ")),
             Qt::AlignLeft);
    pen.text(l.count, captionFont(base, QFont::Medium), c.onSurfaceVariant, stackedMeta(x), Qt::AlignRight);
  }
  p.restore();
}

void paintDay(QPainter& p, const PaintedRowState& st, const ActivityDayGroup& g) {
  const ColorScheme& c = activeTheme().scheme;
  const QFont base = p.font();
  const PaintedRowPen pen(p, st);
  const QRect in = st.box.adjusted(2, 10, -2, -2);
  const QString day = dayHeaderText(g.day);
  const int dayW = QFontMetrics(dayFont(base)).horizontalAdvance(day) + 4;
  const QRect logicalIn = in;  // symmetric about the row: the same in reading order
  pen.text(QRect(logicalIn.left(), logicalIn.top(), std::min(dayW, logicalIn.width()), logicalIn.height()),
           dayFont(base), c.onSurface, day, Qt::AlignLeft);
  int end = logicalIn.right() + 1;
  const auto total = [&](const QString& text, const QColor& color) {
    const int w = QFontMetrics(dayTotalFont(base)).horizontalAdvance(text) + 4;
    pen.text(QRect(end - w, logicalIn.top(), w, logicalIn.height()), dayTotalFont(base), color, text, Qt::AlignRight);
    end -= w + 12;
  };
  // A day not read whole shows the totals of the whole day, read apart, once
  // they come: those of the part read would mislead.
  if (!g.whole && !g.wholeTotals) return;
  const qint64 purchases = g.whole ? g.purchasesTotal() : g.wholeTotals->purchases;
  const qint64 sales = g.whole ? g.salesTotal() : g.wholeTotals->sales;
  // From the end: purchases last, sales before them, as they read.
  if (purchases != 0)
    total(translate(QStringLiteral("purchases")) + QStringLiteral(" ") + signedMoneyText(purchases),
          c.onSurfaceVariant);
  if (sales != 0) total(translate(QStringLiteral("sales")) + QStringLiteral(" ") + plusMoneyText(sales), c.success);
}

}  // namespace

ActivityScreen::ActivityScreen(TillEnv env, QWidget* parent) : QWidget(parent), env_(std::move(env)) {
  setObjectName(QStringLiteral("ActivityScreen"));
  const ColorScheme& c = activeTheme().scheme;
  selection_ = new TransactionSelection([](const Transaction& t) { return t.id; }, this);

  // The panes are made in the split, where they are shown (styled once).
  split_ = new SplitListDetail(this);
  auto* list = new QWidget(split_);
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
  // The list outlives the screen: opened again, it shows the search it holds.
  search_->setText(env_.activity->state().query);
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

  PaintedRowPainter painter;
  painter.rowHeightAt = [this](const QFont& font, int, int row) { return rowHeight(font, row); };
  painter.paint = [this](QPainter& p, const PaintedRowState& st, int row) { paintRow(p, st, row); };
  painter.texts = [this](int row, int) {
    if (row >= rows_.size()) return QStringList();
    const Row& r = rows_.at(row);
    if (r.entry < 0) return QStringList{dayHeaderText(env_.activity->state().groups->at(r.group).day)};
    const ActivityEntryTexts& x = entries_.at(r.entry);
    return QStringList{x.number, x.time, x.title, x.badge, x.count, x.payment, x.amount};
  };
  painter.inert = [this](int row) { return row < rows_.size() && rows_.at(row).entry < 0; };
  // A row is known by its entry: a click pressed on a sale opens that sale
  // even when pushed sales rebuild the list before the release.
  painter.key = [this](int row) -> qint64 {
    if (row >= rows_.size() || rows_.at(row).entry < 0) return -1;
    const QString key = entries_.at(rows_.at(row).entry).entry.key();
    const auto known = entryKeys_.constFind(key);
    if (known != entryKeys_.constEnd()) return *known;
    return *entryKeys_.insert(key, entryKeys_.size());
  };
  painter.mark = [this](int row) {
    if (!isSplit() || row >= rows_.size() || rows_.at(row).entry < 0) return PaintedRowMark::none;
    const ActivityEntry& e = entries_.at(rows_.at(row).entry).entry;
    if (!e.transaction) return PaintedRowMark::none;
    if (selection_->isSelected(*e.transaction)) return PaintedRowMark::selected;
    const auto current = selection_->currentSelection();
    return current && *current == e.transaction->id ? PaintedRowMark::current : PaintedRowMark::none;
  };
  list_ = new PaintedList(std::move(painter), list);
  list_->setObjectName(QStringLiteral("activityRows"));
  v->addWidget(list_, 1);
  message_ = new QWidget(list);
  auto* mv = new QVBoxLayout(message_);
  mv->setContentsMargins(0, 0, 0, 8);
  v->addWidget(message_, 1);
  loadingStrip_ = new QProgressBar(list);
  static_cast<QProgressBar*>(loadingStrip_)->setRange(0, 0);
  loadingStrip_->setFixedHeight(4);
  static_cast<QProgressBar*>(loadingStrip_)->setTextVisible(false);
  v->addWidget(loadingStrip_);

  panel_ = new TransactionDetailPanel(env_, selection_, [this] { return env_.activity->loadedTransactions(); });
  auto* pane = new SplitDetailPane(panel_, selection_);
  detailStack_ = new QStackedWidget(split_);
  detailStack_->addWidget(pane);
  split_->setPanes(list, detailStack_);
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
  connect(list_, &PaintedList::nearEnd, this, [this] {
    if (!allTilesShown()) {
      // One page at a time: the next when the scroll nears the end again.
      shownLimit_ += kTilesPerPage;
      appendTiles();
      return;
    }
    env_.activity->loadMore();
  });
  const auto entryAt = [this](int row) -> const ActivityEntry* {
    if (row < 0 || row >= rows_.size() || rows_.at(row).entry < 0) return nullptr;
    return &entries_.at(rows_.at(row).entry).entry;
  };
  connect(list_, &PaintedList::rowActivated, this, [this, entryAt](int row) {
    if (const ActivityEntry* e = entryAt(row)) tap(ActivityEntry(*e));
  });
  // Beside the list, the sale under the pointer or the keyboard shows in the pane.
  const auto preview = [this, entryAt](int row) {
    const ActivityEntry* e = entryAt(row);
    if (isSplit() && e && e->transaction) selection_->preview(*e->transaction);
  };
  connect(list_, &PaintedList::rowHovered, this, preview);
  connect(list_, &PaintedList::rowCurrent, this, preview);
  connect(selection_, &SelectionSignals::changed, list_, &PaintedList::refreshMarks);
  connect(env_.activity, &ActivityListNotifier::changed, this, &ActivityScreen::render);
  connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { tellLastInView(); });
  connect(selection_, &SelectionSignals::changed, this, [this] { tellLastInView(); });
  connect(split_, &SplitLayoutBase::splitChanged, this, [this] { render(); });
  render();
  QPointer<ActivityScreen> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    // The list held from a last visit is read again as far as this view shows.
    self->tellLastInView();
    self->env_.activity->load();
  });
}

ActivityScreen::~ActivityScreen() {
  debounce_.stop();
  env_.activity->setLastInView(std::nullopt);
}

void ActivityScreen::tellLastInView() {
  if (entries_.isEmpty() || !list_->isVisible()) return env_.activity->setLastInView(std::nullopt);
  const QWidget* view = list_->viewport();
  // The row at the view's foot; over the gap between two rows, the one above.
  QModelIndex at = list_->indexAt(QPoint(view->width() / 2, view->height() - 1));
  if (!at.isValid()) at = list_->indexAt(QPoint(view->width() / 2, view->height() - 2 - PaintedList::kRowGap));
  int row = at.isValid() ? at.row() : int(rows_.size()) - 1;
  row = std::min(row, int(rows_.size()) - 1);
  // A day's heading: the entry above it.
  while (row > 0 && rows_.at(row).entry < 0) --row;
  const int entry = row >= 0 ? rows_.at(row).entry : -1;
  if (entry < 0) return env_.activity->setLastInView(std::nullopt);
  QDateTime last = entries_.at(entry).entry.time;
  // A sale picked further down is read again too: its detail stays beside the list.
  if (isSplit() && selection_->selected()) last = std::min(last, activityTime(selection_->selected()->createdAt));
  env_.activity->setLastInView(last);
}

bool ActivityScreen::isSplit() const { return split_ && split_->isSplit(); }

void ActivityScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const bool columns = list_->viewport()->width() >= kActivityColumnsWidth;
  if (rendered_ && columns != columns_) render();
  tellLastInView();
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

void ActivityScreen::render() {
  rendered_ = true;
  const ColorScheme& c = activeTheme().scheme;
  const ActivityListState& s = env_.activity->state();
  for (ChipButton* chip : filterChips_) chip->setChosen(chip->property("filter").toInt() == int(s.filter));
  for (ChipButton* chip : periodChips_) chip->setChosen(chip->property("period").toInt() == int(s.period));
  loadingStrip_->setVisible(s.loading);

  // A reload of the same list (more entries came) keeps its place: the entry
  // at the top of the view stays where it is when entries come above it (a
  // device's sales, newest first). A load tells its pages one by one in the
  // same turn of the event loop, some holding back days the view showed: the
  // place taken before the first is the one kept through them.
  if (!place_) {
    place_ = Place{};
    place_->scrolled = list_->verticalScrollBar()->value();
    place_->anchor = list_->viewAnchor();
    const auto& anchor = place_->anchor;
    if (anchor && anchor->row < rows_.size() && rows_.at(anchor->row).entry >= 0)
      place_->entryKey = entries_.at(rows_.at(anchor->row).entry).entry.key();
    QTimer::singleShot(0, this, [this] { place_.reset(); });
  }
  clearLayout(message_->layout());
  rows_.clear();
  // A reload after a push changes a few rows of those shown: the others keep
  // the texts made for them (appendEntryTiles).
  kept_.clear();
  for (ActivityEntryTexts& t : entries_) {
    QString key = t.entry.key();
    kept_.insert(std::move(key), std::move(t));
  }
  entries_.clear();
  const auto dropKept = qScopeGuard([this] { kept_.clear(); });
  list_->resetRows(0);
  columns_ = list_->viewport()->width() >= kActivityColumnsWidth;
  auto* mv = static_cast<QVBoxLayout*>(message_->layout());
  const auto showMessage = [this](bool on) {
    message_->setVisible(on);
    list_->setVisible(!on);
  };
  showMessage(true);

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

  // A page that completes no day yet shows nothing: that is not "no
  // results" while the pages that complete it are still read.
  if (!s.groups || (s.groups->isEmpty() && s.loading && !s.error)) {
    if (s.error) {
      mv->addWidget(new EmptyStateView(
          translate(*s.error), {}, translate(QStringLiteral("retry")), [this] { env_.activity->load(); }, message_));
    } else {
      auto* wait = makeLabel(translate(QStringLiteral("pleaseWait")), FontSize::body, QFont::Medium, c.onSurfaceVariant,
                             message_);
      wait->setAlignment(Qt::AlignCenter);
      mv->addWidget(wait, 1);
    }
    return;
  }
  if (s.groups->isEmpty()) {
    const bool searching = !search_->text().trimmed().isEmpty();
    mv->addWidget(new EmptyStateView(
        {}, translate(searching ? QStringLiteral("noSearchResults") : QStringLiteral("noTransactions")), {}, {},
        message_));
    return;
  }
  // A new filter, period or text starts again at one page of tiles.
  const QString shownFor =
      QStringLiteral("%1|%2|").arg(int(s.filter)).arg(int(s.period)) + search_->text().trimmed();
  const bool sameList = shownFor == shownFor_;
  if (!sameList) {
    shownFor_ = shownFor;
    shownLimit_ = kTilesPerPage;
    place_ = Place{};  // another list starts at its top
  }
  // The entries that came above push the last shown ones out of the page:
  // the pages reach the anchor's entry still.
  if (!place_->entryKey.isEmpty()) shownLimit_ = std::max(shownLimit_, pagesReaching(place_->entryKey));
  showMessage(false);
  nextGroup_ = nextEntry_ = 0;
  appendTiles();
  if (place_->scrolled > 0 && !(place_->anchor && list_->scrollToAnchor(*place_->anchor)))
    list_->scrollToValue(place_->scrolled);
  tellLastInView();
  if (s.hasMore && !s.error) {
    QPointer<ActivityScreen> self(this);
    QTimer::singleShot(0, this, [self] {
      if (self) self->maybeLoadMore();
    });
  }
}

int ActivityScreen::pagesReaching(const QString& entryKey) const {
  const ActivityListState& s = env_.activity->state();
  if (!s.groups) return 0;
  int index = 0;
  for (const ActivityDayGroup& g : *s.groups)
    for (const ActivityEntry& e : g.entries) {
      if (e.key() == entryKey) return (index / kTilesPerPage + 1) * kTilesPerPage;
      ++index;
    }
  return 0;
}

bool ActivityScreen::allTilesShown() const {
  const ActivityListState& s = env_.activity->state();
  return !s.groups || nextGroup_ >= s.groups->size();
}

void ActivityScreen::appendTiles() {
  const ActivityListState& s = env_.activity->state();
  if (!s.groups || s.groups->isEmpty()) return;
  const int before = int(rows_.size());
  for (; nextGroup_ < s.groups->size() && entries_.size() < shownLimit_; ++nextGroup_, nextEntry_ = 0) {
    const ActivityDayGroup& g = s.groups->at(nextGroup_);
    if (nextEntry_ == 0) rows_ << Row{int(nextGroup_), -1};  // the day's heading
    appendEntryTiles(g);
    if (nextEntry_ < g.entries.size()) break;
  }
  list_->appendRows(int(rows_.size()) - before);
}

void ActivityScreen::appendEntryTiles(const ActivityDayGroup& g) {
  for (; nextEntry_ < g.entries.size() && entries_.size() < shownLimit_; ++nextEntry_) {
    rows_ << Row{int(nextGroup_), int(entries_.size())};
    const ActivityEntry& e = g.entries.at(nextEntry_);
    const auto kept = kept_.isEmpty() ? kept_.end() : kept_.find(e.key());
    if (kept != kept_.end() && kept->entry == e)
      entries_ << std::move(*kept);
    else
      entries_ << activityEntryTexts(e);
  }
}

int ActivityScreen::rowHeight(const QFont& font, int row) const {
  if (row < rows_.size() && rows_.at(row).entry < 0) return dayHeight(font);
  return entryHeight(font, columns_);
}

void ActivityScreen::paintRow(QPainter& p, const PaintedRowState& st, int row) const {
  if (row >= rows_.size()) return;
  const Row& r = rows_.at(row);
  const ActivityListState& s = env_.activity->state();
  if (r.entry >= 0)
    paintEntry(p, st, entries_.at(r.entry), columns_);
  else if (s.groups && r.group < s.groups->size())
    paintDay(p, st, s.groups->at(r.group));
}

QStringList ActivityScreen::dayHeaders() const {
  QStringList out;
  const ActivityListState& s = env_.activity->state();
  for (const Row& r : rows_)
    if (r.entry < 0 && s.groups && r.group < s.groups->size()) out << dayHeaderText(s.groups->at(r.group).day);
  return out;
}

QRect ActivityScreen::entryRect(int i) const {
  for (int row = 0; row < rows_.size(); ++row)
    if (rows_.at(row).entry == i) return list_->rowRect(row);
  return {};
}

QRect ActivityScreen::amountRect(int i) const {
  const QRect rect = entryRect(i);
  if (!rect.isValid()) return {};
  const QRect box = rect.adjusted(0, 0, 0, -PaintedList::kRowGap);
  const QRect content = box.adjusted(PaintedList::kMarkInset, PaintedList::kMarkInset, -PaintedList::kMarkInset,
                                     -PaintedList::kMarkInset);
  const QRect logical = layoutActivityEntry(entries_.at(i), content, list_->font(), columns_).amount;
  return QStyle::visualRect(list_->layoutDirection(), content, logical);
}

QAbstractScrollArea* ActivityScreen::listArea() const { return list_; }

void ActivityScreen::maybeLoadMore() {
  if (list_->verticalScrollBar()->maximum() == 0 && allTilesShown()) env_.activity->loadMore();
}

}  // namespace pos
