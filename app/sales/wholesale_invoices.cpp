/*
 * Keeps the open wholesale invoices of one account, stores them between runs and turns the active
 * one into a stored sale. The figures and level prices are worked out on plain values; the store
 * turns the state into JSON in the preferences and back. The controller changes a copy of its
 * state and hands it to setState(), which compares, saves and signals. A sale is prepared from the
 * active invoice, written at once or by the sale writer, and only a stored sale empties the
 * invoice. While the writer has it, pending_ blocks changes to the invoices. The free function
 * near the end puts the till's questions in front of that save.
 */
#include "sales/wholesale_invoices.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <algorithm>

#include "data/platform/log.h"
#include "data/platform/preferences_store.h"
#include "data/row_keys.h"
#include "sales/document_number_service.h"
#include "sales/sale_messages.h"
#include "sales/stored_json.h"
#include "sales/transaction_local_data_source.h"
#include "sales/transaction_repository.h"
#include "shell/i18n/label_colon.h"
#include "shell/i18n/translate.h"
#include "users/permissions.h"

namespace pos {
namespace {

// The readers below go on after bad() as if it did not return, so a wrong field ends the whole
// read; load() catches what is thrown.
const StoredJson kStoredInvoices(QStringLiteral("Stored wholesale invoices"));

// Tells setState() whether a change touches what is stored. The saving flag and the customer
// search results are left out, so they can still change while a sale is being written and cause no
// save.
bool sameInvoicesAndActive(const WholesaleInvoicesState& a, const WholesaleInvoicesState& b) {
  return a.invoices == b.invoices && a.activeId == b.activeId;
}

}  // namespace

// Empty when the sum has no value to give; the callers take that as a figure that does not fit and
// refuse it.
std::optional<qint64> WholesaleInvoice::total() const {
  AmountTotal sum;
  for (const WholesaleLine& line : lines) sum.add(line.lineTotal());
  return sum.value();
}

// The total as it would be with one line changed, so an edit can be tried before it is made. Lines
// of 2 x 500 and 3 x 100, the second tried at 5 x 100, give 1000 + 500 = 1500. An id that no line
// has gives the present total.
std::optional<qint64> WholesaleInvoice::totalWith(qint64 lineId, qint64 quantity, qint64 unitPrice) const {
  AmountTotal sum;
  for (const WholesaleLine& line : lines) {
    if (line.id == lineId)
      sum.addProduct(quantity, unitPrice);
    else
      sum.add(line.lineTotal());
  }
  return sum.value();
}

// Adds up pieces, not packs: lines of 24 and 5 give 29.
std::optional<qint64> WholesaleInvoice::totalQuantity() const {
  AmountTotal sum;
  for (const WholesaleLine& line : lines) sum.add(line.quantity);
  return sum.value();
}

// Also the way a sold or closed invoice is emptied: the caller passes the old id, so an activeId
// that names it stays right.
WholesaleInvoice WholesaleInvoice::empty(qint64 id, PriceLevel level) {
  WholesaleInvoice invoice;
  invoice.id = id;
  invoice.priceLevel = level;
  return invoice;
}

// The list must hold at least one invoice, as first() has no answer for an empty one:
// closeInvoice() empties the last invoice instead of removing it, and load() turns an empty list
// down. The reference points into this state, so it must not be used after the state is replaced.
const WholesaleInvoice& WholesaleInvoicesState::activeInvoice() const {
  for (const WholesaleInvoice& invoice : invoices) {
    if (invoice.id == activeId) return invoice;
  }
  return invoices.first();
}

bool WholesaleInvoicesState::canSave() const {
  const WholesaleInvoice& invoice = activeInvoice();
  // The order matters: figuresFit() has to pass before effectivePaid() is dereferenced.
  if (invoice.lines.isEmpty() || saving || !invoice.figuresFit() || *invoice.effectivePaid() < 0) return false;
  return !invoice.needsCustomer() || invoice.customer.has_value();
}

// A price below 1 counts as not set and the next level is tried. With wholesale 0, semi-wholesale
// 900 and retail 1000, the wholesale level gives 900; with semi-wholesale 0 as well it gives 1000.
qint64 productLevelPrice(const Product& p, PriceLevel level) {
  switch (level) {
    case PriceLevel::wholesale:
      if (p.wholesalePrice >= 1) return p.wholesalePrice;
      if (p.semiWholesalePrice >= 1) return p.semiWholesalePrice;
      return p.price;
    case PriceLevel::semiWholesale: return p.semiWholesalePrice >= 1 ? p.semiWholesalePrice : p.price;
    case PriceLevel::retail: break;
  }
  return p.price;
}

// Puts the freshly read product into a line and prices it again at the invoice's level. Quantity,
// pack size and a price set by hand stay. A line at 900 whose level price is now 950 becomes 950
// and adds (name, 900, 950) to `changes`, which may be null.
WholesaleLine wholesaleLevelPrice(const WholesaleLine& line, const Product& fresh, PriceLevel level,
                                  QList<CartPriceChange>* changes) {
  WholesaleLine out = line;
  out.product = fresh;
  if (!line.isPriceEdited) out.unitPrice = productLevelPrice(fresh, level);
  // Compared with the old line's price, so a line edited by hand is not reported.
  if (changes && out.unitPrice != line.unitPrice) changes->append({fresh.name, line.unitPrice, out.unitPrice});
  return out;
}

// Each account has its own entry. Stored invoices are found only under this exact text, so a
// changed prefix leaves the earlier ones unread.
QString openWholesaleInvoicesKey(const QString& accountId) {
  return QStringLiteral("wholesale_open_invoices_v1_") + accountId;
}

// ---- Store ----

WholesaleLine WholesaleInvoiceStore::lineFromJson(const QJsonObject& o) {
  // Reads what lineToJson() writes; the keys of the two must stay the same. A line without id,
  // product, quantity or unit price is not accepted.
  WholesaleLine line;
  line.id = kStoredInvoices.requiredInt(o, QStringLiteral("id"));
  const QJsonValue product = o.value(QStringLiteral("product"));
  if (!product.isObject()) kStoredInvoices.bad(QStringLiteral("product"));
  const auto model = ProductModel::fromMap(RowMap::fromJson(product.toObject()));
  if (model.isFailure()) kStoredInvoices.bad(QStringLiteral("product"));
  line.product = Product::fromModel(model.data());
  line.quantity = kStoredInvoices.requiredInt(o, QStringLiteral("quantity"));
  line.unitPrice = kStoredInvoices.requiredInt(o, QStringLiteral("unitPrice"));
  // A line stored without a pack size counts as sold by the piece.
  line.packSize = kStoredInvoices.optionalInt(o, QStringLiteral("packSize")).value_or(1);
  // A missing flag leaves the line's default, but a value that is not a boolean makes the entry
  // unreadable.
  if (!StoredJson::absent(o, QStringLiteral("isPriceEdited"))) {
    if (!o.value(QStringLiteral("isPriceEdited")).isBool()) kStoredInvoices.bad(QStringLiteral("isPriceEdited"));
    line.isPriceEdited = o.value(QStringLiteral("isPriceEdited")).toBool();
  }
  return line;
}

WholesaleInvoice WholesaleInvoiceStore::fromJson(const QJsonObject& o) {
  WholesaleInvoice invoice;
  invoice.id = kStoredInvoices.requiredInt(o, QStringLiteral("id"));
  const QJsonValue level = o.value(QStringLiteral("priceLevel"));
  // A level that is missing or not text does not fail the read; the invoice then opens at retail.
  invoice.priceLevel = level.isString() ? priceLevelFromName(level.toString()) : PriceLevel::retail;
  const QJsonValue customer = o.value(QStringLiteral("customer"));
  // toJson() writes null for an invoice without customer, which is no object and so leaves the
  // customer unset. An object that does not read as a customer fails the whole entry.
  if (customer.isObject()) {
    const auto model = CustomerModel::fromMap(RowMap::fromJson(customer.toObject()));
    if (model.isFailure()) kStoredInvoices.bad(QStringLiteral("customer"));
    invoice.customer = Customer::fromModel(model.data());
  }
  invoice.customerBalance = kStoredInvoices.optionalInt(o, QStringLiteral("customerBalance"));
  invoice.paidAmount = kStoredInvoices.optionalInt(o, QStringLiteral("paidAmount"));
  invoice.paymentMethod = kStoredInvoices.textOr(o, QStringLiteral("paymentMethod"), QStringLiteral("cash"));
  invoice.note = kStoredInvoices.textOr(o, QStringLiteral("note"), QString());
  if (!StoredJson::absent(o, QStringLiteral("lines"))) {
    const QJsonValue lines = o.value(QStringLiteral("lines"));
    if (!lines.isArray()) kStoredInvoices.bad(QStringLiteral("lines"));
    for (const QJsonValue& line : lines.toArray()) {
      if (!line.isObject()) kStoredInvoices.bad(QStringLiteral("lines"));
      invoice.lines.append(lineFromJson(line.toObject()));
    }
  }
  return invoice;
}

// The whole product row is stored, not only its id, so a restored line has its name and prices
// before any product is read again.
QJsonObject WholesaleInvoiceStore::lineToJson(const WholesaleLine& line) {
  QJsonObject o;
  o.insert(QStringLiteral("id"), line.id);
  o.insert(QStringLiteral("product"), ProductModel::fromEntity(line.product).toMap().toJson());
  o.insert(QStringLiteral("quantity"), line.quantity);
  o.insert(QStringLiteral("unitPrice"), line.unitPrice);
  o.insert(QStringLiteral("packSize"), line.packSize);
  o.insert(QStringLiteral("isPriceEdited"), line.isPriceEdited);
  return o;
}

QJsonObject WholesaleInvoiceStore::toJson(const WholesaleInvoice& invoice) {
  QJsonObject o;
  o.insert(QStringLiteral("id"), invoice.id);
  o.insert(QStringLiteral("priceLevel"), priceLevelName(invoice.priceLevel));
  o.insert(QStringLiteral("customer"), invoice.customer
                                           ? QJsonValue(CustomerModel::fromEntity(*invoice.customer).toMap().toJson())
                                           : QJsonValue(QJsonValue::Null));
  // A balance or paid amount that is not set must come back as not set, since for both that
  // differs from 0.
  o.insert(QStringLiteral("customerBalance"), jsonOf(invoice.customerBalance));
  o.insert(QStringLiteral("paidAmount"), jsonOf(invoice.paidAmount));
  o.insert(QStringLiteral("paymentMethod"), invoice.paymentMethod);
  o.insert(QStringLiteral("note"), invoice.note);
  QJsonArray lines;
  for (const WholesaleLine& line : invoice.lines) lines.append(lineToJson(line));
  o.insert(QStringLiteral("lines"), lines);
  return o;
}

// Gives nothing when there are no preferences, no entry, no invoices in it or an entry that does
// not read; setAccount() then starts with a fresh state.
std::optional<WholesaleInvoicesState> WholesaleInvoiceStore::load(const QString& accountId) const {
  if (!prefs_) return std::nullopt;
  const QString key = openWholesaleInvoicesKey(accountId);
  try {
    const std::optional<QJsonObject> stored = kStoredInvoices.readTop(*prefs_, key);
    if (!stored) return std::nullopt;
    const QJsonObject& top = *stored;
    WholesaleInvoicesState state;
    state.invoices.clear();
    for (const QJsonValue& invoice : kStoredInvoices.objectArray(top, QStringLiteral("invoices")))
      state.invoices.append(fromJson(invoice.toObject()));
    // An empty list would leave activeInvoice() without an invoice to return.
    if (state.invoices.isEmpty()) return std::nullopt;
    const std::optional<qint64> active = kStoredInvoices.optionalInt(top, QStringLiteral("activeId"));
    // An activeId that none of the invoices has falls back to the first: ids 1 and 3 with activeId
    // 2 open invoice 1.
    const bool known = active && std::any_of(state.invoices.cbegin(), state.invoices.cend(),
                                             [&](const WholesaleInvoice& i) { return i.id == *active; });
    state.activeId = known ? *active : state.invoices.first().id;
    return state;
  } catch (const std::exception& e) {
    writeLog(LogLevel::warning,
             QStringLiteral("WholesaleInvoiceStore: dropping stored invoices: ") + QString::fromUtf8(e.what()));
    // One unreadable invoice drops the whole entry, and removing it keeps the next load from
    // failing on the same text.
    prefs_->remove(key);
    return std::nullopt;
  }
}

void WholesaleInvoiceStore::save(const QString& accountId, const WholesaleInvoicesState& state) const {
  if (!prefs_) return;
  const QString key = openWholesaleInvoicesKey(accountId);
  // One blank invoice is what a fresh start shows anyway, so the entry is removed rather than
  // written.
  if (state.invoices.size() == 1 && state.invoices.first().isBlank()) {
    prefs_->removeLater(key);
  } else {
    QJsonArray invoices;
    for (const WholesaleInvoice& invoice : state.invoices) invoices.append(toJson(invoice));
    QJsonObject top;
    top.insert(QStringLiteral("activeId"), state.activeId);
    top.insert(QStringLiteral("invoices"), invoices);
    prefs_->setValueLater(key, QString::fromUtf8(QJsonDocument(top).toJson(QJsonDocument::Compact)));
  }
}

// ---- Controller ----

WholesaleInvoicesController::WholesaleInvoicesController(SalesServices services,
                                                         std::shared_ptr<PreferencesStore> preferences, QObject* parent)
    : QObject(parent), services_(std::move(services)), preferences_(std::move(preferences)) {
  // Quitting never loses a sale being written, nor keeps its invoice to be sold again.
  if (QCoreApplication* app = QCoreApplication::instance())
    connect(app, &QCoreApplication::aboutToQuit, this, &WholesaleInvoicesController::finishPendingSale);
}

// Replaces the state directly instead of through setState(): the new account's invoices must
// appear even while a sale of the former account is pending, and nothing just read needs saving.
// That sale keeps its own account id in pending_, which saleWritten() compares.
void WholesaleInvoicesController::setAccount(const std::optional<QString>& accountId) {
  accountId_ = accountId;
  store_.reset();
  std::optional<WholesaleInvoicesState> restored;
  if (accountId_) {
    store_ = std::make_unique<WholesaleInvoiceStore>(preferences_);
    restored = store_->load(*accountId_);
  }
  state_ = restored.value_or(WholesaleInvoicesState{});
  emit changed();
  if (restored) {
    // Runs from the event loop, so the restored invoices are shown first and brought up to date
    // after. With `this` as context the call is dropped if the controller is gone.
    QTimer::singleShot(0, this, [this] {
      refreshProducts();
      refreshBalances();
    });
  }
}

// The changes made to invoices go through here. An equal state gives neither a save nor a signal.
// While a sale is pending, a state with other invoices or another active one is dropped as a
// whole, without an error to the caller.
void WholesaleInvoicesController::setState(WholesaleInvoicesState next) {
  if (next == state_) return;
  const bool store = !sameInvoicesAndActive(next, state_);
  // The invoices stay as they were while a sale of them is being written.
  if (store && pending_) return;
  state_ = std::move(next);
  // Saved before the signal, so a listener that changes the state again causes a later save, not
  // one that this older state would overwrite.
  if (store && store_ && accountId_) store_->save(*accountId_, state_);
  emit changed();
}

// Works on a copy, so `change` may read state_ freely. An unknown id leaves the copy equal to the
// state, and setState() then does nothing.
void WholesaleInvoicesController::updateInvoice(qint64 invoiceId,
                                                const std::function<WholesaleInvoice(WholesaleInvoice)>& change) {
  WholesaleInvoicesState next = state_;
  for (WholesaleInvoice& invoice : next.invoices) {
    if (invoice.id == invoiceId) invoice = change(invoice);
  }
  setState(std::move(next));
}

void WholesaleInvoicesController::updateActiveInvoice(const std::function<WholesaleInvoice(WholesaleInvoice)>& change) {
  updateInvoice(state_.activeInvoice().id, change);
}

void WholesaleInvoicesController::updateActiveLines(
    const std::function<QList<WholesaleLine>(QList<WholesaleLine>)>& change) {
  updateActiveInvoice([&](WholesaleInvoice invoice) {
    invoice.lines = change(invoice.lines);
    return invoice;
  });
}

// A product has one line: adding it again raises that line by its pack size and keeps its price.
// With packs of 12 the first call gives 12 pieces, the second 24. A product without id is ignored,
// since it could be neither matched nor sold.
void WholesaleInvoicesController::addProduct(const Product& product) {
  if (!product.id) return;
  updateActiveInvoice([&](WholesaleInvoice invoice) {
    for (WholesaleLine& line : invoice.lines) {
      if (line.product.id == product.id) {
        // One pack more, unless the quantity would leave 64 bits.
        line.quantity = checkedSum(line.quantity, line.packSize).value_or(line.quantity);
        return invoice;
      }
    }
    WholesaleLine line;
    // This id goes on into the sale as the id of its ordered product row, so it is a generated row
    // id and not a position in the list.
    line.id = generateRowId();
    line.product = product;
    line.packSize = productPackSize(product);
    line.quantity = line.packSize;
    line.unitPrice = productLevelPrice(product, invoice.priceLevel);
    invoice.lines.append(line);
    return invoice;
  });
}

// The line goes when no more than one pack is left, so a quantity never reaches 0 or below. With
// packs of 12, a line of 30 becomes 18, then 6, then is removed.
void WholesaleInvoicesController::removeOnePack(qint64 productId) {
  updateActiveLines([&](QList<WholesaleLine> lines) {
    for (int i = 0; i < lines.size(); ++i) {
      if (lines[i].product.id != productId) continue;
      if (lines[i].quantity > lines[i].packSize)
        lines[i].quantity -= lines[i].packSize;
      else
        lines.removeAt(i);
      // Leaving here also keeps the loop from going on with an index that removeAt() has shifted.
      break;
    }
    return lines;
  });
}

void WholesaleInvoicesController::removeLine(qint64 lineId) {
  updateActiveLines([&](QList<WholesaleLine> lines) {
    lines.removeIf([&](const WholesaleLine& l) { return l.id == lineId; });
    return lines;
  });
}

// Retail is not a level to choose here and is ignored. Prices come from the product copies in the
// lines, without a new read, and those set by hand stay.
void WholesaleInvoicesController::setPriceLevel(PriceLevel level) {
  if (level == PriceLevel::retail || level == state_.activeInvoice().priceLevel) return;
  updateActiveInvoice([&](WholesaleInvoice invoice) {
    for (WholesaleLine& line : invoice.lines) {
      if (!line.isPriceEdited) line.unitPrice = productLevelPrice(line.product, level);
    }
    invoice.priceLevel = level;
    return invoice;
  });
}

void WholesaleInvoicesController::setNote(const QString& note) {
  updateActiveInvoice([&](WholesaleInvoice i) {
    i.note = note;
    return i;
  });
}

void WholesaleInvoicesController::setPaymentMethod(const QString& method) {
  updateActiveInvoice([&](WholesaleInvoice i) {
    i.paymentMethod = method;
    return i;
  });
}

// Text that is no whole number, the empty one included, clears the amount: "1200" gives 1200 and
// "12a" gives none. A negative number is kept here, and canSave() refuses a negative effective
// amount.
void WholesaleInvoicesController::setPaidAmountText(const QString& text) {
  bool ok = false;
  const qint64 amount = text.trimmed().toLongLong(&ok);
  updateActiveInvoice([&](WholesaleInvoice i) {
    i.paidAmount = ok ? std::optional<qint64>(amount) : std::nullopt;
    return i;
  });
}

// Refuses a quantity below 1, and one with which the invoice's total would no longer fit; the line
// then stays as it was.
void WholesaleInvoicesController::setLineQuantity(qint64 lineId, qint64 quantity) {
  if (quantity < 1) return;
  for (const WholesaleLine& line : state_.activeInvoice().lines) {
    // Tried at the line's present price, since only the quantity is to change.
    if (line.id == lineId && !state_.activeInvoice().totalWith(lineId, quantity, line.unitPrice)) return;
  }
  updateActiveLines([&](QList<WholesaleLine> lines) {
    for (WholesaleLine& line : lines) {
      if (line.id == lineId) line.quantity = quantity;
    }
    return lines;
  });
}

// Quantity and price are taken together or not at all: one bad value, or a total that would not
// fit, leaves both as they were.
void WholesaleInvoicesController::updateLine(qint64 lineId, qint64 quantity, qint64 unitPrice) {
  if (quantity < 1 || unitPrice < 0 || !state_.activeInvoice().totalWith(lineId, quantity, unitPrice)) return;
  updateActiveLines([&](QList<WholesaleLine> lines) {
    for (WholesaleLine& line : lines) {
      if (line.id != lineId) continue;
      // Once marked, a line stays marked, even back at the level price.
      line.isPriceEdited = line.isPriceEdited || unitPrice != line.unitPrice;
      line.quantity = quantity;
      // Must come after the flag is set, which compares the new price with the old one still in
      // the line.
      line.unitPrice = unitPrice;
    }
    return lines;
  });
}

// The new id is one above the highest open one, so it cannot meet another open invoice: 1 and 4
// open give 5.
void WholesaleInvoicesController::newInvoice() {
  if (pending_) return;
  qint64 highest = 0;
  for (const WholesaleInvoice& i : state_.invoices) highest = std::max(highest, i.id);
  WholesaleInvoicesState next = state_;
  next.invoices.append(WholesaleInvoice::empty(highest + 1));
  next.activeId = highest + 1;
  next.customerResults.clear();
  // Makes a customer search still under way stale, so its results do not appear under the new
  // invoice.
  ++generation_;
  setState(std::move(next));
}

// There is always one invoice left: closing the only one empties it in place.
void WholesaleInvoicesController::closeInvoice(qint64 invoiceId) {
  if (pending_) return;
  int index = -1;
  for (int i = 0; i < state_.invoices.size(); ++i) {
    if (state_.invoices.at(i).id == invoiceId) index = i;
  }
  if (index < 0) return;
  if (state_.invoices.size() == 1) {
    resetInvoice(invoiceId);
    return;
  }
  WholesaleInvoicesState next = state_;
  const bool wasActive = state_.activeInvoice().id == invoiceId;
  next.invoices.removeAt(index);
  // The invoice that moves into the gap becomes active, or the new last one if the end was closed.
  // Of 1, 2, 3, closing the active 3 at index 2 gives min(2, 1) = 1, which is invoice 2; closing
  // the active 1 also gives 2.
  if (wasActive) next.activeId = next.invoices.at(std::min<int>(index, next.invoices.size() - 1)).id;
  next.customerResults.clear();
  ++generation_;
  setState(std::move(next));
}

// Customer, lines, payment and note go; the id and the price level stay, so an active invoice
// remains active. Refused by setState() while a sale is pending.
void WholesaleInvoicesController::resetInvoice(qint64 invoiceId) {
  updateInvoice(invoiceId,
                [](WholesaleInvoice invoice) { return WholesaleInvoice::empty(invoice.id, invoice.priceLevel); });
}

// An id that is not open or is active already changes nothing, so it leaves a running search alone
// too.
void WholesaleInvoicesController::selectInvoice(qint64 invoiceId) {
  if (pending_) return;
  const bool known = std::any_of(state_.invoices.cbegin(), state_.invoices.cend(),
                                 [&](const WholesaleInvoice& i) { return i.id == invoiceId; });
  if (!known || state_.activeInvoice().id == invoiceId) return;
  WholesaleInvoicesState next = state_;
  next.activeId = invoiceId;
  next.customerResults.clear();
  ++generation_;
  setState(std::move(next));
}

void WholesaleInvoicesController::setCustomer(const Customer& customer) {
  updateActiveInvoice([&](WholesaleInvoice i) {
    i.customer = customer;
    return i;
  });
}

// A balance may arrive after another customer was chosen, so it is taken only if the invoice still
// has the one it was read for.
void WholesaleInvoicesController::setCustomerBalanceFor(qint64 customerId, std::optional<qint64> balance) {
  updateActiveInvoice([&](WholesaleInvoice i) {
    if (i.customer && i.customer->id == customerId) i.customerBalance = balance;
    return i;
  });
}

void WholesaleInvoicesController::clearCustomer() {
  if (pending_) return;
  ++generation_;
  updateActiveInvoice([](WholesaleInvoice i) {
    i.customer.reset();
    i.customerBalance.reset();
    return i;
  });
}

// Sets the customer first, then closes the search, takes over the customer's price level and reads
// the balance last. A step that changes the state emits changed(), so listeners can run in
// between.
void WholesaleInvoicesController::selectCustomer(const Customer& customer) {
  if (pending_) return;
  ++generation_;
  // Kept so that the balance reaches the invoice the customer was chosen for, even if another one
  // is active by then.
  const qint64 invoiceId = state_.activeInvoice().id;
  setCustomer(customer);
  // Copied only now: a copy taken before setCustomer() would put the old customer back.
  WholesaleInvoicesState next = state_;
  next.customerResults.clear();
  setState(std::move(next));
  // A retail customer leaves the invoice at the level it has.
  if (customer.priceLevel != PriceLevel::retail) setPriceLevel(customer.priceLevel);
  if (!customer.id || !services_.customerBalance) return;
  const auto account = services_.customerBalance(*customer.id);
  // A customer without an account entry owes nothing and gets 0, while a failed read gives no
  // balance, which is not the same as 0.
  const std::optional<qint64> balance =
      account.isSuccess() ? std::optional<qint64>(account.data().value_or(0)) : std::nullopt;
  updateInvoice(invoiceId, [&](WholesaleInvoice i) {
    if (i.customer && i.customer->id == customer.id) i.customerBalance = balance;
    return i;
  });
}

void WholesaleInvoicesController::selectCreatedCustomer() {
  if (!services_.lastCreatedCustomerId || !services_.getCustomer) return;
  const auto id = services_.lastCreatedCustomerId();
  if (!id) return;
  const auto customer = services_.getCustomer(*id);
  if (customer.isSuccess() && customer.data()) selectCustomer(*customer.data());
}

void WholesaleInvoicesController::searchCustomers(const QString& text) {
  const QString needle = text.trimmed();
  // Raised before the text is looked at, so emptying the field also makes an earlier search stale.
  const int mine = ++generation_;
  if (needle.isEmpty()) {
    WholesaleInvoicesState next = state_;
    next.customerResults.clear();
    setState(std::move(next));
    return;
  }
  const auto owner = services_.storeAccountId();
  if (!owner || !services_.searchCustomers) return;
  const auto page = services_.searchCustomers(*owner, needle, 20);
  // A newer search, or another invoice or customer chosen while this one was read, has raised the
  // number; these results are then dropped.
  if (generation_ != mine) return;
  WholesaleInvoicesState next = state_;
  // A failed search shows an empty list, not the results of the text before.
  next.customerResults = page.isSuccess() ? page.data() : QList<Customer>();
  setState(std::move(next));
}

// Reads each product once, however many invoices have it, and puts it into the lines of all of
// them. Only the active invoice's price changes are returned, as those are the ones shown before a
// sale. A product that could not be read leaves its lines as they were.
QList<CartPriceChange> WholesaleInvoicesController::refreshProducts() {
  // Read again after the answer (invoiceSold).
  if (!services_.getProduct || pending_) return {};
  QList<qint64> ids;
  for (const WholesaleInvoice& invoice : state_.invoices) {
    for (const WholesaleLine& line : invoice.lines) {
      if (line.product.id && !ids.contains(*line.product.id)) ids.append(*line.product.id);
    }
  }
  QHash<qint64, Product> found;
  for (qint64 id : ids) {
    const auto product = services_.getProduct(id);
    if (product.isSuccess() && product.data()) found.insert(id, *product.data());
  }
  // With nothing read there is nothing to put in, so the state and the stored entry stay
  // untouched.
  if (found.isEmpty()) return {};
  QList<CartPriceChange> changes;
  WholesaleInvoicesState next = state_;
  const qint64 activeId = state_.activeInvoice().id;
  for (WholesaleInvoice& invoice : next.invoices) {
    for (WholesaleLine& line : invoice.lines) {
      if (!line.product.id || !found.contains(*line.product.id)) continue;
      line = wholesaleLevelPrice(line, found.value(*line.product.id), invoice.priceLevel,
                                 invoice.id == activeId ? &changes : nullptr);
    }
  }
  setState(std::move(next));
  return changes;
}

void WholesaleInvoicesController::refreshBalances() {
  if (!services_.customerBalance) return;
  // A copy of the list, because updateInvoice() replaces state_ inside the loop and would pull the
  // invoices from under it.
  const QList<WholesaleInvoice> invoices = state_.invoices;
  for (const WholesaleInvoice& invoice : invoices) {
    if (!invoice.customer || !invoice.customer->id) continue;
    const qint64 customerId = *invoice.customer->id;
    const auto account = services_.customerBalance(customerId);
    // A failed read keeps the balance last known.
    if (account.isFailure()) continue;
    const qint64 balance = account.data().value_or(0);
    updateInvoice(invoice.id, [&](WholesaleInvoice i) {
      if (i.customer && i.customer->id == customerId) i.customerBalance = balance;
      return i;
    });
  }
}

// Reads the stock anew instead of trusting the copies in the lines. A product that cannot be read
// is not reported, so it does not hold up the sale.
QList<StockShortage> WholesaleInvoicesController::stockShortages() const {
  QList<StockShortage> out;
  if (!services_.getProduct) return out;
  for (const WholesaleLine& line : state_.activeInvoice().lines) {
    if (!line.product.id) continue;
    const auto product = services_.getProduct(*line.product.id);
    if (product.isFailure() || !product.data()) continue;
    if (product.data()->stock >= line.quantity) continue;
    // Stock can be below zero after overselling and is then shown as 0: a stock of -3 against 12
    // pieces gives requested 12, available 0.
    out.append({line.product.name, line.quantity, qMax<qint64>(0, product.data()->stock)});
  }
  return out;
}

// Three answers: a failure, a success with the product added, or a success without a product when
// the code is unknown. The caller must tell the last from a failure.
Result<std::optional<Product>> WholesaleInvoicesController::addProductByBarcode(const QString& code) {
  const auto owner = services_.storeAccountId();
  if (!owner) return Failure(Error::of(AccessError::unauthenticated));
  if (!services_.findByBarcode) return Failure(Error::of(SaleError::notReady));
  const auto found = services_.findByBarcode(*owner, code.trimmed());
  if (found.isFailure()) return found;
  if (found.data()) addProduct(*found.data());
  return found;
}

// Checks the invoice and the session and builds the sale, but writes nothing to the database. A
// success leaves the saving flag set, so the caller must end with endSaving() or invoiceSold(); a
// failure has not touched the state.
Result<WholesaleInvoicesController::PreparedSale> WholesaleInvoicesController::prepareActiveInvoiceSale() {
  // Asked before canSave(), which would refuse these figures too, but with the general error.
  if (!state_.activeInvoice().figuresFit())
    return Failure(Error::of(AmountError::valueTooLarge, QStringLiteral("wholesale invoice")));
  if (!state_.canSave()) return Failure(Error::of(SaleError::wholesaleCannotSave));
  const SessionState session = services_.currentSession();
  if (!session.user) return Failure(Error::of(AccessError::unauthenticated));
  if (!session.hasPermission(LocalPermission::sell)) return Failure(Error::of(SaleError::noSellPermission));
  if (!services_.transactions || !services_.numbers) return Failure(Error::of(SaleError::notReady));

  const WholesaleInvoice& invoice = state_.activeInvoice();
  // canSave() has checked these figures; read once, they stay as they are.
  const qint64 total = *invoice.total();
  const qint64 paid = *invoice.effectivePaid();
  // What was paid less the total: 1200 paid on 1000 gives 200 to return, 700 paid gives -300.
  const std::optional<qint64> change = checkedDifference(paid, total);
  if (!change) return Failure(Error::of(AmountError::valueTooLarge, QStringLiteral("wholesale change")));
  const QString note = invoice.note.trimmed();
  PreparedSale out;
  out.invoiceId = invoice.id;
  Transaction& sale = out.sale;
  // Made here and not by the database, because the customer's account update below has to name the
  // sale.
  sale.id = generateRowId();
  // Any remainder makes the sale row a debt, whatever method was chosen; the chosen one still
  // reaches the account update below.
  sale.paymentMethod = *invoice.remaining() >= 1 ? QStringLiteral("debt") : invoice.paymentMethod;
  if (invoice.customer) {
    sale.customerName = invoice.customer->name;
    sale.customerId = invoice.customer->id;
  }
  if (!note.isEmpty()) sale.description = note;
  sale.createdById = session.user->id;
  sale.createdBy = session.user;
  QList<OrderedProduct> lines;
  for (const WholesaleLine& l : invoice.lines) {
    if (!l.product.id) return Failure(Error::fromMessage(QStringLiteral("A line has a product without id")));
    OrderedProduct line;
    line.id = l.id;
    line.productId = *l.product.id;
    line.quantity = l.quantity;
    // Stock, name and prices are the line's copy of the product, as last refreshed, so the sale
    // records what the till showed.
    line.stock = l.product.stock;
    line.name = l.product.name;
    line.imageUrl = l.product.imageUrl;
    line.price = l.unitPrice;
    line.purchasePrice = productUnitCost(l.product);
    line.retailPrice = l.product.price;
    line.wholesalePrice = l.product.wholesalePrice;
    line.packSize = l.packSize;
    // A line with at least one full pack is recorded as sold by the pack, even if loose pieces
    // come with it.
    line.saleUnit = l.fullPacks() >= 1 ? SaleUnit::pack : SaleUnit::unit;
    lines.append(line);
  }
  sale.orderedProducts = lines;
  sale.receivedAmount = paid;
  sale.returnAmount = *change;
  sale.totalAmount = total;
  // Counts lines, not pieces: 12 of one product and 5 of another give 2.
  sale.totalOrderedProduct = lines.size();
  sale.createdAt = services_.transactions->gate().nowText();
  sale.saleType = SaleType::wholesale;
  sale.kind = QStringLiteral("sale");
  // A customer without an id has no account to book on; the sale then carries only the name.
  if (invoice.customer && invoice.customer->id) {
    SaleAccountUpdate update;
    update.ownerId = sale.createdById;
    update.customerId = *invoice.customer->id;
    update.notes = sale.description;
    update.paidAmount = paid;
    // The account knows two methods here: whatever is not "bank" is booked as cash.
    update.paymentMethod =
        invoice.paymentMethod == QLatin1String("bank") ? QStringLiteral("bank") : QStringLiteral("cash");
    update.totalAmount = total;
    update.transactionId = sale.id;
    out.account = update;
  }
  // Last, when nothing can fail any more. The copy of the state also ends the use of `invoice`,
  // which points into the state replaced here.
  WholesaleInvoicesState next = state_;
  next.saving = true;
  setState(std::move(next));
  return Success(std::move(out));
}

// Only the flag changes, so setState() lets this through even while a sale is pending.
void WholesaleInvoicesController::endSaving() {
  WholesaleInvoicesState next = state_;
  next.saving = false;
  setState(std::move(next));
}

// Runs after a stored sale: has the lists that depend on stock and accounts read again, then
// empties the invoice. pending_ must be clear by now, or setState() would refuse the reset and the
// sold lines would stay open.
void WholesaleInvoicesController::invoiceSold(qint64 invoiceId, bool hadCustomer) {
  accountError_.reset();
  if (services_.reloadProducts) services_.reloadProducts();
  if (services_.refreshRetailCartPrices) services_.refreshRetailCartPrices();
  if (hadCustomer && services_.reloadCustomers) services_.reloadCustomers();
  resetInvoice(invoiceId);
  endSaving();
  // The other open invoices may hold the products just sold; their copies are read again once the
  // caller has its answer.
  QTimer::singleShot(0, this, [this] { refreshProducts(); });
}

// Writes the sale on this thread and returns when it is stored or has failed. On a failure the
// invoice stays as it was, ready for another try.
Result<Transaction> WholesaleInvoicesController::saveActiveInvoice() {
  if (pending_) return Failure(Error::of(SaleError::notReady, QStringLiteral("a sale is being saved")));
  // Read before the sale, since invoiceSold() empties the invoice.
  const bool hadCustomer = state_.activeInvoice().customer.has_value();
  const auto prepared = prepareActiveInvoiceSale();
  if (prepared.isFailure()) return Failure(prepared.error());
  const Transaction& sale = prepared.data().sale;
  const std::optional<SaleAccountUpdate>& account = prepared.data().account;

  TransactionWriteHooks hooks;
  if (account) {
    // Runs inside the write transaction, so a throw here undoes the sale as well: there is no sale
    // on debt without its booking. Capturing by reference is fine because store() calls it before
    // it returns.
    hooks.after = [&](const TransactionModel& stored) {
      if (!services_.updateCustomerAccount) throw SaleException(SaleError::customerAccountFailed);
      SaleAccountUpdate update = *account;
      // The ids are taken from the stored row, so the booking names the sale as it was written.
      update.ownerId = stored.createdById;
      update.transactionId = stored.id;
      const auto done = services_.updateCustomerAccount(update);
      if (done.isFailure()) throw SaleException(SaleError::customerAccountFailed, done.error().toString());
    };
  }
  const auto stored = CreateTransaction(services_.transactions).store(sale, services_.numbers->receiptPrefix(), hooks);
  if (stored.isFailure()) {
    endSaving();
    return Failure(stored.error());
  }
  invoiceSold(prepared.data().invoiceId, hadCustomer);
  return Success(stored.data());
}

void WholesaleInvoicesController::saveActiveInvoiceLater(QObject* context,
                                                         std::function<void(Result<Transaction>)> done) {
  // A QPointer is null both when no context was given and when it has been destroyed. This flag
  // tells the two apart: without a context the answer is always given, with a destroyed one it is
  // dropped.
  const bool anyContext = context != nullptr;
  QPointer<QObject> to(context);
  const auto answer = [anyContext, to, done](Result<Transaction> r) {
    if (done && (!anyContext || to)) done(std::move(r));
  };
  if (pending_) return answer(Failure(Error::of(SaleError::notReady, QStringLiteral("a sale is being saved"))));
  // Without a writer the sale is written in place, and `done` runs before this returns.
  if (!services_.saleWriter) return answer(saveActiveInvoice());
  const bool hadCustomer = state_.activeInvoice().customer.has_value();
  auto prepared = prepareActiveInvoiceSale();
  if (prepared.isFailure()) return answer(Failure(prepared.error()));
  SaleWriteJob job = saleWriteJobOf(prepared.data().sale, prepared.data().account, services_);
  // Set before the writer starts, as its answer reads pending_. From here on setState() refuses
  // changes to the invoices, so what is emptied later is what was sold.
  pending_ = PendingSale{prepared.data().invoiceId, hadCustomer, accountId_};
  QPointer<WholesaleInvoicesController> self(this);
  services_.saleWriter->write(std::move(job), [self, answer](Result<SaleWriteOutcome> written) {
    // Gone meanwhile: the sale is stored all the same (its invoice was
    // emptied when the controller waited for it on its way out).
    if (!self) return;
    answer(self->saleWritten(std::move(written)));
  });
}

Result<Transaction> WholesaleInvoicesController::saleWritten(Result<SaleWriteOutcome> written) {
  // Copied and cleared first: resetting the invoice goes through setState(), which refuses it
  // while pending_ is set. Only call this for a pending sale, since the value is dereferenced
  // unchecked.
  const PendingSale sold = *pending_;
  pending_.reset();
  if (written.isFailure()) {
    // After a change of account the state on show belongs to someone else, and its saving flag is
    // not this sale's to clear.
    if (sold.accountId == accountId_) endSaving();
    return Failure(written.error());
  }
  // On the way out the lists and the cloud queue may be gone already; the
  // queued actions wait in their table for the next start's replay.
  if (!closing_) services_.transactions->sendStaged(written.data().staged);
  if (sold.accountId == accountId_) {
    if (closing_) {
      // Only the invoice is emptied and saved; the reloads of invoiceSold() are left out, as their
      // owners may be gone.
      resetInvoice(sold.invoiceId);
      endSaving();
    } else {
      invoiceSold(sold.invoiceId, sold.hadCustomer);
    }
  } else if (sold.accountId) {
    // The account changed meanwhile: its stored invoices must not keep what was sold.
    WholesaleInvoiceStore store(preferences_);
    // The former account's invoices are no longer in memory, so the sold one is emptied in the
    // stored entry itself: load, replace by id, save.
    if (std::optional<WholesaleInvoicesState> kept = store.load(*sold.accountId)) {
      for (WholesaleInvoice& invoice : kept->invoices) {
        if (invoice.id == sold.invoiceId) invoice = WholesaleInvoice::empty(invoice.id, invoice.priceLevel);
      }
      store.save(*sold.accountId, *kept);
    }
  }
  return Success(written.data().stored);
}

// Runs when the application quits and from the destructor; without a pending sale it does nothing.
void WholesaleInvoicesController::finishPendingSale() {
  if (pending_ && services_.saleWriter) services_.saleWriter->finish();
}

WholesaleInvoicesController::~WholesaleInvoicesController() {
  // Must be set before the writer finishes: its answer then still finds this object, and
  // saleWritten() takes the short way.
  closing_ = true;
  finishPendingSale();
}

// Asks in a fixed order: figures, permission, changed prices, stock, received amount, then the
// save. Each step starts the next from its answer, so the call may return while a question is
// open. Ways that end without a sale give `sold` an empty value.
void sellActiveInvoice(SaleFlowUi& ui, WholesaleInvoicesController& controller,
                       std::function<void(std::optional<Transaction>)> sold) {
  auto answer = [sold](std::optional<Transaction> t) {
    if (sold) sold(std::move(t));
  };
  // Checked apart from canSave(), because this refusal needs a message while the other is silent.
  if (!controller.state().activeInvoice().figuresFit()) {
    ui.showErrorBar(translate(QStringLiteral("valueTooLarge")));
    return answer(std::nullopt);
  }
  if (!controller.state().canSave()) return answer(std::nullopt);
  const SessionState session = controller.services().currentSession();
  if (!requirePermission(session, LocalPermission::sell, [&](const QString& key) { ui.showErrorBar(translate(key)); }))
    return answer(std::nullopt);
  // Prices are refreshed before stock and amounts are looked at, so those steps work with the
  // prices the user has just accepted.
  if (!showCartPricesChanged(ui, controller.refreshProducts()) || !ui.stillShown()) return answer(std::nullopt);

  // The steps below are copied into callbacks that may run after this function has returned, so
  // they hold pointers, not its local names. Both objects must outlive an open question.
  SaleFlowUi* u = &ui;
  WholesaleInvoicesController* c = &controller;
  auto save = [u, c, answer] {
    c->saveActiveInvoiceLater(u->answerContext(), [u, answer](Result<Transaction> saved) {
      if (saved.isFailure()) {
        if (u->stillShown()) u->showErrorDialog(saleFailureText(saved.error()));
        return answer(std::nullopt);
      }
      // The sale is stored whether or not the page is still shown; only the message depends on it.
      if (u->stillShown()) u->showInfoBar(translate(QStringLiteral("wholesaleSold")));
      answer(saved.data());
    });
  };
  // The amounts are read when the stock step has passed: the invoice may
  // have changed while its question was open.
  auto checkAmounts = [u, c, save, answer] {
    // Also what makes the two dereferences below valid, as it covers the figures again.
    if (!c->state().canSave()) return answer(std::nullopt);
    const WholesaleInvoice& invoice = c->state().activeInvoice();
    const QList<PriceIssue> issues = checkReceivedAmount(*invoice.total(), *invoice.effectivePaid());
    if (issues.isEmpty()) return save();
    u->confirmPriceIssues(issues, true, [u, save, answer](bool goOn) {
      if (!goOn || !u->stillShown()) return answer(std::nullopt);
      save();
    });
  };

  // Taken after the price step, so it counts the lines as they are to be sold.
  const QList<StockShortage> shortages = controller.stockShortages();
  if (shortages.isEmpty()) return checkAmounts();
  QStringList blocks;
  for (const StockShortage& s : shortages) {
    // One block for each product: its name, then an indented line with the requested and the
    // available quantity.
    blocks << QStringLiteral("\u2022 ") + s.productName + QStringLiteral("\n   ") +
                  translate(QStringLiteral("wholesaleRequested")) + colonAfterLabel() + QString::number(s.requested) +
                  QStringLiteral("   ") + translate(QStringLiteral("wholesaleAvailable")) + colonAfterLabel() +
                  QString::number(s.available);
  }
  const QString title = translate(QStringLiteral("wholesaleNotEnoughStock"));
  const QString body = blocks.join(QLatin1Char('\n'));
  // Only the owner may sell beyond the stock. Anyone else is told what is missing and the sale
  // ends here.
  if (!session.isOwner()) {
    ui.showNotice(title, body + QStringLiteral("\n\n") + translate(QStringLiteral("wholesaleNotEnoughStockSeller")));
    return answer(std::nullopt);
  }
  ui.confirmSellAnyway(title, body, [u, checkAmounts, answer](bool yes) {
    if (!yes || !u->stillShown()) return answer(std::nullopt);
    checkAmounts();
  });
}

// Splits pieces into full cartons and a rest. With packs of 12, 30 gives 2 cartons + 6 pieces, 24
// gives 2 cartons and 5 gives 5 pieces.
std::optional<QString> formatCartonsAndPieces(qint64 quantity, qint64 packSize, const QString& cartonUnit,
                                              const QString& pieceUnit) {
  // Without a real pack there is nothing to split; this also keeps a pack size of 0 from the
  // division.
  if (packSize < 2) return std::nullopt;
  const qint64 cartons = quantity / packSize;
  const qint64 pieces = quantity % packSize;
  QStringList parts;
  if (cartons > 0) parts << QString::number(cartons) + QLatin1Char(' ') + cartonUnit;
  // The pieces are left out only beside full cartons, so a quantity of 0 reads as 0 pieces and not
  // as an empty text.
  if (pieces > 0 || cartons == 0) parts << QString::number(pieces) + QLatin1Char(' ') + pieceUnit;
  return parts.join(QStringLiteral(" + "));
}

}  // namespace pos
