/*
 * Builds the shell's simple pages: the error panel and page, the placeholder, a basic start page
 * and the startup error. The helpers at the top supply centred labels and the brand block that the
 * constructors assemble. Texts are looked up once, during construction, and nothing here
 * translates them again later. The error page and the placeholder do not navigate themselves but
 * call a function handed in by their creator, while the start page changes the language directly
 * through the application scope.
 */
#include "shell/screens/shell_screens.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "shell/i18n/language_notifier.h"
#include "shell/i18n/translate.h"
#include "shell/scope/app_scope.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/brand.h"
#include "shell/widgets/theme_access.h"

namespace pos {
namespace {

// English until the application's language exists (the panel may show first).
QString textOr(const char* key, const char* english) {
  return translateWithRootContext(QString::fromLatin1(key), QString::fromUtf8(english));
}

constexpr int kPlaceholderIconSize = 72;

// Wraps long text, so a lengthy translation grows in height instead of widening the page. A null
// role leaves the "role" property unset.
QLabel* centredLabel(const QString& text, QWidget* parent, const char* role = nullptr) {
  auto* label = new QLabel(text, parent);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  if (role) label->setProperty("role", QString::fromLatin1(role));
  return label;
}

QWidget* brandWordmark(QWidget* parent) {
  auto* label = new QLabel(parent);
  // One label carries two colours, which needs rich text; the format is set explicitly so that it
  // does not depend on Qt's detection.
  label->setTextFormat(Qt::RichText);
  label->setText(QStringLiteral("<span style='color:white;font-weight:900'>VYK </span>"
                                "<span style='color:%1;font-weight:900'>POS</span>")
                     .arg(authColors::accent.name()));
  QFont f = label->font();
  f.setPointSize(28);
  f.setWeight(QFont::Black);
  label->setFont(f);
  label->setAlignment(Qt::AlignCenter);
  label->setLayoutDirection(Qt::LeftToRight);  // the brand always reads left to right
  return label;
}

QWidget* brandColumn(QWidget* page, bool withDots) {
  auto* column = new QWidget(page);
  // The limit includes the margins: 360 - 2 * 36 leaves at most 288 for the content.
  column->setMaximumWidth(360);
  auto* v = new QVBoxLayout(column);
  v->setContentsMargins(36, 36, 36, 36);
  v->setSpacing(0);
  v->addWidget(brandWordmark(column));
  v->addSpacing(27);
  auto* welcome = centredLabel(textOr("welcomeTo", "Welcome to"), column);
  welcome->setStyleSheet(QStringLiteral("color:white;font-weight:600;font-size:16px;"));
  welcome->setObjectName(QStringLiteral("welcomeLabel"));
  v->addWidget(welcome);
  auto* name = centredLabel(QStringLiteral("VYK POS"), column);
  name->setStyleSheet(QStringLiteral("color:%1;font-weight:800;font-size:18px;").arg(authColors::accent.name()));
  v->addWidget(name);
  v->addSpacing(18);
  auto* bar = new QFrame(column);
  bar->setFixedSize(56, 3);
  bar->setStyleSheet(QStringLiteral("background:%1;border-radius:2px;").arg(authColors::accent.name()));
  v->addWidget(bar, 0, Qt::AlignHCenter);
  if (withDots) {
    v->addSpacing(45);
    v->addWidget(new LoadingDots(column), 0, Qt::AlignHCenter);
  }
  return column;
}

// Colours the page through a rule that selects it by object name, so the children keep their own
// background. The name must therefore stay "brandPage" after this call. A plain QWidget subclass
// paints a style sheet background only with WA_StyledBackground set.
void darkPage(QWidget* page) {
  page->setObjectName(QStringLiteral("brandPage"));
  page->setAttribute(Qt::WA_StyledBackground, true);
  page->setStyleSheet(QStringLiteral("QWidget#brandPage { background:%1; }").arg(authColors::page.name()));
}

}  // namespace

// The compact form is a single line of text and returns before the size limit, so it can take
// whatever width its place offers. Both forms use textOr(), since a panel may be needed before
// there is a language to translate into.
ErrorPanel::ErrorPanel(bool compact, QWidget* parent) : QWidget(parent) {
  auto* v = new QVBoxLayout(this);
  v->setAlignment(Qt::AlignCenter);
  if (compact) {
    v->addWidget(centredLabel(textOr("somethingWentWrong", "Something went wrong!"), this));
    return;
  }
  setMaximumSize(250, 300);
  auto* icon = new QLabel(this);
  // The icon comes from the widget style, so showing an error does not depend on the application's
  // own icons.
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(60, 60));
  icon->setAlignment(Qt::AlignCenter);
  v->addWidget(icon);
  auto* oops = centredLabel(textOr("oops", "Oops!"), this, "error");
  QFont f = oops->font();
  f.setBold(true);
  oops->setFont(f);
  v->addWidget(oops);
  v->addWidget(
      centredLabel(textOr("somethingWentWrongTryLater", "Something went wrong.\nPlease try again later."), this));
}

ErrorScreen::ErrorScreen(std::function<void()> backToHome, const ErrorScreenParam& param, QWidget* parent)
    : QWidget(parent), param_(param) {
  auto* v = new QVBoxLayout(this);
  // This stretch and the one at the end share the spare height equally and keep the panel and
  // button in the middle.
  v->addStretch();
  v->addWidget(new ErrorPanel(false, this), 0, Qt::AlignHCenter);
  v->addSpacing(18);
  auto* back = new QPushButton(translate(QStringLiteral("backToHome")), this);
  back->setObjectName(QStringLiteral("backToHome"));
  // The callback is moved into the lambda and lives as long as the connection. It is tested before
  // the call because calling an empty std::function throws.
  connect(back, &QPushButton::clicked, this, [backToHome = std::move(backToHome)] {
    if (backToHome) backToHome();
  });
  v->addWidget(back, 0, Qt::AlignHCenter);
  v->addStretch();
}

// Delegates to the private constructor with the dashboard icon and no page heading. The location
// appears only as the tooltip of the page.
PlaceholderScreen::PlaceholderScreen(const QString& title, const QString& location, std::function<void()> leave,
                                     QWidget* parent)
    : PlaceholderScreen(title, icons::dashboard, false, std::move(leave), parent) {
  setObjectName(QStringLiteral("placeholderScreen"));
  setToolTip(location);
}

// Passes nullptr as leave, which becomes an empty function, so a section page has no back button.
// The page belongs to parent; without one the caller has to delete it.
PlaceholderScreen* PlaceholderScreen::forSection(const QString& path, const QString& title, char16_t icon,
                                                 QWidget* parent) {
  auto* page = new PlaceholderScreen(title, icon, true, nullptr, parent);
  page->setObjectName(QStringLiteral("sectionPlaceholder"));
  page->setProperty("path", path);
  return page;
}

// Common base of both kinds of placeholder. With pageTitle the title appears twice: as a heading
// at the top and again under the icon.
PlaceholderScreen::PlaceholderScreen(const QString& title, char16_t icon, bool pageTitle, std::function<void()> leave,
                                     QWidget* parent)
    : QWidget(parent), title_(title) {
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(28, 22, 28, 22);
  v->setSpacing(0);
  if (pageTitle) {
    auto* header = new QLabel(title, this);
    header->setObjectName(QStringLiteral("sectionTitle"));
    header->setProperty("role", QStringLiteral("pageTitle"));
    v->addWidget(header);
  }
  // Stretch 1 here against 2 at the end puts the block above the middle: of 300 spare pixels, 100
  // go above it and 200 below.
  v->addStretch(1);
  auto* iconView = new IconView(icon, kPlaceholderIconSize, this);
  setTone(iconView, QStringLiteral("faint"));
  v->addWidget(iconView, 0, Qt::AlignHCenter);
  v->addSpacing(14);
  v->addWidget(centredLabel(title, this, "sectionTitle"));
  v->addSpacing(6);
  auto* soon = centredLabel(translate(QStringLiteral("comingSoon")), this);
  soon->setObjectName(QStringLiteral("comingSoon"));
  setTone(soon, QStringLiteral("muted"));
  v->addWidget(soon);
  // An empty function means there is nowhere to go back to, so no button is made. The test has to
  // come before leave is moved into the connection.
  if (leave) {
    // A page that is not built yet must never be a dead end.
    v->addSpacing(18);
    auto* back = outlinedButton(translate(QStringLiteral("back")), 0, ButtonSize::regular, this);
    back->setObjectName(QStringLiteral("placeholderBack"));
    connect(back, &QAbstractButton::clicked, this, std::move(leave));
    v->addWidget(back, 0, Qt::AlignHCenter);
  }
  v->addStretch(2);
}

// scope may be null: the list is then filled and shown, but picking an entry changes nothing.
BasicStartScreen::BasicStartScreen(AppScope* scope, QWidget* parent) : QWidget(parent) {
  darkPage(this);
  // Has to match the name in the style rule set by darkPage(), or the page loses its background.
  setObjectName(QStringLiteral("brandPage"));
  auto* v = new QVBoxLayout(this);
  auto* top = new QHBoxLayout();
  top->addStretch();
  auto* languages = new QComboBox(this);
  languages->setObjectName(QStringLiteral("languageSwitch"));
  languages->setToolTip(translate(QStringLiteral("language")));
  // The code travels with each entry as item data, so selection and lookup do not depend on the
  // displayed names.
  for (const LanguageEntry& e : languageEntries()) languages->addItem(e.displayName, e.languageCode);
  if (scope) {
    // findData() gives -1 for a code that is not in the list, which leaves the box without a
    // selection.
    languages->setCurrentIndex(languages->findData(scope->language().languageCode()));
    // The scope may be destroyed while the page still exists; the handler then does nothing.
    QPointer<AppScope> target(scope);
    // activated() is emitted for a choice by the user, not for setCurrentIndex(), so preselecting
    // the language does not store it again.
    connect(languages, &QComboBox::activated, this, [languages, target](int index) {
      if (target) target->language().setLanguageCode(languages->itemData(index).toString());
    });
  }
  top->addWidget(languages);
  v->addLayout(top);
  v->addStretch();
  v->addWidget(brandColumn(this, false), 0, Qt::AlignHCenter);
  auto* hint = centredLabel(translate(QStringLiteral("welcomeMessage")), this);
  hint->setObjectName(QStringLiteral("welcomeMessage"));
  // HexArgb keeps the alpha in the colour's name; the default format would drop it and give opaque
  // white.
  hint->setStyleSheet(QStringLiteral("color:%1;").arg(withOpacity(Qt::white, 0.8).name(QColor::HexArgb)));
  v->addSpacing(18);
  v->addWidget(hint);
  v->addStretch();
}

StartupErrorScreen::StartupErrorScreen(const QString& error, QWidget* parent) : QWidget(parent) {
  auto* v = new QVBoxLayout(this);
  label_ = centredLabel(translate(QStringLiteral("startupError")) + QLatin1Char('\n') + error, this);
  label_->setObjectName(QStringLiteral("startupError"));
  // Lets the user select the error text with the mouse and copy it.
  label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  v->addWidget(label_);
}

// Returns the whole label: the translated heading, a line break and the error.
QString StartupErrorScreen::text() const { return label_->text(); }

}  // namespace pos
