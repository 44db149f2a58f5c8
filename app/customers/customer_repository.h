#pragma once
// The store's customers: the local "Customer" table first, the cloud
// collection "Customer" when online. In cloud mode each write stores the row
// and its queued action in one transaction (CloudWritePath) and sends it
// after the commit when online. No call lets an exception escape.
//
// Reads answer from the local table at once. Online while the realtime
// mirror is not live, the cloud's copy is read on a cloud worker and merged
// here later (one read at a time; a read asked meanwhile is dropped), and
// listenCloud's listeners read again; what is newer here goes up from a
// worker. Absence from the cloud deletes nothing here: the pulls bring
// deletions. UI thread only.

#include <QList>
#include <QObject>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>

#include "cloud/cloud_gate.h"
#include "customers/customer_list_query.h"
#include "customers/customers_local_data_source.h"
#include "data/entities/customer.h"
#include "data/entities/queued_action.h"

namespace pos {

// Customer ids named by queued actions: created offline, and touched by any action.
struct CustomerPendingIds {
  QSet<qint64> createdIds;
  QSet<qint64> touchedIds;
};

struct MergeCounts {
  int localChanges = 0;
  int cloudPushes = 0;
  bool operator==(const MergeCounts&) const = default;
};

// What merging one customer does, by `updatedAt`: the cloud's row stored
// here, or the local one sent up, or nothing.
enum class CustomerMergeStep { none, takeCloud, pushLocal };
CustomerMergeStep customerMergeStep(const CustomerModel& local, const CustomerModel& cloud);

class CustomerRepositoryImpl {
 public:
  // A gate without a queue: local only.
  CustomerRepositoryImpl(AppDatabase& db, CloudGate gate);
  // Stops the cloud reads still running and waits for them to unwind.
  ~CustomerRepositoryImpl();
  CustomerRepositoryImpl(const CustomerRepositoryImpl&) = delete;
  CustomerRepositoryImpl& operator=(const CustomerRepositoryImpl&) = delete;

  Result<QList<Customer>> getCustomersPage(const QString& ownerId, const std::optional<QString>& searchText, int limit,
                                           std::optional<int> offset, const QString& orderColumn,
                                           const QString& direction);
  // The local half of getCustomersPage on any connection (the read worker's);
  // throws the read's error.
  static QList<Customer> readLocalPage(AppDatabase& db, const QString& ownerId,
                                       const std::optional<QString>& searchText, int limit, std::optional<int> offset,
                                       const QString& orderColumn, const QString& direction);
  // The cloud half: asks the cloud for the page when this device reads it, its
  // rows merged here when they come.
  void askCloudPage(const QString& ownerId, const std::optional<QString>& searchText, int limit,
                    std::optional<int> offset, const QString& orderColumn, const QString& direction);
  Result<std::optional<Customer>> getCustomerById(qint64 id);
  // A missing id is generated; gives the id.
  Result<qint64> createCustomer(const Customer& customer);
  Result<Unit> updateCustomer(const Customer& customer);
  // The customer's account and movements stay.
  Result<Unit> deleteCustomer(qint64 id);

  CustomerPendingIds pendingCustomerIds();
  // Reconciles local and cloud rows by `updatedAt`; queued customers are left
  // alone. With allowDeletes, local rows missing from the cloud are removed
  // unless their creation is still queued. With newerHere, rows newer here
  // are added to it instead of being sent in place.
  MergeCounts mergeCloudPage(const QList<CustomerModel>& localRows, const QList<CustomerModel>& cloudRows,
                             bool allowDeletes, QList<CustomerModel>* newerHere = nullptr);

  // `onChanged` runs after a cloud answer changed local rows, while `context` lives.
  void listenCloud(QObject* context, std::function<void()> onChanged);
  // Cloud reads answered so far (tests wait on them).
  int cloudReadsFinished() const;

  CustomersLocalDataSource& local() { return local_; }
  const CloudGate& gate() const { return gate_; }

 private:
  struct CloudReads;
  MergeCounts reconcileCustomer(const CustomerModel& local, const CustomerModel& cloud, const QSet<qint64>& touchedIds,
                                QList<CustomerModel>* newerHere);
  bool asksCloud() const { return gate_.online() && !gate_.live(); }
  CloudReads& cloudReads();

  CustomersLocalDataSource local_;
  CloudGate gate_;
  // Made on first use, on the UI thread.
  std::unique_ptr<CloudReads> cloud_;
};

// The use cases: one call each over the repository.
class GetCustomersPage {
 public:
  explicit GetCustomersPage(CustomerRepositoryImpl& repo) : repo_(repo) {}
  Result<QList<Customer>> operator()(const CustomerListQuery& q) const {
    return repo_.getCustomersPage(q.filterValue.toString(), q.searchText, q.pageSize, q.offset, q.orderColumn,
                                  q.direction);
  }

 private:
  CustomerRepositoryImpl& repo_;
};

class GetCustomerById {
 public:
  explicit GetCustomerById(CustomerRepositoryImpl& repo) : repo_(repo) {}
  Result<std::optional<Customer>> operator()(qint64 id) const { return repo_.getCustomerById(id); }

 private:
  CustomerRepositoryImpl& repo_;
};

class CreateCustomer {
 public:
  explicit CreateCustomer(CustomerRepositoryImpl& repo) : repo_(repo) {}
  Result<qint64> operator()(const Customer& c) const { return repo_.createCustomer(c); }

 private:
  CustomerRepositoryImpl& repo_;
};

class UpdateCustomer {
 public:
  explicit UpdateCustomer(CustomerRepositoryImpl& repo) : repo_(repo) {}
  Result<Unit> operator()(const Customer& c) const { return repo_.updateCustomer(c); }

 private:
  CustomerRepositoryImpl& repo_;
};

class DeleteCustomer {
 public:
  explicit DeleteCustomer(CustomerRepositoryImpl& repo) : repo_(repo) {}
  Result<Unit> operator()(qint64 id) const { return repo_.deleteCustomer(id); }

 private:
  CustomerRepositoryImpl& repo_;
};

// The ids of a repository's queued actions: a delete's param is the bare id,
// the others a JSON map whose "id" (number or text) is taken.
CustomerPendingIds customerQueuedIds(const QList<QueuedAction>& actions, const QString& repository,
                                     const QString& createMethod, const QString& deleteMethod);

}  // namespace pos
