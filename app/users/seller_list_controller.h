#pragma once
// The list of a store's sellers behind the seller price switch: owners never
// appear in it, and one seller change is saved at a time.

#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "data/entities/local_user.h"

namespace pos {

class LocalUserRepository;
class SessionStore;

struct SellerListState {
  QList<LocalUser> users;
  std::optional<QString> savingUserId;
  bool loading = true;
  std::optional<QString> error;
  bool operator==(const SellerListState&) const = default;
};

class SellerListController : public QObject {
  Q_OBJECT
 public:
  SellerListController(std::shared_ptr<LocalUserRepository> users, std::shared_ptr<SessionStore> sessionStore,
                       QObject* parent = nullptr);
  const SellerListState& state() const { return state_; }

  // A failure keeps the list and sets the error.
  void load(bool showSpinner = true);
  // Marks the seller as being saved; false (ignore the change) while another
  // save runs.
  bool beginSave(const QString& userId);
  void endSave();
  void release() { released_ = true; }

 signals:
  void changed(const pos::SellerListState& state);

 private:
  void setState(const SellerListState& s);
  std::shared_ptr<LocalUserRepository> users_;
  std::shared_ptr<SessionStore> store_;
  SellerListState state_;
  bool released_ = false;
};

}  // namespace pos
