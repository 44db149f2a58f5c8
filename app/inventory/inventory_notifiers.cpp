/*
 * Keeps the state behind the inventory pages: the counts list, one count with its search and
 * lines, the review and its approval, a product's stock card, and counting from a product's own
 * page. Actions copy state_, change the copy and pass it to set(), which stores it and emits
 * changed(). The larger reads go through ports_.reads when it is given and come back in pageRead()
 * or loaded(); without it the same functions get the repository's answer directly. Writes call the
 * repository in place, except an approval, which a CountApprovalRunner carries out and reports to
 * approvalFinished(). Counters catch answers that come too late: linesRevision_ for saved lines,
 * request_ for searches.
 */
#include "inventory/inventory_notifiers.h"

#include <QPointer>

#include "catalog/stock_movement_writer.h"
#include "cloud/queued_action_repository_impl.h"
#include "data/db/read_worker.h"
#include "inventory/count_approval_runner.h"
#include "data/platform/log.h"
#include "inventory/inventory_repository.h"
#include "inventory/inventory_local_data_source.h"
#include "inventory/inventory_scope.h"
#include "shell/i18n/failure_text.h"

namespace pos {

namespace {
// Left the kind of an inventory error, right the key of the sentence a page shows for it.
constexpr ErrorKindText kInventoryErrorTexts[] = {{"Not signed in", "youMustBeSignedIn"},
                                                  {"NoOpenCountFailure", "inventoryNoOpenCount"},
                                                  {"countNotFound", "inventoryError_countNotFound"},
                                                  {"cancelled", "inventoryApprovalCancelled"}};
constexpr ErrorKindTable kInventoryErrors{"InventoryException", kInventoryErrorTexts};
}  // namespace

// The parameter has no name because its type alone picks this overload; every InventoryError value
// shares one table.
const ErrorKindTable& errorKindTable(InventoryError) { return kInventoryErrors; }

namespace {

// A port that was not set reads the same as nobody signed in, so callers have one case to handle.
std::optional<QString> owner(const InventoryPorts& p) { return p.ownerId ? p.ownerId() : std::nullopt; }

}  // namespace

// ---- Counts list ----

CountsListNotifier::CountsListNotifier(InventoryPorts ports, QObject* parent)
    : QObject(parent), ports_(std::move(ports)) {
  load();
}

// Slots of changed() may run before this returns and may change state_ again. Code that goes on
// after a set() therefore copies state_ afresh instead of reusing its old copy.
void CountsListNotifier::set(InventoryCountListState s) {
  state_ = std::move(s);
  emit changed();
}

// Starts again from the first page. The rows already shown stay until pageRead() replaces them,
// and without an owner the state is left as it is.
void CountsListNotifier::load() {
  const auto id = owner(ports_);
  if (!id) return;
  auto s = state_;
  s.loading = true;
  s.loadingMore = false;
  s.error.reset();
  set(s);
  readPage(*id, 0);
}

void CountsListNotifier::loadMore() {
  const auto id = owner(ports_);
  // The offset comes from the rows shown, so a second call while a page is on its way would ask
  // for the same rows again.
  if (!id || state_.loading || state_.loadingMore || !state_.hasMore) return;
  auto s = state_;
  s.loadingMore = true;
  set(s);
  readPage(*id, int(state_.counts.size()));
}

// Each count is read with the number of products counted in it, ten thousand
// lines for a count of every product: on the worker, off the UI thread.
void CountsListNotifier::readPage(const QString& ownerId, int offset) {
  // Without a reader the page is read here and applied before readPage() returns.
  if (!ports_.reads) return pageRead(offset, ports_.repository->listCounts(ownerId, kInventoryPageSize, offset));
  ports_.reads->run(
      this, QStringLiteral("counts"),
      [ownerId, offset](ReadContext& context) {
        // The list read stamps nobody, so the actor is fixed to none instead of being looked up in
        // the device log context.
        InventoryLocalDataSource local(context.db(), [] { return std::optional<ActorStamp>(); });
        return local.listCounts(ownerId, kInventoryPageSize, offset);
      },
      [this, offset](Result<QList<InventoryCount>> page) {
        if (page.isFailure())
          writeLog(LogLevel::warning, QStringLiteral("counts: read failed: ") + page.error().toString());
        pageRead(offset, page);
      });
}

void CountsListNotifier::pageRead(int offset, const Result<QList<InventoryCount>>& page) {
  auto s = state_;
  s.loading = false;
  s.loadingMore = false;
  // A failed page leaves counts and hasMore untouched, so the rows stay on screen and loadMore()
  // can ask for the same offset again.
  if (page.isFailure()) {
    s.error = failureSentence(page.error(), "somethingWentWrongTryLater", QStringLiteral("counts"));
  } else if (offset == 0) {
    s.counts = page.data();
    // A full page is taken to mean that more may follow. When the total is an exact multiple of
    // the page size, one further read comes back empty and ends the paging.
    s.hasMore = page.data().size() >= kInventoryPageSize;
  } else {
    // Cutting at the offset before appending makes a page that arrives twice replace itself: with
    // offset 40, 60 rows held and 20 arriving, the result is 60 rows again, not 80.
    s.counts = s.counts.mid(0, offset) + page.data();
    s.hasMore = page.data().size() >= kInventoryPageSize;
  }
  set(s);
}

// Numbers and inserts a count for the signed-in owner. A failure goes back to the caller and is
// not put into the state's error; a success reloads the list from its first page.
Result<qint64> CountsListNotifier::create(const QString& notes, bool opening, const QString& scope,
                                          const QList<qint64>& categoryIds) {
  const auto id = owner(ports_);
  if (!id) return Failure(Error::of(InventoryError::notSignedIn));
  auto s = state_;
  s.creating = true;
  set(s);
  InventoryCount c;
  c.createdById = *id;
  c.number = ports_.repository->nextInventoryCountNumber(*id, ports_.deviceCode ? ports_.deviceCode() : QString(),
                                                         ports_.year ? ports_.year() : 2026);
  c.scope = scope;
  // A count of everything carries no ids, even when the caller still passes categories picked
  // earlier.
  c.scopeIds = scope == QLatin1String("all") ? QList<qint64>() : categoryIds;
  c.opening = opening;
  const QString trimmed = notes.trimmed();
  // Notes of spaces alone are left unset rather than stored as an empty text.
  if (!trimmed.isEmpty()) c.notes = trimmed;
  const auto created = ports_.repository->createCount(c);
  s = state_;
  s.creating = false;
  set(s);
  if (created.isSuccess()) load();
  return created;
}

// ---- One count's page ----

CountScreenNotifier::CountScreenNotifier(InventoryPorts ports, qint64 countId, QObject* parent)
    : QObject(parent), ports_(std::move(ports)), countId_(countId) {
  // Each keystroke restarts this timer through search(), so a query runs once typing pauses. The
  // slot reads pending_ when it fires and so gets the latest text.
  timer_.setSingleShot(true);
  timer_.setInterval(kInventorySearchDelayMs);
  connect(&timer_, &QTimer::timeout, this, [this] { runSearch(pending_); });
  load();
}

void CountScreenNotifier::set(CountScreenState s) {
  state_ = std::move(s);
  emit changed();
}

void CountScreenNotifier::load() {
  // The loading flag is shown for the first read, or when the read blocks here. A later reload on
  // the worker leaves the page as it is until the answer comes.
  if (!state_.count || !ports_.reads) {
    auto s = state_;
    s.loading = true;
    s.error.reset();
    set(s);
  }
  const QString device = ports_.repository->local().currentDeviceId();
  if (!ports_.reads) {
    const auto count = ports_.repository->getCount(countId_);
    loaded(count, count.isSuccess() && count.data() ? ports_.repository->listLinesForDevice(countId_, device)
                                                    : Result<QList<InventoryLine>>::success({}));
    return;
  }
  using Read = InventoryLocalDataSource::CountPageRead;
  // The worker's lambda takes copies of the id, the device and the flag, so it does not touch this
  // object from another thread.
  const qint64 id = countId_;
  // Remembered to notice a saveLine() that happens during the read. If the read began at revision
  // 3 and a save made it 4, the answer is dropped and load() runs again; otherwise the new line
  // would vanish from the page.
  const int revision = linesRevision_;
  // An owner's page shows the review too: it comes from the same pass over
  // the lines, on the first read only (later ones are the review's own).
  const bool withReview = !reviewRead_ && ports_.isOwner && ports_.isOwner();
  ports_.reads->run(
      this, QStringLiteral("count"),
      [id, device, withReview](ReadContext& context) {
        InventoryLocalDataSource local(context.db(), [] { return std::optional<ActorStamp>(); });
        return local.readCountPage(id, device, withReview);
      },
      [this, revision](Result<Read> r) {
        // A line saved here since the read began: its snapshot is older.
        if (revision != linesRevision_) return load();
        if (r.isFailure()) {
          writeLog(LogLevel::warning, QStringLiteral("count: read failed: ") + r.error().toString());
          return loaded(Result<std::optional<InventoryCount>>::failure(r.error()),
                        Result<QList<InventoryLine>>::success({}));
        }
        // reviewRead_ is set only once a review has really arrived, so a failed read asks for it
        // again next time. Both fields are set before loaded() emits changed(), so a slot already
        // finds the review.
        if (r.data().review) {
          reviewRead_ = true;
          review_ = r.data().review;
        }
        loaded(Result<std::optional<InventoryCount>>::success(r.data().count),
               Result<QList<InventoryLine>>::success(r.data().myLines));
      });
}

// A read that succeeds without a count becomes the countNotFound error. On either failure the
// count and lines shown before stay in the state beside the error.
void CountScreenNotifier::loaded(const Result<std::optional<InventoryCount>>& read,
                                 const Result<QList<InventoryLine>>& lines) {
  auto s = state_;
  s.loading = false;
  if (read.isSuccess() && read.data()) {
    s.count = read.data();
    s.error.reset();
    s.myLines = lines.valueOr({});
  } else {
    s.error = failureSentence(read.isFailure() ? read.error() : Error::of(InventoryError::countNotFound),
                              "somethingWentWrongTryLater", QStringLiteral("count ") + QString::number(countId_));
  }
  set(s);
}

// Text that is not blank only arms the timer; the query itself is made by runSearch().
void CountScreenNotifier::search(const QString& text) {
  timer_.stop();
  auto s = state_;
  s.query = text;
  if (!text.trimmed().isEmpty()) {
    pending_ = text;
    timer_.start();
  } else {
    // Raising the number makes a search still under way fail its check in runSearch(), so its
    // results cannot reappear under an emptied field.
    ++request_;
    s.searching = false;
    s.results.clear();
  }
  set(s);
}

void CountScreenNotifier::runSearch(const QString& text) {
  const auto id = owner(ports_);
  if (!id || !state_.count || !ports_.searchProducts) return;
  const int request = ++request_;
  auto s = state_;
  s.searching = true;
  set(s);
  const InventoryCount& count = *state_.count;
  std::optional<qint64> category;
  // The product search takes at most one category. A scope of {7} is passed on as 7, while {7, 9}
  // is passed as none and left to the scope filter below.
  if (count.scope == QLatin1String("categories") && count.scopeIds.size() == 1) category = count.scopeIds.first();
  const auto found = ports_.searchProducts(*id, text.trimmed(), category);
  // A newer search, or a cleared field, has taken over and sets the results and the searching flag
  // itself.
  if (request != request_) return;
  s = state_;
  s.results.clear();
  // The filter is needed for every scope the query could not express, and products without an id
  // are dropped because no line could be saved for them. A failed search gives an empty list.
  for (const Product& p : found.valueOr({}))
    if (p.id && isInCountScope(count, p.categoryId, *p.id)) s.results << p;
  s.searching = false;
  set(s);
}

// Searches this device's lines alone; a product counted on another device gives none here.
std::optional<InventoryLine> CountScreenNotifier::findMyLine(qint64 productId) const {
  for (const InventoryLine& l : state_.myLines)
    if (l.productId == productId) return l;
  return std::nullopt;
}

// The first part is empty when the product may be counted. A missing owner, count or port and a
// failed lookup all answer notFound; notInScope also carries the product, so the page can name it.
QPair<std::optional<CountLookupIssue>, std::optional<Product>> CountScreenNotifier::lookupCode(const QString& code) {
  const auto id = owner(ports_);
  if (!id || !state_.count || !ports_.findByBarcode) return {CountLookupIssue::notFound, std::nullopt};
  const auto found = ports_.findByBarcode(*id, code.trimmed());
  if (found.isFailure() || !found.data() || !found.data()->id) {
    writeLog(LogLevel::warning, QStringLiteral("count: no product for code ") + code.trimmed());
    return {CountLookupIssue::notFound, std::nullopt};
  }
  const Product& p = *found.data();
  if (!isInCountScope(*state_.count, p.categoryId, *p.id)) {
    writeLog(LogLevel::warning, QStringLiteral("count: \u00AB%1\u00BB is not in scope").arg(p.name));
    return {CountLookupIssue::notInScope, p};
  }
  return {std::nullopt, p};
}

// Saves through the repository and then mends the lines in memory, so a save needs no new read of
// the count.
Result<InventoryLine> CountScreenNotifier::saveLine(bool add, qint64 productId, qint64 quantity) {
  const auto id = owner(ports_);
  if (!id) return Failure(Error::of(InventoryError::notSignedIn));
  auto s = state_;
  s.saving = true;
  set(s);
  // Raised before the save, so a read already under way is repeated even if its snapshot was taken
  // just before the line was written.
  ++linesRevision_;
  review_.reset();  // older than this line
  auto saved = ports_.repository->saveCountLine(add, countId_, productId, quantity, *id);
  s = state_;
  s.saving = false;
  if (saved.isSuccess()) {
    // The saved line goes first and takes the place of the product's former one: with lines A, B,
    // C, saving B gives B, A, C.
    QList<InventoryLine> lines{saved.data()};
    for (const InventoryLine& l : state_.myLines)
      if (l.productId != productId) lines << l;
    s.myLines = lines;
  }
  set(s);
  return saved;
}

// The count is read again whether or not the cancel succeeded, since a refusal can mean that its
// status changed elsewhere.
Result<bool> CountScreenNotifier::cancelCount() {
  auto r = ports_.repository->cancelCount(countId_);
  load();
  return r;
}

// ---- Review ----

CountReviewNotifier::CountReviewNotifier(InventoryPorts ports, qint64 countId, QObject* parent)
    : CountReviewNotifier(std::move(ports), countId, std::nullopt, parent) {}

// A review handed in takes the same path through loaded() as one just read, and saves the pass
// over the count's lines. With none, it is read here.
CountReviewNotifier::CountReviewNotifier(InventoryPorts ports, qint64 countId, std::optional<CountReview> read,
                                         QObject* parent)
    : QObject(parent), ports_(std::move(ports)), countId_(countId) {
  progressDelay_.setSingleShot(true);
  progressDelay_.setInterval(kApprovalProgressDelayMs);
  connect(&progressDelay_, &QTimer::timeout, this, [this] {
    // Progress appears only if the approval outlasts the delay, so a short one does not flash a
    // bar. The check covers a timeout that comes after the approval ended.
    if (!state_.approving) return;
    auto s = state_;
    s.approvalShowsProgress = true;
    set(s);
  });
  if (read) {
    loaded(Result<std::optional<CountReview>>::success(std::move(read)));
  } else {
    load();
  }
}

// Leaving the page mid-approval rolls it back.
CountReviewNotifier::~CountReviewNotifier() { delete runner_; }

void CountReviewNotifier::set(CountReviewState s) {
  state_ = std::move(s);
  emit changed();
}

void CountReviewNotifier::load() {
  // A review shown stays until the new one arrives: ten thousand rows are
  // not made again for a flag.
  if (!state_.review || !ports_.reads) {
    auto s = state_;
    s.loading = true;
    s.error.reset();
    set(s);
  }
  if (!ports_.reads) return loaded(ports_.repository->getCountReview(countId_));
  const qint64 id = countId_;
  ports_.reads->run(
      this, QStringLiteral("review"),
      [id](ReadContext& context) {
        InventoryLocalDataSource local(context.db(), [] { return std::optional<ActorStamp>(); });
        return local.getCountReview(id);
      },
      [this](Result<Result<std::optional<CountReview>>> r) {
        // Two results are nested: the outer one fails when the worker's read does, the inner one
        // when the data source reports a failure. They are joined so that loaded() has one error
        // to look at.
        const Result<std::optional<CountReview>> read =
            r.isFailure() ? Result<std::optional<CountReview>>::failure(r.error()) : r.data();
        if (read.isFailure())
          writeLog(LogLevel::warning, QStringLiteral("review: read failed: ") + read.error().toString());
        loaded(read);
      });
}

void CountReviewNotifier::loaded(const Result<std::optional<CountReview>>& read) {
  auto s = state_;
  s.loading = false;
  if (read.isSuccess() && read.data()) {
    s.review = read.data();
    s.error.reset();
  } else {
    s.error = failureSentence(read.isFailure() ? read.error() : Error::of(InventoryError::countNotFound),
                              "somethingWentWrongTryLater", QStringLiteral("review ") + QString::number(countId_));
  }
  set(s);
}

// True means at least one line was flagged; a failure counts as zero and gives false. The review
// is reloaded and countChanged() sent in either case.
bool CountReviewNotifier::requestRecount(qint64 productId) {
  auto s = state_;
  s.busy = true;
  set(s);
  const auto flagged = ports_.repository->requestRecount(countId_, productId);
  s = state_;
  s.busy = false;
  set(s);
  load();
  emit countChanged();
  return flagged.valueOr(0) > 0;
}

// True means only that the approval has started; its result comes later through done. While a
// runner exists a second call is refused and its done is not called.
bool CountReviewNotifier::approve(std::function<void(const Result<int>&)> done) {
  if (runner_) return false;
  InventoryLocalDataSource& local = ports_.repository->local();
  QueuedActionRepositoryImpl* queue = ports_.queue ? ports_.queue() : nullptr;
  // What the runner needs is gathered here: it gets the database's path and the present actor, not
  // this page's connection.
  CountApprovalSetup setup;
  setup.filePath = local.database().filePath();
  setup.logContexts = local.database().logContexts();
  setup.actor = local.currentActor();
  // Actions are staged only when there is a queue that stores them; with no queue the flag is
  // false.
  setup.stageActions = queue && queue->storesActions();
  auto s = state_;
  s.busy = true;
  s.approving = true;
  s.approvalShowsProgress = false;
  set(s);
  progressDelay_.start();
  // The callbacks may outlive the page, so they hold a guarded pointer, which turns null when this
  // object is destroyed.
  QPointer<CountReviewNotifier> self(this);
  runner_ = new CountApprovalRunner(
      std::move(setup), countId_,
      [self, done = std::move(done)](Result<ApproveInventoryCountUseCase::Outcome> r) {
        if (self) self->approvalFinished(r, done);
      },
      [self](qint64 d, qint64 t) {
        if (self) emit self->approvalProgress(d, t);
      });
  return true;
}

// Passes the request on and changes no state itself; the page leaves its approving state in
// approvalFinished().
void CountReviewNotifier::cancelApproval() {
  if (runner_) runner_->cancel();
}

void CountReviewNotifier::approvalFinished(const Result<ApproveInventoryCountUseCase::Outcome>& r,
                                           const std::function<void(const Result<int>&)>& done) {
  // Cleared first, so that done, called last, may start another approval.
  runner_ = nullptr;
  progressDelay_.stop();
  // A failed approval rolled its transaction back, so staged actions are sent only after a
  // success.
  if (r.isSuccess())
    ApproveInventoryCountUseCase::sendStaged(ports_.repository->local().database(),
                                             ports_.queue ? ports_.queue() : nullptr, r.data().staged);
  auto s = state_;
  s.busy = false;
  s.approving = false;
  s.approvalShowsProgress = false;
  set(s);
  // An approval changes no line of the review, and a cancelled one nothing
  // at all: the review of thousands of lines is read again only after a
  // failure, which may have met other writers' changes.
  if (r.isFailure() && !r.error().is(InventoryError::cancelled)) load();
  emit countChanged();
  if (done) done(r.isSuccess() ? Result<int>(Success(r.data().changed)) : Result<int>(Failure(r.error())));
}

// ---- Stock card ----

StockCardNotifier::StockCardNotifier(InventoryPorts ports, qint64 productId, QObject* parent)
    : QObject(parent), ports_(std::move(ports)), productId_(productId) {
  load();
}

void StockCardNotifier::set(StockCardState s) {
  state_ = std::move(s);
  emit changed();
}

void StockCardNotifier::load() {
  auto s = state_;
  s.loading = true;
  s.error.reset();
  set(s);
  // Read in place on the calling thread, so the loading state set above ends before load()
  // returns.
  const auto page = ports_.movements->listForProduct(productId_, kInventoryPageSize, 0);
  s = state_;
  s.loading = false;
  s.loadingMore = false;
  if (page.isFailure()) {
    s.error = failureSentence(page.error(), "somethingWentWrongTryLater", QStringLiteral("stock card"));
  } else {
    s.movements = page.data();
    s.hasMore = page.data().size() >= kInventoryPageSize;
    s.error.reset();
  }
  set(s);
}

void StockCardNotifier::loadMore() {
  // The read below blocks, but set() emits changed() before it, and a slot could call loadMore()
  // again from there. The flag stops that second call from reading and appending the same page.
  if (state_.loading || state_.loadingMore || !state_.hasMore) return;
  auto s = state_;
  s.loadingMore = true;
  set(s);
  const auto page = ports_.movements->listForProduct(productId_, kInventoryPageSize, int(state_.movements.size()));
  s = state_;
  s.loadingMore = false;
  if (page.isFailure()) {
    s.error = failureSentence(page.error(), "somethingWentWrongTryLater", QStringLiteral("stock card"));
  } else {
    // The offset was the number of rows held, so the new page follows on directly: 30 rows held
    // means reading from row 30 and appending there.
    s.movements += page.data();
    s.hasMore = page.data().size() >= kInventoryPageSize;
  }
  set(s);
}

// ---- Count from the product detail ----

ProductCountNotifier::ProductCountNotifier(InventoryPorts ports, qint64 productId, QObject* parent)
    : QObject(parent), ports_(std::move(ports)), productId_(productId) {
  refreshPendingLines();
}

void ProductCountNotifier::set(ProductCountState s) {
  state_ = std::move(s);
  emit changed();
}

void ProductCountNotifier::refreshPendingLines() {
  auto s = state_;
  // A failed read shows as no open lines.
  s.lines = ports_.repository->listOpenLinesForProduct(productId_).valueOr({});
  s.loading = false;
  set(s);
}

// Saves a quantity for one product without the user choosing a count: it uses an open count whose
// scope holds the product, or, for an owner, makes a new one. The answer pairs the saved line with
// that count's number.
Result<QPair<InventoryLine, std::optional<QString>>> ProductCountNotifier::count(const Product& product,
                                                                                 qint64 quantity) {
  const auto id = owner(ports_);
  if (!id) return Failure(Error::of(InventoryError::notSignedIn));
  if (!product.id) return Failure(QStringLiteral("Product has no id"));
  auto s = state_;
  s.busy = true;
  set(s);
  // Clears busy on each return below, early failures included. It copies the state at that moment,
  // so the lines set by refreshPendingLines() are kept.
  struct Idle {
    ProductCountNotifier* n;
    ~Idle() {
      auto s = n->state_;
      s.busy = false;
      n->set(s);
    }
  } idle{this};
  std::optional<InventoryCount> chosen;
  // Looks through the first 50 counts listed and takes the first match in the list's order.
  for (const InventoryCount& c : ports_.repository->listCounts(*id, 50, 0).valueOr({})) {
    if (c.status == QLatin1String("open") && isInCountScope(c, product.categoryId, *product.id)) {
      chosen = c;
      break;
    }
  }
  if (!chosen) {
    // Only an owner may open a count this way; a missing isOwner port counts as not being one.
    if (!(ports_.isOwner && ports_.isOwner())) return Failure(Error::of(InventoryError::noOpenCount));
    InventoryCount c;
    c.createdById = *id;
    c.number = ports_.repository->nextInventoryCountNumber(*id, ports_.deviceCode ? ports_.deviceCode() : QString(),
                                                           ports_.year ? ports_.year() : 2026);
    c.scope = QStringLiteral("products");
    // The new count covers this product alone: for product 12 the scope ids are {12}.
    c.scopeIds = {*product.id};
    const auto created = ports_.repository->createCount(c);
    if (created.isFailure()) return Failure(created.error());
    writeLog(LogLevel::warning,
             QStringLiteral("\u00AB%1\u00BB: new count %2").arg(product.name, c.number.value_or("-")));
    // The insert answers only the id, so it is put into the local copy, which the line save below
    // reads.
    c.id = created.data();
    chosen = c;
  }
  const auto saved = ports_.repository->saveCountLine(false, *chosen->id, *product.id, quantity, *id);
  if (saved.isFailure()) return Failure(saved.error());
  refreshPendingLines();
  return Success(QPair<InventoryLine, std::optional<QString>>(saved.data(), chosen->number));
}

}  // namespace pos
