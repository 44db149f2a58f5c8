#pragma once
// The till's scans, applied in the order they were scanned. A code's lookup
// runs off the UI thread when the services have a worker for it
// (SalesServices::findByBarcodeLater), in place else; its answer adds the line
// on the UI thread, and a stock question it asks is answered before the next
// scan is applied. What sells the active cart or makes another one active
// (pay, a cart switch) goes through after(): it runs once the scans made
// before it are in the cart they were scanned into. A code entered elsewhere
// (the product picker's search, the wholesale invoice) joins the same order
// through lookUp() with what its answer does. UI thread only.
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
struct SalesServices;

class TillScans : public QObject {
  Q_OBJECT
 public:
  // What a code's answer does when its turn comes; `next` is called once the
  // scans after it may be applied (at once, or when its question is answered).
  using Apply = std::function<void(const Result<std::optional<Product>>& found, std::function<void()> next)>;

  // ui and carts outlive this object (the till screen owns both ends).
  TillScans(SaleFlowUi& ui, SaleCartsController& carts, QObject* parent = nullptr);
  // Lookups only (lookUp and after): scan() does nothing. services outlive this.
  explicit TillScans(const SalesServices& services, QObject* parent = nullptr);

  // Looks the code up and adds a unit after the scans before it (or offers
  // to create the product). Nothing without a signed-in store.
  void scan(const QString& code);
  // Looks the code up in the same order; `apply` gets the answer in its turn.
  // False, and nothing asked, without a signed-in store or a lookup.
  bool lookUp(const QString& code, Apply apply);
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
    Apply apply;  // none: the till's own scan
  };
  void answered(quint64 id, Result<std::optional<Product>> found);
  void drain();
  void apply(const QString& code, const Result<std::optional<Product>>& found);
  void applyWith(const Apply& apply, const Result<std::optional<Product>>& found);

  SaleFlowUi* ui_ = nullptr;
  SaleCartsController* carts_ = nullptr;
  const SalesServices& services_;
  std::deque<Entry> queue_;
  quint64 nextId_ = 0;
  bool draining_ = false;
  bool questionOpen_ = false;  // the last scan applied waits for its answer
};

}  // namespace pos
