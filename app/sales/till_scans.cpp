#include "sales/till_scans.h"

#include <QPointer>
#include <algorithm>
#include <memory>

#include "sales/sale_carts_controller.h"
#include "sales/sale_flows.h"

namespace pos {

TillScans::TillScans(SaleFlowUi& ui, SaleCartsController& carts, QObject* parent)
    : QObject(parent), ui_(ui), carts_(carts) {}

int TillScans::waiting() const {
  const auto scans = std::count_if(queue_.cbegin(), queue_.cend(), [](const Entry& e) { return !e.then; });
  return int(scans) + (questionOpen_ ? 1 : 0);
}

void TillScans::scan(const QString& code) {
  const SalesServices& services = carts_.services();
  const auto owner = services.storeAccountId();
  if (!owner || (!services.findByBarcodeLater && !services.findByBarcode)) return;
  Entry entry;
  entry.id = ++nextId_;
  entry.code = code;
  const quint64 id = entry.id;
  if (!services.findByBarcodeLater) {
    entry.found = services.findByBarcode(*owner, code);
    queue_.push_back(std::move(entry));
    return drain();
  }
  queue_.push_back(std::move(entry));
  // The worker answers in the order asked; the queue keeps the order anyway.
  services.findByBarcodeLater(this, *owner, code,
                              [this, id](Result<std::optional<Product>> found) { answered(id, std::move(found)); });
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
    if (!head.then && !head.found) break;  // its lookup is still out
    Entry entry = std::move(head);
    queue_.pop_front();
    if (entry.then)
      entry.then();
    else
      apply(entry.code, *entry.found);
  }
  if (self) draining_ = false;
}

void TillScans::apply(const QString& code, const Result<std::optional<Product>>& found) {
  // While a sale is written the carts keep what comes, in its order, until its answer.
  if (carts_.salePending()) return addScannedProduct(ui_, carts_, code, found);
  questionOpen_ = true;
  QPointer<TillScans> self(this);
  addScannedProduct(ui_, carts_, code, found, [self](bool) {
    if (!self || !self->questionOpen_) return;
    self->questionOpen_ = false;
    self->drain();
  });
}

}  // namespace pos
