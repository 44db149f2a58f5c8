#pragma once
// The store account and its profile: identity, legal data and the document
// settings of the shop. One row per store account in table "User"; the same
// map is the store's cloud profile document.

#include <QString>
#include <optional>

#include "data/result.h"
#include "data/row_map.h"

namespace pos {

enum class AuthProvider { google };
QString authProviderName(AuthProvider provider);
// "google" exactly; anything else is none.
std::optional<AuthProvider> authProviderFromName(const std::optional<QString>& name);

struct User;

struct UserModel {
  QString id;
  std::optional<QString> email;
  std::optional<QString> phone;
  std::optional<QString> name;
  std::optional<QString> gender;
  std::optional<QString> birthdate;
  std::optional<QString> imageUrl;
  std::optional<QString> storeName;
  std::optional<QString> storeNumber;
  std::optional<QString> address;
  std::optional<QString> storeActivity;
  std::optional<QString> storeSlogan;
  std::optional<QString> storeMobile;
  std::optional<QString> storeEmail;
  std::optional<QString> storeLogo;
  std::optional<QString> storeRc;
  std::optional<QString> storeNif;
  std::optional<QString> storeNis;
  std::optional<QString> storeAi;
  std::optional<QString> storeRib;
  std::optional<QString> receiptFooter;
  bool receiptShowBadges = false;
  qint64 invoiceVatRate = 0;
  bool invoiceStampEnabled = false;
  std::optional<QString> invoiceStampPercent;
  std::optional<QString> invoiceStampMax;
  std::optional<QString> currencySymbol;
  bool invoiceShowSaleDate = true;
  bool cashCountOnLogin = false;
  bool cashCountOnLogout = false;
  std::optional<QString> authProvider;
  std::optional<QString> createdAt;
  std::optional<QString> updatedAt;

  // `id` must be text and the other text fields text or none; flags, the VAT
  // rate and the three free-form texts never fail.
  static Result<UserModel> fromMap(const RowMap& map);
  // Fills a missing createdAt / updatedAt with the synced clock.
  static UserModel fromEntity(const User& user);
  // The 33 keys in field order; flags as 1/0.
  RowMap toMap() const;

  bool operator==(const UserModel&) const = default;
};

// Copy-with: copy the struct and assign the fields to change.
struct User {
  QString id;
  std::optional<QString> email;
  std::optional<QString> phone;
  std::optional<QString> name;
  std::optional<QString> gender;
  std::optional<QString> birthdate;
  std::optional<QString> imageUrl;
  std::optional<QString> storeName;
  std::optional<QString> storeNumber;
  std::optional<QString> address;
  std::optional<QString> storeActivity;
  std::optional<QString> storeSlogan;
  std::optional<QString> storeMobile;
  std::optional<QString> storeEmail;
  std::optional<QString> storeLogo;
  std::optional<QString> storeRc;
  std::optional<QString> storeNif;
  std::optional<QString> storeNis;
  std::optional<QString> storeAi;
  std::optional<QString> storeRib;
  std::optional<QString> receiptFooter;
  bool receiptShowBadges = false;
  qint64 invoiceVatRate = 0;
  bool invoiceStampEnabled = false;
  std::optional<QString> invoiceStampPercent;
  std::optional<QString> invoiceStampMax;
  std::optional<QString> currencySymbol;
  bool invoiceShowSaleDate = true;
  bool cashCountOnLogin = false;
  bool cashCountOnLogout = false;
  std::optional<AuthProvider> authProvider;
  std::optional<QString> createdAt;
  std::optional<QString> updatedAt;

  static User fromModel(const UserModel& model);

  bool operator==(const User&) const = default;
};

}  // namespace pos

// Every member is a Qt text or list, an optional of one, a number or an
// enum: the lists of them grow by moving their bytes.
Q_DECLARE_TYPEINFO(pos::UserModel, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(pos::User, Q_RELOCATABLE_TYPE);
