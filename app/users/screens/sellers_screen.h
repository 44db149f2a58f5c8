#pragma once
// The sellers page ("/account/store-settings/sellers"): every owner and
// seller of the open store, with adding, new passwords, permissions,
// switching active and deleting for an owner who may edit. Also the seller
// price switches of the seller prices dialog and two small notices that the
// store settings pages embed.

#include <QFrame>
#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

#include "data/entities/local_user.h"
#include "data/result.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace pos {

class AppRouter;
class SellerListController;
class SessionController;

// The muted summary of what a user may do: "allPermissions" for an owner,
// the granted permissions of a seller in declared order, or "noPermissions"
// for a seller who may do nothing.
QString permissionSummary(const LocalUser& user);

class SellerCard : public QFrame {
  Q_OBJECT
 public:
  SellerCard(const LocalUser& user, bool isCurrent, bool canEdit, QWidget* parent = nullptr);
  const LocalUser& user() const { return user_; }
  QToolButton* permissionsButton() const { return permissions_; }
  QToolButton* resetPasswordButton() const { return reset_; }
  QToolButton* deleteButton() const { return delete_; }
  QCheckBox* activeSwitch() const { return active_; }
  QString titleText() const;
  QString summaryText() const;

 signals:
  void toggleActive(bool active);
  void resetPassword();
  void editPermissions();
  void deleteUser();

 private:
  LocalUser user_;
  QLabel* title_;
  QLabel* summary_;
  QToolButton* permissions_ = nullptr;
  QToolButton* reset_ = nullptr;
  QToolButton* delete_ = nullptr;
  QCheckBox* active_ = nullptr;
};

class SellersScreen : public QWidget {
  Q_OBJECT
 public:
  // onBack: the back arrow's action (none: no arrow).
  SellersScreen(SessionController& session, QWidget* parent = nullptr, std::function<void()> onBack = {});
  ~SellersScreen() override;

  void loadUsers();
  void addSeller();
  void deleteSeller(const LocalUser& user);
  void editPermissions(const LocalUser& user);
  void resetPassword(const LocalUser& user);
  void setActive(const LocalUser& user, bool active);

  const std::optional<QList<LocalUser>>& users() const { return users_; }
  QList<SellerCard*> cards() const;
  SellerCard* cardFor(const QString& username) const;
  QPushButton* addButton() const { return add_; }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void rebuild();
  SessionController& session_;
  std::optional<QList<LocalUser>> users_;
  std::optional<QString> error_;
  QScrollArea* scroll_;
  QPushButton* add_;
  QList<SellerCard*> cards_;
};

// The seller price switch: grants or revokes `editPrices` of one seller.
// Ignored (none, nothing changed) while another change is being saved; the
// error of a failed save otherwise. Reloads the list without its spinner.
std::optional<Error> setSellerEditPrices(SellerListController& list, SessionController& session,
                                         const LocalUser& seller, bool editPrices);

// One switch per seller of the list for `editPrices`; with no sellers the
// NoSellersNotice. A failed change shows its message; a change while another
// is saving is ignored.
class SellerPriceSwitches : public QWidget {
  Q_OBJECT
 public:
  SellerPriceSwitches(SellerListController& list, SessionController& session, AppRouter* router,
                      QWidget* parent = nullptr);
  QCheckBox* switchFor(const QString& userId) const;

 private:
  void rebuild();
  SellerListController& list_;
  SessionController& session_;
  AppRouter* router_;
  QVBoxLayout* rows_;
};

// "noSellers" and a button to the sellers page.
class NoSellersNotice : public QWidget {
  Q_OBJECT
 public:
  explicit NoSellersNotice(AppRouter* router, QWidget* parent = nullptr);
 signals:
  void leaving();
};

// A lock and "ownerEditNeedsBiometric", muted.
class OwnerEditLockedNotice : public QWidget {
  Q_OBJECT
 public:
  explicit OwnerEditLockedNotice(QWidget* parent = nullptr);
};

}  // namespace pos
