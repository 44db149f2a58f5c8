#include "cash/screens/statistics_widgets.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

#include "shell/format/date_money_text.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/elided_label.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/theme_access.h"

namespace pos {

namespace {

constexpr int kSmallText = 12;
constexpr int kBodyText = 14;
constexpr int kBigValue = 20;
constexpr int kCardRadius = 12;
constexpr int kKpiGap = 10;
constexpr int kTileGap = 8;
constexpr int kRowsWidth = 520;
constexpr double kPi = 3.14159265358979323846;

QColor surfaceHighest(const QWidget* w) {
  const ColorScheme& s = schemeOf(w);
  return s.surfaceContainerHighest.isValid() ? s.surfaceContainerHighest : s.surface;
}

QLabel* textLabel(const QString& text, int pixelSize, bool bold, const QColor& color, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  QFont f = l->font();
  f.setPixelSize(pixelSize);
  f.setBold(bold);
  l->setFont(f);
  l->setWordWrap(true);
  // A wrapping label's own minimum assumes a very narrow box; one line is enough.
  l->setMinimumHeight(QFontMetrics(f).height());
  if (color.isValid()) l->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
  return l;
}

// A value that shrinks its font until it fits its width.
class FittedValue : public QWidget {
 public:
  FittedValue(const QString& text, int pixelSize, const QColor& color, QWidget* parent)
      : QWidget(parent), text_(text), pixelSize_(pixelSize), color_(color) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFixedHeight(QFontMetrics(font(pixelSize)).height() + 2);
  }
  QString text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    int size = pixelSize_;
    QFont f = font(size);
    while (size > 8 && QFontMetrics(f).horizontalAdvance(text_) > width()) f = font(--size);
    p.setFont(f);
    p.setPen(color_.isValid() ? color_ : palette().color(QPalette::WindowText));
    p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine, text_);
  }

 private:
  QFont font(int size) const {
    QFont f = QWidget::font();
    f.setPixelSize(size);
    f.setBold(true);
    return f;
  }
  QString text_;
  int pixelSize_;
  QColor color_;
};

QWidget* headerLine(char16_t icon, const QString& title, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(8);
  auto* i = new IconView(icon, 20, row);
  i->setColor(schemeOf(parent).primary);
  h->addWidget(i);
  h->addWidget(textLabel(title, kBodyText + 1, true, QColor(), row), 1);
  return row;
}

void paintCard(QWidget* w) {
  QPainter p(w);
  p.setRenderHint(QPainter::Antialiasing);
  const ColorScheme& s = schemeOf(w);
  p.setPen(QPen(withOpacity(s.outline, 0.35), 1));
  p.setBrush(s.surfaceContainerLow.isValid() ? s.surfaceContainerLow : s.surface);
  p.drawRoundedRect(QRectF(w->rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius, kCardRadius);
}

}  // namespace

// ---- Badge ----

StatsChangeBadge::StatsChangeBadge(const ChangeBadge& badge, QWidget* parent) : QWidget(parent), badge_(badge) {
  setObjectName(QStringLiteral("statsChangeBadge"));
  // Always left to right, also in Arabic.
  setLayoutDirection(Qt::LeftToRight);
  QFont f = font();
  f.setPixelSize(kSmallText - 1);
  f.setBold(true);
  setFont(f);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor StatsChangeBadge::color() const { return badge_.good ? chartColors::goodChange : schemeOf(this).error; }

QSize StatsChangeBadge::sizeHint() const {
  const QFontMetrics fm(font());
  return {fm.horizontalAdvance(badge_.text) + 12, fm.height() + 4};
}

void StatsChangeBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor c = color();
  p.setPen(Qt::NoPen);
  p.setBrush(withOpacity(c, 0.12));
  p.drawRoundedRect(QRectF(rect()), 6, 6);
  p.setPen(c);
  p.drawText(rect(), Qt::AlignCenter, badge_.text);
}

StatsChangeBadge* makeChangeBadge(qint64 current, std::optional<qint64> previous, bool upIsGood, QWidget* parent) {
  const auto b = changeBadge(current, previous, upIsGood);
  return b ? new StatsChangeBadge(*b, parent) : nullptr;
}

// ---- Key figure cards ----

StatsKpiCards::StatsKpiCards(const QList<StatsKpi>& cards, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("statsKpiCards"));
  grid_ = new QGridLayout(this);
  grid_->setContentsMargins(0, 0, 0, 0);
  grid_->setSpacing(kKpiGap);
  const ColorScheme& s = schemeOf(this);
  const QColor fill = withOpacity(s.primary, 0.35);
  for (const StatsKpi& k : cards) {
    auto* card = new QWidget(this);
    card->setObjectName(QStringLiteral("statsKpiCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#statsKpiCard { background: %1; border-radius: %2px; }")
                            .arg(fill.name(QColor::HexArgb))
                            .arg(kCardRadius));
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(12, 10, 12, 10);
    v->setSpacing(4);
    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    auto* icon = new IconView(k.icon, 18, card);
    icon->setColor(s.primary);
    top->addWidget(icon);
    // Two lines: a long label ("Reste dans le magasin") is read whole on narrow cards.
    top->addWidget(new ElidedLabel(k.label, 2, kSmallText + 1, QFont::DemiBold, card), 1);
    v->addLayout(top);
    v->addWidget(
        new FittedValue(formatMoneyForContext(this, k.value), kBigValue, k.value < 0 ? s.error : QColor(), card));
    auto* badgeRow = new QHBoxLayout;
    badgeRow->setContentsMargins(0, 0, 0, 0);
    if (auto* b = makeChangeBadge(k.value, k.previous, true, card)) badgeRow->addWidget(b);
    badgeRow->addStretch(1);
    v->addLayout(badgeRow);
    cards_ << card;
  }
  place(2);
}

void StatsKpiCards::place(int columns) {
  if (columns == columns_) return;
  columns_ = columns;
  for (QWidget* c : cards_) grid_->removeWidget(c);
  for (int i = 0; i < cards_.size(); ++i) grid_->addWidget(cards_[i], i / columns, i % columns);
  for (int c = 0; c < 4; ++c) grid_->setColumnStretch(c, c < columns ? 1 : 0);
  grid_->invalidate();
  updateGeometry();
}

void StatsKpiCards::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place(kpiColumns(width()));
}

// ---- Rows ----

StatsValueRow::StatsValueRow(const StatsRowSpec& spec, bool striped, QWidget* parent)
    : QWidget(parent), spec_(spec), striped_(striped) {
  setObjectName(QStringLiteral("statsValueRow"));
  const ColorScheme& s = schemeOf(this);
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(spec.indented ? 24 : 10, spec.total || spec.ruleAbove ? 8 : 6, 10, 6);
  h->setSpacing(8);
  const int size = spec.indented ? kSmallText : kBodyText - 1;
  const bool bold = spec.bold || spec.total;
  const QColor color = spec.danger ? s.error : spec.indented ? s.onSurfaceVariant : QColor();
  auto* label = textLabel(spec.label, size, bold, spec.indented ? s.onSurfaceVariant : QColor(), this);
  h->addWidget(label, 1);
  if (spec.current)
    if (auto* b = makeChangeBadge(*spec.current, spec.previous, spec.upIsGood, this)) h->addWidget(b);
  auto* value = textLabel(spec.value, size, bold, color, this);
  value->setWordWrap(false);
  h->addWidget(value);
  if (spec.onTap) {
    auto* open = new IconView(icons::openInNew, 16, this);
    open->setColor(s.onSurfaceVariant);
    h->addWidget(open);
    setCursor(Qt::PointingHandCursor);
  }
}

void StatsValueRow::tap() {
  if (spec_.onTap) spec_.onTap();
}

void StatsValueRow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && spec_.onTap) {
    // The action may replace the page; run it after this event.
    auto action = spec_.onTap;
    QMetaObject::invokeMethod(
        this, [action] { action(); }, Qt::QueuedConnection);
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void StatsValueRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const ColorScheme& s = schemeOf(this);
  p.setPen(Qt::NoPen);
  p.setBrush(striped_ ? withOpacity(s.primary, 0.08) : withOpacity(surfaceHighest(this), 0.6));
  p.drawRoundedRect(QRectF(rect()).adjusted(0, 1, 0, -1), 6, 6);
  if (spec_.total || spec_.ruleAbove) {
    p.setPen(QPen(withOpacity(s.outline, 0.5), 1));
    p.drawLine(QPointF(6, 1.5), QPointF(width() - 6, 1.5));
  }
}

// ---- Section ----

StatsExpandableSection::StatsExpandableSection(const QString& title, char16_t icon, const QString& hint,
                                               const QList<StatsTileSpec>& tiles, const QList<StatsRowSpec>& rows,
                                               bool expanded, QWidget* parent)
    : QWidget(parent), title_(title) {
  setObjectName(QStringLiteral("statsSection"));
  const ColorScheme& s = schemeOf(this);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(14, 12, 14, 8);
  v->setSpacing(8);
  v->addWidget(headerLine(icon, title, this));
  if (!hint.isEmpty()) v->addWidget(textLabel(hint, kSmallText, false, s.outline, this));
  auto* tileBox = new QWidget(this);
  tileGrid_ = new QGridLayout(tileBox);
  tileGrid_->setContentsMargins(0, 0, 0, 0);
  tileGrid_->setSpacing(kTileGap);
  for (const StatsTileSpec& spec : tiles) {
    auto* tile = new QWidget(tileBox);
    tile->setObjectName(QStringLiteral("statsTile"));
    tile->setAttribute(Qt::WA_StyledBackground);
    tile->setStyleSheet(QStringLiteral("#statsTile { background: %1; border-radius: 10px; }")
                            .arg(withOpacity(surfaceHighest(this), 0.6).name(QColor::HexArgb)));
    auto* tv = new QVBoxLayout(tile);
    tv->setContentsMargins(10, 8, 10, 8);
    tv->setSpacing(3);
    tv->addWidget(textLabel(spec.label, kSmallText, false, s.onSurfaceVariant, tile));
    tv->addWidget(new FittedValue(spec.value, kBodyText + 3, spec.danger ? s.error : QColor(), tile));
    if (spec.current) {
      if (auto* b = makeChangeBadge(*spec.current, spec.previous, spec.upIsGood, tile)) {
        auto* br = new QHBoxLayout;
        br->addWidget(b);
        br->addStretch(1);
        tv->addLayout(br);
      }
    }
    tile->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    tiles_ << tile;
    tileTexts_ << spec.label + QLatin1Char('|') + spec.value;
  }
  v->addWidget(tileBox);
  placeTiles(pos::tileColumns(width(), tiles_.size()));
  if (!rows.isEmpty()) {
    details_ = new QWidget(this);
    auto* dv = new QVBoxLayout(details_);
    dv->setContentsMargins(0, 4, 0, 0);
    dv->setSpacing(2);
    QList<StatsRowKind> kinds;
    for (const StatsRowSpec& r : rows) kinds << r.kind;
    const QList<bool> stripes = rowStripes(kinds);
    for (int i = 0; i < rows.size(); ++i) {
      const StatsRowSpec& r = rows[i];
      rowLabels_ << r.label;
      if (r.kind == StatsRowKind::subheading) {
        auto* l = textLabel(r.label, kBodyText - 1, true, s.primary, details_);
        l->setContentsMargins(4, 10, 4, 2);
        dv->addWidget(l);
      } else if (r.kind == StatsRowKind::hint) {
        auto* l = textLabel(r.label, kSmallText, false, s.outline, details_);
        l->setContentsMargins(4, 2, 4, 2);
        dv->addWidget(l);
      } else {
        auto* row = new StatsValueRow(r, stripes[i], details_);
        valueRows_ << row;
        dv->addWidget(row);
      }
    }
    // At most 520 wide; the layout keeps a narrower widget at the start side.
    details_->setMaximumWidth(kRowsWidth);
    v->addWidget(details_);
    more_ = AppButton::outlined(QString(), this);
    more_->setObjectName(QStringLiteral("statsMore"));
    more_->setBorderColor(Qt::transparent);
    v->addWidget(more_, 0, Qt::AlignLeading);
    connect(more_, &QAbstractButton::clicked, this, [this] { setExpanded(!expanded_); });
  }
  expanded_ = !expanded;
  setExpanded(expanded);
}

void StatsExpandableSection::setExpanded(bool expanded) {
  if (!details_) {
    expanded_ = expanded;
    return;
  }
  const bool changed = expanded != expanded_;
  expanded_ = expanded;
  details_->setVisible(expanded);
  more_->setLabel(expanded ? translate("statsLess") : translate("statsMore"));
  more_->setLeadingGlyph(expanded ? icons::expandLess : icons::expandMore);
  more_->setMinimumWidth(more_->fontMetrics().horizontalAdvance(more_->label()) + 72);
  if (changed) emit expandedChanged(expanded);
}

QStringList StatsExpandableSection::rowLabels() const { return rowLabels_; }
QStringList StatsExpandableSection::tileTexts() const { return tileTexts_; }

void StatsExpandableSection::placeTiles(int columns) {
  if (columns <= 0) columns = 1;
  if (columns == tileColumns_) return;
  tileColumns_ = columns;
  for (QWidget* w : tiles_) tileGrid_->removeWidget(w);
  for (int i = 0; i < tiles_.size(); ++i) tileGrid_->addWidget(tiles_[i], i / columns, i % columns);
  for (int c = 0; c < 8; ++c) tileGrid_->setColumnStretch(c, c < columns ? 1 : 0);
  // Fewer rows of tiles make the section shorter: ask the page to lay out again.
  tileGrid_->invalidate();
  updateGeometry();
}

void StatsExpandableSection::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const QMargins m = layout()->contentsMargins();
  const int inner = width() - m.left() - m.right();
  placeTiles(pos::tileColumns(inner, tiles_.size()));
  // The tile rows take the height their wrapped texts need at this width and
  // no more (a wrapping label alone would ask for its narrowest height).
  if (!tiles_.isEmpty()) {
    const int columns = tileColumns_;
    const int cell = std::max(1, (inner - (columns - 1) * kTileGap) / columns);
    int total = 0;
    for (int row = 0; row * columns < tiles_.size(); ++row) {
      int tallest = 0;
      for (int i = row * columns; i < std::min<int>(tiles_.size(), (row + 1) * columns); ++i) {
        const int h = tiles_[i]->hasHeightForWidth() ? tiles_[i]->heightForWidth(cell) : tiles_[i]->sizeHint().height();
        tallest = std::max(tallest, h);
      }
      total += tallest + (row ? kTileGap : 0);
    }
    tileGrid_->parentWidget()->setFixedHeight(total);
  }
}

void StatsExpandableSection::paintEvent(QPaintEvent*) { paintCard(this); }

// ---- Chart card, legend ----

StatsChartCard::StatsChartCard(const QString& title, char16_t icon, QWidget* chart, QWidget* parent)
    : QWidget(parent), title_(title) {
  setObjectName(QStringLiteral("statsChartCard"));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(14, 12, 14, 12);
  v->setSpacing(10);
  v->addWidget(headerLine(icon, title, this));
  chart->setParent(this);
  v->addWidget(chart);
}

void StatsChartCard::paintEvent(QPaintEvent*) { paintCard(this); }

QWidget* makeLegendLine(const QColor& color, const QString& label, const QString& value, QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("statsLegendLine"));
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 2, 0, 2);
  h->setSpacing(8);
  auto* dot = new RoundedBox(color.isValid() ? color : QColor(Qt::transparent), 5, QColor(), row);
  dot->setFixedSize(10, 10);
  h->addWidget(dot);
  h->addWidget(textLabel(label, kSmallText, false, QColor(), row), 1);
  auto* v = textLabel(value, kSmallText, true, QColor(), row);
  v->setWordWrap(false);
  h->addWidget(v);
  return row;
}

QWidget* makeStatsNoData(int height, QWidget* parent) {
  auto* l = new QLabel(translate("statsNoData"), parent);
  l->setObjectName(QStringLiteral("statsNoData"));
  l->setAlignment(Qt::AlignCenter);
  l->setFixedHeight(height);
  setTone(l, QStringLiteral("muted"));
  return l;
}

// ---- Ring ----

QList<DonutArc> donutArcs(const QList<DonutSegment>& segments) {
  double total = 0;
  for (const DonutSegment& s : segments)
    if (s.value > 0) total += s.value;
  QList<DonutArc> out;
  if (total <= 0) return out;
  double angle = -kPi / 2;
  for (const DonutSegment& s : segments) {
    if (s.value <= 0) continue;
    const double sweep = s.value / total * 2 * kPi;
    out << DonutArc{angle, std::max(sweep - 0.012, 0.0), s.color};
    angle += sweep;
  }
  return out;
}

StatsDonut::StatsDonut(const QList<DonutSegment>& segments, const QString& valueText, const QString& caption,
                       QWidget* parent)
    : QWidget(parent), segments_(segments), value_(valueText), caption_(caption) {
  setObjectName(QStringLiteral("statsDonut"));
  setFixedSize(170, 170);
}

void StatsDonut::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double w = std::min(width(), height());
  const double stroke = 0.16 * w;
  const double d = w - stroke;
  const QRectF ring((width() - d) / 2, (height() - d) / 2, d, d);
  QPen pen(surfaceHighest(this), stroke, Qt::SolidLine, Qt::FlatCap);
  p.setPen(pen);
  p.drawEllipse(ring);
  // Qt counts angles anticlockwise from three o'clock in 1/16 degree.
  for (const DonutArc& a : arcs()) {
    pen.setColor(a.color);
    p.setPen(pen);
    const double startDeg = -a.start * 180 / kPi;
    const double spanDeg = -a.sweep * 180 / kPi;
    p.drawArc(ring, qRound(startDeg * 16), qRound(spanDeg * 16));
  }
  const QRectF inner = ring.adjusted(stroke, stroke, -stroke, -stroke);
  QFont cf = font();
  cf.setPixelSize(kSmallText - 1);
  p.setFont(cf);
  p.setPen(schemeOf(this).onSurfaceVariant);
  // The caption fills the upper half of the hole, its last line just above the value.
  const QRectF captionBox(inner.left() + 4, inner.top() + 4, inner.width() - 8, inner.center().y() - inner.top() - 6);
  p.drawText(captionBox, Qt::AlignHCenter | Qt::AlignBottom | Qt::TextWordWrap, caption_);
  int size = kBodyText + 2;
  QFont vf = font();
  vf.setBold(true);
  vf.setPixelSize(size);
  while (size > 8 && QFontMetrics(vf).horizontalAdvance(value_) > inner.width()) vf.setPixelSize(--size);
  p.setFont(vf);
  p.setPen(palette().color(QPalette::WindowText));
  p.drawText(QRectF(inner.left(), inner.center().y(), inner.width(), QFontMetrics(vf).height()), Qt::AlignCenter,
             value_);
}

// ---- Trend ----

double TrendBarsView::barWidth(double width, int count) {
  if (count <= 0) return 0;
  return std::clamp(0.7 * (width / count), 2.0, 26.0);
}

int TrendBarsView::labelStep(double width, int count) {
  const int perLabel = std::max(1, static_cast<int>(std::floor(width / 46)));
  return std::max(1, static_cast<int>(std::ceil(static_cast<double>(count) / perLabel)));
}

TrendBarsView::TrendBarsView(const QList<TrendPoint>& points, bool monthly, QWidget* parent)
    : QWidget(parent), points_(points), monthly_(monthly) {
  setObjectName(QStringLiteral("statsTrendBars"));
  setLayoutDirection(Qt::LeftToRight);
  setFixedHeight(180);
}

void TrendBarsView::paintEvent(QPaintEvent*) {
  if (points_.isEmpty()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const ColorScheme& s = schemeOf(this);
  const double W = width();
  const double a = height() - 16;
  const int n = points_.size();
  const double slot = W / n;
  const double b = barWidth(W, n);
  double m = 1;
  for (const TrendPoint& pt : points_)
    m = std::max({m, std::fabs(static_cast<double>(pt.sales)), std::fabs(static_cast<double>(pt.profit))});
  p.setPen(QPen(s.outline.isValid() ? withOpacity(s.outline, 0.5) : s.onSurface, 1));
  p.drawLine(QPointF(0, a), QPointF(W, a));
  const int k = labelStep(W, n);
  QFont lf = font();
  lf.setPixelSize(kSmallText - 2);
  p.setFont(lf);
  const QFontMetrics fm(lf);
  for (int i = 0; i < n; ++i) {
    const TrendPoint& pt = points_[i];
    const double x = i * slot + slot / 2;
    const double hs = std::max<double>(pt.sales, 0) / m * a;
    if (hs > 0) {
      QPainterPath path;
      const double r = std::min({3.0, b / 2, hs});
      const QRectF bar(x - b / 2, a - hs, b, hs);
      path.moveTo(bar.bottomLeft());
      path.lineTo(bar.left(), bar.top() + r);
      path.quadTo(bar.topLeft(), QPointF(bar.left() + r, bar.top()));
      path.lineTo(bar.right() - r, bar.top());
      path.quadTo(bar.topRight(), QPointF(bar.right(), bar.top() + r));
      path.lineTo(bar.bottomRight());
      path.closeSubpath();
      p.fillPath(path, withOpacity(s.primary, 0.35));
    }
    const double hp = std::fabs(static_cast<double>(pt.profit)) / m * a;
    if (hp > 0) p.fillRect(QRectF(x - b / 4, a - hp, b / 2, hp), pt.profit >= 0 ? s.primary : s.error);
    if (i % k == 0) {
      const QString label = trendLabelText(pt.date.date(), monthly_);
      const double lw = fm.horizontalAdvance(label);
      // Kept inside the chart at both ends.
      const double left = std::clamp(x - lw / 2, 0.0, std::max(0.0, W - lw));
      p.setPen(s.onSurfaceVariant);
      p.drawText(QRectF(left, a + 2, lw, fm.height()), Qt::AlignCenter, label);
    }
  }
}

StatsTrendChart::StatsTrendChart(const QList<TrendPoint>& points, bool monthly, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("statsTrendChart"));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(4);
  bool any = false;
  for (const TrendPoint& pt : points)
    if (pt.sales != 0 || pt.profit != 0) any = true;
  if (!any) {
    noData_ = true;
    v->addWidget(makeStatsNoData(120, this));
    return;
  }
  v->addWidget(new TrendBarsView(points, monthly, this));
  const ColorScheme& s = schemeOf(this);
  qint64 sales = 0, profit = 0;
  const TrendPoint* best = nullptr;
  for (const TrendPoint& pt : points) {
    sales = statsAdd(sales, pt.sales);
    profit = statsAdd(profit, pt.profit);
    if (!best || pt.sales > best->sales) best = &pt;
  }
  v->addWidget(makeLegendLine(withOpacity(s.primary, 0.35), translate("statsNetSales"),
                              formatMoneyForContext(this, sales), this));
  v->addWidget(makeLegendLine(s.primary, translate("statsGrossProfit"), formatMoneyForContext(this, profit), this));
  if (best && best->sales > 0)
    v->addWidget(makeLegendLine(QColor(),
                                translate(monthly ? "statsBestMonth" : "statsBestDay") + QLatin1Char(' ') +
                                    trendLabelText(best->date.date(), monthly),
                                formatMoneyForContext(this, best->sales), this));
}

// ---- Bars ----

namespace {

class BarTrack : public QWidget {
 public:
  BarTrack(double fraction, const QColor& color, QWidget* parent)
      : QWidget(parent), fraction_(fraction), color_(color) {
    setFixedHeight(8);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(surfaceHighest(this));
    p.drawRoundedRect(QRectF(rect()), 4, 4);
    const double w = std::clamp(fraction_, 0.0, 1.0) * width();
    if (w <= 0) return;
    p.setBrush(color_);
    const QRectF bar =
        layoutDirection() == Qt::RightToLeft ? QRectF(width() - w, 0, w, height()) : QRectF(0, 0, w, height());
    p.drawRoundedRect(bar, 4, 4);
  }

 private:
  double fraction_;
  QColor color_;
};

}  // namespace

StatsBars::StatsBars(const QList<ChartDataRow>& rows, const QColor& barColor, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("statsBars"));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(6);
  if (rows.isEmpty()) {
    v->addWidget(makeStatsNoData(60, this));
    return;
  }
  qint64 m = 1;
  for (const ChartDataRow& r : rows) m = std::max(m, r.amount);
  for (const ChartDataRow& r : rows) {
    auto* line = new QHBoxLayout;
    line->addWidget(textLabel(r.label.isEmpty() ? QStringLiteral("-") : r.label, kSmallText + 1, false, QColor(), this),
                    1);
    auto* value = textLabel(formatMoneyForContext(this, r.amount), kSmallText + 1, true, QColor(), this);
    value->setWordWrap(false);
    line->addWidget(value);
    v->addLayout(line);
    v->addWidget(new BarTrack(static_cast<double>(r.amount) / static_cast<double>(m), barColor, this));
  }
}

}  // namespace pos
