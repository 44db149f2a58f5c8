#pragma once
// Store barcodes: ten digits, the store's four-digit prefix and a running
// number of six digits (000001 to 999999).

#include <QList>
#include <QString>

#include "data/entities/product.h"
#include "data/result.h"

namespace pos {

inline constexpr qint64 kMaxStoreBarcodeNumber = 999999;
inline const char kBarcodeLimitText[] = "Barcode limit reached for this account.";

// 32-bit FNV-1a over the UTF-16 code units of the owner id, modulo 10000,
// left-padded to four digits ("abc" -> "0331").
QString storeBarcodePrefix(const QString& ownerId);

// The next free store barcode among these products: one above the highest
// number that a first barcode with the prefix carries, skipping codes that any
// product uses as first or second barcode; the limit text when none is left.
Result<QString> nextStoreBarcode(const QString& prefix, const QList<ProductModel>& products);

}  // namespace pos
