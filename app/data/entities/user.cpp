/*
 * Carries a user between three shapes: a row map, a UserModel whose sign-in provider is still
 * text, and a User whose provider is an enum. Reading runs UserModel::fromMap and then
 * User::fromModel; writing runs UserModel::fromEntity and then toMap. The fields that both structs
 * type alike go through one shared template, so only the provider and the two timestamps get code
 * of their own. The field lists are kept by hand: a new field belongs in both structs,
 * copyProfile, readUser and toMap.
 */
#include "data/entities/user.h"

#include "data/entities/record_reader.h"
#include "data/row_keys.h"

namespace pos {

// The switch has no default, so a compiler that checks enum switches can point out a new provider
// without a name. The return after it serves values outside the enumerators.
QString authProviderName(AuthProvider provider) {
  switch (provider) {
    case AuthProvider::google: return QStringLiteral("google");
  }
  return QStringLiteral("google");
}

// The match is case-sensitive: "Google" gives none, just as a missing name does. A provider added
// to authProviderName must be matched here too, or its stored name reads back as none.
std::optional<AuthProvider> authProviderFromName(const std::optional<QString>& name) {
  if (name && *name == QLatin1String("google")) return AuthProvider::google;
  return std::nullopt;
}

namespace {

// Every field but authProvider has the same type in model and entity.
template <typename From, typename To>
void copyProfile(const From& f, To& t) {
  // Assigning by member name lets one body serve both directions. A field forgotten here still
  // compiles and leaves the target at its default.
  t.id = f.id;
  t.email = f.email;
  t.phone = f.phone;
  t.name = f.name;
  t.gender = f.gender;
  t.birthdate = f.birthdate;
  t.imageUrl = f.imageUrl;
  t.storeName = f.storeName;
  t.storeNumber = f.storeNumber;
  t.address = f.address;
  t.storeActivity = f.storeActivity;
  t.storeSlogan = f.storeSlogan;
  t.storeMobile = f.storeMobile;
  t.storeEmail = f.storeEmail;
  t.storeLogo = f.storeLogo;
  t.storeRc = f.storeRc;
  t.storeNif = f.storeNif;
  t.storeNis = f.storeNis;
  t.storeAi = f.storeAi;
  t.storeRib = f.storeRib;
  t.receiptFooter = f.receiptFooter;
  t.receiptShowBadges = f.receiptShowBadges;
  t.invoiceVatRate = f.invoiceVatRate;
  t.invoiceStampEnabled = f.invoiceStampEnabled;
  t.invoiceStampPercent = f.invoiceStampPercent;
  t.invoiceStampMax = f.invoiceStampMax;
  t.currencySymbol = f.currencySymbol;
  t.invoiceShowSaleDate = f.invoiceShowSaleDate;
  t.cashCountOnLogin = f.cashCountOnLogin;
  t.cashCountOnLogout = f.cashCountOnLogout;
  t.createdAt = f.createdAt;
  t.updatedAt = f.updatedAt;
}

UserModel readUser(const RowMap& map) {
  FieldReader r(map, QStringLiteral("User"));
  UserModel m;
  m.id = r.requiredText(QStringLiteral("id"));
  m.email = r.optionalText(QStringLiteral("email"));
  m.phone = r.optionalText(QStringLiteral("phone"));
  m.name = r.optionalText(QStringLiteral("name"));
  m.gender = r.optionalText(QStringLiteral("gender"));
  m.birthdate = r.optionalText(QStringLiteral("birthdate"));
  m.imageUrl = r.optionalText(QStringLiteral("imageUrl"));
  m.storeName = r.optionalText(QStringLiteral("storeName"));
  m.storeNumber = r.optionalText(QStringLiteral("storeNumber"));
  m.address = r.optionalText(QStringLiteral("address"));
  m.storeActivity = r.optionalText(QStringLiteral("storeActivity"));
  m.storeSlogan = r.optionalText(QStringLiteral("storeSlogan"));
  m.storeMobile = r.optionalText(QStringLiteral("storeMobile"));
  m.storeEmail = r.optionalText(QStringLiteral("storeEmail"));
  m.storeLogo = r.optionalText(QStringLiteral("storeLogo"));
  m.storeRc = r.optionalText(QStringLiteral("storeRc"));
  m.storeNif = r.optionalText(QStringLiteral("storeNif"));
  m.storeNis = r.optionalText(QStringLiteral("storeNis"));
  m.storeAi = r.optionalText(QStringLiteral("storeAi"));
  m.storeRib = r.optionalText(QStringLiteral("storeRib"));
  m.receiptFooter = r.optionalText(QStringLiteral("receiptFooter"));
  // Taken raw and converted by helpers, so an odd value in a flag or the rate does not fail the
  // whole row the way a non-text id does.
  m.receiptShowBadges = readBool(r.raw(QStringLiteral("receiptShowBadges")));
  m.invoiceVatRate = readInt(r.raw(QStringLiteral("invoiceVatRate")));
  m.invoiceStampEnabled = readBool(r.raw(QStringLiteral("invoiceStampEnabled")));
  m.invoiceStampPercent = textForm(r.raw(QStringLiteral("invoiceStampPercent")));
  m.invoiceStampMax = textForm(r.raw(QStringLiteral("invoiceStampMax")));
  m.currencySymbol = textForm(r.raw(QStringLiteral("currencySymbol")));
  // A row without this key counts as true, matching the struct's default, so presence has to be
  // tested before the value is read.
  m.invoiceShowSaleDate =
      r.has(QStringLiteral("invoiceShowSaleDate")) ? readBool(r.raw(QStringLiteral("invoiceShowSaleDate"))) : true;
  // Here a missing key counts as false; && stops before the value is read.
  m.cashCountOnLogin = r.has(QStringLiteral("cashCountOnLogin")) && readBool(r.raw(QStringLiteral("cashCountOnLogin")));
  m.cashCountOnLogout =
      r.has(QStringLiteral("cashCountOnLogout")) && readBool(r.raw(QStringLiteral("cashCountOnLogout")));
  // Kept as text, so a name the enum lacks survives fromMap followed by toMap. It is dropped only
  // on the way through User.
  m.authProvider = r.optionalText(QStringLiteral("authProvider"));
  m.createdAt = r.optionalText(QStringLiteral("createdAt"));
  m.updatedAt = r.optionalText(QStringLiteral("updatedAt"));
  return m;
}

}  // namespace

Result<UserModel> UserModel::fromMap(const RowMap& map) {
  return guarded([&] { return readUser(map); });
}

UserModel UserModel::fromEntity(const User& user) {
  UserModel m;
  copyProfile(user, m);
  // The explicit optional gives both branches a common type; a bare QString and nullopt have none.
  m.authProvider = user.authProvider ? std::optional<QString>(authProviderName(*user.authProvider)) : std::nullopt;
  // Must follow copyProfile, which would otherwise overwrite the filled times with the entity's
  // empty ones. The entity is const and keeps its gaps.
  fillMissingTimes(m.createdAt, m.updatedAt);
  return m;
}

RowMap UserModel::toMap() const {
  // An empty optional still gets its key, so the set of keys is the same for each user.
  return RowMap{
      {QStringLiteral("id"), id},
      {QStringLiteral("email"), noneOr(email)},
      {QStringLiteral("phone"), noneOr(phone)},
      {QStringLiteral("name"), noneOr(name)},
      {QStringLiteral("gender"), noneOr(gender)},
      {QStringLiteral("birthdate"), noneOr(birthdate)},
      {QStringLiteral("imageUrl"), noneOr(imageUrl)},
      {QStringLiteral("storeName"), noneOr(storeName)},
      {QStringLiteral("storeNumber"), noneOr(storeNumber)},
      {QStringLiteral("address"), noneOr(address)},
      {QStringLiteral("storeActivity"), noneOr(storeActivity)},
      {QStringLiteral("storeSlogan"), noneOr(storeSlogan)},
      {QStringLiteral("storeMobile"), noneOr(storeMobile)},
      {QStringLiteral("storeEmail"), noneOr(storeEmail)},
      {QStringLiteral("storeLogo"), noneOr(storeLogo)},
      {QStringLiteral("storeRc"), noneOr(storeRc)},
      {QStringLiteral("storeNif"), noneOr(storeNif)},
      {QStringLiteral("storeNis"), noneOr(storeNis)},
      {QStringLiteral("storeAi"), noneOr(storeAi)},
      {QStringLiteral("storeRib"), noneOr(storeRib)},
      {QStringLiteral("receiptFooter"), noneOr(receiptFooter)},
      {QStringLiteral("receiptShowBadges"), flagValue(receiptShowBadges)},
      {QStringLiteral("invoiceVatRate"), intValue(invoiceVatRate)},
      {QStringLiteral("invoiceStampEnabled"), flagValue(invoiceStampEnabled)},
      {QStringLiteral("invoiceStampPercent"), noneOr(invoiceStampPercent)},
      {QStringLiteral("invoiceStampMax"), noneOr(invoiceStampMax)},
      {QStringLiteral("currencySymbol"), noneOr(currencySymbol)},
      {QStringLiteral("invoiceShowSaleDate"), flagValue(invoiceShowSaleDate)},
      {QStringLiteral("cashCountOnLogin"), flagValue(cashCountOnLogin)},
      {QStringLiteral("cashCountOnLogout"), flagValue(cashCountOnLogout)},
      {QStringLiteral("authProvider"), noneOr(authProvider)},
      {QStringLiteral("createdAt"), noneOr(createdAt)},
      {QStringLiteral("updatedAt"), noneOr(updatedAt)},
  };
}

User User::fromModel(const UserModel& model) {
  User u;
  copyProfile(model, u);
  // An unknown provider name becomes none here without an error. Missing times also stay missing,
  // unlike in fromEntity.
  u.authProvider = authProviderFromName(model.authProvider);
  return u;
}

}  // namespace pos
