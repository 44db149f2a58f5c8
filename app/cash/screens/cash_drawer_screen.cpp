/*
 * Builds the cash drawer page once and then keeps applying the notifier's state to the same
 * widgets. Chips, the user menu, the refresh button and the dialogs only tell the notifier what to
 * do; its changed signal leads back to apply(), which brings the summary, buttons, filters and
 * list up to date. The tab is the one choice kept in the page itself. Dialog answers arrive later
 * through callbacks, so these hold a guarded pointer to the page and stop when it is gone.
 */
#include "cash/screens/cash_drawer_screen.h"

#include <algorithm>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include "cash/cash_amounts.h"
#include "cash/screens/cash_count_dialog.h"
#include "cash/screens/cash_count_result_sheet.h"
#include "cash/screens/cash_movement_dialog.h"
#include "cash/screens/cash_screen_parts.h"
#include "shell/feedback/user_feedback.h"
#include "shell/format/bidi_text.h"
#include "shell/format/checked_money.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/elided_label.h"
#include "shell/widgets/flow_layout.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/split_layouts.h"
#include "shell/widgets/theme_access.h"

namespace pos {

namespace {

// The column of cards and rows grows no wider than this; on a wider window the rest becomes equal
// space at both sides.
constexpr int kDrawerContentWidth = 820;
// Empty space below the list, so that the last row can be scrolled clear of the bottom edge.
constexpr int kBottomRoom = 96;

// A round tinted badge with an icon, the leading part of a row.
QWidget* roundIcon(char16_t glyph, const QColor& color, QWidget* parent) {
  // 19 is half of the 38 pixel side, which turns the box into a circle.
  auto* box = new RoundedBox(withOpacity(color, 0.14), 19, QColor(), parent);
  box->setFixedSize(38, 38);
  auto* l = new QHBoxLayout(box);
  l->setContentsMargins(0, 0, 0, 0);
  auto* icon = new IconView(glyph, 20, box);
  icon->setColor(color);
  // The arrows used for movements point sideways as well as up or down, so they flip with a
  // right-to-left page.
  icon->setMirrorInRtl(true);
  l->addWidget(icon, 0, Qt::AlignCenter);
  return box;
}

// Hands the same label back, so the call can be wrapped around the one that makes the label.
// QColor::name() gives "#rrggbb", so any transparency in the colour is dropped.
QLabel* coloured(QLabel* label, const QColor& c) {
  // A label keeps its sheet while its colour stays: setting one restyles it.
  const QString sheet = QStringLiteral("color: %1;").arg(c.name());
  if (label->styleSheet() != sheet) label->setStyleSheet(sheet);
  return label;
}

// A tappable list row built from the kit's button with a row inside.
AppButton* tappableRow(QWidget* leading, QWidget* middle, QWidget* trailing, QWidget* parent) {
  // The button gets no label of its own; all that is seen comes from the three widgets laid over
  // it.
  auto* button = AppButton::outlined(QString(), parent);
  button->setBorderColor(Qt::transparent);
  // The row's layout sizes the button, so wrapped texts get their height.
  auto* row = new QHBoxLayout(button);
  row->setContentsMargins(8, 6, 8, 6);
  row->setSpacing(12);
  // The parts may come without a parent, and the button takes them over here. With mouse events
  // passed through, a press on a text or the badge reaches the button, so the whole row acts as
  // one target.
  for (QWidget* w : {leading, middle, trailing}) {
    w->setParent(button);
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  row->addWidget(leading);
  row->addWidget(middle, 1);
  row->addWidget(trailing);
  // The kit button's own size hint knows only its label.
  button->setMinimumHeight(std::max(56, row->sizeHint().height()));
  return button;
}

// Room for the whole label (and its icon) in a wrapping row.
void fitLabel(AppButton* b) { b->setMinimumWidth(b->fontMetrics().horizontalAdvance(b->label()) + 72); }

}  // namespace

CashDrawerScreen::CashDrawerScreen(CashDrawerScreenEnv env, QWidget* parent) : QWidget(parent), env_(std::move(env)) {
  setObjectName(QStringLiteral("cashDrawerScreen"));
  // The deps are read from env_, because env was already moved from in the initializer list. The
  // notifier must exist before the connections below and before apply(), which reads its state.
  notifier_ = std::make_unique<CashDrawerNotifier>(env_.deps);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(18, 12, 18, 4);
  auto* title = new QLabel(translate("cashDrawer"), this);
  title->setProperty("role", "pageTitle");
  bar->addWidget(title, 1);
  auto* refresh = new RoundIconButton(icons::refresh, 20, 8, 100, this);
  refresh->setObjectName(QStringLiteral("cashDrawerRefresh"));
  refresh->setToolTip(translate("cashRefresh"));
  connect(refresh, &QAbstractButton::clicked, notifier_.get(), &CashDrawerNotifier::load);
  bar->addWidget(refresh);
  outer->addLayout(bar);
  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  outer->addWidget(scroll_, 1);
  // Comes before the changed signal is connected: apply() uses the widgets made here without
  // checking them for null.
  buildPage();
  connect(notifier_.get(), &CashDrawerNotifier::changed, this, &CashDrawerScreen::apply);
  // The watch is optional; without it the page reloads only through its own controls. The notifier
  // is a member and is destroyed before the QWidget base ends the connections bound to this page,
  // so a call in between finds the guarded pointer empty and does nothing.
  if (env_.watch) {
    QPointer<CashDrawerNotifier> n(notifier_.get());
    env_.watch(this, [n] {
      if (n) n->load();
    });
  }
  // Shows the notifier's present state at once, without waiting for its first signal.
  apply();
}

CashDrawerScreen::~CashDrawerScreen() = default;

// Loads nothing: the state holds both the movements and the counts, so a switch only picks the
// other list. 1 means counts, and any other value shows the movements.
void CashDrawerScreen::setTab(int tab) {
  if (tab == tab_) return;
  tab_ = tab;
  apply();
}

void CashDrawerScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The column is null until buildPage() has run. Only the side padding follows the width, 10 when
  // narrow and 18 otherwise, and must match what buildPage() sets.
  if (column_) {
    const int pad = isNarrowWidth(width()) ? 10 : 18;
    column_->setContentsMargins(pad, 8, pad, kBottomRoom);
  }
}

void CashDrawerScreen::buildPage() {
  // Made where it is shown: one made without a parent is styled again, all
  // of it, when the scroll area takes it.
  auto* holder = new QWidget(scroll_->viewport());
  auto* centre = new QHBoxLayout(holder);
  centre->setContentsMargins(0, 0, 0, 0);
  auto* content = new QWidget(holder);
  // Together with the stretches around it this centres the page. In a 1000 pixel view the content
  // stops at 820 and each side gets 90; in a narrow view the 100 to 1 stretch leaves it about 98%
  // of the width.
  content->setMaximumWidth(kDrawerContentWidth);
  column_ = new QVBoxLayout(content);
  const int pad = isNarrowWidth(width()) ? 10 : 18;
  column_->setContentsMargins(pad, 8, pad, kBottomRoom);
  column_->setSpacing(12);
  buildSummary(content);
  column_->addWidget(summaryCard_);

  auto* buttons = new QWidget(content);
  auto* flow = new FlowLayout(buttons, 8, 8);
  count_ = new AppButton(translate("cashCountNow"), buttons);
  count_->setObjectName(QStringLiteral("cashCountNow"));
  count_->setLeadingGlyph(icons::calculate);
  withdraw_ = AppButton::outlined(translate("cashWithdraw"), buttons);
  withdraw_->setObjectName(QStringLiteral("cashWithdrawButton"));
  withdraw_->setLeadingGlyph(icons::northEast);
  deposit_ = AppButton::outlined(translate("cashDeposit"), buttons);
  deposit_->setObjectName(QStringLiteral("cashDepositButton"));
  deposit_->setLeadingGlyph(icons::southEast);
  // A flow layout wraps the buttons on a narrow page, so each one needs a minimum width that holds
  // its whole label.
  for (AppButton* b : {count_, withdraw_, deposit_}) {
    b->setMinimumHeight(44);
    fitLabel(b);
    flow->addWidget(b);
  }
  connect(count_, &QAbstractButton::clicked, this, &CashDrawerScreen::countNowFromDrawer);
  // No existing movement means a new one; the kind only sets what the dialog starts with, and the
  // person can still change it there.
  connect(withdraw_, &QAbstractButton::clicked, this,
          [this] { openCashMovement(std::nullopt, QStringLiteral("withdraw")); });
  connect(deposit_, &QAbstractButton::clicked, this,
          [this] { openCashMovement(std::nullopt, QStringLiteral("deposit")); });
  column_->addWidget(buttons);
  buildFilters(content);

  auto* tabs = new QHBoxLayout;
  // The values are tab_ written as text, so that markChosen() in apply() can find the current
  // button.
  tabButtons_ = addChoiceButtons(
      tabs, {{QStringLiteral("0"), translate("cashMovements")}, {QStringLiteral("1"), translate("cashCounts")}},
      QString::number(tab_),
      [this](const QString& v) {
        // Switching marks these same buttons and remakes the list, so it waits until the click has
        // been dealt with. A call still queued when the page is destroyed is dropped, since the
        // page is its context object.
        QMetaObject::invokeMethod(
            this, [this, v] { setTab(v.toInt()); }, Qt::QueuedConnection);
      },
      content);
  column_->addLayout(tabs);
  list_ = new QWidget(content);
  auto* listColumn = new QVBoxLayout(list_);
  listColumn->setContentsMargins(0, 0, 0, 0);
  listColumn->setSpacing(0);
  column_->addWidget(list_);
  // Takes up the spare height, so a short list stays at the top instead of being spread over the
  // page.
  column_->addStretch(1);
  centre->addStretch(1);
  centre->addWidget(content, 100);
  centre->addStretch(1);
  // The scroll area now owns the holder. QScrollArea wants the layout in place before the widget
  // is handed over, so this stays last.
  scroll_->setWidget(holder);
}

// Can run as often as needed: it makes no new page, and each part takes what it shows from the
// notifier's state and tab_.
void CashDrawerScreen::apply() {
  const CashDrawerState& s = notifier_->state();
  applySummary();
  // While the notifier is busy, no new count or movement can be started from here.
  for (AppButton* b : {count_, withdraw_, deposit_}) b->setEnabled(!s.busy);
  applyFilters();
  markChosen(tabButtons_, QString::number(tab_));
  applyList();
}

// Makes the fixed parts with empty values; applySummary() fills and hides them. The order in the
// column matters, because the row of the last count is later put in at a fixed place.
void CashDrawerScreen::buildSummary(QWidget* parent) {
  summaryCard_ = new QFrame(parent);
  summaryCard_->setObjectName(QStringLiteral("cashDrawerSummary"));
  summaryCard_->setProperty("role", "card");
  auto* col = new QVBoxLayout(summaryCard_);
  col->setContentsMargins(16, 14, 16, 14);
  noCount_ = cashLabel(translate("cashNoCount"), summaryCard_, 600, QStringLiteral("muted"));
  col->addWidget(noCount_);
  expectedDivider_ = makeDivider(summaryCard_);
  col->addWidget(expectedDivider_);
  auto* row = new QHBoxLayout;
  expectedTitle_ = cashLabel(translate("cashExpectedNow"), summaryCard_, 600);
  row->addWidget(expectedTitle_, 1);
  expectedValue_ = cashLabel(QString(), summaryCard_, 800);
  expectedValue_->setObjectName(QStringLiteral("cashExpectedNowValue"));
  row->addWidget(expectedValue_);
  col->addLayout(row);
  expectedTerms_ = cashLabel(QString(), summaryCard_, 400, QStringLiteral("muted"));
  col->addWidget(expectedTerms_);
}

void CashDrawerScreen::applySummary() {
  const CashDrawerState& s = notifier_->state();
  auto* col = static_cast<QVBoxLayout*>(summaryCard_->layout());
  QStringList texts;
  // Empty both when there is no breakdown and when the breakdown holds no count. Kept as a member
  // because the row's click handler reads it.
  lastCount_ = s.breakdown ? s.breakdown->lastCount : std::nullopt;
  // The row is made for the first count that appears and then reused; later counts change its
  // texts, and without a count it is only hidden.
  if (lastCount_ && !lastRow_) {
    auto* left = new QWidget;
    auto* lc = new QVBoxLayout(left);
    lc->setContentsMargins(0, 0, 0, 0);
    lc->setSpacing(2);
    lc->addWidget(cashLabel(translate("cashLastCount"), left, 600, QStringLiteral("muted")));
    lastAmount_ = cashLabel(QString(), left, 800);
    lc->addWidget(lastAmount_);
    lastLine_ = cashLabel(QString(), left, 400, QStringLiteral("muted"));
    lastLine_->setObjectName(QStringLiteral("cashLastCountLine"));
    lc->addWidget(lastLine_);
    lastVerdict_ = cashLabel(QString(), nullptr, 800);
    lastVerdict_->setObjectName(QStringLiteral("cashLastCountVerdict"));
    // The texts take the row's free width: "Sara • PC-1" is not pushed onto
    // a line of its own behind a stray "•".
    lastRow_ = tappableRow(new QWidget, left, lastVerdict_, summaryCard_);
    lastRow_->setObjectName(QStringLiteral("cashLastCountRow"));
    // Reads lastCount_ at the moment of the click, so the one connection made here opens the count
    // now shown and not the first one.
    connect(lastRow_, &QAbstractButton::clicked, this, [this] {
      if (lastCount_) showCashCountResult(*lastCount_);
    });
    // Place 1 is after the "no count" text and before the divider made in buildSummary(); adding a
    // widget ahead of these means changing this number.
    col->insertWidget(1, lastRow_);
  }
  noCount_->setVisible(!lastCount_);
  if (lastRow_) lastRow_->setVisible(bool(lastCount_));
  if (!lastCount_) {
    texts << noCount_->text();
  } else {
    const CashCount& count = *lastCount_;
    lastAmount_->setText(formatMoney(count.counted));
    // A missing time or name is left out of the list, so the line has no separator with nothing
    // beside it: with only a name, just the name is shown.
    const QString when = count.createdAt ? formatShortDateTime(count.createdAt) : QString();
    const QString who = cashActorLabel(count.actor);
    QStringList line;
    if (!when.isEmpty()) line << when;
    if (!who.isEmpty()) line << who;
    lastLine_->setText(joinIsolated(line, QStringLiteral(" • "), QGuiApplication::isRightToLeft()));
    lastVerdict_->setText(cashCountVerdictText(count));
    coloured(lastVerdict_, cashCountColor(count));
    // Measured with its texts, as the row was when it was made for them.
    lastRow_->setMinimumHeight(std::max(56, lastRow_->layout()->sizeHint().height()));
    texts << translate("cashLastCount") << formatMoney(count.counted) << cashCountVerdictText(count);
  }
  // Asked anew with each state, so a change of role shows on the next apply(). When no isOwner
  // function was given, the page is shown as the owner sees it.
  const bool owner = env_.isOwner ? env_.isOwner() : true;
  // The breakdown is part of the condition because the lines below dereference it.
  const bool expected = owner && s.breakdown;
  // The type is spelled out since the list mixes QFrame and QLabel pointers, from which no common
  // type can be deduced.
  for (QWidget* w : std::initializer_list<QWidget*>{expectedDivider_, expectedTitle_, expectedValue_, expectedTerms_})
    w->setVisible(expected);
  if (expected) {
    expectedValue_->setText(moneyOrTooLarge(expectedCashAmount(*s.breakdown)));
    // The two sides that make up the expectation are shown next to each other: 500 in and 200 out
    // read as "+500   −200", in the money format.
    const QString terms = QStringLiteral("+") + moneyOrTooLarge(expectedCashIn(*s.breakdown)) + QStringLiteral("   −") +
                          moneyOrTooLarge(expectedCashOut(*s.breakdown));
    expectedTerms_->setText(terms);
    texts << translate("cashExpectedNow") << expectedValue_->text() << terms;
  }
  // Holds one line for each text gathered above. Without a count and for someone who is not the
  // owner, it is the "no count" text alone.
  summary_ = texts.join(QLatin1Char('\n'));
}

void CashDrawerScreen::buildFilters(QWidget* parent) {
  auto* bar = new QWidget(parent);
  auto* flow = new FlowLayout(bar, 8, 8);
  // Each key is used twice, as the translation key of the chip and as the end of its object name,
  // so renaming one changes both.
  const QList<QPair<ActivityPeriod, const char*>> periods{{ActivityPeriod::today, "periodToday"},
                                                          {ActivityPeriod::week, "periodWeek"},
                                                          {ActivityPeriod::month, "periodMonth"},
                                                          {ActivityPeriod::all, "periodAll"}};
  for (const auto& [period, key] : periods) {
    auto* chip = AppButton::outlined(translate(key), bar);
    chip->setObjectName(QStringLiteral("cashPeriod_") + QLatin1String(key));
    // markChosen() is given the number of the current period in the same form, so both sides must
    // keep using int(period).
    chip->setProperty("choice", QString::number(int(period)));
    chip->setRadius(16);
    chip->setMinimumHeight(34);
    fitLabel(chip);
    flow->addWidget(chip);
    periodChips_ << chip;
    // A plain copy for the lambdas, as period is a structured binding, which not every compiler
    // lets a lambda capture.
    const ActivityPeriod p = period;
    connect(chip, &QAbstractButton::clicked, this, [this, p] {
      // The notifier is told after the click has finished, so the work that follows a new period
      // does not run inside the chip's own signal.
      QMetaObject::invokeMethod(
          this, [this, p] { notifier_->setPeriod(p); }, Qt::QueuedConnection);
    });
  }
  userButton_ = AppButton::outlined(translate("cashAllUsers"), bar);
  userButton_->setObjectName(QStringLiteral("cashUserFilter"));
  userButton_->setLeadingGlyph(icons::person);
  userButton_->setRadius(16);
  userButton_->setMinimumHeight(34);
  // Stays hidden until applyFilters() sees a state that has users to choose from.
  userButton_->setVisible(false);
  flow->addWidget(userButton_);
  connect(userButton_, &QAbstractButton::clicked, this, &CashDrawerScreen::openUserMenu);
  column_->addWidget(bar);
}

void CashDrawerScreen::applyFilters() {
  const CashDrawerState& s = notifier_->state();
  markChosen(periodChips_, QString::number(int(s.period)));
  userButton_->setVisible(!s.users.isEmpty());
  if (s.users.isEmpty()) return;
  // Starts from "all users" and is replaced only when a user's id equals the filter. A filter
  // whose user is no longer in the list therefore reads as "all users".
  QString label = translate("cashAllUsers");
  for (const auto& u : s.users) {
    if (s.userFilter && u.id == *s.userFilter) label = u.name;
  }
  // The label is set only when it differs, but the minimum width is worked out each time, as names
  // differ in length.
  if (userButton_->label() != label) userButton_->setLabel(label);
  fitLabel(userButton_);
}

void CashDrawerScreen::openUserMenu() {
  // Made afresh at each opening, so it lists the users of the present state, and deleted when it
  // closes.
  auto* menu = new QMenu(userButton_);
  menu->setObjectName(QStringLiteral("cashUserMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QAction* all = menu->addAction(translate("cashAllUsers"));
  // An empty id stands for all users and is turned into nullopt when the choice is handed on; each
  // other entry carries its user's id.
  all->setData(QString());
  for (const auto& u : notifier_->state().users) menu->addAction(u.name)->setData(u.id);
  // The choice reloads after the menu closed.
  connect(menu, &QMenu::triggered, this, [this](QAction* a) {
    // The id is copied out now, because the action belongs to the menu and may be gone when the
    // queued call runs.
    const QString id = a->data().toString();
    QMetaObject::invokeMethod(
        this, [this, id] { notifier_->setUserFilter(id.isEmpty() ? std::nullopt : std::optional<QString>(id)); },
        Qt::QueuedConnection);
  });
  // Opens right below the button and returns at once; the choice comes through the triggered
  // signal.
  menu->popup(userButton_->mapToGlobal(QPoint(0, userButton_->height())));
}

// First works out what the list should show, then compares that with what it shows now, and
// remakes the rows only on a difference. Exactly one of these ends up in the list: the wait text,
// an error, an empty text or rows.
void CashDrawerScreen::applyList() {
  const CashDrawerState& s = notifier_->state();
  ListShown shown;
  shown.tab = tab_;
  // Only a load with nothing to show yet counts as waiting. During a later reload the breakdown is
  // still there, so the old rows stay in place instead of giving way to the wait text.
  shown.waiting = s.loading && !s.breakdown;
  shown.error = shown.waiting ? std::nullopt : s.error;
  // Only the rows of the open tab go into the comparison. A new count that arrives while the
  // movements are open changes s.counts but not shown, and the list is left alone.
  if (!shown.waiting && !shown.error) {
    if (tab_ == 1)
      shown.counts = s.counts;
    else
      shown.movements = s.movements;
  }
  // A reload that brought the same rows keeps them.
  if (listShown_ == shown) return;
  listShown_ = shown;
  // Cleared before the early returns below, so that a wait text, an error or an empty list leaves
  // no titles or totals of earlier rows behind.
  rowTitles_.clear();
  header_.clear();
  auto* col = static_cast<QVBoxLayout*>(list_->layout());
  // takeAt() gives the layout item to the caller, which must delete it, but not the widget inside.
  // The widget is hidden at once and deleted later, so a row that is still handling an event is
  // not destroyed under it.
  while (QLayoutItem* item = col->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  QWidget* box = list_;
  if (shown.waiting) {
    auto* wait = cashLabel(translate(QStringLiteral("pleaseWait")), box, 400, QStringLiteral("muted"));
    wait->setAlignment(Qt::AlignCenter);
    col->addWidget(wait);
    return;
  }
  if (shown.error) {
    // The error in the state is a translation key and not a finished text.
    auto* err = cashLabel(translate(*shown.error), box, 600, QStringLiteral("error"));
    err->setObjectName(QStringLiteral("cashDrawerError"));
    err->setAlignment(Qt::AlignCenter);
    col->addWidget(err);
    return;
  }
  if (tab_ == 1) {
    if (s.counts.isEmpty()) {
      auto* none = cashLabel(translate("cashNoCounts"), box, 400, QStringLiteral("muted"));
      none->setAlignment(Qt::AlignCenter);
      col->addWidget(none);
      return;
    }
    for (const CashCount& c : s.counts) {
      // One colour for the badge and the verdict, so the two cannot disagree about the result of
      // the count.
      const QColor colour = cashCountColor(c);
      QString title = translate(QStringLiteral("cashCountKind_") + c.kind);
      if (c.isAuto) title += QStringLiteral(" • ") + translate("cashAuto");
      QStringList sub{formatShortDateTime(c.createdAt)};
      const QString who = cashActorLabel(c.actor);
      if (!who.isEmpty()) sub << who;
      auto* middle = new QWidget;
      auto* mc = new QVBoxLayout(middle);
      mc->setContentsMargins(0, 0, 0, 0);
      mc->setSpacing(2);
      mc->addWidget(cashLabel(title, middle, 600));
      mc->addWidget(cashLabel(joinIsolated(sub, QStringLiteral(" • "), QGuiApplication::isRightToLeft()), middle, 400,
                              QStringLiteral("muted")));
      auto* trailing = new QWidget;
      auto* tc = new QVBoxLayout(trailing);
      tc->setContentsMargins(0, 0, 0, 0);
      auto* amount = cashLabel(formatMoney(c.counted), trailing, 800);
      amount->setAlignment(Qt::AlignTrailing);
      tc->addWidget(amount);
      auto* d = coloured(cashLabel(cashCountVerdictText(c), trailing, 600), colour);
      d->setObjectName(QStringLiteral("cashCountVerdict"));
      d->setAlignment(Qt::AlignTrailing);
      tc->addWidget(d);
      auto* row = tappableRow(roundIcon(icons::calculate, colour, nullptr), middle, trailing, box);
      row->setObjectName(QStringLiteral("cashCountTile"));
      // The count is captured by value: the notifier's list can be replaced while the row is still
      // on the page.
      connect(row, &QAbstractButton::clicked, this, [this, c] { showCashCountResult(c); });
      col->addWidget(row);
      col->addWidget(makeDivider(box));
      rowTitles_ << title;
    }
    return;
  }
  if (s.movements.isEmpty()) {
    auto* none = cashLabel(translate("cashNoMovements"), box, 400, QStringLiteral("muted"));
    none->setAlignment(Qt::AlignCenter);
    col->addWidget(none);
    return;
  }
  AmountTotal out;
  AmountTotal in;
  // Every kind other than "deposit" counts as money taken out, owner draws included. A deposit of
  // 100, a withdrawal of 30 and an owner draw of 20 give 100 in and 50 out.
  for (const Expense& e : s.movements) (e.kind == QLatin1String("deposit") ? in : out).add(e.amount);
  header_ = translate("cashWithdraw") + QStringLiteral(" −") + moneyOrTooLarge(out.value()) +
            QStringLiteral("   •   ") + translate("cashDeposit") + QStringLiteral(" +") + moneyOrTooLarge(in.value());
  auto* head = cashLabel(header_, box, 700);
  head->setObjectName(QStringLiteral("cashMovementsHeader"));
  col->addWidget(head);
  for (const Expense& e : s.movements) {
    const bool deposit = e.kind == QLatin1String("deposit");
    const QColor colour = cashMovementColor(e.kind);
    QString title = translate(cashMovementKindKey(e.kind));
    // Notes or a category made of spaces only count as missing, so they add no separator to the
    // texts.
    const QString notes = e.notes.value_or(QString()).trimmed();
    if (!notes.isEmpty()) title += QStringLiteral(" • ") + notes;
    QStringList sub{formatShortDateTime(e.createdAt)};
    const QString category = e.category.value_or(QString()).trimmed();
    if (!category.isEmpty()) sub << category;
    const QString who = cashActorLabel(e.actor);
    if (!who.isEmpty()) sub << who;
    auto* middle = new QWidget;
    auto* mc = new QVBoxLayout(middle);
    mc->setContentsMargins(0, 0, 0, 0);
    mc->setSpacing(2);
    mc->addWidget(new ElidedLabel(title, 2, 14, QFont::DemiBold, middle));
    mc->addWidget(cashLabel(joinIsolated(sub, QStringLiteral(" • "), QGuiApplication::isRightToLeft()), middle, 400,
                            QStringLiteral("muted")));
    // The sign comes from the kind and not from the amount: the dialog takes only amounts of 1 or
    // more, for both directions.
    auto* amount = coloured(
        cashLabel((deposit ? QStringLiteral("+") : QStringLiteral("−")) + formatMoney(e.amount), nullptr, 800), colour);
    auto* row =
        tappableRow(roundIcon(deposit ? icons::southEast : icons::northEast, colour, nullptr), middle, amount, box);
    row->setObjectName(QStringLiteral("cashMovementTile"));
    // The row keeps its own copy of the movement; the dialog is filled from it, and saving or
    // deleting needs it later. No kind is passed, so the dialog starts with the movement's own.
    const Expense movement = e;
    connect(row, &QAbstractButton::clicked, this, [this, movement] { openCashMovement(movement, std::nullopt); });
    col->addWidget(row);
    col->addWidget(makeDivider(box));
    rowTitles_ << title;
  }
}

QString CashDrawerScreen::summaryText() const { return summary_; }
QStringList CashDrawerScreen::rowTitles() const { return rowTitles_; }
// Empty unless movement rows are shown, so also on the counts tab.
QString CashDrawerScreen::listHeaderText() const { return header_; }

// Returns as soon as the dialog is open; the rest happens in the callback. With existing set the
// movement is edited or deleted, without it a new one is stored.
void CashDrawerScreen::openCashMovement(const std::optional<Expense>& existing, const std::optional<QString>& kind) {
  QPointer<CashDrawerScreen> self(this);
  showCashMovementDialog(this, kind, existing, [self, existing](std::optional<CashMovementResult> r) {
    // No result means the dialog was closed without saving or deleting.
    if (!r || !self) return;
    // Starts as a success, so the check at the end also holds when neither branch has run.
    Result<Unit> done = Success();
    if (r->remove && existing && existing->id) {
      done = self->notifier_->deleteMovement(*existing->id);
    } else if (!r->remove) {
      done = self->notifier_->saveMovement(r->amount, r->category, existing, r->kind, r->notes);
    }
    // Only a failure is reported here. On success the page has nothing to do itself, as it follows
    // the notifier's changed signal. This line uses nothing of the page, so it needs no second
    // look at self.
    if (done.isFailure()) showErrorSnackBar(cashFailedText(done.error()));
  });
}

void CashDrawerScreen::countNowFromDrawer() {
  QPointer<CashDrawerScreen> self(this);
  showCashCountDialog(this, std::nullopt, false, [self](std::optional<qint64> amount) {
    // No amount means the dialog was dismissed. Zero is accepted, since an empty drawer can be
    // counted too; a negative amount is ignored.
    if (!amount || *amount < 0 || !self) return;
    const auto made = self->notifier_->recordManualCount(*amount);
    // Looked at again because the page is used below and may have been closed while the count was
    // being recorded.
    if (!self) return;
    if (made.isFailure()) {
      showErrorSnackBar(cashFailedText(made.error()));
      return;
    }
    // Shows the count as the notifier returned it, not just the amount that was typed.
    self->showCashCountResult(made.data());
  });
}

// Shared by the last count's row, the rows of the counts tab and a count just made.
void CashDrawerScreen::showCashCountResult(const CashCount& count) {
  const bool owner = env_.isOwner ? env_.isOwner() : true;
  std::optional<ExpectedCashBreakdown> breakdown;
  // The expected cash is worked out for the owner only. For others, or when the answer has no
  // data, breakdown stays empty and the sheet opens without it.
  if (owner) breakdown = notifier_->expectedAtCount(count).dataOrNone();
  showCashCountResultSheet(this, count, owner, breakdown);
}

}  // namespace pos
