#include "store/screens/about_screen.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "shell/app_flags.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/brand.h"
#include "shell/widgets/labels.h"
#include "shell/widgets/theme_access.h"

namespace pos {
namespace {

constexpr int kLogoSize = 120;
constexpr int kTextWidth = 460;
const QString kProductName = QStringLiteral("VYK POS");
const QString kMakerName = QStringLiteral("VYK");

}  // namespace

AboutScreen::AboutScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("aboutScreen"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* title = roleLabel(translate(QStringLiteral("about")), QStringLiteral("heading"), this);
  title->setContentsMargins(16, 12, 16, 0);
  outer->addWidget(title);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  outer->addWidget(scroll, 1);
  auto* body = new QWidget(scroll);
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(16, 24, 16, 24);
  col->setSpacing(12);
  col->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  col->addWidget(new AppLogo(kLogoSize, body), 0, Qt::AlignHCenter);
  col->addWidget(makeLabel(kProductName, FontSize::titleLarge, QFont::Bold, {}, body), 0, Qt::AlignHCenter);
  versionLabel_ = makeLabel(QString(), FontSize::body, QFont::Bold, activeTheme().scheme.onSurfaceVariant, body);
  versionLabel_->setObjectName(QStringLiteral("aboutVersion"));
  col->addWidget(versionLabel_, 0, Qt::AlignHCenter);
  for (const char* key : {"aboutDescription", "aboutDetails"}) {
    auto* text = roleLabel(translate(QString::fromLatin1(key)), {}, body);
    text->setAlignment(Qt::AlignCenter);
    text->setMaximumWidth(kTextWidth);
    col->addWidget(text, 0, Qt::AlignHCenter);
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
  scroll->setWidget(body);
  // The version is read after the first frame.
  QTimer::singleShot(0, this, [this] {
    version_ = appVersionText();
    versionLabel_->setText(translate(QStringLiteral("version")) + QLatin1Char(' ') + version_);
  });
}

}  // namespace pos
