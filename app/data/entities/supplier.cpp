/*
 * Carries a supplier between the stored row, SupplierModel and the Supplier entity. Reading can
 * fail, while the steps between model and entity return plain values. toMap writes the same
 * thirteen keys that fromMap reads, with an entry even for the optional fields that are not set.
 */
#include "data/entities/supplier.h"

#include "data/entities/record_reader.h"
#include "data/row_keys.h"

namespace pos {

namespace {
// Leaves only the id to the callers, since it is optional in the entity and plain in the model. A
// new field must be added here as well as to both structs, or it is lost in both directions.
template <typename From, typename To>
void copySupplier(const From& f, To& t) {
  t.createdById = f.createdById;
  t.name = f.name;
  t.phone = f.phone;
  t.address = f.address;
  t.nif = f.nif;
  t.nis = f.nis;
  t.rc = f.rc;
  t.ai = f.ai;
  t.notes = f.notes;
  t.email = f.email;
  t.createdAt = f.createdAt;
  t.updatedAt = f.updatedAt;
}
}  // namespace

Result<SupplierModel> SupplierModel::fromMap(const RowMap& map) {
  return guarded([&] {
    FieldReader r(map, QStringLiteral("Supplier"));
    SupplierModel m;
    // Read with requiredInt, not with the lenient reader that stock movements use for their id.
    m.id = r.requiredInt(QStringLiteral("id"));
    m.createdById = r.requiredText(QStringLiteral("createdById"));
    m.name = r.requiredText(QStringLiteral("name"));
    m.phone = r.optionalText(QStringLiteral("phone"));
    m.address = r.optionalText(QStringLiteral("address"));
    m.nif = r.optionalText(QStringLiteral("nif"));
    m.nis = r.optionalText(QStringLiteral("nis"));
    m.rc = r.optionalText(QStringLiteral("rc"));
    m.ai = r.optionalText(QStringLiteral("ai"));
    m.notes = r.optionalText(QStringLiteral("notes"));
    m.email = r.optionalText(QStringLiteral("email"));
    m.createdAt = r.optionalText(QStringLiteral("createdAt"));
    m.updatedAt = r.optionalText(QStringLiteral("updatedAt"));
    return m;
  });
}

SupplierModel SupplierModel::fromEntity(const Supplier& s) {
  SupplierModel m;
  copySupplier(s, m);
  m.id = s.id ? *s.id : generateRowId();
  // Has to follow copySupplier, which would otherwise overwrite the filled times with the entity's
  // missing ones.
  fillMissingTimes(m.createdAt, m.updatedAt);
  return m;
}

RowMap SupplierModel::toMap() const {
  return RowMap{
      {QStringLiteral("id"), intValue(id)},
      {QStringLiteral("createdById"), createdById},
      {QStringLiteral("name"), name},
      {QStringLiteral("phone"), noneOr(phone)},
      {QStringLiteral("address"), noneOr(address)},
      {QStringLiteral("nif"), noneOr(nif)},
      {QStringLiteral("nis"), noneOr(nis)},
      {QStringLiteral("rc"), noneOr(rc)},
      {QStringLiteral("ai"), noneOr(ai)},
      {QStringLiteral("notes"), noneOr(notes)},
      {QStringLiteral("email"), noneOr(email)},
      {QStringLiteral("createdAt"), noneOr(createdAt)},
      {QStringLiteral("updatedAt"), noneOr(updatedAt)},
  };
}

Supplier Supplier::fromModel(const SupplierModel& m) {
  Supplier s;
  copySupplier(m, s);
  // The id is now set, so converting this entity back keeps it instead of generating another.
  s.id = m.id;
  return s;
}

}  // namespace pos
