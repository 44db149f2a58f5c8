/*
 * Carries a customer's balance between stored row, model and entity without computing it. Both
 * structs declare the same three fields in the same order and are converted by position, so a
 * change to one struct must be repeated in the other and in both initialiser lists.
 */
#include "data/entities/customer_account.h"

#include "data/entities/record_reader.h"
#include "data/row_keys.h"

namespace pos {

Result<CustomerAccountModel> CustomerAccountModel::fromMap(const RowMap& map) {
  return guarded([&] {
    FieldReader r(map, QStringLiteral("CustomerAccount"));
    CustomerAccountModel m;
    m.customerId = r.requiredInt(QStringLiteral("customerId"));
    m.currentBalance = r.intOr(QStringLiteral("currentBalance"), 0);
    m.updatedAt = r.optionalText(QStringLiteral("updatedAt"));
    return m;
  });
}

CustomerAccountModel CustomerAccountModel::fromEntity(const CustomerAccount& a) {
  // A time that is already set is kept, so a new balance gets a new time only if the caller clears
  // or replaces updatedAt first.
  return CustomerAccountModel{a.customerId, a.currentBalance,
                              a.updatedAt ? a.updatedAt : std::optional<QString>(syncedNowText())};
}

RowMap CustomerAccountModel::toMap() const {
  return RowMap{
      {QStringLiteral("customerId"), intValue(customerId)},
      {QStringLiteral("currentBalance"), intValue(currentBalance)},
      {QStringLiteral("updatedAt"), noneOr(updatedAt)},
  };
}

CustomerAccount CustomerAccount::fromModel(const CustomerAccountModel& m) {
  return CustomerAccount{m.customerId, m.currentBalance, m.updatedAt};
}

}  // namespace pos
