#pragma once
// A customer with contact data, legal identifiers and a price level.

#include <QString>
#include <optional>

#include "data/result.h"
#include "data/row_map.h"

namespace pos {

enum class PriceLevel { retail, semiWholesale, wholesale };
QString priceLevelName(PriceLevel level);
// Exact name match, else retail (a wrong text is not an error).
PriceLevel priceLevelFromName(const QString& name);

struct Customer;

struct CustomerModel {
  qint64 id = 0;
  QString createdById;
  QString name;
  std::optional<QString> phone;
  std::optional<QString> address;
  std::optional<QString> notes;
  std::optional<QString> email;
  QString priceLevel = QStringLiteral("retail");
  std::optional<QString> rc;
  std::optional<QString> nif;
  std::optional<QString> nis;
  std::optional<QString> ai;
  std::optional<QString> createdAt;
  std::optional<QString> updatedAt;

  // id (integer), createdById and name (texts) required; other values text
  // or none; a missing priceLevel reads "retail".
  static Result<CustomerModel> fromMap(const RowMap& map);
  // A missing id gets generateRowId, missing times syncedNow.
  static CustomerModel fromEntity(const Customer& customer);
  RowMap toMap() const;

  bool operator==(const CustomerModel&) const = default;
};

// Copy-with: copy the struct and assign the fields to change.
struct Customer {
  std::optional<qint64> id;
  QString createdById;
  QString name;
  std::optional<QString> phone;
  std::optional<QString> address;
  std::optional<QString> notes;
  std::optional<QString> email;
  PriceLevel priceLevel = PriceLevel::retail;
  std::optional<QString> rc;
  std::optional<QString> nif;
  std::optional<QString> nis;
  std::optional<QString> ai;
  std::optional<QString> createdAt;
  std::optional<QString> updatedAt;

  static Customer fromModel(const CustomerModel& model);

  bool operator==(const Customer&) const = default;
};

inline Result<CustomerModel> customerFromMap(const RowMap& map) { return CustomerModel::fromMap(map); }

}  // namespace pos

// Every member is a Qt text or list, an optional of one, a number or an
// enum: the lists of them grow by moving their bytes.
Q_DECLARE_TYPEINFO(pos::CustomerModel, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(pos::Customer, Q_RELOCATABLE_TYPE);
