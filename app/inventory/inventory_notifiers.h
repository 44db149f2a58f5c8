#pragma once
// The state holders of the inventory screens: the counts list, one count's
// counting page, its review, a product's stock card and the count from the
// product detail. Each keeps one immutable state and emits changed() when it
// is replaced. They reach the rest of the program only through
// InventoryPorts, which the wiring fills. UI thread only.

#include <QList>
#include <QObject>
#include <QPair>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "data/entities/inventory_count.h"
#include "data/entities/inventory_line.h"
#include "data/entities/product.h"
#include "data/entities/stock_movement.h"
#include "data/result.h"
#include "inventory/count_review.h"
#include "inventory/inventory_errors.h"
#include "inventory/inventory_repository.h"

namespace pos {

class InventoryRepositoryImpl;
class ReadWorker;
class StockMovementLocalDataSource;
class QueuedActionRepositoryImpl;

struct InventoryPorts {
  std::shared_ptr<InventoryRepositoryImpl> repository;
  std::shared_ptr<StockMovementLocalDataSource> movements;
  // The offline queue (cloud stores); null writes the approval locally only.
  std::function<QueuedActionRepositoryImpl*()> queue;
  std::function<std::optional<QString>()> ownerId;
  std::function<bool()> isOwner;
  // This device's receipt code and the synced year of a new count's number.
  std::function<QString()> deviceCode;
  std::function<int()> year;
  // Name search (limit 40, by name) and barcode look-up of the catalog.
  std::function<Result<QList<Product>>(const QString& ownerId, const QString& text, std::optional<qint64> categoryId)>
      searchProducts;
  std::function<Result<std::optional<Product>>(const QString& ownerId, const QString& code)> findByBarcode;
  // After an approval: every list of the store reloads.
  std::function<void()> refreshStockViews;
  // The store's long reads: a count's page and its review (ten thousand
  // lines for a count of every product) are read there and answer later.
  // Without it they are read in place.
  std::shared_ptr<ReadWorker> reads;
};

inline constexpr int kInventoryPageSize = 30;
inline constexpr int kInventorySearchDelayMs = 250;

struct InventoryCountListState {
  QList<InventoryCount> counts;
  bool loading = true;
  bool loadingMore = false;
  bool hasMore = false;
  bool creating = false;
  std::optional<QString> error;
};

class CountsListNotifier : public QObject {
  Q_OBJECT
 public:
  explicit CountsListNotifier(InventoryPorts ports, QObject* parent = nullptr);
  const InventoryCountListState& state() const { return state_; }
  void load();
  void loadMore();
  Result<qint64> create(const QString& notes, bool opening, const QString& scope, const QList<qint64>& categoryIds);

 signals:
  void changed();

 private:
  void set(InventoryCountListState s);
  void readPage(const QString& ownerId, int offset);
  void pageRead(int offset, const Result<QList<InventoryCount>>& page);
  InventoryPorts ports_;
  InventoryCountListState state_;
};

struct CountScreenState {
  std::optional<InventoryCount> count;
  QList<InventoryLine> myLines;
  QString query;
  QList<Product> results;
  bool loading = true;
  bool searching = false;
  bool saving = false;
  std::optional<QString> error;
};

enum class CountLookupIssue { notFound, notInScope };

class CountScreenNotifier : public QObject {
  Q_OBJECT
 public:
  CountScreenNotifier(InventoryPorts ports, qint64 countId, QObject* parent = nullptr);
  const CountScreenState& state() const { return state_; }
  qint64 countId() const { return countId_; }
  bool isOpen() const { return state_.count && state_.count->status == QLatin1String("open"); }

  void load();
  // Restarts the 250 ms wait; an empty text drops any answer on its way.
  void search(const QString& text);
  void runSearch(const QString& text);
  std::optional<InventoryLine> findMyLine(qint64 productId) const;
  QPair<std::optional<CountLookupIssue>, std::optional<Product>> lookupCode(const QString& code);
  Result<InventoryLine> saveLine(bool add, qint64 productId, qint64 quantity);
  Result<bool> cancelCount();
  // The review read with the count's lines for an owner's page, once: taken
  // by the review made from it, which then reads nothing more.
  std::optional<CountReview> takeReview() { return std::exchange(review_, std::nullopt); }

 signals:
  void changed();

 private:
  void set(CountScreenState s);
  std::optional<CountReview> review_;
  bool reviewRead_ = false;
  void loaded(const Result<std::optional<InventoryCount>>& count, const Result<QList<InventoryLine>>& lines);
  InventoryPorts ports_;
  qint64 countId_;
  CountScreenState state_;
  QTimer timer_;
  QString pending_;
  int request_ = 0;
  // Bumped by each line saved here: a read begun before it is read again.
  int linesRevision_ = 0;
};

struct CountReviewState {
  std::optional<CountReview> review;
  bool loading = true;
  bool busy = false;
  // An approval is being written on its worker.
  bool approving = false;
  // It has run past kApprovalProgressDelayMs: its progress and Cancel show.
  bool approvalShowsProgress = false;
  std::optional<QString> error;
};

// A shorter approval shows only its busy button.
inline constexpr int kApprovalProgressDelayMs = 1000;

class CountApprovalRunner;

class CountReviewNotifier : public QObject {
  Q_OBJECT
 public:
  CountReviewNotifier(InventoryPorts ports, qint64 countId, QObject* parent = nullptr);
  // Starts from a review already read (with the count's lines) instead of
  // reading one; none reads it.
  CountReviewNotifier(InventoryPorts ports, qint64 countId, std::optional<CountReview> read,
                      QObject* parent = nullptr);
  ~CountReviewNotifier() override;
  const CountReviewState& state() const { return state_; }
  void load();
  bool requestRecount(qint64 productId);
  // Starts the approval on a worker (one LongWrite) and answers later, on
  // the UI thread, with the number of products whose stock changed; the
  // review then reloads. Refused (false) while one is running.
  bool approve(std::function<void(const Result<int>&)> done = {});
  // The running approval stops and writes nothing (InventoryError::cancelled).
  void cancelApproval();

 signals:
  void changed();
  // A recount or an approval changed the count: its page reloads.
  void countChanged();
  // The approval's lines done of their total, as it goes.
  void approvalProgress(qint64 done, qint64 total);

 private:
  void set(CountReviewState s);
  void loaded(const Result<std::optional<CountReview>>& read);
  void approvalFinished(const Result<ApproveInventoryCountUseCase::Outcome>& r,
                        const std::function<void(const Result<int>&)>& done);
  InventoryPorts ports_;
  qint64 countId_;
  CountReviewState state_;
  CountApprovalRunner* runner_ = nullptr;
  QTimer progressDelay_;
};

struct StockCardState {
  QList<StockMovement> movements;
  bool loading = true;
  bool loadingMore = false;
  bool hasMore = false;
  std::optional<QString> error;
};

class StockCardNotifier : public QObject {
  Q_OBJECT
 public:
  StockCardNotifier(InventoryPorts ports, qint64 productId, QObject* parent = nullptr);
  const StockCardState& state() const { return state_; }
  qint64 productId() const { return productId_; }
  void load();
  void loadMore();

 signals:
  void changed();

 private:
  void set(StockCardState s);
  InventoryPorts ports_;
  qint64 productId_;
  StockCardState state_;
};

struct ProductCountState {
  QList<QPair<InventoryLine, std::optional<QString>>> lines;
  bool loading = true;
  bool busy = false;
};

class ProductCountNotifier : public QObject {
  Q_OBJECT
 public:
  ProductCountNotifier(InventoryPorts ports, qint64 productId, QObject* parent = nullptr);
  const ProductCountState& state() const { return state_; }
  void refreshPendingLines();
  // Replaces this device's line of the product in the newest of the 50
  // newest open counts that covers it; an owner without one gets a new
  // products-scope count.
  Result<QPair<InventoryLine, std::optional<QString>>> count(const Product& product, qint64 quantity);

 signals:
  void changed();

 private:
  void set(ProductCountState s);
  InventoryPorts ports_;
  qint64 productId_;
  ProductCountState state_;
};

}  // namespace pos
