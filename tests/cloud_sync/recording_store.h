#pragma once
// A document store that forwards to another and records the batches and
// queries made, with hooks run before each query and after its answer, and
// one run once after the next transaction handler's run, before its commit.

#include <functional>
#include <utility>

#include "cloud/cloud_document_store.h"

namespace pos::test {

class RecordingStore : public CloudDocumentStore {
 public:
  explicit RecordingStore(CloudDocumentStore& inner) : inner_(inner) {}

  Result<DocumentSnapshot> get(const DocumentRef& ref, ReadSource source, CallOptions options) override {
    return inner_.get(ref, source, options);
  }
  Result<QuerySnapshot> query(const CloudQuery& query, ReadSource source, CallOptions options) override {
    if (beforeQuery) beforeQuery(query);
    int inValues = 0;
    for (const auto& f : query.filters())
      if (f.op == FilterOp::in) inValues = static_cast<int>(f.value.toList().size());
    queries.append({query.collection(), inValues});
    auto answer = inner_.query(query, source, options);
    if (afterQuery) afterQuery(query);
    return answer;
  }
  Result<Unit> set(const DocumentRef& ref, const RowMap& data, SetMode mode, CallOptions options) override {
    return inner_.set(ref, data, mode, options);
  }
  Result<Unit> update(const DocumentRef& ref, const RowMap& data, CallOptions options) override {
    return inner_.update(ref, data, options);
  }
  Result<Unit> remove(const DocumentRef& ref, CallOptions options) override { return inner_.remove(ref, options); }
  Result<Unit> commit(const CloudWriteBatch& batch, CallOptions options) override {
    commits.append(batch.size());
    return inner_.commit(batch, options);
  }
  Result<Unit> runTransaction(const std::function<void(CloudTransaction&)>& handler, CallOptions options) override {
    return inner_.runTransaction(
        [&](CloudTransaction& tx) {
          handler(tx);
          if (auto hook = std::exchange(afterTransactionRun, nullptr)) hook();
        },
        options);
  }
  std::unique_ptr<ListenerRegistration> listen(const CloudQuery& query, SnapshotHandler onSnapshot,
                                               ListenErrorHandler onError) override {
    return inner_.listen(query, std::move(onSnapshot), std::move(onError));
  }

  struct Query {
    QString collection;
    int inValues = 0;
  };
  QList<int> commits;
  QList<Query> queries;
  std::function<void(const CloudQuery&)> beforeQuery;
  std::function<void()> afterTransactionRun;
  // Between the cloud's answer and the caller's use of it.
  std::function<void(const CloudQuery&)> afterQuery;

 private:
  CloudDocumentStore& inner_;
};

}  // namespace pos::test
