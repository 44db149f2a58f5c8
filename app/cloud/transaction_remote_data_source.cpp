/*
 * Writes, deletes and reads sales in the cloud together with their lines, and keeps the products'
 * stock and sold counts in step. Creating and deleting do their sale, stock and tombstone writes
 * in one cloud transaction that first checks whether the sale exists, so a repeated call does not
 * move the stock twice. Lines that would overflow that commit go in separate batches, before the
 * sale when writing and after it when deleting. Reads fetch the sale documents first and then join
 * the lines by owner and sale id. Inside the helpers errors are thrown; remoteCall wraps the
 * public operations that use them.
 */
#include "cloud/transaction_remote_data_source.h"

#include <QHash>

#include "cloud/cloud_realtime_sync.h"
#include "cloud/queued_operation_table.h"
#include "cloud/user_remote_repository.h"

namespace pos {
namespace {

DocumentRef lineRef(qint64 id) { return documentRef(cloud_collection::kOrderedProduct, id); }

// Works on its own copy of the line: the sale's id replaces whatever transactionId the line
// carried, and the owner is added because lines are looked up by owner as well as by sale.
RowMap lineDocument(OrderedProductModel line, qint64 saleId, const QString& ownerId) {
  line.transactionId = saleId;
  RowMap map = line.toMap();
  map.insert(kCreatedByIdField, ownerId);
  return map;
}

// Quantity per product over the sale's lines, products in first-seen order.
QList<QPair<qint64, qint64>> quantitiesByProduct(const QList<OrderedProductModel>& lines) {
  // Merging gives each product one read and one update in the transaction; two updates computed
  // from the same snapshot would overwrite each other. Lines of product 7 with 2, product 9 with 1
  // and product 7 with 3 give (7, 5), (9, 1). The hash holds positions in the list.
  QList<QPair<qint64, qint64>> out;
  QHash<qint64, int> index;
  for (const auto& l : lines) {
    const auto it = index.constFind(l.productId);
    if (it == index.cend()) {
      index.insert(l.productId, static_cast<int>(out.size()));
      out.append({l.productId, l.quantity});
    } else {
      out[*it].second += l.quantity;
    }
  }
  return out;
}

// A commit takes at most kMaxWrites: lines that do not fit beside what must
// be written with the sale itself (`others` writes) go in batches of their own.
bool linesGoApart(const QList<OrderedProductModel>& lines, int others) {
  // A total of exactly kMaxWrites still fits. For a sale with 5 lines over 3 products, create
  // passes 3 + 2 = 5 others, so 10 writes are compared with the limit.
  return lines.size() + others > CloudWriteBatch::kMaxWrites;
}

template <typename Write>
void commitLinesInBatches(CloudDocumentStore& store, const QList<OrderedProductModel>& lines, Write write) {
  for (qsizetype at = 0; at < lines.size(); at += CloudWriteBatch::kMaxWrites) {
    CloudWriteBatch batch;
    for (const auto& line : lines.mid(at, CloudWriteBatch::kMaxWrites)) write(batch, line);
    // A failed commit throws and stops the loop; the batches before it stay written, so callers
    // must be able to repeat the whole run.
    unwrapCloud(store.commit(batch));
  }
}

// Lines that go apart are written before their sale: lines alone are read by
// no one until their sale is there, and writing one again only sets it
// again. False when they fit beside the sale.
bool writeLinesApart(CloudDocumentStore& store, const QList<OrderedProductModel>& lines, qint64 saleId,
                     const QString& ownerId, int others) {
  // False leaves the lines to the caller, who has to put them into the commit of the sale.
  if (!linesGoApart(lines, others)) return false;
  commitLinesInBatches(store, lines, [&](CloudWriteBatch& batch, const OrderedProductModel& line) {
    batch.set(lineRef(line.id), lineDocument(line, saleId, ownerId));
  });
  return true;
}

}  // namespace

Result<qint64> TransactionRemoteDataSource::create(const TransactionModel& sale, CallOptions options) {
  return remoteCall(what("create"), [&] {
    const QList<OrderedProductModel> lines = sale.orderedProducts.value_or(QList<OrderedProductModel>());
    const auto quantities = quantitiesByProduct(lines);
    // Beside the lines: a stock change per product, the sale, its tombstone.
    const bool linesWritten =
        writeLinesApart(store_, lines, sale.id, sale.createdById, static_cast<int>(quantities.size()) + 2);
    unwrapCloud(store_.runTransaction(
        [&](CloudTransaction& tx) {
          // A create that is replayed after it went through ends here, before the stock would be
          // taken a second time.
          if (tx.get(ref(sale.id)).exists) return;
          QList<QPair<DocumentSnapshot, qint64>> products;
          for (const auto& [productId, quantity] : quantities) {
            const DocumentSnapshot doc = tx.get(documentRef(cloud_collection::kProduct, productId));
            // A product no longer in the cloud is skipped, since there is no document to update;
            // the sale and its line are still written.
            if (doc.exists) products.append({doc, quantity});
          }
          if (!linesWritten)
            for (const auto& line : lines) tx.set(lineRef(line.id), lineDocument(line, sale.id, sale.createdById));
          for (const auto& [doc, quantity] : products) {
            // New counts come from the snapshots read in this same transaction: stock 10 and sold
            // 4 with quantity 3 become 7 and 7. A missing or unreadable count is taken as 0, and
            // nothing stops the stock from going below zero.
            tx.update(
                doc.ref,
                withSyncedAt(RowMap{
                    {QStringLiteral("stock"), cloudInt(doc.value(QStringLiteral("stock"))).value_or(0) - quantity},
                    {QStringLiteral("sold"), cloudInt(doc.value(QStringLiteral("sold"))).value_or(0) + quantity}}));
          }
          tx.set(ref(sale.id), withSyncedAt(transactionColumns(sale.toMap())));
          // A sale written again after a deletion is live: its tombstone goes with it.
          tx.remove(cloudDeletionMarker(collection_, sale.id));
        },
        options));
    return sale.id;
  });
}

Result<Unit> TransactionRemoteDataSource::setTransaction(const TransactionModel& sale) {
  return mergeDocument(sale.id, transactionColumns(sale.toMap()), "setTransaction");
}

// Lines that do not fit beside the sale are removed after it, so that a sale
// that still exists always has all its lines. A deletion stopped between the
// commits is finished by the next try: the sale is gone, its tombstone names
// the owner the lines are read by, and the stock, given back with the sale's
// removal, is not given back again.
Result<Unit> TransactionRemoteDataSource::remove(qint64 id) {
  return remoteCall(what("delete"), [&] {
    DocumentSnapshot before = fetchRemoteDocument(store_, ref(id));
    // After an interrupted deletion the sale is gone, so the owner comes from its tombstone.
    if (!before.exists) before = fetchRemoteDocument(store_, cloudDeletionMarker(collection_, id));
    const QVariant owner = before.value(kCreatedByIdField);
    // Without a text owner this stays empty, and the line lookup then goes by sale id alone and
    // keeps only lines that have no owner.
    const QString ownerId = owner.typeId() == QMetaType::QString ? owner.toString() : QString();
    QList<OrderedProductModel> lines;
    for (const auto& d : getLinesForTransactions({id}, ownerId))
      lines.append(unwrapCloud(OrderedProductModel::fromMap(d.data)));
    const auto quantities = quantitiesByProduct(lines);
    // Beside the lines: a stock change per product, the sale, its tombstone.
    const bool apart = linesGoApart(lines, static_cast<int>(quantities.size()) + 2);

    unwrapCloud(store_.runTransaction([&](CloudTransaction& tx) {
      // The sale is read again inside the transaction because the read above was outside it. Only
      // a sale still present here gives its stock back.
      const DocumentSnapshot sale = tx.get(ref(id));
      if (sale.exists) {
        QList<QPair<DocumentSnapshot, qint64>> products;
        for (const auto& [productId, quantity] : quantities) {
          const DocumentSnapshot doc = tx.get(documentRef(cloud_collection::kProduct, productId));
          if (doc.exists) products.append({doc, quantity});
        }
        for (const auto& [doc, quantity] : products) {
          // The reverse of create: stock 7 and sold 7 with quantity 3 return to 10 and 4.
          tx.update(doc.ref,
                    withSyncedAt(RowMap{
                        {QStringLiteral("stock"), cloudInt(doc.value(QStringLiteral("stock"))).value_or(0) + quantity},
                        {QStringLiteral("sold"), cloudInt(doc.value(QStringLiteral("sold"))).value_or(0) - quantity}}));
        }
        tx.remove(ref(id));
        // The tombstone takes the owner from the sale itself, in the commit that removes it, so a
        // later try can still find leftover lines by owner.
        writeTombstone(tx, collection_, QString::number(id), sale.value(kCreatedByIdField));
      }
      // Outside the check on the sale, so lines left behind by an earlier try are removed even
      // when the sale is already gone.
      if (!apart)
        for (const auto& line : lines) tx.remove(lineRef(line.id));
    }));
    if (apart)
      commitLinesInBatches(store_, lines, [](CloudWriteBatch& batch, const OrderedProductModel& line) {
        batch.remove(lineRef(line.id));
      });
    return Unit{};
  });
}

QList<DocumentSnapshot> TransactionRemoteDataSource::getLinesForTransactions(const QList<qint64>& ids,
                                                                             const QString& ownerId) {
  QList<DocumentSnapshot> out;
  const CloudQuery lines(cloud_collection::kOrderedProduct);
  // Ids go in groups no larger than one whereIn takes: 65 ids make groups of 30, 30 and 5.
  for (qsizetype start = 0; start < ids.size(); start += kLineChunk) {
    const QList<qint64> chunk = ids.mid(start, kLineChunk);
    // Sales of this group that gave at least one line by owner; they are left out of the second
    // query.
    QSet<qint64> found;
    if (!ownerId.isEmpty()) {
      QVariantList values;
      for (qint64 id : chunk) values << id;
      for (const auto& d : unwrapCloud(store_.query(lines.whereEqual(kCreatedByIdField, ownerId)
                                                        .whereIn(QStringLiteral("transactionId"), values)))
                               .documents) {
        out.append(d);
        if (const auto t = cloudInt(d.value(QStringLiteral("transactionId")))) found.insert(*t);
      }
    }
    // The second query is skipped only when an owner is given and the flags say that lines always
    // carry theirs. With no flags set it runs.
    if (!ownerId.isEmpty() && flags_ && !flags_->linesMayLackOwner.load()) continue;
    QVariantList rest;
    for (qint64 id : chunk)
      if (!found.contains(id)) rest << id;
    if (rest.isEmpty()) continue;
    auto fallback = store_.query(lines.whereIn(QStringLiteral("transactionId"), rest));
    if (fallback.isFailure()) {
      // A refused query by id alone is not an error of the call: the lines found by owner are kept
      // and the next group follows. Other failures are thrown.
      if (isCloudError(fallback.error(), cloud_code::kPermissionDenied)) continue;
      raiseError(fallback.error());
    }
    for (const auto& d : fallback.data().documents)
      if (!d.data.contains(kCreatedByIdField)) out.append(d);
  }
  return out;
}

void TransactionRemoteDataSource::attachLines(QList<TransactionModel>& sales) {
  if (sales.isEmpty()) return;
  QHash<qint64, QList<OrderedProductModel>> byId;
  // Sales are grouped by owner because the line lookup takes one owner per call. The separate list
  // keeps the owners in first-seen order, which a QHash does not.
  QHash<QString, QList<qint64>> byOwner;
  QStringList owners;
  for (const auto& s : sales) {
    byId.insert(s.id, {});
    if (!byOwner.contains(s.createdById)) owners.append(s.createdById);
    byOwner[s.createdById].append(s.id);
  }
  for (const QString& owner : owners) {
    for (const auto& d : getLinesForTransactions(byOwner.value(owner), owner)) {
      const OrderedProductModel line = unwrapCloud(OrderedProductModel::fromMap(d.data));
      // byId was filled with every requested sale beforehand, so a line that names another sale is
      // dropped instead of adding an entry.
      if (byId.contains(line.transactionId)) byId[line.transactionId].append(line);
    }
  }
  // Replaces any lines the sale had; a sale without lines gets an empty list, not an unset one.
  for (auto& s : sales) s.orderedProducts = byId.value(s.id);
}

QList<TransactionModel> TransactionRemoteDataSource::readSales(const QList<DocumentSnapshot>& docs,
                                                               const QString& ownerId) {
  QList<TransactionModel> sales = readAll<TransactionModel>(docs, &TransactionModel::fromMap);
  // The documents were fetched for one owner, so the creator is read once and shared by all the
  // sales.
  const std::optional<UserModel> creator = fetchRemoteUser(store_, ownerId);
  for (auto& s : sales) s.createdBy = creator;
  attachLines(sales);
  return sales;
}

Result<std::optional<TransactionModel>> TransactionRemoteDataSource::get(qint64 id) {
  return remoteCall(what("get"), [&]() -> std::optional<TransactionModel> {
    const DocumentSnapshot doc = fetchRemoteDocument(store_, ref(id));
    // A document that exists but has no fields counts as missing.
    if (!doc.exists || doc.data.isEmpty()) return std::nullopt;
    TransactionModel sale = unwrapCloud(TransactionModel::fromMap(doc.data));
    QList<OrderedProductModel> lines;
    for (const auto& d : getLinesForTransactions({id}, sale.createdById))
      lines.append(unwrapCloud(OrderedProductModel::fromMap(d.data)));
    sale.orderedProducts = lines;
    sale.createdBy = fetchRemoteUser(store_, sale.createdById);
    return sale;
  });
}

Result<QList<TransactionModel>> TransactionRemoteDataSource::listForStore(const QString& ownerId) {
  return remoteCall(what("listForStore"),
                    [&] { return readSales(fetchOwnerDocuments(store_, collection_, ownerId), ownerId); });
}

Result<QList<TransactionModel>> TransactionRemoteDataSource::getPage(const CloudPage& page) {
  return remoteCall(what("getPage"),
                    [&] { return readSales(fetchOwnerPage(store_, collection_, page), page.ownerId); });
}

Result<Unit> TransactionRemoteDataSource::uploadWithLines(const TransactionModel& sale) {
  return remoteCall(what("uploadWithLines"), [&] {
    const QList<OrderedProductModel> lines = sale.orderedProducts.value_or(QList<OrderedProductModel>());
    CloudWriteBatch batch;
    // Only 2 other writes here, the sale and the removal of its tombstone: this path leaves the
    // product counts alone and does not check whether the sale exists.
    if (!writeLinesApart(store_, lines, sale.id, sale.createdById, 2))
      for (const auto& line : lines) batch.set(lineRef(line.id), lineDocument(line, sale.id, sale.createdById));
    batch.set(ref(sale.id), withSyncedAt(transactionColumns(sale.toMap())));
    // Removed in the same commit as the sale is set, so isDeletedInCloud does not go on reporting
    // a sale that is back.
    batch.remove(cloudDeletionMarker(collection_, sale.id));
    unwrapCloud(store_.commit(batch));
    return Unit{};
  });
}

std::optional<bool> TransactionRemoteDataSource::isDeletedInCloud(qint64 id) {
  const auto r = store_.get(cloudDeletionMarker(collection_, id));
  if (r.isFailure()) return std::nullopt;
  return r.data().exists;
}

// The handlers hold the source by reference, so it must live as long as the table can call them.
// Create and update take the whole sale from the action, delete only its id.
void registerQueuedOperations(QueuedOperationTable& table, TransactionRemoteDataSource& source) {
  table.add(QueuedOperation::createTransaction,
            [&source](const QueuedAction& a) { queuedCallDone(source.create(queuedModelOf<TransactionModel>(a))); });
  table.add(QueuedOperation::updateTransaction, [&source](const QueuedAction& a) {
    queuedCallDone(source.setTransaction(queuedModelOf<TransactionModel>(a)));
  });
  table.add(QueuedOperation::deleteTransaction,
            [&source](const QueuedAction& a) { queuedCallDone(source.remove(queuedIdOf(a.param))); });
}

}  // namespace pos
