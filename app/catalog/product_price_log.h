#pragma once
// The device-log entries of product price changes on the PC that hosts linked
// devices: one "price" entry per changed price column.

#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

#include "data/row_map.h"

namespace pos {

class AppDatabase;

// For each of price, purchasePrice, wholesalePrice and semiWholesalePrice whose
// value differs between the stored row and the new one (numbers compared as
// numbers, anything else as text), records {name, field, from, to}. Writes
// only while the host log context is set; runs inside the caller's transaction.
// createdAt: the entries' time (logDeviceAction).
void logProductPriceChanges(AppDatabase& db, const RowMap& stored, const RowMap& updated,
                            const std::optional<QString>& createdAt = std::nullopt);
// The same comparison with a writer of the caller's (the host applying a
// device's push writes the entries under that device); a column the new row
// lacks is not compared.
void logProductPriceChanges(const RowMap& stored, const RowMap& updated,
                            const std::function<void(const QVariantMap& details)>& write);

}  // namespace pos
