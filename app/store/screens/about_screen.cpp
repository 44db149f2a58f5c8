/*
 * Lays out the about page from top to bottom in one centred column and runs the update check on
 * demand. The constructor builds the widgets that the given views allow; the version label starts
 * empty and is filled by a zero timer once the event loop runs. A click on the check button goes
 * through checkNow(), which locks the button until the checker's callback releases it and reports
 * the result in a snack bar.
 */
#include "store/screens/about_screen.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "shell/app_flags.h"
#include "shell/feedback/user_feedback.h"
#include "shell/i18n/translate.h"
#include "shell/router/app_router.h"
#include "shell/router/router_back.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/brand.h"
#include "shell/widgets/labels.h"
#include "shell/widgets/layout_tools.h"
#include "shell/widgets/theme_access.h"
#include "store/update_checker.h"

namespace pos {
namespace {

constexpr int kLogoSize = 120;
constexpr int kTextWidth = 460;
constexpr int kCardBottom = 18;
const QString kProductName = QStringLiteral("VYK POS");
const QString kMakerName = QStringLiteral("VYK");

}  // namespace

AboutScreen::AboutScreen(UpdateViews views, QWidget* parent) : QWidget(parent), views_(std::move(views)) {
  setObjectName(QStringLiteral("aboutScreen"));
  // A page opened from the settings, with the way back like its neighbours.
  QWidget* body = titledScrollPage(this, translate(QStringLiteral("about")), 0, QMargins(16, 24, 16, 24), [this] {
    // The router is looked up when the way back is used, not while the page is being built;
    // without one nothing happens.
    if (AppRouter* router = AppRouter::of(this)) routerBackAction(router, QStringLiteral("/account"))();
  });
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(12);
  col->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  col->addWidget(new AppLogo(kLogoSize, body), 0, Qt::AlignHCenter);
  col->addWidget(makeLabel(kProductName, FontSize::titleLarge, QFont::Bold, {}, body), 0, Qt::AlignHCenter);
  versionLabel_ = makeLabel(QString(), FontSize::body, QFont::Bold, activeTheme().scheme.onSurfaceVariant, body);
  versionLabel_->setObjectName(QStringLiteral("aboutVersion"));
  col->addWidget(versionLabel_, 0, Qt::AlignHCenter);
  // A test can pass its own answer in the views; isOutsideTests() is asked only when it has not.
  const bool outsideTests = views_.outsideTests ? views_.outsideTests() : isOutsideTests();
  if (outsideTests && views_.checker) {
    check_ = textButton(translate(QStringLiteral("updateCheck")), activeTheme().scheme.primary, body);
    check_->setObjectName(QStringLiteral("updateCheck"));
    check_->setLeadingGlyph(icons::refresh);
    fitButtonToLabel(check_);
    connect(check_, &AppButton::clicked, this, &AboutScreen::checkNow);
    col->addWidget(check_, 0, Qt::AlignHCenter);
  }
  // The card needs only a checker, so it can be there while the button is not.
  if (views_.checker) {
    auto* card = new UpdateCard(views_, kCardBottom, body);
    card->setMaximumWidth(kTextWidth);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Stretches rather than an alignment, so the card's wrapped texts get their height.
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    // Of 102 shares the card claims 100, until it reaches its maximum width of 460. What is left
    // over goes in equal parts to the two stretches, which keeps the card centred.
    row->addWidget(card, 100);
    row->addStretch(1);
    col->addLayout(row);
  }
  for (const char* key : {"aboutDescription", "aboutDetails"}) {
    auto* text = roleLabel(translate(QString::fromLatin1(key)), {}, body);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setMaximumWidth(kTextWidth);
    text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // As the card above: stretches give the sentence its width, so it wraps whole.
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    row->addWidget(text, 100);
    row->addStretch(1);
    col->addLayout(row);
  }
  auto* maker = new QWidget(body);
  auto* makerRow = new QHBoxLayout(maker);
  makerRow->setContentsMargins(0, 0, 0, 0);
  makerRow->setSpacing(4);
  makerRow->addWidget(makeLabel(translate(QStringLiteral("developedWith")), FontSize::body, QFont::Normal, {}, maker));
  makerRow->addWidget(makeLabel(kMakerName, FontSize::body, QFont::Bold, {}, maker));
  col->addWidget(maker, 0, Qt::AlignHCenter);
  auto* licences = textButton(translate(QStringLiteral("openSourceLicenses")), activeTheme().scheme.primary, body);
  licences->setObjectName(QStringLiteral("openSourceLicenses"));
  licences->setLeadingGlyph(icons::document);
  fitButtonToLabel(licences);
  // The toolkit's own page names the licences it is used under.
  connect(licences, &AppButton::clicked, this, [] { QApplication::aboutQt(); });
  col->addWidget(licences, 0, Qt::AlignHCenter);
  col->addStretch(1);
  // The version is read after the first frame.
  QTimer::singleShot(0, this, [this] {
    // The timer has this screen as its context, so the call is dropped if the screen is deleted
    // first.
    version_ = appVersionText();
    versionLabel_->setText(translate(QStringLiteral("version")) + QLatin1Char(' ') + version_);
  });
}

// The constructor makes the button only when there is a checker, so the test of check_ also covers
// the use of views_.checker below. The busy test keeps a second check from starting while one is
// running.
void AboutScreen::checkNow() {
  if (!check_ || check_->isBusy()) return;
  check_->setBusy(true);
  check_->setEnabled(false);
  // The answer may come after the page has been left, so the callback holds a guarded pointer and
  // does nothing once the screen is gone.
  QPointer<AboutScreen> self(this);
  views_.checker->check([self](const std::optional<UpdateStatus>& status) {
    if (!self) return;
    self->check_->setBusy(false);
    self->check_->setEnabled(true);
    // No status means the check failed. A level other than none gets no message here, only the
    // released button.
    if (!status)
      showErrorSnackBar(translate(QStringLiteral("updateCheckFailed")));
    else if (status->level == UpdateLevel::none)
      showInfoSnackBar(translate(QStringLiteral("updateUpToDate")));
  });
}

}  // namespace pos
