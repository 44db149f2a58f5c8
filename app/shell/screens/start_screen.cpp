/*
 * Builds the start page from the callbacks held in the application scope and from one stored
 * preference. The StartScreen constructor copies the callbacks, reads the store list and the
 * removal notice once, and sets up a lasting frame of scaffold, scroll area and host widget.
 * rebuild() then creates the content anew in its wide or narrow form from that kept data, so it
 * can run again when the width crosses the limit or the notice is closed. Taps on cards and tiles
 * end in a callback or a route push, and a callback that is not set does nothing.
 */
#include "shell/screens/start_screen.h"

#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "data/platform/log.h"
#include "data/platform/preferences_store.h"
#include "shell/i18n/translate.h"
#include "shell/router/app_router.h"
#include "shell/scope/app_scope.h"
#include "shell/screens/auth_frame.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/brand.h"
#include "shell/widgets/elided_label.h"
#include "shell/widgets/flow_layout.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/theme_access.h"

namespace pos {
namespace {

// Read once in the StartScreen constructor and removed by the notice's close button. A missing
// value means no notice, while an empty string still means a notice, shown with the text for an
// unnamed store.
const QString kDeletedNoticeKey = QStringLiteral("lan.client.deletedNotice");

// The setter and the getter below both reach the callbacks through this holder. Setting assigns
// into the holder, but a StartScreen that already exists keeps the copy it took when it was built.
struct ScopedStartScreenServices {
  StartScreenServices services;
};
// The factory makes an empty holder, so reading before anything was set yields callbacks that are
// all unset. Callers have to test each one before calling it.
std::shared_ptr<ScopedStartScreenServices> scopedServices(AppScope& scope) {
  return scope.provide<ScopedStartScreenServices>(
      [](AppScope&) { return std::make_shared<ScopedStartScreenServices>(); });
}

// Wraps by default, so long translated texts grow downwards; captions that must stay on one line,
// such as the chips and the section label, pass false for wrap.
QLabel* label(const QString& text, QWidget* parent, const QString& style = {}, bool wrap = true) {
  auto* l = new QLabel(text, parent);
  l->setWordWrap(wrap);
  if (!style.isEmpty()) l->setStyleSheet(style);
  return l;
}

// An icon in a rounded tinted square.
class IconTile : public QWidget {
 public:
  IconTile(char16_t glyph, int iconSize, int box, QColor tint, QColor fg, QWidget* parent)
      : QWidget(parent), glyph_(glyph), iconSize_(iconSize), tint_(tint), fg_(fg) {
    setFixedSize(box, box);
  }

 protected:
  // The corner radius follows the box and the glyph is centred by whole pixels: a box of 42 with
  // an icon of 22 gives a radius of 11.76 and an offset of (42 - 22) / 2 = 10. The pixmap is
  // requested for the current device pixel ratio, so it has to be fetched at paint time.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(tint_);
    p.drawRoundedRect(QRectF(rect()), width() * 0.28, width() * 0.28);
    const int off = (width() - iconSize_) / 2;
    p.drawPixmap(off, off, iconPixmap(glyph_, iconSize_, fg_, devicePixelRatioF()));
  }

 private:
  char16_t glyph_;
  int iconSize_;
  QColor tint_, fg_;
};

// The "Recommended" pill of the highlighted card.
QWidget* recommendedPill(QWidget* parent) {
  auto* pill = new RoundedBox(authColors::glass, 12, QColor(), parent);
  pill->setObjectName(QStringLiteral("recommendedPill"));
  auto* h = new QHBoxLayout(pill);
  h->setContentsMargins(8, 4, 10, 4);
  h->setSpacing(4);
  auto* star = new IconView(icons::star, 14, pill);
  star->setColor(authColors::accent);
  h->addWidget(star);
  h->addWidget(
      label(translate("recommended"), pill, QStringLiteral("font-size: 12px; font-weight: 700; color: white;"), false));
  return pill;
}

}  // namespace

// Has to run before a StartScreen is constructed in this scope, because the screen calls
// listLocalStores in its constructor and does not look at the holder again.
void setStartScreenServices(AppScope& scope, StartScreenServices services) {
  scopedServices(scope)->services = std::move(services);
}
// The reference points into the holder kept by the scope, so it must not outlive the scope.
const StartScreenServices& startScreenServices(AppScope& scope) { return scopedServices(scope)->services; }

// A missing name and an empty one give the same key, so two unnamed stores count as sharing a
// name.
QString storeNameKey(const std::optional<QString>& name) { return collapseWhitespace(name.value_or(QString())); }

// Works in two passes: the first counts how often each name key occurs, the second writes one
// subtitle per entry in the same order. With stores named "Cafe", "Cafe" and "Bar" the counts are
// 2 and 1, so both "Cafe" entries get a mode label before the hint and "Bar" gets the hint alone.
// buildStoreList() relies on the result having the same length and order as the entries.
QStringList storeSubtitles(const QList<StartStoreEntry>& entries, const std::function<bool(const QString&)>& isLinked) {
  QHash<QString, int> counts;
  for (const StartStoreEntry& e : entries) counts[storeNameKey(e.storeName)] += 1;
  QStringList out;
  for (const StartStoreEntry& e : entries) {
    const QString hint = translate("resumeStoreHint");
    if (counts.value(storeNameKey(e.storeName)) < 2) {
      out << hint;
      continue;
    }
    // Asked only for entries whose name is shared. Without an isLinked callback such entries are
    // labelled as standalone.
    const bool linked = isLinked && isLinked(e.storeId);
    out << (linked ? translate("modeLinked") : translate("standaloneMode")) + QStringLiteral(" • ") + hint;
  }
  return out;
}

SectionLabel::SectionLabel(const QString& text, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("sectionLabel"));
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(12);
  // Both dividers have stretch 1 and the text has none, so the lines share the remaining width
  // equally and the text stays centred.
  h->addWidget(makeDivider(this), 1, Qt::AlignVCenter);
  auto* l = label(text, this, QStringLiteral("font-size: 12px; font-weight: 600;"), false);
  l->setObjectName(QStringLiteral("sectionLabelText"));
  setTone(l, QStringLiteral("faint"));
  h->addWidget(l);
  h->addWidget(makeDivider(this), 1, Qt::AlignVCenter);
}

OptionTile::OptionTile(char16_t icon, const QString& title, const QString& subtitle, QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("optionTile"));
  setCursor(Qt::PointingHandCursor);
  // Takes focus by Tab as well as by click; without it the keys handled in keyPressEvent() would
  // not reach the tile.
  setFocusPolicy(Qt::StrongFocus);
  // Makes Qt repaint the tile when the pointer enters or leaves, which a hover style needs.
  setAttribute(Qt::WA_Hover);
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(14, 12, 12, 12);
  h->setSpacing(14);
  h->addWidget(new IconTile(icon, 22, 42, withOpacity(authColors::accent, 0.16), authColors::accent, this), 0,
               Qt::AlignVCenter);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  title_ = label(title, this, QStringLiteral("font-weight: 700; font-size: 15px;"), true);
  title_->setObjectName(QStringLiteral("optionTitle"));
  subtitle_ = new ElidedLabel(subtitle, 2, 13, QFont::Normal, this);
  subtitle_->setObjectName(QStringLiteral("optionSubtitle"));
  subtitle_->setColor(authColors::textMuted);
  texts->addWidget(title_);
  texts->addWidget(subtitle_);
  h->addLayout(texts, 1);
  auto* chevron = new IconView(icons::chevronRight, 22, this);
  chevron->setObjectName(QStringLiteral("optionChevron"));
  // The chevron points towards the end of the line, so it has to flip in right-to-left languages.
  chevron->setMirrorInRtl(true);
  chevron->setColor(authColors::iconMuted);
  h->addWidget(chevron, 0, Qt::AlignVCenter);
}

QString OptionTile::title() const { return title_->text(); }
QString OptionTile::subtitle() const { return subtitle_->text(); }

// Counts as a tap only when the left button is released inside the tile, so dragging off it before
// letting go cancels. The tile is still used after the signal, so a handler of tapped() must not
// delete it directly; deleteLater() is the way, as in StartScreen::rebuild().
void OptionTile::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit tapped();
  QFrame::mouseReleaseEvent(event);
}

// Return, the keypad's Enter and Space act like a tap and are consumed here. Other keys go to the
// base class, which leaves them to the parent widget, so Tab and shortcuts keep working.
void OptionTile::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
    emit tapped();
    return;
  }
  QFrame::keyPressEvent(event);
}

FeatureChip::FeatureChip(char16_t icon, const QString& text, QWidget* parent)
    : RoundedBox(authColors::chip, 20, QColor(), parent) {
  setObjectName(QStringLiteral("featureChip"));
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(10, 5, 12, 5);
  h->setSpacing(6);
  auto* iv = new IconView(icon, 16, this);
  iv->setColor(Qt::white);
  h->addWidget(iv);
  h->addWidget(label(text, this, QStringLiteral("color: white; font-size: 12px; font-weight: 600;"), false));
}

// Lays the card out from top to bottom: icon, title and optional pill, then the description, the
// chips and the button. The spec is read only during construction, apart from the two flags that
// paintEvent() needs later.
ModeCard::ModeCard(const ModeCardSpec& spec, QWidget* parent)
    : QFrame(parent), highlighted_(spec.highlighted), compact_(spec.compact) {
  setObjectName(QStringLiteral("modeCard"));
  const int pad = spec.compact ? 16 : 20;
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(pad, pad, pad, pad);
  v->setSpacing(0);
  auto* top = new QHBoxLayout();
  top->setSpacing(12);
  const int iconSize = spec.compact ? 22 : 28;
  const QColor tint = spec.highlighted ? authColors::glass : withOpacity(authColors::accent, 0.16);
  const QColor fg = spec.highlighted ? QColor(Qt::white) : authColors::accent;
  // The tile is 20 larger than its icon, so a compact card gets 22 in 42 and a full one 28 in 48.
  top->addWidget(new IconTile(spec.icon, iconSize, iconSize + 20, tint, fg, this), 0, Qt::AlignVCenter);
  auto* title = label(spec.title, this,
                      QStringLiteral("font-weight: 800; font-size: %1px; color: white;").arg(spec.compact ? 17 : 19));
  title->setObjectName(QStringLiteral("modeTitle"));
  top->addWidget(title, 1);
  if (spec.highlighted) top->addWidget(recommendedPill(this), 0, Qt::AlignVCenter);
  v->addLayout(top);
  v->addSpacing(spec.compact ? 8 : 12);
  auto* desc = label(spec.description, this, QStringLiteral("font-size: 14px; color: rgba(255,255,255,217);"));
  desc->setObjectName(QStringLiteral("modeDescription"));
  // Caps the description at four lines when compact and eight otherwise, plus 6 pixels of slack.
  // With a line spacing of 17 that makes 74 or 142 pixels; a longer translation is cut off instead
  // of stretching the card.
  desc->setMaximumHeight(desc->fontMetrics().lineSpacing() * (spec.compact ? 4 : 8) + 6);
  v->addWidget(desc);
  if (!spec.features.isEmpty()) {
    v->addSpacing(12);
    auto* chips = new QWidget(this);
    auto* flow = new FlowLayout(chips, 8, 8, false);
    for (const auto& [icon, text] : spec.features) flow->addWidget(new FeatureChip(icon, text, chips));
    v->addWidget(chips);
  }
  // Takes up the spare height above the button, so cards of equal height in a row have their
  // buttons on one line although their texts differ in length.
  if (!spec.compact) v->addStretch(1);
  v->addSpacing(spec.compact ? 12 : 20);
  button_ = spec.highlighted ? new AppButton(spec.actionLabel, this) : AppButton::outlined(spec.actionLabel, this);
  button_->setObjectName(QStringLiteral("modeAction"));
  button_->setFixedHeight(spec.compact ? 46 : 50);
  button_->setRadius(12);
  button_->setTrailingGlyph(icons::arrowForward);
  if (spec.highlighted) {
    button_->setBackground(authColors::accent);
    button_->setTextColor(authColors::page);
  }
  v->addWidget(button_);
  // The handler keeps its own copy of the callback, because the spec belongs to the caller and is
  // usually gone by the time of a click.
  const auto action = spec.onAction;
  connect(button_, &QAbstractButton::clicked, this, [action] {
    if (action) action();
  });
}

// Draws the whole card itself and does not call QFrame, so no frame style shows. The highlighted
// card has a diagonal gradient and a stronger edge, the others a nearly opaque flat fill.
void ModeCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal r = compact_ ? 20 : 24;
  // Moving the box in by half a pixel puts the 1 pixel pen on pixel centres: a card 300 wide is
  // outlined from 0.5 to 299.5. Without this, half of the line would fall outside the widget.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (highlighted_) {
    QLinearGradient g(box.topLeft(), box.bottomRight());
    g.setColorAt(0.0, authColors::primary);
    g.setColorAt(1.0, authColors::primaryLight);
    p.setBrush(g);
    p.setPen(QPen(authColors::cardEdgeStrong, 1));
  } else {
    p.setBrush(withOpacity(authColors::navy3, 0.9));
    p.setPen(QPen(authColors::cardEdge, 1));
  }
  p.drawRoundedRect(box, r, r);
}

StartScreen::StartScreen(AppScope& scope, QWidget* parent)
    : QWidget(parent), scope_(scope), services_(startScreenServices(scope)) {
  setObjectName(QStringLiteral("startScreen"));
  const StartScreenServices& services = services_;
  // The list is read once per screen. When the callback is missing or fails, stores_ stays empty,
  // the store section is left out and the standalone card offers to start rather than to create
  // another store; a failure is also logged.
  if (services.listLocalStores) {
    const Result<QList<StartStoreEntry>> listed = services.listLocalStores();
    if (listed.isSuccess())
      stores_ = listed.data();
    else
      writeLog(LogLevel::warning, QStringLiteral("StartScreen: store list failed: %1").arg(listed.error().toString()));
  }
  // An exception while reading the preference costs only the notice; the page is still built.
  try {
    removedNotice_ = scope_.preferences().getString(kDeletedNoticeKey);
  } catch (const std::exception& e) {
    logError(QStringLiteral("StartScreen: %1").arg(QString::fromUtf8(e.what())));
  }
  auto* scroll = new QScrollArea();
  scroll->setObjectName(QStringLiteral("startScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  // The host widget follows the width of the viewport, which together with the disabled horizontal
  // bar makes the content fit the width and scroll only vertically.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  host_ = new QWidget(scroll);
  host_->setObjectName(QStringLiteral("startCanvas"));
  auto* hostLayout = new QVBoxLayout(host_);
  hostLayout->setContentsMargins(0, 0, 0, 0);
  hostLayout->setSpacing(0);
  scroll->setWidget(host_);
  scaffold_ = new AuthScaffold(scroll, true, {}, this);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->addWidget(scaffold_);
  // The widget has usually not been laid out yet, so this width may be only a default. The first
  // real resize corrects the form if it falls on the other side of the limit.
  rebuild(width() >= kStartWideWidth);
}

void StartScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const bool wide = event->size().width() >= kStartWideWidth;
  // Rebuilds only when the limit is crossed: going from 859 to 860 does, going from 860 to 1200
  // leaves the layouts to adapt.
  if (wide != wide_) rebuild(wide);
}

void StartScreen::rebuild(bool wide) {
  wide_ = wide;
  // The old content is hidden at once but deleted later, because rebuild() can be called from the
  // click of the notice's close button, which is itself a child of that content. Deleting it here
  // would destroy the button while it is still sending its signal.
  if (content_) {
    content_->hide();
    content_->deleteLater();
  }
  content_ = new QWidget(host_);
  content_->setObjectName(QStringLiteral("startContent"));
  // Exposes the form as a dynamic property, readable from outside and by style sheet selectors.
  content_->setProperty("wide", wide);
  content_->setMaximumWidth(wide ? 1080 : 520);
  auto* v = new QVBoxLayout(content_);
  v->setContentsMargins(wide ? 32 : 16, wide ? 24 : 12, wide ? 32 : 16, wide ? 24 : 12);
  v->setSpacing(0);
  // Room for the language switch above the header.
  v->addSpacing(wide ? 28 : 48);
  v->addWidget(buildHeader(wide, content_));
  v->addSpacing(wide ? 24 : 16);
  // Null when there is no notice; then the gap below it is left out too.
  if (QWidget* notice = buildRemovedNotice(content_)) {
    v->addWidget(notice);
    v->addSpacing(16);
  }
  if (!stores_.isEmpty()) {
    v->addWidget(new SectionLabel(translate("localStoresOnDevice"), content_));
    v->addSpacing(10);
    v->addWidget(buildStoreList(wide, content_));
    v->addSpacing(wide ? 24 : 16);
  }
  v->addWidget(wide ? buildModeRow(content_) : buildModeColumn(content_));
  v->addSpacing(wide ? 20 : 12);
  auto* later = label(translate("changeModeLater"), content_, QStringLiteral("font-size: 12px;"));
  later->setObjectName(QStringLiteral("changeModeLater"));
  later->setAlignment(Qt::AlignCenter);
  setTone(later, QStringLiteral("faint"));
  v->addWidget(later);
  // Centred both ways: the column grows to its maximum width, the rest of the
  // space goes to the stretches around it.
  auto* hostLayout = static_cast<QVBoxLayout*>(host_->layout());
  // Empties the host layout before the new row goes in; on the first build there is nothing to
  // take. Deleting a layout item does not delete the widget it stands for, so the old content is
  // left to its deleteLater().
  while (QLayoutItem* item = hostLayout->takeAt(0)) {
    if (QLayout* l = item->layout()) {
      while (QLayoutItem* inner = l->takeAt(0)) delete inner;
    }
    delete item;
  }
  // The content has stretch 100 against 1 on each side, so it takes nearly the full width until it
  // meets its maximum. At a host width of 1400 the wide content stops at 1080 and the remaining
  // 320 is split into 160 left and right.
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  row->addWidget(content_, 100);
  row->addStretch(1);
  hostLayout->addStretch(1);
  hostLayout->addLayout(row);
  hostLayout->addStretch(1);
  // A child created under a parent that is already visible starts hidden, so a later rebuild has
  // to show the new content itself.
  content_->show();
}

// The wide form puts the logo beside the texts, with stretches above and below to centre them
// vertically; the narrow form stacks everything and centres it horizontally.
QWidget* StartScreen::buildHeader(bool wide, QWidget* parent) {
  auto* header = new QWidget(parent);
  header->setObjectName(QStringLiteral("startHeader"));
  auto* title = label(translate("startTitle"), header,
                      QStringLiteral("font-weight: 800; font-size: %1px; color: white;").arg(wide ? 30 : 22));
  title->setObjectName(QStringLiteral("startTitle"));
  auto* subtitle = label(translate("startSubtitle"), header, QStringLiteral("font-size: %1px;").arg(wide ? 16 : 14));
  subtitle->setObjectName(QStringLiteral("startSubtitle"));
  setTone(subtitle, QStringLiteral("muted"));
  if (wide) {
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(20);
    h->addWidget(new AppLogo(84, header), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    texts->addStretch();
    texts->addWidget(title);
    texts->addWidget(subtitle);
    texts->addStretch();
    h->addLayout(texts, 1);
  } else {
    auto* v = new QVBoxLayout(header);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(new AppLogo(64, header), 0, Qt::AlignHCenter);
    v->addSpacing(10);
    title->setAlignment(Qt::AlignCenter);
    subtitle->setAlignment(Qt::AlignCenter);
    v->addWidget(title);
    v->addSpacing(4);
    v->addWidget(subtitle);
  }
  return header;
}

// Both forms fill the same kind of tiles and differ only in the layout, which is why it is held as
// a plain QLayout. The caller leaves this out when stores_ is empty.
QWidget* StartScreen::buildStoreList(bool wide, QWidget* parent) {
  auto* list = new QWidget(parent);
  list->setObjectName(QStringLiteral("localStoreList"));
  const StartScreenServices& services = services_;
  const QStringList subtitles = storeSubtitles(stores_, services.isLinked);
  QLayout* layout;
  if (wide) {
    layout = new FlowLayout(list, 12, 12, true);
  } else {
    auto* v = new QVBoxLayout(list);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    layout = v;
  }
  for (int i = 0; i < stores_.size(); ++i) {
    const StartStoreEntry& e = stores_.at(i);
    // A missing name and an empty one both fall back to the translated text for an unnamed store.
    const QString name = e.storeName && !e.storeName->isEmpty() ? *e.storeName : translate("unnamedStore");
    auto* tile = new OptionTile(icons::storefront, name, subtitles.at(i), list);
    tile->setProperty("storeId", e.storeId);
    if (wide) tile->setFixedWidth(340);
    // The id is captured by value, so the handler does not depend on the entry in stores_.
    const QString id = e.storeId;
    connect(tile, &OptionTile::tapped, this, [this, id] {
      if (services_.openStore) services_.openStore(id);
    });
    layout->addWidget(tile);
  }
  return list;
}

// Returns null when no notice is stored, which rebuild() checks. Otherwise the card is a child of
// the content and goes away with it.
QWidget* StartScreen::buildRemovedNotice(QWidget* parent) {
  if (!removedNotice_) return nullptr;
  auto* card = new QFrame(parent);
  card->setObjectName(QStringLiteral("removedNotice"));
  auto* h = new QHBoxLayout(card);
  h->setContentsMargins(14, 12, 8, 12);
  h->setSpacing(12);
  auto* info = new IconView(icons::info, 22, card);
  info->setColor(authColors::tertiary);
  h->addWidget(info, 0, Qt::AlignTop);
  const QString name = removedNotice_->isEmpty() ? translate("unnamedStore") : *removedNotice_;
  auto* text = label(translate("linkedStoreRemovedNotice").replace(QStringLiteral("{name}"), name), card);
  text->setObjectName(QStringLiteral("removedNoticeText"));
  h->addWidget(text, 1);
  auto* close = new QToolButton(card);
  close->setObjectName(QStringLiteral("removedNoticeClose"));
  close->setProperty("role", QStringLiteral("iconButton"));
  close->setIcon(appIcon(icons::close, Qt::white, 20));
  close->setToolTip(translate("close"));
  h->addWidget(close, 0, Qt::AlignTop);
  connect(close, &QToolButton::clicked, this, [this, card] {
    // The preference is removed first, then the kept value, and then the page is rebuilt in its
    // present form. If removing fails, that is logged and the notice still goes from this screen,
    // but a screen built later finds the key again.
    const Result<Unit> removed = scope_.preferences().remove(kDeletedNoticeKey);
    if (removed.isFailure())
      writeLog(LogLevel::warning, QStringLiteral("StartScreen: %1").arg(removed.error().toString()));
    removedNotice_.reset();
    rebuild(wide_);
    Q_UNUSED(card);
  });
  return card;
}

// Shared by both forms. The compact card leaves the feature chips out, and the button text depends
// on whether this device already has stores.
ModeCardSpec StartScreen::standaloneSpec(bool compact) const {
  ModeCardSpec s;
  s.icon = icons::storefront;
  s.title = translate("standaloneMode");
  s.description = translate("standaloneModeDesc");
  s.actionLabel = stores_.isEmpty() ? translate("startStandalone") : translate("createNewStore");
  // Captures a copy of the callback instead of this, so the spec can be used independently of the
  // screen.
  s.onAction = [start = services_.startStandalone] {
    if (start) start();
  };
  s.highlighted = true;
  s.compact = compact;
  if (!compact) {
    s.features = {{icons::pointOfSale, translate("featurePos")},
                  {icons::inventory2, translate("featureInventory")},
                  {icons::wifiOff, translate("featureOffline")}};
  }
  return s;
}

// Does nothing in a scope without a router.
void StartScreen::pushRoute(const QString& location) {
  if (scope_.hasRouter()) scope_.router().push(location);
}

// The link and cloud specs keep the default flags, so only the standalone card is highlighted and
// all three are full size.
QWidget* StartScreen::buildModeRow(QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("modeCardRow"));
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(16);
  ModeCardSpec link;
  link.icon = icons::desktop;
  link.title = link.actionLabel = translate("linkToPc");
  link.description = translate("linkToPcDesc");
  link.onAction = [this] { pushRoute(QStringLiteral("/start/connect-pc")); };
  ModeCardSpec cloud;
  cloud.icon = icons::cloud;
  cloud.title = cloud.actionLabel = translate("cloudMode");
  cloud.description = translate("cloudModeDesc");
  cloud.onAction = [this] { pushRoute(QStringLiteral("/sign-in")); };
  for (const ModeCardSpec& spec : {standaloneSpec(false), link, cloud}) {
    auto* card = new ModeCard(spec, row);
    card->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);  // equal shares
    // The ignored width hint and the equal stretch give the cards the same width whatever their
    // texts. In content 1080 wide, the margins of 32 leave 1016, two gaps of 16 leave 984, and
    // each card gets 328.
    h->addWidget(card, 1);
  }
  return row;
}

// Offers the same three choices as buildModeRow() and pushes the same routes, so a changed route
// has to be changed in both.
QWidget* StartScreen::buildModeColumn(QWidget* parent) {
  auto* column = new QWidget(parent);
  column->setObjectName(QStringLiteral("modeCardColumn"));
  auto* v = new QVBoxLayout(column);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  v->addWidget(new ModeCard(standaloneSpec(true), column));
  v->addSpacing(14);
  v->addWidget(new SectionLabel(translate("otherOptions"), column));
  v->addSpacing(10);
  auto* link = new OptionTile(icons::desktop, translate("linkToPc"), translate("linkToPcDesc"), column);
  link->setProperty("action", QStringLiteral("linkToPc"));
  connect(link, &OptionTile::tapped, this, [this] { pushRoute(QStringLiteral("/start/connect-pc")); });
  v->addWidget(link);
  v->addSpacing(8);
  auto* cloud = new OptionTile(icons::cloud, translate("cloudMode"), translate("cloudModeDesc"), column);
  cloud->setProperty("action", QStringLiteral("cloudMode"));
  connect(cloud, &OptionTile::tapped, this, [this] { pushRoute(QStringLiteral("/sign-in")); });
  v->addWidget(cloud);
  return column;
}

}  // namespace pos
