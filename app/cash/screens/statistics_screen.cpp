/*
 * Shows the statistics of a period as a view of figures and a view of charts, side by side on a
 * wide page and behind a switch on a narrow one. The notifier holds the state: the chips, the
 * refresh button and the switch only call it, and its changed signal leads to rebuild. That
 * changes just the fade, refills the views in place or makes the frame anew, whichever is the
 * least that will do. Filling is spread over several turns of the event loop, and fillRound_ lets
 * the turns of an older fill find out that they are outdated.
 */
#include "cash/screens/statistics_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "cash/screens/statistics_widgets.h"
#include "cash/statistics_figures.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/busy_bar.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/split_layouts.h"
#include "shell/widgets/theme_access.h"

namespace pos {

namespace {

// A debtor whose customer was deleted and whose sales kept no name.
QList<ChartDataRow> namedDebtors(QList<ChartDataRow> rows) {
  // Works on the list passed by value, so the report keeps its blank labels and can still be
  // compared with the next one as loaded.
  for (ChartDataRow& r : rows)
    if (r.label.trimmed().isEmpty()) r.label = translate("deletedCustomer");
  return rows;
}

constexpr int kChipHeight = 34;
constexpr int kGap = 12;
const QChar kMinus(0x2212);

// The sign stands in the label of a row that is subtracted; the amount beside it is passed as it
// is.
QString minus(const char* key) { return QString(kMinus) + QLatin1Char(' ') + translate(key); }
// Measured on the window and not on the widget, so the two views get the same side margin although
// one is narrower than the other.
int padding(const QWidget* w) { return isNarrowWidth(w->window()->width()) ? 10 : 18; }

// None means that there is no earlier period to compare with, which is not the same as an earlier
// figure of 0.
std::optional<qint64> prev(const std::optional<StatsSummary>& p, qint64 (StatsSummary::*f)() const) {
  if (!p) return std::nullopt;
  return ((*p).*f)();
}
// The same for a figure stored in the summary, where prev calls a method that works it out.
std::optional<qint64> prevField(const std::optional<StatsSummary>& p, qint64 StatsSummary::*f) {
  if (!p) return std::nullopt;
  return (*p).*f;
}

StatsRowSpec row(const QString& label, const QString& value) {
  StatsRowSpec r;
  r.label = label;
  r.value = value;
  return r;
}

// Reports that differ only in the instants their periods end (the same
// period loaded a moment later) show the same page.
bool showsTheSame(const StatisticsReport& a, const StatisticsReport& b) {
  // Reduces a range to what the page shows of it: nothing, all time, or the text of its days. The
  // plus tells a range with some length from one whose end is not after its start, since
  // buildFigures leaves out the comparison line for the latter even when the text is the same.
  auto text = [](const std::optional<StatsDateRange>& r) {
    if (!r) return QStringLiteral("none");
    if (!r->start || !r->end) return QStringLiteral("open");
    return statsRangeText(*r) + (*r->end > *r->start ? QStringLiteral("+") : QString());
  };
  if (text(a.range) != text(b.range) || text(a.previousRange) != text(b.previousRange)) return false;
  // The ranges are already judged by their text, so a copy takes over those of the other report;
  // the comparison then no longer stumbles over a few seconds' difference in their ends.
  StatisticsReport moved = a;
  moved.range = b.range;
  moved.previousRange = b.previousRange;
  return moved == b;
}

// The content takes the width of the viewport and scrolls only downwards. A vertical bar that
// comes or goes therefore changes the width of the content, which is what keepBarRoom deals with.
QScrollArea* scrolling(QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  return scroll;
}

}  // namespace

namespace {

// Runs an action in the turn after the watched widget is first drawn.
class AfterFirstPaint : public QObject {
 public:
  // A child of the watched widget: when that is deleted before it is drawn, the watcher goes too
  // and the action does not run. The receiver is held as a plain pointer and must outlive the
  // watched widget; here it is the screen that contains it.
  AfterFirstPaint(QWidget* watched, QObject* receiver, std::function<void()> action)
      : QObject(watched), receiver_(receiver), action_(std::move(action)) {
    watched->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The filter sees the event before the widget does, so at this point nothing is drawn yet.
    // Returning false below lets the drawing go on, and the queued call puts the action after it.
    if (event->type() == QEvent::Paint && action_) {
      watched->removeEventFilter(this);
      QMetaObject::invokeMethod(receiver_, std::move(action_), Qt::QueuedConnection);
      // A moved-from function is in no defined state, so it is emptied by hand; the test above
      // then holds for a second paint event as well.
      action_ = nullptr;
      deleteLater();
    }
    return false;
  }

 private:
  QObject* receiver_;
  std::function<void()> action_;
};

// Used for two limits: how long the remaining sections wait for a first drawing, and how long
// after them the room for the scroll bar is kept at most.
constexpr int kRestLatestMs = 200;
constexpr int kChartsAfterMs = 16;

}  // namespace

// The page's background laid over the content at 1 - kStaleOpacity: the same
// look as drawing the content at kStaleOpacity on the plain page, without
// drawing the whole content apart on each paint. Clicks go through.
class StatsFadeVeil : public QWidget {
 public:
  // A child of the content, so it is deleted with it. The event filter keeps it as large as the
  // content while that is resized; setFaded sets the size when the veil is shown.
  explicit StatsFadeVeil(QWidget* content) : QWidget(content) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    content->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parent() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return false;
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), withOpacity(activeTheme().pageBackground, 1 - StatisticsScreen::kStaleOpacity));
  }
};

// Makes the fixed parts: title row, chips and loading strip. The body stays empty here, since
// rebuild does nothing before the page is first shown. Needs a notifier in env, which the
// connection below uses at once.
StatisticsScreen::StatisticsScreen(StatisticsScreenEnv env, QWidget* parent) : QWidget(parent), env_(std::move(env)) {
  setObjectName(QStringLiteral("statisticsScreen"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* titleRow = new QHBoxLayout;
  titleRow->setContentsMargins(18, 12, 18, 6);
  auto* title = new QLabel(translate("statistics"), this);
  title->setProperty("role", "pageTitle");
  titleRow->addWidget(title, 1);
  // The desktop's pull-to-refresh: reload in place, without the waiting bar.
  auto* refresh = new RoundIconButton(icons::refresh, 20, 8, 100, this);
  refresh->setObjectName(QStringLiteral("statisticsRefresh"));
  connect(refresh, &QAbstractButton::clicked, this, [this] { env_.notifier->load(false); });
  titleRow->addWidget(refresh);
  outer->addLayout(titleRow);

  auto* chipRow = new QWidget;
  auto* chips = new QHBoxLayout(chipRow);
  chips->setContentsMargins(padding(this), 2, padding(this), 8);
  chips->setSpacing(8);
  for (StatisticsPeriod period : kAllStatisticsPeriods) {
    auto* chip =
        new AppButton(translate(("statsPeriod_" + statisticsPeriodName(period).toStdString()).c_str()), chipRow);
    chip->setObjectName(QStringLiteral("statsPeriod_") + statisticsPeriodName(period));
    chip->setFixedHeight(kChipHeight);
    chip->setRadius(kChipHeight / 2);
    if (period == StatisticsPeriod::custom) chip->setLeadingGlyph(icons::dateRange);
    // Room for the label plus its surroundings: a label 60 pixels wide gives a chip of at least
    // 100, or 124 for the custom period, which also carries a glyph. Chips that do not fit the
    // page are reached by scrolling.
    chip->setMinimumWidth(chip->fontMetrics().horizontalAdvance(chip->label()) +
                          (period == StatisticsPeriod::custom ? 64 : 40));
    connect(chip, &QAbstractButton::clicked, this, [this, period] {
      if (period == StatisticsPeriod::custom)
        pickCustomRange();
      else
        env_.notifier->selectPeriod(period);
    });
    chips->addWidget(chip);
    // Kept in the order of kAllStatisticsPeriods; refreshChips finds a chip by its position alone.
    chips_ << chip;
  }
  chips->addStretch(1);
  auto* chipScroll = new WheelHorizontalScroll(chipRow, this);
  chipScroll->setFixedHeight(kChipHeight + 14);
  outer->addWidget(chipScroll);

  // Keeps its 2 pixels when the bar inside is hidden, so the page below does not jump at the start
  // and end of a load.
  auto* strip = new QWidget(this);
  strip->setFixedHeight(2);
  auto* stripLayout = new QVBoxLayout(strip);
  stripLayout->setContentsMargins(0, 0, 0, 0);
  bar_ = new BusyBar(strip);
  bar_->setObjectName(QStringLiteral("statisticsLoading"));
  bar_->setFixedHeight(2);
  stripLayout->addWidget(bar_);
  outer->addWidget(strip);

  body_ = new QWidget(this);
  bodyLayout_ = new QVBoxLayout(body_);
  bodyLayout_->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(body_, 1);

  connect(env_.notifier, &StatisticsNotifier::changed, this, &StatisticsScreen::rebuild);
  // A first value only, as the layout has not given the page its size yet; showEvent measures
  // again before the first build.
  wide_ = width() >= kSplitWidth;
  // Every opening reloads, right after the page exists.
  QPointer<StatisticsNotifier> n(env_.notifier);
  // With the screen as its context the call is dropped when the screen is gone, and the guarded
  // pointer covers a notifier that went first.
  QTimer::singleShot(0, this, [n] {
    if (n) n->load(true);
  });
}

QString StatisticsScreen::money(qint64 amount) const { return formatMoneyForContext(this, amount); }

// Asks isHidden and not isVisible, so the answer also holds while the whole page is hidden behind
// another. A veil that belongs to replaced content does not count.
bool StatisticsScreen::showsEarlierFigures() const {
  return content_ && veil_ && veil_->parent() == content_ && !veil_->isHidden();
}

QList<StatsExpandableSection*> StatisticsScreen::sections() const { return findChildren<StatsExpandableSection*>(); }

// Opens the picker on the range chosen last. The chip's colours do not change here but follow the
// notifier's state, so closing the picker without a range leaves the period and the chips as they
// were.
void StatisticsScreen::pickCustomRange() {
  const StatisticsState& s = env_.notifier->state();
  std::optional<DayRange> initial;
  // A start without an end opens the picker on that single day.
  if (s.customStart) initial = DayRange{*s.customStart, s.customEnd ? *s.customEnd : *s.customStart};
  QPointer<StatisticsNotifier> n(env_.notifier);
  // Captures the notifier and not the screen, as the answer may come when the page is already
  // gone. An empty answer changes nothing.
  auto done = [n](std::optional<DayRange> range) {
    if (n && range) n->applyCustomRange(range->first, range->last);
  };
  // A picker given in env takes the place of the dialog and must call done itself.
  if (env_.pickRange) {
    env_.pickRange(initial, done);
    return;
  }
  showDateRangePickerDialog(QDateTime(QDate(2000, 1, 1), QTime(0, 0)), QDateTime::currentDateTime(), initial, done);
}

void StatisticsScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const bool wide = width() >= kSplitWidth;
  // Only crossing kSplitWidth needs a new frame; any other change of size is left to the layouts.
  // In rebuild the changed wide_ no longer matches shownWide_, which forces the frame to be made
  // anew.
  if (wide != wide_) {
    wide_ = wide;
    rebuild();
  }
}

// The first showing builds the page with its real width. Later ones do work only when a change
// arrived while the page was hidden, which rebuild noted in stale_.
void StatisticsScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shownOnce_) {
    if (stale_) rebuild();
    return;
  }
  shownOnce_ = true;
  wide_ = width() >= kSplitWidth;
  rebuild();
}

// Walks the periods and chips_ side by side, so both must have the same length and order. It runs
// on each rebuild that is not put off, because the period can change while the figures stay.
void StatisticsScreen::refreshChips() {
  const ColorScheme& s = schemeOf(this);
  const StatisticsPeriod current = env_.notifier->state().period;
  int i = 0;
  for (StatisticsPeriod period : kAllStatisticsPeriods) {
    AppButton* chip = chips_[i++];
    const bool selected = period == current;
    chip->setBackground(selected ? s.primary : QColor(Qt::transparent));
    chip->setTextColor(selected ? s.onPrimary : s.onSurface);
    chip->setBorderColor(selected ? s.primary : withOpacity(s.outline, 0.6));
    chip->setProperty("selected", selected);
  }
}

void StatisticsScreen::rebuild() {
  if (!shownOnce_) return;
  // A hidden page (another on top of it) is brought up to date when it shows.
  if (!isVisible()) {
    stale_ = true;
    return;
  }
  stale_ = false;
  const StatisticsState& state = env_.notifier->state();
  refreshChips();
  bar_->setVisible(state.loading);
  // The frame can stay when a report is shown and is still there, and neither the width class nor
  // the chosen view has changed. Without a report the body has to turn into the error text or
  // become empty, so that case goes on to the full rebuild.
  const bool sameFrame = content_ && state.report && shownWide_ == wide_ && shownView_ == state.view;
  if (sameFrame && shownReport_ && showsTheSame(*state.report, *shownReport_)) {
    // The same figures (a load started, or brought them again): only their
    // fade follows. Making them again held the page a few frames.
    shownReport_ = *state.report;
    setFaded(state.loading);
    return;
  }
  if (sameFrame) {
    // New figures in the same frame: the views are filled again in place,
    // the figures now and the charts in a turn of their own.
    shownReport_ = *state.report;
    setFaded(state.loading);
    fillViews();
    return;
  }
  // Ends the pending turns of an earlier fill before their views go away. fillViews counts up too,
  // but it is not reached when there is no report.
  ++fillRound_;
  shownReport_.reset();
  // takeAt hands over the layout item, which has to be deleted here, while its widget is a
  // separate object. The widget is hidden at once but deleted later, because the click that led
  // here may come from a switch button inside it.
  while (QLayoutItem* item = bodyLayout_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  // The old views exist until the event loop deletes them, so the pointers are cleared now to keep
  // later steps from reaching them.
  figures_ = charts_ = content_ = nullptr;
  figuresButton_ = chartsButton_ = nullptr;
  header_.clear();
  if (!state.report) {
    // An error is shown only when there is no report. After a failed reload with a report at hand,
    // the page keeps the figures it has.
    if (state.error) {
      const QString text = translate(*state.error);
      bodyLayout_->addWidget(new EmptyStateView(translate("failed"), text, {}, {}, body_));
    }
    return;
  }
  QWidget* content = new QWidget(body_);
  if (wide_) {
    auto* h = new QHBoxLayout(content);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    figures_ = scrolling(content);
    charts_ = scrolling(content);
    // Figures and charts share the width 2 to 1: of 1200 pixels the figures get about 800 and the
    // charts about 400.
    h->addWidget(figures_, 2);
    h->addWidget(makeDivider(content, Qt::Vertical));
    h->addWidget(charts_, 1);
  } else {
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    auto* switchRow = new QHBoxLayout;
    switchRow->setContentsMargins(padding(this), 4, padding(this), 4);
    switchRow->setSpacing(0);
    const ColorScheme& s = schemeOf(this);
    // The look of a switch button is set once, when it is made. Choosing the other view changes
    // state.view, so rebuild makes a new frame and with it new buttons in the right colours.
    auto segment = [&](StatisticsView view, char16_t glyph, const char* key) {
      const bool selected = state.view == view;
      auto* b = new AppButton(translate(key), content);
      b->setObjectName(QString::fromLatin1(key));
      b->setLeadingGlyph(selected ? icons::check : glyph);
      b->setBackground(selected ? withOpacity(s.primary, 0.18) : QColor(Qt::transparent));
      b->setTextColor(s.onSurface);
      b->setBorderColor(withOpacity(s.outline, 0.6));
      b->setRadius(kChipHeight / 2);
      b->setFixedHeight(kChipHeight);
      connect(b, &QAbstractButton::clicked, this, [this, view] { env_.notifier->setView(view); });
      switchRow->addWidget(b, 1);
      return b;
    };
    figuresButton_ = segment(StatisticsView::figures, icons::listNumbered, "statsFigures");
    chartsButton_ = segment(StatisticsView::charts, icons::pieChart, "statsCharts");
    v->addLayout(switchRow);
    // In the narrow layout one of figures_ and charts_ stays null, and the steps of fillViews have
    // to cope with that.
    if (state.view == StatisticsView::figures) {
      figures_ = scrolling(content);
      v->addWidget(figures_, 1);
    } else {
      charts_ = scrolling(content);
      v->addWidget(charts_, 1);
    }
  }
  // Figures of an earlier load (the last visit, the period before) stay in
  // view while the new ones load, faded so they are not read as current.
  content_ = content;
  // Needs content_ to be set already, since the veil is laid over it. The report is stored before
  // fillViews for the same reason: the views are built from shownReport_ and not from the
  // notifier's state.
  setFaded(state.loading);
  shownReport_ = *state.report;
  shownView_ = state.view;
  shownWide_ = wide_;
  bodyLayout_->addWidget(content);
  fillViews();
}

// Fills the scroll areas from shownReport_. On a page read from the top this takes three steps:
// the cards and first two sections now, the other sections after the first drawing, and the charts
// about 16 ms after those. The later steps run only while their round is still the current one.
void StatisticsScreen::fillViews() {
  const int round = ++fillRound_;
  if (!shownReport_) return;
  // Where each view was scrolled to stays.
  auto refill = [](QWidget* view, const std::function<QWidget*(QWidget*)>& make) {
    // A view that the current layout does not have is null here and is skipped.
    auto* area = qobject_cast<QScrollArea*>(view);
    if (!area) return;
    const int at = area->verticalScrollBar()->value();
    // takeWidget gives up ownership, so the old page has to be deleted here. It goes later and not
    // at once, as the call may come from one of its own rows.
    if (QWidget* old = area->takeWidget()) {
      old->hide();
      old->deleteLater();
    }
    area->setWidget(make(area->viewport()));
    area->verticalScrollBar()->setValue(at);
  };
  // Read from the top, the page shows its first screen first: the sections
  // below it and the charts beside it follow, each in a turn of its own once
  // the page is drawn. Making and drawing all in one turn held the window
  // longer than a frame.
  auto* figuresArea = qobject_cast<QScrollArea*>(figures_);
  sectionsAtOnce_ = figuresArea && figuresArea->verticalScrollBar()->value() == 0 ? 2 : 100;
  // With the page at the top, sections 1 and 2 are made here and the other three wait in later_.
  // Scrolled down, the limit of 100 lets all five through, because a shorter page would cut off
  // the scroll position that refill puts back. The limit goes back to 100 right after.
  refill(figures_, [this](QWidget* in) { return buildFigures(*shownReport_, in); });
  sectionsAtOnce_ = 100;
  // Sections are still to come and no bar is shown yet. Its later arrival would narrow the page
  // and lay out everything again, so its width is set aside beforehand.
  if (figuresArea && !later_.isEmpty() && !figuresArea->verticalScrollBar()->isVisibleTo(figuresArea))
    keepBarRoom(true);
  auto charts = [this, refill] { refill(charts_, [this](QWidget* in) { return buildCharts(*shownReport_, in); }); };
  // The charts view on its own has no figures to wait for, so it is filled in this turn.
  if (!figuresArea || !figuresArea->widget()) {
    charts();
    return;
  }
  auto rest = [this, round, charts] {
    // When a newer fill has begun, later_ already holds its sections and not those of this round.
    if (round != fillRound_) return;
    // The list is moved out before it is run, so later_ is already empty and nothing that happens
    // meanwhile can alter the list being walked.
    const QList<std::function<void()>> later = std::exchange(later_, {});
    for (const std::function<void()>& make : later) make();
    // Queued, so the layout of the new sections gets its turn first and the scroll range tells
    // whether the page has outgrown the view.
    QMetaObject::invokeMethod(
        this,
        [this, round] {
          if (round == fillRound_) releaseBarRoom(false);
        },
        Qt::QueuedConnection);
    // A page that stays short would wait for its bar without end; after this time it gets the
    // margin back in any case.
    QTimer::singleShot(kRestLatestMs, this, [this] { releaseBarRoom(true); });
    // The narrow layout showing figures has no charts to fill.
    if (!charts_) return;
    // A frame later: in the same turn as the drawing the sections bring.
    QTimer::singleShot(kChartsAfterMs, this, [this, round, charts] {
      if (round == fillRound_) charts();
    });
  };
  // Should no drawing come (a covered window), a timer brings the rest.
  auto once = std::make_shared<bool>(false);
  auto go = [rest, once] {
    // Both the first drawing and the timer call this. They hold the same shared flag, so whichever
    // comes first does the work and the other one returns.
    if (*once) return;
    *once = true;
    rest();
  };
  // Watches the new page itself. When a newer fill deletes that page before it is drawn, the
  // watcher goes with it.
  new AfterFirstPaint(figuresArea->widget(), this, go);
  QTimer::singleShot(kRestLatestMs, this, go);
}

// Trades the width of the scroll bar for a right margin of the same size. With a bar of 12 pixels
// and a margin of 18, the margin is 30 while the bar is held off; on release it returns to 18 and
// the bar takes the 12, so the sections keep their width throughout.
void StatisticsScreen::keepBarRoom(bool keep) {
  auto* area = qobject_cast<QScrollArea*>(figures_);
  QWidget* page = area ? area->widget() : nullptr;
  // Does nothing when the page is already in the wanted state; a second call with true would
  // otherwise add the bar's width twice. barRoomPage_ names the one page whose margin was widened.
  if (!page || !page->layout() || keep == (barRoomPage_ == page)) return;
  QMargins m = page->layout()->contentsMargins();
  const int bar = area->verticalScrollBar()->sizeHint().width();
  if (keep) {
    barRoomPage_ = page;
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m.setRight(m.right() + bar);
    page->layout()->setContentsMargins(m);
    return;
  }
  barRoomPage_ = nullptr;
  // The margin first: the bar coming in then narrows the page by what the
  // margin gave back, and its parts keep their width.
  m.setRight(m.right() - bar);
  page->layout()->setContentsMargins(m);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

// Ends what keepBarRoom(true) began, once the page needs its bar or when anyway is set. Until then
// it waits for a change of the scroll range and calls itself again.
void StatisticsScreen::releaseBarRoom(bool anyway) {
  auto* area = qobject_cast<QScrollArea*>(figures_);
  // Dropped on entry, so there is at most one watch on the range however often this is called.
  disconnect(barRangeWatch_);
  if (!area || !barRoomPage_) return;
  // The widened page has been replaced and its margin went with it. Only the policy, which belongs
  // to the area, is left to restore.
  if (barRoomPage_ != area->widget()) {
    barRoomPage_ = nullptr;
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    return;
  }
  // Until the page has grown past the view, or it never does.
  if (!anyway && area->verticalScrollBar()->maximum() == 0) {
    // A maximum of 0 means that the page still fits the view. The connection is queued because the
    // release changes margins, which should not happen in the middle of the layout that reports
    // the new range.
    barRangeWatch_ = connect(
        area->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { releaseBarRoom(false); },
        Qt::QueuedConnection);
    return;
  }
  keepBarRoom(false);
}

// Shows or hides the veil over the present content, making it on first need. Calls that change
// nothing return early, so rebuild can pass the loading state each time.
void StatisticsScreen::setFaded(bool faded) {
  if (!content_) return;
  // A veil over replaced content is deleted along with that content, so it is only forgotten here.
  if (veil_ && veil_->parent() != content_) veil_ = nullptr;
  if (faded == (veil_ && !veil_->isHidden())) return;
  // The veil exists at this point: without one, a call with false has already returned above.
  if (!faded) {
    veil_->hide();
    return;
  }
  if (!veil_) veil_ = new StatsFadeVeil(content_);
  veil_->setGeometry(content_->rect());
  // Lifted above the scroll areas, its siblings in the content. Refilling changes only what is
  // inside those areas, so the veil stays on top.
  veil_->raise();
  veil_->show();
}

// Builds the page of figures: header, four cards and five sections. Besides the returned page,
// which refill hands to the scroll area, it sets header_ and leaves the sections beyond
// sectionsAtOnce_ in later_ for fillViews to make.
QWidget* StatisticsScreen::buildFigures(const StatisticsReport& report, QWidget* parent) {
  auto* page = new QWidget(parent);
  page->setObjectName(QStringLiteral("statsFiguresView"));
  auto* v = new QVBoxLayout(page);
  const int pad = padding(this);
  v->setContentsMargins(pad, 8, pad, 24);
  v->setSpacing(kGap);
  const StatsSummary& S = report.summary;
  const std::optional<StatsSummary>& P = report.previousSummary;
  const StatsSnapshot& N = report.snapshot;
  const StatsCharts& C = report.charts;
  const ColorScheme& scheme = schemeOf(this);

  // Header.
  auto* header = new QWidget(page);
  auto* hl = new QHBoxLayout(header);
  hl->setContentsMargins(0, 0, 0, 0);
  hl->setSpacing(8);
  // One open end is enough to count as all time, and then no comparison is written either.
  if (!report.range.start || !report.range.end) {
    header_ = translate("statsAllTime");
    auto* l = new QLabel(header_, header);
    setTone(l, QStringLiteral("muted"));
    hl->addWidget(l);
  } else {
    header_ = statsRangeText(report.range);
    auto* l = new QLabel(header_, header);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    hl->addWidget(l);
    // The comparison needs an earlier range of some length; one that ends where it starts has
    // nothing to compare with. showsTheSame relies on this same condition.
    if (report.previousRange && report.previousRange->start && report.previousRange->end &&
        *report.previousRange->end > *report.previousRange->start) {
      const QString compared = translate("statsComparedTo") + QLatin1Char(' ') + statsRangeText(*report.previousRange);
      header_ += QLatin1Char('\n') + compared;
      auto* c = new QLabel(compared, header);
      setTone(c, QStringLiteral("muted"));
      c->setWordWrap(true);
      hl->addWidget(c, 1);
    }
  }
  hl->addStretch(1);
  v->addWidget(header);

  const qint64 net = S.netSales();
  v->addWidget(new StatsKpiCards(
      {StatsKpi{translate("statsNetSales"), net, prev(P, &StatsSummary::netSales), icons::pointOfSale},
       StatsKpi{translate("statsGrossProfit"), S.grossProfit(), prev(P, &StatsSummary::grossProfit), icons::trendingUp},
       StatsKpi{translate("statsNetProfit"), S.netProfit(), prev(P, &StatsSummary::netProfit), icons::savings},
       StatsKpi{translate("statsRetained"), S.retained(), prev(P, &StatsSummary::retained), icons::storefront}},
      page));

  int sections = 0;
  // Sections left over from an earlier build belong to the layout of that build and must not be
  // made on this page.
  later_.clear();
  // Guards the layout v as well, which is owned by the page and deleted with it.
  QPointer<QWidget> into(page);
  auto addSection = [&](const QString& title, char16_t icon, const QString& hint, const QList<StatsTileSpec>& tiles,
                        const QList<StatsRowSpec>& rows) {
    // May run after this method has returned, so it copies the title, tiles and rows. Whether the
    // section is open is read from expanded_ only when it is made; that set is keyed by the title
    // and carries the open sections over from one fill to the next.
    auto make = [this, into, v, title, icon, hint, tiles, rows] {
      if (!into) return;
      auto* section = new StatsExpandableSection(title, icon, hint, tiles, rows, expanded_.contains(title), into);
      connect(section, &StatsExpandableSection::expandedChanged, this, [this, title](bool on) {
        if (on)
          expanded_.insert(title);
        else
          expanded_.remove(title);
      });
      // Before the closing stretch; shown now, not in a turn of its own.
      v->insertWidget(v->count() - 1, section);
      // A child added to a page already on screen stays hidden until it is shown.
      if (into->isVisible()) section->show();
    };
    // Below the first screen: made a turn after the page is drawn.
    if (sections++ >= sectionsAtOnce_)
      later_ << make;
    else
      make();
  };
  // Has to be in place before the first section, as each one is inserted just before the last
  // item. Header, cards and stretch make 3 items, so the first section goes in at index 2 and the
  // next at 3.
  v->addStretch(1);
  // The handler guards against a screen that is gone, and a tap does nothing when env has no
  // openProduct.
  auto tapProduct = [this](qint64 id) -> std::function<void()> {
    QPointer<StatisticsScreen> self(this);
    return [self, id] {
      if (self && self->env_.openProduct) self->env_.openProduct(id);
    };
  };

  // Sales.
  {
    const std::optional<qint64> prevAvg = P ? std::optional<qint64>(P->averageReceipt()) : std::nullopt;
    QList<StatsTileSpec> tiles{
        {translate("statsNetSales"), money(net), net, prev(P, &StatsSummary::netSales), true, false},
        {translate("statsReceipts"), QString::number(S.receipts), S.receipts, prevField(P, &StatsSummary::receipts),
         true, false},
        {translate("statsAverageReceipt"), money(S.averageReceipt()), S.averageReceipt(), prevAvg, true, false}};
    QList<StatsRowSpec> rows;
    rows << row(translate("statsGrossSales"), money(S.grossSales));
    StatsRowSpec returns =
        row(minus("statsReturns") + QStringLiteral(" (") + QString::number(S.returnsCount) + QLatin1Char(')'),
            money(S.returnsTotal));
    returns.current = S.returnsTotal;
    returns.previous = prevField(P, &StatsSummary::returnsTotal);
    // More returns than before are no gain, so a rise must not be marked as one; store expenses
    // below are treated the same way.
    returns.upIsGood = false;
    rows << returns;
    StatsRowSpec netRow = row(translate("statsNetSales"), money(net));
    netRow.total = true;
    rows << netRow;
    StatsRowSpec units = row(translate("statsUnitsSold"), QString::number(S.unitsSold));
    units.current = S.unitsSold;
    units.previous = prevField(P, &StatsSummary::unitsSold);
    rows << units;
    rows << StatsRowSpec::subheading(translate("statsPayment"));
    rows << row(translate("statsCash"), money(S.cash)) << row(translate("statsBank"), money(S.bank));
    StatsRowSpec debt = row(translate("statsLeftAsDebt"), money(S.debt));
    // A debt of 0 is shown plainly; only an amount above it stands out.
    debt.danger = S.debt > 0;
    rows << debt;
    rows << StatsRowSpec::subheading(translate("statsSaleTypes"));
    rows << row(translate("statsRetail"), money(S.retailSales))
         << row(translate("statsWholesale"), money(S.wholesaleSales));
    if (!C.bySeller.isEmpty()) {
      rows << StatsRowSpec::subheading(translate("statsBySeller"));
      // A seller without a name gets a general label. The number in brackets is the seller's
      // count, and the value is the amount.
      for (const ChartDataRow& seller : C.bySeller)
        rows << row((seller.label.isEmpty() ? translate("statsUnknownSeller") : seller.label) + QStringLiteral("  (") +
                        QString::number(seller.count) + QLatin1Char(')'),
                    money(seller.amount));
    }
    addSection(translate("statsSales"), icons::pointOfSale, {}, tiles, rows);
  }
  // Profit.
  {
    QString grossLabel = translate("statsGrossProfit");
    // Without a margin the label carries no percentage. This label is for the tile only; the row
    // further down uses the plain one.
    if (const auto margin = S.grossMarginPercent())
      grossLabel += QStringLiteral(" (") + percentText(*margin) + QStringLiteral(" %)");
    const qint64 retained = S.retained();
    // The tile for the retained amount passes no numbers to compare, since the card at the top of
    // the page already compares it.
    QList<StatsTileSpec> tiles{
        {grossLabel, money(S.grossProfit()), S.grossProfit(), prev(P, &StatsSummary::grossProfit), true, false},
        {translate("statsNetProfit"), money(S.netProfit()), S.netProfit(), prev(P, &StatsSummary::netProfit), true,
         false},
        {translate("statsRetained"), money(retained), std::nullopt, std::nullopt, true, retained < 0}};
    QList<StatsRowSpec> rows;
    // The rows read downwards as a calculation: what is taken off carries a minus in its label,
    // and the total after it shows what remains. Changing their order would break that reading.
    rows << row(translate("statsNetSales"), money(net)) << row(minus("statsCostOfSales"), money(S.costOfSales));
    StatsRowSpec gross = row(translate("statsGrossProfit"), money(S.grossProfit()));
    gross.total = true;
    rows << gross;
    StatsRowSpec expenses = row(minus("statsStoreExpenses"), money(S.storeExpenses));
    expenses.current = S.storeExpenses;
    expenses.previous = prevField(P, &StatsSummary::storeExpenses);
    expenses.upIsGood = false;
    rows << expenses;
    const auto& cats = S.expensesByCategory;
    // The breakdown appears only when it adds something. A single category without a name would
    // just repeat the expenses row above it.
    if (cats.size() >= 2 || (cats.size() == 1 && !cats.firstKey().isEmpty())) {
      QList<QPair<QString, qint64>> sorted;
      for (auto it = cats.begin(); it != cats.end(); ++it) sorted << qMakePair(it.key(), it.value());
      // The largest total comes first. The map is walked in the order of its keys and the sort is
      // stable, so equal totals stay in name order: 300, 500, 300 becomes 500 and then both 300s
      // as they were.
      std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
      for (const auto& [name, total] : sorted) {
        StatsRowSpec c = row(name.isEmpty() ? translate("statsNoCategory") : name, money(total));
        c.indented = true;
        rows << c;
      }
    }
    StatsRowSpec netProfit = row(translate("statsNetProfit"), money(S.netProfit()));
    netProfit.total = true;
    rows << netProfit << row(minus("statsOwnerDraws"), money(S.ownerDraws));
    StatsRowSpec kept = row(translate("statsRetained"), money(retained));
    kept.total = true;
    kept.danger = retained < 0;
    rows << kept;
    if (retained < 0) rows << StatsRowSpec::hint(translate("statsRetainedNegative"));
    addSection(translate("statsProfit"), icons::trendingUp, {}, tiles, rows);
  }
  // Stock.
  {
    // These figures come from the snapshot and not from the summary of the period, so the tiles
    // pass nothing to compare with.
    QList<StatsTileSpec> tiles{{translate("statsProducts"), QString::number(N.productCount), {}, {}, true, false},
                               {translate("statsStockCost"), money(N.stockCost), {}, {}, true, false},
                               {translate("statsStockWholesale"), money(N.stockWholesale), {}, {}, true, false},
                               {translate("statsStockRetail"), money(N.stockRetail), {}, {}, true, false}};
    QList<StatsRowSpec> rows;
    rows << row(translate("statsStockUnits"), QString::number(N.stockUnits));
    StatsRowSpec out = row(translate("statsOutOfStock"), QString::number(N.outOfStockCount));
    out.danger = N.outOfStockCount > 0;
    StatsRowSpec low = row(translate("statsLowStock"), QString::number(N.lowStockCount));
    low.danger = N.lowStockCount > 0;
    rows << out << low;
    if (!C.topSold.isEmpty()) {
      rows << StatsRowSpec::subheading(translate("statsTopSold"));
      for (const ProductSalesRow& p : C.topSold) {
        StatsRowSpec r =
            row(p.name + QStringLiteral("  ") + QChar(0x00D7) + QString::number(p.quantity), money(p.amount));
        r.onTap = tapProduct(p.id);
        rows << r;
      }
    }
    if (!C.leastSold.isEmpty()) {
      rows << StatsRowSpec::subheading(translate("statsLeastSold"))
           << StatsRowSpec::hint(translate("statsLeastSoldHint"));
      for (const ProductSalesRow& p : C.leastSold) {
        // Here the value is the stock still there and the sold quantity moves into the label,
        // while the list of top sellers above shows the amount as its value.
        StatsRowSpec r = row(p.name + QStringLiteral("  (") + translate("statsSold") + QLatin1Char(' ') +
                                 QString::number(p.quantity) + QLatin1Char(')'),
                             translate("statsInStock") + QLatin1Char(' ') + QString::number(p.stock));
        r.onTap = tapProduct(p.id);
        rows << r;
      }
    }
    // Adds to rows directly, so the order of the two calls below is the order on the page. An
    // empty list leaves out its heading as well.
    auto stockList = [&](const char* key, const QList<ProductSalesRow>& list) {
      if (list.isEmpty()) return;
      rows << StatsRowSpec::subheading(translate(key));
      for (const ProductSalesRow& p : list) {
        StatsRowSpec r = row(p.name, QString::number(p.stock));
        r.danger = true;
        r.onTap = tapProduct(p.id);
        rows << r;
      }
    };
    stockList("statsLowStock", N.lowStock);
    stockList("statsOutOfStock", N.outOfStock);
    addSection(translate("statsStock"), icons::inventory, translate("statsStockHint"), tiles, rows);
  }
  // Debts.
  {
    QList<StatsTileSpec> tiles{
        {translate("statsCustomersDebt") + QStringLiteral(" (") + QString::number(N.debtorsCount) + QLatin1Char(')'),
         money(N.customersDebt),
         {},
         {},
         true,
         N.customersDebt > 0},
        {translate("statsSuppliersDebt"), money(N.suppliersDebt), {}, {}, true, N.suppliersDebt > 0}};
    QList<StatsRowSpec> rows;
    if (!N.topDebtors.isEmpty()) {
      rows << StatsRowSpec::subheading(translate("statsTopDebtors"));
      for (const ChartDataRow& d : namedDebtors(N.topDebtors)) rows << row(d.label, money(d.amount));
    }
    StatsRowSpec credit = row(translate("statsCustomersCredit"), money(N.customersCredit));
    // The line sets the credit apart from the debtors listed above, so it is not read as one of
    // them.
    credit.ruleAbove = true;
    rows << credit;
    if (!N.topSuppliersOwed.isEmpty()) {
      rows << StatsRowSpec::subheading(translate("statsSuppliersOwed"));
      for (const ChartDataRow& d : N.topSuppliersOwed) rows << row(d.label, money(d.amount));
    }
    StatsRowSpec supplierCredit = row(translate("statsSuppliersCredit"), money(N.suppliersCredit));
    supplierCredit.ruleAbove = true;
    rows << supplierCredit;
    addSection(translate("statsDebts"), icons::wallet, translate("statsNowHint"), tiles, rows);
  }
  // Purchases.
  {
    const qint64 netPurchases = S.netPurchases();
    QList<StatsTileSpec> tiles{{translate("statsNetPurchases"), money(netPurchases), netPurchases,
                                prev(P, &StatsSummary::netPurchases), false, false},
                               {translate("statsSupplierPaid"), money(S.paidToSuppliers), {}, {}, true, false}};
    QList<StatsRowSpec> rows;
    rows << row(translate("statsPurchasesTotal") + QStringLiteral(" (") + QString::number(S.purchasesCount) +
                    QLatin1Char(')'),
                money(S.purchasesBought))
         << row(minus("supplierReturns"), money(S.purchasesReturned));
    StatsRowSpec netRow = row(translate("statsNetPurchases"), money(netPurchases));
    netRow.total = true;
    rows << netRow;
    if (!C.topPurchased.isEmpty()) {
      rows << StatsRowSpec::subheading(translate("statsTopPurchased"));
      for (const ProductSalesRow& p : C.topPurchased) {
        StatsRowSpec r =
            row(p.name + QStringLiteral("  ") + QChar(0x00D7) + QString::number(p.quantity), money(p.amount));
        r.onTap = tapProduct(p.id);
        rows << r;
      }
    }
    addSection(translate("statsPurchases"), icons::shoppingCart, {}, tiles, rows);
  }
  Q_UNUSED(scheme);
  return page;
}

// Builds the page of charts: the trend, the parts of the stock's value, the largest debtors and
// the top purchases. It is made in one go and keeps nothing in the screen, so refill can call it
// whenever the figures change.
QWidget* StatisticsScreen::buildCharts(const StatisticsReport& report, QWidget* parent) {
  auto* page = new QWidget(parent);
  page->setObjectName(QStringLiteral("statsChartsView"));
  auto* v = new QVBoxLayout(page);
  const int pad = padding(this);
  v->setContentsMargins(pad, 8, pad, 24);
  v->setSpacing(kGap);
  const StatsSnapshot& N = report.snapshot;
  const StatsCharts& C = report.charts;
  const ColorScheme& s = schemeOf(this);

  v->addWidget(new StatsChartCard(translate(C.monthly ? "statsTrendMonthly" : "statsTrendDaily"), icons::barChart,
                                  new StatsTrendChart(C.trend, C.monthly, page), page));

  {
    auto* box = new QWidget(page);
    auto* bv = new QVBoxLayout(box);
    bv->setContentsMargins(0, 0, 0, 0);
    // Splits the retail value of the stock into three parts that add up to it. With a cost of 600,
    // a wholesale value of 750 and a retail value of 1000, the margin is 150 and the extra 250;
    // 600, 150 and 250 make the 1000 written in the middle.
    const qint64 margin = statsSub(N.stockWholesale, N.stockCost);
    const qint64 extra = statsSub(N.stockRetail, N.stockWholesale);
    bv->addWidget(new StatsDonut({{static_cast<double>(N.stockCost), s.primary},
                                  {static_cast<double>(margin), chartColors::margin},
                                  {static_cast<double>(extra), chartColors::extra}},
                                 money(N.stockRetail), translate("statsStockRetail"), box),
                  0, Qt::AlignHCenter);
    bv->addWidget(makeLegendLine(s.primary, translate("statsStockCost"), money(N.stockCost), box));
    bv->addWidget(makeLegendLine(chartColors::margin, translate("statsWholesaleMargin"), money(margin), box));
    bv->addWidget(makeLegendLine(chartColors::extra, translate("statsRetailExtra"), money(extra), box));
    bv->addWidget(makeDivider(box));
    // These two lines are sums of the parts above and have no segment of their own, so they are
    // given an invalid colour.
    bv->addWidget(makeLegendLine(QColor(), translate("statsStockWholesale"), money(N.stockWholesale), box));
    bv->addWidget(makeLegendLine(QColor(), translate("statsStockRetail"), money(N.stockRetail), box));
    v->addWidget(new StatsChartCard(translate("statsStockChart"), icons::donut, box, page));
  }

  // At most five debtors; mid gives a shorter list as it is.
  v->addWidget(new StatsChartCard(translate("statsTopDebtorsChart"), icons::people,
                                  new StatsBars(namedDebtors(N.topDebtors.mid(0, 5)), s.error, page), page));

  {
    // The whole that the shares refer to: listed purchases of 500 and 300 with 200 for the others
    // give 1000, and the 500 is then measured against that.
    qint64 total = C.othersPurchased;
    for (const ProductSalesRow& p : C.topPurchased) total = statsAdd(total, p.amount);
    QWidget* content = nullptr;
    // Nothing was purchased, so there is neither a ring to draw nor a whole to take shares of.
    if (total == 0) {
      content = makeStatsNoData(60, page);
    } else {
      content = new QWidget(page);
      auto* cv = new QVBoxLayout(content);
      cv->setContentsMargins(0, 0, 0, 0);
      QList<DonutSegment> segments;
      // The position in the list picks the colour, here and again in the legend below, so both
      // loops must walk the list in the same order.
      for (int i = 0; i < C.topPurchased.size(); ++i)
        segments << DonutSegment{static_cast<double>(C.topPurchased[i].amount), chartColors::series(i)};
      // The same test guards the legend line for the others, so the ring and the legend show them
      // together or not at all.
      if (C.othersPurchased > 0) segments << DonutSegment{static_cast<double>(C.othersPurchased), chartColors::others};
      cv->addWidget(new StatsDonut(segments, money(total), translate("statsNetPurchases"), content), 0,
                    Qt::AlignHCenter);
      for (int i = 0; i < C.topPurchased.size(); ++i)
        cv->addWidget(makeLegendLine(chartColors::series(i), C.topPurchased[i].name,
                                     shareText(C.topPurchased[i].amount, total), content));
      if (C.othersPurchased > 0)
        cv->addWidget(makeLegendLine(chartColors::others, translate("statsOthers"), shareText(C.othersPurchased, total),
                                     content));
    }
    v->addWidget(new StatsChartCard(translate("statsTopPurchasedChart"), icons::pieChart, content, page));
  }
  v->addStretch(1);
  return page;
}

}  // namespace pos
