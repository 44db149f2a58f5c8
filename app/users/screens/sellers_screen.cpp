/*
 * Turns the local users of the open store into a page of seller cards, and into a plainer column
 * of price switches, and sends what is clicked there to the session's user repository. On the
 * page, loadUsers fills either users_ or error_, and rebuild draws everything afresh from these
 * and the session state. Cards only emit signals; SellersScreen opens the dialog or stores the
 * change, then reads the list again where a card could look different. The price switches follow a
 * SellerListController instead: its changed signal redraws the rows, and setSellerEditPrices
 * encloses each save between beginSave and endSave.
 */
#include "users/screens/sellers_screen.h"

#include <QCheckBox>
#include <QDebug>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "data/platform/log.h"
#include "shell/feedback/user_feedback.h"
#include "shell/i18n/failure_text.h"
#include "shell/i18n/translate.h"
#include "shell/router/app_router.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/metrics.h"
#include "shell/widgets/theme_access.h"
#include "shell/widgets/toggle_switch.h"
#include "users/local_user_repository.h"
#include "users/permissions.h"
#include "users/screens/screen_support.h"
#include "users/screens/seller_dialogs.h"
#include "users/seller_list_controller.h"
#include "users/session_controller.h"
#include "users/session_store.h"

namespace pos {

using namespace users_ui;

namespace {

QColor textColor(const QWidget* w) { return w->palette().color(QPalette::WindowText); }

QCheckBox* makeSwitch(QWidget* parent) { return new ToggleSwitch(parent); }

}  // namespace

QString permissionSummary(const LocalUser& user) {
  if (user.role == LocalUserRole::owner) return translate(QStringLiteral("allPermissions"));
  QStringList parts;
  // Walks the full list of permissions rather than the user's own set, so two sellers with the
  // same rights get the same text in the same order.
  for (LocalPermission p : allLocalPermissions()) {
    if (user.permissions.count(p)) parts << translate(permissionLabelKey(p));
  }
  // A seller who may do nothing is not "sales only".
  if (parts.isEmpty()) return translate(QStringLiteral("noPermissions"));
  // The separator is the Arabic comma (U+060C) and a space, whatever language the labels are in.
  return parts.join(QStringLiteral("\u060C "));
}

// ---- SellerCard ----

SellerCard::SellerCard(const LocalUser& user, bool isCurrent, bool canEdit, QWidget* parent)
    : QFrame(parent), user_(user) {
  setObjectName(QStringLiteral("sellerCard"));
  setProperty("role", "card");
  const QColor primary = activeTheme().scheme.primary;
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 12, 10, 12);
  row->setSpacing(12);

  // The avatar shows the first character in upper case, so "sara" gives "S"; an empty label gives
  // "?" instead of a blank circle.
  const QString label = user.displayLabel();
  auto* avatar = new QLabel(label.isEmpty() ? QStringLiteral("?") : label.left(1).toUpper(), this);
  avatar->setFixedSize(44, 44);
  avatar->setAlignment(Qt::AlignCenter);
  // A radius of 22 is half the fixed size of 44, which makes the label a circle; change both
  // together. An active user gets the primary colour at alpha 38 of 255, about 15 percent, and a
  // disabled one gets grey.
  avatar->setStyleSheet(
      QStringLiteral("border-radius: 22px; font-weight: 800; font-size: 18px; color: %1; background: %2;")
          .arg(primary.name(),
               user.isActive
                   ? QStringLiteral("rgba(%1,%2,%3,38)").arg(primary.red()).arg(primary.green()).arg(primary.blue())
                   : QStringLiteral("rgba(128,128,128,60)")));
  row->addWidget(avatar, 0, Qt::AlignTop);

  auto* col = new QVBoxLayout;
  col->setSpacing(2);
  title_ = new QLabel(
      directional(label) +
          (isCurrent ? QStringLiteral(" (") + translate(QStringLiteral("you")) + QStringLiteral(")") : QString()),
      this);
  title_->setObjectName(QStringLiteral("sellerTitle"));
  title_->setStyleSheet(QStringLiteral("font-weight: 700;"));
  col->addWidget(title_);
  QString line =
      QStringLiteral("@") + user.username + QStringLiteral(" \u2022 ") +
      translate(user.role == LocalUserRole::owner ? QStringLiteral("roleOwner") : QStringLiteral("roleCashier"));
  if (!user.isActive) line += QStringLiteral(" \u2022 ") + translate(QStringLiteral("disabled"));
  auto* sub = new QLabel(directional(line), this);
  sub->setObjectName(QStringLiteral("sellerLine"));
  col->addWidget(sub);
  summary_ = new QLabel(permissionSummary(user), this);
  summary_->setObjectName(QStringLiteral("sellerSummary"));
  summary_->setProperty("role", "muted");
  summary_->setWordWrap(true);
  // Caps the summary at four lines of text plus 4 pixels: with a line spacing of 20 that is 84. A
  // seller with many permissions therefore cannot stretch the card without limit.
  summary_->setMaximumHeight(summary_->fontMetrics().lineSpacing() * 4 + 4);
  col->addWidget(summary_);
  row->addLayout(col, 1);

  const QColor ink = textColor(this);
  // An owner's card has no such button, so permissionsButton() returns null there and callers must
  // check it.
  if (user.role != LocalUserRole::owner) {
    permissions_ = iconButton(icons::shield, translate(QStringLiteral("permissions")), ink, metrics::kIconMedium, this);
    permissions_->setObjectName(QStringLiteral("permissionsButton"));
    permissions_->setEnabled(canEdit);
    connect(permissions_, &QToolButton::clicked, this, &SellerCard::editPermissions);
    row->addWidget(permissions_);
  }
  reset_ = iconButton(icons::lockReset, translate(QStringLiteral("resetPassword")), ink, metrics::kIconMedium, this);
  reset_->setObjectName(QStringLiteral("resetPasswordButton"));
  reset_->setEnabled(canEdit);
  connect(reset_, &QToolButton::clicked, this, &SellerCard::resetPassword);
  row->addWidget(reset_);
  // Unlike the other buttons, which are shown disabled, this one is not created at all without
  // edit rights or on the current user's own card; deleteButton() is then null.
  if (canEdit && !isCurrent) {
    delete_ = iconButton(icons::deleteIcon, translate(QStringLiteral("deleteSeller")), activeTheme().scheme.error,
                         metrics::kIconMedium, this);
    delete_->setObjectName(QStringLiteral("deleteButton"));
    connect(delete_, &QToolButton::clicked, this, &SellerCard::deleteUser);
    row->addWidget(delete_);
  }
  active_ = makeSwitch(this);
  active_->setObjectName(QStringLiteral("activeSwitch"));
  active_->setChecked(user.isActive);
  // The current user cannot switch their own account off, even with edit rights.
  active_->setEnabled(canEdit && !isCurrent);
  // Passes the click straight on as the card's own signal. clicked, unlike toggled, is not emitted
  // by setChecked, so setting the stored state in code never looks like a user's change.
  connect(active_, &QCheckBox::clicked, this, &SellerCard::toggleActive);
  row->addWidget(active_);
}

// Removes each right-to-left mark (U+200F): it is invisible, but would make a comparison with
// plain text fail.
QString SellerCard::titleText() const { return title_->text().remove(QChar(0x200F)); }
QString SellerCard::summaryText() const { return summary_->text(); }

// ---- SellersScreen ----

SellersScreen::SellersScreen(SessionController& session, QWidget* parent, std::function<void()> onBack)
    : QWidget(parent), session_(session) {
  setObjectName(QStringLiteral("sellersScreen"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  // Read before onBack is moved into pageTitleRow, because a moved-from function can no longer
  // tell whether it held an action.
  const bool withBack = bool(onBack);
  QHBoxLayout* bar = pageTitleRow(outer, translate(QStringLiteral("sellers")), std::move(onBack), this);
  bar->setContentsMargins(withBack ? 8 : 16, 10, 10, 6);
  auto* reload =
      iconButton(icons::refresh, translate(QStringLiteral("retry")), textColor(this), metrics::kIconMedium, this);
  reload->setObjectName(QStringLiteral("reloadButton"));
  connect(reload, &QToolButton::clicked, this, &SellersScreen::loadUsers);
  bar->addWidget(reload);
  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  outer->addWidget(scroll_, 1);

  // Belongs to the screen but to no layout: it floats over the scroll area and gets its place in
  // resizeEvent.
  add_ = new QPushButton(translate(QStringLiteral("addSeller")), this);
  add_->setObjectName(QStringLiteral("addSellerButton"));
  add_->setProperty("role", "primary");
  add_->setIcon(appIcon(icons::personAdd, Qt::white, metrics::kIconRegular));
  add_->setMinimumHeight(48);
  add_->setCursor(Qt::PointingHandCursor);
  connect(add_, &QPushButton::clicked, this, &SellersScreen::addSeller);

  // A session change, such as gaining or losing edit rights, only redraws from the users already
  // loaded; storage is not read again.
  connect(&session_, &SessionController::changed, this, [this] { rebuild(); });
  // Needs scroll_ and add_ to exist already. It puts up the first content, which stays if
  // loadUsers finds no open store and returns early.
  rebuild();
  loadUsers();
}

SellersScreen::~SellersScreen() = default;

QList<SellerCard*> SellersScreen::cards() const { return cards_; }

// Matches the exact username and returns null if there is no such card, which is also the case
// while the page shows a text instead of the list. The pointer is good only until the next
// rebuild.
SellerCard* SellersScreen::cardFor(const QString& username) const {
  for (SellerCard* c : cards_) {
    if (c->user().username == username) return c;
  }
  return nullptr;
}

void SellersScreen::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // The floating button at the bottom end corner.
  add_->adjustSize();
  // The end corner is on the right, or on the left in a right-to-left layout. In a page 800 wide,
  // a button 160 wide goes to x = 800 - 160 - 16 = 624, or to 16 when mirrored.
  const int x = layoutDirection() == Qt::RightToLeft ? 16 : width() - add_->width() - 16;
  add_->move(x, height() - add_->height() - 16);
  add_->raise();
}

// Reads the users in one blocking call and redraws. At most one of users_ and error_ is set
// afterwards: a failure also drops the users loaded before, so the page shows the error and not an
// outdated list.
void SellersScreen::loadUsers() {
  const auto storeId = session_.sessionStore().storeId();
  if (!storeId) return;  // the progress text stays
  const auto listed = session_.users().listUsers(*storeId);
  if (listed.isSuccess()) {
    users_ = listed.data();
    error_.reset();
  } else {
    users_.reset();
    error_ = failureSentence(listed.error(), "failedToLoadData", QStringLiteral("sellers list"));
  }
  rebuild();
}

// Builds a complete new body for the scroll area on each call, so no card is ever updated in
// place. Pointers to cards or their buttons must not be kept across a call.
void SellersScreen::rebuild() {
  const SessionState& state = session_.state();
  const bool canEdit = state.canOwnerEdit();
  add_->setVisible(canEdit);
  // Emptied before the old body is let go, so cards_ does not keep pointers to cards that wait for
  // deletion.
  cards_.clear();
  auto* body = new QWidget;
  auto* h = new QHBoxLayout(body);
  // The bottom margin of 96 lets the last card scroll clear of the floating button, which takes 64
  // at its minimum height of 48 plus its distance of 16 from the edge.
  h->setContentsMargins(16, 16, 16, 96);
  auto* list = new QWidget(body);
  list->setMaximumWidth(720);
  auto* col = new QVBoxLayout(list);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);
  h->addStretch(0);
  h->addWidget(list, 1);
  h->addStretch(0);
  auto centred = [&](const QString& text, const char* name) {
    auto* l = new QLabel(text, list);
    l->setObjectName(QString::fromLatin1(name));
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    col->addStretch(1);
    col->addWidget(l);
    col->addStretch(1);
  };
  // Checked before users_, so a list loaded for an owner disappears as soon as the session changes
  // to a seller or to nobody.
  if (!state.localUser || state.localUser->role != LocalUserRole::owner) {
    add_->hide();
    centred(translate(QStringLiteral("storeSettingsOwnerOnly")), "ownerOnlyText");
  } else if (!users_) {
    // With neither users nor an error the page counts as still loading and shows an ellipsis.
    centred(error_ ? *error_ : QStringLiteral("\u2026"), error_ ? "loadError" : "loading");
  } else {
    auto* hint = new QLabel(
        translate(canEdit ? QStringLiteral("sellersHint") : QStringLiteral("ownerEditNeedsBiometric")), list);
    hint->setObjectName(QStringLiteral("sellersHint"));
    hint->setWordWrap(true);
    hint->setProperty("role", "muted");
    col->addWidget(hint);
    for (const LocalUser& u : *users_) {
      auto* card = new SellerCard(u, u.id == state.localUser->id, canEdit, list);
      // Each handler holds its own copy of the user, because a reload replaces users_ while a
      // handler or the dialog it opened may still be in use.
      connect(card, &SellerCard::toggleActive, this, [this, u](bool on) { setActive(u, on); });
      connect(card, &SellerCard::resetPassword, this, [this, u] { resetPassword(u); });
      connect(card, &SellerCard::editPermissions, this, [this, u] { editPermissions(u); });
      connect(card, &SellerCard::deleteUser, this, [this, u] { deleteSeller(u); });
      col->addWidget(card);
      cards_ << card;
    }
    col->addStretch(1);
  }
  // The old list goes later: a card's own signal may be running.
  if (QWidget* old = scroll_->takeWidget()) old->deleteLater();
  // The old body had to be taken out first: setWidget deletes a widget the scroll area still holds
  // at once, along with the card whose signal may have led here.
  scroll_->setWidget(body);
  add_->raise();
}

// open() returns immediately, so the reload and the message hang on accepted; a cancelled dialog
// triggers neither.
void SellersScreen::addSeller() {
  auto* dialog = new AddSellerDialog(session_, this);
  QPointer<SellersScreen> self(this);
  connect(dialog, &QDialog::accepted, this, [self] {
    if (!self) return;
    self->loadUsers();
    showInfoSnackBar(translate(QStringLiteral("sellerAdded")));
  });
  dialog->open();
}

void SellersScreen::deleteSeller(const LocalUser& user) {
  auto* dialog = new DeleteSellerConfirmDialog(user, this);
  // Copied because the dialog is answered after this method has returned, when the user reference
  // may no longer be valid.
  const QString id = user.id;
  connect(dialog, &QDialog::accepted, this, [this, id] {
    const Result<Unit> r = session_.users().deleteUser(id);
    if (r.isFailure())
      showErrorSnackBar(errorMessageKey(r.error()));
    else
      showInfoSnackBar(translate(QStringLiteral("sellerDeleted")));
    // Runs after a failure too, so the cards match what is stored in either case.
    loadUsers();
  });
  dialog->open();
}

// Card summaries come from the loaded copies, so the list is read again once the dialog is
// accepted; then the session is asked to refresh its current user.
void SellersScreen::editPermissions(const LocalUser& user) {
  auto* dialog = new PermissionsDialog(session_, user, this);
  connect(dialog, &QDialog::accepted, this, [this] {
    loadUsers();
    session_.refreshCurrentUser();
  });
  dialog->open();
}

// No reload follows, since nothing on a card depends on the password.
void SellersScreen::resetPassword(const LocalUser& user) {
  auto* dialog = new ResetPasswordDialog(session_, user, this);
  connect(dialog, &QDialog::accepted, this, [] { showInfoSnackBar(translate(QStringLiteral("passwordChanged"))); });
  dialog->open();
}

void SellersScreen::setActive(const LocalUser& user, bool active) {
  const Result<Unit> r = session_.users().setActive(active, user.id);
  if (r.isFailure()) showErrorSnackBar(errorMessageKey(r.error()));
  // Always reloaded, so the switch shows what is stored.
  loadUsers();
}

// ---- Seller price switch ----

std::optional<Error> setSellerEditPrices(SellerListController& list, SessionController& session,
                                         const LocalUser& seller, bool editPrices) {
  // A refused beginSave returns the same empty value as a successful save, so the caller cannot
  // tell the two apart; nothing has been changed or reloaded at this point.
  if (!list.beginSave(seller.id)) return std::nullopt;
  // setPermissions is given a whole set, so the change is made on a copy of the seller's present
  // one and the other permissions are kept. The seller passed in must therefore be up to date, or
  // older rights would be written back.
  LocalPermissions permissions = seller.permissions;
  if (editPrices)
    permissions.insert(LocalPermission::editPrices);
  else
    permissions.erase(LocalPermission::editPrices);
  const Result<Unit> r = session.users().setPermissions(permissions, seller.id);
  qDebug().noquote() << (seller.username + QStringLiteral(": editPrices=") +
                         (editPrices ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(" (") +
                         (r.isSuccess() ? QStringLiteral("saved") : r.error().toString()) + QStringLiteral(")"));
  if (r.isSuccess()) session.refreshCurrentUser();
  // Reached after success and failure alike. Without it the save begun above would stay open and
  // further changes would be turned away.
  list.endSave();
  list.load(false);
  if (r.isFailure()) return r.error();
  return std::nullopt;
}

SellerPriceSwitches::SellerPriceSwitches(SellerListController& list, SessionController& session, AppRouter* router,
                                         QWidget* parent)
    : QWidget(parent), list_(list), session_(session), router_(router) {
  setObjectName(QStringLiteral("sellerPriceSwitches"));
  rows_ = new QVBoxLayout(this);
  connect(&list_, &SellerListController::changed, this, [this] { rebuild(); });
  // Draws whatever state the list already has; no load is started here.
  rebuild();
}

// Finds the switch by the object name that rebuild gives it, and returns null for a user without a
// row.
QCheckBox* SellerPriceSwitches::switchFor(const QString& userId) const {
  return findChild<QCheckBox*>(QStringLiteral("editPrices_") + userId);
}

void SellerPriceSwitches::rebuild() {
  // Each old row is detached as well as scheduled for deletion, so that switchFor, which searches
  // the children by name, cannot find a switch that is on its way out. The layout item is a
  // separate object and is deleted at once.
  while (QLayoutItem* item = rows_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // Later: the row's own switch may be the sender.
      w->hide();
      w->setParent(nullptr);
      w->deleteLater();
    }
    delete item;
  }
  const SellerListState& s = list_.state();
  // The notice appears only once loading has ended without an error. An empty list that is still
  // loading, or that failed, leaves this widget blank.
  if (!s.loading && !s.error && s.users.isEmpty()) {
    rows_->addWidget(new NoSellersNotice(router_, this));
    return;
  }
  for (const LocalUser& u : s.users) {
    auto* row = new QWidget(this);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(new QLabel(u.displayLabel(), row), 1);
    auto* sw = makeSwitch(row);
    sw->setObjectName(QStringLiteral("editPrices_") + u.id);
    sw->setChecked(u.permissions.count(LocalPermission::editPrices) > 0);
    connect(sw, &QCheckBox::clicked, this, [this, u](bool on) {
      // Another seller's change is being saved: this one is ignored.
      if (list_.state().savingUserId) {
        // The click has already flipped the switch, so the rows are drawn again to put it back to
        // the listed value.
        rebuild();
        return;
      }
      // Fetched before the save because this widget may be gone afterwards; self then decides
      // which of the two messages is shown.
      const QString fallback = translate(QStringLiteral("somethingWentWrongTryLater"));
      QPointer<SellerPriceSwitches> self(this);
      const std::optional<Error> error = setSellerEditPrices(list_, session_, u, on);
      if (error) showErrorSnackBar(self ? errorMessageKey(*error) : fallback);
    });
    h->addWidget(sw);
    rows_->addWidget(row);
  }
}

NoSellersNotice::NoSellersNotice(AppRouter* router, QWidget* parent) : QWidget(parent) {
  auto* col = new QVBoxLayout(this);
  auto* text = new QLabel(translate(QStringLiteral("noSellers")), this);
  text->setAlignment(Qt::AlignCenter);
  col->addWidget(text);
  col->addSpacing(9);
  auto* go = new QPushButton(translate(QStringLiteral("sellers")), this);
  go->setIcon(appIcon(icons::group, activeTheme().scheme.primary, metrics::kIconSmall));
  // The order matters: leaving is emitted while the notice is still in place, then a surrounding
  // dialog is closed, and only then is the sellers page pushed. Inside an ordinary page the cast
  // gives null and nothing is closed.
  connect(go, &QPushButton::clicked, this, [this, router] {
    emit leaving();
    if (QDialog* d = qobject_cast<QDialog*>(window())) d->reject();
    if (router) router->push(QStringLiteral("/account/store-settings/sellers"));
  });
  col->addWidget(go, 0, Qt::AlignHCenter);
}

OwnerEditLockedNotice::OwnerEditLockedNotice(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->addStretch(1);
  QColor muted = palette().color(QPalette::WindowText);
  // The lock is drawn in the text colour at 60 percent opacity. The colour is read once, so a
  // later palette change does not reach the pixmap.
  muted.setAlphaF(0.6);
  auto* lock = new QLabel(this);
  lock->setPixmap(iconPixmap(icons::lock, 16, muted, lock->devicePixelRatioF()));
  row->addWidget(lock);
  row->addSpacing(6);
  auto* text = new QLabel(translate(QStringLiteral("ownerEditNeedsBiometric")), this);
  text->setWordWrap(true);
  text->setProperty("role", "muted");
  text->setAlignment(Qt::AlignCenter);
  row->addWidget(text);
  row->addStretch(1);
}

}  // namespace pos
