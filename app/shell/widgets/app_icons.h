/*
 * Names the code points of the icon font and offers two ways to show them: functions that return a
 * pixmap or icon in a fixed colour, and IconView, a widget that picks its colour when it paints. A
 * pixmap has to be asked for again after a colour or direction change, whereas IconView looks up
 * both on each paint. Turning for right-to-left is decided by the glyph in directionalIconPixmap,
 * but by a flag in IconView.
 */
#pragma once
// The interface icons: glyphs of the Material Icons font (loaded with the
// other fonts from the assets folder), drawn in a given colour and size.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QWidget>

namespace pos {

namespace icons {
// The values lie in Unicode's private use area, so they show as icons only in the icon font. Each
// fits one char16_t, which drawGlyph needs as it builds its text from a single QChar. No entry is
// 0, which leaves 0 free to mean no glyph.
inline constexpr char16_t pointOfSale = 0xf17e;
inline constexpr char16_t localShipping = 0xe558;
inline constexpr char16_t inventory2 = 0xe1a1;
inline constexpr char16_t inventory = 0xe179;
inline constexpr char16_t factCheck = 0xf0c5;
inline constexpr char16_t people = 0xe7fb;
inline constexpr char16_t peopleOutline = 0xe7fc;
inline constexpr char16_t shoppingCart = 0xe8cc;
inline constexpr char16_t receiptLong = 0xef6e;
inline constexpr char16_t receipt = 0xe8b0;
inline constexpr char16_t payments = 0xef63;
inline constexpr char16_t barChart = 0xe26b;
inline constexpr char16_t settings = 0xe8b8;
inline constexpr char16_t menu = 0xe5d2;
inline constexpr char16_t storefront = 0xea12;
inline constexpr char16_t desktop = 0xe30c;
inline constexpr char16_t cloud = 0xe2bd;
inline constexpr char16_t star = 0xe838;
inline constexpr char16_t wifiOff = 0xe648;
// The chevrons are not turned by mirrorsInRightToLeft; an IconView showing one needs
// setMirrorInRtl(true) to follow the reading direction.
inline constexpr char16_t chevronRight = 0xe5cc;
inline constexpr char16_t chevronLeft = 0xe5cb;
// This and arrowBack are the two glyphs that directionalIconPixmap turns in right-to-left layouts.
inline constexpr char16_t arrowForward = 0xe5c8;
inline constexpr char16_t arrowBack = 0xe5c4;
inline constexpr char16_t language = 0xe894;
inline constexpr char16_t translate = 0xe8e2;
inline constexpr char16_t check = 0xe5ca;
inline constexpr char16_t close = 0xe5cd;
// The eye button of AppTextField shows this one while the text is hidden and visibilityOff while
// it can be read.
inline constexpr char16_t visibility = 0xe8f4;
inline constexpr char16_t visibilityOff = 0xe8f5;
inline constexpr char16_t key = 0xe73c;
inline constexpr char16_t badge = 0xea67;
inline constexpr char16_t lockReset = 0xeade;
inline constexpr char16_t fingerprint = 0xe90d;
inline constexpr char16_t copy = 0xe14d;
inline constexpr char16_t logout = 0xe9ba;
inline constexpr char16_t shield = 0xe9e0;
inline constexpr char16_t group = 0xe7ef;
inline constexpr char16_t computer = 0xe30a;
inline constexpr char16_t switchAccount = 0xe9ed;
inline constexpr char16_t info = 0xe88e;
inline constexpr char16_t error = 0xe000;
inline constexpr char16_t errorOutline = 0xe001;
inline constexpr char16_t refresh = 0xe5d5;
inline constexpr char16_t autoAwesome = 0xe65f;
inline constexpr char16_t qrScanner = 0xf206;
inline constexpr char16_t arrowDropDown = 0xe5c5;
inline constexpr char16_t expandMore = 0xe5cf;
inline constexpr char16_t dashboard = 0xe871;
inline constexpr char16_t report = 0xe160;
// Drawn by AppTextField in front of the editor when its kind is search.
inline constexpr char16_t search = 0xe8b6;
// The picture on the search field's button that empties it.
inline constexpr char16_t clear = 0xe14c;
inline constexpr char16_t listNumbered = 0xe242;
inline constexpr char16_t assignmentReturn = 0xe860;
inline constexpr char16_t event = 0xe878;
inline constexpr char16_t person = 0xe7fd;
inline constexpr char16_t warning = 0xe002;
inline constexpr char16_t note = 0xe06f;
inline constexpr char16_t add = 0xe145;
inline constexpr char16_t link = 0xe157;
inline constexpr char16_t remove = 0xe15b;
inline constexpr char16_t save = 0xe161;
inline constexpr char16_t selectAll = 0xe162;
inline constexpr char16_t cash = 0xe227;
inline constexpr char16_t camera = 0xe3af;
inline constexpr char16_t edit = 0xe3c9;
inline constexpr char16_t flash = 0xe3e7;
inline constexpr char16_t image = 0xe3f4;
inline constexpr char16_t flipCamera = 0xe41d;
inline constexpr char16_t category = 0xe574;
inline constexpr char16_t moreVert = 0xe5d4;
inline constexpr char16_t personAdd = 0xe7fe;
inline constexpr char16_t share = 0xe80d;
inline constexpr char16_t wallet = 0xe850;
inline constexpr char16_t checkCircle = 0xe86c;
// Carries the suffix because delete is a reserved word in C++.
inline constexpr char16_t deleteIcon = 0xe872;
inline constexpr char16_t document = 0xe873;
inline constexpr char16_t listView = 0xe896;
inline constexpr char16_t lock = 0xe897;
inline constexpr char16_t print = 0xe8ad;
inline constexpr char16_t store = 0xe8d1;
inline constexpr char16_t zoomIn = 0xe8ff;
inline constexpr char16_t gridView = 0xe9b0;
inline constexpr char16_t allInclusive = 0xeb3d;
inline constexpr char16_t sell = 0xf05b;
inline constexpr char16_t sweep = 0xf0ff;
inline constexpr char16_t personSearch = 0xf106;
inline constexpr char16_t pin = 0xf10d;
inline constexpr char16_t ruler = 0xf1ab;
inline constexpr char16_t northEast = 0xf1e1;
inline constexpr char16_t southWest = 0xf1e4;
// Sync states.
inline constexpr char16_t hourglass = 0xe88b;
inline constexpr char16_t cloudDone = 0xe2bf;
inline constexpr char16_t cloudOff = 0xe2c1;
inline constexpr char16_t cloudUpload = 0xe2c3;
inline constexpr char16_t linkOff = 0xe16f;
inline constexpr char16_t deleteForever = 0xe92b;
inline constexpr char16_t systemUpdate = 0xe62a;
inline constexpr char16_t sync = 0xe627;
inline constexpr char16_t syncDisabled = 0xe628;
inline constexpr char16_t tethering = 0xe1e2;
// Updates.
inline constexpr char16_t fileDownload = 0xe2c4;
inline constexpr char16_t getApp = 0xe884;
inline constexpr char16_t schedule = 0xe8b5;
inline constexpr char16_t download = 0xf090;
inline constexpr char16_t fileUpload = 0xe2c6;
inline constexpr char16_t calendarToday = 0xe935;
// The device log's actions.
inline constexpr char16_t priceChange = 0xf04b;
inline constexpr char16_t shieldWarning = 0xf014;
inline constexpr char16_t restartAlt = 0xf053;
inline constexpr char16_t adminPanel = 0xef3d;
inline constexpr char16_t shieldOff = 0xe9d4;
inline constexpr char16_t devices = 0xe1b1;
// Purchases, suppliers and the cash pages.
inline constexpr char16_t calculate = 0xea5f;
inline constexpr char16_t login = 0xea77;
inline constexpr char16_t southEast = 0xf1e3;
inline constexpr char16_t addBusiness = 0xe729;
inline constexpr char16_t addShoppingCart = 0xe854;
inline constexpr char16_t call = 0xe0b0;
inline constexpr char16_t sms = 0xe625;
inline constexpr char16_t editNote = 0xe745;
inline constexpr char16_t email = 0xe0be;
inline constexpr char16_t notes = 0xe26c;
inline constexpr char16_t place = 0xe55f;
inline constexpr char16_t replay = 0xe042;
inline constexpr char16_t searchOff = 0xea76;
inline constexpr char16_t shoppingBag = 0xf1cc;
inline constexpr char16_t tune = 0xe429;
// Statistics.
inline constexpr char16_t trendingUp = 0xe8e5;
inline constexpr char16_t savings = 0xe2eb;
inline constexpr char16_t donut = 0xe917;
inline constexpr char16_t pieChart = 0xe6c4;
inline constexpr char16_t dateRange = 0xe916;
inline constexpr char16_t openInNew = 0xe89e;
inline constexpr char16_t expandLess = 0xe5ce;
}  // namespace icons

// The glyph drawn centred in a square of size logical pixels.
QPixmap iconPixmap(char16_t glyph, int size, const QColor& color, qreal devicePixelRatio = 1.0);
// Holds one pixmap at pixel ratio 2.0, so the default size of 24 is stored as 48 x 48 pixels. The
// colour is fixed at the call; make a new icon when the scheme changes.
QIcon appIcon(char16_t glyph, const QColor& color, int size = 24);
// Arrows along the reading direction (back, forward) point the other way in
// right-to-left layouts; other glyphs never turn.
bool mirrorsInRightToLeft(char16_t glyph);
// The glyph as iconPixmap draws it, mirrored when direction asks for it.
QPixmap directionalIconPixmap(char16_t glyph, int size, const QColor& color, qreal devicePixelRatio,
                              Qt::LayoutDirection direction);

// A square that paints one icon glyph. Without an explicit colour it uses the
// widget's text colour (so style sheets and palettes colour it).
class IconView : public QWidget {
  Q_OBJECT
 public:
  // The widget is fixed to size x size and lets mouse events through, so an icon inside a
  // clickable parent does not swallow the click.
  IconView(char16_t glyph, int size, QWidget* parent = nullptr);
  // Setting the glyph already shown does nothing, so it can be called on every refresh without a
  // repaint.
  void setGlyph(char16_t glyph);
  char16_t glyph() const { return glyph_; }
  // An invalid colour has the same effect as clearColor().
  void setColor(const QColor& color);
  // Goes back to the palette's colour for the widget's foreground role, looked up at each paint.
  void clearColor();
  // Changes the fixed size too, so the surrounding layout moves.
  void setIconSize(int size);
  // Draws a small dot at the top end corner.
  void setBadge(bool on);
  bool badge() const { return badge_; }
  // Mirrors the glyph in right-to-left layouts (arrows, chevrons).
  void setMirrorInRtl(bool mirror);
  // Equals the fixed size set by the constructor and setIconSize, so hint and real size agree.
  QSize sizeHint() const override { return {size_, size_}; }

 protected:
  // Draws the glyph first and the badge over it, in the scheme's error colour.
  void paintEvent(QPaintEvent* event) override;

 private:
  char16_t glyph_;
  // Side of the square in logical pixels; the badge radius is derived from it.
  int size_;
  // Invalid until setColor is called, which means the palette decides.
  QColor color_;
  bool badge_ = false;
  // Off by default: arrows are not turned in an IconView unless asked for, not even the two that
  // directionalIconPixmap turns.
  bool mirror_ = false;
};

}  // namespace pos
