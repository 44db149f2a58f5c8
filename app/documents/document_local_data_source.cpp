/*
 * Reads the store profile, products, customers, balances and sales that documents print, and turns
 * database rows into entities. Single records go through readOne; a sale is put together from
 * several tables in transaction(), which returnsOfSale calls again for each return. Exceptions and
 * rows that do not fit the model come back as failures, while a missing record is a success
 * holding nothing.
 */
#include "documents/document_local_data_source.h"

#include "data/db/app_database.h"
#include "data/row_keys.h"

namespace pos {
namespace {

// Callers can tell three outcomes apart: a failure, a success with an entity, and a success with
// an empty optional when no row matched. The row passes through Model::fromMap first, so a
// malformed one ends as a failure and never reaches Entity::fromModel.
template <typename Model, typename Entity>
Result<std::optional<Entity>> readOne(AppDatabase& db, const QString& sql, const QVariantList& args) {
  try {
    const auto row = db.selectOne(sql, args);
    if (!row) return Success(std::optional<Entity>());
    Result<Model> model = Model::fromMap(*row);
    if (model.isFailure()) return Failure(model.error());
    return Success(std::optional<Entity>(Entity::fromModel(model.data())));
  } catch (...) {
    return Failure(Error::fromCurrentException());
  }
}

}  // namespace

Result<std::optional<User>> DatabaseDocumentDataSource::storeProfile(const QString& storeId) {
  return readOne<UserModel, User>(db_, QStringLiteral("SELECT * FROM \"User\" WHERE id = ?"), {storeId});
}

Result<std::optional<Product>> DatabaseDocumentDataSource::product(qint64 productId) {
  return readOne<ProductModel, Product>(db_, QStringLiteral("SELECT * FROM \"Product\" WHERE id = ?"), {productId});
}

Result<std::optional<Customer>> DatabaseDocumentDataSource::customer(qint64 customerId) {
  return readOne<CustomerModel, Customer>(db_, QStringLiteral("SELECT * FROM \"Customer\" WHERE id = ?"), {customerId});
}

Result<qint64> DatabaseDocumentDataSource::customerBalance(qint64 customerId) {
  return guarded([&]() -> qint64 {
    const auto row = db_.selectOne(
        QStringLiteral("SELECT currentBalance FROM \"CustomerAccount\" WHERE customerId = ?"), {customerId});
    // A customer without an account row has a balance of 0, which is not an error.
    return row ? readInt(row->value(QStringLiteral("currentBalance"))) : 0;
  });
}

Result<std::optional<Transaction>> DatabaseDocumentDataSource::transaction(qint64 transactionId) {
  try {
    auto row = db_.selectOne(QStringLiteral("SELECT * FROM \"Transaction\" WHERE id = ?"), {transactionId});
    if (!row) return Success(std::optional<Transaction>());
    QVariantList lines;
    for (const RowMap& l : db_.select(QStringLiteral("SELECT * FROM \"OrderedProduct\" WHERE transactionId = ? "
                                                     "ORDER BY createdAt, id"),
                                      {transactionId})) {
      lines << l.toVariantMap();
    }
    // The lines are nested in the sale's own row before fromMap runs, because the model is built
    // from one map. The id in the ordering keeps lines with the same creation time in a fixed
    // order between prints.
    row->insert(QStringLiteral("orderedProducts"), lines);
    // The creator's profile is optional: with no id, or no such user, the key is left out and the
    // sale is still read.
    if (const QString owner = row->value(QStringLiteral("createdById")).toString(); !owner.isEmpty()) {
      if (auto profile = db_.selectOne(QStringLiteral("SELECT * FROM \"User\" WHERE id = ?"), {owner})) {
        row->insert(QStringLiteral("createdBy"), profile->toVariantMap());
      }
    }
    Result<TransactionModel> model = TransactionModel::fromMap(*row);
    if (model.isFailure()) return Failure(model.error());
    return Success(std::optional<Transaction>(Transaction::fromModel(model.data())));
  } catch (...) {
    return Failure(Error::fromCurrentException());
  }
}

// Only the ids are selected here; transaction() then loads each return with its lines and creator,
// up to three statements apiece, so 5 returns take at most 16. One failed read fails the whole
// list, so a caller never gets a partial set of returns.
Result<QList<Transaction>> DatabaseDocumentDataSource::returnsOfSale(qint64 saleId) {
  try {
    QList<Transaction> out;
    const QList<RowMap> rows =
        db_.select(QStringLiteral("SELECT id FROM \"Transaction\" WHERE sourceTransactionId = ? AND kind = ? "
                                  "ORDER BY createdAt, id"),
                   {saleId, QStringLiteral("return")});
    for (const RowMap& row : rows) {
      Result<std::optional<Transaction>> one = transaction(readInt(row.value(QStringLiteral("id"))));
      if (one.isFailure()) return Failure(one.error());
      if (one.data()) out << *one.data();
    }
    return Success(out);
  } catch (...) {
    return Failure(Error::fromCurrentException());
  }
}

}  // namespace pos
