#include "cloud/queued_action_repository_impl.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <utility>

#include "data/entities/record_reader.h"
#include "data/platform/log.h"
#include "data/row_keys.h"

namespace pos {

QString queuedJsonParam(const RowMap& map) {
  return QString::fromUtf8(QJsonDocument(map.toJson()).toJson(QJsonDocument::Compact));
}

QString queuedIdParam(qint64 id) { return QString::number(id); }

QueuedAction makeQueuedAction(const QString& repository, const QString& method, const QString& param, bool isCritical) {
  return QueuedAction{generateRowId(), repository, method, param, isCritical, deviceNowText()};
}

bool queuedActionBefore(const QueuedAction& a, const QueuedAction& b) {
  if (a.createdAt != b.createdAt) return a.createdAt < b.createdAt;
  return a.id < b.id;
}

namespace {

RowMap decodeMap(const QString& param) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(param.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError) throw AppException(QueuedParamError::invalidJson, error.errorString());
  if (!doc.isObject()) throw AppException(QueuedParamError::notAMap, QStringLiteral("The param is not a map"));
  return RowMap::fromJson(doc.object());
}

qint64 decodeId(const QString& param) {
  bool ok = false;
  const qint64 id = param.toLongLong(&ok);
  if (!ok) throw AppException(QueuedParamError::notAnInteger, QStringLiteral("Not a decimal integer: ") + param);
  return id;
}

template <typename M>
M readModel(const QString& param, Result<M> (*reader)(const RowMap&)) {
  return unwrapCloud(reader(decodeMap(param)));
}

template <typename T>
Unit done(const Result<T>& r) {
  if (r.isFailure()) raiseError(r.error());
  return {};
}
}  // namespace

ReplayFailureKind classifyReplayFailure(const Error& e) {
  if (e.kindOf<QueuedParamError>() || e.kindOf<RecordError>() || e.kindOf<QueuedActionError>())
    return ReplayFailureKind::permanent;
  if (isCloudError(e, cloud_code::kNotFound) || isCloudError(e, cloud_code::kInvalidArgument))
    return ReplayFailureKind::permanent;
  return ReplayFailureKind::transient;
}

QueuedActionRepositoryImpl::QueuedActionRepositoryImpl(QueuedActionLocalDataSource& local, CloudDocumentStore& store,
                                                       OnlineTest isOnline, std::shared_ptr<const SyncedClock> clock)
    : local_(local),
      isOnline_(std::move(isOnline)),
      clock_(std::move(clock)),
      user_(store),
      transaction_(store),
      product_(store),
      purchase_(store),
      expense_(store),
      customer_(store),
      customerAccount_(store),
      accountMovement_(store),
      supplier_(store),
      category_(store) {}

Result<QList<QueuedAction>> QueuedActionRepositoryImpl::getAll() {
  POS_ASSERT_OWNING_THREAD(owner_, "QueuedActionRepositoryImpl");
  const auto rows = local_.getAll();
  if (rows.isFailure()) return Failure(rows.error());
  QList<QueuedAction> out;
  for (const auto& m : rows.data()) out.append(QueuedAction::fromModel(m));
  std::stable_sort(out.begin(), out.end(), queuedActionBefore);
  return Success(out);
}

Result<Unit> QueuedActionRepositoryImpl::dispatch(const QueuedAction& a) {
  return guarded([&] {
    const QString& r = a.repository;
    const QString& m = a.method;
    const QString& p = a.param;
    if (r == queued_repo::kUser) {
      // A profile that exists already (made by another device) keeps its fields.
      if (m == QLatin1String("createUser")) return done(user_.createIfMissing(readModel(p, &UserModel::fromMap)));
      if (m == QLatin1String("updateUser")) return done(user_.merge(readModel(p, &UserModel::fromMap)));
      if (m == QLatin1String("deleteUser")) return done(user_.remove(p));
    } else if (r == queued_repo::kTransaction) {
      if (m == QLatin1String("createTransaction"))
        return done(transaction_.create(readModel(p, &TransactionModel::fromMap)));
      if (m == QLatin1String("updateTransaction"))
        return done(transaction_.setTransaction(readModel(p, &TransactionModel::fromMap)));
      if (m == QLatin1String("deleteTransaction")) return done(transaction_.remove(decodeId(p)));
    } else if (r == queued_repo::kProduct) {
      if (m == QLatin1String("createProduct")) return done(product_.set(readModel(p, &ProductModel::fromMap)));
      if (m == QLatin1String("updateProduct")) {
        RowMap map = decodeMap(p);
        const QVariant deltaValue = map.value(kStockDeltaKey);
        map.remove(kStockDeltaKey);
        const QString operation = map.value(kStockOperationKey).toString();
        map.remove(kStockOperationKey);
        const qint64 delta = cloudInt(deltaValue).value_or(0);
        if (deltaValue.isValid() && !deltaValue.isNull() && !cloudInt(deltaValue))
          throw AppException(QueuedParamError::notANumber, QStringLiteral("_stockDelta is not a number"));
        // The operation marks the stock change, so a replay after a lost answer
        // (or another device's approval of the same count) applies it once.
        return done(product_.updateProduct(unwrapCloud(ProductModel::fromMap(map)), delta,
                                           operation.isEmpty() ? QString::number(a.id) : operation));
      }
      if (m == QLatin1String("deleteProduct")) return done(product_.remove(decodeId(p)));
    } else if (r == queued_repo::kPurchase) {
      if (m == QLatin1String("createPurchase")) return done(purchase_.create(readModel(p, &PurchaseModel::fromMap)));
      if (m == QLatin1String("updatePurchase")) return done(purchase_.update(readModel(p, &PurchaseModel::fromMap)));
    } else if (r == queued_repo::kExpense) {
      if (m == QLatin1String("createExpense")) return done(expense_.create(readModel(p, &ExpenseModel::fromMap)));
      if (m == QLatin1String("updateExpense")) return done(expense_.set(readModel(p, &ExpenseModel::fromMap)));
      if (m == QLatin1String("deleteExpense")) return done(expense_.remove(decodeId(p)));
    } else if (r == queued_repo::kCustomer) {
      if (m == QLatin1String("createCustomer")) return done(customer_.set(readModel(p, &CustomerModel::fromMap)));
      if (m == QLatin1String("updateCustomer")) return done(customer_.update(readModel(p, &CustomerModel::fromMap)));
      if (m == QLatin1String("deleteCustomer")) return done(customer_.remove(decodeId(p)));
    } else if (r == queued_repo::kCustomerAccount) {
      if (m == QLatin1String("createCustomerAccount") || m == QLatin1String("updateCustomerAccount"))
        return done(customerAccount_.upsert(readModel(p, &CustomerAccountModel::fromMap)));
      if (m == QLatin1String("createAccountMovement"))
        return done(accountMovement_.set(readModel(p, &AccountMovementModel::fromMap)));
      if (m == QLatin1String("updateAccountMovement"))
        return done(accountMovement_.upsert(readModel(p, &AccountMovementModel::fromMap)));
      if (m == QLatin1String("deleteAccountMovement")) return done(accountMovement_.remove(decodeId(p)));
    } else if (r == queued_repo::kSupplier) {
      if (m == QLatin1String("createSupplier")) return done(supplier_.create(readModel(p, &SupplierModel::fromMap)));
      if (m == QLatin1String("updateSupplier")) return done(supplier_.update(readModel(p, &SupplierModel::fromMap)));
      if (m == QLatin1String("deleteSupplier")) return done(supplier_.remove(decodeId(p)));
    } else if (r == queued_repo::kCategory) {
      if (m == QLatin1String("createCategory")) return done(category_.set(readModel(p, &CategoryModel::fromMap)));
      if (m == QLatin1String("updateCategory")) return done(category_.update(readModel(p, &CategoryModel::fromMap)));
      if (m == QLatin1String("deleteCategory")) return done(category_.remove(decodeId(p)));
    }
    throw AppException(QueuedActionError::unsupported, QStringLiteral("Unsupported queued action: ") + r + '.' + m);
  });
}

Result<bool> QueuedActionRepositoryImpl::replayOne(const QueuedAction& action) {
  POS_ASSERT_OWNING_THREAD(owner_, "QueuedActionRepositoryImpl");
  if (local_.database().inTransaction())
    return Failure(QStringLiteral("Queued action %1 not sent: a local transaction is open").arg(action.id));
  const auto sent = dispatch(action);
  if (sent.isFailure()) {
    Error e = sent.error();
    if (e.toString().isEmpty()) e = Error::fromMessage(QStringLiteral("Unknown error"));
    logError(QStringLiteral("Queued action %1.%2 (%3) failed: %4 %5")
                 .arg(action.repository, action.method, QString::number(action.id), e.toString(),
                      e.isTyped() ? e.message : QString()));
    return Failure(e);
  }
  const auto removed = local_.remove(action.id);
  if (removed.isFailure()) return Failure(removed.error());
  return Success(true);
}

void QueuedActionRepositoryImpl::holdUntilCommit(const QueuedAction& action) {
  POS_ASSERT_OWNING_THREAD(owner_, "QueuedActionRepositoryImpl");
  held_.append(action);
}

int QueuedActionRepositoryImpl::sendHeld(const SendFailure& onFailure) {
  POS_ASSERT_OWNING_THREAD(owner_, "QueuedActionRepositoryImpl");
  if (held_.isEmpty() || local_.database().inTransaction()) return 0;
  const QList<QueuedAction> held = std::exchange(held_, {});
  if (!isOnline()) return 0;
  int sent = 0;
  for (const auto& a : held) {
    const auto stored = local_.contains(a.id);
    if (stored.isFailure() || !stored.data()) continue;
    const auto r = replayOne(a);
    if (r.isSuccess()) {
      ++sent;
      continue;
    }
    if (onFailure) onFailure(a, r.error());
    if (classifyReplayFailure(r.error()) == ReplayFailureKind::transient) break;
    (void)park(a, r.error());
  }
  return sent;
}

QueueReplayReport QueuedActionRepositoryImpl::replay(const QList<QueuedAction>& actions) {
  POS_ASSERT_OWNING_THREAD(owner_, "QueuedActionRepositoryImpl");
  QueueReplayReport report;
  QSet<qint64> sentIds;
  // Unreadable parkings: every action goes, as before parking existed.
  const QHash<qint64, ParkedQueuedAction> parked = local_.parked().valueOr({});
  for (const auto& a : actions) {
    if (parked.contains(a.id)) {
      ++report.passedBy;
      continue;
    }
    if (!isOnline()) {
      ++report.skipped;
      continue;
    }
    const auto r = replayOne(a);
    if (r.isSuccess()) {
      ++report.sent;
      if (!held_.isEmpty()) sentIds.insert(a.id);
    } else {
      ++report.failed;
      const ReplayFailureKind kind = classifyReplayFailure(r.error());
      report.failures.append({a, r.error(), kind});
      if (kind == ReplayFailureKind::permanent && park(a, r.error()).isSuccess()) ++report.parked;
    }
  }
  if (!sentIds.isEmpty()) held_.removeIf([&](const QueuedAction& a) { return sentIds.contains(a.id); });
  return report;
}

Result<Unit> QueuedActionRepositoryImpl::drop(qint64 actionId) {
  POS_ASSERT_OWNING_THREAD(owner_, "QueuedActionRepositoryImpl");
  const auto r = local_.remove(actionId);
  if (r.isFailure()) return Failure(r.error());
  held_.removeIf([actionId](const QueuedAction& a) { return a.id == actionId; });
  return Success();
}

Result<Unit> QueuedActionRepositoryImpl::park(const QueuedAction& action, const Error& error) {
  POS_ASSERT_OWNING_THREAD(owner_, "QueuedActionRepositoryImpl");
  ParkedQueuedAction p;
  p.actionId = action.id;
  p.errorClass = error.className;
  p.errorKind = error.kind;
  p.message = error.isTyped() ? error.message : error.toString();
  p.parkedAt = deviceNowText();
  const auto r = local_.park(p);
  if (r.isSuccess())
    logError(QStringLiteral("Queued action %1.%2 (%3) parked")
                 .arg(action.repository, action.method, QString::number(action.id)));
  return r;
}

Result<QList<QueuedActionEntry>> QueuedActionRepositoryImpl::entries() {
  POS_ASSERT_OWNING_THREAD(owner_, "QueuedActionRepositoryImpl");
  const auto all = getAll();
  if (all.isFailure()) return Failure(all.error());
  const auto parked = local_.parked();
  if (parked.isFailure()) return Failure(parked.error());
  QList<QueuedActionEntry> out;
  out.reserve(all.data().size());
  for (const QueuedAction& a : all.data()) {
    QueuedActionEntry e{a, std::nullopt};
    if (const auto it = parked.data().constFind(a.id); it != parked.data().cend()) e.parked = *it;
    out.append(e);
  }
  return Success(out);
}

Result<QList<bool>> SendQueuedActions::call(const QList<QueuedAction>& actions) {
  return guarded([&] {
    QList<bool> flags;
    for (const auto& a : actions) {
      if (!repo_.isOnline()) continue;
      flags.append(repo_.replayOne(a).isSuccess());
    }
    return flags;
  });
}

QueueReplayReport replayQueue(QueuedActionRepositoryImpl& repo) {
  const auto actions = GetQueuedActions(repo).call();
  if (actions.isFailure() || actions.data().isEmpty()) return {};
  return repo.replay(actions.data());
}

}  // namespace pos
