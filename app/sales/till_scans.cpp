/*
 * Holds a queue whose entries are either a code with its lookup or an action from after(), and
 * works it off from the front. lookUp() adds a code, answered() fills in its result by id, and
 * drain() runs entries until the head has no result yet or questionOpen_ is set. applyWith() sets
 * that flag, and the callback it hands out clears it and drains again.
 */
#include "sales/till_scans.h"

#include <QPointer>
#include <algorithm>
#include <memory>
#include <utility>

#include "sales/sale_carts_controller.h"
#include "sales/sale_flows.h"
#include "sales/sales_services.h"

namespace pos {

TillScans::TillScans(SaleFlowUi& ui, SaleCartsController& carts, QObject* parent)
    : QObject(parent), ui_(&ui), carts_(&carts), services_(carts.services()) {}

// ui_ and carts_ stay null here, so each code needs its own Apply: apply() reads both.
TillScans::TillScans(const SalesServices& services, QObject* parent) : QObject(parent), services_(services) {}

// Actions are not counted. An entry whose question is open has already left the queue, hence the
// one added: two codes and an action behind it give 3.
int TillScans::waiting() const {
  const auto scans = std::count_if(queue_.cbegin(), queue_.cend(), [](const Entry& e) { return !e.then; });
  return int(scans) + (questionOpen_ ? 1 : 0);
}

void TillScans::scan(const QString& code) {
  if (carts_) lookUp(code, {});
}

bool TillScans::lookUp(const QString& code, Apply apply) {
  const SalesServices& services = services_;
  const auto owner = services.storeAccountId();
  if (!owner || (!services.findByBarcodeLater && !services.findByBarcode)) return false;
  Entry entry;
  entry.id = ++nextId_;
  entry.code = code;
  entry.apply = std::move(apply);
  const quint64 id = entry.id;
  // A result found in place still goes through the queue, so it cannot overtake an open question.
  if (!services.findByBarcodeLater) {
    entry.found = services.findByBarcode(*owner, code);
    queue_.push_back(std::move(entry));
    drain();
    return true;
  }
  // Queued before the worker is asked, so answered() finds the entry whenever the result comes.
  queue_.push_back(std::move(entry));
  // The worker answers in the order asked; the queue keeps the order anyway.
  services.findByBarcodeLater(this, *owner, code,
                              [this, id](Result<std::optional<Product>> found) { answered(id, std::move(found)); });
  return true;
}

void TillScans::after(std::function<void()> then) {
  if (!then) return;
  if (queue_.empty() && !questionOpen_) return then();
  Entry entry;
  entry.id = ++nextId_;
  entry.then = std::move(then);
  queue_.push_back(std::move(entry));
}

void TillScans::answered(quint64 id, Result<std::optional<Product>> found) {
  const auto at = std::find_if(queue_.begin(), queue_.end(), [id](const Entry& e) { return e.id == id; });
  if (at == queue_.end()) return;
  at->found = std::move(found);
  drain();
}

void TillScans::drain() {
  if (draining_) return;  // an answer given while applying: the loop below goes on
  draining_ = true;
  QPointer<TillScans> self(this);
  while (self && !questionOpen_ && !queue_.empty()) {
    Entry& head = queue_.front();
    // If the second code's result comes first, it is kept in its entry; the first one's result
    // then lets this loop apply both.
    if (!head.then && !head.found) break;  // its lookup is still out
    // Taken out before it runs, because what it runs may add to the queue or delete this object,
    // which self then shows.
    Entry entry = std::move(head);
    queue_.pop_front();
    if (entry.then)
      entry.then();
    else if (entry.apply)
      applyWith(entry.apply, *entry.found);
    else
      apply(entry.code, *entry.found);
  }
  if (self) draining_ = false;
}

void TillScans::apply(const QString& code, const Result<std::optional<Product>>& found) {
  // While a sale is written the carts keep what comes, in its order, until its answer.
  if (carts_->salePending()) return addScannedProduct(*ui_, *carts_, code, found);
  applyWith(
      [this, code](const Result<std::optional<Product>>& f, std::function<void()> next) {
        addScannedProduct(*ui_, *carts_, code, f, [next](bool) { next(); });
      },
      found);
}

void TillScans::applyWith(const Apply& apply, const Result<std::optional<Product>>& found) {
  // Set before the call, as apply may call next at once; the nested drain() then returns and the
  // outer loop goes on.
  questionOpen_ = true;
  QPointer<TillScans> self(this);
  // Lets each callback count once: a second call could otherwise close the question of a later
  // entry.
  auto answered = std::make_shared<bool>(false);
  apply(found, [self, answered] {
    if (std::exchange(*answered, true) || !self || !self->questionOpen_) return;
    self->questionOpen_ = false;
    self->drain();
  });
}

}  // namespace pos
