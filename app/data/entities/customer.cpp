/*
 * Converts customers between a stored row, CustomerModel with its price level as text, and
 * Customer with its price level as an enum. Reading runs fromMap and then Customer::fromModel;
 * writing runs CustomerModel::fromEntity and then toMap. One template copies the fields whose
 * types agree in both structs, while id and priceLevel are converted separately in each direction.
 */
#include "data/entities/customer.h"

#include "data/entities/record_reader.h"
#include "data/row_keys.h"

namespace pos {

QString priceLevelName(PriceLevel level) {
  switch (level) {
    case PriceLevel::retail: return QStringLiteral("retail");
    case PriceLevel::semiWholesale: return QStringLiteral("semiWholesale");
    case PriceLevel::wholesale: return QStringLiteral("wholesale");
  }
  // Reached only by a value outside the three enumerators, such as one made by a cast. With no
  // default label, the compiler can warn when a new level has no case.
  return QStringLiteral("retail");
}

PriceLevel priceLevelFromName(const QString& name) {
  if (name == QLatin1String("semiWholesale")) return PriceLevel::semiWholesale;
  if (name == QLatin1String("wholesale")) return PriceLevel::wholesale;
  // The match is case sensitive, so "Wholesale" ends here too and is written back as "retail" once
  // the customer is saved from the entity.
  return PriceLevel::retail;
}

namespace {
// Serves both directions because the two structs name these fields alike. A field added to both
// must be added here as well, or it silently keeps its default after a conversion.
template <typename From, typename To>
void copyCustomer(const From& f, To& t) {
  t.createdById = f.createdById;
  t.name = f.name;
  t.phone = f.phone;
  t.address = f.address;
  t.notes = f.notes;
  t.email = f.email;
  t.rc = f.rc;
  t.nif = f.nif;
  t.nis = f.nis;
  t.ai = f.ai;
  t.createdAt = f.createdAt;
  t.updatedAt = f.updatedAt;
}
}  // namespace

Result<CustomerModel> CustomerModel::fromMap(const RowMap& map) {
  return guarded([&] {
    FieldReader r(map, QStringLiteral("Customer"));
    CustomerModel m;
    m.id = r.requiredInt(QStringLiteral("id"));
    m.createdById = r.requiredText(QStringLiteral("createdById"));
    m.name = r.requiredText(QStringLiteral("name"));
    m.phone = r.optionalText(QStringLiteral("phone"));
    m.address = r.optionalText(QStringLiteral("address"));
    m.notes = r.optionalText(QStringLiteral("notes"));
    m.email = r.optionalText(QStringLiteral("email"));
    // The text is not compared with the three level names here; an unknown one stays in the model
    // until Customer::fromModel maps it to retail.
    m.priceLevel = r.textOr(QStringLiteral("priceLevel"), QStringLiteral("retail"));
    m.rc = r.optionalText(QStringLiteral("rc"));
    m.nif = r.optionalText(QStringLiteral("nif"));
    m.nis = r.optionalText(QStringLiteral("nis"));
    m.ai = r.optionalText(QStringLiteral("ai"));
    m.createdAt = r.optionalText(QStringLiteral("createdAt"));
    m.updatedAt = r.optionalText(QStringLiteral("updatedAt"));
    return m;
  });
}

CustomerModel CustomerModel::fromEntity(const Customer& c) {
  CustomerModel m;
  copyCustomer(c, m);
  // Only an empty optional gets a new id; an id of 0 counts as present and is kept.
  m.id = c.id ? *c.id : generateRowId();
  m.priceLevel = priceLevelName(c.priceLevel);
  // Must follow copyCustomer, which would otherwise overwrite the filled times with the entity's
  // empty ones.
  fillMissingTimes(m.createdAt, m.updatedAt);
  return m;
}

RowMap CustomerModel::toMap() const {
  return RowMap{
      {QStringLiteral("id"), intValue(id)},
      {QStringLiteral("createdById"), createdById},
      {QStringLiteral("name"), name},
      {QStringLiteral("phone"), noneOr(phone)},
      {QStringLiteral("address"), noneOr(address)},
      {QStringLiteral("notes"), noneOr(notes)},
      {QStringLiteral("email"), noneOr(email)},
      {QStringLiteral("priceLevel"), priceLevel},
      {QStringLiteral("rc"), noneOr(rc)},
      {QStringLiteral("nif"), noneOr(nif)},
      {QStringLiteral("nis"), noneOr(nis)},
      {QStringLiteral("ai"), noneOr(ai)},
      {QStringLiteral("createdAt"), noneOr(createdAt)},
      {QStringLiteral("updatedAt"), noneOr(updatedAt)},
  };
}

Customer Customer::fromModel(const CustomerModel& m) {
  Customer c;
  copyCustomer(m, c);
  c.id = m.id;
  c.priceLevel = priceLevelFromName(m.priceLevel);
  return c;
}

}  // namespace pos
