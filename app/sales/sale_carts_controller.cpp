/*
 * Holds the open retail carts as one state value and turns the active cart into a stored sale.
 * Edits copy the state or a cart, change the copy and hand it to setState, which saves it and then
 * signals; while pending_ is set, setState ignores them. A sale given to the writer comes back
 * through saleWritten and clearSoldCart, then the caller's done runs, then the adds kept
 * meanwhile. setAccount alone replaces the state directly, so an account can change during a
 * pending sale, and clearSoldCart compares account ids for that case.
 */
#include "sales/sale_carts_controller.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <limits>
#include <utility>

#include "data/checked_amount.h"
#include "data/row_keys.h"
#include "sales/document_number_service.h"
#include "sales/sale_messages.h"
#include "sales/transaction_local_data_source.h"
#include "sales/transaction_repository.h"

namespace pos {

QString CartPriceChange::toString() const {
  return productName + QStringLiteral(": ") + QString::number(oldPrice) + QStringLiteral(" -> ") +
         QString::number(newPrice);
}

// Without an application object there is no quit signal to connect to; the destructor then does
// the waiting.
SaleCartsController::SaleCartsController(SalesServices services, std::shared_ptr<PreferencesStore> preferences,
                                         QObject* parent)
    : QObject(parent), services_(std::move(services)), preferences_(std::move(preferences)) {
  // Quitting never loses a sale being written, nor keeps its cart to be sold again.
  if (QCoreApplication* app = QCoreApplication::instance())
    connect(app, &QCoreApplication::aboutToQuit, this, &SaleCartsController::finishPendingSale);
}

// Assigns state_ directly because setState would ignore the change during a pending sale and would
// write the restored carts straight back. pending_ is left as it is: it names the old account, so
// the answer can still clear the sold cart there.
void SaleCartsController::setAccount(const std::optional<QString>& accountId) {
  accountId_ = accountId;
  store_.reset();
  lastSavedSale_.reset();
  approvedOversell_.clear();
  // Scanned for the other account's carts.
  kept_.clear();
  std::optional<SaleCartsState> restored;
  if (accountId_) {
    store_ = std::make_unique<SaleCartStore>(preferences_);
    restored = store_->load(*accountId_);
  }
  // The state a build starts with is not written back.
  state_ = restored.value_or(SaleCartsState::initial());
  emit changed();
  if (restored) scheduleRefreshPrices(false);
}

// An equal state returns early, with no write and no signal, so callers may pass an unchanged copy
// freely.
void SaleCartsController::setState(SaleCartsState next) {
  // A cart handed to the sale writer stays as it was until the answer.
  if (pending_ || next == state_) return;
  state_ = std::move(next);
  if (!approvedOversell_.isEmpty()) {
    QSet<qint64> present;
    for (const SaleCart& cart : state_.carts) {
      for (const OrderedProduct& line : cart.lines) {
        if (line.id) present.insert(*line.id);
      }
    }
    approvedOversell_.intersect(present);
  }
  // Saved before the signal, so a listener that reads the preferences finds the new state. Without
  // an account the carts live in memory only.
  if (store_ && accountId_) store_->save(*accountId_, state_);
  emit changed();
}

// Matches on activeCart().id rather than activeCartId, since activeCart() falls back to the first
// cart when that id names none. The given cart should carry the same id; callers here start from a
// copy of activeCart().
void SaleCartsController::replaceActiveCart(const SaleCart& cart) {
  SaleCartsState next = state_;
  const qint64 activeId = state_.activeCart().id;
  for (SaleCart& c : next.carts) {
    if (c.id == activeId) c = cart;
  }
  setState(std::move(next));
}

// Id and name stay, so the tab remains in place. The two texts become empty rather than absent;
// prepareActiveCartSale turns empty texts into none.
void SaleCartsController::clearActiveCart() {
  SaleCart cart = activeCart();
  cart.lines.clear();
  cart.receivedAmount = 0;
  cart.paymentMethod = QStringLiteral("cash");
  cart.customerName = QString();
  cart.description = QString();
  cart.customerId.reset();
  replaceActiveCart(cart);
}

void SaleCartsController::setReceivedAmount(qint64 amount) {
  SaleCart cart = activeCart();
  cart.receivedAmount = amount;
  replaceActiveCart(cart);
}

void SaleCartsController::setPaymentMethod(const QString& method) {
  SaleCart cart = activeCart();
  cart.paymentMethod = method;
  replaceActiveCart(cart);
}

void SaleCartsController::setCustomerName(const QString& name) {
  SaleCart cart = activeCart();
  cart.customerName = name;
  replaceActiveCart(cart);
}

void SaleCartsController::setCustomerId(std::optional<qint64> customerId) {
  SaleCart cart = activeCart();
  cart.customerId = customerId;
  replaceActiveCart(cart);
}

void SaleCartsController::setDescription(const QString& description) {
  SaleCart cart = activeCart();
  cart.description = description;
  replaceActiveCart(cart);
}

std::optional<qint64> SaleCartsController::activeCartTotal() const {
  AmountTotal total;
  for (const OrderedProduct& line : activeCart().lines) total.addProduct(line.price, line.quantity);
  return total.value();
}

// A product without a line in the cart adds nothing. With lines A 2 × 100 and B 1 × 50, asking for
// A at 90 × 3 gives 270 + 50 = 320.
std::optional<qint64> SaleCartsController::activeCartTotalWith(qint64 productId, qint64 price, qint64 quantity) const {
  AmountTotal total;
  for (const OrderedProduct& line : activeCart().lines) {
    if (line.productId == productId)
      total.addProduct(price, quantity);
    else
      total.addProduct(line.price, line.quantity);
  }
  return total.value();
}

std::optional<qint64> SaleCartsController::activeCartQuantity() const {
  AmountTotal total;
  for (const OrderedProduct& line : activeCart().lines) total.add(line.quantity);
  return total.value();
}

// None means either no line of the product or a line that has no id.
std::optional<qint64> SaleCartsController::lineIdOfProduct(qint64 productId) const {
  for (const OrderedProduct& line : activeCart().lines) {
    if (line.productId == productId) return line.id;
  }
  return std::nullopt;
}

qint64 SaleCartsController::activeQuantityOf(qint64 productId) const {
  for (const OrderedProduct& line : activeCart().lines) {
    if (line.productId == productId) return line.quantity;
  }
  return 0;
}

// With 2 in the active cart and 3 and 4 in two others, the result is 7.
qint64 SaleCartsController::reservedInOtherCarts(qint64 productId) const {
  const qint64 activeId = activeCart().id;
  AmountTotal reserved;
  for (const SaleCart& cart : state_.carts) {
    if (cart.id == activeId) continue;
    for (const OrderedProduct& line : cart.lines) {
      if (line.productId == productId) reserved.add(line.quantity);
    }
  }
  // Past the range no stock can cover it: the largest quantity says as much.
  return reserved.value().value_or(std::numeric_limits<qint64>::max());
}

// A line already there gets the new quantity only and keeps its price, edited or not. The quantity
// is not checked here, and a product without an id is ignored.
void SaleCartsController::addOrSetProductQuantity(const Product& product, qint64 quantity) {
  if (!product.id) return;
  SaleCart cart = activeCart();
  for (OrderedProduct& line : cart.lines) {
    if (line.productId == *product.id) {
      line.quantity = quantity;
      replaceActiveCart(cart);
      return;
    }
  }
  OrderedProduct line;
  line.id = generateRowId();
  line.productId = *product.id;
  line.quantity = quantity;
  line.stock = product.stock;
  line.name = product.name;
  line.imageUrl = product.imageUrl;
  line.price = product.price;
  // Equal to price at the start, which marks the price as unedited for refreshPrices.
  line.retailPrice = product.price;
  line.purchasePrice = productUnitCost(product);
  line.wholesalePrice = product.wholesalePrice;
  line.packSize = productPackSize(product);
  line.saleUnit = SaleUnit::unit;
  cart.lines.append(line);
  replaceActiveCart(cart);
}

// Works on a copy and sums it before applying, so a bad position, a quantity below 1 or a total
// out of range leaves the cart as it was, without any message.
void SaleCartsController::setLineQuantityAt(int position, qint64 quantity) {
  SaleCart cart = activeCart();
  if (position < 0 || position >= cart.lines.size() || quantity < 1) return;
  cart.lines[position].quantity = quantity;
  AmountTotal total;
  for (const OrderedProduct& line : cart.lines) total.addProduct(line.price, line.quantity);
  if (!total.fits()) return;
  replaceActiveCart(cart);
}

// Changes price but not retailPrice. The difference marks the price as edited, so refreshPrices
// leaves it alone; setting it back to retailPrice lets it follow the catalog again. A price of 0
// is accepted.
void SaleCartsController::setLinePriceAndQuantity(qint64 productId, qint64 price, qint64 quantity) {
  if (quantity < 1 || price < 0 || !activeCartTotalWith(productId, price, quantity)) return;
  SaleCart cart = activeCart();
  for (OrderedProduct& line : cart.lines) {
    if (line.productId == productId) {
      line.price = price;
      line.quantity = quantity;
    }
  }
  replaceActiveCart(cart);
}

void SaleCartsController::removeLine(const OrderedProduct& line) {
  SaleCart cart = activeCart();
  cart.lines.removeIf([&](const OrderedProduct& l) { return l == line; });
  replaceActiveCart(cart);
}

// Ids go one above the highest open one: 1, 2, 5 gives 6. The number is free again once that cart
// is removed, so an id is unique among the open carts only.
void SaleCartsController::addCart() {
  qint64 highest = 0;
  for (const SaleCart& cart : state_.carts) highest = std::max(highest, cart.id);
  SaleCartsState next = state_;
  next.carts.append(SaleCart::empty(highest + 1));
  next.activeCartId = highest + 1;
  setState(std::move(next));
}

void SaleCartsController::selectCart(qint64 cartId) {
  const bool known =
      std::any_of(state_.carts.cbegin(), state_.carts.cend(), [&](const SaleCart& c) { return c.id == cartId; });
  if (!known || activeCart().id == cartId) return;
  SaleCartsState next = state_;
  next.activeCartId = cartId;
  setState(std::move(next));
  // Only the cart now shown is read again, after the current call has returned to the event loop.
  scheduleRefreshPrices(true);
}

// The last cart is replaced rather than removed, which keeps the list from becoming empty; the new
// one has id 1 whatever the old id was.
void SaleCartsController::removeActiveCart() {
  if (state_.carts.size() <= 1) {
    setState(SaleCartsState::initial());
    return;
  }
  SaleCartsState next = state_;
  const qint64 activeId = activeCart().id;
  next.carts.removeIf([&](const SaleCart& c) { return c.id == activeId; });
  next.activeCartId = next.carts.last().id;
  setState(std::move(next));
}

// Chooses the cart to show before removing, while the indexes still hold. With carts 1, 2, 3:
// removing active 2 shows 3, removing active 3 shows 2, and removing 1 while 2 is active stays on
// 2.
void SaleCartsController::removeCart(qint64 cartId) {
  int index = -1;
  for (int i = 0; i < state_.carts.size(); ++i) {
    if (state_.carts.at(i).id == cartId) {
      index = i;
      break;
    }
  }
  if (index < 0) return;
  std::optional<qint64> showAfter;
  if (state_.carts.size() >= 2) {
    if (cartId != activeCart().id)
      showAfter = activeCart().id;
    else if (index + 1 < state_.carts.size())
      showAfter = state_.carts.at(index + 1).id;
    else
      showAfter = state_.carts.at(index - 1).id;
  }
  // removeActiveCart works on the active cart only and then activates the last one, hence the
  // selection before and after it. Listeners may get up to three changed() signals and see the
  // states in between.
  selectCart(cartId);
  removeActiveCart();
  if (showAfter) selectCart(*showAfter);
}

// The first cart survives emptied, with its id and name: carts 4 and 6 become an empty 4.
void SaleCartsController::clearAllCarts() {
  SaleCartsState next;
  next.carts = {SaleCart::empty(state_.carts.first().id)};
  next.carts.first().name = state_.carts.first().name;
  next.activeCartId = next.carts.first().id;
  setState(std::move(next));
}

QList<CartPriceChange> SaleCartsController::refreshPrices(bool activeOnly) {
  // Read again after the answer (saleWritten).
  if (!services_.getProduct || pending_) return {};
  QList<qint64> ids;
  const auto collect = [&](const SaleCart& cart) {
    for (const OrderedProduct& line : cart.lines) {
      if (!ids.contains(line.productId)) ids.append(line.productId);
    }
  };
  if (activeOnly)
    collect(activeCart());
  else
    for (const SaleCart& cart : state_.carts) collect(cart);
  if (ids.isEmpty()) return {};

  QHash<qint64, std::optional<Product>> read;  // a key with none: the product is gone
  for (qint64 id : ids) {
    const auto product = services_.getProduct(id);
    // A failed read leaves the product out of the map, so its lines stay untouched instead of
    // being taken for a deleted product.
    if (product.isSuccess()) read.insert(id, product.data());
  }
  if (read.isEmpty()) return {};

  SaleCartsState next = state_;
  const qint64 activeId = state_.activeCart().id;
  QList<CartPriceChange> changes;
  bool anyChanged = false;
  for (SaleCart& cart : next.carts) {
    for (OrderedProduct& line : cart.lines) {
      if (!read.contains(line.productId)) continue;
      OrderedProduct fresh = line;
      // value() returns a copy; binding it to a const reference keeps it alive to the end of this
      // pass.
      const std::optional<Product>& product = read.value(line.productId);
      if (!product) {
        // Only the stock drops to 0; name and prices stay as last known.
        fresh.stock = 0;
      } else {
        fresh.stock = product->stock;
        fresh.name = product->name;
        fresh.imageUrl = product->imageUrl;
        fresh.wholesalePrice = product->wholesalePrice;
        fresh.purchasePrice = productUnitCost(*product);
        // An edited price stays; an unedited one follows the catalog.
        if (line.price == line.retailPrice) fresh.price = product->price;
        // Set after the comparison above, which needs the old catalog price. With the catalog
        // going from 100 to 120, a line at 100/100 becomes 120/120, while one edited to 90 becomes
        // 90/120.
        fresh.retailPrice = product->price;
      }
      if (fresh == line) continue;
      anyChanged = true;
      // Lines of other carts are updated too, but their price changes are not reported.
      if (cart.id == activeId && fresh.price != line.price) changes.append({fresh.name, line.price, fresh.price});
      line = fresh;
    }
  }
  if (anyChanged) setState(std::move(next));
  return changes;
}

// With this as the timer's context, the call is dropped if the controller is destroyed first. The
// list of price changes is discarded; the new prices reach listeners through changed().
void SaleCartsController::scheduleRefreshPrices(bool activeOnly) {
  QTimer::singleShot(0, this, [this, activeOnly] { refreshPrices(activeOnly); });
}

// The total is checked first, so an overflow leaves the cart unedited. After that, the cash method
// and received amount stay in the cart even if the sale fails.
Result<qint64> SaleCartsController::quickCashSale() {
  const std::optional<qint64> total = activeCartTotal();
  if (!total) return Failure(Error::of(AmountError::valueTooLarge, QStringLiteral("cart total")));
  setPaymentMethod(QStringLiteral("cash"));
  setReceivedAmount(*total);
  return saveActiveCartAsSale();
}

// During a pending sale the two setters have no effect and the save answers notReady. An overflow
// is answered at once, within this call.
void SaleCartsController::quickCashSaleLater(QObject* context, std::function<void(Result<qint64>)> done) {
  const std::optional<qint64> total = activeCartTotal();
  if (!total) {
    if (done) done(Failure(Error::of(AmountError::valueTooLarge, QStringLiteral("cart total"))));
    return;
  }
  setPaymentMethod(QStringLiteral("cash"));
  setReceivedAmount(*total);
  saveActiveCartAsSaleLater(context, std::move(done));
}

// Only builds values and writes nothing, so both ways of saving share the same checks and figures.
Result<SaleCartsController::PreparedSale> SaleCartsController::prepareActiveCartSale() {
  const SessionState session = services_.currentSession();
  if (!session.hasPermission(LocalPermission::sell)) return Failure(Error::of(SaleError::noSellPermission));
  if (!session.user) return Failure(Error::of(AccessError::unauthenticated));
  if (!services_.transactions || !services_.numbers) return Failure(Error::of(SaleError::notReady));

  const SaleCart cart = activeCart();
  // Refused before anything is written: the stock writes check their own figures.
  const std::optional<qint64> checkedTotal = activeCartTotal();
  const std::optional<qint64> change = checkedDifference(cart.receivedAmount, checkedTotal);
  if (!checkedTotal || !change) return Failure(Error::of(AmountError::valueTooLarge, QStringLiteral("sale total")));
  const qint64 total = *checkedTotal;
  PreparedSale out;
  Transaction& sale = out.sale;
  sale.id = generateRowId();
  sale.paymentMethod = cart.paymentMethod;
  const auto noneWhenEmpty = [](const std::optional<QString>& t) { return t && !t->isEmpty() ? t : std::nullopt; };
  sale.customerName = noneWhenEmpty(cart.customerName);
  sale.description = noneWhenEmpty(cart.description);
  sale.createdById = session.user->id;
  sale.createdBy = session.user;
  sale.orderedProducts = cart.lines;
  sale.receivedAmount = cart.receivedAmount;
  sale.returnAmount = *change;
  sale.totalAmount = total;
  // Counts lines, not units: one line of 3 and one of 4 give 2.
  sale.totalOrderedProduct = cart.lines.size();
  sale.createdAt = services_.transactions->gate().nowText();
  sale.customerId = cart.customerId;
  sale.saleType = SaleType::retail;
  sale.kind = QStringLiteral("sale");
  // Depends on the customer id; a typed name alone makes no account update.
  if (cart.customerId) {
    SaleAccountUpdate update;
    update.ownerId = sale.createdById;
    update.customerId = *cart.customerId;
    update.notes = cart.description;
    update.paidAmount = cart.receivedAmount;
    // Everything but "bank" counts as cash here, so the amount paid on a "debt" sale is booked as
    // cash.
    update.paymentMethod =
        cart.paymentMethod == QLatin1String("bank") ? QStringLiteral("bank") : QStringLiteral("cash");
    update.totalAmount = total;
    update.transactionId = sale.id;
    out.account = update;
  }
  return Success(std::move(out));
}

Result<qint64> SaleCartsController::saveActiveCartAsSale() {
  auto prepared = prepareActiveCartSale();
  if (prepared.isFailure()) return Failure(prepared.error());
  const Transaction& sale = prepared.data().sale;
  const std::optional<SaleAccountUpdate>& account = prepared.data().account;
  lastSavedSale_ = sale;

  TransactionWriteHooks hooks;
  if (account) {
    // Throwing is how a failed account update makes the store fail, so the sale is not kept
    // without it. The ids are taken from the stored row, not from the prepared sale. The captured
    // locals live until store() returns below.
    hooks.after = [&](const TransactionModel& stored) {
      if (!services_.updateCustomerAccount) throw SaleException(SaleError::customerAccountFailed);
      SaleAccountUpdate update = *account;
      update.ownerId = stored.createdById;
      update.transactionId = stored.id;
      const auto done = services_.updateCustomerAccount(update);
      if (done.isFailure()) throw SaleException(SaleError::customerAccountFailed, done.error().toString());
    };
  }
  const auto stored = CreateTransaction(services_.transactions).store(sale, services_.numbers->receiptPrefix(), hooks);
  if (services_.reloadProducts) services_.reloadProducts();
  if (stored.isFailure()) return Failure(stored.error());
  lastSavedSale_ = stored.data();
  scheduleRefreshPrices(false);
  return Success(stored.data().id);
}

void SaleCartsController::saveActiveCartAsSaleLater(QObject* context, std::function<void(Result<qint64>)> done) {
  const bool anyContext = context != nullptr;
  QPointer<QObject> to(context);
  // anyContext is kept apart because a QPointer is null both when no context was given and when
  // the context has died; only the second case silences the answer.
  const auto answer = [anyContext, to, done](Result<qint64> r) {
    if (done && (!anyContext || to)) done(std::move(r));
  };
  if (pending_) return answer(Failure(Error::of(SaleError::notReady, QStringLiteral("a sale is being saved"))));
  if (!services_.saleWriter) {
    const Result<qint64> saved = saveActiveCartAsSale();
    // The in-place save does not clear the cart, so it happens here, before the answer, as on the
    // writer's path.
    if (saved.isSuccess()) clearActiveCart();
    return answer(saved);
  }
  auto prepared = prepareActiveCartSale();
  if (prepared.isFailure()) return answer(Failure(prepared.error()));
  SaleWriteJob job = saleWriteJobOf(prepared.data().sale, prepared.data().account, services_);
  // Set before write(), so the carts are already held, and the answer finds the cart and account,
  // however soon it comes.
  pending_ = PendingSale{activeCart().id, accountId_};
  emit changed();
  QPointer<SaleCartsController> self(this);
  services_.saleWriter->write(std::move(job), [self, answer](Result<SaleWriteOutcome> written) {
    // Gone meanwhile: the sale is stored all the same (its cart was cleared
    // when the controller waited for it on its way out).
    if (!self) return;
    Result<qint64> saved = self->saleWritten(std::move(written));
    const bool sold = saved.isSuccess();
    answer(std::move(saved));
    // Checked again because the caller's done may have destroyed the controller.
    if (self) self->runKeptAdds(sold);
  });
}

Result<qint64> SaleCartsController::saleWritten(Result<SaleWriteOutcome> written) {
  // On the way out the lists and the cloud queue may be gone already; the
  // queued actions wait in their table for the next start's replay.
  if (!closing_ && services_.reloadProducts) services_.reloadProducts();
  if (written.isFailure()) {
    // Lifts the hold and leaves the cart as it was for another try. The signal tells listeners
    // that salePending() has changed.
    pending_.reset();
    emit changed();
    return Failure(written.error());
  }
  lastSavedSale_ = written.data().stored;
  if (!closing_) services_.transactions->sendStaged(written.data().staged);
  clearSoldCart();
  if (!closing_) scheduleRefreshPrices(false);
  return Success(written.data().stored.id);
}

void SaleCartsController::clearSoldCart() {
  // Copied first, because pending_ must be reset before clearActiveCart: setState ignores changes
  // while it is set. Must be called with a pending sale.
  const PendingSale sold = *pending_;
  pending_.reset();
  if (sold.accountId == accountId_) {
    // Nothing changed the carts meanwhile: the sold one is still the active one.
    if (activeCart().id == sold.cartId) clearActiveCart();
    emit changed();
    return;
  }
  // The account changed meanwhile: its stored carts must not keep what was sold.
  if (!sold.accountId) return;
  // store_ now serves the new account or is gone, so the old account's carts are loaded, the sold
  // one is blanked under its id and name, and the rest are written back unchanged. The state on
  // screen is not touched.
  SaleCartStore store(preferences_);
  std::optional<SaleCartsState> kept = store.load(*sold.accountId);
  if (!kept) return;
  for (SaleCart& cart : kept->carts) {
    if (cart.id != sold.cartId) continue;
    SaleCart cleared = SaleCart::empty(cart.id);
    cleared.name = cart.name;
    cart = cleared;
  }
  store.save(*sold.accountId, *kept);
}

void SaleCartsController::finishPendingSale() {
  // Quitting: a kept add would open its questions on the way out.
  kept_.clear();
  if (pending_ && services_.saleWriter) services_.saleWriter->finish();
}

// False means the add was not taken and will not run from here. Entries whose context has died
// still count towards the limit until the answer, though keptAdds() leaves them out.
bool SaleCartsController::keepUntilSaleAnswered(QObject* context, std::function<void()> add) {
  if (!pending_ || !add || kept_.size() >= kMaxKeptAdds) return false;
  kept_.append({context != nullptr, QPointer<QObject>(context), std::move(add)});
  return true;
}

int SaleCartsController::keptAdds() const {
  return int(std::count_if(kept_.cbegin(), kept_.cend(), [](const KeptAdd& k) { return !k.anyContext || k.context; }));
}

void SaleCartsController::runKeptAdds(bool sold) {
  // Taken out first, so an add that starts another sale can have later ones kept in a fresh list.
  QList<KeptAdd> kept = std::exchange(kept_, {});
  // Removed before addCart, so that adds with no living context do not open an empty cart.
  kept.removeIf([](const KeptAdd& k) { return k.anyContext && !k.context; });
  if (kept.isEmpty() || closing_) return;
  // The failed sale's cart stays for another try; what was scanned meanwhile
  // is the next customer's and gets a cart of its own.
  if (!sold) addCart();
  for (const KeptAdd& k : kept) {
    // Tested again for each one, because an earlier add may have destroyed a later one's context.
    if (!k.anyContext || k.context) k.add();
  }
}

SaleCartsController::~SaleCartsController() {
  // Set before waiting, so that saleWritten skips the product reload, the sending and the price
  // refresh. The answer still reaches this object: a QPointer to it is cleared only in the QObject
  // destructor, which runs after this body.
  closing_ = true;
  finishPendingSale();
}

}  // namespace pos
