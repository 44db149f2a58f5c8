/*
 * Shows a centred page, at most 460 pixels wide, with an icon, a title, a hint naming two versions
 * and an UpdateCard. The constructor builds the widgets once; after that only the hint text
 * changes here, through refresh(), which runs on each statusChanged of the checker. The card gets
 * a copy of the same UpdateViews, so both read one checker. Without a checker the page still
 * builds and simply never refreshes again.
 */
#include "store/screens/update_required_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "shell/i18n/translate.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/labels.h"
#include "shell/widgets/theme_access.h"
#include "store/update_checker.h"

namespace pos {
namespace {

constexpr int kColumnWidth = 460;
constexpr int kBigIcon = 64;

}  // namespace

UpdateRequiredScreen::UpdateRequiredScreen(UpdateViews views, QWidget* parent)
    : QWidget(parent), views_(std::move(views)) {
  setObjectName(QStringLiteral("updateRequiredScreen"));
  const auto& scheme = activeTheme().scheme;
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  outer->addWidget(scroll);
  auto* body = new QWidget(scroll);
  auto* centre = new QVBoxLayout(body);
  centre->setContentsMargins(16, 24, 16, 24);
  centre->addStretch(1);
  auto* column = new QWidget(body);
  // The cap works with the stretches around the column: on a body with 968 pixels between its
  // margins the column stops at 460 and the two sides share the other 508, while on a narrow one
  // it takes nearly the full width.
  column->setMaximumWidth(kColumnWidth);
  column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* col = new QVBoxLayout(column);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(16);
  col->addWidget(iconLabel(icons::systemUpdate, kBigIcon, scheme.error, column), 0, Qt::AlignHCenter);
  auto* title = makeLabel(translate(QStringLiteral("updateRequiredTitle")), FontSize::headlineSmall, QFont::Bold,
                          scheme.onSurface, column);
  title->setObjectName(QStringLiteral("updateRequiredTitle"));
  title->setAlignment(Qt::AlignCenter);
  col->addWidget(title);
  hint_ = makeLabel(QString(), FontSize::body, QFont::Normal, scheme.onSurfaceVariant, column);
  hint_->setObjectName(QStringLiteral("updateRequiredHint"));
  hint_->setAlignment(Qt::AlignCenter);
  hint_->setWordWrap(true);
  col->addWidget(hint_);
  card_ = new UpdateCard(views_, 0, column);
  col->addWidget(card_);
  // Stretches rather than an alignment: an aligned widget gets its size hint,
  // which leaves the wrapped texts of the card no room.
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  row->addWidget(column, 100);
  row->addStretch(1);
  centre->addLayout(row);
  centre->addStretch(1);
  scroll->setWidget(body);
  if (views_.checker) connect(views_.checker, &UpdateChecker::statusChanged, this, &UpdateRequiredScreen::refresh);
  // The signal only reports later changes, so the hint needs this first fill; it comes last
  // because refresh() writes to hint_.
  refresh();
}

QString UpdateRequiredScreen::hintText() const { return hint_->text(); }

void UpdateRequiredScreen::refresh() {
  // With no checker a default status stands in, and a version or manifest that is not there shows
  // as "-", so the placeholders never reach the screen.
  const UpdateStatus status = views_.checker ? views_.checker->status() : UpdateStatus{};
  const QString current = status.current ? status.current->text() : QStringLiteral("-");
  const QString latest = status.manifest ? status.manifest->latest.text() : QStringLiteral("-");
  hint_->setText(translate(QStringLiteral("updateRequiredHint"))
                     .replace(QStringLiteral("{current}"), current)
                     .replace(QStringLiteral("{latest}"), latest));
}

}  // namespace pos
