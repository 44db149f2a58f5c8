/*
 * Shows two switches as a view of CashCountSettings, which holds the real values. A click goes to
 * the settings, and both the changed signal and the end of a click lead to refresh, which redraws
 * the switches from the stored flags. The card keeps a reference to the settings, so they must
 * outlive it.
 */
#include "cash/screens/cash_count_switches_card.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "cash/screens/cash_screen_parts.h"
#include "shell/feedback/user_feedback.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/theme_access.h"
#include "shell/widgets/toggle_switch.h"
#include "users/cash_count_settings.h"

namespace pos {

namespace {

// Adds one row to col and returns its switch for the caller to connect. The title key also serves
// as the object name, so it must differ between tiles. The accessible name is set because the
// visible title is a separate label.
QCheckBox* switchTile(QVBoxLayout* col, char16_t glyph, const QString& titleKey, const QString& hintKey,
                      QWidget* parent) {
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  auto* icon = new IconView(glyph, 24, parent);
  icon->setColor(activeTheme().scheme.primary);
  row->addWidget(icon, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->addWidget(cashLabel(translate(titleKey), parent, 700));
  texts->addWidget(cashLabel(translate(hintKey), parent, 400, QStringLiteral("muted")));
  row->addLayout(texts, 1);
  auto* box = new ToggleSwitch(parent);
  box->setObjectName(titleKey);
  box->setAccessibleName(translate(titleKey));
  row->addWidget(box, 0, Qt::AlignVCenter);
  col->addLayout(row);
  return box;
}
}  // namespace

CashCountSwitchesCard::CashCountSwitchesCard(CashCountSettings& settings, std::function<bool()> canEdit,
                                             QWidget* parent)
    : QFrame(parent), settings_(settings), canEdit_(std::move(canEdit)) {
  setObjectName(QStringLiteral("cashCountSwitchesCard"));
  setProperty("role", "card");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(16, 14, 16, 14);
  col->setSpacing(14);
  login_ =
      switchTile(col, icons::login, QStringLiteral("cashCountOnLogin"), QStringLiteral("cashCountOnLoginHint"), this);
  logout_ = switchTile(col, icons::logout, QStringLiteral("cashCountOnLogout"), QStringLiteral("cashCountOnLogoutHint"),
                       this);
  // clicked fires for user actions but not for setChecked, so refresh can set the switches without
  // starting another save.
  connect(login_, &QCheckBox::clicked, this, [this](bool on) { change(true, on); });
  connect(logout_, &QCheckBox::clicked, this, [this](bool on) { change(false, on); });
  // The connection is made before load() so that its result is seen even if it arrives during the
  // call.
  connect(&settings_, &CashCountSettings::changed, this, &CashCountSwitchesCard::refresh);
  if (!settings_.flags()) settings_.load();
  refresh();
}

// Until flags exist both switches are off and disabled, and a missing canEdit_ disables them too.
// The permission is asked again at each refresh, but a permission change alone does not trigger
// one.
void CashCountSwitchesCard::refresh() {
  const auto flags = settings_.flags();
  const bool editable = flags.has_value() && canEdit_ && canEdit_();
  login_->setChecked(flags && flags->onLogin);
  logout_->setChecked(flags && flags->onLogout);
  login_->setEnabled(editable);
  logout_->setEnabled(editable);
}

// Passes a value only for the clicked switch and none for the other. The click has already flipped
// the box, so the refresh puts it back to whatever the settings hold now.
void CashCountSwitchesCard::change(bool login, bool value) {
  if (login)
    settings_.toggle(value, std::nullopt);
  else
    settings_.toggle(std::nullopt, value);
  refresh();
}

}  // namespace pos
