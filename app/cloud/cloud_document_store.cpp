#include "cloud/cloud_document_store.h"

#include <QHash>

namespace pos {

CloudWriteBatch& CloudWriteBatch::set(const DocumentRef& ref, const RowMap& data, SetMode mode) {
  writes_.append({mode == SetMode::merge ? CloudWrite::Kind::merge : CloudWrite::Kind::set, ref, data});
  return *this;
}

CloudWriteBatch& CloudWriteBatch::update(const DocumentRef& ref, const RowMap& data) {
  writes_.append({CloudWrite::Kind::update, ref, data});
  return *this;
}

CloudWriteBatch& CloudWriteBatch::remove(const DocumentRef& ref) {
  writes_.append({CloudWrite::Kind::remove, ref, {}});
  return *this;
}

CloudWriteBatch& CloudWriteBatch::add(const CloudWrite& write) {
  writes_.append(write);
  return *this;
}

QList<CloudWrite> withReadPreconditions(const QList<CloudWrite>& writes, const QList<TransactionRead>& reads) {
  if (writes.isEmpty()) return {};  // nothing to commit
  QHash<QString, const TransactionRead*> seen;
  for (const auto& r : reads) seen.insert(r.ref.path(), &r);
  auto conditionOf = [](const TransactionRead& r) {
    WritePrecondition p;
    if (r.updateTime)
      p.updateTime = r.updateTime;
    else
      p.exists = false;
    return p;
  };
  QList<CloudWrite> out;
  out.reserve(writes.size() + reads.size());
  for (CloudWrite w : writes) {
    const TransactionRead* read = seen.take(w.ref.path());
    if (read && !(w.kind == CloudWrite::Kind::update && !read->updateTime)) w.precondition = conditionOf(*read);
    out.append(w);
  }
  // Read, not written: a merge of no field changes nothing and carries the
  // condition. A document read as missing gets none: only a delete could carry
  // it, and the document rules may refuse deleting what is not there.
  for (const auto& r : reads) {
    if (!seen.contains(r.ref.path())) continue;
    seen.remove(r.ref.path());
    if (r.updateTime) out.append(CloudWrite{CloudWrite::Kind::merge, r.ref, {}, conditionOf(r)});
  }
  return out;
}

bool isTransactionConflict(const Error& error) {
  return isCloudError(error, CloudCode::failedPrecondition) || isCloudError(error, CloudCode::aborted) ||
         isCloudError(error, CloudCode::alreadyExists);
}

}  // namespace pos
