/*
 * Holds the cart of a purchase being entered and turns it into a stored purchase. Edits in
 * PurchaseCartNotifier change a copy of the state and hand it to setState, which signals only a
 * real difference. Totals are summed with overflow checks: setQuantity and setLine refuse figures
 * that do not fit, and save checks the totals again before it writes. The other functions look for
 * doubtful cost prices, word quantities in cartons and remember which costs were accepted for
 * which product.
 */
#include "suppliers/purchase_cart.h"

#include "catalog/product_units.h"
#include "data/checked_amount.h"
#include "data/row_keys.h"
#include "shell/i18n/translate.h"
#include "suppliers/purchase_repository.h"

namespace pos {

namespace {

// Blank text becomes nullopt, so a field of spaces equals one never filled in and causes no change
// signal.
std::optional<QString> trimmedOrNone(const QString& text) {
  const QString t = text.trimmed();
  return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

// The colon keeps pairs apart that would otherwise run together: product 1 at cost 25 gives
// "1:25", product 12 at cost 5 gives "12:5".
QString pairKey(qint64 productId, qint64 cost) {
  return QString::number(productId) + QLatin1Char(':') + QString::number(cost);
}

QString unitWord(const QString& unit, const QString& fallback) {
  const QString key = unit.trimmed();
  return translate(key.isEmpty() ? fallback : key).trimmed().toLower();
}

}  // namespace

// Both plain totals show 0 when the sum does not fit. Code that must tell an overflow from an
// empty cart has to use the checked versions, as save does.
qint64 PurchaseCartState::totalQuantity() const { return checkedTotalQuantity().value_or(0); }
qint64 PurchaseCartState::totalAmount() const { return checkedTotalAmount().value_or(0); }

std::optional<qint64> PurchaseCartState::checkedTotalAmount() const {
  AmountTotal sum;
  for (const auto& l : lines) sum.addProduct(l.quantity, l.unitCost);
  return sum.value();
}

// The total the cart would have if this product's line carried the given figures, used to test an
// edit before making it. If no line has the product, the given figures do not count and the result
// is the present total.
std::optional<qint64> PurchaseCartState::totalWith(qint64 productId, qint64 unitCost, qint64 quantity) const {
  AmountTotal sum;
  for (const auto& l : lines) {
    if (l.product.id == productId)
      sum.addProduct(quantity, unitCost);
    else
      sum.addProduct(l.quantity, l.unitCost);
  }
  return sum.value();
}

std::optional<qint64> PurchaseCartState::checkedTotalQuantity() const {
  AmountTotal sum;
  for (const auto& l : lines) sum.add(l.quantity);
  return sum.value();
}

// The pointer leads into the state's own list and is good only until the next change of the cart.
const PurchaseCartLine* PurchaseCartState::lineOf(qint64 productId) const {
  for (const auto& l : lines)
    if (l.product.id == productId) return &l;
  return nullptr;
}

QList<PriceIssue> purchaseCostIssues(qint64 cost, qint64 storedPurchasePrice, qint64 salePrice) {
  // A cost below 1 is reported alone, since comparing it with other prices would add nothing.
  if (cost < 1) return {PriceIssue{PriceIssueKind::zero, PriceField::purchasePrice, 0, 0, std::nullopt}};
  QList<PriceIssue> out;
  if (auto ratio = checkPriceRatio(PriceField::purchasePrice, storedPurchasePrice, cost)) out.append(*ratio);
  // A sale price of 0 counts as not set and is not compared. Cost 900 against sale price 800 is
  // reported; 800 against 800 is not.
  if (salePrice > 0 && salePrice < cost)
    out.append(PriceIssue{PriceIssueKind::costAboveSale, PriceField::purchasePrice, cost, salePrice, std::nullopt});
  return out;
}

qint64 scannedPurchaseQuantity(const Product& product) { return productPackSize(product); }

std::optional<QString> formatCartonsAndPieces(const Product& product, qint64 quantity, qint64 packSize) {
  // Less than one full pack has no carton wording. The test also keeps a pack size of 0 out of the
  // division below.
  if (packSize <= 1 || quantity < packSize) return std::nullopt;
  const qint64 cartons = quantity / packSize;
  const qint64 rest = quantity - cartons * packSize;
  const QString carton = unitWord(product.wholesaleUnit, QStringLiteral("carton"));
  // A single carton is written without its number. With packs of 12, a quantity of 30 gives "2
  // carton + 6 piece" in the translated unit words, 24 gives "2 carton" and 12 just "carton".
  QString text = cartons == 1 ? carton : QString::number(cartons) + QLatin1Char(' ') + carton;
  if (rest != 0)
    text += QStringLiteral(" + ") + QString::number(rest) + QLatin1Char(' ') +
            unitWord(product.retailUnit, QStringLiteral("piece"));
  return text;
}

std::optional<QString> quantityInCartonsHint(const Product& product, qint64 quantity, qint64 packSize) {
  if (packSize <= 1 || quantity < packSize) return std::nullopt;
  const qint64 cartons = quantity / packSize;
  const qint64 rest = quantity - cartons * packSize;
  // "n × unit" reads the same for one or many, in every language: a unit
  // name typed by the shop has no plural to take.
  QString text = QString::number(cartons) + QStringLiteral(" × ") + unitWord(product.wholesaleUnit, QStringLiteral("carton"));
  if (rest != 0)
    text += QStringLiteral(" + ") + QString::number(rest) + QStringLiteral(" × ") +
            unitWord(product.retailUnit, QStringLiteral("piece"));
  return text;
}

// Acceptance belongs to a product at one exact cost. After 500 was accepted, changing the cost to
// 510 makes a new key, and the issues are raised again.
QList<PriceIssue> PurchaseCostConfirmations::pendingIssues(const QList<Pair>& pairs, bool withNames) const {
  QList<PriceIssue> out;
  for (const auto& p : pairs) {
    if (accepted_.contains(pairKey(p.product.id.value_or(0), p.cost))) continue;
    for (PriceIssue issue : purchaseCostIssues(p.cost, p.product.purchasePrice, p.product.price)) {
      if (withNames) issue.label = p.product.name;
      out.append(issue);
    }
  }
  return out;
}

void PurchaseCostConfirmations::accept(const QList<Pair>& pairs) {
  for (const auto& p : pairs) accepted_.insert(pairKey(p.product.id.value_or(0), p.cost));
}

bool PurchaseCostConfirmations::isAccepted(qint64 productId, qint64 cost) const {
  return accepted_.contains(pairKey(productId, cost));
}

PurchaseCartNotifier::PurchaseCartNotifier(std::shared_ptr<PurchaseRepositoryImpl> repository,
                                           std::shared_ptr<PurchaseNumbers> numbers, QObject* parent)
    : QObject(parent), repository_(std::move(repository)), numbers_(std::move(numbers)) {}

void PurchaseCartNotifier::setState(PurchaseCartState state) {
  // An edit that changes nothing emits no signal, so a listener that writes the same value back
  // does not start a loop.
  if (state == state_) return;
  state_ = std::move(state);
  emit changed();
}

// A product already in the cart gets a larger quantity instead of a second line: 5 and then 3 more
// make 8. The line keeps the product data from the first time it was added, and its cost changes
// only when one is passed. Two products without an id compare as equal and share a line.
void PurchaseCartNotifier::addProduct(const Product& product, qint64 quantity, std::optional<qint64> unitCost) {
  PurchaseCartState next = state_;
  for (auto& l : next.lines) {
    if (l.product.id != product.id) continue;
    // Past 64 bits the line keeps its quantity.
    l.quantity = checkedSum(l.quantity, quantity).value_or(l.quantity);
    if (unitCost) l.unitCost = *unitCost;
    setState(std::move(next));
    return;
  }
  next.lines.append(PurchaseCartLine{product, quantity, unitCost.value_or(product.purchasePrice)});
  setState(std::move(next));
}

void PurchaseCartNotifier::removePack(qint64 productId) {
  const PurchaseCartLine* line = state_.lineOf(productId);
  if (!line) return;
  const qint64 pack = productPackSize(line->product);
  // With packs of 12, a line of 30 goes to 18, then to 6, and the next call removes it. A line of
  // exactly 12 is removed at once, so the quantity never reaches 0.
  if (line->quantity <= pack)
    removeProduct(productId);
  else
    setQuantity(productId, line->quantity - pack);
}

// A quantity below 1 is ignored and does not remove the line; removeProduct does that.
void PurchaseCartNotifier::setQuantity(qint64 productId, qint64 quantity) {
  if (quantity < 1) return;
  PurchaseCartState next = state_;
  for (auto& l : next.lines)
    if (l.product.id == productId) {
      // Tested before the copy is touched, so a quantity that would overflow the cart's total
      // leaves the line as it was.
      if (!state_.totalWith(productId, l.unitCost, quantity)) return;
      l.quantity = quantity;
      setState(std::move(next));
      return;
    }
}

void PurchaseCartNotifier::setLine(qint64 productId, qint64 unitCost, qint64 quantity) {
  // Cost and quantity are accepted or refused together. A cost of 0 passes here, although
  // purchaseCostIssues reports it.
  if (quantity < 1 || unitCost < 0 || !state_.totalWith(productId, unitCost, quantity)) return;
  PurchaseCartState next = state_;
  for (auto& l : next.lines)
    if (l.product.id == productId) {
      l.quantity = quantity;
      l.unitCost = unitCost;
      setState(std::move(next));
      return;
    }
}

void PurchaseCartNotifier::removeProduct(qint64 productId) {
  PurchaseCartState next = state_;
  next.lines.removeIf([&](const PurchaseCartLine& l) { return l.product.id == productId; });
  setState(std::move(next));
}

void PurchaseCartNotifier::setSupplierName(const std::optional<QString>& name) {
  PurchaseCartState next = state_;
  next.supplierName = trimmedOrNone(name.value_or(QString()));
  setState(std::move(next));
}

void PurchaseCartNotifier::setNotes(const QString& notes) {
  PurchaseCartState next = state_;
  next.notes = trimmedOrNone(notes);
  setState(std::move(next));
}

void PurchaseCartNotifier::setSupplierInvoice(const QString& invoice) {
  PurchaseCartState next = state_;
  next.supplierInvoice = trimmedOrNone(invoice);
  setState(std::move(next));
}

void PurchaseCartNotifier::setPaidAmount(std::optional<qint64> amount) {
  PurchaseCartState next = state_;
  // A negative amount is dropped like a missing one, and save reads a missing amount as paid in
  // full.
  next.paidAmount = amount && *amount >= 0 ? amount : std::nullopt;
  setState(std::move(next));
}

void PurchaseCartNotifier::setPaymentMethod(const QString& method) {
  PurchaseCartState next = state_;
  next.paymentMethod = method;
  setState(std::move(next));
}

void PurchaseCartNotifier::clear() { setState(PurchaseCartState{}); }

void PurchaseCartNotifier::setStoreAccount(const std::optional<QString>& ownerId) {
  // A missing id, as when nobody is signed in, changes nothing: the cart and the remembered store
  // stay, so the same store finds its lines again.
  if (!ownerId || ownerId == ownerId_) return;
  // The lines hold another store's products: they must not reach this one.
  if (ownerId_) clear();
  ownerId_ = ownerId;
}

// Every refusal leaves the cart as it was, so the user can correct it and save again; only a
// stored purchase empties it.
Result<Purchase> PurchaseCartNotifier::save(const QString& ownerId) {
  // Refuses a second save that arrives while the repository call below is still running, which
  // would store the same cart twice.
  if (saving_) return Failure(Error::of(PurchaseError::failed));
  if (state_.isEmpty()) return Failure(Error::of(PurchaseError::emptyPurchaseCart));
  if (state_.needsSupplier()) return Failure(Error::of(PurchaseError::supplierRequiredForDebt));
  const auto total = state_.checkedTotalAmount();
  const auto quantity = state_.checkedTotalQuantity();
  if (!total || !quantity || !state_.figuresFit()) return Failure(Error::of(PurchaseError::purchaseAmountTooLarge));

  // One reading of the clock serves both timestamps and the number prefix, so they cannot fall on
  // different days around midnight.
  const QDateTime now = syncedNow();
  Purchase p;
  p.id = generateRowId();
  p.createdById = ownerId;
  p.kind = QStringLiteral("purchase");
  p.supplierName = state_.supplierName;
  p.supplierInvoice = state_.supplierInvoice;
  // No amount entered means the whole total was paid, while an entered 0 stays 0: for a total of
  // 500 the first stores 500, the second 0.
  p.paidAmount = state_.paidAmount.value_or(*total);
  p.paymentMethod = state_.paymentMethod;
  p.notes = state_.notes;
  p.totalAmount = *total;
  p.totalQuantity = *quantity;
  p.createdAt = p.updatedAt = timestampText(now);
  for (const auto& l : state_.lines) {
    PurchaseLine line;
    line.productId = l.product.id.value_or(0);
    line.name = l.product.name;
    line.quantity = l.quantity;
    line.purchaseCost = l.unitCost;
    // Both stock figures start from the product as it was when its line was created, not from a
    // new read: stock 7 and quantity 5 give 7 before and 12 after.
    line.stockBefore = l.product.stock;
    const std::optional<qint64> after = checkedSum(l.product.stock, l.quantity);
    // Returning here is possible without a reset because saving_ is not set until all lines are
    // built.
    if (!after) return Failure(Error::of(PurchaseError::purchaseAmountTooLarge));
    line.stockAfter = *after;
    p.lines.append(line);
  }
  saving_ = true;
  const auto prefix = numbers_ ? std::optional<QString>(numbers_->prefix(now.date(), false)) : std::nullopt;
  auto stored = repository_->createPurchase(p, prefix);
  saving_ = false;
  // Runs after saving_ is reset, so a listener reacting to the emptied cart does not find the
  // notifier still busy.
  if (stored.isSuccess()) clear();
  return stored;
}

}  // namespace pos
