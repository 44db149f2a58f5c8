/*
 * Reads and writes the four actor values of a row map. Record types call fromMap while reading a
 * row and writeActor while building one.
 */
#include "data/entities/actor_stamp.h"

#include "data/entities/record_reader.h"

namespace pos {

namespace {
QVariant textOrNone(const std::optional<QString>& v) { return noneOr(v); }
}  // namespace

std::optional<ActorStamp> ActorStamp::fromMap(const RowMap& map) {
  // Read in place: most rows hold none of them.
  auto text = [&](const QString& key) {
    // An absent key and a blank value both end up as none.
    const QVariant* v = map.find(key);
    return v ? nonBlankText(*v) : std::nullopt;
  };
  ActorStamp s{text(QStringLiteral("userId")), text(QStringLiteral("userName")), text(QStringLiteral("deviceId")),
               text(QStringLiteral("deviceName"))};
  // One value is enough for a stamp: a row with only deviceId keeps it and leaves the other three
  // as none.
  if (!s.userId && !s.userName && !s.deviceId && !s.deviceName) return std::nullopt;
  return s;
}

RowMap ActorStamp::toMap() const {
  RowMap m;
  writeTo(m);
  return m;
}

void ActorStamp::writeTo(RowMap& map) const {
  // Values that are none are written too, so a map given a stamp has all four keys.
  map.insert(QStringLiteral("userId"), textOrNone(userId));
  map.insert(QStringLiteral("userName"), textOrNone(userName));
  map.insert(QStringLiteral("deviceId"), textOrNone(deviceId));
  map.insert(QStringLiteral("deviceName"), textOrNone(deviceName));
}

void writeActor(RowMap& map, const std::optional<ActorStamp>& actor) {
  if (actor) actor->writeTo(map);
}

}  // namespace pos
