#pragma once
// The store's two cash-count switches (count at sign-in, count at sign-out or
// user switch), kept in the store profile and held here for the screens.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "data/entities/user.h"
#include "data/result.h"

namespace pos {

class SessionController;
class UserRepository;
class UpdateUserProfile;

struct CashCountFlags {
  bool onLogin = false;
  bool onLogout = false;
  bool operator==(const CashCountFlags&) const = default;
};

class CashCountSettings : public QObject {
  Q_OBJECT
 public:
  // onProfileSaved: the cloud sync status takes the saved profile (optional).
  CashCountSettings(SessionController& session, std::shared_ptr<UserRepository> profiles,
                    std::shared_ptr<UpdateUserProfile> update, std::function<void(const User&)> onProfileSaved = {},
                    QObject* parent = nullptr);

  // None until loaded.
  const std::optional<CashCountFlags>& flags() const { return flags_; }
  // Both false when the profile or a flag is missing, and on failure.
  CashCountFlags loadFlags(const QString& storeId);
  // Loads the session store's switches when a session user is set.
  void load();
  // Changes the given switches; failures AccessError::unauthenticated, "userNotFound"
  // or the save's own.
  Result<Unit> save(std::optional<bool> onLogin, std::optional<bool> onLogout);
  // The switches' change handler: saves the changed switch alone; a failure
  // goes to the error message bar as "failed", a line break and the error.
  void toggle(std::optional<bool> onLogin, std::optional<bool> onLogout);
  // Where toggle shows its failure (the application's error message bar).
  void setErrorBar(std::function<void(const QString&)> show) { errorBar_ = std::move(show); }

 signals:
  void changed();

 private:
  SessionController& session_;
  std::shared_ptr<UserRepository> profiles_;
  std::shared_ptr<UpdateUserProfile> update_;
  std::function<void(const User&)> onProfileSaved_;
  std::optional<CashCountFlags> flags_;
  std::function<void(const QString&)> errorBar_;
};

}  // namespace pos
