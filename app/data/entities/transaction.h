#pragma once
// A sale or a sale return. The map may carry the owning profile (`createdBy`)
// and the lines (`orderedProducts`) nested; they are not columns, and writers
// of the Transaction row remove them first (see transactionColumns).

#include <QList>
#include <QString>
#include <optional>

#include "data/entities/actor_stamp.h"
#include "data/entities/ordered_product.h"
#include "data/entities/user.h"
#include "data/result.h"
#include "data/row_map.h"
#include "data/shared_optional.h"

namespace pos {

enum class SaleType { retail, wholesale };
QString saleTypeName(SaleType type);
// Exact name match, else retail.
SaleType saleTypeFromName(const QString& name);

struct Transaction;

struct TransactionModel {
  qint64 id = 0;
  QString paymentMethod;
  std::optional<QString> customerName;
  std::optional<QString> description;
  QString createdById;
  std::optional<UserModel> createdBy;
  std::optional<QList<OrderedProductModel>> orderedProducts;
  qint64 receivedAmount = 0;
  qint64 returnAmount = 0;
  qint64 totalAmount = 0;
  qint64 totalOrderedProduct = 0;
  std::optional<QString> createdAt;
  std::optional<QString> updatedAt;
  std::optional<qint64> customerId;
  QString saleType = QStringLiteral("retail");
  std::optional<QString> receiptNumber;
  std::optional<QString> invoiceNumber;
  std::optional<QString> invoiceIssuedAt;
  std::optional<ActorStamp> actor;
  QString kind = QStringLiteral("sale");
  std::optional<qint64> sourceTransactionId;
  std::optional<QString> sourceReceiptNumber;

  // id and the four amounts integers, paymentMethod and createdById texts,
  // all required; a nested createdBy map and an orderedProducts list of maps
  // are read with their own readers; sourceTransactionId takes any number.
  static Result<TransactionModel> fromMap(const RowMap& map);
  // The same reader applied to a cloud document's data.
  static Result<TransactionModel> fromDocument(const RowMap& data) { return fromMap(data); }
  // Missing times become syncedNow; lines and profile converted too.
  static TransactionModel fromEntity(const Transaction& transaction);
  // All keys, with createdBy (a map) and orderedProducts (a list of maps)
  // nested; the actor keys only when there is an actor.
  RowMap toMap() const;

  bool operator==(const TransactionModel&) const = default;
};

// The map without the keys that are not columns of the Transaction table.
RowMap transactionColumns(const RowMap& map);

// Copy-with: copy the struct and assign the fields to change.
struct Transaction {
  qint64 id = 0;
  QString paymentMethod;
  std::optional<QString> customerName;
  std::optional<QString> description;
  QString createdById;
  // The store's profile: the same on most sales, so the rows of a list
  // share one copy of it (see toTransactions).
  SharedOptional<User> createdBy;
  std::optional<QList<OrderedProduct>> orderedProducts;
  qint64 receivedAmount = 0;
  qint64 returnAmount = 0;
  qint64 totalAmount = 0;
  qint64 totalOrderedProduct = 0;
  std::optional<QString> createdAt;
  std::optional<QString> updatedAt;
  std::optional<qint64> customerId;
  SaleType saleType = SaleType::retail;
  std::optional<QString> receiptNumber;
  std::optional<QString> invoiceNumber;
  std::optional<QString> invoiceIssuedAt;
  std::optional<ActorStamp> actor;
  QString kind = QStringLiteral("sale");
  std::optional<qint64> sourceTransactionId;
  std::optional<QString> sourceReceiptNumber;

  static Transaction fromModel(const TransactionModel& model);
  // An invoice number that is not blank.
  bool hasInvoiceNumber() const;

  bool operator==(const Transaction&) const = default;
};

inline Result<TransactionModel> transactionFromMap(const RowMap& map) { return TransactionModel::fromMap(map); }

}  // namespace pos

// Every member is a Qt text or list, an optional of one, a number, an enum
// or a shared pointer (the profile): the lists of them grow by moving their
// bytes.
Q_DECLARE_TYPEINFO(pos::TransactionModel, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(pos::Transaction, Q_RELOCATABLE_TYPE);
