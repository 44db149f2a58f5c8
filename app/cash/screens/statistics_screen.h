#pragma once
// The page of "/statistics": the period chips, a thin waiting bar, and the
// figures (key figures and five sections) and the charts of the report held
// by StatisticsNotifier. From 1000 wide both views stand side by side (two
// thirds and one third); narrower, a switch chooses one. Every opening
// reloads; the old report stays on screen meanwhile, faded.

#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>

#include "cash/statistics_notifier.h"
#include "shell/widgets/date_range_picker.h"

class QProgressBar;
class QScrollArea;
class QVBoxLayout;

namespace pos {

class AppButton;
class StatsExpandableSection;
class StatsFadeVeil;

struct StatisticsScreenEnv {
  StatisticsNotifier* notifier = nullptr;
  // Opens the product's page on top of this one.
  std::function<void(qint64 productId)> openProduct;
  // Asks for a range of days; none: the shared date-range dialog.
  std::function<void(const std::optional<DayRange>& initial, std::function<void(std::optional<DayRange>)> done)>
      pickRange;
};

class StatisticsScreen : public QWidget {
  Q_OBJECT
 public:
  explicit StatisticsScreen(StatisticsScreenEnv env, QWidget* parent = nullptr);

  StatisticsNotifier& notifier() { return *env_.notifier; }
  // The period chips in the order of the periods.
  QList<AppButton*> periodChips() const { return chips_; }
  // The view switch's buttons (null while both views are shown).
  AppButton* figuresButton() const { return figuresButton_; }
  AppButton* chartsButton() const { return chartsButton_; }
  QWidget* figuresView() const { return figures_; }
  QWidget* chartsView() const { return charts_; }
  QProgressBar* loadingBar() const { return bar_; }
  // The report on screen is an earlier one, faded while the new one loads.
  bool showsEarlierFigures() const;
  static constexpr qreal kStaleOpacity = 0.4;
  QList<StatsExpandableSection*> sections() const;
  QString headerText() const { return header_; }
  // Runs the custom chip: the range picker, then the reload.
  void pickCustomRange();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void rebuild();
  // Makes the views' content from the report on screen, each view made
  // inside its scroll area (already in the window: made apart and moved in,
  // each widget was styled twice).
  void fillViews();
  void refreshChips();
  void setFaded(bool faded);
  // While the sections below the first screen are still to come, the
  // figures keep the room of the scroll bar at their end: the bar coming in
  // with them narrowed the page, and all of it was laid out and drawn again.
  void keepBarRoom(bool keep);
  void releaseBarRoom(bool anyway);
  QWidget* buildFigures(const StatisticsReport& report, QWidget* parent);
  QWidget* buildCharts(const StatisticsReport& report, QWidget* parent);
  QString money(qint64 amount) const;

  StatisticsScreenEnv env_;
  QList<AppButton*> chips_;
  QProgressBar* bar_;
  QWidget* body_ = nullptr;
  QVBoxLayout* bodyLayout_;
  QWidget* figures_ = nullptr;
  QWidget* charts_ = nullptr;
  QWidget* content_ = nullptr;
  // The fade over content_ while its figures are an earlier load's.
  QPointer<QWidget> veil_;
  AppButton* figuresButton_ = nullptr;
  AppButton* chartsButton_ = nullptr;
  QSet<QString> expanded_;
  QString header_;
  bool wide_ = false;
  // The figures are made once the page is shown: made before, while the
  // page was not yet in its window, each of their widgets was styled twice.
  bool shownOnce_ = false;
  // The holder changed while the page was hidden.
  bool stale_ = false;
  // What the content on screen was made from.
  std::optional<StatisticsReport> shownReport_;
  StatisticsView shownView_ = StatisticsView::figures;
  bool shownWide_ = false;
  // Numbers the fillings, so that a late turn of an older one is dropped.
  int fillRound_ = 0;
  // The sections made at once; the others are made by later_.
  int sectionsAtOnce_ = 100;
  QList<std::function<void()>> later_;
  QPointer<QWidget> barRoomPage_;
  QMetaObject::Connection barRangeWatch_;
};

}  // namespace pos
