/*
 * Reads and writes the open carts of an account as one JSON text in the preferences. save turns
 * the state into an object with the active cart's id and the list of carts, and load rebuilds it,
 * checking that the active id belongs to one of them. The two directions must agree on the key
 * names. When reading throws, the stored text is removed as a whole, so load gives either a state
 * with at least one cart or none.
 */
#include "sales/sale_cart.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "data/app_exception.h"
#include "data/platform/log.h"
#include "data/platform/preferences_store.h"
#include "sales/stored_json.h"

namespace pos {
namespace {

const StoredJson kStoredCarts(QStringLiteral("Stored carts"));

}  // namespace

SaleCart SaleCart::empty(qint64 id) {
  SaleCart cart;
  cart.id = id;
  cart.name = QStringLiteral("Cart %1").arg(id);
  return cart;
}

// An unknown active id falls back to the first cart. The list must not be empty, since first()
// needs an element; load never returns an empty one.
const SaleCart& SaleCartsState::activeCart() const {
  for (const SaleCart& cart : carts) {
    if (cart.id == activeCartId) return cart;
  }
  return carts.first();
}

// The account id ends the key, so the carts of different accounts are stored apart.
QString openCartsKey(const QString& accountId) { return QStringLiteral("pos_open_carts_v1_") + accountId; }

// Product id and quantity are required; a missing stock, name or price becomes zero or empty, and
// a missing pack size becomes 1.
OrderedProduct SaleCartStore::lineFromJson(const QJsonObject& o) {
  OrderedProduct line;
  line.id = kStoredCarts.optionalInt(o, QStringLiteral("id"));
  line.productId = kStoredCarts.requiredInt(o, QStringLiteral("productId"));
  line.quantity = kStoredCarts.requiredInt(o, QStringLiteral("quantity"));
  line.stock = kStoredCarts.optionalInt(o, QStringLiteral("stock")).value_or(0);
  line.name = kStoredCarts.optionalText(o, QStringLiteral("name")).value_or(QString());
  line.imageUrl = kStoredCarts.optionalText(o, QStringLiteral("imageUrl")).value_or(QString());
  line.price = kStoredCarts.optionalInt(o, QStringLiteral("price")).value_or(0);
  line.purchasePrice = kStoredCarts.optionalInt(o, QStringLiteral("purchasePrice")).value_or(0);
  line.retailPrice = kStoredCarts.optionalInt(o, QStringLiteral("retailPrice")).value_or(0);
  line.wholesalePrice = kStoredCarts.optionalInt(o, QStringLiteral("wholesalePrice")).value_or(0);
  line.packSize = kStoredCarts.optionalInt(o, QStringLiteral("wholesaleQuantity")).value_or(1);
  // The sale unit is not stored by lineToJson, so a line is put back as sold by the unit.
  line.saleUnit = SaleUnit::unit;
  return line;
}

QJsonObject SaleCartStore::lineToJson(const OrderedProduct& line) {
  QJsonObject o;
  o.insert(QStringLiteral("id"), jsonOf(line.id));
  o.insert(QStringLiteral("productId"), line.productId);
  o.insert(QStringLiteral("quantity"), line.quantity);
  o.insert(QStringLiteral("stock"), line.stock);
  o.insert(QStringLiteral("name"), line.name);
  o.insert(QStringLiteral("imageUrl"), line.imageUrl);
  o.insert(QStringLiteral("price"), line.price);
  o.insert(QStringLiteral("purchasePrice"), line.purchasePrice);
  o.insert(QStringLiteral("retailPrice"), line.retailPrice);
  o.insert(QStringLiteral("wholesalePrice"), line.wholesalePrice);
  // The pack size goes under the key lineFromJson reads; changing the key on one side alone would
  // bring pack sizes back as 1.
  o.insert(QStringLiteral("wholesaleQuantity"), line.packSize);
  return o;
}

SaleCart SaleCartStore::fromJson(const QJsonObject& o) {
  SaleCart cart;
  cart.id = kStoredCarts.requiredInt(o, QStringLiteral("id"));
  // Without a stored name the cart is called after its id, in the form SaleCart::empty uses.
  cart.name = kStoredCarts.optionalText(o, QStringLiteral("name")).value_or(QStringLiteral("Cart %1").arg(cart.id));
  cart.receivedAmount = kStoredCarts.optionalInt(o, QStringLiteral("receivedAmount")).value_or(0);
  cart.paymentMethod =
      kStoredCarts.optionalText(o, QStringLiteral("selectedPaymentMethod")).value_or(QStringLiteral("cash"));
  cart.customerName = kStoredCarts.optionalText(o, QStringLiteral("customerName"));
  cart.description = kStoredCarts.optionalText(o, QStringLiteral("description"));
  cart.customerId = kStoredCarts.optionalInt(o, QStringLiteral("customerId"));
  // A cart without this key simply has no lines; a value that is not an array, or a line that is
  // not an object, is reported through bad().
  if (!StoredJson::absent(o, QStringLiteral("orderedProducts"))) {
    const QJsonValue lines = o.value(QStringLiteral("orderedProducts"));
    if (!lines.isArray()) kStoredCarts.bad(QStringLiteral("orderedProducts"));
    for (const QJsonValue& line : lines.toArray()) {
      if (!line.isObject()) kStoredCarts.bad(QStringLiteral("orderedProducts"));
      cart.lines.append(lineFromJson(line.toObject()));
    }
  }
  return cart;
}

QJsonObject SaleCartStore::toJson(const SaleCart& cart) {
  QJsonObject o;
  o.insert(QStringLiteral("id"), cart.id);
  o.insert(QStringLiteral("name"), cart.name);
  o.insert(QStringLiteral("receivedAmount"), cart.receivedAmount);
  o.insert(QStringLiteral("selectedPaymentMethod"), cart.paymentMethod);
  o.insert(QStringLiteral("customerName"), jsonOf(cart.customerName));
  o.insert(QStringLiteral("description"), jsonOf(cart.description));
  o.insert(QStringLiteral("customerId"), jsonOf(cart.customerId));
  QJsonArray lines;
  for (const OrderedProduct& line : cart.lines) lines.append(lineToJson(line));
  o.insert(QStringLiteral("orderedProducts"), lines);
  return o;
}

std::optional<SaleCartsState> SaleCartStore::load(const QString& accountId) const {
  if (!prefs_) return std::nullopt;
  const QString key = openCartsKey(accountId);
  try {
    const std::optional<QJsonObject> stored = kStoredCarts.readTop(*prefs_, key);
    if (!stored) return std::nullopt;
    const QJsonObject& top = *stored;
    SaleCartsState state;
    // Drops whatever carts a new state starts with, so that only stored ones count in the check
    // for an empty list.
    state.carts.clear();
    for (const QJsonValue& cart : kStoredCarts.objectArray(top, QStringLiteral("carts")))
      state.carts.append(fromJson(cart.toObject()));
    if (state.carts.isEmpty()) return std::nullopt;
    const qint64 active =
        kStoredCarts.optionalInt(top, QStringLiteral("activeCartId")).value_or(state.carts.first().id);
    // Stored carts 1 and 3 with an active id of 2 make cart 1 the active one, so the returned id
    // belongs to a cart in the list.
    const bool known =
        std::any_of(state.carts.cbegin(), state.carts.cend(), [&](const SaleCart& c) { return c.id == active; });
    state.activeCartId = known ? active : state.carts.first().id;
    return state;
  } catch (const std::exception& e) {
    writeLog(LogLevel::warning, QStringLiteral("SaleCartStore: dropping stored carts: ") + QString::fromUtf8(e.what()));
    // Removed so that the same text does not fail again at the next load.
    prefs_->remove(key);
    return std::nullopt;
  }
}

void SaleCartStore::save(const QString& accountId, const SaleCartsState& state) const {
  if (!prefs_) return;
  const QString key = openCartsKey(accountId);
  // A lone cart without lines, customer name and customer id is not stored; its key is removed
  // instead, and a later load then gives none. Two or more carts are stored even when they are
  // empty.
  if (state.carts.size() == 1 && state.carts.first().lines.isEmpty() &&
      state.carts.first().customerName.value_or(QString()).isEmpty() && !state.carts.first().customerId) {
    prefs_->removeLater(key);
  } else {
    QJsonArray carts;
    for (const SaleCart& cart : state.carts) carts.append(toJson(cart));
    QJsonObject top;
    top.insert(QStringLiteral("activeCartId"), state.activeCartId);
    top.insert(QStringLiteral("carts"), carts);
    prefs_->setValueLater(key, QString::fromUtf8(QJsonDocument(top).toJson(QJsonDocument::Compact)));
  }
}

}  // namespace pos
