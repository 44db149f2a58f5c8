/*
 * Draws the navigation around the section pages: a side menu in a wide window, a bottom bar with a
 * drawer in a narrow one. Changes of session, language, theme or shell inputs lead to
 * HomeShell::refresh, which builds one MenuModel and remakes both menus and the bar from it; a
 * mere change of location takes the lighter path through showSelection. Clicks travel the other
 * way, as signals carrying a path up to goToDestination and on to the router, whose new location
 * then moves the selection. Tiles are found again through their path or entry property, which must
 * stay in step with the destination table.
 */
#include "shell/screens/home_shell.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include "data/platform/log.h"
#include "data/platform/preferences_store.h"
#include "shell/errors/error_guard.h"
#include "shell/i18n/language_notifier.h"
#include "shell/i18n/translate.h"
#include "shell/router/route_table.h"
#include "shell/scope/app_composition.h"
#include "shell/scope/app_scope.h"
#include "shell/theme/app_theme.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/elided_label.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/theme_access.h"

namespace pos {
namespace {

constexpr int kSideMenuWidth = 210;
constexpr int kDrawerWidth = 270;
constexpr int kBottomBarHeight = 64;
const QString kWholesaleEnabled = QStringLiteral("wholesale_enabled");
const QString kHome = QStringLiteral("/home");
const QString kWholesale = QStringLiteral("/wholesale");
const QString kSettings = QStringLiteral("/account");

// The theme is read at each paint and not stored, so the menus and the bar need no more than a
// repaint to take on a new surface colour.
QColor menuSurface() {
  const ThemeData& t = activeTheme();
  return t.brightness == Brightness::dark ? t.scheme.surfaceContainerLow : t.scheme.surfaceContainerLowest;
}

QColor menuLine() { return activeTheme().scheme.divider; }

// The page host paints the page colour itself and is opaque: a new page is
// painted from here down, not from the window through the shell's layers
// under it (each a fill of the whole area in that same colour).
class PageHost : public QStackedWidget {
 public:
  explicit PageHost(QWidget* parent) : QStackedWidget(parent) {
    setObjectName(QStringLiteral("nav"));
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter p(this);
    // Because the widget is marked opaque, Qt clears nothing beneath it; the whole of the event's
    // rectangle has to be filled here or stale pixels would remain.
    p.fillRect(event->rect(), activeTheme().pageBackground);
  }
};

// The large sale and wholesale tiles at the top of the menu.
class BigTile : public QAbstractButton {
 public:
  BigTile(const ShellDestination& d, bool selected, int height, int iconSize, QWidget* parent)
      : QAbstractButton(parent), destination_(d) {
    setObjectName(QStringLiteral("bigTile_") + d.path.mid(1));
    // SideMenu finds its tiles by this property; a tile without it would be left out of selection,
    // shownPaths and tileFor.
    setProperty("path", d.path);
    setFixedHeight(height);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setToolTip(translate(d.labelKey));
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(14, 6, 12, 6);
    h->setSpacing(12);
    icon_ = new IconView(d.icon, iconSize, this);
    h->addWidget(icon_, 0, Qt::AlignVCenter);
    // The text follows the tile's height: the sale tile of 76 gets 17, the wholesale tile of 54
    // gets 15.
    label_ = new ElidedLabel(translate(d.labelKey), 2, height > 60 ? 17 : 15, QFont::ExtraBold, this);
    label_->setObjectName(QStringLiteral("tileLabel"));
    h->addWidget(label_, 1);
    setSelected(selected);
  }
  bool isSelected() const { return selected_; }
  // The colours are copied from the theme into the icon and the label at this moment, so a new
  // theme does not reach them until this runs again. HomeShell meets that by remaking the menus
  // when the theme changes.
  void setSelected(bool selected) {
    selected_ = selected;
    setProperty("selected", selected);
    const ColorScheme& s = activeTheme().scheme;
    icon_->setGlyph(selected ? destination_.selectedIcon : destination_.icon);
    icon_->setColor(selected ? s.onPrimary : s.primary);
    label_->setColor(selected ? s.onPrimary : s.primary);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme& s = activeTheme().scheme;
    // The box keeps 3 pixels free at the bottom, because the widget cannot paint outside itself
    // and the shadow needs that room.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -3);
    if (selected_) {
      // Raised: a soft shadow under the filled tile.
      for (int i = 3; i >= 1; --i) {
        // The widest and lowest layer comes first: i = 3 lies 2.4 down and 1.2 wider on each side,
        // i = 1 lies 0.8 down and 0.4 wider. Where the faint layers overlap they add up, so the
        // shadow is darkest next to the tile.
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(fixedColors::shadow, 18));
        p.drawRoundedRect(box.translated(0, i * 0.8).adjusted(-i * 0.4, 0, i * 0.4, 0), 14, 14);
      }
      p.setBrush(s.primary);
      p.drawRoundedRect(box, 14, 14);
      if (underMouse()) {
        p.setBrush(withOpacity(s.onPrimary, 0.08));
        p.drawRoundedRect(box, 14, 14);
      }
    } else {
      p.setPen(Qt::NoPen);
      p.setBrush(withOpacity(s.primary, underMouse() ? 0.18 : 0.10));
      p.drawRoundedRect(box, 14, 14);
    }
  }

 private:
  ShellDestination destination_;
  bool selected_ = false;
  IconView* icon_;
  ElidedLabel* label_;
};

// One entry of the bottom bar.
class BarItem : public QAbstractButton {
 public:
  BarItem(const QString& entry, char16_t glyph, char16_t selectedGlyph, const QString& text, bool selected, bool badge,
          QWidget* parent)
      : QAbstractButton(parent), glyph_(glyph), selectedGlyph_(selectedGlyph) {
    // Just a leading slash is cut off: "/home" gives barItem_home, while an entry without a slash
    // is used whole.
    setObjectName(QStringLiteral("barItem_") + (entry.startsWith(QLatin1Char('/')) ? entry.mid(1) : entry));
    setProperty("entry", entry);
    setCursor(Qt::PointingHandCursor);
    setToolTip(text);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(2, 6, 2, 6);
    v->setSpacing(2);
    icon_ = new IconView(glyph, 24, this);
    icon_->setBadge(badge);
    v->addWidget(icon_, 0, Qt::AlignHCenter);
    label_ = new ElidedLabel(text, 1, 12, QFont::DemiBold, this);
    label_->setAlignment(Qt::AlignCenter);
    v->addWidget(label_);
    setSelected(selected);
  }
  bool hasBadge() const { return icon_->badge(); }
  bool isSelected() const { return selected_; }
  void setSelected(bool selected) {
    selected_ = selected;
    setProperty("selected", selected);
    const ColorScheme& s = activeTheme().scheme;
    icon_->setGlyph(selected ? selectedGlyph_ : glyph_);
    icon_->setColor(selected ? s.primary : s.onSurfaceVariant);
    label_->setWeight(selected ? QFont::ExtraBold : QFont::DemiBold);
    label_->setColor(selected ? s.primary : s.onSurfaceVariant);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // An unselected item paints nothing of its own and lets the fill of the bar show through.
    if (!selected_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(activeTheme().scheme.primary, 0.14));
    // The pill is 60 wide around the middle, so an item 100 wide has it from 20 to 80. The radius
    // of 15 is half its height, which makes both ends full half circles.
    const QRectF pill(width() / 2.0 - 30, 4, 60, 30);
    p.drawRoundedRect(pill, 15, 15);
  }

 private:
  char16_t glyph_;
  char16_t selectedGlyph_;
  bool selected_ = false;
  IconView* icon_;
  ElidedLabel* label_;
};

// The round initial of the user chip.
class Avatar : public QWidget {
 public:
  Avatar(const QString& initial, QWidget* parent) : QWidget(parent), initial_(initial) { setFixedSize(32, 32); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme& s = activeTheme().scheme;
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(s.primary, 0.2));
    p.drawEllipse(QRectF(rect()));
    QFont f = font();
    f.setPixelSize(15);
    f.setWeight(QFont::Bold);
    p.setFont(f);
    p.setPen(s.primary);
    p.drawText(rect(), Qt::AlignCenter, initial_);
  }

 private:
  QString initial_;
};

}  // namespace

// ---- Destinations ----

const QVector<ShellDestination>& shellDestinations() {
  // The order matters: menuDestinations cuts its part out by position, so the sale and wholesale
  // entries must stay the first two and the settings entry the last. /home, /wholesale and
  // /account must not be removed, as the menus look them up and use the result without a null
  // check.
  static const QVector<ShellDestination> list = {
      {QStringLiteral("/home"), QStringLiteral("pos"), icons::pointOfSale, icons::pointOfSale},
      {QStringLiteral("/wholesale"), QStringLiteral("wholesaleSale"), icons::localShipping, icons::localShipping},
      {QStringLiteral("/products"), QStringLiteral("products"), icons::inventory2, icons::inventory2},
      {QStringLiteral("/inventory"), QStringLiteral("inventoryCounts"), icons::factCheck, icons::factCheck},
      {QStringLiteral("/customers"), QStringLiteral("customers"), icons::peopleOutline, icons::people},
      {QStringLiteral("/suppliers"), QStringLiteral("suppliers"), icons::localShipping, icons::localShipping},
      {QStringLiteral("/purchases"), QStringLiteral("purchases"), icons::shoppingCart, icons::shoppingCart},
      {QStringLiteral("/transactions"), QStringLiteral("transactions"), icons::receiptLong, icons::receiptLong},
      {QStringLiteral("/cash-drawer"), QStringLiteral("cashDrawer"), icons::payments, icons::payments},
      {QStringLiteral("/statistics"), QStringLiteral("statistics"), icons::barChart, icons::barChart},
      {QStringLiteral("/account"), QStringLiteral("settings"), icons::settings, icons::settings},
  };
  return list;
}

// Takes indexes 2 to 9 of the eleven entries, from /products to /statistics; the two sale tiles
// and the settings are placed separately by SideMenu. A new entry in the middle of the table needs
// the count of 8 raised, or the last menu entry drops out.
QVector<ShellDestination> menuDestinations() { return shellDestinations().mid(2, 8); }

// The pointer leads into the static table, so it stays valid while the program runs. An unknown
// path gives null.
const ShellDestination* findDestination(const QString& path) {
  for (const ShellDestination& d : shellDestinations()) {
    if (d.path == path) return &d;
  }
  return nullptr;
}

// A page below a section selects that section by prefix: "/customers/7" gives "/customers". The
// scanner needs its own rule because "/product-barcode-scanner" does not begin with "/products". A
// location that matches nothing falls back to /home.
QString selectedDestinationFor(const QString& location) {
  if (location.startsWith(QStringLiteral("/product-barcode-scanner"))) return QStringLiteral("/products");
  for (const ShellDestination& d : shellDestinations()) {
    if (location.startsWith(d.path)) return d.path;
  }
  return kHome;
}

// In the other modes there is no shell user, which has two effects further on: the menu has no
// user chip, and passesPermissionFilter lets every path through.
std::optional<LocalUser> shellUserOf(const SessionState& state) {
  if (state.mode == AppMode::standalone || state.mode == AppMode::linked) return state.localUser;
  return std::nullopt;
}

// A path is dropped only when it needs a permission and the known user lacks it. This decides
// which entries are offered in the menus, not what a route does when opened.
bool passesPermissionFilter(const QString& path, const std::optional<LocalUser>& shellUser) {
  const std::optional<LocalPermission> permission = permissionForLocation(path);
  if (!permission || !shellUser) return true;
  return userHasPermission(*shellUser, *permission);
}

// The match is exact, unlike the prefix match of selectedDestinationFor: "/customers" is a top,
// "/customers/7" is not. /home is left out because handleBack uses this to decide whether to go
// there.
bool atTopOfSection(const QString& location) {
  for (const ShellDestination& d : shellDestinations()) {
    if (d.path != kHome && d.path == location) return true;
  }
  return false;
}

// With wholesale on and all permissions the bar has /home, /wholesale, /products, /customers and
// the More entry; with neither it shrinks to /home and More. Those two are present in every case,
// and BottomBar relies on More as its fallback selection.
QStringList bottomBarEntries(bool wholesaleEnabled, const std::optional<LocalUser>& shellUser) {
  QStringList out{kHome};
  if (wholesaleEnabled) out << kWholesale;
  for (const ShellDestination& d : menuDestinations()) {
    if ((d.path == QLatin1String("/products") || d.path == QLatin1String("/customers")) &&
        passesPermissionFilter(d.path, shellUser)) {
      out << d.path;
    }
  }
  out << kMoreEntry;
  return out;
}

// ---- Inputs and services ----

HomeShellInputs& homeShellInputs(AppScope& scope) {
  // provide refuses a second factory for the same type, so other code must come through this
  // function. The reference outlives the temporary pointer because the scope keeps the object.
  return *scope.provide<HomeShellInputs>([](AppScope&) { return std::make_shared<HomeShellInputs>(); });
}

void HomeShellInputs::setUpdateLevel(UpdateLevel level) {
  // An unchanged level is swallowed here, because each changed() makes the shell rebuild its
  // menus.
  if (level == update_) return;
  update_ = level;
  emit changed();
}

void HomeShellInputs::setCloudSync(const CloudSyncSnapshot& s) {
  // The comparison goes field by field. A field added to the snapshot has to be added here as
  // well, or a change in that field alone would be dropped without a signal.
  if (s.started == cloud_.started && s.online == cloud_.online && s.hasStoreProfile == cloud_.hasStoreProfile) return;
  cloud_ = s;
  emit changed();
}

namespace {
struct ScopedHomeShellServices {
  // Empty means that no services were set for this scope, which differs from services set with
  // empty functions: the latter still take the place of the composition's options.
  std::optional<HomeShellServices> services;
};
std::shared_ptr<ScopedHomeShellServices> scopedShellServices(AppScope& scope) {
  return scope.provide<ScopedHomeShellServices>([](AppScope&) { return std::make_shared<ScopedHomeShellServices>(); });
}
}  // namespace

void setHomeShellServices(AppScope& scope, HomeShellServices services) {
  scopedShellServices(scope)->services = std::move(services);
}
const HomeShellServices& homeShellServices(AppScope& scope) {
  const auto held = scopedShellServices(scope);
  // The reference remains valid after the local pointer goes, since the scope also owns the
  // object. A later setHomeShellServices overwrites the same place, so a held reference would then
  // show the new services.
  return held->services ? *held->services : scope.composition().options<HomeShellServices>();
}

// ---- MenuDestinationTile ----

MenuDestinationTile::MenuDestinationTile(const ShellDestination& d, bool selected, bool badge, QWidget* parent)
    : QAbstractButton(parent), destination_(d), path_(d.path) {
  setObjectName(QStringLiteral("menuTile_") + d.path.mid(1));
  setProperty("path", d.path);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setMinimumHeight(48);
  setToolTip(translate(d.labelKey));
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(12, 4, 10, 4);
  h->setSpacing(12);
  icon_ = new IconView(d.icon, 22, this);
  icon_->setBadge(badge);
  h->addWidget(icon_, 0, Qt::AlignVCenter);
  label_ = new ElidedLabel(translate(d.labelKey), 2, 14, QFont::Medium, this);
  label_->setObjectName(QStringLiteral("tileLabel"));
  h->addWidget(label_, 1);
  // This comes last because setSelected writes to icon_ and label_, which must exist by then.
  setSelected(selected);
}

void MenuDestinationTile::setSelected(bool selected) {
  selected_ = selected;
  setProperty("selected", selected);
  const ColorScheme& s = activeTheme().scheme;
  icon_->setGlyph(selected ? destination_.selectedIcon : destination_.icon);
  icon_->setColor(selected ? s.primary : s.onSurfaceVariant);
  label_->setWeight(selected ? QFont::Bold : QFont::Medium);
  label_->setColor(selected ? s.primary : s.onSurface);
  update();
}

bool MenuDestinationTile::hasBadge() const { return icon_->badge(); }

// The side menu's width less 16 for margins: 210 - 16 = 194.
QSize MenuDestinationTile::sizeHint() const { return {kSideMenuWidth - 16, 48}; }

void MenuDestinationTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const ColorScheme& s = activeTheme().scheme;
  p.setPen(Qt::NoPen);
  if (selected_) {
    p.setBrush(withOpacity(s.primary, 0.12));
    p.drawRoundedRect(QRectF(rect()), 10, 10);
  } else if (underMouse()) {
    p.setBrush(withOpacity(s.onSurface, 0.06));
    p.drawRoundedRect(QRectF(rect()), 10, 10);
  }
}

// ---- UserChip ----

UserChip::UserChip(const LocalUser& user, const std::function<QWidget*(QWidget*)>& syncStatusBadge, QWidget* parent)
    : QFrame(parent) {
  setObjectName(QStringLiteral("userChip"));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(10, 10, 10, 10);
  v->setSpacing(8);
  auto* top = new QHBoxLayout();
  top->setSpacing(10);
  const QString label = user.displayLabel();
  const QString trimmed = label.trimmed();
  // The initial comes from the trimmed label, so " anna" gives "A"; a label that is blank
  // throughout gives "?" instead of an empty circle.
  top->addWidget(new Avatar(trimmed.isEmpty() ? QStringLiteral("?") : trimmed.left(1).toUpper(), this), 0,
                 Qt::AlignTop);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  auto* nameRow = new QHBoxLayout();
  nameRow->setSpacing(6);
  auto* name = new ElidedLabel(label, 2, 13, QFont::Bold, this);
  name->setObjectName(QStringLiteral("userChipName"));
  name->setColor(activeTheme().scheme.onSurface);
  nameRow->addWidget(name, 1);
  if (syncStatusBadge) {
    // Both the maker and the badge it returns are optional; a null result leaves the name row as
    // it is.
    if (QWidget* badge = syncStatusBadge(this)) nameRow->addWidget(badge, 0, Qt::AlignTop);
  }
  texts->addLayout(nameRow);
  auto* role = new QLabel(
      translate(user.role == LocalUserRole::owner ? QStringLiteral("roleOwner") : QStringLiteral("roleCashier")), this);
  role->setObjectName(QStringLiteral("userChipRole"));
  texts->addWidget(role);
  top->addLayout(texts, 1);
  v->addLayout(top);
  auto* button = AppButton::outlined(translate(QStringLiteral("switchUserShort")), this);
  button->setObjectName(QStringLiteral("switchUserButton"));
  button->setLeadingGlyph(icons::switchAccount);
  button->setFontSize(13);
  button->setPadding(QMargins(8, 0, 8, 0));
  button->setFixedHeight(38);
  v->addWidget(button);
  switch_ = button;
  connect(button, &QAbstractButton::clicked, this, &UserChip::switchUser);
}

// ---- SideMenu ----

SideMenu::SideMenu(int width, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("sideMenu"));
  // It fills itself: a tile that changes is painted from here, not from the
  // window down.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFixedWidth(width);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
}

void SideMenu::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), menuSurface());
  // The line belongs on the side that faces the page: the last column, x = 209 at a width of 210,
  // or column 0 when the layout runs from right to left.
  const int x = layoutDirection() == Qt::RightToLeft ? 0 : width() - 1;
  p.fillRect(QRect(x, 0, 1, height()), menuLine());
}

// Remakes the whole body from the model. The tiles take their texts and colours when they are
// built, so this is how a new language or theme reaches them; a mere move of the selection goes
// through setSelectedPath.
void SideMenu::setModel(const MenuModel& model) {
  model_ = model;
  // The chip belongs to the old body and goes with it, so the pointer is cleared in case the new
  // model has no user.
  chip_ = nullptr;
  // A rebuild can start from the click of one of these tiles, through the router and back to
  // refresh, so the old body must outlive its own signal. It is hidden at once and deleted when
  // control returns to the event loop.
  if (body_) {
    body_->hide();
    body_->deleteLater();
  }
  body_ = new QWidget(this);
  body_->setObjectName(QStringLiteral("sideMenuBody"));
  auto* v = new QVBoxLayout(body_);
  v->setContentsMargins(8, 10, 9, 10);
  v->setSpacing(6);
  auto connectTile = [this](QAbstractButton* tile, const QString& path) {
    connect(tile, &QAbstractButton::clicked, this, [this, path] { emit destinationSelected(path); });
  };
  const ShellDestination* home = findDestination(kHome);
  auto* sale = new BigTile(*home, model.selectedPath == kHome, 76, 32, body_);
  connectTile(sale, kHome);
  v->addWidget(sale);
  if (model.wholesaleEnabled) {
    auto* wholesale = new BigTile(*findDestination(kWholesale), model.selectedPath == kWholesale, 54, 26, body_);
    connectTile(wholesale, kWholesale);
    v->addWidget(wholesale);
  }
  v->addSpacing(2);
  v->addWidget(makeDivider(body_));
  auto* scroll = new QScrollArea(body_);
  scroll->setObjectName(QStringLiteral("menuScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* list = new QWidget(scroll);
  auto* lv = new QVBoxLayout(list);
  lv->setContentsMargins(0, 2, 0, 2);
  lv->setSpacing(2);
  for (const ShellDestination& d : menuDestinations()) {
    // The model says which tiles appear; their order comes from the destination table, whatever
    // the order of menuPaths.
    if (!model.menuPaths.contains(d.path)) continue;
    auto* tile = new MenuDestinationTile(d, model.selectedPath == d.path, false, list);
    connectTile(tile, d.path);
    lv->addWidget(tile);
  }
  lv->addStretch(1);
  scroll->setWidget(list);
  v->addWidget(scroll, 1);
  v->addWidget(makeDivider(body_));
  auto* settings =
      new MenuDestinationTile(*findDestination(kSettings), model.selectedPath == kSettings, model.updateBadge, body_);
  connectTile(settings, kSettings);
  v->addWidget(settings);
  if (model.user) {
    chip_ = new UserChip(*model.user, model.syncStatusBadge, body_);
    connect(chip_, &UserChip::switchUser, this, &SideMenu::switchUserRequested);
    v->addWidget(chip_);
  }
  layout()->addWidget(body_);
  body_->show();
}

void SideMenu::setSelectedPath(const QString& path) {
  // The stored model is updated as well, because HomeShell::showSelection reads model() back to
  // compare it with the next one. Before the first setModel there are no tiles and only this value
  // is kept.
  model_.selectedPath = path;
  if (!body_) return;
  for (QAbstractButton* b : body_->findChildren<QAbstractButton*>()) {
    const QString tilePath = b->property("path").toString();
    // The search also finds buttons that are not tiles, such as the switch-user button of the
    // chip; they carry no path and are passed over.
    if (tilePath.isEmpty()) continue;
    // Only the tiles whose selection changes are restyled and repainted.
    const bool selected = tilePath == path;
    // BigTile is declared without Q_OBJECT, so qobject_cast cannot tell it apart and the second
    // branch needs dynamic_cast.
    if (auto* tile = qobject_cast<MenuDestinationTile*>(b)) {
      if (tile->isSelectedTile() != selected) tile->setSelected(selected);
    } else if (auto* big = dynamic_cast<BigTile*>(b)) {
      if (big->isSelected() != selected) big->setSelected(selected);
    }
  }
}

QStringList SideMenu::shownPaths() const {
  QStringList out;
  if (!body_) return out;
  for (QAbstractButton* b : body_->findChildren<QAbstractButton*>()) {
    const QString path = b->property("path").toString();
    // The test is isHidden and not isVisible: tiles in a closed drawer are invisible because of
    // their parent, yet still count as shown by the menu.
    if (!path.isEmpty() && !b->isHidden()) out << path;
  }
  return out;
}

QAbstractButton* SideMenu::tileFor(const QString& path) const {
  if (!body_) return nullptr;
  for (QAbstractButton* b : body_->findChildren<QAbstractButton*>()) {
    if (b->property("path").toString() == path) return b;
  }
  return nullptr;
}

// ---- BottomBar ----

BottomBar::BottomBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("bottomBar"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFixedHeight(kBottomBarHeight);
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(4, 0, 4, 0);
  h->setSpacing(0);
}

// Each entry must be kMoreEntry or a path in shellDestinations, since the icon and label are read
// from the lookup result without a null check.
void BottomBar::setEntries(const QStringList& entries, const QString& selectedPath, bool updateBadge) {
  entries_ = entries;
  // A section with no place on the bar is reached through the drawer, so More lights up for it:
  // "/statistics" selects More.
  selected_ = entries.contains(selectedPath) ? selectedPath : kMoreEntry;
  QLayout* l = layout();
  // takeAt hands over the layout item, which is deleted here, while its widget is deleted later
  // because it may be the button whose click led to this call.
  while (QLayoutItem* item = l->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  for (const QString& entry : entries) {
    const bool more = entry == kMoreEntry;
    const ShellDestination* d = more ? nullptr : findDestination(entry);
    const bool selected = entry == selected_;
    const char16_t glyph = more ? icons::menu : d->icon;
    const char16_t selectedGlyph = more ? icons::menu : d->selectedIcon;
    const QString text = translate(more ? QStringLiteral("more") : d->labelKey);
    // The settings lie behind the More entry in the narrow layout, so that is where the update
    // badge appears.
    auto* item = new BarItem(entry, glyph, selectedGlyph, text, selected, more && updateBadge, this);
    connect(item, &QAbstractButton::clicked, this, [this, entry] { emit entryTapped(entry); });
    l->addWidget(item);
  }
}

void BottomBar::setSelectedPath(const QString& selectedPath) {
  selected_ = entries_.contains(selectedPath) ? selectedPath : kMoreEntry;
  for (QAbstractButton* b : findChildren<QAbstractButton*>()) {
    auto* item = dynamic_cast<BarItem*>(b);
    const bool selected = b->property("entry").toString() == selected_;
    if (item && item->isSelected() != selected) item->setSelected(selected);
  }
}

QAbstractButton* BottomBar::buttonFor(const QString& entry) const {
  for (QAbstractButton* b : findChildren<QAbstractButton*>()) {
    // Buttons replaced by setEntries remain children until the event loop deletes them. They are
    // hidden, and skipping hidden ones keeps an old button with the same entry from being
    // returned.
    if (b->property("entry").toString() == entry && !b->isHidden()) return b;
  }
  return nullptr;
}

void BottomBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), menuSurface());
  p.fillRect(QRect(0, 0, width(), 1), menuLine());
}

// ---- HomeShell ----

HomeShell::HomeShell(AppScope& scope, QWidget* parent) : ShellFrame(parent), scope_(scope) {
  setObjectName(QStringLiteral("homeShell"));
  setAttribute(Qt::WA_StyledBackground, true);
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(0);
  sideMenu_ = new SideMenu(kSideMenuWidth, this);
  h->addWidget(sideMenu_);
  column_ = new QWidget(this);
  column_->setObjectName(QStringLiteral("homeContent"));
  auto* v = new QVBoxLayout(column_);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  // The banner and the strip are asked for once, when the shell is made, and sit above the pages
  // in this order. Services set afterwards do not add them to a shell that already exists.
  if (const HomeShellServices& services = homeShellServices(scope_); services.pageBanner) {
    if (QWidget* banner = services.pageBanner(column_)) v->addWidget(banner, 0);
  }
  if (const HomeShellServices& services = homeShellServices(scope_); services.syncStrip) {
    if (QWidget* strip = services.syncStrip(column_)) v->addWidget(strip, 0);
  }
  content_ = new PageHost(column_);
  v->addWidget(content_, 1);
  bottomBar_ = new BottomBar(column_);
  v->addWidget(bottomBar_);
  h->addWidget(column_, 1);

  // The drawer of the narrow layout: a scrim and the menu at the start edge.
  drawer_ = new QWidget(this);
  drawer_->setObjectName(QStringLiteral("drawer"));
  // The scrim is made before the drawer menu, so the menu lies above it and receives its own
  // clicks; a press anywhere else lands on the scrim and is caught by eventFilter.
  scrim_ = new QWidget(drawer_);
  scrim_->setObjectName(QStringLiteral("drawerScrim"));
  scrim_->setAttribute(Qt::WA_StyledBackground, true);
  scrim_->installEventFilter(this);
  drawerMenu_ = new SideMenu(kDrawerWidth, drawer_);
  drawer_->hide();

  connect(sideMenu_, &SideMenu::destinationSelected, this, &HomeShell::goToDestination);
  connect(sideMenu_, &SideMenu::switchUserRequested, this, &HomeShell::requestSwitchUser);
  // The drawer is closed before the route changes, so it is already gone when the new page comes
  // up, and also when the chosen section is the current one and no navigation follows.
  connect(drawerMenu_, &SideMenu::destinationSelected, this, [this](const QString& path) {
    closeDrawer();
    goToDestination(path);
  });
  connect(drawerMenu_, &SideMenu::switchUserRequested, this, [this] {
    closeDrawer();
    requestSwitchUser();
  });
  connect(bottomBar_, &BottomBar::entryTapped, this, [this](const QString& entry) {
    if (entry == kMoreEntry)
      openDrawer();
    else
      goToDestination(entry);
  });

  connect(&scope_.session(), &SessionHolder::changed, this, &HomeShell::refresh);
  connect(&scope_.language(), &LanguageNotifier::changed, this, &HomeShell::refresh);
  connect(&scope_.theme(), &ThemeNotifier::changed, this, &HomeShell::refresh);
  connect(&homeShellInputs(scope_), &HomeShellInputs::changed, this, &HomeShell::refresh);
  // hasRouter is asked first because router() would create one. A shell built without a router
  // still shows its menus, but goToDestination does nothing.
  if (scope_.hasRouter()) {
    connect(&scope_.router(), &AppRouter::locationChanged, this, [this](const QString& location) {
      if (location == location_) return;
      const std::optional<RouteMatch> m = matchLocation(location);
      // A location outside the shell leaves the selection untouched, so the menus do not jump
      // while another page covers the shell.
      if (m && m->route->inShell) {
        location_ = location;
        showSelection();
      }
    });
  }

  // The platform's standard back sequence and the separate Back key each get a shortcut, active
  // while the focus is inside the shell.
  auto* back = new QShortcut(QKeySequence(QKeySequence::Back), this);
  back->setContext(Qt::WidgetWithChildrenShortcut);
  connect(back, &QShortcut::activated, this, [this] { handleBack(); });
  auto* backKey = new QShortcut(QKeySequence(Qt::Key_Back), this);
  backKey->setContext(Qt::WidgetWithChildrenShortcut);
  connect(backKey, &QShortcut::activated, this, [this] { handleBack(); });

  // Both calls need the menus, the bar and the drawer to exist, so they come at the end:
  // applyWidth shows or hides them and refresh gives them their first contents.
  applyWidth(width());
  refresh();
}

HomeShell::~HomeShell() = default;

void HomeShell::showContent(QWidget* page, const QString& location) {
  // A page is added to the stack the first time and merely brought to the front after that.
  if (content_->indexOf(page) < 0) content_->addWidget(page);
  content_->setCurrentWidget(page);
  // The location must be stored before showSelection, which derives the selected section from it.
  // The router's signal for the same location is then ignored by the handler in the constructor.
  location_ = location;
  showSelection();
}

QString HomeShell::location() const { return location_; }

// An unset preference means off. A scope without a preferences store throws in preferences(); that
// is caught and logged here, so the menus can still be built without the wholesale entry.
bool HomeShell::wholesaleEnabled() const {
  try {
    return scope_.preferences().getBool(kWholesaleEnabled).value_or(false);
  } catch (const std::exception& e) {
    writeLog(LogLevel::warning, QStringLiteral("HomeShell: %1").arg(QString::fromUtf8(e.what())));
    return false;
  }
}

// Gathers in one value all that the menus depend on. The user is set before the loop because the
// permission filter reads it.
MenuModel HomeShell::buildModel() const {
  MenuModel m;
  m.selectedPath = selectedDestinationFor(location_);
  m.wholesaleEnabled = wholesaleEnabled();
  m.updateBadge = homeShellInputs(scope_).updateLevel() != UpdateLevel::none;
  m.user = shellUserOf(scope_.session().state());
  m.syncStatusBadge = homeShellServices(scope_).syncStatusBadge;
  for (const ShellDestination& d : menuDestinations()) {
    if (passesPermissionFilter(d.path, m.user)) m.menuPaths << d.path;
  }
  return m;
}

// The full rebuild, used when anything other than the section may have changed. Both menus get the
// same model, so the drawer is up to date even while it is closed.
void HomeShell::refresh() {
  checkCloud();
  const MenuModel model = buildModel();
  sideMenu_->setModel(model);
  drawerMenu_->setModel(model);
  bottomBar_->setEntries(bottomBarEntries(model.wholesaleEnabled, model.user), model.selectedPath, model.updateBadge);
  update();
}

void HomeShell::showSelection() {
  MenuModel model = buildModel();
  const MenuModel& shown = sideMenu_->model();
  // Function objects cannot be compared with each other, so for the badge maker the test is
  // whether one is present. Something new that the menus show must join this comparison, or a
  // change of location would leave it stale.
  const bool same = model.wholesaleEnabled == shown.wholesaleEnabled && model.updateBadge == shown.updateBadge &&
                    model.user == shown.user && model.menuPaths == shown.menuPaths &&
                    bool(model.syncStatusBadge) == bool(shown.syncStatusBadge);
  if (!same) {
    refresh();
    return;
  }
  // Only the section moved: the menus stay, their selection follows (making
  // them again cost a switch a frame).
  checkCloud();
  sideMenu_->setSelectedPath(model.selectedPath);
  drawerMenu_->setSelectedPath(model.selectedPath);
  bottomBar_->setSelectedPath(model.selectedPath);
}

void HomeShell::checkCloud() {
  const CloudSyncSnapshot& cloud = homeShellInputs(scope_).cloudSync();
  // The error is raised once for each spell without a connection. Repeated refreshes during the
  // spell stay silent, and when the condition ends the flag is cleared, so a later spell reports
  // again.
  if (!(cloud.started && !cloud.hasStoreProfile && !cloud.online)) {
    cloudErrorRaised_ = false;
    return;
  }
  if (cloudErrorRaised_) return;
  // The flag is set before the timer fires, so further refreshes in the same turn do not queue a
  // second report.
  cloudErrorRaised_ = true;
  // After this turn: the guard replaces the page that is being shown.
  QTimer::singleShot(0, this, [] {
    reportUnhandledError(Error::fromMessage(QStringLiteral(
        "No Internet connection! Internet connection is required for the first time app open or user login")));
  });
}

void HomeShell::applyWidth(int width) {
  wide_ = !isNarrowWidth(width);
  sideMenu_->setVisible(wide_);
  bottomBar_->setVisible(!wide_);
  // The side menu takes over in a wide window. A drawer left open would cover it, and openDrawer
  // refuses to work in this state.
  if (wide_) closeDrawer();
}

void HomeShell::resizeEvent(QResizeEvent* event) {
  ShellFrame::resizeEvent(event);
  applyWidth(event->size().width());
  // The drawer is in no layout, so it has to be given its new geometry here.
  placeDrawer();
}

void HomeShell::showEvent(QShowEvent* event) {
  ShellFrame::showEvent(event);
  // A show event comes each time the shell is shown again; the flag keeps the cloud sync to one
  // start per shell.
  if (started_) return;
  started_ = true;
  // The start waits for the event loop, so it does not hold up this event. If the shell is
  // destroyed before then, the call is dropped with it.
  QTimer::singleShot(0, this, [this] {
    const HomeShellServices& services = homeShellServices(scope_);
    if (services.startCloudSync) services.startCloudSync();
  });
}

void HomeShell::keyPressEvent(QKeyEvent* event) {
  // Keys the page left alone come up here.
  if (event->matches(QKeySequence::Back) || event->key() == Qt::Key_Back) {
    // The event is accepted only if going back did something; otherwise it goes on to the base
    // class like any other key.
    if (handleBack()) {
      event->accept();
      return;
    }
  }
  ShellFrame::keyPressEvent(event);
}

void HomeShell::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::BackButton) {
    // Unlike the key, the mouse's back button is accepted whether or not there was anywhere to go.
    handleBack();
    event->accept();
    return;
  }
  ShellFrame::mousePressEvent(event);
}

bool HomeShell::eventFilter(QObject* watched, QEvent* event) {
  if (watched == scrim_ && event->type() == QEvent::MouseButtonPress) {
    closeDrawer();
    // Returning true consumes the press, so the tap that closes the drawer does not reach anything
    // else.
    return true;
  }
  return ShellFrame::eventFilter(watched, event);
}

bool HomeShell::isDrawerOpen() const { return drawer_->isVisible(); }

void HomeShell::placeDrawer() {
  drawer_->setGeometry(rect());
  scrim_->setGeometry(drawer_->rect());
  const int w = qMin(kDrawerWidth, width());
  // The drawer opens from the start edge: x = 0 normally, and 600 - 270 = 330 in a right-to-left
  // window 600 wide.
  const int x = layoutDirection() == Qt::RightToLeft ? width() - w : 0;
  drawerMenu_->setGeometry(x, 0, w, height());
}

void HomeShell::openDrawer() {
  if (wide_) return;
  // The geometry is set before the drawer appears, and raise puts it above the page column.
  placeDrawer();
  drawer_->show();
  drawer_->raise();
}

void HomeShell::closeDrawer() { drawer_->hide(); }

void HomeShell::goToDestination(const QString& path) {
  if (!scope_.hasRouter()) return;
  AppRouter& router = scope_.router();
  // Choosing the section that is already open does nothing, so the page on show is not navigated
  // to again.
  if (router.currentLocation() == path) return;
  router.go(path);
}

// Tries one step at a time: an open drawer closes first, then the top page of a section leads to
// /home, and last the router pops. At "/customers" it goes home even if the router could pop,
// while at "/customers/7" it pops. False means nothing was left to do, which keyPressEvent uses to
// pass the key on.
bool HomeShell::handleBack() {
  if (isDrawerOpen()) {
    closeDrawer();
    return true;
  }
  if (!scope_.hasRouter()) return false;
  AppRouter& router = scope_.router();
  if (atTopOfSection(router.currentLocation())) {
    router.go(kHome);
    return true;
  }
  if (router.canPop()) {
    router.pop();
    return true;
  }
  return false;
}

void HomeShell::requestSwitchUser() {
  // A switchUser service replaces the built-in way completely; without one the switch page is
  // pushed on top of the current page, provided there is a router.
  if (const HomeShellServices& services = homeShellServices(scope_); services.switchUser) {
    services.switchUser(scope_, this);
    return;
  }
  if (scope_.hasRouter()) scope_.router().push(QStringLiteral("/switch-user"));
}

}  // namespace pos
