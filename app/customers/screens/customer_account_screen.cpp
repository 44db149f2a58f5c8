/*
 * Shows one customer's account: contact card, balance, take and give buttons, and the list of
 * movements. The page is built in steps: the frame and balance in the constructor, the contact
 * card on a zero timer, and the movements section when the account's answer is there or proves
 * slow. Signals from the account and the customers list lead to rebuild(), which refreshes the
 * balance and buttons and lets rebuildMovements() refill movementRows_, the list the row callbacks
 * index into. arrange() moves the same widgets between a one-column and a two-column layout as the
 * width changes. User actions open dialogs whose callbacks write through the notifiers.
 */
#include "customers/screens/customer_account_screen.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStyle>
#include <algorithm>

#include "customers/customer_account_notifier.h"
#include "customers/customers_notifier.h"
#include "customers/screens/account_movement_dialog.h"
#include "customers/screens/customer_forms.h"
#include "customers/screens/customer_view_parts.h"
#include "data/platform/clock.h"
#include "data/row_keys.h"
#include "shell/feedback/user_feedback.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/label_colon.h"
#include "shell/i18n/translate.h"
#include "shell/theme/app_theme.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/flow_layout.h"
#include "shell/widgets/layout_tools.h"
#include "shell/widgets/painted_list.h"
#include "shell/widgets/theme_access.h"

namespace pos {
namespace {

// The avatar and the name over the contact lines, painted as one widget:
// the labels, icons and boxes they were cost a polish each.
class ContactLines : public QWidget {
 public:
  ContactLines(int spacing, QWidget* parent) : QWidget(parent), spacing_(spacing) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The contact lines wrap, so a narrower card needs a taller widget; this flag makes the height
    // depend on the width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  void setCustomer(const Customer& c) {
    name_ = c.name;
    lines_.clear();
    // Phone, email and address keep this order, and one that is missing or holds just spaces gets
    // no line. With a phone, a blank email and an address, two lines are kept and the widget is
    // lower by one.
    for (const auto& [glyph, value] :
         {std::pair{icons::call, c.phone}, std::pair{icons::email, c.email}, std::pair{icons::place, c.address}})
      if (value && !value->trimmed().isEmpty()) lines_.append({glyph, value->trimmed()});
    QStringList shown{name_};
    for (const auto& l : lines_) shown << l.second;
    // What a person reads here, for the tests and the screen readers.
    setAccessibleName(shown.join(QLatin1Char('\n')));
    // The number and length of the lines decide the height, so the layout has to ask again;
    // update() alone would repaint at the old size.
    updateGeometry();
    update();
  }
  bool hasHeightForWidth() const override { return true; }
  // Adds up the same steps paintEvent walks through, so the two must change together. With a
  // spacing of 6 and two lines of 16 pixels, the height is 40 + 2 × (6 + 16) = 84.
  int heightForWidth(int w) const override {
    int h = kAvatar;
    for (const auto& l : lines_) h += spacing_ + lineHeight(l.second, w);
    return h;
  }
  // The width at which nothing wraps or is cut: the wider of the avatar with the name and the
  // longest contact line with its icon. A name of 120 pixels with a spacing of 6 needs 166 and a
  // contact of 150 needs 174, so the answer is 174.
  QSize sizeHint() const override {
    int w = kAvatar + spacing_ + QFontMetrics(nameFont()).horizontalAdvance(name_);
    for (const auto& l : lines_) w = std::max(w, kIcon + kIconGap + fontMetrics().horizontalAdvance(l.second));
    return {w, heightForWidth(w)};
  }
  // The name can be cut with an ellipsis and the contact lines can wrap, so the width may shrink
  // to the avatar and its gap.
  QSize minimumSizeHint() const override {
    const int w = kAvatar + spacing_;
    return {w, heightForWidth(w)};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme& c = activeTheme().scheme;
    const Qt::LayoutDirection dir = layoutDirection();
    // Rectangles are worked out as if the page ran left to right, then mirrored for a
    // right-to-left one. In a widget 300 wide the avatar at 0 moves to 300 - 40 = 260.
    const auto visual = [&](const QRect& r) { return QStyle::visualRect(dir, rect(), r); };
    const int w = width();
    // The round letter.
    const QRect avatar = visual(QRect(0, 0, kAvatar, kAvatar));
    p.setPen(Qt::NoPen);
    p.setBrush(blend(c.primary, c.surfaceContainerLowest, 0.15));
    p.drawEllipse(avatar);
    QFont letterFont = font();
    letterFont.setWeight(QFont::Bold);
    p.setFont(letterFont);
    p.setPen(c.primary);
    const QString t = name_.trimmed();
    // A blank name shows "?" so that the circle is never empty.
    p.drawText(avatar, Qt::AlignCenter, t.isEmpty() ? QStringLiteral("?") : t.left(1).toUpper());
    // The name beside it, on one line.
    const QFont nf = nameFont();
    const int nameX = kAvatar + spacing_;
    const QRect nameBox = visual(QRect(nameX, 0, std::max(0, w - nameX), kAvatar));
    // Each text starts on its own side, as a label puts it: a Latin name
    // stays on the left in Arabic, an Arabic one on the right in French.
    const auto own = [&](const QString& text) {
      const Qt::LayoutDirection d = text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
      // Besides returning the alignment, the lambda switches the painter's direction. It therefore
      // has to run before the text it belongs to is drawn, which passing it as an argument of
      // drawText ensures.
      p.setLayoutDirection(d);
      return int(QStyle::visualAlignment(d, Qt::AlignLeft | Qt::AlignVCenter));
    };
    p.setFont(nf);
    p.setPen(c.onSurface);
    p.drawText(nameBox, own(name_), QFontMetrics(nf).elidedText(name_, Qt::ElideRight, nameBox.width()));
    // The contact lines, each wrapped beside its icon.
    p.setFont(font());
    // The lines start right below the avatar row, and each adds its spacing before and its height
    // after, as heightForWidth counts them.
    int y = kAvatar;
    const int textX = kIcon + kIconGap;
    for (const auto& [glyph, text] : lines_) {
      y += spacing_;
      const int h = lineHeight(text, w);
      // The icon is centred on the whole wrapped text: beside a text 32 pixels high it sits 8
      // pixels down.
      p.drawPixmap(visual(QRect(0, y + (h - kIcon) / 2, kIcon, kIcon)),
                   iconPixmap(glyph, kIcon, c.onSurfaceVariant, devicePixelRatioF()));
      p.setPen(c.onSurface);
      p.drawText(visual(QRect(textX, y, std::max(0, w - textX), h)), own(text) | Qt::TextWordWrap, text);
      y += h;
    }
  }

 private:
  static constexpr int kAvatar = 40, kIcon = 16, kIconGap = 8;
  QFont nameFont() const {
    QFont f = font();
    f.setPixelSize(16);
    f.setWeight(QFont::Bold);
    return f;
  }
  // Measures the text wrapped beside its icon, in a box tall enough that the height is not a
  // limit. At a width of 200 the text gets 176. The width never falls below 1, and the result is
  // never lower than the icon, so a small font does not cut it.
  int lineHeight(const QString& text, int w) const {
    const int textW = std::max(1, w - kIcon - kIconGap);
    return std::max(kIcon, fontMetrics().boundingRect(QRect(0, 0, textW, 100000), Qt::TextWordWrap, text).height());
  }
  int spacing_;
  QString name_;
  QList<std::pair<char16_t, QString>> lines_;
};

// The balance under its caption, painted as one widget: a frame and two
// labels cost a polish each in the account's first turn.
class BalanceLines : public QWidget {
 public:
  BalanceLines(const QString& caption, QWidget* parent) : QWidget(parent), caption_(caption) {
    setAccessibleName(caption_);
  }
  void setBalance(const QString& text, const QColor& colour) {
    // rebuild() calls this on every change of the account or the customers list, so an unchanged
    // balance costs neither a layout nor a repaint.
    if (text == text_ && colour == colour_) return;
    // Compared before text_ is overwritten. A new colour alone cannot change the size, so it leads
    // to a repaint without a new layout.
    const bool measured = text != text_;
    text_ = text;
    colour_ = colour;
    setAccessibleName(caption_ + QLatin1Char('\n') + text_);
    if (measured) updateGeometry();
    update();
  }
  const QString& text() const { return text_; }
  // Caption above balance, with padding around and a gap between. With texts 17 and 27 pixels high
  // this gives 18 + 17 + 6 + 27 = 68, and paintEvent places the texts by the same sums.
  QSize sizeHint() const override {
    const QSize caption = textSize(font(), caption_);
    const QSize balance = textSize(balanceFont(), text_);
    return {std::max(caption.width(), balance.width()) + 2 * kPad,
            2 * kPad + caption.height() + kGap + balance.height()};
  }
  // Never narrower than its texts, as labels that do not wrap.
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const ColorScheme& c = activeTheme().scheme;
    const Qt::LayoutDirection dir = layoutDirection();
    const int w = std::max(0, width() - 2 * kPad);
    // Each text starts on the side of its own direction, as a label puts it.
    const auto draw = [&](const QRect& at, const QFont& f, const QColor& colour, const QString& t) {
      const Qt::LayoutDirection own = t.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
      p.setFont(f);
      p.setPen(colour);
      p.drawText(QStyle::visualRect(dir, rect(), at),
                 int(QStyle::visualAlignment(own, Qt::AlignLeft | Qt::AlignVCenter)), t);
    };
    const int captionH = textSize(font(), caption_).height();
    draw(QRect(kPad, kPad, w, captionH), font(), c.onSurfaceVariant, caption_);
    const QFont bf = balanceFont();
    // Until setBalance has supplied a valid colour, the balance takes the caption's colour.
    draw(QRect(kPad, kPad + captionH + kGap, w, textSize(bf, text_).height()), bf,
         colour_.isValid() ? colour_ : c.onSurfaceVariant, text_);
  }
  // The sizes are computed from the widget's font and no child label reports a change, so a new
  // font has to trigger the layout from here.
  void changeEvent(QEvent* event) override {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) updateGeometry();
  }

 private:
  static constexpr int kPad = 9, kGap = 6;
  // The box is far larger than the texts and wrapping is off, so the result is the text's natural
  // size.
  static QSize textSize(const QFont& f, const QString& t) {
    return QFontMetrics(f).boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft, t).size();
  }
  QFont balanceFont() const {
    QFont f = font();
    f.setPixelSize(22);
    f.setWeight(QFont::ExtraBold);
    return f;
  }
  QString caption_;
  QString text_;
  QColor colour_;
};

// The object name is what the rules in accountSheet() match, so a name changed at the caller has
// to change there too, or the button loses its colours.
QPushButton* bigButton(const QString& text, const char* name, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QLatin1String(name));
  b->setMinimumHeight(52);
  return b;
}

// The account's one sheet, set on the page before its widgets are made: a
// sheet of their own each would be parsed and matched once per widget.
QString accountSheet() {
  const ColorScheme& c = activeTheme().scheme;
  const QString line = c.surfaceContainerHighest.name();
  return QStringLiteral(
             "QFrame#customerCard { border: 1px solid %1; border-radius: 12px; }"
             "QFrame#accountDivider { background: %1; }"
             "QPushButton#accountTake, QPushButton#accountGive { color: white; border: none; border-radius: 10px; "
             "font-weight: 700; }"
             "QPushButton#accountTake { background: %2; } QPushButton#accountGive { background: %3; }"
             "QPushButton#accountTake:disabled, QPushButton#accountGive:disabled { background: %1; }"
             "QLabel#accountName { font-size: 16px; font-weight: 700; }"
             "QLabel#accountMovementsHeading { font-weight: 700; }")
             .arg(line, c.error.name(), c.success.name()) +
         customerChipRules();
}

// Pixel sizes of a movement row. movementHeight() reserves the room and paintMovement() fills it,
// so a change to the padding or the spacing affects both.
constexpr int kMoveMinHeight = 64;
constexpr int kMovePadH = 11;
constexpr int kMovePadV = 8;
constexpr int kMoveDot = 28;
constexpr int kMoveGap = 9;
constexpr int kMoveSpacing = 2;

// An empty result means the row has no third line; movementHeight() and paintMovement() both
// decide by it, which keeps the height and the drawing in step.
QString actorText(const AccountMovement& m) {
  return m.actor ? joinNonEmpty(m.actor->userName, m.actor->deviceName) : QString();
}

const QString kPendingMark = QStringLiteral("☁̸");

}  // namespace

// A missing time gives an empty text and an unreadable one is shown as it was stored. A time from
// today gives the word for today and the hour; another day gives day, month and hour without the
// year.
QString movementDateText(const std::optional<QString>& createdAt) {
  if (!createdAt || createdAt->isEmpty()) return QString();
  const auto parsed = parseTimestamp(*createdAt);
  if (!parsed) return *createdAt;
  const QDateTime local = parsed->toLocalTime();
  const QString time = formatDatePattern(QStringLiteral("HH:mm"), local);
  // Both days are compared in local time. A movement stored at 23:30 UTC belongs to the next day
  // where the clock is one hour ahead, and shows as 00:30 of that day. The clock counts
  // microseconds, hence the division by 1000.
  if (local.date() == QDateTime::fromMSecsSinceEpoch(appClock().nowMicros() / 1000).toLocalTime().date())
    return translate(QStringLiteral("today")) + QLatin1Char(' ') + time;
  return formatDatePattern(QStringLiteral("d MMMM"), local) + QLatin1Char(' ') + translate(QStringLiteral("at")) +
         QLatin1Char(' ') + time;
}

CustomerAccountScreen::CustomerAccountScreen(CustomerScreenEnv env, Customer customer, bool embedded, QWidget* parent)
    : QWidget(parent), env_(std::move(env)), customer_(std::move(customer)), embedded_(embedded) {
  setStyleSheet(accountSheet());
  sectionLater_.setSingleShot(true);
  sectionLater_.setInterval(kBusyAfterMs);
  // Fires when the account has not answered within kBusyAfterMs, and then builds the section so
  // that its busy bar appears. movementList() may have built it in the meantime, in which case
  // there is nothing to do.
  connect(&sectionLater_, &QTimer::timeout, this, [this] {
    if (movements_) return;
    makeMovementsSection();
    rebuildMovements();
  });
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  if (!embedded_) {
    auto* bar = new QWidget(this);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(18, 10, 18, 10);
    auto* title = new QLabel(translate(QStringLiteral("customerAccount")), bar);
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
    barRow->addWidget(title, 1);
    auto* badge = new QLabel(QStringLiteral("✓ ") + translate(QStringLiteral("activeCustomer")), bar);
    badge->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 10px; padding: 2px 8px;")
                             .arg(activeTheme().scheme.success.name()));
    barRow->addWidget(badge);
    root->addWidget(bar);
  }

  auto* content = new QHBoxLayout;
  content->setSpacing(0);
  auto* sideScroll = new QScrollArea(this);
  sideScroll->setWidgetResizable(true);
  sideScroll->setFrameShape(QFrame::NoFrame);
  sideScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  sideColumn_ = new QWidget(sideScroll);
  sideLayout_ = new QVBoxLayout(sideColumn_);
  sideLayout_->setContentsMargins(14, 10, 14, 10);
  sideScroll->setWidget(sideColumn_);
  content->addWidget(sideScroll, 1);
  content_ = content;
  root->addLayout(content, 1);
  bottomBar_ = new QWidget(this);
  bottomLayout_ = new QVBoxLayout(bottomBar_);
  bottomLayout_->setContentsMargins(14, 6, 14, 10);
  root->addWidget(bottomBar_);

  // Made where the narrow layout keeps them (arrange() moves them only when
  // the page is wide): a widget moved is styled again.
  header_ = new QFrame(sideColumn_);
  header_->setObjectName(QStringLiteral("customerCard"));
  // The layout installs itself on the card and is found again through header_->layout() in
  // rebuildHeader(), which relies on it being a QVBoxLayout.
  new QVBoxLayout(header_);
  auto* balanceCard = new BalanceLines(translate(QStringLiteral("currentBalance")), sideColumn_);
  balance_ = balanceCard;

  buttons_ = new QWidget(bottomBar_);
  auto* buttonRow = new QHBoxLayout(buttons_);
  buttonRow->setContentsMargins(0, 0, 0, 0);
  buttonRow->setSpacing(12);
  take_ = bigButton(translate(QStringLiteral("take")), "accountTake", buttons_);
  give_ = bigButton(translate(QStringLiteral("give")), "accountGive", buttons_);
  buttonRow->addWidget(take_, 1);
  buttonRow->addWidget(give_, 1);
  // These two strings are the movement types that the dialog stores and the painting compares
  // with; "debit" is a take and "credit" a give.
  connect(take_, &QPushButton::clicked, this, [this] { openMovementDialog(QStringLiteral("debit")); });
  connect(give_, &QPushButton::clicked, this, [this] { openMovementDialog(QStringLiteral("credit")); });

  // Keep the balance card in the side column always.
  balanceCard->setObjectName(QStringLiteral("balanceCard"));
  sideLayout_->addWidget(header_);
  sideLayout_->addWidget(balanceCard);
  arrange();
  // The contact lines and chips in a turn of their own: the account's first
  // turn stays under a frame.
  headerLater_.setSingleShot(true);
  headerLater_.setInterval(0);
  connect(&headerLater_, &QTimer::timeout, this, &CustomerAccountScreen::rebuildHeader);
  headerLater_.start();
  // Shows a balance at once, from the customers list if the account has not loaded this customer
  // yet, and starts the wait for the movements.
  rebuild();

  if (env_.account) connect(env_.account, &CustomerAccountNotifier::changed, this, &CustomerAccountScreen::rebuild);
  if (env_.customers)
    connect(env_.customers, &CustomersNotifier::changed, this, &CustomerAccountScreen::onCustomersChanged);
  // The load is queued so that it starts from the event loop, after the constructor has returned.
  // The page may be gone by then, and its customer is read at that moment, so both are tested
  // again inside.
  if (customer_.id && env_.account) {
    QPointer<CustomerAccountScreen> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
          if (self && self->customer_.id) self->env_.account->load(*self->customer_.id);
        },
        Qt::QueuedConnection);
  }
}

// Builds the container with the busy bar, the message for an empty list and the heading. Which of
// them is visible is left to rebuildMovements(), so a caller that builds the section has to run
// that afterwards to fill it.
void CustomerAccountScreen::makeMovementsSection() {
  // Made in the column that shows it: a widget moved is styled again.
  movements_ = new QWidget(wide_ && mainColumn_ ? mainColumn_ : sideColumn_);
  movementsLayout_ = new QVBoxLayout(movements_);
  movementsLayout_->setContentsMargins(0, 0, 0, 0);
  movementsLayout_->setSpacing(6);
  movementsBusy_ = new QProgressBar(movements_);
  // Equal limits turn the bar into a moving indicator without a percentage, since the length of
  // the load is not known.
  movementsBusy_->setRange(0, 0);
  movementsBusy_->setMaximumWidth(120);
  movementsLayout_->addWidget(movementsBusy_, 0, Qt::AlignHCenter);
  movementsEmpty_ = new QLabel(movements_);
  movementsEmpty_->setAlignment(Qt::AlignCenter);
  movementsEmpty_->setWordWrap(true);
  movementsLayout_->addWidget(movementsEmpty_);
  movementsHeading_ = new QLabel(movements_);
  movementsHeading_->setObjectName(QStringLiteral("accountMovementsHeading"));
  movementsLayout_->addWidget(movementsHeading_);
  // Puts the new section into the column for the current width; until then it is in no layout.
  arrange();
}

// Builds what is still absent, so the caller always gets a list. The section comes first because
// the list is made as its child and placed in its layout.
PaintedList* CustomerAccountScreen::movementList() {
  if (!movements_) makeMovementsSection();
  if (!movementList_) makeMovementList();
  return movementList_;
}

void CustomerAccountScreen::makeMovementList() {
  // Made with the first movements (or when asked for): the account's first
  // turn is lighter by a list view.
  PaintedRowPainter painter;
  // The callbacks hold no row data of their own but look into movementRows_ each time they are
  // called. They test the index, because the list may ask for a row that movementRows_ does not
  // have.
  painter.rowHeightAt = [this](const QFont& font, int, int row) { return movementHeight(font, row); };
  painter.paint = [this](QPainter& p, const PaintedRowState& st, int row) { paintMovement(p, st, row); };
  painter.texts = [this](int row, int) { return movementTexts(row); };
  painter.key = [this](int row) -> qint64 {
    return row < movementRows_.size() ? movementRows_.at(row).movement.id : 0;
  };
  // While a write runs the rows are not opened, as their buttons were disabled.
  painter.inert = [this](int) { return rowsBusy_; };
  movementList_ = new PaintedList(std::move(painter), movements_);
  movementList_->setObjectName(QStringLiteral("movementList"));
  // The column scrolls, not the list: it is as tall as its rows.
  movementList_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The height is fixed from outside: rebuildMovements() sets it to the sum of the rows whenever
  // they change.
  movementList_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  movementsLayout_->addWidget(movementList_);
  connect(movementList_, &PaintedList::rowActivated, this, [this](int row) {
    if (row < 0 || row >= movementRows_.size() || rowsBusy_) return;
    // A copy, since the rows may be replaced before the queued call runs. Queuing lets the list
    // finish handling the click before the edit page opens.
    const AccountMovement m = movementRows_.at(row).movement;
    QPointer<CustomerAccountScreen> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, m] {
          if (self) self->openEditMovement(m);
        },
        Qt::QueuedConnection);
  });

  // Hidden until rebuildMovements() has rows to show in it.
  movementList_->hide();
}

void CustomerAccountScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const bool wide = event->size().width() >= kWideWidth;
  // Widgets are moved only when the width crosses kWideWidth; a page exactly that wide counts as
  // wide. Other resizes are left to the layouts.
  if (wide != wide_) {
    wide_ = wide;
    arrange();
  }
}

void CustomerAccountScreen::makeMainColumn() {
  // Only a wide page has the second column: the narrow one (beside the
  // customers list) never makes it.
  divider_ = new QFrame(this);
  divider_->setObjectName(QStringLiteral("accountDivider"));
  divider_->setFixedWidth(1);
  mainScroll_ = new QScrollArea(this);
  mainScroll_->setWidgetResizable(true);
  mainScroll_->setFrameShape(QFrame::NoFrame);
  mainScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  mainColumn_ = new QWidget(mainScroll_);
  // On a very wide page the movements stop at 760 pixels, and the alignment set on the scroll area
  // centres the column in the space left over.
  mainColumn_->setMaximumWidth(760);
  mainLayout_ = new QVBoxLayout(mainColumn_);
  mainLayout_->setContentsMargins(14, 10, 14, 10);
  mainScroll_->setWidget(mainColumn_);
  mainScroll_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  content_->addWidget(divider_);
  content_->addWidget(mainScroll_, 1);
}

// Takes the movable widgets out of every layout that may hold them, then adds them again in the
// order the current width needs. Removing a widget from a layout that does not hold it does
// nothing, so this can run at any time and as often as needed, including before the movements
// section or the main column exists.
void CustomerAccountScreen::arrange() {
  if (wide_ && !mainScroll_) makeMainColumn();
  sideLayout_->removeWidget(buttons_);
  if (movements_) sideLayout_->removeWidget(movements_);
  bottomLayout_->removeWidget(buttons_);
  if (mainLayout_ && movements_) mainLayout_->removeWidget(movements_);
  // The stretch from the previous run has to go, or each call would leave another one and the
  // widgets would be added below it. takeAt() hands the item over, so it is deleted here. An empty
  // layout asks for item -1, which gives null and is skipped.
  if (QLayoutItem* s = sideLayout_->itemAt(sideLayout_->count() - 1); s && s->spacerItem())
    delete sideLayout_->takeAt(sideLayout_->count() - 1);
  if (mainLayout_)
    if (QLayoutItem* s = mainLayout_->itemAt(mainLayout_->count() - 1); s && s->spacerItem())
      delete mainLayout_->takeAt(mainLayout_->count() - 1);
  // A scroll area puts its widget inside a viewport, so the area itself is two parents up.
  auto* sideScroll = sideColumn_->parentWidget()->parentWidget();
  QWidget* mainScroll = mainScroll_;
  // Wide: the buttons sit under the balance in a side column of 400 pixels, and the movements get
  // the main column. The bottom bar has nothing left to hold and is hidden.
  if (wide_) {
    sideLayout_->addWidget(buttons_);
    sideLayout_->addStretch();
    if (movements_) mainLayout_->addWidget(movements_);
    mainLayout_->addStretch();
    sideScroll->setFixedWidth(400);
    mainScroll->show();
    divider_->show();
    bottomBar_->hide();
  } else {
    // Narrow: the movements follow the balance in the one scrolling column, and the buttons stay
    // in view in the bar below it.
    if (movements_) sideLayout_->addWidget(movements_);
    sideLayout_->addStretch();
    bottomLayout_->addWidget(buttons_);
    // setFixedWidth() in the wide branch set both the minimum and the maximum, so both have to be
    // released for the column to fill the page.
    sideScroll->setMinimumWidth(0);
    sideScroll->setMaximumWidth(QWIDGETSIZE_MAX);
    if (mainScroll) mainScroll->hide();
    if (divider_) divider_->hide();
    bottomBar_->show();
  }
}

// The account's own balance is used only when its state belongs to this customer; the same account
// object may still hold another one. Until then the balance from the customers list stands in,
// with 0 for a customer it has no entry for or one without an id.
qint64 CustomerAccountScreen::shownBalance() const {
  if (env_.account && customer_.id && env_.account->state().customerId == customer_.id)
    return env_.account->state().balance;
  if (env_.customers && customer_.id) return env_.customers->state().balances.value(*customer_.id, 0);
  return 0;
}

void CustomerAccountScreen::onCustomersChanged() {
  if (!customer_.id) return;
  // Picks up changes made elsewhere to the same customer. If the list does not contain the
  // customer, for example because a search is active, the copy held here stays as it is.
  for (const Customer& c : env_.customers->state().customers) {
    if (c.id == customer_.id) {
      // The contact card is touched only when a field really differs, as the signal also comes for
      // changes that do not concern this customer.
      if (!(c == customer_)) {
        customer_ = c;
        rebuildHeader();
      }
      break;
    }
  }
  // Runs even when the customer is the same, because the balance may come from the list that just
  // changed.
  rebuild();
}

// Refreshes everything that depends on the account's state except the contact card. Take and give
// are locked while a write runs, so a second movement cannot be started on top of it.
void CustomerAccountScreen::rebuild() {
  const qint64 balance = shownBalance();
  static_cast<BalanceLines*>(balance_)->setBalance(balanceText(balance), balanceColor(balance));
  const bool busy = env_.account && env_.account->state().busy;
  take_->setEnabled(!busy);
  give_->setEnabled(!busy);
  rebuildMovements();
}

void CustomerAccountScreen::rebuildHeader() {
  // A changed customer can bring the call here before the zero timer has fired; stopping it avoids
  // a second run for nothing.
  headerLater_.stop();
  // Made once; a changed customer changes what it shows in place.
  if (contact_) {
    static_cast<ContactLines*>(contact_)->setCustomer(customer_);
    // The message chip needs a phone number, so it follows each change of the customer; the other
    // chips do not depend on the customer's fields.
    smsChip_->setEnabled(!customer_.phone.value_or(QString()).trimmed().isEmpty());
    return;
  }
  auto* layout = static_cast<QVBoxLayout*>(header_->layout());
  auto* contact = new ContactLines(layout->spacing(), header_);
  contact->setCustomer(customer_);
  contact_ = contact;
  layout->addWidget(contact);
  // The chips wrap to a second row rather than cut their labels.
  auto* chipRow = new QWidget(header_);
  auto* chips = new FlowLayout(chipRow, 6, 6);
  chips->setContentsMargins(0, 0, 0, 0);
  QPointer<CustomerAccountScreen> self(this);
  // Wraps one of the page's actions as a chip callback. The page is checked when the queued call
  // finally runs, since it may have been closed after the click.
  auto later = [self](void (CustomerAccountScreen::*fn)()) {
    return [self, fn] {
      // Runs after the click, when what the action opens is its own.
      QMetaObject::invokeMethod(
          self,
          [self, fn] {
            if (self) (self->*fn)();
          },
          Qt::QueuedConnection);
    };
  };
  chips->addWidget(new CustomerActionChip(icons::editNote, translate(QStringLiteral("addNote")), {},
                                          later(&CustomerAccountScreen::editCustomerNoteAction), header_));
  chips->addWidget(new CustomerActionChip(icons::edit, translate(QStringLiteral("edit")), {},
                                          later(&CustomerAccountScreen::editCustomerAction), header_));
  chips->addWidget(new CustomerActionChip(icons::deleteIcon, translate(QStringLiteral("delete")),
                                          activeTheme().scheme.error,
                                          later(&CustomerAccountScreen::deleteCustomerAction), header_));
  chips->addWidget(new CustomerActionChip(icons::share, translate(QStringLiteral("share")), {},
                                          later(&CustomerAccountScreen::shareCustomerBalanceAction), header_));
  smsChip_ = new CustomerActionChip(
      icons::sms, translate(QStringLiteral("message")), {},
      [self] {
        if (self) openSmsLink(self->customer_.phone.value_or(QString()));
      },
      header_);
  smsChip_->setEnabled(!customer_.phone.value_or(QString()).trimmed().isEmpty());
  chips->addWidget(smsChip_);
  layout->addWidget(chipRow);
  // Emitted once in the page's life, since later calls return early after updating the existing
  // widgets.
  emit headerMade();
}

void CustomerAccountScreen::rebuildMovements() {
  const CustomerAccountState empty;
  const CustomerAccountState& s = env_.account ? env_.account->state() : empty;
  // A state that belongs to another customer counts as loading, so that customer's movements are
  // not shown on this page.
  const bool loading = s.loading || s.customerId != customer_.id;
  // The header is made alone; the movements come with their answer, or with
  // the busy bar when the answer is slow.
  if (!movements_) {
    if (loading) {
      // A timer already running is left alone; restarting it at each signal would push the busy
      // bar further away every time.
      if (!sectionLater_.isActive()) sectionLater_.start();
      return;
    }
    // The answer came in time, so the section is built straight with its content and the busy bar
    // is skipped.
    sectionLater_.stop();
    makeMovementsSection();
  }
  // Stays empty while loading, which also clears rows left over from before.
  QList<MovementRow> next;
  if (!loading) {
    next.reserve(s.movements.size());
    for (int i = 0; i < s.movements.size(); ++i) {
      const AccountMovement& m = s.movements[i];
      // Each movement is paired with the balance after it by position in the two lists; where the
      // second list is shorter, 0 is used.
      next.append(
          MovementRow{m, i < s.runningBalances.size() ? s.runningBalances[i] : 0, s.pendingMovementIds.contains(m.id)});
    }
  }
  // One of three views is shown: the busy bar, a message, or the heading with the list. The
  // message is the account's error if there is one, and otherwise the text for an account without
  // movements.
  movementsBusy_->setVisible(loading);
  movementsEmpty_->setVisible(!loading && next.isEmpty());
  if (!loading && next.isEmpty())
    movementsEmpty_->setText(s.error ? translate(*s.error) : translate(QStringLiteral("noFinancialMovements")));
  movementsHeading_->setVisible(!next.isEmpty());
  movementsHeading_->setText(translate(QStringLiteral("recentTransactions")) +
                             QStringLiteral(" (%1)").arg(next.size()));
  if (!movementList_ && !next.isEmpty()) makeMovementList();
  if (movementList_) movementList_->setVisible(!next.isEmpty());
  // Noted before rowsBusy_ is overwritten, because it tells whether rows that are otherwise the
  // same need to be drawn dimmed or normal again.
  const bool busyChanged = rowsBusy_ != s.busy;
  rowsBusy_ = s.busy;
  // The same movements (a balance or a name changed elsewhere): the rows stay.
  if (next == movementRows_) {
    if (busyChanged && movementList_) movementList_->viewport()->update();
    return;
  }
  if (!movementList_) makeMovementList();
  // The rows are replaced before resetRows(), so that callbacks asked for the new count find the
  // new data.
  movementRows_ = std::move(next);
  movementList_->resetRows(int(movementRows_.size()));
  // With its own scroll bar switched off, the list must be exactly as high as its content. Three
  // rows of 70 pixels in a frame of 1 pixel give 3 × 70 + 2 = 212.
  int height = 0;
  for (int r = 0; r < movementRows_.size(); ++r) height += movementHeight(movementList_->font(), r);
  movementList_->setFixedHeight(height + 2 * movementList_->frameWidth());
}

// With a title font of 18 pixels and a base font of 17, a row needs 35 + 16 = 51 and gets the
// minimum of 64. An actor line of 14 raises the sum to 65, which then counts. The gap between rows
// and the card's spacing come on top.
int CustomerAccountScreen::movementHeight(const QFont& font, int row) const {
  // A year of movements is measured at each new answer: the fonts' heights once.
  if (!heightsFont_ || *heightsFont_ != font) {
    heightsFont_ = font;
    lineHeights_ = QFontMetrics(rowTitleFont(font)).height() + QFontMetrics(font).height();
    actorHeight_ = QFontMetrics(rowDetailFont(font)).height();
  }
  const bool actor = row < movementRows_.size() && !actorText(movementRows_.at(row).movement).isEmpty();
  const int inner = lineHeights_ + (actor ? actorHeight_ : 0);
  const int box = std::max(kMoveMinHeight, inner + 2 * kMovePadV);
  return box + PaintedList::kRowGap + kMoveSpacing;
}

// Gives the words that paintMovement() draws, under the same conditions: the sale chip, the
// pending mark and the actor appear only where the row shows them. A text added to one belongs in
// the other. A row past the end has no texts.
QStringList CustomerAccountScreen::movementTexts(int row) const {
  if (row >= movementRows_.size()) return {};
  const MovementRow& r = movementRows_.at(row);
  const bool debit = r.movement.type == QLatin1String("debit");
  QStringList out{movementDateText(r.movement.createdAt)};
  if (r.movement.transactionId) out << QStringLiteral("▤ ") + translate(QStringLiteral("saleLinkedMovement"));
  if (r.pending) out << kPendingMark;
  out << balanceText(r.after);
  if (const QString actor = actorText(r.movement); !actor.isEmpty()) out << actor;
  out << formatMoney(r.movement.amount) << translate(debit ? QStringLiteral("take") : QStringLiteral("give"));
  return out;
}

void CustomerAccountScreen::paintMovement(QPainter& p, const PaintedRowState& st, int row) const {
  if (row >= movementRows_.size()) return;
  const MovementRow& r = movementRows_.at(row);
  const AccountMovement& m = r.movement;
  const ColorScheme& c = activeTheme().scheme;
  const bool debit = m.type == QLatin1String("debit");
  const QColor colour = debit ? c.error : c.success;
  // Taken before the painter's font is changed, because all of the row's fonts are derived from
  // it.
  const QFont base = p.font();
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // A write running dims the whole row, its card too.
  if (rowsBusy_) p.setOpacity(0.5);
  const PaintedRowState inner = paintRowCard(p, st, kMoveSpacing, kMovePadH, kMovePadV, rowCardLine());
  const PaintedRowPen pen(p, inner);
  const QRect& in = inner.content;

  // From here on positions are reckoned left to right within the card's content, and pen.visual()
  // mirrors them when drawing. In a content 48 pixels high the dot of 28 starts 10 pixels down.
  const QRect dot(in.left(), in.top() + (in.height() - kMoveDot) / 2, kMoveDot, kMoveDot);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawEllipse(pen.visual(dot));

  // The amount over take or give at the end.
  const QFont bold = rowTitleFont(base);
  const QString amount = formatMoney(m.amount);
  const QString kind = translate(debit ? QStringLiteral("take") : QStringLiteral("give"));
  const QFontMetrics boldMetrics(bold);
  // The amount column is as wide as its longer text plus 4, but at most half of what the dot
  // leaves. In a content 300 wide the limit is (300 - 28 - 9) / 2 = 131: a text of 90 gets 94, and
  // one of 200 is cut with an ellipsis at 131.
  const int amountW = std::min(std::max(boldMetrics.horizontalAdvance(amount), boldMetrics.horizontalAdvance(kind)) + 4,
                               std::max(0, (in.width() - kMoveDot - kMoveGap) / 2));
  const int lineH = boldMetrics.height();
  // QRect::right() is the last pixel inside, one less than the edge, hence the added 1. Content
  // from 0 to 299 and a column of 94 put the amount at 206. The two lines are centred together.
  const QRect amountBox(in.right() + 1 - amountW, in.top() + (in.height() - 2 * lineH) / 2, amountW, lineH);
  p.setFont(bold);
  p.setPen(colour);
  p.drawText(pen.visual(amountBox), Qt::AlignCenter, boldMetrics.elidedText(amount, Qt::ElideRight, amountW));
  p.drawText(pen.visual(amountBox.translated(0, lineH)), Qt::AlignCenter,
             boldMetrics.elidedText(kind, Qt::ElideRight, amountW));

  // The middle column lies between the dot and the amount with a gap on each side; in the example
  // above it runs from 37 to 197.
  const int left = dot.right() + 1 + kMoveGap;
  const int right = amountBox.left() - kMoveGap;
  const QString actor = actorText(m);
  const int smallH = QFontMetrics(rowDetailFont(base)).height();
  const int baseH = QFontMetrics(base).height();
  // The date, the balance and, if there is one, the actor are centred as one block. With lines of
  // 18 and 17 in a height of 48, the block without an actor starts 6 pixels down.
  int y = in.top() + (in.height() - lineH - baseH - (actor.isEmpty() ? 0 : smallH)) / 2;

  // The date, then the sale chip and the mark of a movement not yet sent.
  const QString date = movementDateText(m.createdAt);
  const int dateW = std::min(boldMetrics.horizontalAdvance(date) + 2, std::max(0, right - left));
  pen.text(QRect(left, y, dateW, lineH), bold, c.onSurface, date, Qt::AlignLeft);
  // x moves along the first line as pieces are added. A date of 102 pixels starting at 37 leaves x
  // at 145, so the sale chip gets at most 52 of the 197. A piece with no room left is dropped,
  // which keeps the widths from turning negative.
  int x = left + dateW + 6;
  if (m.transactionId && x < right) {
    const QFont chipFont = rowDetailFont(base);
    const QString chip = QStringLiteral("▤ ") + translate(QStringLiteral("saleLinkedMovement"));
    const int w = std::min(QFontMetrics(chipFont).horizontalAdvance(chip) + 12, right - x);
    const QRect chipBox(x, y + (lineH - smallH) / 2 - 1, w, smallH + 2);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(c.primary, 0.14));
    p.drawRoundedRect(QRectF(pen.visual(chipBox)), 8, 8);
    pen.text(chipBox.adjusted(6, 0, -6, 0), chipFont, c.onSurface, chip, Qt::AlignLeft);
    x += w + 6;
  }
  if (r.pending && x < right) {
    const int w = std::min(QFontMetrics(base).horizontalAdvance(kPendingMark) + 4, right - x);
    pen.text(QRect(x, y, w, lineH), base, c.error, kPendingMark, Qt::AlignLeft);
  }
  y += lineH;
  const QString after = balanceText(r.after);
  // The balance after this movement, coloured by its own value and not by whether the movement is
  // a take or a give.
  pen.text(QRect(left, y, std::max(0, right - left), baseH), base, balanceColor(r.after), after, Qt::AlignLeft);
  y += baseH;
  if (!actor.isEmpty()) {
    // A name reads in its own direction, as a label shows it.
    p.setLayoutDirection(actor.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    pen.text(QRect(left, y, std::max(0, right - left), smallH), rowDetailFont(base), c.onSurfaceVariant, actor,
             Qt::AlignLeft);
    // Back to the row's own direction after the actor's name set its own.
    p.setLayoutDirection(st.direction);
  }
  p.restore();
}

// No result is needed from the dialog: it writes through the same account object, and the page
// refreshes when that object signals a change. Without an id there is no customer to book the
// movement on.
void CustomerAccountScreen::openMovementDialog(const QString& type) {
  if (!customer_.id || !env_.account) return;
  openDialog(new AccountMovementDialog(env_, *customer_.id, type, customer_.name, this), this, {});
}

void CustomerAccountScreen::openEditMovement(const AccountMovement& movement) {
  // The row was activated a moment ago and this call was queued, so a write may have started
  // since; it is checked again here.
  if (!env_.account || env_.account->state().busy) return;
  auto* page = new QDialog(this);
  page->setObjectName(QStringLiteral("editMovementPage"));
  page->setWindowTitle(translate(QStringLiteral("editMovement")));
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* editor = new EditMovementScreen(env_, movement, customer_, page);
  layout->addWidget(editor);
  // The editor is a plain widget inside the dialog; it reports that it is done and the dialog
  // closes itself.
  connect(editor, &EditMovementScreen::finished, page, &QDialog::accept);
  if (QWidget* w = window()) page->resize(w->size());
  openDialog(page, this, {});
}

void CustomerAccountScreen::editCustomerAction() {
  if (!env_.customers) return;
  auto* dialog = new CustomerDialog(customer_, this);
  openDialog(dialog, this, [this, dialog](int result) {
    // The parameter is the dialog's closing code, while dialog->result() is the edited customer,
    // which may be absent even after the dialog was accepted.
    if (result == QDialog::Accepted && dialog->result()) saveCustomer(*dialog->result());
  });
}

void CustomerAccountScreen::saveCustomer(const Customer& edited) {
  if (!env_.customers) return;
  if (env_.customers->updateCustomer(edited)) {
    // The page's copy changes only after the write succeeded, so a failed save leaves the old
    // values on screen. It is set here directly because the customers list may not contain this
    // customer.
    customer_ = edited;
    rebuildHeader();
    rebuild();
  } else {
    showErrorSnackBar(translate(env_.customers->state().error.value_or(QStringLiteral("failed"))));
  }
}

void CustomerAccountScreen::editCustomerNoteAction() {
  if (!env_.customers) return;
  auto* dialog = new CustomerNoteDialog(customer_.notes, this);
  openDialog(dialog, this, [this, dialog](int result) {
    if (result != QDialog::Accepted || !dialog->result()) return;
    // Starts from the customer as it is when the dialog closes, so a change that arrived while the
    // note was being typed is not overwritten with old values.
    Customer edited = customer_;
    // An emptied note is stored as no note at all; a dialog without a result was already left
    // above and changes nothing.
    edited.notes = dialog->result()->isEmpty() ? std::nullopt : dialog->result();
    edited.updatedAt = syncedNowText();
    saveCustomer(edited);
  });
}

void CustomerAccountScreen::deleteCustomerAction() {
  if (!env_.customers || !env_.allowed(LocalPermission::manageCustomers)) return;
  // Any balance other than zero, whether owed by the customer or to the customer, adds a warning
  // with the amount to the question. It is read when the question is asked.
  const qint64 balance = shownBalance();
  AppDialogOptions o;
  o.title = translate(QStringLiteral("confirm"));
  o.message = translate(QStringLiteral("confirmDeleteCustomer"));
  if (balance != 0)
    o.message += QStringLiteral("\n\n") + translate(QStringLiteral("customerHasBalanceWarning")) + QLatin1Char('\n') +
                 balanceText(balance);
  o.firstLabel = translate(QStringLiteral("cancel"));
  o.firstAction = [](AppDialog* d) { d->closeWith(false); };
  o.secondLabel = translate(QStringLiteral("delete"));
  o.secondAction = [](AppDialog* d) { d->closeWith(true); };
  o.secondBackground = activeTheme().scheme.error;
  o.secondForeground = Qt::white;
  askAppDialog(o, this, [this](const QVariant& yes) {
    if (yes.toBool()) deleteCustomer();
  });
}

void CustomerAccountScreen::deleteCustomer() {
  if (!customer_.id || !env_.customers) return;
  // Copies, because the deletion can cause this page to be destroyed before the call returns. What
  // follows uses these locals and none of the members.
  CustomerScreenEnv env = env_;
  const bool embedded = embedded_;
  if (env.customers->deleteCustomer(*customer_.id)) {
    // An embedded page leaves closing to the view around it; a page of its own asks for it through
    // the callback, if one was given.
    if (!embedded && env.closeAccountPage) env.closeAccountPage();
  } else {
    showErrorSnackBar(translate(env.customers->state().error.value_or(QStringLiteral("failed"))));
  }
}

// Builds a text of the name, the phone if there is one, and the balance as the page shows it, so
// what is shared matches the screen even before the account has loaded.
void CustomerAccountScreen::shareCustomerBalanceAction() {
  QString text = customer_.name + QLatin1Char('\n');
  const QString phone = customer_.phone.value_or(QString()).trimmed();
  if (!phone.isEmpty()) text += phone + QLatin1Char('\n');
  text +=
      translate(QStringLiteral("currentBalance")) + colonAfterLabel() + balanceText(shownBalance()) + QLatin1Char('\n');
  if (shareCustomerText(customer_.name, customer_.name, text).isFailure())
    showErrorSnackBar(translate(QStringLiteral("shareFailed")));
}

}  // namespace pos
