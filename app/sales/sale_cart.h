#pragma once
// The open retail carts (one per waiting customer, shown as tabs) and their
// store in the preferences, one key per store account, so that carts survive
// a restart and a change of account. Immutable values; the carts controller
// replaces the whole state on every change.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "data/entities/ordered_product.h"
#include "data/result.h"

namespace pos {

class PreferencesStore;

struct SaleCart {
  qint64 id = 1;
  QString name = QStringLiteral("Cart 1");
  QList<OrderedProduct> lines;
  qint64 receivedAmount = 0;
  QString paymentMethod = QStringLiteral("cash");  // "cash", "bank" or "debt"
  std::optional<QString> customerName;
  std::optional<QString> description;
  std::optional<qint64> customerId;

  // "Cart " + id, nothing else.
  static SaleCart empty(qint64 id);

  bool operator==(const SaleCart&) const = default;
};

struct SaleCartsState {
  QList<SaleCart> carts{SaleCart{}};  // never empty
  qint64 activeCartId = 1;

  // One "Cart 1" with id 1, active.
  static SaleCartsState initial() { return SaleCartsState{}; }
  // The cart with activeCartId, else the first cart.
  const SaleCart& activeCart() const;

  bool operator==(const SaleCartsState&) const = default;
};

// "pos_open_carts_v1_" + the store account id.
QString openCartsKey(const QString& accountId);

class SaleCartStore {
 public:
  explicit SaleCartStore(std::shared_ptr<PreferencesStore> preferences) : prefs_(std::move(preferences)) {}

  // The stored carts, or none when nothing usable is stored. Text that does
  // not decode (bad JSON, a wrong type, a missing required key) is removed.
  std::optional<SaleCartsState> load(const QString& accountId) const;
  // Writes the state, or removes the key when it is one empty cart without
  // customer. A failed write is logged; the caller's state stays authoritative.
  void save(const QString& accountId, const SaleCartsState& state) const;

  // Strict readers: they throw on a value of the wrong type.
  static SaleCart fromJson(const QJsonObject& object);
  static OrderedProduct lineFromJson(const QJsonObject& object);
  static QJsonObject toJson(const SaleCart& cart);
  static QJsonObject lineToJson(const OrderedProduct& line);

 private:
  std::shared_ptr<PreferencesStore> prefs_;
};

}  // namespace pos
