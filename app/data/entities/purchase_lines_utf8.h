#pragma once
// The plain purchase lines read straight from the stored UTF-8 bytes of
// `itemsJson`, without decoding the whole text first: the same answer as
// readPlainPurchaseLines / readPlainPurchaseEntityLines give for
// QString::fromUtf8(json), none where they give none.

#include <QByteArrayView>
#include <QList>
#include <optional>

#include "data/entities/purchase.h"

namespace pos {

std::optional<QList<PurchaseLineModel>> readPlainPurchaseLinesUtf8(QByteArrayView json);
std::optional<QList<PurchaseLine>> readPlainPurchaseEntityLinesUtf8(QByteArrayView json);

}  // namespace pos
