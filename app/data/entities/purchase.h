#pragma once
// A purchase from a supplier, a return of goods to a supplier, or a payment to
// or from a supplier. Lines are no table of their own: the row keeps them as
// JSON text in `itemsJson`, the cloud document as the nested list `items`.

#include <QList>
#include <QString>
#include <optional>

#include "data/entities/actor_stamp.h"
#include "data/result.h"
#include "data/row_map.h"

namespace pos {

struct PurchaseLine;
struct Purchase;

struct PurchaseLineModel {
  qint64 productId = 0;
  QString name;
  qint64 quantity = 0;
  qint64 purchaseCost = 0;
  qint64 stockBefore = 0;
  qint64 stockAfter = 0;
  // The first cost of a line whose cost was edited later; none while never edited.
  std::optional<qint64> originalCost;

  // productId required; other integers default 0, name empty; a value of
  // another kind fails.
  static Result<PurchaseLineModel> fromMap(const RowMap& map);
  static PurchaseLineModel fromEntity(const PurchaseLine& line);
  // productId, name, quantity, purchaseCost, stockBefore, stockAfter, then
  // originalCost only when set.
  RowMap toMap() const;
  // The same object as compact JSON text, keys in that order.
  QString toJsonText() const;

  bool operator==(const PurchaseLineModel&) const = default;
};

// The lines of an `itemsJson` text in the plain form this program writes: a
// list of objects with only the line keys, each at most once, integers
// without fraction or exponent that fit in 64 bits, texts without escapes,
// productId present. Reads as the JSON decoder and fromMap would, without
// building a document; none for any other text (the caller then decodes it
// the general way, which also reports what is wrong).
std::optional<QList<PurchaseLineModel>> readPlainPurchaseLines(QStringView json);
// The same lines as the entity holds them.
std::optional<QList<PurchaseLine>> readPlainPurchaseEntityLines(QStringView json);

struct PurchaseLine {
  qint64 productId = 0;
  QString name;
  qint64 quantity = 0;
  qint64 purchaseCost = 0;
  qint64 stockBefore = 0;
  qint64 stockAfter = 0;
  std::optional<qint64> originalCost;

  static PurchaseLine fromModel(const PurchaseLineModel& model);

  bool operator==(const PurchaseLine&) const = default;
};

struct PurchaseModel {
  qint64 id = 0;
  QString createdById;
  QString kind = QStringLiteral("purchase");
  std::optional<qint64> sourcePurchaseId;
  std::optional<QString> sourcePurchaseNumber;
  std::optional<QString> purchaseNumber;
  std::optional<QString> supplierName;
  std::optional<QString> supplierInvoice;
  // None means paid in full.
  std::optional<qint64> paidAmount;
  std::optional<QString> paymentMethod;
  std::optional<QString> notes;
  qint64 totalAmount = 0;
  qint64 totalQuantity = 0;
  QList<PurchaseLineModel> lines;
  std::optional<QString> createdAt;
  std::optional<QString> updatedAt;
  std::optional<ActorStamp> actor;

  // Lines from `items` (a list of maps), replaced by `itemsJson` text when it
  // decodes to a list; `itemsJson` that is not valid JSON fails, a JSON value
  // that is not a list is ignored. id (integer) and createdById (text) required.
  static Result<PurchaseModel> fromMap(const RowMap& map);
  // Copies the id as it is; missing times become syncedNow.
  static PurchaseModel fromEntity(const Purchase& purchase);
  // Row form: lines as `itemsJson` text; actor keys only with an actor.
  RowMap toMap() const;
  // Cloud document form: the same keys, with `items` (a list of maps) in
  // place of `itemsJson`.
  RowMap toDocument() const;
  // The columns an edit of a stored purchase changes, and only these.
  RowMap toUpdateMap() const;
  PurchaseModel withItems(const QList<PurchaseLineModel>& newLines) const;
  // Compact JSON array of the lines ("[]" when there are none).
  QString itemsJson() const;

  bool operator==(const PurchaseModel&) const = default;
};

// Copy-with: copy the struct and assign the fields to change.
struct Purchase {
  qint64 id = 0;
  QString createdById;
  QString kind = QStringLiteral("purchase");
  std::optional<qint64> sourcePurchaseId;
  std::optional<QString> sourcePurchaseNumber;
  std::optional<QString> purchaseNumber;
  std::optional<QString> supplierName;
  std::optional<QString> supplierInvoice;
  std::optional<qint64> paidAmount;
  std::optional<QString> paymentMethod;
  std::optional<QString> notes;
  qint64 totalAmount = 0;
  qint64 totalQuantity = 0;
  QList<PurchaseLine> lines;
  std::optional<QString> createdAt;
  std::optional<QString> updatedAt;
  std::optional<ActorStamp> actor;

  static Purchase fromModel(const PurchaseModel& model);
  // The same, taking the model's texts and lines instead of copying them.
  static Purchase fromModel(PurchaseModel&& model);

  bool operator==(const Purchase&) const = default;
};

// Search of purchase lists: the query trimmed and lower-cased; a purchase
// matches when its supplier name, number, supplier invoice or notes contains
// it, or else the name of any of its lines.
bool purchaseMatchesText(const Purchase& purchase, const QString& query);

// Newest first by the time parsed from createdAt. Purchases whose time is
// missing or does not parse go last, in their given order (a comparison that
// called them "equal" to everything would not be a valid ordering).
void sortPurchasesNewestFirst(QList<Purchase>& purchases);

}  // namespace pos

// Every member is a Qt text or list, an optional of one or a number: the
// lists of them grow by moving their bytes.
Q_DECLARE_TYPEINFO(pos::PurchaseLineModel, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(pos::PurchaseLine, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(pos::PurchaseModel, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(pos::Purchase, Q_RELOCATABLE_TYPE);
