/*
 * Converts sales and sale returns between the row map, TransactionModel and the Transaction
 * entity. The nested profile and product lines go through the converters of their own types, and
 * an error in one of them fails the whole read. toMap produces the nested form, which
 * transactionColumns then cuts down to the table's columns. The sale type is text in the model and
 * an enum in the entity, so unknown text is kept by the first and lost in the second.
 */
#include "data/entities/transaction.h"

#include <QVariantList>
#include <cmath>

#include "data/entities/record_reader.h"

namespace pos {

QString saleTypeName(SaleType type) {
  return type == SaleType::wholesale ? QStringLiteral("wholesale") : QStringLiteral("retail");
}

// The match is by case, so "Wholesale" becomes retail, and a model rebuilt from that entity then
// stores "retail".
SaleType saleTypeFromName(const QString& name) {
  return name == QLatin1String("wholesale") ? SaleType::wholesale : SaleType::retail;
}

namespace {

// Reads an optional number stored either as an integer or as a floating-point value. None gives
// nullopt and a strict integer is returned as it is; a double or float counts only if lenientInt
// can convert it. Whatever is left fails as wrongType.
std::optional<qint64> anyNumber(const FieldReader& r, const QString& key) {
  const QVariant v = r.raw(key);
  if (isNone(v)) return std::nullopt;
  if (isStrictInt(v)) return v.toLongLong();
  // The type is tested before lenientInt is called, so that its looser conversion is applied to
  // floating-point values alone.
  if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
    const auto n = lenientInt(v);
    if (n) return n;
  }
  // Relies on fail not returning, which is why no return statement follows. readTransaction relies
  // on it too, where it dereferences a line right after the check that calls fail.
  r.fail(RecordError::wrongType, key);
}

// Returns a bare model and reports trouble by leaving early, so it has to run inside guarded, as
// fromMap does. The first bad field ends the read, and later ones go unreported.
TransactionModel readTransaction(const RowMap& map) {
  FieldReader r(map, QStringLiteral("Transaction"));
  TransactionModel m;
  m.id = r.requiredInt(QStringLiteral("id"));
  m.paymentMethod = r.requiredText(QStringLiteral("paymentMethod"));
  m.customerName = r.optionalText(QStringLiteral("customerName"));
  m.description = r.optionalText(QStringLiteral("description"));
  m.createdById = r.requiredText(QStringLiteral("createdById"));
  // A createdBy that nestedMap does not take as a map is passed over and leaves the profile none,
  // but a map that UserModel cannot read fails the transaction. The lines below are stricter and
  // fail in both cases.
  if (const auto profile = nestedMap(r.raw(QStringLiteral("createdBy"))))
    m.createdBy = unwrapRecord(UserModel::fromMap(*profile));
  const QVariant lines = r.raw(QStringLiteral("orderedProducts"));
  // Keeps "no lines given" apart from "zero lines": a missing value leaves orderedProducts none,
  // while an empty list gives an empty list. toMap writes the two differently.
  if (!isNone(lines)) {
    // Without this check toList would turn a number, for example, into an empty list, and the
    // malformed row would read as a sale with no lines.
    if (lines.typeId() != QMetaType::QVariantList) r.fail(RecordError::wrongType, QStringLiteral("orderedProducts"));
    QList<OrderedProductModel> out;
    for (const QVariant& item : lines.toList()) {
      const auto line = nestedMap(item);
      if (!line) r.fail(RecordError::wrongType, QStringLiteral("orderedProducts"));
      // One unreadable line fails the whole read instead of being left out, so the result never
      // holds just some of the stored lines.
      out.append(unwrapRecord(OrderedProductModel::fromMap(*line)));
    }
    m.orderedProducts = std::move(out);
  }
  m.receivedAmount = r.requiredInt(QStringLiteral("receivedAmount"));
  m.returnAmount = r.requiredInt(QStringLiteral("returnAmount"));
  m.totalAmount = r.requiredInt(QStringLiteral("totalAmount"));
  m.totalOrderedProduct = r.requiredInt(QStringLiteral("totalOrderedProduct"));
  m.createdAt = r.optionalText(QStringLiteral("createdAt"));
  m.updatedAt = r.optionalText(QStringLiteral("updatedAt"));
  m.customerId = r.optionalInt(QStringLiteral("customerId"));
  m.saleType = r.textOr(QStringLiteral("saleType"), QStringLiteral("retail"));
  m.receiptNumber = r.optionalText(QStringLiteral("receiptNumber"));
  m.invoiceNumber = r.optionalText(QStringLiteral("invoiceNumber"));
  m.invoiceIssuedAt = r.optionalText(QStringLiteral("invoiceIssuedAt"));
  // Takes the whole map because the actor's keys lie flat among the row's own, where writeActor
  // puts them in toMap.
  m.actor = ActorStamp::fromMap(map);
  m.kind = r.textOr(QStringLiteral("kind"), QStringLiteral("sale"));
  m.sourceTransactionId = anyNumber(r, QStringLiteral("sourceTransactionId"));
  m.sourceReceiptNumber = r.optionalText(QStringLiteral("sourceReceiptNumber"));
  return m;
}

}  // namespace

Result<TransactionModel> TransactionModel::fromMap(const RowMap& map) {
  return guarded([&] { return readTransaction(map); });
}

// Unlike the supplier and stock movement conversions, this one generates no id: the entity's id is
// plain and is copied as it stands, even when it is still the default 0. The caller has to set it
// first.
TransactionModel TransactionModel::fromEntity(const Transaction& e) {
  TransactionModel m;
  m.id = e.id;
  m.paymentMethod = e.paymentMethod;
  m.customerName = e.customerName;
  m.description = e.description;
  m.createdById = e.createdById;
  if (e.createdBy) m.createdBy = UserModel::fromEntity(*e.createdBy);
  if (e.orderedProducts) {
    QList<OrderedProductModel> lines;
    lines.reserve(e.orderedProducts->size());
    for (const OrderedProduct& line : *e.orderedProducts) lines.append(OrderedProductModel::fromEntity(line));
    m.orderedProducts = std::move(lines);
  }
  m.receivedAmount = e.receivedAmount;
  m.returnAmount = e.returnAmount;
  m.totalAmount = e.totalAmount;
  m.totalOrderedProduct = e.totalOrderedProduct;
  m.createdAt = e.createdAt;
  m.updatedAt = e.updatedAt;
  // Works on the model's copies once both are assigned, so the entity keeps its missing times.
  fillMissingTimes(m.createdAt, m.updatedAt);
  m.customerId = e.customerId;
  m.saleType = saleTypeName(e.saleType);
  m.receiptNumber = e.receiptNumber;
  m.invoiceNumber = e.invoiceNumber;
  m.invoiceIssuedAt = e.invoiceIssuedAt;
  m.actor = e.actor;
  m.kind = e.kind;
  m.sourceTransactionId = e.sourceTransactionId;
  m.sourceReceiptNumber = e.sourceReceiptNumber;
  return m;
}

RowMap TransactionModel::toMap() const {
  RowMap out{
      {QStringLiteral("id"), intValue(id)},
      {QStringLiteral("paymentMethod"), paymentMethod},
      {QStringLiteral("customerName"), noneOr(customerName)},
      {QStringLiteral("description"), noneOr(description)},
      {QStringLiteral("createdById"), createdById},
  };
  // Without a profile the key is still written, holding an invalid QVariant, which reads back as
  // none.
  out.insert(QStringLiteral("createdBy"), createdBy ? QVariant(createdBy->toMap().toVariantMap()) : QVariant());
  if (orderedProducts) {
    // Must be a QVariantList, since readTransaction rejects any other type under this key.
    QVariantList lines;
    lines.reserve(orderedProducts->size());
    for (const OrderedProductModel& line : *orderedProducts) lines.append(line.toMap().toVariantMap());
    out.insert(QStringLiteral("orderedProducts"), lines);
  } else {
    out.insert(QStringLiteral("orderedProducts"), QVariant());
  }
  out.insert(QStringLiteral("receivedAmount"), intValue(receivedAmount));
  out.insert(QStringLiteral("returnAmount"), intValue(returnAmount));
  out.insert(QStringLiteral("totalAmount"), intValue(totalAmount));
  out.insert(QStringLiteral("totalOrderedProduct"), intValue(totalOrderedProduct));
  out.insert(QStringLiteral("createdAt"), noneOr(createdAt));
  out.insert(QStringLiteral("updatedAt"), noneOr(updatedAt));
  out.insert(QStringLiteral("customerId"), noneOr(customerId));
  out.insert(QStringLiteral("saleType"), saleType);
  out.insert(QStringLiteral("receiptNumber"), noneOr(receiptNumber));
  out.insert(QStringLiteral("invoiceNumber"), noneOr(invoiceNumber));
  out.insert(QStringLiteral("invoiceIssuedAt"), noneOr(invoiceIssuedAt));
  writeActor(out, actor);
  out.insert(QStringLiteral("kind"), kind);
  out.insert(QStringLiteral("sourceTransactionId"), noneOr(sourceTransactionId));
  out.insert(QStringLiteral("sourceReceiptNumber"), noneOr(sourceReceiptNumber));
  return out;
}

// Works on a copy, so the caller's map keeps its nested profile and lines for further use.
RowMap transactionColumns(const RowMap& map) {
  RowMap out = map;
  out.remove(QStringLiteral("createdBy"));
  out.remove(QStringLiteral("orderedProducts"));
  return out;
}

// Mirrors fromEntity field by field. A new field has to be added by hand in both, and in
// readTransaction and toMap, or it falls back to its default along the way.
Transaction Transaction::fromModel(const TransactionModel& m) {
  Transaction e;
  e.id = m.id;
  e.paymentMethod = m.paymentMethod;
  e.customerName = m.customerName;
  e.description = m.description;
  e.createdById = m.createdById;
  if (m.createdBy) e.createdBy = User::fromModel(*m.createdBy);
  if (m.orderedProducts) {
    QList<OrderedProduct> lines;
    lines.reserve(m.orderedProducts->size());
    for (const OrderedProductModel& line : *m.orderedProducts) lines.append(OrderedProduct::fromModel(line));
    e.orderedProducts = std::move(lines);
  }
  e.receivedAmount = m.receivedAmount;
  e.returnAmount = m.returnAmount;
  e.totalAmount = m.totalAmount;
  e.totalOrderedProduct = m.totalOrderedProduct;
  e.createdAt = m.createdAt;
  e.updatedAt = m.updatedAt;
  e.customerId = m.customerId;
  e.saleType = saleTypeFromName(m.saleType);
  e.receiptNumber = m.receiptNumber;
  e.invoiceNumber = m.invoiceNumber;
  e.invoiceIssuedAt = m.invoiceIssuedAt;
  e.actor = m.actor;
  e.kind = m.kind;
  e.sourceTransactionId = m.sourceTransactionId;
  e.sourceReceiptNumber = m.sourceReceiptNumber;
  return e;
}

// The first test guards the dereference. A number made only of spaces counts as none, so "  "
// gives false and " 12 " gives true.
bool Transaction::hasInvoiceNumber() const { return invoiceNumber && !invoiceNumber->trimmed().isEmpty(); }

}  // namespace pos
