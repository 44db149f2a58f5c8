/*
 * Compares the price columns of two product rows and reports each difference as a map of name,
 * field, from and to. One overload writes the entries to the device log under the host's context;
 * the other hands each map to the caller's function and needs no database. Both use the same
 * column list and the same comparison. They part on a column the new row lacks: the first compares
 * it as an empty value, the second skips it.
 */
#include "catalog/product_price_log.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include "data/db/device_log.h"
#include "data/entities/record_reader.h"

namespace pos {

namespace {
// A value without a text form counts as empty text, so a null and a missing value are equal and
// log nothing.
bool sameValue(const QVariant& a, const QVariant& b) {
  // Two whole numbers, as nearly every price is: compared without a copy.
  if (a.typeId() == QMetaType::LongLong && b.typeId() == QMetaType::LongLong && !a.isNull() && !b.isNull())
    return *static_cast<const qlonglong*>(a.constData()) == *static_cast<const qlonglong*>(b.constData());
  const auto na = lenientInt(a);
  const auto nb = lenientInt(b);
  // A QString stays out of the number comparison even when lenientInt can read it; it is compared
  // by its text form.
  const bool numberA = a.isValid() && a.typeId() != QMetaType::QString && na;
  const bool numberB = b.isValid() && b.typeId() != QMetaType::QString && nb;
  if (numberA && numberB) return *na == *nb;
  return textForm(a).value_or(QString()) == textForm(b).value_or(QString());
}

// The price columns a change is logged for, made once: every pushed product
// passes here.
const QList<QString>& priceFields() {
  static const QList<QString> fields = {QStringLiteral("price"), QStringLiteral("purchasePrice"),
                                        QStringLiteral("wholesalePrice"), QStringLiteral("semiWholesalePrice")};
  return fields;
}
}  // namespace

void logProductPriceChanges(AppDatabase& db, const RowMap& stored, const RowMap& updated,
                            const std::optional<QString>& createdAt) {
  // One context serves the whole call: a row with two changed prices gives two entries under it.
  const auto context = hostLogContext(db);
  if (!context) return;
  for (const QString& key : priceFields()) {
    const QVariant from = stored.value(key);
    const QVariant to = updated.value(key);
    if (sameValue(from, to)) continue;
    QVariantMap details{{QStringLiteral("name"), updated.value(QStringLiteral("name"))},
                        {QStringLiteral("field"), key},
                        {QStringLiteral("from"), from},
                        {QStringLiteral("to"), to}};
    logDeviceAction(db, *context, QStringLiteral("price"), QStringLiteral("Product"),
                    textForm(updated.value(QStringLiteral("id"))).value_or(QString()), details, createdAt);
  }
}

void logProductPriceChanges(const RowMap& stored, const RowMap& updated,
                            const std::function<void(const QVariantMap& details)>& write) {
  // Stands for a column the stored row lacks. It is static because from may refer to it.
  static const QVariant none;
  for (const QString& key : priceFields()) {
    const QVariant* changed = updated.find(key);
    if (!changed) continue;
    const QVariant* held = stored.find(key);
    const QVariant& from = held ? *held : none;
    const QVariant& to = *changed;
    if (sameValue(from, to)) continue;
    // A pushed row may carry a price without the name; the entry then takes the stored name.
    write(QVariantMap{{QStringLiteral("name"),
                       (updated.contains(QStringLiteral("name")) ? updated : stored).value(QStringLiteral("name"))},
                      {QStringLiteral("field"), key},
                      {QStringLiteral("from"), from},
                      {QStringLiteral("to"), to}});
  }
}

}  // namespace pos
