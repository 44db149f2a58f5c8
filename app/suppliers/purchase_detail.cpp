/*
 * Gathers what an account's purchases say about one of them and acts on that purchase. A load
 * turns the rows into facts (stored row, returns, older costs, newer purchases), reads the product
 * rows and publishes both as one state. A return or a cost correction is checked against that
 * state, marks it as saving, writes through the repository and then patches the state instead of
 * loading again. State changes go through setState, which does nothing once disposed, and a serial
 * number lets a newer load win over an older one.
 */
#include "suppliers/purchase_detail.h"

#include <algorithm>
#include <vector>

#include "catalog/product_units.h"
#include "data/checked_amount.h"
#include "data/platform/log.h"
#include "data/row_keys.h"
#include "data/running_cost.h"
#include "suppliers/purchase_cart.h"
#include "suppliers/purchase_repository.h"
#include "suppliers/supplier_balance.h"

namespace pos {

namespace {

// Keeps the order of first appearance; a product on two lines comes once, as callers compare sums
// per product.
QList<qint64> distinctProducts(const Purchase& p) {
  QList<qint64> out;
  for (const auto& l : p.lines)
    if (!out.contains(l.productId)) out.append(l.productId);
  return out;
}

// The pointer goes into p.lines, so it holds only while p lives and its lines stay unchanged; null
// when no line has the product.
const PurchaseLine* firstLineOf(const Purchase& p, qint64 productId) {
  for (const auto& l : p.lines)
    if (l.productId == productId) return &l;
  return nullptr;
}

// Lines of 3 × 500 and 2 × 700 give 2900 and a count of 5. The count must fit even when the caller
// passes no place for it, and nothing is written there on failure.
std::optional<qint64> checkedLinesTotal(const QList<PurchaseLine>& lines, qint64* quantity) {
  AmountTotal sum, count;
  for (const auto& l : lines) {
    sum.addProduct(l.quantity, l.purchaseCost);
    count.add(l.quantity);
  }
  if (!sum.fits() || !count.fits()) return std::nullopt;
  if (quantity) *quantity = *count.value();
  return sum.value();
}

}  // namespace

qint64 PurchaseDetailState::boughtQuantity(qint64 productId) const {
  if (!purchase) return 0;
  qint64 sum = 0;
  for (const auto& l : purchase->lines)
    if (l.productId == productId) sum += l.quantity;
  return sum;
}

// Bought 10, returned 4 and stock 5 give min(6, 5) = 5; with stock 8 the answer is 6. A negative
// stock gives 0.
qint64 PurchaseDetailState::returnableQuantity(qint64 productId) const {
  const auto it = productsById.constFind(productId);
  if (it == productsById.constEnd()) return 0;
  const qint64 left = boughtQuantity(productId) - returnedQuantities.value(productId, 0);
  return std::max<qint64>(0, std::min(left, it->stock));
}

// Earlier returns are taken to have used up the lines from the first one on. With lines of 5 at
// 100 and 5 at 120, 3 already returned and 4 asked for, the first line skips 3 and gives 2 at 100,
// the second gives 2 at 120. Neighbouring pieces of equal cost become one.
QList<QPair<qint64, qint64>> PurchaseDetailState::returnCostPieces(qint64 productId, qint64 quantity) const {
  QList<QPair<qint64, qint64>> pieces;
  if (!purchase || quantity <= 0) return pieces;
  qint64 skip = std::max<qint64>(0, returnedQuantities.value(productId, 0));
  qint64 left = quantity;
  qint64 lastCost = 0;
  for (const auto& l : purchase->lines) {
    if (l.productId != productId || left == 0) continue;
    // Set before the skipping, so a line used up by earlier returns still supplies the cost for a
    // remainder after the loop.
    lastCost = l.purchaseCost;
    qint64 available = std::max<qint64>(0, l.quantity);
    const qint64 skipped = std::min(skip, available);
    skip -= skipped;
    available -= skipped;
    const qint64 take = std::min(left, available);
    if (take <= 0) continue;
    if (!pieces.isEmpty() && pieces.last().first == l.purchaseCost)
      pieces.last().second += take;
    else
      pieces.append({l.purchaseCost, take});
    left -= take;
  }
  // More than the lines hold (stock counted in by hand): the last cost.
  if (left > 0) {
    if (!pieces.isEmpty() && pieces.last().first == lastCost)
      pieces.last().second += left;
    else
      pieces.append({lastCost, left});
  }
  return pieces;
}

bool PurchaseDetailState::isReturn() const { return purchase && isReturnRow(*purchase); }

bool PurchaseDetailState::hasReturnableLines() const {
  if (!purchase || isReturn()) return false;
  for (qint64 id : distinctProducts(*purchase))
    if (returnableQuantity(id) > 0) return true;
  return false;
}

// Stock plays no part here. Without the check on returns, a purchase with no lines would count as
// fully returned, since the loop would find nothing missing.
bool PurchaseDetailState::isFullyReturned() const {
  if (!purchase || returns.isEmpty()) return false;
  for (qint64 id : distinctProducts(*purchase))
    if (returnedQuantities.value(id, 0) < boughtQuantity(id)) return false;
  return true;
}

bool isNewerPurchase(const Purchase& a, const Purchase& b) {
  const auto ta = parseTimestamp(a.createdAt.value_or(QString()));
  const auto tb = parseTimestamp(b.createdAt.value_or(QString()));
  if (ta && tb && *ta != *tb) return *ta > *tb;
  return a.id > b.id;
}

namespace {

// A purchase with its time read once: a year of purchases is compared
// hundreds of thousands of times, the same way isNewerPurchase does.
struct TimedPurchase {
  const Purchase* purchase;
  std::optional<QDateTime> time;
};

// Must keep the same rule as isNewerPurchase, or the order here would differ from the one other
// callers see.
bool isNewer(const TimedPurchase& a, const TimedPurchase& b) {
  if (a.time && b.time && *a.time != *b.time) return *a.time > *b.time;
  return a.purchase->id > b.purchase->id;
}

// Each time text is read once; a year's purchases share a few thousand.
class PurchaseTimes {
 public:
  // The result points at p, so p must outlive it and must not be a temporary. Purchases without a
  // time share the entry of the empty text.
  TimedPurchase of(const Purchase& p) {
    const QString text = p.createdAt.value_or(QString());
    auto at = times_.constFind(text);
    if (at == times_.cend()) at = times_.insert(text, parseTimestamp(text));
    return {&p, at.value()};
  }

 private:
  QHash<QString, std::optional<QDateTime>> times_;
};

// Sorts the older purchases newest first, so the first one holding a product gives its cost: 90 on
// the 1st and 95 on the 5th give 95 for a purchase on the 8th. The id test keeps a stored copy of
// the same purchase from counting as its own predecessor. A product never bought before gets no
// entry.
QHash<qint64, qint64> previousCosts(const TimedPurchase& purchase, const QList<TimedPurchase>& others) {
  std::vector<TimedPurchase> older;
  for (const auto& o : others)
    if (o.purchase->id != purchase.purchase->id && !isReturnRow(*o.purchase) && isNewer(purchase, o))
      older.push_back(o);
  std::stable_sort(older.begin(), older.end(), isNewer);
  QHash<qint64, qint64> out;
  for (const auto& line : purchase.purchase->lines) {
    if (out.contains(line.productId)) continue;
    for (const auto& o : older)
      if (const PurchaseLine* hit = firstLineOf(*o.purchase, line.productId)) {
        out.insert(line.productId, hit->purchaseCost);
        break;
      }
  }
  return out;
}

}  // namespace

QHash<qint64, qint64> previousPurchaseCosts(const Purchase& purchase, const QList<Purchase>& others) {
  PurchaseTimes times;
  QList<TimedPurchase> timed;
  timed.reserve(others.size());
  for (const auto& o : others) timed.append(times.of(o));
  return previousCosts(times.of(purchase), timed);
}

QString costEditMessageKey(CostEditOutcome outcome) {
  switch (outcome) {
    case CostEditOutcome::productUpdated: return QStringLiteral("costUpdatedWithProduct");
    case CostEditOutcome::purchaseOnly: return QStringLiteral("costUpdated");
    case CostEditOutcome::productNotSaved: return QStringLiteral("costUpdatedProductNotSaved");
  }
  return QStringLiteral("costUpdated");
}

PurchaseDetailNotifier::PurchaseDetailNotifier(PurchaseDetailServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

// Emits changed even when the new state equals the old one. Slots may run inside the emit, so
// callers copy state_ afresh before the next change.
void PurchaseDetailNotifier::setState(PurchaseDetailState state) {
  if (disposed_) return;
  state_ = std::move(state);
  emit changed();
}

// Returns made from other purchases are left out altogether. With no rows the purchase stays as
// given, has no earlier costs, and all its products count as latest; load relies on this when the
// read fails.
PurchaseDetailFacts purchaseDetailFacts(const Purchase& given, const QList<Purchase>& rows) {
  PurchaseDetailFacts facts;
  // The stored row wins over the copy given: another device may have changed it.
  facts.purchase = given;
  for (const auto& r : rows)
    if (r.id == given.id) facts.purchase = r;
  PurchaseTimes times;
  // Comes after the stored row is chosen: the time is read here once, and a later change of
  // facts.purchase would leave it out of date.
  const TimedPurchase purchase = times.of(facts.purchase);
  QList<TimedPurchase> others;
  QList<TimedPurchase> returns;
  for (const auto& r : rows) {
    if (r.id == facts.purchase.id) continue;
    if (isReturnRow(r)) {
      if (r.sourcePurchaseId != facts.purchase.id) continue;
      returns.append(times.of(r));
      for (const auto& l : r.lines) facts.returnedQuantities[l.productId] += l.quantity;
    } else {
      others.append(times.of(r));
    }
  }
  std::stable_sort(returns.begin(), returns.end(), isNewer);
  for (const auto& r : returns) facts.returns.append(*r.purchase);
  for (qint64 id : distinctProducts(facts.purchase)) {
    // One newer purchase with the product is enough to keep it out of latestProducts, and
    // updateLineCost then leaves its purchase price alone.
    const bool newerHolds = std::any_of(others.begin(), others.end(), [&](const TimedPurchase& o) {
      return isNewer(o, purchase) && firstLineOf(*o.purchase, id) != nullptr;
    });
    if (!newerHolds) facts.latestProducts.insert(id);
  }
  if (!isReturnRow(facts.purchase)) facts.previousCosts = previousCosts(purchase, others);
  return facts;
}

// Only the purchase and the loading flag change at first. Products, costs and returns from an
// earlier load stay until finishLoad replaces them, which is why returns and cost edits are
// refused while loading is set.
void PurchaseDetailNotifier::load(const Purchase& given) {
  const int serial = ++loadSerial_;
  PurchaseDetailState next = state_;
  next.purchase = given;
  next.loading = true;
  setState(next);

  if (services_.factsLater) {
    services_.factsLater(this, given, [this, serial, given](Result<PurchaseDetailFacts> facts) {
      if (disposed_ || serial != loadSerial_) return;
      // A failed read shows the purchase as given, with nothing from the others.
      finishLoad(serial, facts.isSuccess() ? std::move(facts.data()) : purchaseDetailFacts(given, {}));
    });
    return;
  }
  QList<Purchase> rows;
  if (services_.purchases) {
    const auto all = GetUserPurchases(services_.purchases).call(given.createdById);
    if (all.isSuccess()) rows = all.data();
  }
  finishLoad(serial, purchaseDetailFacts(given, rows));
}

// A product that is gone or fails to read gets no entry: it then counts as not returnable, and
// repeatIntoCart skips its lines. Disposal and serial are tested after the reads, so a load
// started meanwhile keeps its own result.
void PurchaseDetailNotifier::finishLoad(int serial, PurchaseDetailFacts facts) {
  QHash<qint64, Product> products;
  for (qint64 id : distinctProducts(facts.purchase)) {
    const auto r = services_.getProduct ? services_.getProduct(id)
                                        : Result<std::optional<Product>>(Failure(Error::of(PurchaseError::failed)));
    if (r.isSuccess() && r.data()) products.insert(id, *r.data());
  }
  if (disposed_ || serial != loadSerial_) return;
  PurchaseDetailState next = state_;
  next.purchase = std::move(facts.purchase);
  next.productsById = products;
  next.previousCosts = std::move(facts.previousCosts);
  next.latestProducts = std::move(facts.latestProducts);
  next.returnedQuantities = std::move(facts.returnedQuantities);
  next.returns = std::move(facts.returns);
  next.loading = false;
  setState(next);
}

// Every check and both totals come before the saving flag is set, so a refused return leaves the
// state untouched and emits nothing.
Result<Purchase> PurchaseDetailNotifier::createSupplierReturn(const QList<QPair<qint64, qint64>>& quantities,
                                                              const QString& reason) {
  // While loading, what was returned so far is not known yet.
  if (!state_.purchase || state_.isReturn() || state_.loading || state_.saving)
    return Failure(Error::of(PurchaseError::failed));
  // A copy, because setState below replaces state_ while the return still takes its supplier,
  // number and owner from the source.
  const Purchase source = *state_.purchase;
  QList<PurchaseLine> lines;
  for (const auto& [productId, quantity] : quantities) {
    if (quantity <= 0) continue;
    if (quantity > state_.returnableQuantity(productId))
      return Failure(Error::of(PurchaseError::returnQuantityTooHigh));
    const PurchaseLine* from = firstLineOf(source, productId);
    if (!from) return Failure(Error::of(PurchaseError::returnQuantityTooHigh));
    // Runs on from piece to piece: with stock 10 and two pieces of 2, the lines read 10 to 8 and 8
    // to 6.
    qint64 stock = state_.productsById.value(productId).stock;
    for (const auto& [cost, count] : state_.returnCostPieces(productId, quantity)) {
      PurchaseLine l;
      l.productId = productId;
      l.name = from->name;
      l.purchaseCost = cost;
      l.quantity = count;
      l.stockBefore = stock;
      l.stockAfter = stock - count;
      stock = l.stockAfter;
      lines.append(l);
    }
  }
  if (lines.isEmpty()) return Failure(Error::of(PurchaseError::returnNothingSelected));
  qint64 totalQuantity = 0;
  const auto total = checkedLinesTotal(lines, &totalQuantity);
  if (!total) return Failure(Error::of(PurchaseError::purchaseAmountTooLarge));

  PurchaseDetailState busy = state_;
  busy.saving = true;
  setState(busy);

  const QDateTime now = syncedNow();
  Purchase ret;
  ret.id = generateRowId();
  ret.createdById = source.createdById;
  ret.kind = purchase_kind::kReturn;
  ret.sourcePurchaseId = source.id;
  ret.sourcePurchaseNumber = source.purchaseNumber;
  ret.supplierName = source.supplierName;
  const QString note = reason.trimmed();
  if (!note.isEmpty()) ret.notes = note;
  ret.totalAmount = *total;
  ret.totalQuantity = totalQuantity;
  ret.lines = lines;
  ret.createdAt = ret.updatedAt = timestampText(now);
  const auto prefix =
      services_.numbers ? std::optional<QString>(services_.numbers->prefix(now.date(), true)) : std::nullopt;
  auto stored = services_.purchases->createPurchase(ret, prefix);
  if (disposed_) return stored;
  PurchaseDetailState next = state_;
  next.saving = false;
  if (stored.isSuccess()) {
    // Brings the state up to date without a reload, so the next return is checked against the
    // right figures. With 10 bought, 10 in stock and 4 returned, returnableQuantity now gives
    // min(6, 6) = 6.
    for (const auto& l : lines) {
      next.returnedQuantities[l.productId] += l.quantity;
      auto it = next.productsById.find(l.productId);
      if (it != next.productsById.end()) it->stock -= l.quantity;
    }
    next.returns.prepend(stored.data());
  }
  setState(next);
  return stored;
}

// Gives all lines of the product the new cost and writes the purchase before the product. If the
// purchase fails, the product is not touched; if only the product fails, the correction stands and
// the result is a Success carrying productNotSaved.
Result<CostEditOutcome> PurchaseDetailNotifier::updateLineCost(qint64 productId, qint64 newCost) {
  if (!state_.purchase || state_.isReturn() || newCost < 0 || state_.loading || state_.saving)
    return Failure(Error::of(PurchaseError::failed));
  const Purchase source = *state_.purchase;
  const PurchaseLine* first = firstLineOf(source, productId);
  if (!first) return Failure(Error::of(PurchaseError::failed));
  const qint64 oldCost = first->purchaseCost;
  const qint64 bought = state_.boughtQuantity(productId);

  Purchase edited = source;
  for (auto& l : edited.lines) {
    if (l.productId != productId) continue;
    // Kept from the first correction only: a cost going from 100 to 90 and then to 95 still has
    // 100 as its original.
    if (!l.originalCost) l.originalCost = l.purchaseCost;
    l.purchaseCost = newCost;
  }
  const auto total = checkedLinesTotal(edited.lines, nullptr);
  if (!total) return Failure(Error::of(PurchaseError::purchaseAmountTooLarge));
  edited.totalAmount = *total;
  const QString now = syncedNowText();
  edited.updatedAt = now;

  PurchaseDetailState busy = state_;
  busy.saving = true;
  setState(busy);
  const auto saved = services_.purchases->updatePurchase(edited);
  if (saved.isFailure()) {
    if (!disposed_) {
      PurchaseDetailState next = state_;
      next.saving = false;
      setState(next);
    }
    return Failure(saved.error());
  }

  const bool latest = state_.latestProducts.contains(productId);
  CostEditOutcome outcome = CostEditOutcome::purchaseOnly;
  std::optional<Product> written;
  const auto read = services_.getProduct ? services_.getProduct(productId)
                                         : Result<std::optional<Product>>(Failure(Error::of(PurchaseError::failed)));
  if (read.isFailure()) {
    logError(QStringLiteral("PurchaseDetailNotifier.updateLineCost: product read: ") + read.error().toString());
    outcome = CostEditOutcome::productNotSaved;
  } else if (read.data()) {
    Product product = *read.data();
    const qint64 average = productUnitCost(product);
    const qint64 next = costEditAverage(average, newCost, oldCost, bought, product.stock);
    // With a newer purchase only the average may change, and the product is written just when it
    // does. The outcome then stays purchaseOnly, though the product views are still told to
    // reload.
    if (latest || next != average) {
      product.averageCost = next;
      if (latest) product.purchasePrice = newCost;
      product.updatedAt = now;
      const auto w = services_.updateProduct ? services_.updateProduct(product)
                                             : Result<Unit>(Failure(Error::of(PurchaseError::failed)));
      if (w.isFailure()) {
        logError(QStringLiteral("PurchaseDetailNotifier.updateLineCost: product write: ") + w.error().toString());
        outcome = CostEditOutcome::productNotSaved;
      } else {
        written = product;
        if (latest) outcome = CostEditOutcome::productUpdated;
      }
    }
  }
  if (!disposed_) {
    PurchaseDetailState next = state_;
    if (written) next.productsById.insert(productId, *written);
    next.saving = false;
    next.purchase = edited;
    setState(next);
  }
  // Disposal is tested again because a slot of changed may have disposed the notifier just above.
  if (written && services_.productsChanged && !disposed_) services_.productsChanged();
  return Success(outcome);
}

// The test for a return comes before clear, so a refused repeat leaves the cart as it was. The
// result counts lines, so a missing product on two lines adds 2.
int PurchaseDetailNotifier::repeatIntoCart(PurchaseCartNotifier& cart, bool replace) const {
  if (!state_.purchase || state_.isReturn()) return 0;
  if (replace) cart.clear();
  int skipped = 0;
  for (const auto& l : state_.purchase->lines) {
    const auto it = state_.productsById.constFind(l.productId);
    if (it == state_.productsById.constEnd()) {
      ++skipped;
      continue;
    }
    // A purchase price of 0 and a line cost of 450 put 450 in the cart; a price of 500 would win
    // over it.
    cart.addProduct(*it, l.quantity, it->purchasePrice >= 1 ? it->purchasePrice : l.purchaseCost);
  }
  const QString supplier = state_.purchase->supplierName.value_or(QString()).trimmed();
  if (!supplier.isEmpty()) cart.setSupplierName(supplier);
  return skipped;
}

}  // namespace pos
