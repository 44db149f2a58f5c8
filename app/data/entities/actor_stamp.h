#pragma once
// Who wrote a row and on which device. A row whose four actor values are all
// missing or blank has no stamp at all, not a stamp of empty texts.

#include <QString>
#include <optional>

#include "data/row_map.h"

namespace pos {

struct ActorStamp {
  std::optional<QString> userId;
  std::optional<QString> userName;
  std::optional<QString> deviceId;
  std::optional<QString> deviceName;

  // Each key counts when its value is text that is not blank (kept untrimmed).
  static std::optional<ActorStamp> fromMap(const RowMap& map);
  // The four keys with their values as they are (none included).
  RowMap toMap() const;
  // Appends the four keys to a record's map.
  void writeTo(RowMap& map) const;

  bool operator==(const ActorStamp&) const = default;
};

// Appends the four actor keys only when there is a stamp.
void writeActor(RowMap& map, const std::optional<ActorStamp>& actor);

}  // namespace pos

// Every member is a Qt text or list, an optional of one, a number or an
// enum: the lists of them grow by moving their bytes.
Q_DECLARE_TYPEINFO(pos::ActorStamp, Q_RELOCATABLE_TYPE);
