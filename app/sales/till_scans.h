#pragma once
// The till's scans, applied in the order they were scanned. A code's lookup
// runs off the UI thread when the services have a worker for it
// (SalesServices::findByBarcodeLater), in place else; its answer adds the line
// on the UI thread, and a stock question it asks is answered before the next
// scan is applied. What sells the active cart or makes another one active
// (pay, a cart switch) goes through after(): it runs once the scans made
// before it are in the cart they were scanned into. UI thread only.
//
//   TillScans scans(ui, carts);
//   scans.scan(code);
//   scans.after([&] { completeQuickCashSale(ui, carts); });

#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <optional>

#include "data/entities/product.h"
#include "data/result.h"

namespace pos {

class SaleCartsController;
class SaleFlowUi;

class TillScans : public QObject {
  Q_OBJECT
 public:
  // ui and carts outlive this object (the till screen owns both ends).
  TillScans(SaleFlowUi& ui, SaleCartsController& carts, QObject* parent = nullptr);

  // Looks the code up and adds a unit after the scans before it (or offers
  // to create the product). Nothing without a signed-in store.
  void scan(const QString& code);
  // Runs `then` now when no scan is waiting, else once the waiting ones are
  // applied; scans made after this call are applied after `then`.
  void after(std::function<void()> then);
  // Scans not yet applied: their lookup is out, or they wait behind one that
  // is, or behind an open stock question.
  int waiting() const;

 private:
  struct Entry {
    quint64 id = 0;
    QString code;                                          // a scan, when `then` is empty
    std::optional<Result<std::optional<Product>>> found;  // its answer, once here
    std::function<void()> then;
  };
  void answered(quint64 id, Result<std::optional<Product>> found);
  void drain();
  void apply(const QString& code, const Result<std::optional<Product>>& found);

  SaleFlowUi& ui_;
  SaleCartsController& carts_;
  std::deque<Entry> queue_;
  quint64 nextId_ = 0;
  bool draining_ = false;
  bool questionOpen_ = false;  // the last scan applied waits for its answer
};

}  // namespace pos
