/*
 * Lets the user pick the interface language through a round button that opens a modal sheet or a
 * pill that opens a popup menu. Both lists are filled from languageEntries() with the same row
 * widget, and both end in chooseLater(), which queues the picked code for the event loop. From
 * there the static select() compares it with the notifier's code, stores a new one and reports a
 * failure in a snack bar. updateFace() decides which of the two buttons shows; it runs at
 * construction, on show and whenever the watched top-level window is resized.
 */
#include "shell/screens/language_switch.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "shell/feedback/user_feedback.h"
#include "shell/i18n/language_notifier.h"
#include "shell/i18n/translate.h"
#include "shell/router/app_router.h"
#include "shell/scope/app_scope.h"
#include "shell/widgets/app_fonts.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/theme_access.h"

namespace pos {
namespace {

// Pixels between the pill's bottom edge and the top of the menu.
constexpr int kMenuGap = 4;
// Least distance the menu keeps from the window's left and right edges.
constexpr int kMenuMargin = 8;

// Asks for the interface locale at each call, so the menu and the sheet tick the language in force
// when they open, not the one from when the switch was built.
const LanguageEntry& currentEntry() { return languageEntryFor(canonicalLanguageCode(currentInterfaceLocale())); }

// One row of the menu or the sheet: [icon] name ... [check].
class LanguageRow : public QAbstractButton {
 public:
  LanguageRow(const LanguageEntry& entry, bool current, bool withIcon, QWidget* parent)
      : QAbstractButton(parent), current_(current), withIcon_(withIcon) {
    setText(entry.displayName);
    setObjectName(QStringLiteral("languageRow_") + entry.languageCode);
    setProperty("languageCode", entry.languageCode);
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the row when the pointer enters or leaves; the underMouse() test in
    // paintEvent() relies on that.
    setAttribute(Qt::WA_Hover);
    setMinimumHeight(48);
    setMinimumWidth(200);
  }
  QSize sizeHint() const override { return {220, 48}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme& s = schemeOf(this);
    if (underMouse()) p.fillRect(rect(), withOpacity(s.onSurface, 0.08));
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    int start = 16;
    // Mirrors a distance from the start edge into an x coordinate. With a 220 wide row, offset 16
    // and an item 22 wide, x is 16 left to right and 220 - 16 - 22 = 182 right to left.
    auto xFor = [&](int offset, int w) { return rtl ? width() - offset - w : offset; };
    if (withIcon_) {
      p.drawPixmap(xFor(start, 22), (height() - 22) / 2,
                   iconPixmap(icons::translate, 22, s.onSurface, devicePixelRatioF()));
      start += 22 + 14;
    }
    QFont f = font();
    f.setPixelSize(15);
    f.setWeight(current_ ? QFont::Bold : QFont::Medium);
    p.setFont(f);
    p.setPen(s.onSurface);
    // Room for the tick (18), its margin (16) and a gap (8) is kept even in rows without a tick,
    // so all names get the same width. A 220 wide row with an icon has start 52 and leaves 126 for
    // the name; without an icon it leaves 162.
    const int textW = width() - start - 16 - 18 - 8;
    // Absolute: the painter takes the row's direction and would turn a plain
    // right alignment back to the left.
    p.drawText(QRect(xFor(start, textW), 0, textW, height()),
               Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft), text());
    if (current_) {
      // The tick sits at the end edge: in a 220 wide row x is 186 left to right and 16 right to
      // left.
      p.drawPixmap(
          xFor(width() - 16 - 18, 18), (height() - 18) / 2,
          iconPixmap(icons::check, 18, inAuthTheme(this) ? authColors::accent : s.primary, devicePixelRatioF()));
    }
  }

 private:
  bool current_;
  bool withIcon_;
};

}  // namespace

QString compactLanguageLabel(const LanguageEntry& entry) {
  if (entry.languageCode == QLatin1String("ar")) return QStringLiteral("ع");
  return entry.languageCode.toUpper();
}

CompactLanguageButton::CompactLanguageButton(const LanguageEntry& current, QWidget* parent)
    : QAbstractButton(parent), label_(compactLanguageLabel(current)) {
  setObjectName(QStringLiteral("compactLanguageButton"));
  setFixedSize(48, 48);
  setCursor(Qt::PointingHandCursor);
  setToolTip(translate(QStringLiteral("language")));
  setAttribute(Qt::WA_Hover);
}

void CompactLanguageButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset keeps the one-pixel outline, which is drawn centred on its path, inside
  // the widget instead of cut off at the edge.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setBrush(underMouse() ? authColors::controlFillHover : authColors::controlFill);
  p.setPen(QPen(authColors::controlEdge, 1));
  p.drawEllipse(box);
  p.drawPixmap(14, 7, iconPixmap(icons::language, 20, Qt::white, devicePixelRatioF()));
  QFont f = font();
  f.setPixelSize(10);
  f.setWeight(QFont::Bold);
  f.setLetterSpacing(QFont::AbsoluteSpacing, 1.1);
  p.setFont(f);
  p.setPen(Qt::white);
  // The globe covers y 7 to 27 and the label takes the 14 pixels below it, so a change of icon
  // size or font size has to move both.
  p.drawText(QRectF(0, 27, width(), 14), Qt::AlignCenter, label_);
}

LanguagePillButton::LanguagePillButton(const LanguageEntry& current, QWidget* parent)
    : QAbstractButton(parent), name_(current.displayName) {
  setObjectName(QStringLiteral("languagePillButton"));
  setText(name_);
  setCursor(Qt::PointingHandCursor);
  setToolTip(translate(QStringLiteral("language")));
  setAttribute(Qt::WA_Hover);
  // Fixes the size from the name, so name_ must already be set; the initializer list does that.
  setFixedSize(sizeHint());
}

QSize LanguagePillButton::sizeHint() const {
  QFont f = font();
  f.setPixelSize(14);
  f.setWeight(QFont::DemiBold);
  // From the start edge: margin 12, globe 18, gap 8, name, gap 6, arrow 20, margin 10. A name 50
  // wide gives 124 by 38. The font has to match the one in paintEvent(), or the name no longer
  // fits its place.
  return {12 + 18 + 8 + QFontMetrics(f).horizontalAdvance(name_) + 6 + 20 + 10, 38};
}

void LanguagePillButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setBrush(underMouse() ? authColors::pillFillHover : authColors::pillFill);
  p.setPen(QPen(authColors::controlEdge, 1));
  p.drawRoundedRect(box, 16, 16);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  auto xFor = [&](int offset, int w) { return rtl ? width() - offset - w : offset; };
  p.drawPixmap(xFor(12, 18), (height() - 18) / 2, iconPixmap(icons::language, 18, Qt::white, devicePixelRatioF()));
  QFont f = font();
  f.setPixelSize(14);
  f.setWeight(QFont::DemiBold);
  p.setFont(f);
  p.setPen(Qt::white);
  const int textW = QFontMetrics(f).horizontalAdvance(name_);
  // 38 is margin, globe and gap (12 + 18 + 8). With a name 50 wide the arrow starts at 94 and ends
  // at 114, which leaves the 10 of end margin counted in sizeHint().
  p.drawText(QRect(xFor(38, textW), 0, textW, height()), Qt::AlignCenter, name_);
  p.drawPixmap(xFor(38 + textW + 6, 20), (height() - 20) / 2,
               iconPixmap(icons::arrowDropDown, 20, Qt::white, devicePixelRatioF()));
}

LanguageSheet::LanguageSheet(const LanguageEntry& current, QWidget* window) : QDialog(window) {
  setObjectName(QStringLiteral("languageSheet"));
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setModal(true);
  // The sheet deletes itself once closed. Qt defers that deletion to the event loop, so a handler
  // of accepted() can still read chosenCode().
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_StyledBackground, true);
  // The object name in the selector keeps the background and the rounded corners off the child
  // widgets.
  setStyleSheet(QStringLiteral("QDialog#languageSheet { background: %1; border-top-left-radius: 16px;"
                               " border-top-right-radius: 16px; }")
                    .arg(activeTheme().scheme.surfaceContainerHigh.name()));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 10, 0, 16);
  v->setSpacing(0);
  auto* handle = new QFrame(this);
  handle->setFixedSize(36, 4);
  handle->setStyleSheet(QStringLiteral("background: rgba(128,128,128,140); border-radius: 2px;"));
  v->addWidget(handle, 0, Qt::AlignHCenter);
  v->addSpacing(10);
  for (const LanguageEntry& e : languageEntries()) {
    auto* row = new LanguageRow(e, e.languageCode == current.languageCode, true, this);
    // A copy for the lambda, which outlives this loop.
    const QString code = e.languageCode;
    connect(row, &QAbstractButton::clicked, this, [this, code] { choose(code); });
    v->addWidget(row);
  }
}

// The code must be stored before accept(), because accepted() is emitted from within it and the
// listener reads chosenCode() at that moment. When the sheet is dismissed, chosen_ stays empty.
void LanguageSheet::choose(const QString& languageCode) {
  chosen_ = languageCode;
  accept();
}

void LanguageSheet::showEvent(QShowEvent* event) {
  // Along the bottom edge of the window, at most 560 wide.
  if (QWidget* w = parentWidget() ? parentWidget()->window() : nullptr) {
    const int width = qMin(w->width(), 560);
    // Must come before the position is worked out, since y depends on the final height. For a
    // window 690 by 800 and a sheet 200 high, the width is 560, x is (690 - 560) / 2 = 65 and y is
    // 600, both relative to the window and then mapped to the screen.
    adjustSize();
    const QPoint origin = w->mapToGlobal(QPoint((w->width() - width) / 2, w->height() - height()));
    setGeometry(QRect(origin, QSize(width, height())));
  }
  QDialog::showEvent(event);
}

// Both buttons are created once with the current language and live as long as the switch;
// afterwards only their visibility changes. updateFace() comes last because it needs both of them.
LanguageSwitch::LanguageSwitch(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("languageSwitch"));
  const LanguageEntry& current = currentEntry();
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(0, 0, 0, 0);
  compact_ = new CompactLanguageButton(current, this);
  pill_ = new LanguagePillButton(current, this);
  h->addWidget(compact_);
  h->addWidget(pill_);
  connect(compact_, &QAbstractButton::clicked, this, &LanguageSwitch::openSheet);
  connect(pill_, &QAbstractButton::clicked, this, &LanguageSwitch::openMenu);
  updateFace();
}

// Uses isHidden() and not isVisible(), because the answer must also hold while the window itself
// is not shown yet. Before the first updateFace() it means nothing, which is what decided_ guards
// against.
bool LanguageSwitch::isCompact() const { return !compact_->isHidden(); }

QSize LanguageSwitch::sizeHint() const { return isCompact() ? compact_->sizeHint() : pill_->sizeHint(); }

void LanguageSwitch::showEvent(QShowEvent* event) {
  QWidget* w = window();
  // The top-level window may differ from the one at the last show, for example after reparenting,
  // so the filter moves along. The QPointer turns null if the old window has been destroyed, and
  // then there is nothing to remove.
  if (w != watchedWindow_) {
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = w;
    if (w && w != this) w->installEventFilter(this);
  }
  updateFace();
  QWidget::showEvent(event);
}

bool LanguageSwitch::eventFilter(QObject* watched, QEvent* event) {
  // Only observes the resize; the event goes on to the window as usual.
  if (watched == watchedWindow_ && event->type() == QEvent::Resize) updateFace();
  return QWidget::eventFilter(watched, event);
}

void LanguageSwitch::updateFace() {
  const bool narrow = isNarrowLayout(this);
  // Leaves early while the width stays on the same side of the limit, so dragging the window edge
  // does not cause a relayout at every step. The first call always goes through.
  if (decided_ && narrow == isCompact()) return;
  decided_ = true;
  compact_->setVisible(narrow);
  pill_->setVisible(!narrow);
  updateGeometry();
  // The frame that holds the switch places it again.
  if (parentWidget()) QCoreApplication::postEvent(parentWidget(), new QEvent(QEvent::LayoutRequest));
}

// Without a router the result is false and no message is shown; the snack bar belongs to a failed
// store only.
bool LanguageSwitch::select(const QString& languageCode) {
  AppRouter* router = AppRouter::of(this);
  return router && select(router->scope().language(), languageCode);
}

bool LanguageSwitch::select(LanguageNotifier& language, const QString& languageCode) {
  // The given code is first resolved to its entry, so the comparison is between entry codes. An
  // equal code counts as success and nothing is stored.
  if (languageEntryFor(languageCode).languageCode == language.languageCode()) return true;
  const Result<Unit> stored = language.setLanguageCode(languageCode);
  if (stored.isFailure()) {
    showErrorSnackBar(errorMessageKey(stored.error()));
    return false;
  }
  return true;
}

void LanguageSwitch::chooseLater(const QString& languageCode) {
  // After the menu or sheet is gone: the switch itself is rebuilt with the
  // page, so the language is taken now and set on the next turn.
  AppRouter* router = AppRouter::of(this);
  if (!router) return;
  // The router may be destroyed before the queued call runs; the call then does nothing.
  QPointer<AppRouter> r(router);
  // The context is qApp and the lambda does not capture this: with the switch as context, Qt would
  // drop the call if the switch were deleted first. That is also why the static select() is used.
  QMetaObject::invokeMethod(
      qApp,
      [r, languageCode] {
        if (r) select(r->scope().language(), languageCode);
      },
      Qt::QueuedConnection);
}

void LanguageSwitch::openMenu() {
  // At most one menu is open. menu_ becomes null by itself once the old menu has been deleted.
  if (menu_) menu_->close();
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("languageMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // A popup takes no direction from its parent: its rows and tick follow the
  // interface language like the pill does.
  menu->setLayoutDirection(layoutDirection());
  const QString currentCode = currentEntry().languageCode;
  for (const LanguageEntry& e : languageEntries()) {
    auto* action = new QWidgetAction(menu);
    auto* row = new LanguageRow(e, e.languageCode == currentCode, false, menu);
    // The action takes ownership of the row, and the menu owns the action, so closing the menu
    // frees them all.
    action->setDefaultWidget(row);
    action->setData(e.languageCode);
    action->setText(e.displayName);
    // The row handles the mouse itself, so its click has to trigger the action; the menu then
    // reports it through triggered().
    connect(row, &QAbstractButton::clicked, action, &QAction::trigger);
    menu->addAction(action);
  }
  connect(menu, &QMenu::triggered, this, [this, menu](QAction* action) {
    // The code is copied out first because the action goes away with the menu. The explicit close
    // is needed since a click in an embedded widget does not close a popup.
    const QString code = action->data().toString();
    menu->close();
    chooseLater(code);
  });
  menu_ = menu;
  // Applies style and fonts before measuring, as the position depends on the menu's width.
  menu->ensurePolished();
  menu->adjustSize();
  menu->popup(menuPosition(menu->sizeHint()));
  // The platform may have moved it to fit its screen: the window decides.
  menu->move(menuPosition(menu->size()));
}

QPoint LanguageSwitch::menuPosition(const QSize& menuSize) const {
  // Under the pill, its end edge under the pill's end edge (the switch sits in
  // the window's top right corner in both directions), kept inside the window.
  const QRect pill(pill_->mapToGlobal(QPoint(0, 0)), pill_->size());
  // QRect::right() is the last pixel inside, hence the + 1. In a window from 0 to 1000, a pill
  // ending at 990 puts a 220 wide menu at 770; a pill ending at 1000 would give 780, which the
  // window margin lowers to 772.
  int x = pill.right() + 1 - menuSize.width();
  if (const QWidget* w = window()) {
    const QRect win(w->mapToGlobal(QPoint(0, 0)), w->size());
    x = qMin(x, win.right() + 1 - kMenuMargin - menuSize.width());
    // Applied last, so in a window too narrow for the menu and both margins the left margin wins.
    x = qMax(x, win.left() + kMenuMargin);
  }
  return {x, pill.bottom() + 1 + kMenuGap};
}

void LanguageSwitch::openSheet() {
  auto* sheet = new LanguageSheet(currentEntry(), window());
  // open() returns at once, so the choice arrives through this signal. Dismissal has no handler
  // and leaves the language as it is.
  connect(sheet, &QDialog::accepted, this, [this, sheet] { chooseLater(sheet->chosenCode()); });
  sheet_ = sheet;
  sheet->open();
}

}  // namespace pos
