#include "customers/screens/customers_screen.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStackedWidget>
#include <algorithm>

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
#include "shell/widgets/painted_list.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/theme_access.h"

namespace pos {
namespace {

// The page's one sheet, set before its widgets are made: the title matches a
// rule here instead of being restyled on its own.
QString pageSheet() { return QStringLiteral("QLabel#customersTitle { font-size: 20px; font-weight: 700; }"); }

// The row's measures: the padding of its content, the avatar and the gap
// after it, the space between rows beyond the list's own.
constexpr int kRowPadH = 11;
constexpr int kRowPadV = 9;
constexpr int kAvatar = 36;
constexpr int kAvatarGap = 9;
constexpr int kRowMinHeight = 60;
constexpr int kRowSpacing = 2;

QStringList detailLines(const Customer& c) {
  QStringList out;
  for (const auto& v : {c.phone, c.email})
    if (v && !v->isEmpty()) out << *v;
  return out;
}

// A magnifying glass.
QIcon searchGlyph() { return appIcon(icons::search, activeTheme().scheme.onSurfaceVariant, 20); }

}  // namespace

CustomersScreen::CustomersScreen(CustomerScreenEnv env, QWidget* parent) : QWidget(parent), env_(std::move(env)) {
  selection_ = new SelectionNotifier<Customer, qint64>([](const Customer& c) { return c.id.value_or(0); }, this);
  setStyleSheet(pageSheet());
  root_ = new QVBoxLayout(this);
  root_->setContentsMargins(0, 0, 0, 0);
  root_->setSpacing(0);
  debounce_.setSingleShot(true);
  debounce_.setInterval(kSearchPauseMs);
  detailTimer_.setSingleShot(true);
  detailTimer_.setInterval(0);
  connect(&detailTimer_, &QTimer::timeout, this, &CustomersScreen::syncDetail);
  detailShow_.setSingleShot(true);
  detailShow_.setInterval(0);
  connect(&detailShow_, &QTimer::timeout, this, [this] {
    if (detail_) detail_->show();
  });
  connect(&debounce_, &QTimer::timeout, this, &CustomersScreen::runSearch);
  if (env_.customers) connect(env_.customers, &CustomersNotifier::changed, this, &CustomersScreen::rebuild);
  connect(selection_, &SelectionSignals::changed, this, [this] {
    syncDetail();
    if (list_) list_->refreshMarks();
  });

  // The account beside loads its own customer when it is made: only the list
  // is asked for here.
  QPointer<CustomersScreen> self(this);
  QMetaObject::invokeMethod(
      this,
      [self] {
        if (self && self->env_.customers) self->env_.customers->loadFirstPage();
      },
      Qt::QueuedConnection);
}

void CustomersScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (built_) return;
  build();
}

// Made once the page is in the window at its real width: every widget is
// styled once where it stays, and the split is known before the rows come.
void CustomersScreen::build() {
  built_ = true;
  auto* bar = new QWidget(this);
  auto* barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(18, 10, 18, 10);
  auto* title = new QLabel(translate(QStringLiteral("customers")), bar);
  title->setObjectName(QStringLiteral("customersTitle"));
  barRow->addWidget(title, 1);
  auto* add = new QPushButton(QStringLiteral("+  ") + translate(QStringLiteral("addCustomer")), bar);
  add->setObjectName(QStringLiteral("addCustomerButton"));
  connect(add, &QPushButton::clicked, this,
          [this] { QMetaObject::invokeMethod(this, &CustomersScreen::addCustomerAction, Qt::QueuedConnection); });
  barRow->addWidget(add);
  root_->addWidget(bar);

  split_ = new CustomersSplitPane(this);
  listPane_ = split_->mainPane();
  listPane_->installEventFilter(this);
  listLayout_ = new QVBoxLayout(listPane_);
  listLayout_->setSpacing(10);
  {
    // Painted as one: twenty labels, icons and frames cost a polish each.
    const auto card = [](char16_t glyph, const char* key) {
      return CustomerTotalsCards::Card{glyph, translate(QString::fromLatin1(key)), {}, false};
    };
    totals_ = new CustomerTotalsCards(
        {card(icons::people, "customers"), card(icons::warning, "totalCustomerDebt"),
         card(icons::shoppingBag, "totalCustomerPurchases"), card(icons::addShoppingCart, "totalCustomerTakes"),
         card(icons::payments, "totalCustomerGives")},
        listPane_);
    totals_->setObjectName(QStringLiteral("customerTotals"));
  }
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

  PaintedRowPainter painter;
  painter.rowHeightAt = [this](const QFont& font, int, int row) { return rowHeight(font, row); };
  painter.paint = [this](QPainter& p, const PaintedRowState& st, int row) { paintRow(p, st, row); };
  painter.texts = [this](int row, int) {
    if (row >= rows_.size()) return QStringList();
    const Row& r = rows_.at(row);
    QStringList out{r.customer.name};
    out << detailLines(r.customer);
    if (r.balance != 0) out << balanceText(r.balance);
    return out;
  };
  painter.key = [this](int row) -> qint64 { return row < rows_.size() ? rows_.at(row).customer.id.value_or(0) : 0; };
  painter.mark = [this](int row) {
    if (!isSplit() || row >= rows_.size() || !selection_->isSelected(rows_.at(row).customer))
      return PaintedRowMark::none;
    return PaintedRowMark::selected;
  };
  listStack_ = new QStackedWidget(listPane_);
  list_ = new PaintedList(std::move(painter), listStack_);
  list_->setObjectName(QStringLiteral("customerList"));
  connect(list_, &PaintedList::rowActivated, this, [this](int row) {
    if (row < 0 || row >= rows_.size()) return;
    const Customer copy = rows_.at(row).customer;
    QMetaObject::invokeMethod(
        this, [this, copy] { openCustomerFromList(copy); }, Qt::QueuedConnection);
  });
  message_ = new QWidget(listStack_);
  messageLayout_ = new QVBoxLayout(message_);
  messageLayout_->setContentsMargins(0, 0, 0, 0);
  listStack_->addWidget(list_);
  listStack_->addWidget(message_);
  listLayout_->addWidget(listStack_, 1);

  detailPane_ = split_->secondPane();
  detailLayout_ = new QVBoxLayout(detailPane_);
  detailLayout_->setContentsMargins(0, 0, 0, 0);
  split_->follow(width());
  root_->addWidget(split_, 1);
  connect(split_, &CustomersSplitPane::splitChanged, this, [this] { rebuild(); });
  applyMargins();
  detailLater_ = true;
  rebuild();
  detailLater_ = false;
}

CustomersScreen::~CustomersScreen() {
  debounce_.stop();
  detailTimer_.stop();
  detailShow_.stop();
}

bool CustomersScreen::isSplit() const { return split_ && split_->isSplit(); }

void CustomersScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (built_) applyMargins();
}

bool CustomersScreen::eventFilter(QObject* watched, QEvent* event) {
  // The card needs room: it is left out when the list pane is under 400 high.
  if (listPane_ && watched == listPane_ && event->type() == QEvent::Resize)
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
  if (!search_) return;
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

int CustomersScreen::rowCount() const { return built_ && listStack_->currentWidget() == list_ ? list_->rowCount() : 0; }

void CustomersScreen::rebuild() {
  if (!built_) return;
  updateTotals();
  updateList();
  syncDetail();
}

void CustomersScreen::updateTotals() {
  const CustomersState empty;
  const CustomersState& s = env_.customers ? env_.customers->state() : empty;
  // Only a debt is coloured.
  const auto set = [this](int i, const QString& text, bool debt) { totals_->setValue(i, text, debt); };
  set(0, QString::number(s.customers.size()), false);
  set(1, formatMoneyForContext(this, s.totalDebt), s.totalDebt >= 1);
  set(2, formatMoneyForContext(this, s.totalPurchases), false);
  set(3, formatMoneyForContext(this, s.totalTakes), false);
  set(4, formatMoneyForContext(this, s.totalGives), false);
}

void CustomersScreen::showMessage(const QString& kind) {
  listStack_->setCurrentWidget(message_);
  if (kind == messageKind_) return;
  messageKind_ = kind;
  clearLayout(messageLayout_);
  const CustomersState empty;
  const CustomersState& s = env_.customers ? env_.customers->state() : empty;
  if (kind == QLatin1String("loading")) {
    auto* spinner = new QProgressBar(message_);
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(140);
    messageLayout_->addStretch();
    messageLayout_->addWidget(spinner, 0, Qt::AlignHCenter);
    messageLayout_->addStretch();
  } else if (kind.startsWith(QLatin1String("error:"))) {
    messageLayout_->addWidget(new EmptyStateView(
                                  translate(s.error.value_or(QString())), {}, translate(QStringLiteral("retry")),
                                  [this] {
                                    if (env_.customers) env_.customers->refresh();
                                  },
                                  message_),
                              1);
  } else if (kind == QLatin1String("notFound")) {
    messageLayout_->addWidget(new EmptyStateView(translate(QStringLiteral("noCustomersFound")), {}, {}, {}, message_),
                              1);
  } else {
    messageLayout_->addWidget(new EmptyStateView(translate(QStringLiteral("noCustomers")),
                                                 translate(QStringLiteral("addCustomerNow")), {}, {}, message_),
                              1);
  }
}

void CustomersScreen::updateList() {
  const CustomersState empty;
  const CustomersState& s = env_.customers ? env_.customers->state() : empty;

  if (s.loading && s.customers.isEmpty()) return showMessage(QStringLiteral("loading"));
  if (s.customers.isEmpty() && s.error) return showMessage(QStringLiteral("error:") + *s.error);
  if (s.customers.isEmpty()) {
    rows_.clear();
    list_->resetRows(0);
    return showMessage(search_->text().trimmed().isEmpty() ? QStringLiteral("none") : QStringLiteral("notFound"));
  }
  QList<Row> next;
  next.reserve(s.customers.size());
  for (const Customer& c : s.customers) next.append(Row{c, c.id ? s.balances.value(*c.id, 0) : 0});
  // The same customers in the same order (new totals, a balance moved): the
  // rows stay, repainted, and the scroll and the keyboard's row with them.
  const bool sameRows = next.size() == rows_.size() &&
                        std::equal(next.cbegin(), next.cend(), rows_.cbegin(),
                                   [](const Row& a, const Row& b) { return a.customer.id == b.customer.id; });
  const bool heightsKept =
      sameRows && std::equal(next.cbegin(), next.cend(), rows_.cbegin(), [](const Row& a, const Row& b) {
        return detailLines(a.customer) == detailLines(b.customer);
      });
  rows_ = std::move(next);
  listStack_->setCurrentWidget(list_);
  if (heightsKept) {
    list_->viewport()->update();
  } else if (sameRows) {
    // A phone or e-mail came or went: the row's height changes, not the rows.
    const int at = list_->verticalScrollBar()->value();
    list_->doItemsLayout();
    list_->scrollToValue(at);
  } else {
    list_->resetRows(int(rows_.size()));
  }
}

int CustomersScreen::rowHeight(const QFont& font, int row) const {
  // A thousand rows are measured at each new list: the fonts' heights once.
  if (!heightsFont_ || *heightsFont_ != font) {
    heightsFont_ = font;
    titleHeight_ = QFontMetrics(rowTitleFont(font)).height();
    detailHeight_ = QFontMetrics(rowDetailFont(font)).height();
  }
  int lines = 0;
  if (row < rows_.size()) {
    const Customer& c = rows_.at(row).customer;
    for (const auto& v : {c.phone, c.email})
      if (v && !v->isEmpty()) ++lines;
  }
  const int inner = titleHeight_ + lines * detailHeight_;
  const int box = std::max(kRowMinHeight, std::max(kAvatar, inner) + 2 * kRowPadV);
  return box + PaintedList::kRowGap + kRowSpacing;
}

void CustomersScreen::paintRow(QPainter& p, const PaintedRowState& st, int row) const {
  if (row >= rows_.size()) return;
  const Row& r = rows_.at(row);
  const ColorScheme& c = activeTheme().scheme;
  const QFont base = p.font();
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // The chosen row's 2-wide frame is the list's; a debt is framed in red.
  const QColor line = st.mark == PaintedRowMark::selected ? QColor() : r.balance >= 1 ? c.error : rowCardLine();
  const PaintedRowState inner = paintRowCard(p, st, kRowSpacing, kRowPadH, kRowPadV, line);
  const PaintedRowPen pen(p, inner);
  const QRect& in = inner.content;

  // The letter avatar.
  const QRect avatar(in.left(), in.top() + (in.height() - kAvatar) / 2, kAvatar, kAvatar);
  p.setPen(Qt::NoPen);
  p.setBrush(blend(c.primary, c.surfaceContainerLowest, 0.15));
  p.drawEllipse(pen.visual(avatar));
  const QString name = r.customer.name.trimmed();
  p.setFont(rowTitleFont(base));
  p.setPen(c.primary);
  p.drawText(pen.visual(avatar), Qt::AlignCenter, name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper());

  // The balance at the end, over two lines when it is long.
  int textEnd = in.right() + 1;
  if (r.balance != 0) {
    const QFont bold = rowTitleFont(base);
    const QString text = balanceText(r.balance);
    const int room = (in.width() - kAvatar - kAvatarGap) / 2;
    const int w = std::min(QFontMetrics(bold).horizontalAdvance(text) + 2, std::max(0, room));
    const QRect balance(in.right() + 1 - w, in.top(), w, in.height());
    pen.wrapped(balance, bold, balanceColor(r.balance), text, Qt::AlignRight);
    textEnd = balance.left() - kAvatarGap;
  }

  // The name over the phone and e-mail, centred as a block.
  const int left = avatar.right() + 1 + kAvatarGap;
  const int width = std::max(0, textEnd - left);
  const QStringList details = detailLines(r.customer);
  const int nameH = QFontMetrics(rowTitleFont(base)).height();
  const int detailH = QFontMetrics(rowDetailFont(base)).height();
  int y = in.top() + (in.height() - nameH - int(details.size()) * detailH) / 2;
  // Each text in its own direction, as a label shows it: a phone number
  // stays "0661 00 11 22" in Arabic, an Arabic name reads right to left in French.
  const auto own = [&](const QRect& at, const QFont& font, const QColor& colour, const QString& text) {
    p.setLayoutDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    pen.text(at, font, colour, text, Qt::AlignLeft);
    p.setLayoutDirection(st.direction);
  };
  own(QRect(left, y, width, nameH), rowTitleFont(base), c.onSurface, r.customer.name);
  y += nameH;
  for (const QString& d : details) {
    own(QRect(left, y, width, detailH), rowDetailFont(base), c.onSurfaceVariant, d);
    y += detailH;
  }
  p.restore();
}

void CustomersScreen::syncDetail() {
  if (!built_ || !isSplit()) return;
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
  if ((detailLater_ || detailTimer_.isActive()) && shown && shown->id) {
    // A real timer, not a posted call: it runs after the list's first paint.
    detailTimer_.start();
    return;
  }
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
  // Made in this turn, its header in the next, shown in the one after: each
  // under a frame.
  detail_ = new CustomerAccountScreen(env_, *shown, true, detailPane_);
  detail_->hide();
  detailLayout_->addWidget(detail_);
  connect(detail_, &CustomerAccountScreen::headerMade, this, [this] { detailShow_.start(); });
}

}  // namespace pos
