/*
 * Works out what can still be returned from a sale and stores the chosen part as a new transaction
 * with negative quantities and amounts. SaleReturnController keeps all of its progress in one
 * state value, which is copied, changed and put back through setState, so listeners see whole
 * steps. load fills in the sale and its lines, the setters choose quantities and the refund mode,
 * and save needs all of that in place. Because another return may be stored in between, save
 * counts again within the write, and the customer's account is updated in that same write.
 */
#include "sales/sale_returns.h"

#include <limits>

#include "data/db/app_database.h"
#include "data/platform/log.h"
#include "data/row_keys.h"
#include "sales/document_number_service.h"
#include "sales/number_texts.h"
#include "sales/sale_messages.h"
#include "sales/transaction_repository.h"
#include "shell/i18n/translate.h"

namespace pos {

QString saleRefundModeText(SaleRefundMode mode) {
  return mode == SaleRefundMode::cash ? QStringLiteral("SaleRefundMode.cash")
                                      : QStringLiteral("SaleRefundMode.account");
}

// Product, unit and price together identify what was sold, so 7 sold at 250 and at 200 makes two
// keys and each is refunded at its own price. Stored returns match because they copy these three
// values from the sale's line.
QString returnLineKey(const OrderedProduct& line) {
  return QString::number(line.productId) + QLatin1Char('|') + saleUnitName(line.saleUnit) + QLatin1Char('|') +
         QString::number(line.price);
}

QList<ReturnableLine> returnableLines(const Transaction& sale, const QList<Transaction>& earlierReturns) {
  // A count past 64 bits stays at the limit: nothing more is returnable then.
  constexpr qint64 kLimit = std::numeric_limits<qint64>::max();
  QHash<QString, qint64> returned;
  for (const Transaction& r : earlierReturns) {
    for (const OrderedProduct& line : r.orderedProducts.value_or(QList<OrderedProduct>())) {
      qint64& sum = returned[returnLineKey(line)];
      // Return lines carry negative quantities, so subtracting them counts upwards from 0: lines
      // of -2 and -1 give 0 + 2 + 1 = 3 returned.
      sum = checkedDifference(sum, line.quantity).value_or(kLimit);
    }
  }
  QList<ReturnableLine> out;
  QHash<QString, int> index;
  for (const OrderedProduct& line : sale.orderedProducts.value_or(QList<OrderedProduct>())) {
    const QString key = returnLineKey(line);
    if (const auto it = index.constFind(key); it != index.cend()) {
      // Sale lines with the same key are merged, because earlier returns are known by key and not
      // by line. Lines of 2 and 3 become one entry with 5 sold, from which the returned count is
      // taken once.
      out[*it].sold = checkedSum(out[*it].sold, line.quantity).value_or(kLimit);
      continue;
    }
    // The position stays valid because entries are only appended to the list.
    index.insert(key, out.size());
    out.append({line, line.quantity, returned.value(key, 0)});
  }
  return out;
}

std::optional<QString> validateReturnQuantities(const QList<ReturnableLine>& lines,
                                                const ReturnQuantities& quantities) {
  bool any = false;
  for (const ReturnableLine& line : lines) {
    // A line with no chosen quantity counts as 0, and chosen keys that match no line are ignored.
    const qint64 q = quantities.value(line.key(), 0);
    if (q < 0 || q > line.returnable()) return QStringLiteral("saleReturnTooMuch");
    if (q > 0) any = true;
  }
  // Reported after all lines were checked, so a quantity out of range takes precedence over an
  // empty return.
  if (!any) return QStringLiteral("saleReturnEmpty");
  return std::nullopt;
}

std::optional<qint64> returnTotal(const QList<ReturnableLine>& lines, const ReturnQuantities& quantities) {
  // Empty when the sum leaves 64 bits. Two units at 250 and one at 100 give 600.
  AmountTotal total;
  for (const ReturnableLine& line : lines) total.addProduct(line.line.price, quantities.value(line.key(), 0));
  return total.value();
}

bool hasReturnableLeft(const QList<ReturnableLine>& lines) {
  return std::any_of(lines.cbegin(), lines.cend(), [](const ReturnableLine& l) { return l.returnable() > 0; });
}

Transaction buildSaleReturnTransaction(const QString& now, const User& account, const QList<ReturnableLine>& lines,
                                       SaleRefundMode mode, const ReturnQuantities& quantities, const QString& reason,
                                       const std::optional<QString>& returnNumber, const Transaction& sale) {
  // Throws if the total or its negation does not fit, so callers test returnTotal first, as save
  // does.
  const qint64 total = amountOrThrow(returnTotal(lines, quantities), "return total");
  const qint64 refund = negationOrThrow(total, "return total");
  Transaction r;
  r.id = generateRowId();
  r.kind = QStringLiteral("return");
  r.paymentMethod = mode == SaleRefundMode::cash ? QStringLiteral("cash") : QStringLiteral("debt");
  // A cash refund of 600 is stored as -600 received against a total of -600. On account nothing is
  // paid out, so received is 0 and the whole -600 is left to the customer's account.
  r.receivedAmount = mode == SaleRefundMode::cash ? refund : 0;
  r.returnAmount = 0;
  r.totalAmount = refund;
  r.customerName = sale.customerName;
  r.customerId = sale.customerId;
  r.saleType = sale.saleType;
  r.createdById = sale.createdById;
  r.createdBy = account;
  const QString trimmed = reason.trimmed();
  if (!trimmed.isEmpty()) r.description = trimmed;
  r.receiptNumber = returnNumber;
  r.sourceTransactionId = sale.id;
  r.sourceReceiptNumber = transactionDisplayNumber(sale);
  r.createdAt = now;
  r.updatedAt = now;
  QList<OrderedProduct> out;
  for (const ReturnableLine& line : lines) {
    const qint64 q = quantities.value(line.key(), 0);
    if (q <= 0) continue;
    OrderedProduct l = line.line;
    // The copy still carries the sale line's id, so it gets its own along with the id of the
    // return it belongs to.
    l.id = generateRowId();
    l.transactionId = r.id;
    l.quantity = -q;  // q is at least 1: its opposite exists
    l.createdAt = now;
    l.updatedAt = now;
    out.append(l);
  }
  r.orderedProducts = out;
  // Counts lines, not units, and is negative like the other figures: two returned lines give -2.
  r.totalOrderedProduct = -out.size();
  return r;
}

bool SaleReturnState::canConfirm() const {
  // Blocks a second save both while one is running and after one has succeeded. The total is
  // tested too, because building the transaction would throw on an overflow.
  return !busy && !savedReturn && !validateReturnQuantities(lines, quantities).has_value() &&
         returnTotal(lines, quantities).has_value();
}

SaleReturnController::SaleReturnController(SalesServices services, qint64 saleId, QObject* parent)
    : QObject(parent), services_(std::move(services)), saleId_(saleId) {
  // Runs before anyone can connect to changed(), so whoever creates the controller reads the first
  // state directly.
  load();
}

void SaleReturnController::setState(SaleReturnState next) {
  // Setting an equal state emits nothing, which spares listeners needless updates.
  if (next == state_) return;
  state_ = std::move(next);
  emit changed();
}

QString saleReturnProblemKey(SaleReturnProblem problem) {
  switch (problem) {
    case SaleReturnProblem::notFound: return QStringLiteral("notFound");
    case SaleReturnProblem::returnOfReturn: return QStringLiteral("saleReturnOfReturn");
    case SaleReturnProblem::tooMuch: return QStringLiteral("saleReturnTooMuch");
    case SaleReturnProblem::failed: break;
  }
  return QStringLiteral("failed");
}

void SaleReturnController::load() {
  SaleReturnState next = state_;
  next.loading = false;
  // Publishes whatever next holds at that point, so loading is cleared on each failing path too.
  const auto fail = [&](SaleReturnProblem problem) {
    next.error = problem;
    setState(next);
  };
  if (!services_.transactions) return fail(SaleReturnProblem::failed);
  try {
    const auto sale = GetTransactionById(services_.transactions).call(saleId_);
    if (sale.isFailure()) return fail(SaleReturnProblem::failed);
    if (!sale.data()) return fail(SaleReturnProblem::notFound);
    if (sale.data()->kind == QLatin1String("return")) {
      // The source is kept even though a return cannot itself be returned, so the state still
      // tells which transaction was opened.
      next.source = *sale.data();
      return fail(SaleReturnProblem::returnOfReturn);
    }
    const auto returns = GetSaleReturns(services_.transactions).call(saleId_);
    if (returns.isFailure()) return fail(SaleReturnProblem::failed);
    next.lines = returnableLines(*sale.data(), returns.data());
    next.customerDebt.reset();
    if (sale.data()->customerId && services_.customerBalance) {
      const auto balance = services_.customerBalance(*sale.data()->customerId);
      // A balance read without a value counts as 0, while a failed read leaves the debt unset,
      // which means unknown.
      if (balance.isSuccess()) next.customerDebt = balance.data().value_or(0);
    }
    // With a debt of 1 or more the refund is first proposed against the account; with no debt, or
    // an unknown one, in cash.
    next.refundMode = next.customerDebt.value_or(0) >= 1 ? SaleRefundMode::account : SaleRefundMode::cash;
    next.source = *sale.data();
    next.error.reset();
    setState(next);
  } catch (...) {
    logError(QStringLiteral("SaleReturnController.load: ") + Error::fromCurrentException().toString());
    fail(SaleReturnProblem::failed);
  }
}

void SaleReturnController::setReturnQuantity(const QString& lineKey, qint64 quantity) {
  for (const ReturnableLine& line : state_.lines) {
    if (line.key() != lineKey) continue;
    SaleReturnState next = state_;
    // Limits the input instead of refusing it: with 3 returnable, 5 becomes 3 and -1 becomes 0. A
    // key that matches no line changes nothing.
    next.quantities.insert(lineKey, std::clamp<qint64>(quantity, 0, line.returnable()));
    next.error.reset();
    setState(std::move(next));
    return;
  }
}

void SaleReturnController::returnAll() {
  SaleReturnState next = state_;
  for (const ReturnableLine& line : state_.lines) next.quantities.insert(line.key(), line.returnable());
  next.error.reset();
  setState(std::move(next));
}

void SaleReturnController::setRefundMode(SaleRefundMode mode) {
  // A refund on account needs a customer to book it to, so the request is ignored for a sale
  // without one.
  if (mode == SaleRefundMode::account && !(state_.source && state_.source->customerId)) return;
  SaleReturnState next = state_;
  next.refundMode = mode;
  setState(std::move(next));
}

Result<Transaction> SaleReturnController::save(const QString& reason) {
  const SessionState session = services_.currentSession();
  // Tested before canConfirm, which also fails on an overflow but would give the less exact
  // notReady.
  if (!returnTotal(state_.lines, state_.quantities))
    return Failure(Error::of(AmountError::valueTooLarge, QStringLiteral("return total")));
  if (!state_.source || !session.user || !state_.canConfirm() || !services_.transactions || !services_.numbers)
    return Failure(Error::of(SaleError::notReady));
  if (!session.hasPermission(LocalPermission::returnSale)) return Failure(Error::of(SaleError::noPermission));
  const Transaction sale = *state_.source;
  {
    SaleReturnState next = state_;
    // Set before the write starts, so canConfirm is already false for anything that reacts to
    // changed().
    next.busy = true;
    next.error.reset();
    setState(std::move(next));
  }

  TransactionLocalDataSource& local = services_.transactions->local();
  // Starts as the lines on show and is replaced by recount, so the code after the write can use
  // the newer count.
  QList<ReturnableLine> rebuilt = state_.lines;
  const auto recount = [&] {
    rebuilt = returnableLines(sale, toTransactions(local.getReturnsOfSaleInTransaction(sale.id)));
  };
  const SaleRefundMode mode = sale.customerId ? state_.refundMode : SaleRefundMode::cash;
  // Built from the lines on show, not the recount. The amounts still hold, because the price is
  // part of the key and the hook below checks the quantities against the new count.
  const Transaction built =
      buildSaleReturnTransaction(services_.transactions->gate().nowText(), *session.user, state_.lines, mode,
                                 state_.quantities, reason, std::nullopt, sale);
  TransactionWriteHooks hooks;
  // Counted again inside the write: a return stored meanwhile (by another
  // device through sync) can never be returned twice.
  hooks.before = [&] {
    recount();
    if (validateReturnQuantities(rebuilt, state_.quantities)) throw SaleException(SaleError::saleReturnTooMuch);
  };
  if (sale.customerId) {
    // Throwing from here fails the write, so the return is not stored without its entry on the
    // customer's account.
    hooks.after = [&](const TransactionModel& stored) {
      if (!services_.updateCustomerAccount) throw SaleException(SaleError::customerAccountFailed);
      SaleAccountUpdate update;
      update.ownerId = session.user->id;
      update.customerId = *sale.customerId;
      update.notes = stored.description;
      update.paidAmount = stored.receivedAmount;
      update.paymentMethod = mode == SaleRefundMode::cash ? QStringLiteral("cash") : QStringLiteral("debt");
      update.totalAmount = stored.totalAmount;
      update.transactionId = stored.id;
      const auto done = services_.updateCustomerAccount(update);
      if (done.isFailure()) throw SaleException(SaleError::customerAccountFailed, done.error().toString());
    };
  }
  const auto stored =
      CreateTransaction(services_.transactions).store(built, services_.numbers->saleReturnPrefix(), hooks);
  SaleReturnState next = state_;
  next.busy = false;
  if (stored.isFailure()) {
    if (stored.error().is(SaleError::saleReturnTooMuch)) {
      // Shows the new count, so the user can see what is left and lower the quantities.
      next.lines = rebuilt;
      next.error = SaleReturnProblem::tooMuch;
      setState(std::move(next));
      return Failure(Error::of(SaleError::saleReturnTooMuch));
    }
    next.error = SaleReturnProblem::failed;
    setState(std::move(next));
    return Failure(stored.error());
  }
  // The wider refresh is preferred; reloading the products is the fallback when it is not
  // provided.
  if (services_.refreshStockViews)
    services_.refreshStockViews();
  else if (services_.reloadProducts)
    services_.reloadProducts();
  const auto after = GetSaleReturns(services_.transactions).call(sale.id);
  // If the returns cannot be read again, the count made during the write is shown. It does not
  // include this return, but savedReturn keeps canConfirm false.
  next.lines = after.isSuccess() ? returnableLines(sale, after.data()) : rebuilt;
  next.savedReturn = stored.data();
  setState(std::move(next));
  return Success(stored.data());
}

QString saleReturnFailureText(const Error& error) { return saleFailureText(error); }

}  // namespace pos
