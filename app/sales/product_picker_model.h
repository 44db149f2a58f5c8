#pragma once
// The loading side of the product picker beside a cart: pages of 40 from the
// catalog search, the next page near the end of the list, Enter as a barcode
// or a single match, and what a pick does in the retail, wholesale or
// purchase screen. The newest first-page request wins; older answers are
// dropped. No widgets here. UI thread only.

#include <QList>
#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>

#include "data/entities/product.h"
#include "sales/sales_services.h"

namespace pos {

class SaleCartsController;
class SaleFlowUi;
class WholesaleInvoicesController;

struct ProductPickerState {
  QString query;
  std::optional<qint64> categoryId;
  QList<Product> products;
  bool loading = false;
  bool loadingMore = false;
  bool hasMore = false;
  bool loadError = false;
  int requestSeq = 0;
  bool operator==(const ProductPickerState&) const = default;
};

class ProductPickerModel : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPageSize = 40;
  // `pick` adds the product to the screen's cart; true when taken.
  ProductPickerModel(SalesServices services, std::function<bool(const Product&)> pick, QObject* parent = nullptr);

  const ProductPickerState& state() const { return state_; }

  void loadPage(bool keepCount = false);
  void loadMore();
  void setCategory(std::optional<qint64> categoryId);
  // The search field's text; the query follows after 300 ms without typing.
  void searchTextChanged(const QString& text);
  // Enter: an exact barcode, else a single name match (no more pages), is
  // picked. True when a product was picked (the search is then cleared).
  bool submitSearch(const QString& text);
  bool pickProduct(const Product& product) { return pick_ && pick_(product); }

 signals:
  void changed();
  // The search field should be emptied (after a pick) and get the focus.
  void clearSearchField();

 private:
  void setState(ProductPickerState next);
  ProductSearch request(int limit, int offset) const;

  SalesServices services_;
  std::function<bool(const Product&)> pick_;
  ProductPickerState state_;
  QTimer debounce_;
  QString pendingText_;
};

// A retail pick: one unit through the stock check, without a message; true
// when added at once (after a stock question the unit follows the answer).
std::function<bool(const Product&)> retailPick(SaleFlowUi& ui, SaleCartsController& carts);
// A wholesale pick: one pack in the active invoice.
std::function<bool(const Product&)> wholesalePick(WholesaleInvoicesController& invoices);
// A purchase pick: `add` gets the product and one pack of it.
std::function<bool(const Product&)> purchasePick(std::function<void(const Product&, qint64 quantity)> add);

}  // namespace pos
