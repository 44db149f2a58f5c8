/*
 * Builds and paints the parts of the statistics page: key figure cards, expandable sections with
 * tiles and rows, chart cards, a ring, trend bars and horizontal bars. Constructors turn the
 * figures into finished texts and badges; the layout then asks for heights at given widths, which
 * come from cached text measures; painting mostly goes through StatsKeptPicture, which calls the
 * part's drawing code only if neither the part nor the process-wide cache holds a fitting picture.
 * This rests on two rules: texts and values stay as they were at construction, and whatever the
 * drawing reads must be in the content string or in looks(). Text measures are dropped when the
 * font changes.
 */
#include "cash/screens/statistics_widgets.h"

#include <QCache>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QVBoxLayout>
#include <cmath>
#include <functional>
#include <optional>

#include "shell/format/date_money_text.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/elided_label.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/theme_access.h"

namespace pos {

// What a part of the page paints, kept as a picture while its size, colours,
// font and direction stay: the page is painted whole several times as its
// parts come in and as its figures stop being faded, and each part drew the
// same again every time. The picture is made over the solid colour the part
// lies on (a card's or the page's), so that drawing it gives the same pixels
// as drawing the part; over anything else it is made transparent.
class StatsKeptPicture : public QObject {
 public:
  // Made as a child of its widget, so it goes when the widget goes. The event filter lets it see
  // the widget's palette, font and direction changes without the part having to pass them on.
  explicit StatsKeptPicture(QWidget* widget) : QObject(widget), widget_(widget) { widget->installEventFilter(this); }

  // The texts and values a part draws, one string: with its size, colours,
  // fonts and direction it names the picture among those kept for the
  // process. Each visit makes the page's parts anew, mostly with the same
  // figures: the pictures kept from the last visit are drawn at once.
  static QString key(std::initializer_list<QString> parts) {
    // A control character closes each part, so that neighbouring texts can't run together: "ab"
    // with "c" and "a" with "bc" give different names.
    QString out;
    for (const QString& part : parts) out += part + QChar(0x1F);
    return out;
  }

  // The content is looked at only when a picture has to be found or made again; a change of
  // content alone does not replace the picture on screen. A part whose texts could change after
  // construction would have to drop its picture as well.
  void paint(const QString& content, const std::function<void(QPainter&)>& draw) {
    QPainter target(widget_);
    const qreal dpr = widget_->devicePixelRatioF();
    // With no solid colour below, the picture is made transparent and blended on each paint; the 0
    // stands in the name for that case.
    const std::optional<QColor> under = backdrop();
    const QRgb underRgba = under ? under->rgba() : 0;
    // In the format of what is painted on (the window's store, a grab), so
    // that the picture's blending is the same as drawing there.
    const QImage::Format format = under ? formatOf(target.paintEngine() ? target.paintEngine()->paintDevice() : nullptr)
                                        : QImage::Format_ARGB32_Premultiplied;
    // Five things decide whether the picture in hand still fits: it exists, and size, pixel ratio,
    // colour below and format are the same. Palette, font and direction aren't compared here;
    // eventFilter empties the picture for those.
    if (picture_.isNull() || size_ != widget_->size() || dpr_ != dpr || under_ != underRgba ||
        picture_.format() != format) {
      size_ = widget_->size();
      dpr_ = dpr;
      under_ = underRgba;
      // The three fields above must be set first, because looks() reads size_ and dpr_ for the
      // name.
      const QString name = content + looks(under, format);
      if (const QImage* kept = shared().object(name)) {
        // QImage shares its data, so this copies no pixels, and the part keeps its picture even if
        // the cache later throws its own entry out.
        picture_ = *kept;
      } else {
        // Made in device pixels: a part of 300 x 100 at ratio 2 gets a picture of 600 x 200.
        // Setting the ratio lets draw() go on working in the widget's own coordinates.
        picture_ = QImage(size_ * dpr, format);
        picture_.setDevicePixelRatio(dpr);
        picture_.fill(under ? *under : QColor(Qt::transparent));
        // A painter on an image doesn't start with the widget's font, pen and direction, so they
        // are carried over from the painter on the widget.
        QPainter p(&picture_);
        // As the painter on the widget starts.
        p.setFont(target.font());
        p.setPen(target.pen());
        p.setBackground(target.background());
        p.setLayoutDirection(target.layoutDirection());
        draw(p);
        // Ended before the picture is copied into the cache and drawn, so that no painter is still
        // open on it.
        p.end();
        // The cache takes over the new image and may delete it at once if it is larger than the
        // whole limit, so the pointer must not be used after this. The cost is given in bytes to
        // match the limit in shared().
        shared().insert(name, new QImage(picture_), picture_.sizeInBytes());
      }
    }
    target.drawImage(0, 0, picture_);
  }

 protected:
  // Drops only this part's picture. The next paint asks the cache under a name with the new looks,
  // so going back to earlier colours can find the earlier picture again. Returning false lets the
  // event go on to the widget.
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::PaletteChange:
      case QEvent::StyleChange:
      case QEvent::FontChange:
      case QEvent::LayoutDirectionChange:
      case QEvent::EnabledChange: picture_ = QImage(); break;
      default: break;
    }
    return false;
  }

 private:
  // One cache for the process, used from painting. 24 << 20 is 25165824 bytes; a picture of 600 x
  // 200 with 4 bytes a pixel costs 480000, so about 52 of that size fit before the least recently
  // used ones go.
  static QCache<QString, QImage>& shared() {
    static QCache<QString, QImage> pictures(24 << 20);  // bytes
    return pictures;
  }
  // Everything besides the content that the parts' drawing reads.
  QString looks(const std::optional<QColor>& under, QImage::Format format) const {
    // A colour that drawing code newly reads from the scheme must be added to the list below, or a
    // picture in the old colour would be found under the same name. Colours that belong to one
    // part, such as a legend dot's, go into its content instead. The application's direction is
    // named beside the widget's because badges are drawn in it.
    const ColorScheme& s = schemeOf(widget_);
    QString out = QStringLiteral("%1x%2@%3 %4 %5 %6 %7 %8 ")
                      .arg(size_.width())
                      .arg(size_.height())
                      .arg(dpr_)
                      .arg(under ? under->rgba() : 0, 0, 16)
                      .arg(int(format))
                      .arg(int(widget_->layoutDirection()))
                      .arg(int(QGuiApplication::layoutDirection()))
                      .arg(QLocale().name());
    for (const QColor& c :
         {widget_->palette().color(widget_->foregroundRole()), s.primary, s.onPrimary, s.onSurface, s.onSurfaceVariant,
          s.surface, s.surfaceContainerLow, s.surfaceContainerHighest, s.outline, s.error, chartColors::goodChange})
      out += QString::number(c.rgba(), 16) + QLatin1Char(' ');
    return out + widget_->font().key();
  }
  // Gives a format only for devices it knows: 32-bit images in one of two formats, and 32-bit
  // pixmaps without alpha. Anything else, null included, gets premultiplied ARGB.
  static QImage::Format formatOf(const QPaintDevice* device) {
    if (device && device->devType() == QInternal::Image) {
      const QImage::Format f = static_cast<const QImage*>(device)->format();
      if (f == QImage::Format_RGB32 || f == QImage::Format_ARGB32_Premultiplied) return f;
    }
    if (device && device->devType() == QInternal::Pixmap) {
      const auto* pixmap = static_cast<const QPixmap*>(device);
      if (!pixmap->hasAlphaChannel() && pixmap->depth() == 32) return QImage::Format_RGB32;
    }
    return QImage::Format_ARGB32_Premultiplied;
  }
  // The solid colour right under the widget, if there is one: the first
  // holder that paints a background, through those that paint none.
  std::optional<QColor> backdrop() const {
    // Starts at the parent, so a section or chart card asking for its own backdrop finds the
    // page's colour and not its own fill. Example: a tile's parent is a plain QWidget that fills
    // nothing, the walk goes on to the section, and the section's card colour is the answer.
    for (const QWidget* a = widget_->parentWidget(); a; a = a->parentWidget()) {
      // These two paint their card themselves, so their palette says nothing about it. The colour
      // chosen here must stay the same as the fill in paintCard, or the parts would show as
      // patches on the card.
      if (qobject_cast<const StatsExpandableSection*>(a) || qobject_cast<const StatsChartCard*>(a)) {
        const ColorScheme& s = schemeOf(a);
        const QColor fill = s.surfaceContainerLow.isValid() ? s.surfaceContainerLow : s.surface;
        return solid(QBrush(fill));
      }
      const QBrush& b = a->palette().brush(a->backgroundRole());
      const bool fills = a->autoFillBackground() || a->testAttribute(Qt::WA_StyledBackground) || a->isWindow();
      // A background that is drawn but is a pattern or partly see-through ends the walk with no
      // colour, through solid().
      if (fills && b.style() != Qt::NoBrush && b.color().alpha() > 0) return solid(b);
      // Holders known to leave the pixels alone are passed over; any other class might draw
      // something of its own, so the walk gives up there. The first test also holds for a QWidget
      // subclass without Q_OBJECT, since it shares QWidget's meta-object.
      const bool drawsNothing = a->metaObject() == &QWidget::staticMetaObject || a->inherits("QAbstractScrollArea") ||
                                a->inherits("QStackedWidget") || a->inherits("pos::StatsTrendChart") ||
                                a->inherits("pos::StatisticsScreen");
      if (!drawsNothing) return std::nullopt;
    }
    return std::nullopt;
  }
  // Only a plain, fully opaque brush counts; with anything else the pixels under the part aren't
  // one known colour.
  static std::optional<QColor> solid(const QBrush& b) {
    if (b.style() != Qt::SolidPattern || b.color().alpha() != 255) return std::nullopt;
    return b.color();
  }

  QWidget* widget_;
  QImage picture_;
  // What picture_ was made for. They mean something only while picture_ is not null, which paint()
  // checks first.
  QSize size_;
  qreal dpr_ = 0;
  QRgb under_ = 0;
};

namespace {

constexpr int kSmallText = 12;
constexpr int kBodyText = 14;
constexpr int kBigValue = 20;
constexpr int kCardRadius = 12;
constexpr int kKpiGap = 10;
constexpr int kTileGap = 8;
constexpr int kRowsWidth = 520;
constexpr double kPi = 3.14159265358979323846;

// The scheme may leave this colour unset; the plain surface colour then takes its place, so that
// tiles and tracks are still painted.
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
  // An invalid colour leaves the label without a style sheet, in the palette's text colour.
  // HexArgb keeps the alpha, which the short form of the name would lose.
  if (color.isValid()) l->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
  return l;
}

// The bold font of a value, shrunk until the text fits the width.
QFont fittedFont(QFont f, int pixelSize, const QString& text, int width) {
  // Goes down one pixel at a time and stops at 8, so a very long value can still be wider than
  // asked. With 20 to start and a text that first fits at 17, three steps are taken.
  f.setBold(true);
  f.setPixelSize(pixelSize);
  while (pixelSize > 8 && QFontMetrics(f).horizontalAdvance(text) > width) f.setPixelSize(--pixelSize);
  return f;
}

// The text laid out on one line, as a label measures it: a fallback font
// (Arabic) is taller than the font's own lines.
QSize lineSize(const QFontMetrics& fm, const QString& text) {
  // The huge box keeps the text from being bounded by it, and without the wrap flag only line
  // breaks in the text itself start a new line. The font's own height is the least given, so an
  // empty text still has a line.
  const QRect r = fm.boundingRect(QRect(0, 0, 1 << 20, 1 << 20), 0, text);
  return {r.width(), std::max(fm.height(), r.height())};
}

// A width of zero or less, which a very narrow parent can lead to, is raised to 1. An empty text
// is still given one line.
int wrappedHeight(const QFontMetrics& fm, const QString& text, int width) {
  return std::max(fm.height(),
                  fm.boundingRect(QRect(0, 0, std::max(1, width), 1 << 20), Qt::TextWordWrap, text).height());
}

// A text's measures in one font, kept until the widget's font changes:
// laying out asks the same sizes many times, and each asking shapes the text.
class TextMeasure {
 public:
  // An instance holds one text in one font, and neither is part of its keys: callers must pass the
  // same pair each time and call this when the font changes.
  void clear() {
    natural_ = -1;
    heights_.clear();
  }
  int advance(const QFont& font, const QString& text) {
    // -1 stands for not measured yet. The first call also fills line_ and multiline_, so the other
    // methods go through here before reading them.
    if (natural_ < 0) {
      const QSize size = lineSize(QFontMetrics(font), text);
      natural_ = size.width();
      line_ = size.height();
      multiline_ = text.contains(QLatin1Char('\n'));
    }
    return natural_;
  }
  // The height of the text on one line.
  int line(const QFont& font, const QString& text) {
    advance(font, text);
    return line_;
  }
  int height(const QFont& font, const QString& text, int width) {
    // The order counts: advance() must run before multiline_ is read, since it sets it. A text
    // that fits and has no line break needs no wrapping, which spares the costly measuring for
    // most short labels.
    if (advance(font, text) <= width && !multiline_) return line_;
    if (const auto it = heights_.constFind(width); it != heights_.constEnd()) return *it;
    // Resizing a window passes through many widths, so the table is emptied once it holds more
    // than 16, and filled again as widths are asked for.
    if (heights_.size() > 16) heights_.clear();
    const int h = wrappedHeight(QFontMetrics(font), text, width);
    heights_.insert(width, h);
    return h;
  }

 private:
  int natural_ = -1;
  int line_ = 0;
  bool multiline_ = false;
  QHash<int, int> heights_;
};

// A section's tile: its label, its value and its change badge, painted.
class StatsTile : public QWidget {
 public:
  // A tile without a current figure gets no badge, and changeBadge may also give none; all later
  // code therefore tests badge_. The Maximum policy keeps a tile from growing taller than its hint
  // by itself.
  StatsTile(const StatsTileSpec& spec, QWidget* parent) : QWidget(parent), spec_(spec) {
    setObjectName(QStringLiteral("statsTile"));
    if (spec_.current) badge_ = changeBadge(*spec_.current, spec_.previous, spec_.upIsGood);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    // One width is remembered here. sizeHint and minimumSizeHint ask at other widths and replace
    // it, but the heights inside TextMeasure stay, so alternating between them remains cheap.
    if (width == cachedWidth_) return cachedHeight_;
    // Example: with a label line of 15, a value font 20 high and a badge font 13 high, the height
    // is 8 + 15 + 3 + 22 + 3 + 17 + 8 = 76. Only the label may wrap; value and badge keep to one
    // line each.
    int h = kPadY + label_.height(labelFont(), spec_.label, width - 2 * kPadX) + kSpacing + valueHeight();
    if (badge_) h += kSpacing + QFontMetrics(badgeFont()).height() + 4;
    cachedWidth_ = width;
    cachedHeight_ = h + kPadY;
    return cachedHeight_;
  }
  QSize sizeHint() const override {
    const int w =
        std::max(label_.advance(labelFont(), spec_.label), value_.advance(valueFont(), spec_.value)) + 2 * kPadX;
    return {w, heightForWidth(w)};
  }
  // Forty pixels are left for the label at the least. The value isn't counted, because draw()
  // shrinks its font when the tile is too narrow for it.
  QSize minimumSizeHint() const override { return {2 * kPadX + 40, heightForWidth(2 * kPadX + 40)}; }

 protected:
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::FontChange) {
      // The tile's height comes from the label's and value's measures, so all three are dropped
      // together; keeping the height would give the old font's size.
      cachedWidth_ = -1;
      label_.clear();
      value_.clear();
    }
    QWidget::changeEvent(event);
  }
  void paintEvent(QPaintEvent*) override {
    picture_->paint(content(), [this](QPainter& p) { draw(p); });
  }
  // The painter is on the kept picture and not on the widget. Rectangles are written for left to
  // right and mirrored by at(), and with the painter's direction set as well, AlignLeft means the
  // start side.
  void draw(QPainter& p) const {
    p.setLayoutDirection(layoutDirection());
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme& s = schemeOf(this);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(surfaceHighest(this), 0.6));
    p.drawRoundedRect(QRectF(rect()), 10, 10);
    const int w = width() - 2 * kPadX;
    const Qt::LayoutDirection dir = layoutDirection();
    auto at = [&](const QRect& r) { return QStyle::visualRect(dir, rect(), r); };
    const QFont lf = labelFont();
    const QFont bf = badgeFont();
    const int badgeHeight = QFontMetrics(bf).height() + 4;
    // The label takes what the row of tiles gives beyond the value and badge.
    const int lh = std::max(1, height() - 2 * kPadY - kSpacing - valueHeight() - (badge_ ? kSpacing + badgeHeight : 0));
    p.setFont(lf);
    p.setPen(s.onSurfaceVariant);
    p.drawText(at(QRect(kPadX, kPadY, w, lh)), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, spec_.label);
    int y = kPadY + lh + kSpacing;
    // The measured width is tried first, so the shrinking loop runs only for values that don't
    // fit. The line keeps the full font's height even then.
    p.setFont(value_.advance(valueFont(), spec_.value) <= w ? valueFont()
                                                            : fittedFont(font(), kValueSize, spec_.value, w));
    p.setPen(spec_.danger ? s.error : palette().color(QPalette::WindowText));
    p.drawText(at(QRect(kPadX, y, w, valueHeight())), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               spec_.value);
    y += valueHeight() + kSpacing;
    if (badge_) {
      const QFontMetrics bm(bf);
      const QRect r = at(QRect(kPadX, y, bm.horizontalAdvance(badge_->text) + 12, badgeHeight));
      const QColor c = badge_->good ? chartColors::goodChange : s.error;
      p.setPen(Qt::NoPen);
      p.setBrush(withOpacity(c, 0.12));
      p.drawRoundedRect(QRectF(r), 6, 6);
      // As the badge widget draws it: in the application's direction.
      p.setLayoutDirection(QGuiApplication::layoutDirection());
      p.setFont(bf);
      p.setPen(c);
      p.drawText(r, Qt::AlignCenter, badge_->text);
    }
  }

 private:
  // The sign after the badge's text tells good from bad, because the same text is drawn in another
  // colour for each. Position isn't named, so equal tiles of equal size share a picture.
  QString content() const {
    return StatsKeptPicture::key(
        {QStringLiteral("tile"), spec_.label, spec_.value, spec_.danger ? QStringLiteral("!") : QString(),
         badge_ ? badge_->text + (badge_->good ? QLatin1Char('+') : QLatin1Char('-')) : QString()});
  }
  static constexpr int kPadX = 10, kPadY = 8, kSpacing = 3, kValueSize = kBodyText + 3;
  QFont labelFont() const {
    QFont f = font();
    f.setPixelSize(kSmallText);
    return f;
  }
  QFont badgeFont() const {
    QFont f = font();
    f.setPixelSize(kSmallText - 1);
    f.setBold(true);
    return f;
  }
  QFont valueFont() const {
    QFont f = font();
    f.setPixelSize(kValueSize);
    f.setBold(true);
    return f;
  }
  int valueHeight() const { return QFontMetrics(valueFont()).height() + 2; }
  StatsTileSpec spec_;
  mutable TextMeasure label_, value_;
  std::optional<ChangeBadge> badge_;
  mutable int cachedWidth_ = -1;
  mutable int cachedHeight_ = 0;
  StatsKeptPicture* picture_ = new StatsKeptPicture(this);
};

// A card's title line, painted: the icon in the primary colour and the
// title in bold, wrapping.
class HeaderLine : public QWidget {
 public:
  HeaderLine(char16_t icon, const QString& title, QWidget* parent) : QWidget(parent), icon_(icon), title_(title) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    // The icon's 20 pixels are the least height. At a width of 200 the title has 200 - 20 - 8 =
    // 172 to wrap in, the same room that draw() gives it.
    return std::max(kIcon, measure_.height(titleFont(), title_, std::max(1, width - kIcon - kGap)));
  }
  QSize sizeHint() const override {
    const int w = kIcon + kGap + measure_.advance(titleFont(), title_);
    return {w, heightForWidth(w)};
  }
  QSize minimumSizeHint() const override { return {kIcon + kGap + 40, heightForWidth(kIcon + kGap + 40)}; }

 protected:
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::FontChange) measure_.clear();
    QWidget::changeEvent(event);
  }
  void paintEvent(QPaintEvent*) override {
    picture_->paint(content(), [this](QPainter& p) { draw(p); });
  }
  void draw(QPainter& p) const {
    p.setLayoutDirection(layoutDirection());
    auto at = [&](const QRect& r) { return QStyle::visualRect(layoutDirection(), rect(), r); };
    // The icon is centred on the whole height, so beside a title of two lines it sits at the
    // middle and not at the first line.
    const QRect icon = at(QRect(0, (height() - kIcon) / 2, kIcon, kIcon));
    p.drawPixmap(icon.topLeft(), iconPixmap(icon_, kIcon, schemeOf(this).primary, devicePixelRatioF()));
    p.setFont(titleFont());
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(at(QRect(kIcon + kGap, 0, std::max(1, width() - kIcon - kGap), height())),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, title_);
  }

 private:
  QString content() const { return StatsKeptPicture::key({QStringLiteral("header"), QString(QChar(icon_)), title_}); }
  static constexpr int kIcon = 20, kGap = 8;
  QFont titleFont() const {
    QFont f = font();
    f.setPixelSize(kBodyText + 1);
    f.setBold(true);
    return f;
  }
  char16_t icon_;
  QString title_;
  mutable TextMeasure measure_;
  StatsKeptPicture* picture_ = new StatsKeptPicture(this);
};

QWidget* headerLine(char16_t icon, const QString& title, QWidget* parent) {
  return new HeaderLine(icon, title, parent);
}

void paintCard(QPainter& p, const QWidget* w) {
  p.setRenderHint(QPainter::Antialiasing);
  const ColorScheme& s = schemeOf(w);
  p.setPen(QPen(withOpacity(s.outline, 0.35), 1));
  p.setBrush(s.surfaceContainerLow.isValid() ? s.surfaceContainerLow : s.surface);
  // Moved in by half a pixel, so that the outline, one pixel wide, falls on whole pixels and isn't
  // cut off at the widget's edge.
  p.drawRoundedRect(QRectF(w->rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius, kCardRadius);
}

}  // namespace

// ---- Badge ----

StatsChangeBadge::StatsChangeBadge(const ChangeBadge& badge, QWidget* parent) : QWidget(parent), badge_(badge) {
  setObjectName(QStringLiteral("statsChangeBadge"));
  // Always left to right, also in Arabic.
  setLayoutDirection(Qt::LeftToRight);
  // The font is set on the widget itself, so that sizeHint and paintEvent both measure and draw
  // with it through font().
  QFont f = font();
  f.setPixelSize(kSmallText - 1);
  f.setBold(true);
  setFont(f);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor StatsChangeBadge::color() const { return badge_.good ? chartColors::goodChange : schemeOf(this).error; }

QSize StatsChangeBadge::sizeHint() const {
  const QFontMetrics fm(font());
  // The same 12 and 4 around the text are used where tiles, cards and rows paint their own badges;
  // they have to agree for the badges to look alike.
  return {fm.horizontalAdvance(badge_.text) + 12, fm.height() + 4};
}

void StatsChangeBadge::paintEvent(QPaintEvent*) {
  // Painted straight onto the widget, without a kept picture.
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
  // Gives null when there is no change to show, so callers must test the result before adding it
  // to a layout. The parent owns the badge.
  const auto b = changeBadge(current, previous, upIsGood);
  return b ? new StatsChangeBadge(*b, parent) : nullptr;
}

// ---- Key figure cards ----

namespace {

constexpr int kKpiPadX = 12, kKpiPadY = 10, kKpiSpacing = 4, kKpiIcon = 18, kKpiIconGap = 6;

// Sizes of n equal columns sharing space, as a layout with equal stretch
// gives them: the rounding carried from one to the next.
QList<int> evenShares(int space, int n) {
  // Example: 100 over 3 gives a share of 6400 / 3 = 2133 sixty-fourths. The columns become 33, 34
  // and 33, since the 21 left after the first is carried on and the second then rounds up. Cutting
  // each off alone would give 99 and leave a gap at the end.
  QList<int> out;
  qint64 carried = 0;  // in 64ths of a pixel
  // Negative space counts as none and fewer than one column as one, so the division always has a
  // divisor.
  const qint64 share = qint64(std::max(0, space)) * 64 / std::max(1, n);
  for (int i = 0; i < n; ++i) {
    carried += share;
    const int w = static_cast<int>((carried + 32) / 64);
    out << w;
    carried -= qint64(w) * 64;
  }
  return out;
}

}  // namespace

StatsKpiCards::StatsKpiCards(const QList<StatsKpi>& cards, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("statsKpiCards"));
  picture_ = new StatsKeptPicture(this);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Taken once at construction, which is why paintEvent puts this colour into the content string.
  fill_ = withOpacity(schemeOf(this).primary, 0.35);
  for (const StatsKpi& k : cards)
    cards_ << Card{k.label, formatMoneyForContext(this, k.value), changeBadge(k.value, k.previous, true), k.icon,
                   k.value < 0};
  // Both lists run beside cards_ by index: the wrapped label lines by width, and the value's
  // width, where -1 means not measured. Code that adds cards later would have to lengthen them
  // too.
  lines_.resize(cards_.size());
  valueAdvance_ = QList<int>(cards_.size(), -1);
}

QFont StatsKpiCards::labelFont() const {
  QFont f = font();
  f.setPixelSize(kSmallText + 1);
  f.setWeight(QFont::DemiBold);
  return f;
}

QFont StatsKpiCards::valueFont(int pixelSize) const {
  QFont f = font();
  f.setPixelSize(pixelSize);
  f.setBold(true);
  return f;
}

QFont StatsKpiCards::badgeFont() const {
  QFont f = font();
  f.setPixelSize(kSmallText - 1);
  f.setBold(true);
  return f;
}

void StatsKpiCards::forget() {
  // The lists keep their length and only their contents go, because the index of a card must stay
  // valid in each.
  for (auto& l : lines_) l.clear();
  layouts_.clear();
  valueAdvance_.fill(-1);
}

void StatsKpiCards::changeEvent(QEvent* event) {
  // The direction counts here as well as the font, since labelLines passes it on when it breaks
  // and shortens a label.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange) {
    forget();
    updateGeometry();
  }
  QWidget::changeEvent(event);
}

// At most two lines come back, the rest of a long label being elided. The lines are kept by width,
// because layout and painting ask for the same ones.
QStringList StatsKpiCards::labelLines(int index, int width) const {
  QHash<int, QStringList>& cache = lines_[index];
  if (const auto it = cache.constFind(width); it != cache.constEnd()) return *it;
  if (cache.size() > 16) cache.clear();
  const QStringList out = elidedLines(cards_[index].label, labelFont(), width, 2, layoutDirection());
  cache.insert(width, out);
  return out;
}

int StatsKpiCards::cardHeight(int index, int width) const {
  // The width left for the label must be worked out as in paintEvent, or a card could be given
  // room for one line and be painted with two. An empty list of lines still counts as one.
  const int lines = std::max<int>(1, labelLines(index, width - 2 * kKpiPadX - kKpiIcon - kKpiIconGap).size());
  int h = 2 * kKpiPadY + std::max(kKpiIcon, lines * QFontMetrics(labelFont()).lineSpacing()) + kKpiSpacing +
          QFontMetrics(valueFont(kBigValue)).height() + 2;
  if (cards_[index].badge) h += kKpiSpacing + QFontMetrics(badgeFont()).height() + 4;
  return h;
}

// The reference points into the cache, so it holds only until a call with another width adds or
// clears entries. Callers use it at once or ask for no other width meanwhile.
const StatsKpiCards::Layout& StatsKpiCards::layoutAt(int width) const {
  if (const auto it = layouts_.constFind(width); it != layouts_.constEnd()) return *it;
  if (layouts_.size() > 16) layouts_.clear();
  Layout out;
  const int columns = kpiColumns(width);
  // Example: at a width of 670 with four columns, 670 - 30 = 640 is shared out as 160 each, and
  // the cards start at 0, 170, 340 and 510. The loop below relies on at least one column.
  const QList<int> widths = evenShares(width - (columns - 1) * kKpiGap, columns);
  int y = 0;
  for (int row = 0; row * columns < cards_.size(); ++row) {
    const int first = row * columns, last = std::min<int>(cards_.size(), first + columns);
    int tallest = 0;
    // Each row is as high as its tallest card, and this must be known before any rectangle of the
    // row is written. Rows may differ: one without badges is lower than one with them.
    for (int i = first; i < last; ++i) tallest = std::max(tallest, cardHeight(i, widths[i - first]));
    int x = 0;
    for (int i = first; i < last; ++i) {
      out.cards << QRect(x, y, widths[i - first], tallest);
      x += widths[i - first] + kKpiGap;
    }
    y += tallest + kKpiGap;
  }
  // The loop adds a gap after every row, so the last one is taken off; without cards there is none
  // to take off.
  out.height = cards_.isEmpty() ? 0 : y - kKpiGap;
  return *layouts_.insert(width, out);
}

int StatsKpiCards::heightForWidth(int width) const { return layoutAt(width).height; }

QSize StatsKpiCards::sizeHint() const {
  const int w = 4 * 160 + 3 * kKpiGap;
  return {w, heightForWidth(w)};
}

QSize StatsKpiCards::minimumSizeHint() const {
  // Two columns, each as narrow as a card may be.
  int card = 2 * kKpiPadX + kKpiIcon + kKpiIconGap + 40;
  const QFontMetrics bm(badgeFont());
  // A badge isn't shrunk or elided, so the widest one can set the least card width. Without a wide
  // badge a card takes 24 + 18 + 6 + 40 = 88, and two with their gap make 186.
  for (const Card& c : cards_)
    if (c.badge) card = std::max(card, 2 * kKpiPadX + bm.horizontalAdvance(c.badge->text) + 12);
  const int w = 2 * card + kKpiGap;
  // As high as at the present width: the narrowest cards' height would hold
  // the page taller than its content.
  return {w, heightForWidth(std::max(w, width()))};
}

QStringList StatsKpiCards::cardTexts(int index) const {
  // The index must be a valid one here, while cardRect gives an empty rectangle for one that is
  // out of range.
  const Card& c = cards_.at(index);
  return {c.label, c.value, c.badge ? c.badge->text : QString()};
}

QRect StatsKpiCards::cardRect(int index) const {
  return QStyle::visualRect(layoutDirection(), rect(), layoutAt(width()).cards.value(index));
}

void StatsKpiCards::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The least height depends on the present width, which the layout can't know by itself. It is
  // told only when the number of columns changes, so that dragging the window's edge doesn't set
  // off a new layout at each step.
  const int columns = kpiColumns(width());
  if (columns == columns_) return;
  columns_ = columns;
  updateGeometry();
}

void StatsKpiCards::paintEvent(QPaintEvent*) {
  QString content = QStringLiteral("kpi ") + QString::number(fill_.rgba(), 16);
  for (const Card& c : cards_)
    content += StatsKeptPicture::key(
        {c.label, c.value, c.badge ? c.badge->text + (c.badge->good ? QLatin1Char('+') : QLatin1Char('-')) : QString(),
         QString(QChar(c.icon)), c.negative ? QStringLiteral("!") : QString()});
  picture_->paint(content, [this](QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const ColorScheme& s = schemeOf(this);
    const Qt::LayoutDirection dir = layoutDirection();
    const Layout& layout = layoutAt(width());
    const QFont lf = labelFont(), bf = badgeFont();
    const QFontMetrics lm(lf), bm(bf);
    const int lineSpacing = lm.lineSpacing();
    const int valueHeight = QFontMetrics(valueFont(kBigValue)).height() + 2;
    const int badgeHeight = bm.height() + 4;
    const QColor text = palette().color(QPalette::WindowText);
    for (int i = 0; i < cards_.size(); ++i) {
      const QRect card = layout.cards[i];
      const Card& c = cards_[i];
      // Takes a rectangle within the card, moves it to the card's place and then mirrors it in the
      // whole widget. From right to left, this turns round both the order of the cards and the
      // inside of each.
      auto at = [&](const QRect& r) { return QStyle::visualRect(dir, rect(), r.translated(card.topLeft())); };
      p.setPen(Qt::NoPen);
      p.setBrush(fill_);
      p.drawRoundedRect(QRectF(at(QRect(0, 0, card.width(), card.height()))), kCardRadius, kCardRadius);
      const int inner = card.width() - 2 * kKpiPadX;
      const int labelWidth = inner - kKpiIcon - kKpiIconGap;
      // The row of icon and label takes what the value and badge leave.
      const int top =
          card.height() - 2 * kKpiPadY - kKpiSpacing - valueHeight - (c.badge ? kKpiSpacing + badgeHeight : 0);
      const QRect icon = at(QRect(kKpiPadX, kKpiPadY + (top - kKpiIcon) / 2, kKpiIcon, kKpiIcon));
      p.drawPixmap(icon.topLeft(), iconPixmap(c.icon, kKpiIcon, s.primary, devicePixelRatioF()));
      const QStringList lines = labelLines(i, labelWidth);
      p.setFont(lf);
      p.setPen(text);
      int y = kKpiPadY + (top - static_cast<int>(lines.size()) * lineSpacing) / 2;
      // Settled to a fixed side from the widget's direction, so the label lines keep to the card's
      // start side whatever direction the painter has.
      const int labelAlign = QStyle::visualAlignment(dir, Qt::AlignLeading) | Qt::AlignVCenter;
      for (const QString& line : lines) {
        const QRect r = at(QRect(kKpiPadX + kKpiIcon + kKpiIconGap, y, labelWidth, lineSpacing));
        p.drawText(r, labelAlign, line);
        y += lineSpacing;
      }
      y = kKpiPadY + top + kKpiSpacing;
      // Measured at the first drawing and kept until forget(). A value that fits costs no more
      // than this; only a wider one goes through the shrinking loop.
      if (valueAdvance_[i] < 0) valueAdvance_[i] = QFontMetrics(valueFont(kBigValue)).horizontalAdvance(c.value);
      p.setFont(valueAdvance_[i] <= inner ? valueFont(kBigValue) : fittedFont(font(), kBigValue, c.value, inner));
      p.setPen(c.negative ? s.error : text);
      p.drawText(at(QRect(kKpiPadX, y, inner, valueHeight)), Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine,
                 c.value);
      y += valueHeight + kKpiSpacing;
      if (c.badge) {
        const QRect r = at(QRect(kKpiPadX, y, bm.horizontalAdvance(c.badge->text) + 12, badgeHeight));
        const QColor color = c.badge->good ? chartColors::goodChange : s.error;
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(color, 0.12));
        p.drawRoundedRect(QRectF(r), 6, 6);
        p.setFont(bf);
        p.setPen(color);
        p.drawText(r, Qt::AlignCenter, c.badge->text);
      }
    }
  });
}

// ---- Rows ----

StatsValueRow::StatsValueRow(const StatsRowSpec& spec, bool striped, QWidget* parent)
    : QWidget(parent), spec_(spec), striped_(striped) {
  setObjectName(QStringLiteral("statsValueRow"));
  picture_ = new StatsKeptPicture(this);
  // As with the tiles, no current figure means no badge, and there may be none even with one.
  // partsAt, the size hints and the drawing all go by badge_.
  if (spec_.current) badge_ = changeBadge(*spec_.current, spec_.previous, spec_.upIsGood);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  if (spec_.onTap) setCursor(Qt::PointingHandCursor);
}

QFont StatsValueRow::textFont() const {
  QFont f = font();
  // This font decides the label's and the value's size alike, so a total or bold row is also
  // measured in bold.
  f.setPixelSize(spec_.indented ? kSmallText : kBodyText - 1);
  f.setBold(spec_.bold || spec_.total);
  return f;
}

QFont StatsValueRow::badgeFont() const {
  QFont f = font();
  f.setPixelSize(kSmallText - 1);
  f.setBold(true);
  return f;
}

void StatsValueRow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    // The rectangles come from the three widths, so both are dropped together. Setting
    // labelAdvance_ to -1 is what makes partsAt measure again.
    parts_.clear();
    labelAdvance_ = valueAdvance_ = badgeAdvance_ = -1;
    updateGeometry();
  }
  QWidget::changeEvent(event);
}

// Works out where the pieces of a row go at one width, from left to right; painting mirrors them.
// The reference points into the cache and holds only until another width is asked for.
const StatsValueRow::Parts& StatsValueRow::partsAt(int width) const {
  if (const auto it = parts_.constFind(width); it != parts_.constEnd()) return *it;
  if (parts_.size() > 16) parts_.clear();
  const QFontMetrics fm(textFont());
  // One test stands for all the measures, which are taken together. They don't depend on the
  // width, so they outlive the clearing of parts_ above.
  if (labelAdvance_ < 0) {
    const QSize label = lineSize(fm, spec_.label), value = lineSize(fm, spec_.value);
    labelAdvance_ = label.width();
    valueAdvance_ = value.width();
    labelLine_ = label.height();
    valueLine_ = value.height();
    if (badge_) badgeAdvance_ = QFontMetrics(badgeFont()).horizontalAdvance(badge_->text);
  }
  Parts parts;
  const int left = spec_.indented ? 24 : 10;
  const int top = spec_.total || spec_.ruleAbove ? 8 : 6;
  const int right = 10, bottom = 6, gap = 8;
  // Goes from the end towards the start, and the label gets what remains. At a width of 300 with a
  // value 60 wide and a badge text 30 wide, the value starts at 230, the badge at 180 with its 42,
  // and the label has 10 to 172, thus 162.
  int end = width - right;
  QRect open, value, badge;
  if (spec_.onTap) {
    open = QRect(end - 16, 0, 16, 16);
    end = open.left() - gap;
  }
  value = QRect(end - valueAdvance_, 0, valueAdvance_, valueLine_);
  end = value.left() - gap;
  if (badge_) {
    const int w = badgeAdvance_ + 12;
    badge = QRect(end - w, 0, w, QFontMetrics(badgeFont()).height() + 4);
    end = badge.left() - gap;
  }
  // In a row too narrow for its value and badge the remainder can be zero or negative; one pixel
  // keeps the rectangle and the wrapping valid.
  const int labelWidth = std::max(1, end - left);
  const int labelHeight = labelAdvance_ <= labelWidth && !spec_.label.contains(QLatin1Char('\n'))
                              ? labelLine_
                              : wrappedHeight(fm, spec_.label, labelWidth);
  // The tallest piece sets the row's height and the others are centred on it, so value and badge
  // stand at the middle of a label that wraps. Missing pieces have empty rectangles, which count
  // as 0 and are left as they are.
  const int inner = std::max({labelHeight, value.height(), badge.height(), open.height()});
  auto centred = [&](QRect r) {
    if (r.isNull()) return r;
    r.moveTop(top + (inner - r.height()) / 2);
    return r;
  };
  parts.label = QRect(left, top, labelWidth, inner);
  parts.value = centred(value);
  parts.badge = centred(badge);
  parts.open = centred(open);
  parts.height = top + inner + bottom;
  return *parts_.insert(width, parts);
}

int StatsValueRow::heightForWidth(int width) const { return partsAt(width).height; }

QSize StatsValueRow::sizeHint() const {
  // Any width would do, since the measures are the same for each.
  partsAt(0);  // measures the texts
  // The same margins and gaps as in partsAt, added up. At the width given here the label has
  // exactly its own width and stays on one line, so a number changed in one place must be changed
  // in the other.
  int w = (spec_.indented ? 24 : 10) + 10 + labelAdvance_ + 8 + valueAdvance_;
  if (badge_) w += badgeAdvance_ + 12 + 8;
  if (spec_.onTap) w += 16 + 8;
  return {w, heightForWidth(w)};
}

QSize StatsValueRow::minimumSizeHint() const {
  partsAt(0);
  // The value, badge and icon keep their full width; only the label gives way, down to about four
  // average letters, and wraps.
  int w = (spec_.indented ? 24 : 10) + 10 + QFontMetrics(textFont()).averageCharWidth() * 4 + 8 + valueAdvance_;
  if (badge_) w += badgeAdvance_ + 12 + 8;
  if (spec_.onTap) w += 16 + 8;
  return {w, heightForWidth(w)};
}

void StatsValueRow::tap() {
  // Runs the action at once, within the call, unlike a mouse click, which queues it.
  if (spec_.onTap) spec_.onTap();
}

void StatsValueRow::mouseReleaseEvent(QMouseEvent* event) {
  // A release outside the row does nothing, so a press can be taken back by dragging away.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && spec_.onTap) {
    // The action may replace the page; run it after this event.
    auto action = spec_.onTap;
    // The lambda holds its own copy of the action, so it doesn't depend on spec_ while running.
    // With this row as the context, the queued call is dropped if the row is deleted first.
    QMetaObject::invokeMethod(
        this, [action] { action(); }, Qt::QueuedConnection);
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void StatsValueRow::paintEvent(QPaintEvent*) {
  // Every flag that changes the drawing has its letter at a fixed place, so that no two
  // combinations give the same string. Whether there is an action counts too, because of the icon.
  const QString content =
      StatsKeptPicture::key({QStringLiteral("row"), spec_.label, spec_.value,
                             QString::number(int(spec_.kind)) + (spec_.indented ? 'i' : '-') +
                                 (spec_.total ? 't' : '-') + (spec_.bold ? 'b' : '-') + (spec_.danger ? 'd' : '-') +
                                 (spec_.ruleAbove ? 'r' : '-') + (spec_.onTap ? 'o' : '-') + (striped_ ? 's' : '-'),
                             badge_ ? badge_->text + (badge_->good ? QLatin1Char('+') : QLatin1Char('-')) : QString()});
  picture_->paint(content, [this](QPainter& p) {
    p.setLayoutDirection(layoutDirection());
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme& s = schemeOf(this);
    p.setPen(Qt::NoPen);
    // The outer pixel above and below is left free, so that rows following each other show as
    // separate bands.
    p.setBrush(striped_ ? withOpacity(s.primary, 0.08) : withOpacity(surfaceHighest(this), 0.6));
    p.drawRoundedRect(QRectF(rect()).adjusted(0, 1, 0, -1), 6, 6);
    if (spec_.total || spec_.ruleAbove) {
      p.setPen(QPen(withOpacity(s.outline, 0.5), 1));
      p.drawLine(QPointF(6, 1.5), QPointF(width() - 6, 1.5));
    }
    const Parts& parts = partsAt(width());
    const Qt::LayoutDirection dir = layoutDirection();
    auto at = [&](const QRect& r) { return QStyle::visualRect(dir, rect(), r); };
    const QColor text = palette().color(QPalette::WindowText);
    p.setFont(textFont());
    p.setPen(spec_.indented ? s.onSurfaceVariant : text);
    p.drawText(at(parts.label), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, spec_.label);
    p.setPen(spec_.danger ? s.error : spec_.indented ? s.onSurfaceVariant : text);
    p.drawText(at(parts.value), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, spec_.value);
    if (badge_) {
      const QRect r = at(parts.badge);
      const QColor c = badge_->good ? chartColors::goodChange : s.error;
      p.setPen(Qt::NoPen);
      p.setBrush(withOpacity(c, 0.12));
      p.drawRoundedRect(QRectF(r), 6, 6);
      // As the badge widget draws it: in the application's direction.
      p.setLayoutDirection(QGuiApplication::layoutDirection());
      p.setFont(badgeFont());
      p.setPen(c);
      p.drawText(r, Qt::AlignCenter, badge_->text);
      p.setLayoutDirection(dir);
    }
    if (spec_.onTap) {
      const QRect r = at(parts.open);
      p.drawPixmap(r.topLeft(), iconPixmap(icons::openInNew, 16, s.onSurfaceVariant, devicePixelRatioF()));
    }
  });
}

// ---- Section ----

StatsExpandableSection::StatsExpandableSection(const QString& title, char16_t icon, const QString& hint,
                                               const QList<StatsTileSpec>& tiles, const QList<StatsRowSpec>& rows,
                                               bool expanded, QWidget* parent)
    : QWidget(parent), title_(title) {
  setObjectName(QStringLiteral("statsSection"));
  picture_ = new StatsKeptPicture(this);
  const ColorScheme& s = schemeOf(this);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(14, 12, 14, 8);
  v->setSpacing(8);
  v->addWidget(headerLine(icon, title, this));
  if (!hint.isEmpty()) v->addWidget(textLabel(hint, kSmallText, false, s.outline, this));
  // A holder of its own for the tiles, so that resizeEvent can give the whole grid one fixed
  // height without touching the title or the rows.
  auto* tileBox = new QWidget(this);
  tileGrid_ = new QGridLayout(tileBox);
  tileGrid_->setContentsMargins(0, 0, 0, 0);
  tileGrid_->setSpacing(kTileGap);
  for (const StatsTileSpec& spec : tiles) {
    tiles_ << new StatsTile(spec, tileBox);
    tileTexts_ << spec.label + QLatin1Char('|') + spec.value;
  }
  v->addWidget(tileBox);
  // A first placing by whatever width the widget has before it is laid out; resizeEvent places the
  // tiles again by the real inner width.
  placeTiles(pos::tileColumns(width(), tiles_.size()));
  rows_ = rows;
  for (const StatsRowSpec& r : rows_) rowLabels_ << r.label;
  if (!rows_.isEmpty()) {
    // The rows and their holder are made when the details first open: most
    // visits never do.
    more_ = AppButton::outlined(QString(), this);
    more_->setObjectName(QStringLiteral("statsMore"));
    more_->setBorderColor(Qt::transparent);
    v->addWidget(more_, 0, Qt::AlignLeading);
    connect(more_, &QAbstractButton::clicked, this, [this] { setExpanded(!expanded_); });
  }
  // Starting from the opposite makes setExpanded see a change. This comes last because setExpanded
  // needs rows_ and more_ in place, and makes the rows right away when the section starts open.
  expanded_ = !expanded;
  setExpanded(expanded);
}

void StatsExpandableSection::makeDetails() {
  // May be called any number of times: it does its work once, and nothing for a section without
  // rows. more_ exists whenever there are rows, and the insertion below depends on that.
  if (details_ || rows_.isEmpty()) return;
  details_ = new QWidget(this);
  auto* dv = new QVBoxLayout(details_);
  dv->setContentsMargins(0, 4, 0, 0);
  dv->setSpacing(2);
  // At most 520 wide; the layout keeps a narrower widget at the start side.
  details_->setMaximumWidth(kRowsWidth);
  // Hidden until setExpanded shows it, so that valueRows() can have the rows made in a closed
  // section without opening it.
  details_->hide();
  // Between the tiles and the more button.
  auto* v = static_cast<QVBoxLayout*>(layout());
  v->insertWidget(v->indexOf(more_), details_);
  const ColorScheme& s = schemeOf(this);
  // Takes the kinds of all rows, subheadings and hints included, so that stripes[i] belongs to
  // rows_[i].
  QList<StatsRowKind> kinds;
  for (const StatsRowSpec& r : rows_) kinds << r.kind;
  const QList<bool> stripes = rowStripes(kinds);
  for (int i = 0; i < rows_.size(); ++i) {
    const StatsRowSpec& r = rows_[i];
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
      // Holds the value rows alone, so its indexes differ from those of rows_ as soon as there is
      // a subheading or a hint.
      valueRows_ << row;
      dv->addWidget(row);
    }
  }
}

QList<StatsValueRow*> StatsExpandableSection::valueRows() {
  // Makes the rows if the section was never opened; without this the list would be empty until
  // then.
  makeDetails();
  return valueRows_;
}

void StatsExpandableSection::setExpanded(bool expanded) {
  // Without rows there is no button and nothing to open; the state is noted and no signal is sent.
  if (!more_) {
    expanded_ = expanded;
    return;
  }
  const bool changed = expanded != expanded_;
  expanded_ = expanded;
  // Made before the line that shows them. Closing only hides the rows, so opening again finds them
  // ready.
  if (expanded) makeDetails();
  if (details_) details_->setVisible(expanded);
  more_->setLabel(expanded ? translate("statsLess") : translate("statsMore"));
  more_->setLeadingGlyph(expanded ? icons::expandLess : icons::expandMore);
  more_->setMinimumWidth(more_->fontMetrics().horizontalAdvance(more_->label()) + 72);
  // Sent last, when button and rows already show the new state, and not when the same state is set
  // again.
  if (changed) emit expandedChanged(expanded);
}

QStringList StatsExpandableSection::rowLabels() const { return rowLabels_; }
QStringList StatsExpandableSection::tileTexts() const { return tileTexts_; }

void StatsExpandableSection::placeTiles(int columns) {
  if (columns <= 0) columns = 1;
  // Most changes of width leave the number of columns alone; returning here spares the regrouping
  // and the new layout of the page.
  if (columns == tileColumns_) return;
  tileColumns_ = columns;
  for (QWidget* w : tiles_) tileGrid_->removeWidget(w);
  // Filled row by row: with three columns, the fifth tile (i = 4) goes to row 1, column 1. Taking
  // a widget out of the grid above doesn't delete it.
  for (int i = 0; i < tiles_.size(); ++i) tileGrid_->addWidget(tiles_[i], i / columns, i % columns);
  // Columns no longer used must lose their stretch, or they would go on taking a share of the
  // width while empty. The loop covers grids of up to eight columns.
  for (int c = 0; c < 8; ++c) tileGrid_->setColumnStretch(c, c < columns ? 1 : 0);
  // Fewer rows of tiles make the section shorter: ask the page to lay out again.
  tileGrid_->invalidate();
  updateGeometry();
}

void StatsExpandableSection::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const QMargins m = layout()->contentsMargins();
  const int inner = width() - m.left() - m.right();
  // Comes before the heights, which are reckoned with the number of columns set here.
  placeTiles(pos::tileColumns(inner, tiles_.size()));
  // The tile rows take the height their wrapped texts need at this width and
  // no more (a wrapping label alone would ask for its narrowest height).
  if (!tiles_.isEmpty()) {
    const int columns = tileColumns_;
    // Example: an inner width of 400 with three columns gives (400 - 16) / 3 = 128 for a tile. If
    // five tiles then make rows 76 and 60 high, the box is fixed at 76 + 8 + 60 = 144.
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

void StatsExpandableSection::paintEvent(QPaintEvent*) {
  // Chart cards use the same content word and the same drawing, so a section and a chart card of
  // equal size and looks share one picture.
  picture_->paint(QStringLiteral("card"), [this](QPainter& p) { paintCard(p, this); });
}

// ---- Chart card, legend ----

StatsChartCard::StatsChartCard(const QString& title, char16_t icon, QWidget* chart, QWidget* parent)
    : QWidget(parent), title_(title) {
  setObjectName(QStringLiteral("statsChartCard"));
  picture_ = new StatsKeptPicture(this);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(14, 12, 14, 12);
  v->setSpacing(10);
  v->addWidget(headerLine(icon, title, this));
  // The card takes the chart over and deletes it with itself. The chart must not be null.
  chart->setParent(this);
  v->addWidget(chart);
}

void StatsChartCard::paintEvent(QPaintEvent*) {
  picture_->paint(QStringLiteral("card"), [this](QPainter& p) { paintCard(p, this); });
}

namespace {

// A legend line painted: the dot, the label (wrapping) and the value in bold.
class LegendLine : public QWidget {
 public:
  // An invalid colour means a line without a dot, as for the best day or month; its label still
  // starts at 18, in line with those of the other legend lines.
  LegendLine(const QColor& color, const QString& label, const QString& value, QWidget* parent)
      : QWidget(parent), color_(color), label_(label), value_(value) {
    setObjectName(QStringLiteral("statsLegendLine"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    if (width != cachedWidth_) {
      cachedWidth_ = width;
      // Two pixels are left above and two below, and the dot's 10 are the least height between
      // them. The value stays on one line while the label may wrap beside it.
      cachedHeight_ = 4 + std::max({10, labelSize_.height(labelFont(), label_, labelWidth(width)),
                                    valueSize_.line(valueFont(), value_)});
    }
    return cachedHeight_;
  }
  QSize sizeHint() const override {
    const int w = 10 + 8 + labelSize_.advance(labelFont(), label_) + 8 + valueWidth();
    return {w, heightForWidth(w)};
  }
  QSize minimumSizeHint() const override {
    const int w = 10 + 8 + 40 + 8 + valueWidth();
    return {w, heightForWidth(w)};
  }

 protected:
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::FontChange) {
      cachedWidth_ = -1;
      labelSize_.clear();
      valueSize_.clear();
    }
    QWidget::changeEvent(event);
  }
  void paintEvent(QPaintEvent*) override {
    picture_->paint(content(), [this](QPainter& p) { draw(p); });
  }
  void draw(QPainter& p) const {
    p.setLayoutDirection(layoutDirection());
    p.setRenderHint(QPainter::Antialiasing);
    const Qt::LayoutDirection dir = layoutDirection();
    auto at = [&](const QRect& r) { return QStyle::visualRect(dir, rect(), r); };
    const int inner = height() - 4;
    if (color_.isValid()) {
      p.setPen(Qt::NoPen);
      p.setBrush(color_);
      p.drawRoundedRect(QRectF(at(QRect(0, 2 + (inner - 10) / 2, 10, 10))), 5, 5);
    }
    const QColor text = palette().color(QPalette::WindowText);
    p.setPen(text);
    p.setFont(labelFont());
    p.drawText(at(QRect(18, 2, labelWidth(width()), inner)), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
               label_);
    p.setFont(valueFont());
    const int vw = valueWidth();
    p.drawText(at(QRect(width() - vw, 2, vw, inner)), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, value_);
  }

 private:
  QString content() const {
    return StatsKeptPicture::key(
        {QStringLiteral("legend"), color_.isValid() ? QString::number(color_.rgba(), 16) : QString(), label_, value_});
  }
  QFont labelFont() const {
    QFont f = font();
    f.setPixelSize(kSmallText);
    return f;
  }
  QFont valueFont() const {
    QFont f = labelFont();
    f.setBold(true);
    return f;
  }
  int valueWidth() const { return valueSize_.advance(valueFont(), value_); }
  // The value keeps its full width and the label gets the rest: at a width of 200 with a value of
  // 50, that is 200 - 18 - 8 - 50 = 124. Height and drawing both use this, so they wrap alike.
  int labelWidth(int width) const { return std::max(1, width - 18 - 8 - valueWidth()); }
  QColor color_;
  QString label_, value_;
  mutable TextMeasure labelSize_, valueSize_;
  mutable int cachedWidth_ = -1;
  mutable int cachedHeight_ = 0;
  StatsKeptPicture* picture_ = new StatsKeptPicture(this);
};

}  // namespace

QWidget* makeLegendLine(const QColor& color, const QString& label, const QString& value, QWidget* parent) {
  return new LegendLine(color, label, value, parent);
}

QWidget* makeStatsNoData(int height, QWidget* parent) {
  auto* l = new QLabel(translate("statsNoData"), parent);
  l->setObjectName(QStringLiteral("statsNoData"));
  l->setAlignment(Qt::AlignCenter);
  // A fixed height, chosen by the caller, so that an empty chart still holds some room in its
  // card.
  l->setFixedHeight(height);
  setTone(l, QStringLiteral("muted"));
  return l;
}

// ---- Ring ----

QList<DonutArc> donutArcs(const QList<DonutSegment>& segments) {
  // Values of zero or below count neither here nor in the loop below; taking them in would make
  // the other shares wrong. If nothing remains the list is empty, and the division is never
  // reached.
  double total = 0;
  for (const DonutSegment& s : segments)
    if (s.value > 0) total += s.value;
  QList<DonutArc> out;
  if (total <= 0) return out;
  // In radians, clockwise from the top. Values 3 and 1 give shares of 4.712 and 1.571: the first
  // arc starts at -1.571 and the second at 3.142.
  double angle = -kPi / 2;
  for (const DonutSegment& s : segments) {
    if (s.value <= 0) continue;
    const double sweep = s.value / total * 2 * kPi;
    // Each arc ends 0.012 early, which leaves a thin gap before the next; the next start still
    // goes by the full share, so the gaps don't add up. A share smaller than the gap becomes 0 and
    // not negative.
    out << DonutArc{angle, std::max(sweep - 0.012, 0.0), s.color};
    angle += sweep;
  }
  return out;
}

StatsDonut::StatsDonut(const QList<DonutSegment>& segments, const QString& valueText, const QString& caption,
                       QWidget* parent)
    : QWidget(parent), segments_(segments), value_(valueText), caption_(caption) {
  setObjectName(QStringLiteral("statsDonut"));
  picture_ = new StatsKeptPicture(this);
  setFixedSize(170, 170);
}

void StatsDonut::paintEvent(QPaintEvent*) {
  QString content = StatsKeptPicture::key({QStringLiteral("donut"), value_, caption_});
  for (const DonutSegment& d : segments_)
    content +=
        QString::number(d.value, 'g', 17) + QLatin1Char(':') + QString::number(d.color.rgba(), 16) + QLatin1Char(' ');
  picture_->paint(content, [this](QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    const double w = std::min(width(), height());
    // With the fixed size of 170 the stroke is 27.2 wide and its middle line has a diameter of
    // 142.8, so the outer edge just touches the widget's border.
    const double stroke = 0.16 * w;
    const double d = w - stroke;
    const QRectF ring((width() - d) / 2, (height() - d) / 2, d, d);
    QPen pen(surfaceHighest(this), stroke, Qt::SolidLine, Qt::FlatCap);
    p.setPen(pen);
    // The whole ring is drawn first in the neutral colour. It shows through the gaps between the
    // arcs, and alone when there is no arc.
    p.drawEllipse(ring);
    // Qt counts angles anticlockwise from three o'clock in 1/16 degree.
    for (const DonutArc& a : arcs()) {
      pen.setColor(a.color);
      p.setPen(pen);
      // The arcs count clockwise and Qt the other way, hence both signs are turned: a start of
      // -1.571 becomes 90 degrees, the top, and a negative span runs clockwise.
      const double startDeg = -a.start * 180 / kPi;
      const double spanDeg = -a.sweep * 180 / kPi;
      p.drawArc(ring, qRound(startDeg * 16), qRound(spanDeg * 16));
    }
    // The box for the texts is 88.4 wide, less than the hole's 115.6, which keeps them off the
    // ring.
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
  });
}

// ---- Trend ----

double TrendBarsView::barWidth(double width, int count) {
  if (count <= 0) return 0;
  // Seven tenths of a point's share of the width, within limits. For 30 points on 460 that is
  // 10.7; 7 points on 300 would give 30 and are held at 26, and very many points still get bars of
  // 2.
  return std::clamp(0.7 * (width / count), 2.0, 26.0);
}

int TrendBarsView::labelStep(double width, int count) {
  // Counts on 46 pixels for a label. At a width of 460 there is room for 10, so 31 days need a
  // step of 4 (3.1 rounded up), and the days 0, 4, 8 and so on to 28 are labelled.
  const int perLabel = std::max(1, static_cast<int>(std::floor(width / 46)));
  return std::max(1, static_cast<int>(std::ceil(static_cast<double>(count) / perLabel)));
}

TrendBarsView::TrendBarsView(const QList<TrendPoint>& points, bool monthly, QWidget* parent)
    : QWidget(parent), points_(points), monthly_(monthly) {
  setObjectName(QStringLiteral("statsTrendBars"));
  picture_ = new StatsKeptPicture(this);
  // Time runs from left to right in every language, so the bars aren't mirrored.
  setLayoutDirection(Qt::LeftToRight);
  setFixedHeight(180);
}

void TrendBarsView::paintEvent(QPaintEvent*) {
  // Must come first: the drawing divides the width by the number of points.
  if (points_.isEmpty()) return;
  QString content = monthly_ ? QStringLiteral("trend monthly ") : QStringLiteral("trend daily ");
  for (const TrendPoint& pt : points_)
    content += pt.date.toString(Qt::ISODate) + QLatin1Char(':') + QString::number(pt.sales) + QLatin1Char(':') +
               QString::number(pt.profit) + QLatin1Char(' ');
  picture_->paint(content, [this](QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme& s = schemeOf(this);
    const double W = width();
    // The lowest 16 pixels are for the labels; with the fixed height of 180 the bars have 164.
    const double a = height() - 16;
    const int n = points_.size();
    const double slot = W / n;
    const double b = barWidth(W, n);
    // The scale is the largest amount of either kind, losses by their size, so both sorts of bar
    // can be compared. Starting at 1 avoids dividing by zero. With a largest amount of 1000, sales
    // of 500 are 82 high.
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
      // Sales below zero get no bar, though their size still counts in the scale.
      const double hs = std::max<double>(pt.sales, 0) / m * a;
      if (hs > 0) {
        QPainterPath path;
        // The corner may be no larger than half the bar's width or its height, or the curves of a
        // very low or narrow bar would cross. Only the top is rounded, since the foot stands on
        // the line.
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
      // Drawn after the sales bar and half as wide, so it lies in front of its middle. A loss
      // rises from the line too, and only the error colour tells it from a profit.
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
  });
}

StatsTrendChart::StatsTrendChart(const QList<TrendPoint>& points, bool monthly, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("statsTrendChart"));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(4);
  // A report whose points are all zero counts as no data, just like one without points.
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
    // Only a strictly greater figure takes over, so of several equal ones the earliest in the list
    // is named. The pointer goes into points, which doesn't change here.
    if (!best || pt.sales > best->sales) best = &pt;
  }
  // The two colours must be those that TrendBarsView paints its bars in, because these lines
  // explain them.
  v->addWidget(makeLegendLine(withOpacity(s.primary, 0.35), translate("statsNetSales"),
                              formatMoneyForContext(this, sales), this));
  v->addWidget(makeLegendLine(s.primary, translate("statsGrossProfit"), formatMoneyForContext(this, profit), this));
  // When no point has sales above zero there is no best one to name, and the line is left out.
  if (best && best->sales > 0)
    v->addWidget(makeLegendLine(QColor(),
                                translate(monthly ? "statsBestMonth" : "statsBestDay") + QLatin1Char(' ') +
                                    trendLabelText(best->date.date(), monthly),
                                formatMoneyForContext(this, best->sales), this));
}

// ---- Bars ----

StatsBars::StatsBars(const QList<ChartDataRow>& rows, const QColor& barColor, QWidget* parent)
    : QWidget(parent), barColor_(barColor) {
  setObjectName(QStringLiteral("statsBars"));
  picture_ = new StatsKeptPicture(this);
  // Here bars_ stays empty, and that is the mark by which the size and paint methods leave the
  // work to QWidget and the layout with the label.
  if (rows.isEmpty()) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(makeStatsNoData(60, this));
    return;
  }
  // Starting at 1 avoids dividing by zero when the amounts are all zero. With amounts of 300 and
  // 150 the fractions are 1 and 0.5; a negative amount gives a negative one, which painting cuts
  // to 0.
  qint64 m = 1;
  for (const ChartDataRow& r : rows) m = std::max(m, r.amount);
  for (const ChartDataRow& r : rows)
    bars_ << Bar{r.label.isEmpty() ? QStringLiteral("-") : r.label, formatMoneyForContext(this, r.amount),
                 static_cast<double>(r.amount) / static_cast<double>(m)};
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QFont StatsBars::labelFont() const {
  QFont f = font();
  f.setPixelSize(kSmallText + 1);
  return f;
}

QFont StatsBars::valueFont() const {
  QFont f = labelFont();
  f.setBold(true);
  return f;
}

void StatsBars::measure() const {
  // The first bar stands for the rest: they are measured together here and reset together in
  // changeEvent.
  if (bars_.isEmpty() || bars_.first().labelAdvance >= 0) return;
  const QFontMetrics lm(labelFont()), vm(valueFont());
  for (Bar& b : bars_) {
    const QSize label = lineSize(lm, b.label), value = lineSize(vm, b.value);
    b.labelAdvance = label.width();
    b.valueAdvance = value.width();
    b.labelLine = label.height();
    b.valueLine = value.height();
  }
}

QList<int> StatsBars::lineHeights(int width) const {
  if (const auto it = lines_.constFind(width); it != lines_.constEnd()) return *it;
  if (lines_.size() > 16) lines_.clear();
  // Needed before the loop, which reads the advances; while they are unmeasured they hold -1 and
  // would give wrong widths.
  measure();
  QList<int> out;
  const QFontMetrics lm(labelFont());
  for (const Bar& b : bars_) {
    const int lw = std::max(1, width - kGap - b.valueAdvance);
    // A label that fits takes its one measured line, another is wrapped beside the value. The
    // value's line is the least height, since it shares the row.
    out << std::max(b.labelAdvance <= lw ? b.labelLine : wrappedHeight(lm, b.label, lw), b.valueLine);
  }
  lines_.insert(width, out);
  return out;
}

int StatsBars::heightForWidth(int width) const {
  if (bars_.isEmpty()) return QWidget::heightForWidth(width);
  int h = 0;
  // Each bar has its text line, a gap, the track and a gap to the next one; the gap after the last
  // is taken off. paintEvent steps down by the same amounts.
  for (int line : lineHeights(width)) h += line + kGap + kTrack + kGap;
  return h - kGap;
}

QSize StatsBars::sizeHint() const {
  if (bars_.isEmpty()) return QWidget::sizeHint();
  measure();
  int w = 0;
  for (const Bar& b : bars_) w = std::max(w, b.labelAdvance + kGap + b.valueAdvance);
  return {w, heightForWidth(w)};
}

QSize StatsBars::minimumSizeHint() const {
  if (bars_.isEmpty()) return QWidget::minimumSizeHint();
  return {80, heightForWidth(80)};
}

void StatsBars::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) {
    // The heights and the advances must go together: with the heights kept, lineHeights would
    // return early and the drawing would find advances of -1.
    lines_.clear();
    for (Bar& b : bars_) b.labelAdvance = b.valueAdvance = -1;
  }
  QWidget::changeEvent(event);
}

void StatsBars::paintEvent(QPaintEvent*) {
  if (bars_.isEmpty()) return;
  QString content = QStringLiteral("bars ") + QString::number(barColor_.rgba(), 16);
  for (const Bar& b : bars_) content += StatsKeptPicture::key({b.label, b.value, QString::number(b.fraction, 'g', 17)});
  picture_->paint(content, [this](QPainter& p) {
    p.setLayoutDirection(layoutDirection());
    p.setRenderHint(QPainter::Antialiasing);
    const Qt::LayoutDirection dir = layoutDirection();
    auto at = [&](const QRect& r) { return QStyle::visualRect(dir, rect(), r); };
    const QFont lf = labelFont(), vf = valueFont();
    const QFontMetrics vm(vf);
    const QColor text = palette().color(QPalette::WindowText);
    // Also makes sure that the advances used below have been measured.
    const QList<int> lines = lineHeights(width());
    int y = 0;
    for (int i = 0; i < bars_.size(); ++i) {
      const Bar& b = bars_[i];
      const int vw = b.valueAdvance;
      p.setPen(text);
      p.setFont(lf);
      p.drawText(at(QRect(0, y, std::max(1, width() - kGap - vw), lines[i])),
                 Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, b.label);
      p.setFont(vf);
      p.drawText(at(QRect(width() - vw, y, vw, lines[i])), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                 b.value);
      y += lines[i] + kGap;
      // The track, filled from the start side.
      p.setPen(Qt::NoPen);
      p.setBrush(surfaceHighest(this));
      p.drawRoundedRect(QRectF(0, y, width(), kTrack), 4, 4);
      // Limited to the track: with a width of 200 a fraction of 0.5 fills 100, and a negative one
      // fills nothing. From right to left the filling starts at the right edge.
      const double w = std::clamp(b.fraction, 0.0, 1.0) * width();
      if (w > 0) {
        p.setBrush(barColor_);
        p.drawRoundedRect(dir == Qt::RightToLeft ? QRectF(width() - w, y, w, kTrack) : QRectF(0, y, w, kTrack), 4, 4);
      }
      y += kTrack + kGap;
    }
  });
}

QStringList StatsBars::texts() const {
  QStringList out;
  for (const Bar& b : bars_) out << b.label << b.value;
  return out;
}

}  // namespace pos
