/*
 * Builds the settings hub as one scrolling column of an optional update card, the account header,
 * quick tiles, sections of rows and the sign-out button. The constructor decides from the session,
 * the existing routes and the optional parts of the environment what is made; relayout() then
 * places it and runs again on each resize. Tiles and rows share one painted face that measures its
 * own texts, and a row with controls reserves the face's space through a layout item. Section
 * titles and divider lines are painted too, over room kept by margins and spacers.
 */
#include "store/screens/account_hub_screen.h"

#include <algorithm>

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include "data/entities/local_permission.h"
#include "shell/i18n/language_notifier.h"
#include "shell/i18n/translate.h"
#include "shell/router/app_router.h"
#include "shell/theme/app_theme.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/labels.h"
#include "shell/widgets/layout_tools.h"
#include "shell/widgets/metrics.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/theme_access.h"
#include "shell/widgets/toggle_switch.h"
#include "users/session_controller.h"

namespace pos {
namespace {

// Given to the scroll page as its cap and used again in relayout(); both need the same value, or
// the switch to the wide layout is judged at a width the column does not have.
constexpr int kMaxColumnWidth = 980;
constexpr int kBlockGap = 18;
constexpr int kTileGap = 10;
constexpr int kTileBadge = 44;
constexpr int kRowBadge = 38;
constexpr int kRowMinHeight = 60;

// The inside of a quick tile or of a row, painted: the icon on its rounded
// square tinted with the primary colour, the bold title, the muted hint and,
// on a row that opens a page, the chevron. It is sized and drawn as a column
// (tile) or a line (row) of labels would be, so the hub looks as it did with
// one widget where there were five.
class HubFace : public QWidget {
 public:
  enum class Shape { tile, row };
  HubFace(Shape shape, char16_t glyph, const QString& title, const QString& hint, bool chevron, QWidget* parent)
      : QWidget(parent), shape_(shape), glyph_(glyph), title_(title), hint_(hint), chevron_(chevron) {
    titleFont_ = font();
    titleFont_.setPixelSize(pixels(shape == Shape::tile ? FontSize::emphasis : FontSize::body));
    titleFont_.setWeight(QFont::Bold);
    // Clicks pass through the face to the button that holds it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The texts are only painted, so this name is what assistive tools can read of them.
    setAccessibleName(hint.isEmpty() ? title : title + QStringLiteral("\n") + hint);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The same condition as faceHasHeightForWidth(): a tile wraps both of its texts, a row only
    // its hint.
    policy.setHeightForWidth(shape == Shape::tile || !hint.isEmpty());
    setSizePolicy(policy);
  }

  // A row with controls of its own: the face is painted in area, a place
  // of the row's layout beside the controls, which keeps the margins at the
  // top, the bottom and the end. The row takes the mouse for its controls.
  void standBesideControls(QLayoutItem* area) {
    // With no end room and no margin of its own, the face measures just the badge and the texts;
    // the row's layout in hubRow() adds 8 above and below and 12 at the end. The cached sizes were
    // taken with the old values and have to be dropped.
    trailing_ = 0;
    margin_ = 0;
    hintSize_ = QSize();
    hfwWidth_ = -1;
    area_ = area;
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
  }

  QSize sizeHint() const override {
    // With controls the size comes from the row's layout, which asks HubFaceArea, which in turn
    // asks the face functions. Those are kept apart from the overrides because an area that called
    // sizeHint() would lead back into the same layout without end.
    if (area_) return QWidget::sizeHint();
    return faceHint();
  }
  QSize faceHint() const {
    // Asked often while the hub is laid out (the kit button asks on each of
    // its own hints); the texts and fonts stay.
    if (!hintSize_.isValid()) hintSize_ = measureHint();
    return hintSize_;
  }
  // The natural size. A tile stacks badge, title and hint and is as wide as the widest of them; a
  // row sets the badge beside the texts and takes the taller. With the margin of 8, texts 40 high
  // give a row of 56, while texts 30 high give 54, because the badge of 38 is taller.
  QSize measureHint() const {
    const QFontMetrics tf(titleFont_), hf(font());
    if (shape_ == Shape::tile) {
      const QSize t = labelHint(tf, title_, true), h = labelHint(hf, hint_, true);
      return {std::max({badge(), t.width(), h.width()}) + 2 * kTileMargin,
              kTileMargin + badge() + kTileGap + std::min(t.height(), titleMax()) + kTileGap +
                  std::min(h.height(), hintMax()) + kTileMargin};
    }
    const QSize t = labelHint(tf, title_, false);
    int texts = t.height();
    int width = t.width();
    if (!hint_.isEmpty()) {
      const QSize h = labelHint(hf, hint_, true);
      texts += kRowTextGap + h.height();
      width = std::max(width, h.width());
    }
    return {textStart() + width + endRoom(), margin_ * 2 + std::max(badge(), texts)};
  }
  QSize minimumSizeHint() const override {
    if (area_) return QWidget::minimumSizeHint();
    return faceMinimum();
  }
  QSize faceMinimum() const {
    // A tile may shrink to its badge and side margins, 68 wide, but keeps its natural height. A
    // row keeps room for its title on one line; its hint can wrap and does not count.
    if (shape_ == Shape::tile) return {badge() + 2 * kTileMargin, faceHint().height()};
    return {textStart() + QFontMetrics(titleFont_).boundingRect(QRect(0, 0, 2000, 2000), 0, title_).width() + endRoom(),
            margin_ * 2 + badge()};
  }
  bool hasHeightForWidth() const override {
    if (area_) return QWidget::hasHeightForWidth();
    return faceHasHeightForWidth();
  }
  int heightForWidth(int width) const override {
    if (area_) return QWidget::heightForWidth(width);
    return faceHeightForWidth(width);
  }
  bool faceHasHeightForWidth() const { return shape_ == Shape::tile || !hint_.isEmpty(); }
  int faceHeightForWidth(int width) const {
    // A row without a hint has the same height at each width, and -1 is Qt's answer for that.
    if (!faceHasHeightForWidth()) return -1;
    // Only the last width is remembered, which serves a layout that asks for the same one
    // repeatedly.
    if (width != hfwWidth_) {
      hfwWidth_ = width;
      hfw_ = measureHeight(width);
    }
    return hfw_;
  }
  int measureHeight(int width) const {
    if (shape_ == Shape::tile) {
      const int inner = width - 2 * kTileMargin;
      return kTileMargin + badge() + kTileGap + titleHeight(inner) + kTileGap + hintHeight(inner) + kTileMargin;
    }
    // Through faceHeightForWidth() a row gets here only when it has a hint. The title is measured
    // as one line that does not wrap, the hint as wrapped into the width left between the badge
    // and the end room.
    const int texts = QFontMetrics(titleFont_).boundingRect(QRect(0, 0, 2000, 2000), 0, title_).height() + kRowTextGap +
                      wrappedHeight(font(), hint_, textWidth(width));
    return margin_ * 2 + std::max(badge(), texts);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A row with controls paints its face in the place its layout keeps for it.
    const QRect area = area_ ? area_->geometry() : rect();
    // From here on the coordinates are those of the face's own box, so the same drawing serves a
    // face that fills its widget and one that stands beside controls.
    p.translate(area.topLeft());
    const QRect box(QPoint(0, 0), area.size());
    const ColorScheme& scheme = activeTheme().scheme;
    const Qt::LayoutDirection dir = layoutDirection();
    // Positions are worked out for left-to-right and mirrored inside the box on drawing. In a box
    // 300 wide the badge of a row at x 12, 38 wide, lands at 300 - 12 - 38 = 250 in a
    // right-to-left layout.
    const auto visual = [&](const QRect& logical) { return QStyle::visualRect(dir, box, logical); };
    const int side = badge();
    QRect badgeRect;
    if (shape_ == Shape::tile) {
      badgeRect = QRect(kTileMargin, kTileMargin, side, side);
    } else {
      // Centred between the margins: a row 60 high with margins of 8 puts the badge of 38 at y 8 +
      // (60 - 16 - 38) / 2 = 11.
      badgeRect = QRect(kRowSide, margin_ + (box.height() - 2 * margin_ - side) / 2, side, side);
    }
    badgeRect = visual(badgeRect);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(scheme.primary, 0.13));
    // Cut to whole pixels: 13 for the tile's badge of 44, 11 for the row's badge of 38.
    const qreal radius = int(side / 3.2);
    p.drawRoundedRect(QRectF(badgeRect), radius, radius);
    // Also cut to whole pixels, 22 in a tile and 19 in a row. The offsets below are then 11 and
    // 10, so the row's glyph has 10 pixels before it and 9 after it.
    const int glyphSide = int(side * 0.52);
    const QPixmap glyph = iconPixmap(glyph_, glyphSide, scheme.primary, devicePixelRatioF());
    // Centred as a label centres its picture.
    const int offset = side / 2 - glyphSide / 2;
    p.drawPixmap(badgeRect.x() + offset, badgeRect.y() + offset, glyph);
    // The labels' alignments: the title to the reading side as the kit's
    // labels, the hint to the leading side.
    const int titleAlign =
        Qt::AlignAbsolute | Qt::AlignVCenter | (dir == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    // The side is already chosen from the layout direction, so AlignAbsolute has to stay in the
    // flags; without it Qt may mirror left and right a second time.
    const int hintAlign = titleAlign;
    if (shape_ == Shape::tile) {
      const int inner = box.width() - 2 * kTileMargin;
      const int th = titleHeight(inner);
      const QRect title = visual(QRect(kTileMargin, kTileMargin + side + kTileGap, inner, th));
      drawText(p, title, titleFont_, scheme.onSurface, titleAlign | Qt::TextWordWrap, title_);
      // QRect::bottom() is the last row inside the rectangle, hence the 1. A title 20 high starts
      // at y 64 and ends at 83, so the hint starts at 92. Mirroring changes x only, so the title's
      // mirrored rectangle can be used for this.
      const QRect hint = visual(QRect(kTileMargin, title.bottom() + 1 + kTileGap, inner, hintHeight(inner)));
      drawText(p, hint, font(), scheme.onSurfaceVariant, hintAlign | Qt::TextWordWrap, hint_);
      return;
    }
    const int textW = textWidth(box.width());
    const int space = box.height() - 2 * margin_;
    if (hint_.isEmpty()) {
      drawText(p, visual(QRect(textStart(), margin_, textW, space)), titleFont_, scheme.onSurface, titleAlign, title_);
    } else {
      // Shared out as a column of two labels shares it: half each, unless
      // one needs more.
      const int a = QFontMetrics(titleFont_).boundingRect(QRect(0, 0, 2000, 2000), 0, title_).height();
      const int b = wrappedHeight(font(), hint_, textW);
      const int room = space - kRowTextGap;
      // With a space of 50, a title of 18 and a hint of 30, the room is 48 and each half 24. The
      // hint lacks 6, so the title's part shrinks to 48 - 30 = 18.
      int first = (room + 1) / 2;
      if (first < a)
        first = a;
      else if (room - first < b)
        first = room - b;
      drawText(p, visual(QRect(textStart(), margin_, textW, first)), titleFont_, scheme.onSurface, titleAlign, title_);
      drawText(p, visual(QRect(textStart(), margin_ + first + kRowTextGap, textW, room - first)), font(),
               scheme.onSurfaceVariant, hintAlign | Qt::TextWordWrap, hint_);
    }
    if (chevron_) {
      const int size = metrics::kIconRegular;
      // The text stays clear of this strip because endRoom() has taken the chevron, its side
      // margin and a gap of 14 off the text width. The picture is not mirrored with the position,
      // so the glyph is chosen by direction.
      const QRect at = visual(QRect(box.width() - kRowSide - size, margin_ + (space - size) / 2, size, size));
      p.drawPixmap(at.topLeft(), iconPixmap(dir == Qt::RightToLeft ? icons::chevronLeft : icons::chevronRight, size,
                                            scheme.onSurfaceVariant, devicePixelRatioF()));
    }
  }

 private:
  static constexpr int kTileMargin = 12;
  static constexpr int kTileGap = 8;
  static constexpr int kRowSide = 12;
  static constexpr int kRowGap = 14;
  static constexpr int kRowTextGap = 2;

  int badge() const { return shape_ == Shape::tile ? kTileBadge : kRowBadge; }
  int textStart() const { return kRowSide + kRowBadge + kRowGap; }
  int endRoom() const {
    if (trailing_ >= 0) return trailing_;
    return kRowSide + (chevron_ ? metrics::kIconRegular + kRowGap : 0);
  }
  // Held at zero for a row narrower than its badge, margins and end room.
  int textWidth(int width) const { return std::max(0, width - textStart() - endRoom()); }
  // Two lines and 4 spare pixels: a line spacing of 20 gives 44. The hint below gets four lines in
  // the same way. The caps apply to tiles, while a row's hint may grow as tall as it needs.
  int titleMax() const { return QFontMetrics(titleFont_).lineSpacing() * 2 + 4; }
  int hintMax() const { return QFontMetrics(font()).lineSpacing() * 4 + 4; }
  int titleHeight(int width) const { return std::min(wrappedHeight(titleFont_, title_, width), titleMax()); }
  int hintHeight(int width) const { return std::min(wrappedHeight(font(), hint_, width), hintMax()); }
  static int wrappedHeight(const QFont& font, const QString& text, int width) {
    // The width is raised to at least 1 because a tile narrower than its margins would pass a
    // negative one.
    return QFontMetrics(font).boundingRect(QRect(0, 0, std::max(1, width), 2000), Qt::TextWordWrap, text).height();
  }
  // A label's own size: a wrapped one first tries a line of about 80
  // characters, then half and a quarter of it while the text stays short.
  static QSize labelHint(const QFontMetrics& fm, const QString& text, bool wrapped) {
    if (!wrapped) return fm.boundingRect(QRect(0, 0, 2000, 2000), 0, text).size();
    const int w = fm.averageCharWidth() * 80;
    QRect br = fm.boundingRect(QRect(0, 0, w, 2000), Qt::TextWordWrap, text);
    if (br.height() < 4 * fm.lineSpacing() && br.width() > w / 2)
      br = fm.boundingRect(QRect(0, 0, w / 2, 2000), Qt::TextWordWrap, text);
    if (br.height() < 2 * fm.lineSpacing() && br.width() > w / 4)
      br = fm.boundingRect(QRect(0, 0, w / 4, 2000), Qt::TextWordWrap, text);
    return br.size();
  }
  static void drawText(QPainter& p, const QRect& r, const QFont& font, const QColor& color, int flags,
                       const QString& text) {
    // Saved and restored so that the clip does not carry over to the next text or the chevron. The
    // clip is what cuts off a tile's text beyond its height cap.
    p.save();
    p.setClipRect(r);
    p.setFont(font);
    p.setPen(color);
    p.drawText(r, flags, text);
    p.restore();
  }

  Shape shape_;
  char16_t glyph_;
  QString title_;
  QString hint_;
  bool chevron_;
  QFont titleFont_;
  // Negative means that endRoom() works out the space from the side margin and the chevron; from
  // zero up the value itself is used.
  int trailing_ = -1;
  int margin_ = 8;  // above and below a row's content
  QLayoutItem* area_ = nullptr;  // the row's layout owns it
  // Filled by the const size functions. An invalid size means not measured yet, and hfwWidth_ is
  // the width that hfw_ was measured for.
  mutable QSize hintSize_;
  mutable int hfwWidth_ = -1;
  mutable int hfw_ = -1;
};

// The place of a row's face in the row's layout, sized as the face widget
// that stood there was.
class HubFaceArea : public QLayoutItem {
 public:
  explicit HubFaceArea(const HubFace* face) : face_(face) {}
  // The hint is kept from falling below the minimum, as Qt's own layout item for a widget does.
  QSize sizeHint() const override { return face_->faceHint().expandedTo(face_->faceMinimum()); }
  QSize minimumSize() const override { return face_->faceMinimum(); }
  QSize maximumSize() const override { return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX}; }
  Qt::Orientations expandingDirections() const override { return {}; }
  // A box layout gives no room to an empty item, so the area has to report that it is in use
  // although it holds no widget.
  bool isEmpty() const override { return false; }
  bool hasHeightForWidth() const override { return face_->faceHasHeightForWidth(); }
  int heightForWidth(int width) const override { return face_->faceHeightForWidth(width); }
  // Only remembers the place; the face reads it back when it paints.
  void setGeometry(const QRect& rect) override { rect_ = rect; }
  QRect geometry() const override { return rect_; }

 private:
  // Not owned. The face is the row itself, and the row's layout deletes this item.
  const HubFace* face_;
  QRect rect_;
};

// A titled section: the title painted as a bold label above the card would
// be, the card a child of it. One widget where a holder and a label were.
class HubSection : public QWidget {
 public:
  static constexpr int kTitleGap = 8;
  HubSection(const QString& title, QWidget* parent) : QWidget(parent), title_(title) {
    titleFont_ = font();
    titleFont_.setPixelSize(pixels(FontSize::subtitle));
    titleFont_.setWeight(QFont::Bold);
    setAccessibleName(title);
    titleSize_ = QFontMetrics(titleFont_).boundingRect(QRect(0, 0, 2000, 2000), 0, title_).size();
  }
  int titleHeight() const { return titleSize_.height(); }
  // The layout knows only the card, so a title wider than the card has to be counted here. The
  // height is left at 0 because section() already keeps the title's height in the top margin.
  QSize sizeHint() const override { return QWidget::sizeHint().expandedTo(QSize(titleSize_.width(), 0)); }
  QSize minimumSizeHint() const override { return QWidget::minimumSizeHint().expandedTo(QSize(titleSize_.width(), 0)); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(titleFont_);
    p.setPen(palette().color(QPalette::WindowText));
    const int align = Qt::AlignAbsolute | Qt::AlignVCenter | (isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft);
    // The side follows the layout, but the order of the characters follows the title's own text,
    // so a Latin title in a right-to-left layout stands at the right and still reads from left to
    // right.
    const int direction = title_.isRightToLeft() ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight;
    p.drawText(QRect(0, 0, width(), titleSize_.height()), align | direction, title_);
  }

 private:
  QString title_;
  QFont titleFont_;
  QSize titleSize_;
};

// The section's card; the lines between its rows are painted on it where
// divider widgets stood.
class HubCard : public QFrame {
 public:
  explicit HubCard(QWidget* parent) : QFrame(parent) { setProperty("role", QStringLiteral("panelCard")); }
  // The card only points to the line; the layout it was added to owns it and must keep it for as
  // long as the card can paint.
  void addLine(QLayoutItem* line) { lines_ << line; }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QFrame::paintEvent(event);
    if (lines_.isEmpty()) return;
    QPainter p(this);
    const QColor color = activeTheme().scheme.divider;
    // Read at each paint, so the lines follow the layout. They come after the frame's own
    // painting, which would otherwise cover them.
    for (QLayoutItem* line : lines_) p.fillRect(line->geometry(), color);
  }

 private:
  QList<QLayoutItem*> lines_;
};

}  // namespace

// The session must not be null, while the router, theme, language and callbacks may be missing and
// then leave out their part or do nothing. Permissions and mode are read here once to choose the
// tiles and rows.
AccountHubScreen::AccountHubScreen(AccountHubEnv env, QWidget* parent) : QWidget(parent), env_(std::move(env)) {
  setObjectName(QStringLiteral("accountHub"));
  const SessionState& state = env_.session->state();
  // Without a pageExists callback each route counts as existing.
  auto exists = [this](const QString& route) { return !env_.pageExists || env_.pageExists(route); };

  column_ = titledScrollPage(this, translate(QStringLiteral("settings")), kMaxColumnWidth, QMargins(16, 12, 16, 16));

  auto* col = new QVBoxLayout(column_);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(kBlockGap);
  if (env_.updateCard) col->addWidget(env_.updateCard(column_));
  col->addWidget(new AccountHeaderCard(*env_.session, env_.header, column_));

  // Quick tiles: each only for whoever may use it and only to a page that exists.
  struct Quick {
    const char* name;
    char16_t glyph;
    const char* title;
    const char* hint;
    const char* route;
    bool onTop;
    bool shown;
  };
  // The order here is the order in the grid. The last two fields say whether the page is pushed on
  // top of this one and whether the tile is made at all.
  const Quick quick[] = {
      {"quickStoreTile", icons::store, "quickStore", "accountAndStoreHint", "/account/profile", false, true},
      {"quickPrinterTile", icons::print, "quickPrinter", "printerSettingsHint", "/account/printer-settings", false,
       true},
      {"quickFilesTile", icons::document, "quickFiles", "productFileManagementHint", "/account/product-file-management",
       true, state.hasPermission(LocalPermission::manageProducts)},
      {"quickStoreSettingsTile", icons::people, "quickStoreSettings", "storeSettingsHint", "/account/store-settings",
       true, state.mode != AppMode::none},
  };
  // The tiles and the sections are laid out in the column itself: a holder
  // widget each cost a widget made, styled and laid out at the tap.
  tiles_ = new QGridLayout;
  tiles_->setContentsMargins(0, 0, 0, 0);
  tiles_->setSpacing(kTileGap);
  col->addLayout(tiles_);
  for (const Quick& q : quick) {
    const QString route = QString::fromLatin1(q.route);
    // A tile left out leaves no hole, because relayout() gives out the cells by position in
    // tileWidgets_.
    if (!q.shown || !exists(route)) continue;
    tileWidgets_.append(quickTile(QString::fromLatin1(q.name), q.glyph, QString::fromLatin1(q.title),
                                  QString::fromLatin1(q.hint), route, q.onTop, column_));
  }

  // Further settings.
  sections_ = new QBoxLayout(QBoxLayout::TopToBottom);
  col->addLayout(sections_);
  sections_->setContentsMargins(0, 0, 0, 0);
  sections_->setSpacing(kBlockGap);
  AppRouter* router = env_.router;
  const bool categories =
      state.hasPermission(LocalPermission::manageProducts) && exists(QStringLiteral("/account/catalog-settings"));
  const bool sellerPrices = env_.openSellerPrices && state.isLocalMode() && state.isOwner();
  const bool about = exists(QStringLiteral("/account/about"));
  // The card is made only when at least one row will go into it, so no titled empty card appears.
  if (categories || sellerPrices || about) {
    QFrame* card = section(QStringLiteral("moreSettings"), column_);
    const auto addMore = [this, card](QWidget* row) {
      addSectionRow(card, row);
      // The name must be set before this, which hubRow() does.
      moreRows_ << row->objectName();
    };
    if (categories) {
      addMore(hubRow(
          QStringLiteral("categorySettingsRow"), icons::category, translate(QStringLiteral("categorySettings")),
          translate(QStringLiteral("categorySettingsHint")), nullptr,
          [router] {
            if (router) router->push(QStringLiteral("/account/catalog-settings"));
          },
          card));
    }
    if (sellerPrices) {
      addMore(hubRow(
          QStringLiteral("sellerPricesRow"), icons::sell, translate(QStringLiteral("sellerPrices")),
          translate(QStringLiteral("sellerPricesTileHint")), nullptr, [f = env_.openSellerPrices] { f(); }, card));
    }
    if (about) {
      addMore(hubRow(
          QStringLiteral("aboutRow"), icons::info, translate(QStringLiteral("about")), {}, nullptr,
          [router] {
            if (router) router->go(QStringLiteral("/account/about"));
          },
          card));
    }
  }
  if (env_.theme || env_.language) {
    QFrame* card = section(QStringLiteral("appearanceAndLanguage"), column_);
    if (env_.theme) {
      ThemeNotifier* theme = env_.theme;
      const auto darkSwitch = [theme](QWidget* row) {
        auto* dark = new ToggleSwitch(row);
        dark->setObjectName(QStringLiteral("darkModeSwitch"));
        // Set before the signal is connected, so showing the present theme does not set the
        // brightness again. The switch means dark, hence the negation here and in the handler.
        dark->setChecked(!theme->isLight());
        connect(dark, &QCheckBox::toggled, theme, [theme](bool on) { (void)theme->setBrightness(!on); });
        return QList<QWidget*>{dark};
      };
      addSectionRow(card, hubRow(QStringLiteral("darkModeRow"), theme->isLight() ? icons::flash : icons::autoAwesome,
                                 translate(QStringLiteral("darkMode")), {}, darkSwitch, {}, card));
    }
    if (env_.language) {
      LanguageNotifier* language = env_.language;
      const auto choice = [language](QWidget* row) {
        QList<QWidget*> buttons;
        // Each language is named in itself and not translated, so it can be found whatever
        // language is in force.
        const std::pair<const char*, QString> langs[] = {
            {"ar", QStringLiteral("العربية")}, {"fr", QStringLiteral("Français")}, {"en", QStringLiteral("English")}};
        for (const auto& [code, label] : langs) {
          const QString c = QString::fromLatin1(code);
          // The language in force gets the filled button, the others an outlined one.
          auto* b = language->languageCode() == c ? filledButton(label, 0, ButtonSize::compact, row)
                                                  : outlinedButton(label, 0, ButtonSize::compact, row);
          b->setObjectName(QStringLiteral("language_") + c);
          // Switching rebuilds every page; do it after this click returns.
          connect(b, &AppButton::clicked, language, [language, c] {
            // The queued call is tied to the notifier and holds a copy of the code, so it does not
            // depend on this page or its buttons still being there.
            QMetaObject::invokeMethod(
                language, [language, c] { (void)language->setLanguageCode(c); }, Qt::QueuedConnection);
          });
          buttons << b;
        }
        return buttons;
      };
      addSectionRow(card, hubRow(QStringLiteral("languageRow"), icons::language, translate(QStringLiteral("language")),
                                 {}, choice, {}, card));
    }
  }

  auto* signOut = new SignOutButton(*env_.session, env_.router, column_);
  signOut->isCloudSyncing = env_.cloudSyncing;
  col->addWidget(signOut);
  // Takes up the spare height, so the blocks above stay together at the top.
  col->addStretch(1);
  // The tiles get their cells only in relayout(), so it is run here without waiting for the first
  // resize.
  relayout(width());
}

QWidget* AccountHubScreen::quickTile(const QString& name, char16_t glyph, const QString& titleKey,
                                     const QString& hintKey, const QString& route, bool onTop, QWidget* parent) {
  auto* tile = AppButton::outlined(QString(), parent);
  tile->setObjectName(name);
  tile->setRadius(metrics::kRadiusCard);
  auto* content = new HubFace(HubFace::Shape::tile, glyph, translate(titleKey), translate(hintKey), false, tile);
  // The face has margins of its own, so the button must add none.
  tile->setPadding(QMargins());
  tile->setLabelAlignment({});  // the content fills the tile
  tile->setChild(content);
  tile->setMinimumHeight(content->sizeHint().height());
  // The width the tile would like is ignored, so the equal column stretches make the tiles equally
  // wide whatever the length of their texts.
  tile->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  AppRouter* router = env_.router;
  // The router and the route are held by value, so a click does not go back to the environment.
  // Without a router the tile does nothing.
  connect(tile, &AppButton::clicked, this, [router, route, onTop] {
    if (!router) return;
    if (onTop)
      router->push(route);
    else
      router->go(route);
  });
  return tile;
}

// Makes one of three kinds of row. With trailing controls the face is the row itself and the
// action is not used; with an action the face sits in a transparent button and shows a chevron;
// with neither it sits in a plain widget.
QWidget* AccountHubScreen::hubRow(const QString& name, char16_t glyph, const QString& title, const QString& subtitle,
                                  const Trailing& trailing, std::function<void()> action, QWidget* parent) {
  if (trailing) {
    // The row paints its face itself; the trailing controls stay widgets of
    // their own, made in the row and laid out in its line.
    auto* row = new HubFace(HubFace::Shape::row, glyph, title, subtitle, false, parent);
    row->setObjectName(name);
    auto* h = new QHBoxLayout(row);
    // Margins are not mirrored: the end is on the left in right-to-left.
    h->setContentsMargins(isRightToLeft() ? 12 : 0, 8, isRightToLeft() ? 0 : 12, 8);
    h->setSpacing(0);
    auto* area = new HubFaceArea(row);
    // Must come before the row's size is asked for below, so that the size is that of the whole
    // line with its controls and not of the face alone.
    row->standBesideControls(area);
    h->addItem(area);
    // Index 0 is the face's place. It takes the spare width, which pushes the controls to the end.
    h->setStretch(0, 1);
    h->addSpacing(14);
    // The callback makes the controls as children of the row and returns them in the order in
    // which they are to stand.
    const QList<QWidget*> controls = trailing(row);
    for (qsizetype i = 0; i < controls.size(); ++i) {
      if (i > 0) h->addSpacing(4);
      h->addWidget(controls.at(i));
    }
    row->setMinimumHeight(std::max(kRowMinHeight, row->sizeHint().height()));
    return row;
  }
  QWidget* row = nullptr;
  if (action) {
    auto* b = new AppButton(QString(), parent);
    b->setBackground(Qt::transparent);
    connect(b, &AppButton::clicked, this, [action] { action(); });
    row = b;
  } else {
    row = new QWidget(parent);
  }
  row->setObjectName(name);
  auto* face = new HubFace(HubFace::Shape::row, glyph, title, subtitle, bool(action), row);
  QWidget* content = face;
  if (action) {
    auto* b = static_cast<AppButton*>(row);
    b->setPadding(QMargins());
    b->setLabelAlignment({});
    b->setChild(face);
  } else {
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(face);
  }
  // A row without a hint and with a one-line title lower than the badge asks for 54 and is raised
  // to 60; one that asks for 72 gets 72.
  row->setMinimumHeight(std::max(kRowMinHeight, content->sizeHint().height()));
  return row;
}

// Returns the empty card for addSectionRow(), with the whole section already placed in sections_,
// which must therefore exist before the first call.
QFrame* AccountHubScreen::section(const QString& titleKey, QWidget* parent) {
  auto* holder = new HubSection(translate(titleKey), parent);
  auto* v = new QVBoxLayout(holder);
  // Keeps the strip in which the section paints its title: a title 22 high pushes the card down by
  // 30.
  v->setContentsMargins(0, holder->titleHeight() + HubSection::kTitleGap, 0, 0);
  v->setSpacing(0);
  auto* card = new HubCard(holder);
  auto* cv = new QVBoxLayout(card);
  cv->setContentsMargins(0, 4, 0, 4);
  cv->setSpacing(0);
  v->addWidget(card);
  // Equal stretches share the width when the sections stand side by side, and the top alignment
  // keeps a shorter card from being pulled to the height of its neighbour.
  sections_->addWidget(holder, 1, Qt::AlignTop);
  return card;
}

// The card must come from section(): both casts rely on its being a HubCard with a vertical box
// layout.
void AccountHubScreen::addSectionRow(QFrame* card, QWidget* row) {
  auto* cv = static_cast<QVBoxLayout*>(card->layout());
  // The first row gets no line above it, so three rows have two lines.
  if (cv->count() > 0) {
    // A line one pixel high, from 64 at the left to the end, as a divider.
    auto* line = new QSpacerItem(0, 1, QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* indent = new QHBoxLayout;
    // 64 is also where a row's texts start: 12 of side margin, 38 of badge and 14 of gap.
    indent->setContentsMargins(64, 0, 0, 0);
    indent->addItem(line);
    cv->addLayout(indent);
    static_cast<HubCard*>(card)->addLine(line);
  }
  cv->addWidget(row);
}

void AccountHubScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout(event->size().width());
}

// Runs for each new width. The sections change direction directly; the tiles are moved only when
// the number of columns changes.
void AccountHubScreen::relayout(int width) {
  // The column's own width: the page less its margins, at most the column's cap.
  const int available = std::min(width - 32, kMaxColumnWidth);
  const bool wide = available >= kWideFrom;
  const int columns = wide ? 4 : 2;
  sections_->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  if (columns == columns_) return;
  columns_ = columns;
  // Taking a tile out of the grid does not delete it; the old cells have to be cleared before the
  // tiles are given new ones.
  for (QWidget* t : tileWidgets_) tiles_->removeWidget(t);
  // The third tile, index 2, goes to row 1, column 0 with two columns and to row 0, column 2 with
  // four.
  for (int i = 0; i < tileWidgets_.size(); ++i) tiles_->addWidget(tileWidgets_[i], i / columns, i % columns);
  // The unused columns are set back to 0, or after a change from four to two they would go on
  // claiming half of the width.
  for (int c = 0; c < 4; ++c) tiles_->setColumnStretch(c, c < columns ? 1 : 0);
}

// The object names of the tiles that were made, in grid order.
QStringList AccountHubScreen::quickTiles() const {
  QStringList names;
  for (QWidget* t : tileWidgets_) names << t->objectName();
  return names;
}

QStringList AccountHubScreen::moreRows() const { return moreRows_; }

bool AccountHubScreen::sectionsSideBySide() const { return sections_->direction() == QBoxLayout::LeftToRight; }

}  // namespace pos
