/*
 * Answers customer reads from the local table at once and brings in the cloud's copy afterwards. A
 * read may start a background cloud read; its answer is merged against the rows as they are by
 * then, and listeners are told when local rows changed. The merge lets the newer updatedAt win,
 * leaves customers with queued actions alone and collects locally newer rows for a later upload.
 * Creating, updating and deleting go through CloudWritePath, which takes the local write together
 * with its queued action.
 */
#include "customers/customer_repository.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "cloud/cloud_layout.h"
#include "cloud/cloud_refresh.h"
#include "cloud/cloud_write_path.h"
#include "cloud/customer_remote_data_source.h"
#include "cloud/queued_action_local_data_source.h"
#include "cloud/queued_action_vocabulary.h"
#include "data/entities/record_reader.h"
#include "data/platform/log.h"
#include "data/row_keys.h"

namespace pos {
namespace {

QList<Customer> entities(const QList<CustomerModel>& rows) {
  QList<Customer> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.append(Customer::fromModel(r));
  return out;
}

// The whole trimmed text must be a number: " 42 " gives 42, while "42a" and an empty text give
// none.
std::optional<qint64> parseId(const QString& text) {
  bool ok = false;
  const qint64 v = text.trimmed().toLongLong(&ok);
  return ok ? std::optional<qint64>(v) : std::nullopt;
}

std::optional<Customer> asEntity(const std::optional<CustomerModel>& m) {
  if (!m) return std::nullopt;
  return Customer::fromModel(*m);
}

// On a cloud worker.
Result<QList<CustomerModel>> cloudPage(CloudDocumentStore& store, const QString& ownerId,
                                       const std::optional<QString>& searchText, int limit, std::optional<int> offset,
                                       const QString& orderColumn, const QString& direction) {
  return remoteCall(QStringLiteral("CustomerRemoteDataSource.getPage"), [&] {
    CustomerRemoteDataSource remote(store);
    CloudPage page;
    page.ownerId = ownerId;
    page.orderColumn = orderColumn;
    page.descending = direction == QLatin1String("DESC");
    page.limit = limit;
    page.offset = offset.value_or(0);
    QList<CustomerModel> rows = unwrapCloud(remote.getPage(page));
    // The search runs on the page already fetched and looks at the name alone, ignoring case. The
    // result can thus be shorter than limit; a blank search keeps the whole page.
    const QString needle = searchText.value_or(QString()).trimmed().toLower();
    if (!needle.isEmpty()) {
      QList<CustomerModel> kept;
      for (const auto& r : rows)
        if (r.name.toLower().contains(needle)) kept.append(r);
      rows = kept;
    }
    return rows;
  });
}

std::function<void()> uploadNewerHere(CloudDocumentStore* store, QList<CustomerModel> rows) {
  // An empty function tells the refresh that there is nothing to upload.
  if (rows.isEmpty()) return {};
  return [store, rows = std::move(rows)] {
    CustomerRemoteDataSource remote(*store);
    // A failed send is ignored on purpose: the local row is unchanged and still newer, so a later
    // merge that meets it can offer it again.
    for (const CustomerModel& row : rows) (void)remote.update(row);
  };
}

}  // namespace

// Two separate refreshes, so that a page still being read does not hold up the read of a single
// customer.
struct CustomerRepositoryImpl::CloudReads {
  CloudRefresh page;
  CloudRefresh row;
};

// Collects the customers that queued actions refer to. A queued create of 7 and a delete of 9 give
// touchedIds {7, 9} and createdIds {7}.
CustomerPendingIds customerQueuedIds(const QList<QueuedAction>& actions, const QString& repository,
                                     const QString& createMethod, const QString& deleteMethod) {
  CustomerPendingIds ids;
  for (const QueuedAction& a : actions) {
    if (a.repository != repository) continue;
    std::optional<qint64> id;
    // A delete carries the bare id as its parameter; the other actions carry the row as a JSON
    // object.
    if (a.method == deleteMethod) {
      id = parseId(a.param);
    } else {
      const QJsonDocument doc = QJsonDocument::fromJson(a.param.toUtf8());
      if (!doc.isObject()) continue;
      const QJsonValue v = doc.object().value(QStringLiteral("id"));
      // The id in the JSON may be text or a number, and both forms are accepted.
      if (v.isString())
        id = parseId(v.toString());
      else if (v.isDouble())
        id = lenientInt(v.toVariant());
    }
    // An action whose id cannot be read is passed over and protects no customer.
    if (!id) continue;
    ids.touchedIds.insert(*id);
    if (a.method == createMethod) ids.createdIds.insert(*id);
  }
  return ids;
}

CustomerRepositoryImpl::CustomerRepositoryImpl(AppDatabase& db, CloudGate gate) : local_(db), gate_(std::move(gate)) {}

CustomerRepositoryImpl::~CustomerRepositoryImpl() = default;

CustomerRepositoryImpl::CloudReads& CustomerRepositoryImpl::cloudReads() {
  if (!cloud_) cloud_ = std::make_unique<CloudReads>();
  return *cloud_;
}

void CustomerRepositoryImpl::listenCloud(QObject* context, std::function<void()> onChanged) {
  CloudReads& reads = cloudReads();
  // The callback is copied for the first refresh and moved into the second, so this order matters.
  reads.page.listen(context, onChanged);
  reads.row.listen(context, std::move(onChanged));
}

int CustomerRepositoryImpl::cloudReadsFinished() const {
  return cloud_ ? cloud_->page.finished() + cloud_->row.finished() : 0;
}

Result<QList<Customer>> CustomerRepositoryImpl::getCustomersPage(const QString& ownerId,
                                                                 const std::optional<QString>& searchText, int limit,
                                                                 std::optional<int> offset, const QString& orderColumn,
                                                                 const QString& direction) {
  const auto first = local_.getPage(ownerId, searchText, limit, offset, orderColumn, direction);
  // When the local read fails, the cloud is not asked either.
  if (first.isFailure()) return Failure(first.error());
  askCloudPage(ownerId, searchText, limit, offset, orderColumn, direction);
  return Success(entities(first.data()));
}

// Reads through the connection it is given instead of local_, starts no cloud read, and throws
// where getCustomersPage returns a failure.
QList<Customer> CustomerRepositoryImpl::readLocalPage(AppDatabase& db, const QString& ownerId,
                                                      const std::optional<QString>& searchText, int limit,
                                                      std::optional<int> offset, const QString& orderColumn,
                                                      const QString& direction) {
  const auto rows = CustomersLocalDataSource(db).getPage(ownerId, searchText, limit, offset, orderColumn, direction);
  if (rows.isFailure()) throw ErrorException(rows.error());
  return entities(rows.data());
}

void CustomerRepositoryImpl::askCloudPage(const QString& ownerId, const std::optional<QString>& searchText, int limit,
                                          std::optional<int> offset, const QString& orderColumn,
                                          const QString& direction) {
  // A page asked for while another is being read is dropped, not kept for later; the caller still
  // has its local rows.
  if (!asksCloud() || cloudReads().page.busy()) return;
  CloudDocumentStore* store = &gate_.queue->store();
  cloudReads().page.start(
      [store, ownerId, searchText, limit, offset, orderColumn, direction] {
        return cloudPage(*store, ownerId, searchText, limit, offset, orderColumn, direction);
      },
      [this, store, ownerId, searchText, limit, offset, orderColumn,
       direction](const Result<QList<CustomerModel>>& cloud) {
        CloudMergeOutcome outcome;
        if (cloud.isFailure()) return outcome;
        // The page as it is now: a customer added while the cloud answered is in it.
        const auto now = local_.getPage(ownerId, searchText, limit, offset, orderColumn, direction);
        if (now.isFailure()) return outcome;
        QList<CustomerModel> newerHere;
        // Deletes are off because a customer missing from one cloud page may stand on another, or
        // be filtered out by the search. Rows that merely wait for upload are no local change, so
        // they alone do not notify listeners.
        outcome.changed = mergeCloudPage(now.data(), cloud.data(), false, &newerHere).localChanges > 0;
        outcome.upload = uploadNewerHere(store, std::move(newerHere));
        return outcome;
      });
}

Result<std::optional<Customer>> CustomerRepositoryImpl::getCustomerById(qint64 id) {
  const auto first = local_.getById(id);
  if (first.isFailure()) return Failure(first.error());
  if (!asksCloud()) return Success(asEntity(first.data()));
  CloudDocumentStore* store = &gate_.queue->store();
  cloudReads().row.start(
      [store, id] {
        return remoteCall(QStringLiteral("CustomerRemoteDataSource.get"),
                          [&] { return unwrapCloud(CustomerRemoteDataSource(*store).get(id)); });
      },
      [this, store, id](const Result<std::optional<CustomerModel>>& cloud) {
        CloudMergeOutcome outcome;
        // A customer the cloud does not have is left as it is here; absence is not taken for a
        // deletion.
        if (cloud.isFailure() || !cloud.data()) return outcome;
        const auto now = local_.getById(id);
        if (now.isFailure()) return outcome;
        // The single customer goes through the page merge as a list of one, or none when it is not
        // stored here, so the same rules for queued actions and newer rows apply.
        QList<CustomerModel> localRows;
        if (now.data()) localRows.append(*now.data());
        QList<CustomerModel> newerHere;
        outcome.changed = mergeCloudPage(localRows, {*cloud.data()}, false, &newerHere).localChanges > 0;
        outcome.upload = uploadNewerHere(store, std::move(newerHere));
        return outcome;
      });
  // Still the row read at the start; what the cloud brings is seen by the next read.
  return Success(asEntity(first.data()));
}

namespace {
// Turns a failed local write into an exception, so that the enclosing CloudWritePath write fails
// with it.
template <typename T>
T orThrow(Result<T> r) {
  if (r.isFailure()) raiseError(r.error());
  return std::move(r.data());
}
}  // namespace

// The same row model feeds the insert and the queued JSON, so the table and the cloud are given
// the same values.
Result<qint64> CustomerRepositoryImpl::createCustomer(const Customer& customer) {
  const CustomerModel row = CustomerModel::fromEntity(customer);
  const auto written = CloudWritePath(local_.database(), gate_)
                           .write([&] { orThrow(local_.insert(row)); },
                                  makeQueuedAction(QueuedOperation::createCustomer, queuedJsonParam(row.toMap())));
  if (written.isFailure()) return Failure(written.error());
  return Success(row.id);
}

Result<Unit> CustomerRepositoryImpl::updateCustomer(const Customer& customer) {
  const CustomerModel row = CustomerModel::fromEntity(customer);
  return CloudWritePath(local_.database(), gate_)
      .write([&] { orThrow(local_.update(row)); },
             makeQueuedAction(QueuedOperation::updateCustomer, queuedJsonParam(row.toMap())));
}

// The action needs only the id, which customerQueuedIds reads back as plain text.
Result<Unit> CustomerRepositoryImpl::deleteCustomer(qint64 id) {
  return CloudWritePath(local_.database(), gate_)
      .write([&] { orThrow(local_.remove(id)); }, makeQueuedAction(QueuedOperation::deleteCustomer, queuedIdParam(id)));
}

CustomerPendingIds CustomerRepositoryImpl::pendingCustomerIds() {
  QueuedActionLocalDataSource table(local_.database());
  const auto rows = table.getAll();
  if (rows.isFailure()) return {};
  QList<QueuedAction> all;
  for (const auto& m : rows.data()) all.append(QueuedAction::fromModel(m));
  return customerQueuedIds(all, queued_repo::kCustomer, queuedMethod(QueuedOperation::createCustomer),
                           queuedMethod(QueuedOperation::deleteCustomer));
}

// Only updatedAt decides, and rows are taken whole, never field by field. A local change of 10:05
// against a cloud one of 10:00 gives pushLocal.
CustomerMergeStep customerMergeStep(const CustomerModel& local, const CustomerModel& cloud) {
  switch (newerSide(local.updatedAt, cloud.updatedAt, UntimedRow::localLoses)) {
    case NewerSide::remote: return CustomerMergeStep::takeCloud;
    case NewerSide::local: return CustomerMergeStep::pushLocal;
    case NewerSide::none: break;
  }
  return CustomerMergeStep::none;
}

MergeCounts CustomerRepositoryImpl::reconcileCustomer(const CustomerModel& local, const CustomerModel& cloud,
                                                      const QSet<qint64>& touchedIds, QList<CustomerModel>* newerHere) {
  // A queued action has yet to bring the local state to the cloud; taking the cloud's row now
  // would overwrite that change.
  if (touchedIds.contains(local.id)) return {};
  switch (customerMergeStep(local, cloud)) {
    // Counted only when the row was stored, so a failed update does not pass for a change.
    case CustomerMergeStep::takeCloud: return local_.update(cloud).isSuccess() ? MergeCounts{1, 0} : MergeCounts{};
    case CustomerMergeStep::pushLocal: {
      // A merge on the UI thread leaves the send to a worker.
      if (newerHere) {
        // Counted as a push although it is only collected; the caller has to send the list.
        newerHere->append(local);
        return {0, 1};
      }
      // Without a list the send happens here and the call waits for the cloud, so such a merge
      // belongs off the UI thread.
      const auto pushed = remoteCall(QStringLiteral("CustomerRemoteDataSource.update"), [&] {
        CustomerRemoteDataSource remote(gate_.queue->store());
        unwrapCloud(remote.update(local));
        return Unit{};
      });
      return pushed.isSuccess() ? MergeCounts{0, 1} : MergeCounts{};
    }
    case CustomerMergeStep::none: break;
  }
  return {};
}

// Goes through the local rows first, then the cloud rows not met yet. With 1 and 2 here and 2 and
// 3 in the cloud, 2 is reconciled, 3 is inserted or compared with its stored row, and 1 is removed
// only if deletes are allowed.
MergeCounts CustomerRepositoryImpl::mergeCloudPage(const QList<CustomerModel>& localRows,
                                                   const QList<CustomerModel>& cloudRows, bool allowDeletes,
                                                   QList<CustomerModel>* newerHere) {
  const CustomerPendingIds pending = pendingCustomerIds();
  QHash<qint64, const CustomerModel*> cloudById;
  // Points into cloudRows instead of copying, which holds because the list is not changed during
  // the merge.
  for (const auto& c : cloudRows) cloudById.insert(c.id, &c);
  MergeCounts total;
  auto add = [&](const MergeCounts& c) {
    total.localChanges += c.localChanges;
    total.cloudPushes += c.cloudPushes;
  };
  QSet<qint64> seen;
  for (const auto& l : localRows) {
    seen.insert(l.id);
    if (const auto it = cloudById.constFind(l.id); it != cloudById.constEnd()) {
      add(reconcileCustomer(l, **it, pending.touchedIds, newerHere));
    } else if (allowDeletes && !pending.createdIds.contains(l.id)) {
      // The cloud no longer lists this customer. A queued create spares the row, since the cloud
      // may not have received it yet; a queued update does not.
      if (local_.remove(l.id).isSuccess()) ++total.localChanges;
    }
  }
  for (const auto& c : cloudRows) {
    // Skipping touched ids also keeps a customer deleted here from coming back while the delete is
    // still queued.
    if (seen.contains(c.id) || pending.touchedIds.contains(c.id)) continue;
    // Being absent from localRows does not mean being absent from the table, since that list may
    // be one page. The lookup by id avoids inserting a customer that is already stored.
    const auto existing = local_.getById(c.id);
    if (existing.isFailure()) continue;
    if (!existing.data()) {
      if (local_.insert(c).isSuccess()) ++total.localChanges;
    } else {
      // Stored here but outside the given rows, so it is compared by time like the others.
      add(reconcileCustomer(*existing.data(), c, pending.touchedIds, newerHere));
    }
  }
  return total;
}

}  // namespace pos
