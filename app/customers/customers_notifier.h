#pragma once
// The app-wide customer list with the totals of the customers screen.
// Operations never throw: a failure lands in the state's error (a text or a
// translation key) and, where an operation reports success, a false result.
// UI thread only.

#include <QHash>
#include <QList>
#include <QObject>
#include <memory>
#include <optional>

#include "customers/customer_account_repository.h"
#include "customers/customer_repository.h"
#include "customers/customer_session.h"

namespace pos {

class AppDatabase;
class ReadWorker;

struct CustomersState {
  QList<Customer> customers;
  bool loading = false;
  std::optional<QString> error;
  // Money as whole units (never floating point).
  qint64 totalPurchases = 0;
  qint64 totalTakes = 0;
  qint64 totalGives = 0;
  QHash<qint64, qint64> balances;
  qint64 totalDebt = 0;

  bool operator==(const CustomersState&) const = default;
};

struct CustomerTotals {
  QHash<qint64, qint64> balances;
  qint64 totalPurchases = 0;
  qint64 totalTakes = 0;
  qint64 totalGives = 0;
};

// Sum of the listed customers' positive balances (saturating at the 64-bit limit).
qint64 sumPositiveBalances(const QList<Customer>& customers, const QHash<qint64, qint64>& balances);

class CustomersNotifier : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPageSize = 1000;

  CustomersNotifier(CustomerRepositoryImpl& customers, CustomerAccountRepositoryImpl& accounts, CustomerSession session,
                    QObject* parent = nullptr);

  const CustomersState& state() const { return state_; }
  std::optional<QString> currentUserId() const { return session_.currentUserId(); }
  const std::optional<QString>& searchText() const { return searchText_; }
  // The customer that the last successful addCustomer created.
  std::optional<qint64> lastCreatedCustomerId() const { return lastCreatedCustomerId_; }

  void loadFirstPage();
  void search(const QString& text);
  void refresh();
  // With a read worker (the application's), the first page with the totals
  // and a reload of the totals are read there and arrive later; until then
  // the state keeps the last ones. Without one (tests, tools) they are read
  // in place.
  void setReads(std::shared_ptr<ReadWorker> reads) { reads_ = std::move(reads); }
  void reloadTotals();
  CustomerTotals computeTotals(const QString& storeAccountId);
  // The grouped read on any connection (the read worker's); none when a
  // movement's stored value needs the row-by-row path.
  static std::optional<CustomerTotals> groupedTotals(AppDatabase& db, const QString& storeAccountId);
  // Sets createdById to the store account. A price level other than retail
  // needs manageCustomers; a retail customer may be added by any seller.
  bool addCustomer(Customer customer);
  // Changing the stored price level needs manageCustomers.
  bool updateCustomer(const Customer& customer);
  // Needs manageCustomers.
  bool deleteCustomer(qint64 id);

 signals:
  void changed();

 private:
  void setState(const CustomersState& s);
  void readFirstPage(const QString& owner, int request);
  bool fail(const QString& error);
  void applyTotals(const CustomerTotals& totals);

  CustomerRepositoryImpl& customers_;
  CustomerAccountRepositoryImpl& accounts_;
  CustomerSession session_;
  CustomersState state_;
  std::optional<QString> searchText_;
  std::optional<qint64> lastCreatedCustomerId_;
  int firstPageRequest_ = 0;
  std::shared_ptr<ReadWorker> reads_;
};

}  // namespace pos
