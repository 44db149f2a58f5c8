/*
 * Builds the frame of the signed-out pages out of nested widgets. AuthCardLayout centres the given
 * card in a scroll area and passes that to AuthScaffold as its body, which sits under an optional
 * bar in a vertical layout. The backdrop and the language switch stay outside that layout, so
 * placeOverlay sets their geometry by hand whenever the size, the layout or the reading direction
 * changes. The colours come from the palette and the authTheme property that applyAuthScreenTheme
 * puts on the scaffold.
 */
#include "shell/screens/auth_frame.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include "shell/i18n/translate.h"
#include "shell/screens/language_switch.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/brand.h"
#include "shell/widgets/split_layouts.h"
#include "shell/widgets/theme_access.h"

namespace pos {
namespace {

constexpr int kToolbarHeight = 56;
constexpr int kColumnWidth = 440;

class IconSquare : public QWidget {
 public:
  IconSquare(char16_t glyph, QWidget* parent) : QWidget(parent), glyph_(glyph) { setFixedSize(72, 72); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme& s = schemeOf(this);
    const QColor tint = inAuthTheme(this) ? authColors::accent : s.primary;
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(tint, 0.14));
    p.drawRoundedRect(QRectF(rect()), 18, 18);
    // The 40 pixel icon is centred in the 72 pixel square: (72 - 40) / 2 = 16. Changing one size
    // means changing the offset too.
    p.drawPixmap(16, 16, iconPixmap(glyph_, 40, tint, devicePixelRatioF()));
  }

 private:
  char16_t glyph_;
};

}  // namespace

void applyAuthScreenTheme(QWidget* widget) {
  widget->setProperty("authTheme", true);
  // A subclass of QWidget does not paint a style sheet background by itself; this attribute makes
  // it do so.
  widget->setAttribute(Qt::WA_StyledBackground, true);
  QPalette pal = widget->palette();
  pal.setColor(QPalette::Window, authColors::page);
  pal.setColor(QPalette::WindowText, Qt::white);
  pal.setColor(QPalette::Text, Qt::white);
  pal.setColor(QPalette::Base, authColors::navy3);
  pal.setColor(QPalette::Highlight, authColors::accent);
  pal.setColor(QPalette::HighlightedText, authColors::page);
  pal.setColor(QPalette::PlaceholderText, authColors::placeholder);
  widget->setPalette(pal);
}

QAbstractButton* makeAuthBackButton(std::function<void()> onBack, QWidget* parent) {
  auto* b = new RoundIconButton(icons::arrowBack, 22, 9, 100, parent);
  b->setObjectName(QStringLiteral("authBackButton"));
  b->setToolTip(translate(QStringLiteral("back")));
  // The button is the context object, so the connection and the copy of onBack it holds end with
  // the button. An empty onBack makes the click do nothing.
  QObject::connect(b, &QAbstractButton::clicked, b, [onBack] {
    if (onBack) onBack();
  });
  return b;
}

// The body must not be null, as it is reparented without a check. The bar is added before the
// body, which takes all the remaining height through its stretch of 1.
AuthScaffold::AuthScaffold(QWidget* body, bool showLanguageSwitch, const AuthAppBar& appBar, QWidget* parent)
    : QWidget(parent), body_(body) {
  setObjectName(QStringLiteral("authScaffold"));
  applyAuthScreenTheme(this);
  backdrop_ = new AuthBackdrop(this);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  if (appBar.show) {
    bar_ = new QWidget(this);
    bar_->setObjectName(QStringLiteral("authAppBar"));
    bar_->setFixedHeight(kToolbarHeight);
    auto* h = new QHBoxLayout(bar_);
    h->setContentsMargins(8, 0, 8, 0);
    // Without a leading button hasBack_ stays false, and languageSwitchOffset then keeps no room
    // for one.
    if (appBar.leading) {
      appBar.leading->setParent(bar_);
      h->addWidget(appBar.leading);
      hasBack_ = true;
    }
    if (!appBar.title.isEmpty()) {
      auto* t = new QLabel(appBar.title, bar_);
      t->setProperty("role", QStringLiteral("cardTitle"));
      h->addWidget(t);
    }
    h->addStretch();
    v->addWidget(bar_);
  }
  body->setParent(this);
  v->addWidget(body, 1);
  if (showLanguageSwitch) {
    switch_ = new LanguageSwitch(this);
    switch_->raise();
  }
  backdrop_->lower();
}

QPoint AuthScaffold::languageSwitchOffset() const {
  // In a right-to-left layout the back button lies at the right, where the switch would cover it,
  // so the switch moves in by the bar's height: 9 + 56 = 65 pixels from the right edge instead of
  // 9.
  const int fromRight = layoutDirection() == Qt::RightToLeft && hasBack_ ? 9 + kToolbarHeight : 9;
  return {fromRight, 4};
}

void AuthScaffold::placeOverlay() {
  backdrop_->setGeometry(rect());
  backdrop_->lower();
  if (!switch_) return;
  // The face is updated before sizeHint is read, so a change of size it causes is taken into
  // account. With a width of 800 and a hint 90 wide, the switch starts at 800 - 9 - 90 = 701.
  switch_->updateFace();
  const QPoint off = languageSwitchOffset();
  const QSize s = switch_->sizeHint();
  switch_->setGeometry(width() - off.x() - s.width(), off.y(), s.width(), s.height());
  switch_->raise();
}

void AuthScaffold::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeOverlay();
}

bool AuthScaffold::event(QEvent* event) {
  // The switch is in no layout, so a change in the size it asks for would not move it; this event
  // is the cue to place it again.
  if (event->type() == QEvent::LayoutRequest) placeOverlay();
  return QWidget::event(event);
}

void AuthScaffold::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LayoutDirectionChange) placeOverlay();
  QWidget::changeEvent(event);
}

AuthCardLayout::AuthCardLayout(QWidget* child, QAbstractButton* leading, bool showLanguageSwitch, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("authCardLayout"));
  auto* scroll = new QScrollArea();
  scroll->setFrameShape(QFrame::NoFrame);
  // The canvas grows to fill the viewport, which gives the stretches above and below the card room
  // to centre it. When the card is taller than the viewport they shrink to nothing and the area
  // scrolls.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* canvas = new QWidget(scroll);
  auto* outer = new QHBoxLayout(canvas);
  outer->setContentsMargins(16, 8, 16, 16);
  column_ = new QWidget(canvas);
  column_->setObjectName(QStringLiteral("authColumn"));
  // The column takes the free width up to this limit and the side stretches share the rest. In a
  // viewport 800 wide the margins leave 768, so 328 remains around the column.
  column_->setMaximumWidth(kColumnWidth);
  column_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* cv = new QVBoxLayout(column_);
  cv->setContentsMargins(0, 0, 0, 0);
  cv->addStretch(1);
  cv->addWidget(child);
  cv->addStretch(1);
  outer->addStretch(0);
  // No alignment here: an aligned item gets its hinted width, narrower than
  // the width its height was asked for, and the card would be squeezed.
  outer->addWidget(column_, 1);
  outer->addStretch(0);
  scroll->setWidget(canvas);
  AuthAppBar bar;
  // The bar is shown even when leading is null, so a page without a back button keeps the same 56
  // pixels at the top.
  bar.show = true;
  bar.leading = leading;
  scaffold_ = new AuthScaffold(scroll, showLanguageSwitch, bar, this);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->addWidget(scaffold_);
}

AuthCardHeader::AuthCardHeader(char16_t icon, bool useLogo, const QString& title, const QString& subtitle,
                               QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("authCardHeader"));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  // With the logo chosen, the icon argument is ignored.
  if (useLogo)
    v->addWidget(new AppLogo(96, this), 0, Qt::AlignHCenter);
  else
    v->addWidget(new IconSquare(icon, this), 0, Qt::AlignHCenter);
  v->addSpacing(16);
  auto* t = title_ = new QLabel(title, this);
  t->setObjectName(QStringLiteral("authTitle"));
  t->setAlignment(Qt::AlignCenter);
  t->setWordWrap(true);
  t->setStyleSheet(QStringLiteral("font-size: 24px; font-weight: 800;"));
  v->addWidget(t);
  v->addSpacing(8);
  auto* st = subtitle_ = new QLabel(subtitle, this);
  st->setObjectName(QStringLiteral("authSubtitle"));
  st->setAlignment(Qt::AlignCenter);
  st->setWordWrap(true);
  setTone(st, QStringLiteral("muted"));
  v->addWidget(st);
}

QString AuthCardHeader::title() const { return title_->text(); }
QString AuthCardHeader::subtitle() const { return subtitle_->text(); }

}  // namespace pos
