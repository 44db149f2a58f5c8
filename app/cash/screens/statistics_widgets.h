#pragma once
// The display pieces of the statistics page: key figure cards, expandable
// sections with tiles and rows, change badges, chart cards, legend lines,
// the ring chart, the trend bars and the horizontal bars. They read no holder,
// only what they are given and the theme.

#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "cash/statistics_figures.h"
#include "cash/statistics_report.h"

class QGridLayout;
class QLabel;
class QVBoxLayout;

namespace pos {

class AppButton;
class StatsKeptPicture;

// Glyphs of the page that the shared icon set does not name.
class StatsChangeBadge : public QWidget {
  Q_OBJECT
 public:
  StatsChangeBadge(const ChangeBadge& badge, QWidget* parent = nullptr);
  QString text() const { return badge_.text; }
  QColor color() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ChangeBadge badge_;
};
// The badge widget, or null when there is nothing to show.
StatsChangeBadge* makeChangeBadge(qint64 current, std::optional<qint64> previous, bool upIsGood,
                                  QWidget* parent = nullptr);

struct StatsKpi {
  QString label;
  qint64 value = 0;
  std::optional<qint64> previous;
  char16_t icon = 0;
};

// The key figure cards painted as one widget, 2 or 4 to a row: each its
// icon, its label on up to two lines, its value (shrunk to fit) and its
// change badge. Nothing on them is clicked.
class StatsKpiCards : public QWidget {
  Q_OBJECT
 public:
  StatsKpiCards(const QList<StatsKpi>& cards, QWidget* parent = nullptr);
  int columns() const { return columns_; }
  int count() const { return static_cast<int>(cards_.size()); }
  // A card's label, value and badge text (empty without one).
  QStringList cardTexts(int index) const;
  // Where a card is painted, in this widget.
  QRect cardRect(int index) const;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  struct Card {
    QString label, value;
    std::optional<ChangeBadge> badge;
    char16_t icon = 0;
    bool negative = false;
  };
  // The cards' places at a width, left to right (mirrored when painted).
  struct Layout {
    QList<QRect> cards;
    QList<int> labelHeights;
    int height = 0;
  };
  const Layout& layoutAt(int width) const;
  // A label's lines at a width, the second cut when the text goes on.
  QStringList labelLines(int index, int width) const;
  int cardHeight(int index, int width) const;
  QFont labelFont() const;
  QFont valueFont(int pixelSize) const;
  QFont badgeFont() const;
  void forget();
  QList<Card> cards_;
  QColor fill_;
  int columns_ = 2;
  mutable QList<QHash<int, QStringList>> lines_;
  mutable QHash<int, Layout> layouts_;
  mutable QList<int> valueAdvance_;  // at the full size; -1: not measured
  StatsKeptPicture* picture_;
};

struct StatsTileSpec {
  QString label;
  QString value;
  std::optional<qint64> current;
  std::optional<qint64> previous;
  bool upIsGood = true;
  bool danger = false;
};

struct StatsRowSpec {
  StatsRowKind kind = StatsRowKind::value;
  QString label;
  QString value;
  std::optional<qint64> current;
  std::optional<qint64> previous;
  bool upIsGood = true;
  bool bold = false;
  bool total = false;
  bool danger = false;
  bool indented = false;
  bool ruleAbove = false;  // a thin rule without bold (credit lines)
  std::function<void()> onTap;

  static StatsRowSpec subheading(const QString& text) {
    StatsRowSpec r;
    r.kind = StatsRowKind::subheading;
    r.label = text;
    return r;
  }
  static StatsRowSpec hint(const QString& text) {
    StatsRowSpec r;
    r.kind = StatsRowKind::hint;
    r.label = text;
    return r;
  }
};

// One value row (label, badge, value, open icon), painted as one widget;
// taps run onTap.
class StatsValueRow : public QWidget {
  Q_OBJECT
 public:
  StatsValueRow(const StatsRowSpec& spec, bool striped, QWidget* parent = nullptr);
  QString label() const { return spec_.label; }
  QString value() const { return spec_.value; }
  // The change badge's text; empty without one.
  QString badgeText() const { return badge_ ? badge_->text : QString(); }
  bool striped() const { return striped_; }
  bool tappable() const { return static_cast<bool>(spec_.onTap); }
  // Runs the tap action (the same as a click).
  void tap();
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // The parts' places at a width, left to right (mirrored when painted in RTL).
  struct Parts {
    QRect label, badge, value, open;
    int height = 0;
  };
  const Parts& partsAt(int width) const;
  QFont textFont() const;
  QFont badgeFont() const;
  StatsRowSpec spec_;
  std::optional<ChangeBadge> badge_;
  bool striped_;
  // The texts' widths on one line (-1: not measured in this font yet).
  mutable int labelAdvance_ = -1, valueAdvance_ = -1, badgeAdvance_ = -1;
  mutable int labelLine_ = 0, valueLine_ = 0;  // their heights on one line
  mutable QHash<int, Parts> parts_;
  StatsKeptPicture* picture_;
};

class StatsExpandableSection : public QWidget {
  Q_OBJECT
 public:
  StatsExpandableSection(const QString& title, char16_t icon, const QString& hint, const QList<StatsTileSpec>& tiles,
                         const QList<StatsRowSpec>& rows, bool expanded = false, QWidget* parent = nullptr);
  QString title() const { return title_; }
  bool isExpanded() const { return expanded_; }
  void setExpanded(bool expanded);
  AppButton* moreButton() const { return more_; }
  int tileColumns() const { return tileColumns_; }
  // The value rows (made on the first opening of the details, or here).
  QList<StatsValueRow*> valueRows();
  // Labels of the rows in order (sub-headings and hints included).
  QStringList rowLabels() const;
  QStringList tileTexts() const;

 signals:
  void expandedChanged(bool expanded);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void placeTiles(int columns);
  void makeDetails();
  QString title_;
  QList<StatsRowSpec> rows_;
  QList<QWidget*> tiles_;
  QStringList tileTexts_;
  QStringList rowLabels_;
  QGridLayout* tileGrid_;
  QWidget* details_ = nullptr;
  AppButton* more_ = nullptr;
  QList<StatsValueRow*> valueRows_;
  bool expanded_ = false;
  int tileColumns_ = 0;
  StatsKeptPicture* picture_;
};

class StatsChartCard : public QWidget {
  Q_OBJECT
 public:
  StatsChartCard(const QString& title, char16_t icon, QWidget* chart, QWidget* parent = nullptr);
  QString title() const { return title_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString title_;
  StatsKeptPicture* picture_;
};

// A dot (invalid colour: none), the label and the value in bold.
QWidget* makeLegendLine(const QColor& color, const QString& label, const QString& value, QWidget* parent = nullptr);

struct DonutSegment {
  double value = 0;
  QColor color;
};
struct DonutArc {
  double start = 0;  // radians, clockwise from twelve o'clock
  double sweep = 0;
  QColor color;
};
// The arcs the ring draws: segments above 0 share the circle, 0.012 apart.
QList<DonutArc> donutArcs(const QList<DonutSegment>& segments);

class StatsDonut : public QWidget {
  Q_OBJECT
 public:
  StatsDonut(const QList<DonutSegment>& segments, const QString& valueText, const QString& caption,
             QWidget* parent = nullptr);
  QList<DonutArc> arcs() const { return donutArcs(segments_); }
  QSize sizeHint() const override { return {170, 170}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QList<DonutSegment> segments_;
  QString value_, caption_;
  StatsKeptPicture* picture_;
};

class StatsTrendChart : public QWidget {
  Q_OBJECT
 public:
  StatsTrendChart(const QList<TrendPoint>& points, bool monthly, QWidget* parent = nullptr);
  bool showsNoData() const { return noData_; }

 private:
  bool noData_ = false;
};

// The bar area of the trend chart (always left to right).
class TrendBarsView : public QWidget {
  Q_OBJECT
 public:
  TrendBarsView(const QList<TrendPoint>& points, bool monthly, QWidget* parent = nullptr);
  // Bar width and label step at a painted width (tests).
  static double barWidth(double width, int count);
  static int labelStep(double width, int count);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QList<TrendPoint> points_;
  bool monthly_;
  StatsKeptPicture* picture_;
};

// Labelled bars painted as one widget, the bar filled from the start side.
class StatsBars : public QWidget {
  Q_OBJECT
 public:
  StatsBars(const QList<ChartDataRow>& rows, const QColor& barColor, QWidget* parent = nullptr);
  // Each bar's label and value, in order.
  QStringList texts() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return !bars_.isEmpty(); }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  struct Bar {
    QString label, value;
    double fraction = 0;                       // of the longest bar, for drawing only
    int labelAdvance = -1, valueAdvance = -1;  // on one line; -1: not measured yet
    int labelLine = 0, valueLine = 0;
  };
  void measure() const;
  static constexpr int kGap = 6, kTrack = 8;
  QFont labelFont() const;
  QFont valueFont() const;
  QList<int> lineHeights(int width) const;
  mutable QList<Bar> bars_;
  QColor barColor_;
  mutable QHash<int, QList<int>> lines_;
  StatsKeptPicture* picture_ = nullptr;
};

// The "statsNoData" text centred in a box of the given height.
QWidget* makeStatsNoData(int height, QWidget* parent = nullptr);

}  // namespace pos
