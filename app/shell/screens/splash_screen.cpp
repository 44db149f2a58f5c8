/*
 * Shows the brand, a welcome line and loading dots in a centred column over a decorative backdrop.
 * The column sits in a scroll area that fills the page through a layout, while the backdrop stays
 * outside that layout and is sized by hand in resizeEvent(). Everything is built once in the
 * constructor.
 */
#include "shell/screens/splash_screen.h"

#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include "shell/i18n/translate.h"
#include "shell/screens/auth_frame.h"
#include "shell/widgets/brand.h"
#include "shell/widgets/theme_access.h"

namespace pos {

SplashScreen::SplashScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("splashScreen"));
  applyAuthScreenTheme(this);
  setStyleSheet(QStringLiteral("QWidget#splashScreen { background: %1; }").arg(authColors::page.name()));
  backdrop_ = new AuthBackdrop(this);

  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  // Lets the canvas grow with the viewport, so the two stretches can centre the column vertically.
  // When the window is too low for the content, the page scrolls instead of squeezing it.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* canvas = new QWidget(scroll);
  auto* outer = new QVBoxLayout(canvas);
  outer->setContentsMargins(36, 36, 36, 36);
  outer->addStretch(1);
  auto* column = new QWidget(canvas);
  column->setObjectName(QStringLiteral("splashColumn"));
  // With the canvas margins of 36 on each side, the column reaches its full width from a viewport
  // of 432 pixels.
  column->setMaximumWidth(360);
  auto* v = new QVBoxLayout(column);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  v->addWidget(new AppLogo(150, column), 0, Qt::AlignHCenter);
  v->addSpacing(27);
  wordmark_ = new BrandWordmark(column);
  v->addWidget(wordmark_);
  v->addSpacing(27);
  // The application's language may not exist yet: English until it does.
  auto* welcome =
      new QLabel(translateWithRootContext(QStringLiteral("welcomeTo"), QStringLiteral("Welcome to")), column);
  welcome->setObjectName(QStringLiteral("welcomeLabel"));
  welcome->setAlignment(Qt::AlignCenter);
  welcome->setStyleSheet(QStringLiteral("color: white; font-weight: 600; font-size: 16px;"));
  v->addWidget(welcome);
  v->addSpacing(4);
  auto* name = new QLabel(QStringLiteral("VYK POS"), column);
  name->setAlignment(Qt::AlignCenter);
  // Keeps the brand name left to right in a right-to-left interface too.
  name->setLayoutDirection(Qt::LeftToRight);
  name->setStyleSheet(QStringLiteral("color: %1; font-weight: 800; font-size: 18px;").arg(authColors::accent.name()));
  v->addWidget(name);
  v->addSpacing(18);
  auto* bar = new QFrame(column);
  bar->setFixedSize(56, 3);
  bar->setStyleSheet(QStringLiteral("background: %1; border-radius: 1px;").arg(authColors::accent.name()));
  v->addWidget(bar, 0, Qt::AlignHCenter);
  v->addSpacing(45);
  v->addWidget(new LoadingDots(column), 0, Qt::AlignHCenter);
  outer->addWidget(column, 0, Qt::AlignHCenter);
  outer->addStretch(1);
  scroll->setWidget(canvas);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scroll);
  backdrop_->lower();
}

void SplashScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // No layout manages the backdrop, so without this line it would not follow the page's size.
  backdrop_->setGeometry(rect());
  // Keeps the backdrop beneath its siblings, so it cannot cover the scroll area.
  backdrop_->lower();
}

}  // namespace pos
