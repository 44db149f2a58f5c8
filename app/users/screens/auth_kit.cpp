/*
 * Supplies the line icons and form widgets of a dark page with a centred column, along with a few
 * helpers tied to the app theme, text direction and focus. AuthPage carries one style sheet whose
 * rules match the authRole properties and object names set by the buttons, fields, header and
 * error box, so those widgets get most of their look from the page around them. Icons are painted
 * on request by iconPixmap in the caller's colour, since a style sheet can't recolour a pixmap.
 * FormField ties a line edit to its rule: validate() runs the rule, shows the message and switches
 * the error style. ToggleSwitch follows the app's active theme instead of the page's fixed
 * colours.
 */
#include "users/screens/auth_kit.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "shell/i18n/translate.h"
#include "shell/screens/language_switch.h"
#include "shell/theme/app_theme.h"
#include "shell/widgets/theme_access.h"

namespace pos::users_ui {

namespace {

// Alpha comes first, as in #AARRGGBB, a form that Qt style sheets accept.
QString css(const QColor& c) { return c.name(QColor::HexArgb); }

// The scale applies to the pen too: at size 20 the 2-unit line becomes about 1.7 wide, at size 40
// about 3.3. In the cases below, drawArc takes sixteenths of a degree, hence the factors of 16,
// while QPainterPath::arcTo takes whole degrees. Both count counter-clockwise from three o'clock.
void drawIcon(QPainter& p, Icon icon, qreal s) {
  // Line icons on a 24-unit grid.
  p.scale(s / 24.0, s / 24.0);
  QPainterPath path;
  switch (icon) {
    case Icon::person:
      // A ring for the head, and one curve from (4, 21) to (20, 21) whose control points lift it
      // to y = 16.5 in the middle for the shoulders.
      p.drawEllipse(QPointF(12, 8), 4, 4);
      path.moveTo(4, 21);
      path.cubicTo(4, 15, 20, 15, 20, 21);
      p.drawPath(path);
      break;
    case Icon::personAdd:
      p.drawEllipse(QPointF(10, 8), 4, 4);
      path.moveTo(2, 21);
      path.cubicTo(2, 15, 18, 15, 18, 21);
      p.drawPath(path);
      p.drawLine(QPointF(19, 6), QPointF(19, 12));
      p.drawLine(QPointF(16, 9), QPointF(22, 9));
      break;
    case Icon::group:
      p.drawEllipse(QPointF(8, 8), 3, 3);
      p.drawEllipse(QPointF(16, 8), 3, 3);
      path.moveTo(2, 19);
      path.cubicTo(2, 14, 14, 14, 14, 19);
      // A second moveTo starts a separate curve, so the two pairs of shoulders overlap without a
      // line joining them.
      path.moveTo(10, 19);
      path.cubicTo(10, 14, 22, 14, 22, 19);
      p.drawPath(path);
      break;
    case Icon::lock:
    case Icon::lockReset:
      p.drawRoundedRect(QRectF(5, 11, 14, 10), 2, 2);
      path.moveTo(8, 11);
      path.lineTo(8, 8);
      // From the left side (8, 8), a sweep of -180 runs clockwise over the top to (16, 8), where
      // the right leg begins.
      path.arcTo(QRectF(8, 4, 8, 8), 180, -180);
      path.lineTo(16, 11);
      p.drawPath(path);
      if (icon == Icon::lockReset) p.drawEllipse(QPointF(12, 16), 1.5, 1.5);
      break;
    case Icon::store:
      p.drawRect(QRectF(4, 11, 16, 10));
      p.drawLine(QPointF(3, 11), QPointF(21, 11));
      p.drawLine(QPointF(3, 11), QPointF(5, 4));
      p.drawLine(QPointF(21, 11), QPointF(19, 4));
      p.drawLine(QPointF(5, 4), QPointF(19, 4));
      p.drawRect(QRectF(10, 15, 4, 6));
      break;
    case Icon::badge:
      p.drawRoundedRect(QRectF(3, 6, 18, 14), 2, 2);
      p.drawEllipse(QPointF(9, 12), 2, 2);
      p.drawLine(QPointF(14, 11), QPointF(18, 11));
      p.drawLine(QPointF(14, 15), QPointF(18, 15));
      p.drawLine(QPointF(6, 17), QPointF(12, 17));
      break;
    case Icon::key:
      p.drawEllipse(QPointF(7, 12), 4, 4);
      p.drawLine(QPointF(11, 12), QPointF(21, 12));
      p.drawLine(QPointF(18, 12), QPointF(18, 16));
      p.drawLine(QPointF(21, 12), QPointF(21, 15));
      break;
    case Icon::eye:
    case Icon::eyeOff:
      path.moveTo(2, 12);
      // A quadratic curve reaches only halfway to its control point: with y = 2 and y = 22 the
      // lids peak at 7 and 17.
      path.quadTo(12, 2, 22, 12);
      path.quadTo(12, 22, 2, 12);
      p.drawPath(path);
      p.drawEllipse(QPointF(12, 12), 3, 3);
      if (icon == Icon::eyeOff) p.drawLine(QPointF(4, 4), QPointF(20, 20));
      break;
    case Icon::back:
      p.drawLine(QPointF(4, 12), QPointF(20, 12));
      p.drawLine(QPointF(4, 12), QPointF(10, 6));
      p.drawLine(QPointF(4, 12), QPointF(10, 18));
      break;
    case Icon::cloud:
      path.moveTo(7, 18);
      // Starts at the bottom point (7, 18), where the path already is, and runs round the left
      // side. Each later arcTo draws a line from the previous end to its own start, and closing
      // the path adds the flat base.
      path.arcTo(QRectF(3, 10, 8, 8), 270, -180);
      path.arcTo(QRectF(7, 5, 10, 10), 160, -150);
      path.arcTo(QRectF(14, 10, 7, 8), 90, -180);
      path.closeSubpath();
      p.drawPath(path);
      break;
    case Icon::computer:
      p.drawRoundedRect(QRectF(3, 4, 18, 12), 1.5, 1.5);
      p.drawLine(QPointF(12, 16), QPointF(12, 20));
      p.drawLine(QPointF(8, 20), QPointF(16, 20));
      break;
    case Icon::shield:
      path.moveTo(12, 3);
      path.lineTo(20, 6);
      path.lineTo(20, 11);
      path.cubicTo(20, 16, 16, 20, 12, 21);
      path.cubicTo(8, 20, 4, 16, 4, 11);
      path.lineTo(4, 6);
      path.closeSubpath();
      p.drawPath(path);
      break;
    case Icon::trash:
      p.drawLine(QPointF(4, 6), QPointF(20, 6));
      p.drawLine(QPointF(9, 6), QPointF(10, 3));
      p.drawLine(QPointF(10, 3), QPointF(14, 3));
      p.drawLine(QPointF(14, 3), QPointF(15, 6));
      p.drawRect(QRectF(6, 6, 12, 15));
      p.drawLine(QPointF(10, 10), QPointF(10, 17));
      p.drawLine(QPointF(14, 10), QPointF(14, 17));
      break;
    case Icon::copy:
      p.drawRoundedRect(QRectF(8, 8, 12, 13), 1.5, 1.5);
      path.moveTo(5, 16);
      path.lineTo(5, 4);
      path.lineTo(15, 4);
      p.drawPath(path);
      break;
    case Icon::fingerprint:
      // Three arcs about (12, 12) with radii 3, 6 and 9, each sweeping 220 degrees and open
      // towards the lower right.
      for (int r = 3; r <= 9; r += 3) p.drawArc(QRectF(12 - r, 12 - r, 2 * r, 2 * r), 20 * 16, 220 * 16);
      p.drawLine(QPointF(12, 12), QPointF(12, 20));
      break;
    case Icon::logout:
      path.moveTo(10, 4);
      path.lineTo(4, 4);
      path.lineTo(4, 20);
      path.lineTo(10, 20);
      p.drawPath(path);
      p.drawLine(QPointF(9, 12), QPointF(21, 12));
      p.drawLine(QPointF(21, 12), QPointF(17, 8));
      p.drawLine(QPointF(21, 12), QPointF(17, 16));
      break;
    case Icon::refresh:
      // The arc leaves a gap from 0 to 60 degrees at the upper right. Its start lies at 12 + 8 *
      // cos 60 = 16 and 12 - 8 * sin 60 = 5.1, which is where the two strokes of the arrowhead
      // meet.
      p.drawArc(QRectF(4, 4, 16, 16), 60 * 16, 300 * 16);
      p.drawLine(QPointF(16, 5.1), QPointF(20, 4));
      p.drawLine(QPointF(16, 5.1), QPointF(17, 9));
      break;
    case Icon::wifi:
    case Icon::wifiOff:
      // Both arcs are centred on (12, 15) and cover the top quarter, from 45 to 135 degrees.
      p.drawArc(QRectF(2, 5, 20, 20), 45 * 16, 90 * 16);
      p.drawArc(QRectF(6, 9, 12, 12), 45 * 16, 90 * 16);
      p.drawEllipse(QPointF(12, 18), 1.2, 1.2);
      if (icon == Icon::wifiOff) p.drawLine(QPointF(4, 4), QPointF(20, 20));
      break;
  }
}

}  // namespace

// Drawn at twice the size and marked with that ratio, so an icon of 20 has 40 x 40 pixels yet
// takes up 20 in a layout and stays sharp on dense screens. The painter works in the logical size,
// which is why drawIcon gets size and not the pixel count.
QPixmap iconPixmap(Icon icon, int size, const QColor& color) {
  const qreal dpr = 2.0;
  QPixmap pm(QSize(size, size) * dpr);
  pm.setDevicePixelRatio(dpr);
  // A new pixmap isn't cleared, and the icons are outlines only, so the background must be made
  // transparent first.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  drawIcon(p, icon, size);
  return pm;
}

// ---- ProgressRing ----

ProgressRing::ProgressRing(int size, QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
  setObjectName(QStringLiteral("progressRing"));
  setFixedSize(size, size);
  timer_->setInterval(40);
  // A step of 24 degrees each 40 ms makes 15 steps, or 600 ms, a turn. The remainder keeps the
  // angle below 360.
  connect(timer_, &QTimer::timeout, this, [this] {
    angle_ = (angle_ + 24) % 360;
    update();
  });
}

void ProgressRing::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(color_, 2.5, Qt::SolidLine, Qt::RoundCap));
  // Drawn in from the edge so that half the pen's 2.5 width isn't cut off.
  const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
  // Positive angles run counter-clockwise, so the negated start makes the ring turn clockwise. The
  // arc covers 270 degrees, and the gap is what makes the motion visible.
  p.drawArc(r, -angle_ * 16, 270 * 16);
}

// The timer runs only while the ring is shown, so a ring hidden in an idle button causes no
// repaints.
void ProgressRing::showEvent(QShowEvent*) { timer_->start(); }
void ProgressRing::hideEvent(QHideEvent*) { timer_->stop(); }

// ---- MainButton ----

MainButton::MainButton(const QString& label, Kind kind, QWidget* parent)
    : QPushButton(label, parent), kind_(kind), label_(label), ring_(new ProgressRing(20, this)) {
  ring_->hide();
  setCursor(Qt::PointingHandCursor);
  // authRole picks the rule in the page's style sheet. The text kind sets no minimum height and
  // stays as low as its content.
  switch (kind_) {
    case Kind::filled: setProperty("authRole", "filled"); setMinimumHeight(52); break;
    case Kind::outlined: setProperty("authRole", "outlined"); setMinimumHeight(52); break;
    case Kind::text: setProperty("authRole", "text"); break;
    case Kind::danger: setProperty("authRole", "danger"); setMinimumHeight(40); break;
  }
  // White on the filled background; the other kinds use the accent.
  ring_->setColor(kind_ == Kind::filled ? Qt::white : authColors::accent);
}

void MainButton::setIcon(Icon icon) {
  // The colour is baked into the pixmap, so it is chosen by kind here: white on filled and danger,
  // the accent on the others.
  QColor c = kind_ == Kind::filled || kind_ == Kind::danger ? QColor(Qt::white) : authColors::accent;
  QPushButton::setIcon(QIcon(iconPixmap(icon, 20, c)));
}

void MainButton::setBusy(bool busy) {
  // A repeated call changes nothing, so the enabled state is touched only when busy really starts
  // or ends.
  if (busy == busy_) return;
  busy_ = busy;
  // While busy the ring stands in for the label and presses do nothing.
  setText(busy ? QString() : label_);
  setEnabled(!busy);
  ring_->setVisible(busy);
  // The ring isn't in a layout, so it is centred by hand, here and again whenever the button is
  // resized.
  ring_->move((width() - ring_->width()) / 2, (height() - ring_->height()) / 2);
}

void MainButton::resizeEvent(QResizeEvent* e) {
  QPushButton::resizeEvent(e);
  ring_->move((width() - ring_->width()) / 2, (height() - ring_->height()) / 2);
}

// ---- ErrorBox ----

ErrorBox::ErrorBox(const QString& message, QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("inlineErrorBox"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 10, 12, 10);
  row->setSpacing(10);
  auto* icon = new QLabel(this);
  // The icon's colour can't come from the style sheet, so it is given the same colour as the
  // sheet's rule for the message.
  icon->setPixmap(iconPixmap(Icon::shield, 20, authColors::onErrorContainer));
  icon->setAlignment(Qt::AlignTop);
  row->addWidget(icon, 0, Qt::AlignTop);
  label_ = new QLabel(message, this);
  label_->setObjectName(QStringLiteral("inlineErrorText"));
  label_->setWordWrap(true);
  row->addWidget(label_, 1);
}

void ErrorBox::setMessage(const QString& message) { label_->setText(message); }
QString ErrorBox::message() const { return label_->text(); }

// ---- FormField ----

FormField::FormField(const QString& label, Icon icon, QWidget* parent) : QWidget(parent) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(4);
  label_ = new QLabel(label, this);
  label_->setProperty("authRole", "fieldLabel");
  col->addWidget(label_);
  edit_ = new QLineEdit(this);
  edit_->setMinimumHeight(44);
  // The icon is white at 0xB3 of 255, about 70 percent, the same strength as the field label's 179
  // in the style sheet.
  edit_->addAction(QIcon(iconPixmap(icon, 20, QColor(255, 255, 255, 0xB3))), QLineEdit::LeadingPosition);
  col->addWidget(edit_);
  help_ = new QLabel(this);
  help_->setProperty("authRole", "help");
  help_->setWordWrap(true);
  // Help and error share the space below the edit; a hidden label takes up none, so the field is
  // only as tall as what it shows.
  help_->hide();
  col->addWidget(help_);
  error_ = new QLabel(this);
  error_->setObjectName(QStringLiteral("fieldError"));
  error_->setProperty("authRole", "fieldError");
  error_->setWordWrap(true);
  error_->hide();
  col->addWidget(error_);
}

void FormField::setHint(const QString& hint) { edit_->setPlaceholderText(hint); }

void FormField::setHelp(const QString& help) {
  help_->setText(help);
  help_->setVisible(!help.isEmpty());
}

// Without the eye the text is hidden for good unless setObscured is called. With it, a button and
// a layout are created inside the edit, so that form is meant to be set up once per field.
void FormField::setSecret(bool withEye) {
  obscured_ = true;
  edit_->setEchoMode(QLineEdit::Password);
  if (!withEye) return;
  eye_ = new QToolButton(edit_);
  eye_->setObjectName(QStringLiteral("eyeButton"));
  eye_->setCursor(Qt::PointingHandCursor);
  eye_->setAutoRaise(true);
  // Clicking the eye leaves the focus, and with it the cursor, in the field.
  eye_->setFocusPolicy(Qt::NoFocus);
  eye_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
  // Placed at the trailing end of the field, also in right-to-left layouts.
  auto* layout = new QHBoxLayout(edit_);
  layout->setContentsMargins(0, 0, 6, 0);
  layout->addStretch(1);
  layout->addWidget(eye_);
  edit_->setTextMargins(0, 0, 30, 0);
  // The signal is sent only for a click, not by setObscured itself, so a receiver can pass the
  // state on to a second field without starting a loop.
  connect(eye_, &QToolButton::clicked, this, [this] {
    setObscured(!obscured_);
    emit obscureToggled(obscured_);
  });
  updateEye();
}

void FormField::setObscured(bool obscured) {
  obscured_ = obscured;
  edit_->setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
  updateEye();
}

// Does nothing for a field without an eye, so setObscured works for both sorts. Icon and tooltip
// name what a click will do: a hidden text offers to show it.
void FormField::updateEye() {
  if (!eye_) return;
  eye_->setIcon(QIcon(iconPixmap(obscured_ ? Icon::eye : Icon::eyeOff, 20, QColor(255, 255, 255, 0xB3))));
  eye_->setToolTip(translate(obscured_ ? QStringLiteral("showPassword") : QStringLiteral("hidePassword")));
}

// The rule returns a message for bad input and nothing for good input; a field without a rule
// passes. An empty message would still count as a failure, because the test is whether there is
// one and not its text.
bool FormField::validate() {
  const std::optional<QString> message = rule_ ? rule_(edit_->text()) : std::nullopt;
  error_->setText(message.value_or(QString()));
  error_->setVisible(message.has_value());
  edit_->setProperty("error", message.has_value());
  // A rule such as QLineEdit[error="true"] is matched when the widget is polished, so a changed
  // property shows only after the style has been taken off and applied again.
  edit_->style()->unpolish(edit_);
  edit_->style()->polish(edit_);
  return !message;
}

// Judged by the label's own hidden flag relative to this field, so the text can be read before the
// page is shown.
QString FormField::errorText() const { return error_->isVisibleTo(const_cast<FormField*>(this)) ? error_->text() : QString(); }

void FormField::clearError() {
  error_->clear();
  error_->hide();
  edit_->setProperty("error", false);
}

// ---- CardHeader ----

CardHeader::CardHeader(std::optional<Icon> icon, const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* tile = new QLabel(this);
  tile->setObjectName(QStringLiteral("headerIcon"));
  tile->setAlignment(Qt::AlignCenter);
  // Only the icon form gets the iconTile role and its tinted square; the brand mark stands on the
  // page without one.
  if (icon) {
    tile->setFixedSize(72, 72);
    // lighter(150) raises the brightness by half, so the icon stands out from the tile, which is
    // tinted with a darker blue.
    tile->setPixmap(iconPixmap(*icon, 40, authColors::primary.lighter(150)));
    tile->setProperty("authRole", "iconTile");
  } else {
    // The brand mark: "VYK " in white and "POS" in gold, always left to right.
    tile->setTextFormat(Qt::RichText);
    tile->setText(QStringLiteral("<span style='font-size:34px;font-weight:900;color:white'>VYK </span>"
                                 "<span style='font-size:34px;font-weight:900;color:%1'>POS</span>")
                      .arg(authColors::accent.name()));
    tile->setLayoutDirection(Qt::LeftToRight);
  }
  col->addWidget(tile, 0, Qt::AlignHCenter);
  col->addSpacing(16);
  title_ = new QLabel(title, this);
  title_->setObjectName(QStringLiteral("headerTitle"));
  title_->setAlignment(Qt::AlignCenter);
  title_->setWordWrap(true);
  title_->setProperty("authRole", "title");
  col->addWidget(title_);
  col->addSpacing(8);
  subtitle_ = new QLabel(subtitle, this);
  subtitle_->setObjectName(QStringLiteral("headerSubtitle"));
  subtitle_->setAlignment(Qt::AlignCenter);
  subtitle_->setWordWrap(true);
  subtitle_->setProperty("authRole", "subtitle");
  col->addWidget(subtitle_);
}

QString CardHeader::title() const { return title_->text(); }
QString CardHeader::subtitle() const { return subtitle_->text(); }

// ---- AuthPage ----

QString AuthPage::styleSheet() {
  // Colours that come from authColors are written as names after a percent sign and filled in
  // below. The selectors depend on the exact property values and object names set by the widgets,
  // so renaming either there needs the same change here.
  QString s = QStringLiteral(R"(
QWidget { color: white; }
QLabel[authRole="title"] { font-size: 24px; font-weight: 800; }
QLabel[authRole="subtitle"] { color: rgba(255,255,255,166); font-size: 14px; }
QLabel[authRole="fieldLabel"] { color: rgba(255,255,255,179); font-size: 13px; font-weight: 600; }
QLabel[authRole="help"] { color: rgba(255,255,255,138); font-size: 12px; }
QLabel[authRole="fieldError"] { color: %error; font-size: 12px; }
QLabel[authRole="iconTile"] { background: rgba(31,79,216,36); border-radius: 16px; }
QLineEdit { background: %navy3; color: white; border: 1px solid rgba(255,255,255,98); border-radius: 8px;
  padding: 6px 8px; font-size: 15px; selection-background-color: %accent; selection-color: %page; }
QLineEdit:focus { border: 2px solid %accent; }
QLineEdit[error="true"] { border: 1px solid %error; }
QLineEdit[error="true"]:focus { border: 2px solid %error; }
QPushButton[authRole="filled"] { background: %primary; color: white; border: 1px solid %primary; border-radius: 8px;
  font-weight: 700; font-size: 15px; padding: 0 16px; }
QPushButton[authRole="filled"]:disabled { background: rgba(255,255,255,40); border-color: rgba(255,255,255,40);
  color: rgba(255,255,255,120); }
QPushButton[authRole="outlined"] { background: transparent; color: %accent; border: 1px solid %accent;
  border-radius: 8px; font-weight: 700; font-size: 15px; padding: 0 16px; }
QPushButton[authRole="outlined"]:disabled { color: rgba(255,255,255,90); border-color: rgba(255,255,255,60); }
QPushButton[authRole="text"] { background: transparent; color: %accent; border: none; font-weight: 600;
  padding: 8px; }
QPushButton[authRole="text"]:disabled { color: rgba(255,255,255,90); }
QFrame#inlineErrorBox { background: %errorContainer; border-radius: 12px; }
QLabel#inlineErrorText { color: %onErrorContainer; }
QFrame#codePanel { background: rgba(31,79,216,46); border: 1px solid %primary; border-radius: 12px; }
QCheckBox { spacing: 10px; }
QCheckBox::indicator { width: 18px; height: 18px; border: 2px solid rgba(255,255,255,179); border-radius: 3px; }
QCheckBox::indicator:checked { background: %accent; border-color: %accent; }
QToolButton#backButton { border: none; background: transparent; }
QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; border: none; }
)");
  // The longer name has to go before the one it begins with: if %error were replaced first,
  // %errorContainer would turn into a colour followed by the word "Container" and the rule would
  // be broken.
  return s.replace(QStringLiteral("%navy3"), css(authColors::navy3))
      .replace(QStringLiteral("%page"), css(authColors::page))
      .replace(QStringLiteral("%onErrorContainer"), css(authColors::onErrorContainer))
      .replace(QStringLiteral("%accent"), css(authColors::accent))
      .replace(QStringLiteral("%primary"), css(authColors::primary))
      .replace(QStringLiteral("%errorContainer"), css(authColors::errorContainer))
      .replace(QStringLiteral("%error"), css(authColors::error));
}

AuthPage::AuthPage(bool backButton, bool languageSwitch, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("authPage"));
  setProperty("authTheme", true);
  // The background is painted by paintEvent, not by the style sheet.
  setAttribute(Qt::WA_StyledBackground, false);
  // The name finds this class's own builder, which hides the QWidget getter of the same name. Set
  // on the page, the sheet reaches its child widgets too.
  setStyleSheet(styleSheet());
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  if (backButton) {
    // The transparent bar: the content starts below its 56 pixels.
    auto* bar = new QWidget(this);
    bar->setFixedHeight(56);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 0, 8, 0);
    back_ = new QToolButton(bar);
    back_->setObjectName(QStringLiteral("backButton"));
    back_->setToolTip(translate(QStringLiteral("back")));
    back_->setIconSize(QSize(24, 24));
    back_->setCursor(Qt::PointingHandCursor);
    // The arrow is drawn pointing left; a horizontal scale of -1 mirrors it for right-to-left
    // layouts, where back points right.
    const bool rtl = QGuiApplication::layoutDirection() == Qt::RightToLeft;
    back_->setIcon(QIcon(iconPixmap(Icon::back, 24, Qt::white).transformed(QTransform().scale(rtl ? -1 : 1, 1))));
    connect(back_, &QToolButton::clicked, this, &AuthPage::backRequested);
    barRow->addWidget(back_);
    barRow->addStretch(1);
    outer->addWidget(bar);
  }
  scroll_ = new QScrollArea(this);
  // The holder grows to fill the viewport, which gives the stretches around the card room to
  // centre it. A form taller than the window keeps its height and scrolls.
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Needs no parent, as setWidget() below hands it to the scroll area.
  auto* holder = new QWidget;
  auto* centre = new QHBoxLayout(holder);
  centre->setContentsMargins(16, 8, 16, 16);
  auto* card = new QWidget(holder);
  card->setObjectName(QStringLiteral("authColumn"));
  card->setMaximumWidth(440);
  // The card never grows beyond its preferred height, so spare height goes to the stretches above
  // and below rather than between the fields.
  card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  column_ = new QVBoxLayout(card);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(14);
  auto* vbox = new QVBoxLayout;
  vbox->addStretch(1);
  vbox->addWidget(card);
  vbox->addStretch(1);
  centre->addStretch(1);
  centre->addLayout(vbox, 10);
  centre->addStretch(1);
  scroll_->setWidget(holder);
  outer->addWidget(scroll_, 1);

  if (languageSwitch) {
    // The shared switch of the signed-out pages: a round button with a sheet
    // in a narrow window, a pill with a menu in a wide one.
    auto* sw = new LanguageSwitch(this);
    sw->setObjectName(QStringLiteral("languageSwitch"));
    language_ = sw;
    sw->raise();
    placeLanguageSwitch();
  }
}

void AuthPage::placeLanguageSwitch() {
  if (!language_) return;
  // Sized first, since the position is counted from the right edge. On a page 400 wide, a switch
  // of 48 lands at 400 - 48 - 9 = 343, or at 287 where it must leave room for the back button,
  // which sits on the right in right-to-left layouts.
  language_->adjustSize();
  // 4 from the top, 9 from the end edge (65 in right-to-left beside a back button).
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const int fromRight = rtl && back_ ? 65 : 9;
  language_->move(width() - language_->width() - fromRight, 4);
  language_->raise();
}

void AuthPage::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  placeLanguageSwitch();
}

bool AuthPage::event(QEvent* e) {
  // A layout request follows when a child's preferred size changes, for instance after its text
  // does. The switch is placed again then, because no resize of the page need come with it.
  if (e->type() == QEvent::LayoutRequest) placeLanguageSwitch();
  return QWidget::event(e);
}

void AuthPage::paintEvent(QPaintEvent*) {
  // The backdrop: the navy page with two soft light discs.
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), authColors::page);
  // The first disc sits near the top left, the second near the bottom right. On a page of 1000 x
  // 600 they are centred on (150, 60) and (900, 570) with radii 600 and 500. Each fades to the
  // same colour at zero opacity, so no edge shows where it ends.
  QRadialGradient g1(QPointF(width() * 0.15, height() * 0.1), std::max(width(), height()) * 0.6);
  g1.setColorAt(0, withOpacity(authColors::primary, 90 / 255.0));
  g1.setColorAt(1, withOpacity(authColors::primary, 0));
  p.fillRect(rect(), g1);
  QRadialGradient g2(QPointF(width() * 0.9, height() * 0.95), std::max(width(), height()) * 0.5);
  g2.setColorAt(0, withOpacity(authColors::accent, 40 / 255.0));
  g2.setColorAt(1, withOpacity(authColors::accent, 0));
  p.fillRect(rect(), g2);
}

// Puts the invisible right-to-left mark in front when the app runs right to left, so that a text
// beginning with Latin letters or digits is still laid out from the right. Code that compares such
// a text has to strip the mark.
QString directional(const QString& text) {
  return QGuiApplication::layoutDirection() == Qt::RightToLeft ? QChar(0x200F) + text : text;
}

QColor appPrimary() { return activeTheme().scheme.primary; }

ToggleSwitch::ToggleSwitch(QWidget* parent) : QCheckBox(parent) {
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor text = palette().color(QPalette::WindowText);
  QColor track = isChecked() ? appPrimary() : text;
  // A switched-off track is the text colour at 25 percent. Disabling multiplies what is there by
  // 0.45, giving 0.45 when on and about 0.11 when off, so the two states still differ.
  track.setAlphaF(isChecked() ? 1.0 : 0.25);
  if (!isEnabled()) track.setAlphaF(track.alphaF() * 0.45);
  const QRectF r = QRectF(rect()).adjusted(1, 3, -1, -3);
  p.setPen(Qt::NoPen);
  p.setBrush(track);
  p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
  // The knob keeps 2 pixels from the track on each side: a widget 20 high has a track of 14 and a
  // knob of 10.
  const qreal d = r.height() - 4;
  // On means the end side, so right-to-left swaps the places: a checked switch has its knob on the
  // left there.
  const bool atRight = isChecked() != (layoutDirection() == Qt::RightToLeft);
  const qreal x = atRight ? r.right() - 2 - d : r.left() + 2;
  QColor knob(Qt::white);
  if (!isEnabled()) knob.setAlphaF(0.7);
  p.setBrush(knob);
  p.drawEllipse(QRectF(x, r.top() + 2, d, d));
}

// Takes the keyboard focus away only when it lies on a widget inside the page. Focus elsewhere in
// the app, or on the page widget itself, is left alone, as a widget isn't its own ancestor.
void dropFocus(QWidget* page) {
  if (QWidget* f = QApplication::focusWidget(); f && page->isAncestorOf(f)) f->clearFocus();
}

}  // namespace pos::users_ui
