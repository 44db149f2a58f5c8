#include "store/screens/account_hub_screen.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QResizeEvent>
#include <QScrollArea>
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

constexpr int kMaxColumnWidth = 980;
constexpr int kBlockGap = 18;
constexpr int kTileGap = 10;
constexpr int kTileBadge = 44;
constexpr int kRowBadge = 38;
constexpr int kRowMinHeight = 60;

// An icon on a rounded square tinted with the primary colour.
QLabel* iconBadge(char16_t glyph, int size, QWidget* parent) {
  const QColor primary = activeTheme().scheme.primary;
  auto* badge = iconLabel(glyph, int(size * 0.52), primary, parent);
  badge->setFixedSize(size, size);
  badge->setAlignment(Qt::AlignCenter);
  const QColor tint = withOpacity(primary, 0.13);
  badge->setStyleSheet(
      QStringLiteral("background:%1;border-radius:%2px;").arg(tint.name(QColor::HexArgb)).arg(int(size / 3.2)));
  return badge;
}

}  // namespace

AccountHubScreen::AccountHubScreen(AccountHubEnv env, QWidget* parent) : QWidget(parent), env_(std::move(env)) {
  setObjectName(QStringLiteral("accountHub"));
  const SessionState& state = env_.session->state();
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
  const Quick quick[] = {
      {"quickStoreTile", icons::store, "quickStore", "accountAndStoreHint", "/account/profile", false, true},
      {"quickPrinterTile", icons::print, "quickPrinter", "printerSettingsHint", "/account/printer-settings", false,
       true},
      {"quickFilesTile", icons::document, "quickFiles", "productFileManagementHint", "/account/product-file-management",
       true, state.hasPermission(LocalPermission::manageProducts)},
      {"quickStoreSettingsTile", icons::people, "quickStoreSettings", "storeSettingsHint", "/account/store-settings",
       true, state.mode != AppMode::none},
  };
  auto* tilesHolder = new QWidget(column_);
  tiles_ = new QGridLayout(tilesHolder);
  tiles_->setContentsMargins(0, 0, 0, 0);
  tiles_->setSpacing(kTileGap);
  for (const Quick& q : quick) {
    const QString route = QString::fromLatin1(q.route);
    if (!q.shown || !exists(route)) continue;
    tileWidgets_.append(quickTile(QString::fromLatin1(q.name), q.glyph, QString::fromLatin1(q.title),
                                  QString::fromLatin1(q.hint), route, q.onTop, tilesHolder));
  }
  col->addWidget(tilesHolder);

  // Further settings.
  auto* sectionsHolder = new QWidget(column_);
  sections_ = new QBoxLayout(QBoxLayout::TopToBottom, sectionsHolder);
  sections_->setContentsMargins(0, 0, 0, 0);
  sections_->setSpacing(kBlockGap);
  AppRouter* router = env_.router;
  const bool categories =
      state.hasPermission(LocalPermission::manageProducts) && exists(QStringLiteral("/account/catalog-settings"));
  const bool sellerPrices = env_.openSellerPrices && state.isLocalMode() && state.isOwner();
  const bool about = exists(QStringLiteral("/account/about"));
  if (categories || sellerPrices || about) {
    QFrame* card = section(QStringLiteral("moreSettings"), sectionsHolder);
    const auto addMore = [this, card](QWidget* row) {
      addSectionRow(card, row);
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
    QFrame* card = section(QStringLiteral("appearanceAndLanguage"), sectionsHolder);
    if (env_.theme) {
      ThemeNotifier* theme = env_.theme;
      auto* dark = new ToggleSwitch(card);
      dark->setObjectName(QStringLiteral("darkModeSwitch"));
      dark->setChecked(!theme->isLight());
      connect(dark, &QCheckBox::toggled, theme, [theme](bool on) { (void)theme->setBrightness(!on); });
      addSectionRow(card, hubRow(
                              QStringLiteral("darkModeRow"), theme->isLight() ? icons::flash : icons::autoAwesome,
                              translate(QStringLiteral("darkMode")), {}, dark, [dark] { dark->toggle(); }, card));
    }
    if (env_.language) {
      LanguageNotifier* language = env_.language;
      auto* choice = new QWidget(card);
      auto* h = new QHBoxLayout(choice);
      h->setContentsMargins(0, 0, 0, 0);
      h->setSpacing(4);
      const std::pair<const char*, QString> langs[] = {
          {"ar", QStringLiteral("العربية")}, {"fr", QStringLiteral("Français")}, {"en", QStringLiteral("English")}};
      for (const auto& [code, label] : langs) {
        const QString c = QString::fromLatin1(code);
        auto* b = language->languageCode() == c ? filledButton(label, 0, ButtonSize::compact, choice)
                                                : outlinedButton(label, 0, ButtonSize::compact, choice);
        b->setObjectName(QStringLiteral("language_") + c);
        // Switching rebuilds every page; do it after this click returns.
        connect(b, &AppButton::clicked, language, [language, c] {
          QMetaObject::invokeMethod(
              language, [language, c] { (void)language->setLanguageCode(c); }, Qt::QueuedConnection);
        });
        h->addWidget(b);
      }
      addSectionRow(card, hubRow(QStringLiteral("languageRow"), icons::language, translate(QStringLiteral("language")),
                                 {}, choice, {}, card));
    }
  }
  col->addWidget(sectionsHolder);

  auto* signOut = new SignOutButton(*env_.session, env_.router, column_);
  signOut->isCloudSyncing = env_.cloudSyncing;
  col->addWidget(signOut);
  col->addStretch(1);
  relayout(width());
}

QWidget* AccountHubScreen::quickTile(const QString& name, char16_t glyph, const QString& titleKey,
                                     const QString& hintKey, const QString& route, bool onTop, QWidget* parent) {
  auto* tile = AppButton::outlined(QString(), parent);
  tile->setObjectName(name);
  tile->setRadius(metrics::kRadiusCard);
  auto* content = new QWidget(tile);
  content->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* v = new QVBoxLayout(content);
  v->setContentsMargins(12, 12, 12, 12);
  v->setSpacing(8);
  v->addWidget(iconBadge(glyph, kTileBadge, content));
  auto* t = makeLabel(translate(titleKey), FontSize::emphasis, QFont::Bold, {}, content);
  t->setWordWrap(true);
  t->setMaximumHeight(t->fontMetrics().lineSpacing() * 2 + 4);
  v->addWidget(t);
  auto* hint = roleLabel(translate(hintKey), QStringLiteral("muted"), content);
  hint->setMaximumHeight(hint->fontMetrics().lineSpacing() * 4 + 4);
  v->addWidget(hint);
  v->addStretch(1);
  tile->setPadding(QMargins());
  tile->setLabelAlignment({});  // the content fills the tile
  tile->setChild(content);
  tile->setMinimumHeight(content->sizeHint().height());
  tile->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  AppRouter* router = env_.router;
  connect(tile, &AppButton::clicked, this, [router, route, onTop] {
    if (!router) return;
    if (onTop)
      router->push(route);
    else
      router->go(route);
  });
  return tile;
}

QWidget* AccountHubScreen::hubRow(const QString& name, char16_t glyph, const QString& title, const QString& subtitle,
                                  QWidget* trailing, std::function<void()> action, QWidget* parent) {
  QWidget* row = nullptr;
  if (action && !trailing) {
    auto* b = new AppButton(QString(), parent);
    b->setBackground(Qt::transparent);
    connect(b, &AppButton::clicked, this, [action] { action(); });
    row = b;
  } else {
    row = new QWidget(parent);
  }
  row->setObjectName(name);
  auto* content = action && !trailing ? new QWidget(row) : row;
  auto* h = new QHBoxLayout(content);
  h->setContentsMargins(12, 8, 12, 8);
  h->setSpacing(14);
  h->addWidget(iconBadge(glyph, kRowBadge, content));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(makeLabel(title, FontSize::body, QFont::Bold, {}, content));
  if (!subtitle.isEmpty()) texts->addWidget(roleLabel(subtitle, QStringLiteral("muted"), content));
  h->addLayout(texts, 1);
  if (trailing) {
    trailing->setParent(content);
    h->addWidget(trailing);
  } else if (action) {
    h->addWidget(iconLabel(isRightToLeft() ? icons::chevronLeft : icons::chevronRight, metrics::kIconRegular,
                           activeTheme().scheme.onSurfaceVariant, content));
  }
  if (content != row) {
    content->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* b = static_cast<AppButton*>(row);
    b->setPadding(QMargins());
    b->setLabelAlignment({});
    b->setChild(content);
  }
  row->setMinimumHeight(std::max(kRowMinHeight, content->sizeHint().height()));
  return row;
}

QFrame* AccountHubScreen::section(const QString& titleKey, QWidget* parent) {
  auto* holder = new QWidget(parent);
  auto* v = new QVBoxLayout(holder);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(8);
  v->addWidget(makeLabel(translate(titleKey), FontSize::subtitle, QFont::Bold, {}, holder));
  auto* card = new QFrame(holder);
  card->setProperty("role", QStringLiteral("panelCard"));
  auto* cv = new QVBoxLayout(card);
  cv->setContentsMargins(0, 4, 0, 4);
  cv->setSpacing(0);
  v->addWidget(card);
  sections_->addWidget(holder, 1, Qt::AlignTop);
  return card;
}

void AccountHubScreen::addSectionRow(QFrame* card, QWidget* row) {
  auto* cv = static_cast<QVBoxLayout*>(card->layout());
  if (cv->count() > 0) {
    QFrame* line = makeDivider(card);
    auto* indent = new QHBoxLayout;
    indent->setContentsMargins(64, 0, 0, 0);
    indent->addWidget(line);
    cv->addLayout(indent);
  }
  cv->addWidget(row);
}

void AccountHubScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout(event->size().width());
}

void AccountHubScreen::relayout(int width) {
  // The column's own width: the page less its margins, at most the column's cap.
  const int available = std::min(width - 32, kMaxColumnWidth);
  const bool wide = available >= kWideFrom;
  const int columns = wide ? 4 : 2;
  sections_->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  if (columns == columns_) return;
  columns_ = columns;
  for (QWidget* t : tileWidgets_) tiles_->removeWidget(t);
  for (int i = 0; i < tileWidgets_.size(); ++i) tiles_->addWidget(tileWidgets_[i], i / columns, i % columns);
  for (int c = 0; c < 4; ++c) tiles_->setColumnStretch(c, c < columns ? 1 : 0);
}

QStringList AccountHubScreen::quickTiles() const {
  QStringList names;
  for (QWidget* t : tileWidgets_) names << t->objectName();
  return names;
}

QStringList AccountHubScreen::moreRows() const { return moreRows_; }

bool AccountHubScreen::sectionsSideBySide() const { return sections_->direction() == QBoxLayout::LeftToRight; }

}  // namespace pos
