/*
 * Moves a store's recovery record between row, model and entity. No hash is computed or compared
 * here: codeHash, salt and iterations pass through unchanged, and they must stay together, because
 * a code can be matched only with the salt and iteration count its hash was made with.
 */
#include "data/entities/local_store_recovery.h"

#include "data/entities/record_reader.h"
#include "data/row_keys.h"

namespace pos {

Result<LocalStoreRecoveryModel> LocalStoreRecoveryModel::fromMap(const RowMap& map) {
  return guarded([&] {
    FieldReader r(map, QStringLiteral("LocalStoreRecovery"));
    LocalStoreRecoveryModel m;
    m.storeId = r.requiredText(QStringLiteral("storeId"));
    m.codeHash = r.requiredText(QStringLiteral("codeHash"));
    m.salt = r.requiredText(QStringLiteral("salt"));
    m.iterations = r.requiredInt(QStringLiteral("iterations"));
    m.createdAt = r.optionalText(QStringLiteral("createdAt"));
    return m;
  });
}

LocalStoreRecoveryModel LocalStoreRecoveryModel::fromEntity(const LocalStoreRecovery& e) {
  // Filled by position. codeHash and salt are both QString, so exchanging them would compile, yet
  // the stored hash could no longer be matched. A createdAt that is already set is kept.
  return LocalStoreRecoveryModel{e.storeId, e.codeHash, e.salt, e.iterations,
                                 e.createdAt ? e.createdAt : std::optional<QString>(syncedNowText())};
}

RowMap LocalStoreRecoveryModel::toMap() const {
  return RowMap{
      {QStringLiteral("storeId"), storeId},
      {QStringLiteral("codeHash"), codeHash},
      {QStringLiteral("salt"), salt},
      {QStringLiteral("iterations"), intValue(iterations)},
      {QStringLiteral("createdAt"), noneOr(createdAt)},
  };
}

LocalStoreRecovery LocalStoreRecovery::fromModel(const LocalStoreRecoveryModel& m) {
  return LocalStoreRecovery{m.storeId, m.codeHash, m.salt, m.iterations, m.createdAt};
}

}  // namespace pos
