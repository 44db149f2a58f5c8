#pragma once
// The plain purchase lines read straight from the stored UTF-8 bytes of
// `itemsJson`, without decoding the whole text first: the same answer as
// readPlainPurchaseLines / readPlainPurchaseEntityLines give for
// QString::fromUtf8(json), none where they give none.

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>

#include "data/entities/purchase.h"

namespace pos {

std::optional<QList<PurchaseLineModel>> readPlainPurchaseLinesUtf8(QByteArrayView json);
std::optional<QList<PurchaseLine>> readPlainPurchaseEntityLinesUtf8(QByteArrayView json);

// A plain line read off the bytes with its name left in them: name() decodes
// it to what readPlainPurchaseLinesUtf8 gives, only when asked (a fold of
// thousands of lines needs the name of each product once). Holds a pointer
// into the bytes read: valid while they are.
struct PurchaseLineUtf8 {
  qint64 productId = 0;
  qint64 quantity = 0;
  qint64 purchaseCost = 0;
  qint64 stockBefore = 0;
  qint64 stockAfter = 0;
  std::optional<qint64> originalCost;
  const char* nameStart = nullptr;  // none: the line has no name
  qsizetype nameSize = 0;
  QString name() const;
};

// The same lines as readPlainPurchaseLinesUtf8, none where it gives none.
std::optional<QList<PurchaseLineUtf8>> readPlainPurchaseLinesInPlaceUtf8(QByteArrayView json);

}  // namespace pos
