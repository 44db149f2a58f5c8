#pragma once
// The queue's dispatch: a table of the remote call of each queued operation
// (data/entities/queued_operation.h), which each subsystem's remote source
// fills with its own operations (registerQueuedOperations beside each
// source). A row whose texts name no operation, or an operation no one
// registered, is refused as QueuedActionError::unsupported: a failure
// replaying cannot mend, so the queue parks it once, logs it and passes it by.

#include <QString>
#include <array>
#include <functional>

#include "cloud/cloud_layout.h"
#include "data/entities/queued_action.h"
#include "data/entities/queued_operation.h"
#include "data/result.h"
#include "data/row_map.h"

namespace pos {

// The param readers the handlers share; each throws QueuedParamError.
RowMap queuedMapParam(const QString& param);
qint64 queuedIdOf(const QString& param);
// The row model a create or update param holds.
template <typename M>
M queuedModelOf(const QueuedAction& action) {
  return unwrapCloud(M::fromMap(queuedMapParam(action.param)));
}
// Throws the failure of a handler's remote call.
template <typename T>
void queuedCallDone(const Result<T>& result) {
  if (result.isFailure()) raiseError(result.error());
}

class QueuedOperationTable {
 public:
  // Makes the remote call of one action; throws what the call failed with.
  using Handler = std::function<void(const QueuedAction&)>;

  // One handler per operation: a second registration of the same one is a
  // wiring fault and replaces nothing.
  void add(QueuedOperation op, Handler handler);
  bool handles(QueuedOperation op) const { return static_cast<bool>(handlers_[index(op)]); }
  // The call of the operation the row names; unsupported when none.
  Result<Unit> dispatch(const QueuedAction& action) const;

 private:
  static std::size_t index(QueuedOperation op) { return static_cast<std::size_t>(op); }
  std::array<Handler, kQueuedOperationCount> handlers_;
};

}  // namespace pos
