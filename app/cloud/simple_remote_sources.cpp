// The remote sources that only set, merge, delete and read their documents.

#include "cloud/category_remote_data_source.h"
#include "cloud/customer_account_remote_data_source.h"
#include "cloud/customer_remote_data_source.h"
#include "cloud/expense_remote_data_source.h"
#include "cloud/queued_operation_table.h"
#include "cloud/supplier_remote_data_source.h"
#include "cloud/user_remote_repository.h"

namespace pos {

Result<std::optional<CategoryModel>> CategoryRemoteDataSource::get(qint64 id) {
  return readById<CategoryModel>(ref(id), &CategoryModel::fromMap, "get");
}
Result<QList<CategoryModel>> CategoryRemoteDataSource::listForStore(const QString& ownerId) {
  return readOwner<CategoryModel>(ownerId, &CategoryModel::fromMap, "listForStore");
}

Result<std::optional<CustomerModel>> CustomerRemoteDataSource::get(qint64 id) {
  return readById<CustomerModel>(ref(id), &CustomerModel::fromMap, "get");
}
// pullCustomers takes this list as the cloud side and merges it with the local rows, so a failed
// read must come back as a failure and not as an empty list.
Result<QList<CustomerModel>> CustomerRemoteDataSource::listForStore(const QString& ownerId) {
  return readOwner<CustomerModel>(ownerId, &CustomerModel::fromMap, "listForStore");
}
Result<QList<CustomerModel>> CustomerRemoteDataSource::getPage(const CloudPage& page) {
  return readPage<CustomerModel>(page, &CustomerModel::fromMap, "getPage");
}

// The customer id is the document id, so a customer has one account document and saving again
// writes to the same place. No mode is passed here, unlike upsert, which asks for a merge.
Result<Unit> CustomerAccountRemoteDataSource::set(const CustomerAccountModel& account) {
  return remoteCall(what("set"), [&] {
    // unwrapCloud leaves the lambda when the store reports a failure, so Unit is returned just for
    // a write that went through.
    unwrapCloud(store_.set(ref(account.customerId), account.toMap()));
    return Unit{};
  });
}
// Merging leaves document fields that toMap does not name as they are. pullCustomerAccounts and
// the queued account actions both write through here.
Result<Unit> CustomerAccountRemoteDataSource::upsert(const CustomerAccountModel& account) {
  return remoteCall(what("upsert"), [&] {
    unwrapCloud(store_.set(ref(account.customerId), account.toMap(), SetMode::merge));
    return Unit{};
  });
}
Result<std::optional<CustomerAccountModel>> CustomerAccountRemoteDataSource::get(qint64 customerId) {
  return readById<CustomerAccountModel>(ref(customerId), &CustomerAccountModel::fromMap, "get");
}

// pullCustomerAccounts deletes a local movement that is missing from this list unless a queued
// action names it. The list must therefore be complete: a read cut short has to be a failure, or
// local rows would be lost.
Result<QList<AccountMovementModel>> AccountMovementRemoteDataSource::listForStore(const QString& ownerId) {
  return readOwner<AccountMovementModel>(ownerId, &AccountMovementModel::fromMap, "listForStore");
}

Result<QList<SupplierModel>> SupplierRemoteDataSource::listForStore(const QString& ownerId) {
  return readOwner<SupplierModel>(ownerId, &SupplierModel::fromMap, "listForStore");
}
Result<QList<SupplierModel>> SupplierRemoteDataSource::getPage(const CloudPage& page) {
  return readPage<SupplierModel>(page, &SupplierModel::fromMap, "getPage");
}

Result<QList<ExpenseModel>> ExpenseRemoteDataSource::getByUser(const QString& ownerId) {
  return readOwner<ExpenseModel>(ownerId, &ExpenseModel::fromMap, "getByUser");
}

Result<QString> CloudUserRemoteRepository::set(const UserModel& user) {
  return remoteCall(what("set"), [&] {
    unwrapCloud(store_.set(documentRef(collection_, user.id), user.toMap()));
    return user.id;
  });
}
// Reads and writes in one transaction, so two devices creating the same profile cannot both find
// it missing and overwrite each other. The first gets true; the second gets false and its data is
// not written.
Result<bool> CloudUserRemoteRepository::createIfMissing(const UserModel& user, CallOptions options) {
  return remoteCall(what("createIfMissing"), [&] {
    // Built outside the transaction body, so the body writes the same data should it run more than
    // once.
    const DocumentRef r = documentRef(collection_, user.id);
    const RowMap data = user.toMap();
    return unwrapCloud(runCloudTransaction(
        store_,
        [&](CloudTransaction& tx) {
          // Returning without a set leaves the found document untouched, and false is still a
          // successful result, not a failure.
          if (tx.get(r).exists) return false;
          tx.set(r, data);
          return true;
        },
        options));
  });
}
Result<Unit> CloudUserRemoteRepository::merge(const UserModel& user) {
  return remoteCall(what("merge"), [&] {
    unwrapCloud(store_.set(documentRef(collection_, user.id), user.toMap(), SetMode::merge));
    return Unit{};
  });
}
Result<Unit> CloudUserRemoteRepository::remove(const QString& userId) {
  return remoteCall(what("delete"), [&] {
    unwrapCloud(store_.remove(documentRef(collection_, userId)));
    return Unit{};
  });
}

// Lets failures out as exceptions instead of a Result, so callers wrap it in remoteCall, as fetch
// and fetchRemoteUserProfile do.
std::optional<UserModel> fetchRemoteUser(CloudDocumentStore& store, const QString& userId) {
  const DocumentSnapshot doc = fetchRemoteDocument(store, documentRef(cloud_collection::kUser, userId));
  // A document without fields counts as no user, the same as a missing one; a document with fields
  // that cannot be parsed is a failure instead.
  if (!doc.exists || doc.data.isEmpty()) return std::nullopt;
  return unwrapCloud(UserModel::fromMap(doc.data));
}

Result<std::optional<UserModel>> CloudUserRemoteRepository::fetch(const QString& userId) {
  return remoteCall(what("fetch"), [&] { return fetchRemoteUser(store_, userId); });
}

Result<std::optional<UserModel>> fetchRemoteUserProfile(CloudDocumentStore& store, const QString& userId) {
  return remoteCall(QStringLiteral("fetchRemoteUserProfile"), [&] { return fetchRemoteUser(store, userId); });
}

// The handlers keep a reference to source, so it must outlive the table. This holds for the
// overloads below too.
void registerQueuedOperations(QueuedOperationTable& table, CloudUserRemoteRepository& source) {
  // A profile that exists already (made by another device) keeps its fields.
  table.add(QueuedOperation::createUser,
            [&source](const QueuedAction& a) { queuedCallDone(source.createIfMissing(queuedModelOf<UserModel>(a))); });
  table.add(QueuedOperation::updateUser,
            [&source](const QueuedAction& a) { queuedCallDone(source.merge(queuedModelOf<UserModel>(a))); });
  // User ids are text, so param is used as it stands; the deletes below turn it into a number with
  // queuedIdOf.
  table.add(QueuedOperation::deleteUser, [&source](const QueuedAction& a) { queuedCallDone(source.remove(a.param)); });
}

void registerQueuedOperations(QueuedOperationTable& table, ExpenseRemoteDataSource& source) {
  table.add(QueuedOperation::createExpense,
            [&source](const QueuedAction& a) { queuedCallDone(source.create(queuedModelOf<ExpenseModel>(a))); });
  table.add(QueuedOperation::updateExpense,
            [&source](const QueuedAction& a) { queuedCallDone(source.set(queuedModelOf<ExpenseModel>(a))); });
  table.add(QueuedOperation::deleteExpense,
            [&source](const QueuedAction& a) { queuedCallDone(source.remove(queuedIdOf(a.param))); });
}

void registerQueuedOperations(QueuedOperationTable& table, CustomerRemoteDataSource& source) {
  table.add(QueuedOperation::createCustomer,
            [&source](const QueuedAction& a) { queuedCallDone(source.set(queuedModelOf<CustomerModel>(a))); });
  table.add(QueuedOperation::updateCustomer,
            [&source](const QueuedAction& a) { queuedCallDone(source.update(queuedModelOf<CustomerModel>(a))); });
  table.add(QueuedOperation::deleteCustomer,
            [&source](const QueuedAction& a) { queuedCallDone(source.remove(queuedIdOf(a.param))); });
}

void registerQueuedOperations(QueuedOperationTable& table, CustomerAccountRemoteDataSource& source) {
  // One handler serves both operations, since each is the same merge into the customer's document;
  // running an action twice leaves the same values there.
  const auto upsert = [&source](const QueuedAction& a) {
    queuedCallDone(source.upsert(queuedModelOf<CustomerAccountModel>(a)));
  };
  table.add(QueuedOperation::createCustomerAccount, upsert);
  table.add(QueuedOperation::updateCustomerAccount, upsert);
}

void registerQueuedOperations(QueuedOperationTable& table, AccountMovementRemoteDataSource& source) {
  table.add(QueuedOperation::createAccountMovement,
            [&source](const QueuedAction& a) { queuedCallDone(source.set(queuedModelOf<AccountMovementModel>(a))); });
  // Uses the same upsert by which pullCustomerAccounts pushes a newer local movement, so both
  // paths write an update alike.
  table.add(QueuedOperation::updateAccountMovement, [&source](const QueuedAction& a) {
    queuedCallDone(source.upsert(queuedModelOf<AccountMovementModel>(a)));
  });
  table.add(QueuedOperation::deleteAccountMovement,
            [&source](const QueuedAction& a) { queuedCallDone(source.remove(queuedIdOf(a.param))); });
}

// Create replaces the supplier's document and update merges into it, so swapping the two handlers
// would change which old fields survive.
void registerQueuedOperations(QueuedOperationTable& table, SupplierRemoteDataSource& source) {
  table.add(QueuedOperation::createSupplier,
            [&source](const QueuedAction& a) { queuedCallDone(source.create(queuedModelOf<SupplierModel>(a))); });
  table.add(QueuedOperation::updateSupplier,
            [&source](const QueuedAction& a) { queuedCallDone(source.update(queuedModelOf<SupplierModel>(a))); });
  table.add(QueuedOperation::deleteSupplier,
            [&source](const QueuedAction& a) { queuedCallDone(source.remove(queuedIdOf(a.param))); });
}

// Create goes to set here, as for customers, not to a create method as for suppliers and expenses.
void registerQueuedOperations(QueuedOperationTable& table, CategoryRemoteDataSource& source) {
  table.add(QueuedOperation::createCategory,
            [&source](const QueuedAction& a) { queuedCallDone(source.set(queuedModelOf<CategoryModel>(a))); });
  table.add(QueuedOperation::updateCategory,
            [&source](const QueuedAction& a) { queuedCallDone(source.update(queuedModelOf<CategoryModel>(a))); });
  table.add(QueuedOperation::deleteCategory,
            [&source](const QueuedAction& a) { queuedCallDone(source.remove(queuedIdOf(a.param))); });
}

}  // namespace pos
