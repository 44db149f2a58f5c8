/*
 * Builds a small static page: a back arrow in a top bar and, centred under it, a lock, a title, a
 * hint and a button. The arrow and the button both run back(), which alone decides where the
 * router goes next. Texts, colours and the arrow's direction are read once, in the constructor.
 */
#include "users/screens/no_permission_screen.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "shell/i18n/translate.h"
#include "shell/router/app_router.h"
#include "shell/widgets/app_icons.h"

namespace pos {

NoPermissionScreen::NoPermissionScreen(AppRouter* router, QWidget* parent) : QWidget(parent), router_(router) {
  setObjectName(QStringLiteral("noPermissionScreen"));
  const QColor text = palette().color(QPalette::WindowText);
  QColor muted = text;
  // The lock is drawn in the palette's own text colour at 55% opacity, so it stays readable on
  // light and dark themes.
  muted.setAlphaF(0.55);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(8, 8, 8, 8);
  auto* bar = new QHBoxLayout;
  auto* backIcon = new QToolButton(this);
  backIcon->setObjectName(QStringLiteral("appBarBack"));
  backIcon->setAutoRaise(true);
  backIcon->setIconSize(QSize(24, 24));
  const bool rtl = QGuiApplication::layoutDirection() == Qt::RightToLeft;
  // The back arrow points toward the start edge in both directions.
  backIcon->setIcon(
      QIcon(iconPixmap(icons::arrowBack, 24, text, 2.0).transformed(QTransform().scale(rtl ? -1 : 1, 1))));
  backIcon->setToolTip(translate(QStringLiteral("back")));
  connect(backIcon, &QToolButton::clicked, this, &NoPermissionScreen::back);
  bar->addWidget(backIcon);
  bar->addStretch(1);
  col->addLayout(bar);
  // This stretch and the one added last have the same factor, so they share the spare height
  // equally and keep the block in the middle.
  col->addStretch(1);
  auto* lock = new QLabel(this);
  lock->setPixmap(iconPixmap(icons::lock, 56, muted, lock->devicePixelRatioF()));
  lock->setAlignment(Qt::AlignCenter);
  col->addWidget(lock);
  auto* title = new QLabel(translate(QStringLiteral("noPermission")), this);
  title->setObjectName(QStringLiteral("noPermissionTitle"));
  title->setProperty("role", "title");
  title->setAlignment(Qt::AlignCenter);
  title->setWordWrap(true);
  col->addWidget(title);
  auto* hint = new QLabel(translate(QStringLiteral("noPermissionHint")), this);
  hint->setAlignment(Qt::AlignCenter);
  hint->setWordWrap(true);
  col->addWidget(hint);
  auto* button = new QPushButton(translate(QStringLiteral("back")), this);
  button->setObjectName(QStringLiteral("noPermissionBack"));
  button->setProperty("role", "primary");
  connect(button, &QPushButton::clicked, this, &NoPermissionScreen::back);
  col->addSpacing(8);
  col->addWidget(button, 0, Qt::AlignHCenter);
  col->addStretch(1);
}

void NoPermissionScreen::back() {
  // Without a router both back controls do nothing.
  if (!router_) return;
  // When this is the first page there is nothing to pop, so the user is sent to "/home" instead.
  if (router_->canPop())
    router_->pop();
  else
    router_->go(QStringLiteral("/home"));
}

}  // namespace pos
