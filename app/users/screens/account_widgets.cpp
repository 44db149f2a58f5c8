/*
 * Builds the account area's widgets: a header card, a sign-out button, a photo picker and a
 * profile section. The header pulls its data from the session state and from optional callbacks,
 * and both the session's change signal and the watch callback lead to one rebuild that refreshes
 * texts, avatar, chips and colours together. Its texts are layout items without a widget, so the
 * layout gives them a place and paintEvent draws them there. Sign-out runs in two steps, the
 * question and then the flow, and that flow must survive the button being deleted midway. The
 * picker and the profile section are filled by their owner through setPhoto and show.
 */
#include "users/screens/account_widgets.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "data/entities/user.h"
#include "shell/i18n/failure_text.h"
#include "shell/feedback/user_feedback.h"
#include "shell/i18n/count_text.h"
#include "shell/i18n/failure_text.h"
#include "shell/i18n/translate.h"
#include "shell/router/app_router.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/labels.h"
#include "shell/widgets/metrics.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/theme_access.h"
#include "users/screens/screen_support.h"
#include "users/session_controller.h"

namespace pos {

using namespace users_ui;

namespace {

// A local file named by a path or a file address; cloud addresses are not
// fetched here (the person icon stands in).
QPixmap readablePicture(const std::optional<QString>& where) {
  if (!where || where->trimmed().isEmpty()) return {};
  const QUrl url(*where);
  const QString path = url.isLocalFile() ? url.toLocalFile() : *where;
  if (!QFileInfo(path).isFile()) return {};
  return QPixmap(path);
}

// Fills the whole circle and crops the overhang. A 200 x 100 source with side 96 is scaled to 192
// x 96 and drawn at x = (96 - 192) / 2 = -48, so the middle shows. The source must not be null;
// both callers test that first.
QPixmap roundPicture(const QPixmap& source, int side) {
  const QPixmap scaled = source.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  QPixmap out(side, side);
  // A new pixmap's contents are undefined, and the corners outside the clip are never drawn, so
  // they have to be cleared here.
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addEllipse(0, 0, side, side);
  p.setClipPath(clip);
  p.drawPixmap((side - scaled.width()) / 2, (side - scaled.height()) / 2, scaled);
  return out;
}

}  // namespace

// An unset count is passed as 0, so a key that has a placeholder still gets a number.
QString StatusBadge::text() const { return countText(textKey, count.value_or(0), QStringLiteral("{count}")); }

// Only the success colour is read from the theme here; the caller supplies the other three. Idle
// leaves the switch and takes the muted colour.
QColor StatusBadge::color(const QColor& primary, const QColor& error, const QColor& muted) const {
  switch (kind) {
    case StatusBadgeKind::ok: return activeTheme().scheme.success;
    case StatusBadgeKind::syncing: return primary;
    case StatusBadgeKind::problem: return error;
    case StatusBadgeKind::idle: break;
  }
  return muted;
}

// A line of text in the header's layout, sized as a label of that text and
// font is (wrapped or on one line), painted by the card at its place.
class HeaderText : public QLayoutItem {
 public:
  explicit HeaderText(bool wrapped) : wrapped_(wrapped) {}
  // Drops both caches: an invalid hint_ makes the next size query measure hint and minimum again,
  // and -1 marks the wrapped height as unknown. The layouts around it keep sizes of their own, so
  // the caller must also invalidate them, as rebuild() does.
  void set(const QString& text, const QFont& font) {
    text_ = text;
    font_ = font;
    hint_ = QSize();
    hfwWidth_ = -1;
  }
  const QString& text() const { return text_; }
  const QFont& font() const { return font_; }
  // A label's flags: its text's own direction, wrapped or not.
  int flags() const {
    // The direction comes from the first strongly directional character, so the mark that
    // directional() puts in front decides it even when the name itself is in Latin letters.
    // Measuring and painting share these flags, which keeps the line breaks the same in both.
    const Qt::LayoutDirection direction = text_.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    int align = int(QStyle::visualAlignment(direction, Qt::AlignLeft | Qt::AlignVCenter));
    align |= Qt::TextExpandTabs | (wrapped_ ? Qt::TextWordWrap : 0);
    return align | (direction == Qt::RightToLeft ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight);
  }

  // Measured on first use and kept until set() changes the text; the caches are mutable because
  // the layout asks through const methods.
  QSize sizeHint() const override {
    if (!hint_.isValid()) measure();
    return hint_.expandedTo(minimum_);
  }
  QSize minimumSize() const override {
    if (!hint_.isValid()) measure();
    return minimum_;
  }
  QSize maximumSize() const override { return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX}; }
  Qt::Orientations expandingDirections() const override { return {}; }
  // An item that reports itself empty is skipped by the layout, so this keeps the text's place in
  // the column or row even when there is nothing to draw.
  bool isEmpty() const override { return false; }
  bool hasHeightForWidth() const override { return wrapped_; }
  // Layouts tend to ask for the same width repeatedly, so the last answer is kept. A one-line text
  // returns -1, as its height doesn't depend on the width.
  int heightForWidth(int width) const override {
    if (!wrapped_) return -1;
    if (width != hfwWidth_) {
      hfwWidth_ = width;
      hfw_ = sizeFor(width).height();
    }
    return hfw_;
  }
  void setGeometry(const QRect& rect) override { rect_ = rect; }
  QRect geometry() const override { return rect_; }
  // Only the height for a width is dropped. The hint depends on text and font alone, and set()
  // resets that itself.
  void invalidate() override { hfwWidth_ = -1; }

 private:
  // As a label measures: a wrapped one first tries a line of about 80
  // characters, then half and a quarter of it while the text stays short.
  QSize sizeFor(int width) const {
    const QFontMetrics fm(font_);
    // Not centred while measuring, as a label measures: centring in the
    // tall box rounds the height up.
    const int flags = this->flags() & ~(Qt::AlignVCenter | Qt::AlignHCenter);
    const bool tryWidth = width < 0 && wrapped_;
    if (tryWidth)
      width = fm.averageCharWidth() * 80;
    else if (width < 0)
      width = 2000;
    QRect br = fm.boundingRect(0, 0, width, 2000, flags, text_);
    if (tryWidth && br.height() < 4 * fm.lineSpacing() && br.width() > width / 2)
      br = fm.boundingRect(0, 0, width / 2, 2000, flags, text_);
    if (tryWidth && br.height() < 2 * fm.lineSpacing() && br.width() > width / 4)
      br = fm.boundingRect(0, 0, width / 4, 2000, flags, text_);
    return br.size();
  }
  void measure() const {
    // At width 0 a wrapped text breaks at each chance, so its width is that of the longest
    // unbreakable piece; an unwrapped one keeps its full line and can't be squeezed. The minimum
    // height is the lower of the unlimited-width height and the preferred one.
    hint_ = sizeFor(-1);
    minimum_ = QSize(sizeFor(0).width(), std::min(sizeFor(QWIDGETSIZE_MAX).height(), hint_.height()));
  }

  bool wrapped_;
  QString text_;
  QFont font_;
  QRect rect_;
  mutable QSize hint_;
  mutable QSize minimum_;
  // -1 means that no width has been measured yet.
  mutable int hfwWidth_ = -1;
  mutable int hfw_ = -1;
};

AccountHeaderCard::AccountHeaderCard(SessionController& session, AccountHeaderInputs inputs, QWidget* parent)
    : QFrame(parent), session_(session), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("accountHeaderCard"));
  setProperty("role", "card");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 14, 16, 14);
  row->setSpacing(14);
  avatar_ = new QLabel(this);
  avatar_->setObjectName(QStringLiteral("accountAvatar"));
  avatar_->setFixedSize(56, 56);
  avatar_->setAlignment(Qt::AlignCenter);
  row->addWidget(avatar_, 0, Qt::AlignTop);
  auto* col = new QVBoxLayout;
  col->setSpacing(4);
  // These are plain layout items, not child widgets: they have no parent, take no style sheet, and
  // pass to the layouts with addItem.
  title_ = new HeaderText(true);
  subtitle_ = new HeaderText(true);
  col->addItem(title_);
  col->addItem(subtitle_);
  auto* chips = new QHBoxLayout;
  chips->setSpacing(6);
  status_ = new QPushButton(this);
  status_->setObjectName(QStringLiteral("statusChip"));
  // inputs_ is read at click time, and without an action the chip does nothing.
  connect(status_, &QPushButton::clicked, this, [this] {
    if (inputs_.statusAction) inputs_.statusAction();
  });
  connection_ = new HeaderText(false);
  chips->addWidget(status_);
  chips->addItem(connection_);
  chips->addStretch(1);
  col->addLayout(chips);
  row->addLayout(col, 1);
  // The card is the receiver, so the connection ends with it. The session is held by reference and
  // must outlive the card.
  connect(&session_, &SessionController::changed, this, [this] { rebuild(); });
  if (inputs_.watch) inputs_.watch(this, [this] { rebuild(); });
  // Comes last because it writes to the avatar, the chip, all three texts and the layout, which
  // must exist by then.
  rebuild();
}

// The layouts own and delete the texts.
AccountHeaderCard::~AccountHeaderCard() = default;

// Takes out the right-to-left mark that directional() may have put in front, so callers compare
// the plain words. The connection text never gets that mark.
QString AccountHeaderCard::titleText() const { return QString(title_->text()).remove(QChar(0x200F)); }
QString AccountHeaderCard::subtitleText() const { return QString(subtitle_->text()).remove(QChar(0x200F)); }
QString AccountHeaderCard::connectionText() const { return connection_->text(); }

// A local user wins over the cloud profile for name and detail, while the photo comes from the
// cloud profile in either case. A cashier signed in locally on a linked store thus shows their own
// label and role beside the cloud picture.
void AccountHeaderCard::rebuild() {
  const SessionState& s = session_.state();
  const std::optional<User> cloud = inputs_.cloudProfile ? inputs_.cloudProfile() : std::nullopt;
  QString name, detail;
  if (s.localUser) {
    name = s.localUser->displayLabel();
    detail = translate(s.localUser->role == LocalUserRole::owner ? QStringLiteral("roleOwner")
                                                                 : QStringLiteral("roleCashier"));
  } else if (cloud) {
    name = cloud->name.value_or(QString());
    detail = cloud->email.value_or(QString());
  }
  QString store = s.user && s.user->storeName ? s.user->storeName->trimmed() : QString();
  // The session's own store name comes first; one that is only blanks counts as missing after
  // trimming and gives way to the cloud's.
  if (store.isEmpty() && cloud && cloud->storeName) store = cloud->storeName->trimmed();
  QFont titleFont = font();
  titleFont.setPixelSize(17);
  titleFont.setWeight(QFont::ExtraBold);
  // The placeholder goes only into the title. name stays empty, which is what later picks the
  // person icon over a first letter.
  title_->set(directional(name.isEmpty() ? translate(QStringLiteral("noName")) : name), titleFont);
  QStringList parts;
  if (!detail.isEmpty()) parts << detail;
  if (!store.isEmpty()) parts << store;
  subtitle_->set(directional(parts.join(QStringLiteral("  \u2022  "))), font());

  const QColor primary = activeTheme().scheme.primary;
  // The cloud profile's photo when it can be read here; else the letter.
  const QPixmap photo = cloud ? readablePicture(cloud->imageUrl) : QPixmap();
  // A label holds either a pixmap or a text, and setting one drops the other, so no branch has to
  // clear what an earlier rebuild left.
  if (!photo.isNull()) {
    avatar_->setPixmap(roundPicture(photo, avatar_->width()));
  } else if (name.isEmpty()) {
    avatar_->setPixmap(iconPixmap(icons::person, 28, primary, avatar_->devicePixelRatioF()));
  } else {
    avatar_->setText(name.left(1).toUpper());
  }

  const StatusBadge badge = inputs_.badge ? inputs_.badge() : StatusBadge{};
  QColor muted = palette().color(QPalette::WindowText);
  // The window's text colour at 60 percent, shared by the idle badge and the offline text.
  muted.setAlphaF(0.6);
  const QColor c = badge.color(primary, activeTheme().scheme.error, muted);
  status_->setText(badge.text());
  // Without a callback the card counts as offline.
  const bool online = inputs_.online && inputs_.online();
  QFont chipFont = font();
  chipFont.setWeight(QFont::Bold);
  connection_->set(translate(online ? QStringLiteral("online") : QStringLiteral("offline")), chipFont);
  connectionColor_ = online ? primary : muted;
  // Set again only when a colour changed: a new sheet restyles the card.
  const QString sheet = sheetFor(c, photo.isNull());
  if (styleSheet() != sheet) setStyleSheet(sheet);
  // New texts: measured again, the card laid out and painted again.
  layout()->invalidate();
  updateGeometry();
  update();
}

// The frame and its styled background go first, the texts on top. Their rectangles are already in
// the card's coordinates, since they belong to the card's own layout.
void AccountHeaderCard::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter p(this);
  const auto draw = [&](const HeaderText* text, const QColor& color) {
    if (text->text().isEmpty()) return;
    p.setFont(text->font());
    p.setPen(color);
    p.drawText(text->geometry(), text->flags(), text->text());
  };
  draw(title_, palette().color(QPalette::WindowText));
  draw(subtitle_, activeTheme().scheme.onSurfaceVariant);
  draw(connection_, connectionColor_);
}

QString AccountHeaderCard::sheetFor(const QColor& status, bool letterAvatar) const {
  const QColor primary = activeTheme().scheme.primary;
  // Both places marked %1 are filled by the one argument, so text and border share the colour.
  QString sheet = QStringLiteral("QPushButton#statusChip { font-weight: 700; color: %1; border-color: %1; }\n")
                      .arg(status.name(QColor::HexArgb));
  // The radius of 28 is half the avatar's fixed 56 and makes the disc round; an alpha of 46 out of
  // 255 is about 18 percent. With a photo the rule is left out, so no disc lies behind the
  // picture.
  if (letterAvatar) {
    sheet += QStringLiteral(
                 "QLabel#accountAvatar { border-radius: 28px; font-weight: 800; font-size: 22px; color: %1; "
                 "background: rgba(%2,%3,%4,46); }\n")
                 .arg(primary.name())
                 .arg(primary.red())
                 .arg(primary.green())
                 .arg(primary.blue());
  }
  return sheet;
}

SignOutButton::SignOutButton(SessionController& session, AppRouter* router, QWidget* parent)
    : AppButton(translate(QStringLiteral("signOut")), parent), session_(session), router_(router) {
  setObjectName(QStringLiteral("signOutButton"));
  // The kit's button keeps the icon beside its text, at the start edge in
  // either direction.
  const QColor danger = activeTheme().scheme.error;
  setBackground(Qt::transparent);
  setTextColor(danger);
  setBorderColor(withOpacity(danger, 0.5));
  setRadius(16);
  setLeadingGlyph(icons::logout);
  setLabelAlignment(Qt::AlignLeft);
  setMinimumHeight(50);
  connect(this, &QAbstractButton::clicked, this, &SignOutButton::confirmAndSignOut);
}

// Only asks; nothing is signed out until the second button is pressed. The dialog's action holds a
// guarded pointer because the page, and this button with it, may be gone by then.
void SignOutButton::confirmAndSignOut() {
  AppDialogOptions o;
  o.title = translate(QStringLiteral("confirm"));
  o.message = translate(QStringLiteral("areYouSureSignOut"));
  o.firstLabel = translate(QStringLiteral("cancel"));
  o.secondLabel = translate(QStringLiteral("signOut"));
  QPointer<SignOutButton> self(this);
  o.secondAction = [self](AppDialog* dialog) {
    // The dialog closes before the flow starts, and the button is tested after that, as closing
    // may have run other code.
    dialog->closeWith(true);
    if (self) self->signOutNow();
  };
  openAppDialog(o);
}

// The checks run from refusal to question: a running sync stops the flow with a message, and a
// false answer from askCountOnSignOut stops it silently. A hook that isn't set is skipped. Nothing
// has changed in the session until both have passed.
void SignOutButton::signOutNow() {
  if (isCloudSyncing && isCloudSyncing()) {
    showErrorSnackBar(translate(QStringLiteral("cannotSignOutWhileSyncing")));
    return;
  }
  if (askCountOnSignOut && !askCountOnSignOut()) return;
  QPointer<SignOutButton> self(this);
  // signOut() may delete this button while it runs, so session and router are copied to locals,
  // and no member is touched afterwards until self has been tested.
  SessionController* session = &session_;
  AppRouter* router = router_;
  // No network: the cloud session's tokens are dropped here.
  const Result<Unit> r = session->signOut();
  if (!self) {
    // The page went with the session; the sign-out still leads to "/start".
    if (r.isSuccess() && router) router->go(QStringLiteral("/start"));
    return;
  }
  // On failure the user stays on the page and sees the reason.
  if (r.isSuccess()) {
    if (router) router->go(QStringLiteral("/start"));
  } else {
    showErrorSnackBar(failureSentence(r.error(), "somethingWentWrongTryLater", QStringLiteral("sign-out")));
  }
}

ProfilePhotoPicker::ProfilePhotoPicker(std::function<void()> photoAction, QWidget* parent)
    : QWidget(parent), photoAction_(std::move(photoAction)) {
  setObjectName(QStringLiteral("profilePhotoPicker"));
  setFixedSize(kSide, kSide);
  setCursor(Qt::PointingHandCursor);
  circle_ = new QLabel(this);
  circle_->setGeometry(0, 0, kSide, kSide);
  circle_->setAlignment(Qt::AlignCenter);
  const QColor primary = activeTheme().scheme.primary;
  auto* camera = iconButton(icons::camera, translate(QStringLiteral("profileImage")), activeTheme().scheme.onPrimary,
                            metrics::kIconSmall, this, IconButtonShape::round);
  camera->setObjectName(QStringLiteral("profilePhotoCamera"));
  // Half the button's height as radius makes it round; the size is settled before the move below,
  // which needs it to reach the corner.
  camera->setStyleSheet(QStringLiteral("QToolButton{background:%1;border-radius:%2px;}")
                            .arg(primary.name())
                            .arg(camera->sizeHint().height() / 2));
  camera->adjustSize();
  camera->move(kSide - camera->width(), kSide - camera->height());
  // The camera button takes its own mouse events, so a press on it doesn't also reach
  // mouseReleaseEvent and run the action twice.
  connect(camera, &QToolButton::clicked, this, [this] {
    if (photoAction_) photoAction_();
  });
  camera_ = camera;
  person_ = iconLabel(icons::person, 40, primary, this);
  person_->setGeometry(0, 0, kSide, kSide);
  person_->setAlignment(Qt::AlignCenter);
  // The icon covers the whole square, so clicks have to pass through it.
  person_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // person_ was created later and would otherwise lie above the camera.
  camera->raise();
  setPhoto(std::nullopt, std::nullopt);
}

// The fallback also applies when a picked file is given but can't be read. The person icon and the
// tinted disc appear only when both sources fail.
void ProfilePhotoPicker::setPhoto(const std::optional<QString>& pickedFile, const std::optional<QString>& photoUrl) {
  QPixmap picture = readablePicture(pickedFile);
  if (picture.isNull()) picture = readablePicture(photoUrl);
  showsPicture_ = !picture.isNull();
  const QColor primary = activeTheme().scheme.primary;
  person_->setVisible(!showsPicture_);
  if (showsPicture_) {
    // The disc's style is removed with the icon, or it would remain behind the picture.
    circle_->setStyleSheet(QString());
    circle_->setPixmap(roundPicture(picture, kSide));
  } else {
    circle_->setPixmap(QPixmap());
    circle_->setStyleSheet(QStringLiteral("background:%1;border-radius:%2px;")
                               .arg(withOpacity(primary, 0.18).name(QColor::HexArgb))
                               .arg(kSide / 2));
  }
}

void ProfilePhotoPicker::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  // Releasing outside the square cancels the tap, as with a button.
  if (rect().contains(event->position().toPoint()) && photoAction_) photoAction_();
}

AccountProfileSection::AccountProfileSection(std::function<void(const QString&)> onName,
                                             std::function<void()> photoAction, std::function<void()> openLoginSecurity,
                                             QWidget* parent)
    : QFrame(parent) {
  setObjectName(QStringLiteral("accountProfileSection"));
  setProperty("role", "card");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(16, 14, 16, 16);
  col->setSpacing(18);
  auto* head = new QHBoxLayout;
  head->setSpacing(10);
  head->addWidget(iconLabel(icons::person, metrics::kIconLarge, activeTheme().scheme.primary, this));
  head->addWidget(makeLabel(translate(QStringLiteral("account")), FontSize::subtitle, QFont::Bold, {}, this), 1);
  col->addLayout(head);
  photo_ = new ProfilePhotoPicker(std::move(photoAction), this);
  col->addWidget(photo_, 0, Qt::AlignHCenter);

  auto* group = new QWidget(this);
  auto* g = new QVBoxLayout(group);
  g->setContentsMargins(0, 0, 0, 0);
  g->setSpacing(10);
  name_ = new AppTextField(translate(QStringLiteral("name")), translate(QStringLiteral("yourName")),
                           AppTextFieldType::general, group);
  name_->setObjectName(QStringLiteral("accountNameField"));
  // The callback is moved into the connection, which then owns it; the lambda tests for an empty
  // one on each edit.
  connect(name_, &AppTextField::textChanged, this, [onName = std::move(onName)](const QString& text) {
    if (onName) onName(text);
  });
  g->addWidget(name_);
  // Stores the value label in the member passed by reference and returns the row around it, so
  // that show() can hide caption and value together. The key also names the label: "email" gives
  // "emailValue".
  auto readOnlyRow = [group, g](const QString& key, QLabel*& value) {
    auto* row = new QWidget(group);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(roleLabel(translate(key), QStringLiteral("muted"), row));
    value = makeLabel(QString(), FontSize::body, QFont::DemiBold, {}, row);
    value->setObjectName(key + QStringLiteral("Value"));
    h->addWidget(value, 1);
    g->addWidget(row);
    return row;
  };
  phoneRow_ = readOnlyRow(QStringLiteral("phoneNumber"), phone_);
  emailRow_ = readOnlyRow(QStringLiteral("email"), email_);
  col->addWidget(group);

  auto* security = AppButton::outlined(translate(QStringLiteral("loginAndSecurity")), this);
  security->setObjectName(QStringLiteral("loginAndSecurityButton"));
  security->setLeadingGlyph(icons::shield);
  // The arrow points towards the end edge, and the direction is read once, when the section is
  // built.
  security->setTrailingGlyph(isRightToLeft() ? icons::chevronLeft : icons::chevronRight);
  security->setLabelAlignment(Qt::AlignLeading | Qt::AlignVCenter);
  security->setMinimumHeight(pixels(ButtonSize::regular));
  // Has to be read before the callback is moved into the connection below, since a moved-from
  // function can't be relied on to keep its target.
  security->setEnabled(bool(openLoginSecurity));
  connect(security, &AppButton::clicked, this, [open = std::move(openLoginSecurity)] {
    if (open) open();
  });
  col->addWidget(security);
  // Starts with the person icon and both contact rows hidden.
  show(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

// Replaces photo, phone and e-mail as a whole: an omitted value clears what was shown before. The
// name field is left alone, so a refresh doesn't overwrite what is being typed.
void AccountProfileSection::show(const std::optional<QString>& pickedFile, const std::optional<QString>& photoUrl,
                                 const std::optional<QString>& phone, const std::optional<QString>& email) {
  photo_->setPhoto(pickedFile, photoUrl);
  phone_->setText(phone.value_or(QString()));
  email_->setText(email.value_or(QString()));
  phoneRow_->setVisible(!phone_->text().isEmpty());
  emailRow_->setVisible(!email_->text().isEmpty());
}

// Asks whether the row would be visible once the section is, so the answer is right even before
// the page is on screen.
QString AccountProfileSection::phoneText() const { return phoneRow_->isVisibleTo(this) ? phone_->text() : QString(); }
QString AccountProfileSection::emailText() const { return emailRow_->isVisibleTo(this) ? email_->text() : QString(); }

}  // namespace pos
