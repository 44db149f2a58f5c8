/*
 * Builds and compares the values a cloud document holds. Timestamps are split into whole seconds
 * and nanoseconds, and the two write sentinels travel as a CloudFieldValue wrapped in a QVariant.
 * compareCloudValues ranks both sides by cloudValueKind and looks inside them only when the kinds
 * match, calling itself for the elements of lists and maps. No function here keeps state.
 */
#include "cloud/cloud_values.h"

#include <QByteArray>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <algorithm>
#include <cmath>

namespace pos {

CloudTimestamp CloudTimestamp::fromMicros(qint64 micros) {
  qint64 s = micros / 1000000;
  qint64 rest = micros % 1000000;
  // Division truncates toward zero, so a time before 1970 leaves a negative remainder; borrowing a
  // second keeps nanos at 0 or above. For -1 micros, s is 0 and rest -1, which become -1 and
  // 999999, so nanos is 999999000.
  if (rest < 0) {
    rest += 1000000;
    --s;
  }
  return CloudTimestamp{s, static_cast<qint32>(rest * 1000)};
}

CloudTimestamp CloudTimestamp::fromDateTime(const QDateTime& t) { return fromMicros(t.toMSecsSinceEpoch() * 1000); }

qint64 CloudTimestamp::toMillis() const { return seconds * 1000 + nanos / 1000000; }

QDateTime CloudTimestamp::toDateTime() const { return QDateTime::fromMSecsSinceEpoch(toMillis(), Qt::UTC); }

QVariant serverTimestampValue() {
  return QVariant::fromValue(CloudFieldValue{CloudFieldValue::Kind::serverTimestamp, 0});
}

QVariant incrementValue(qint64 by) {
  return QVariant::fromValue(CloudFieldValue{CloudFieldValue::Kind::increment, by});
}

bool isFieldSentinel(const QVariant& v) { return v.metaType() == QMetaType::fromType<CloudFieldValue>(); }

bool isServerTimestampValue(const QVariant& v) {
  return isFieldSentinel(v) && v.value<CloudFieldValue>().kind == CloudFieldValue::Kind::serverTimestamp;
}

// None covers both a plain value and the server time sentinel, so an increment by 0 stays distinct
// from no increment.
std::optional<qint64> incrementAmount(const QVariant& v) {
  if (!isFieldSentinel(v)) return std::nullopt;
  const auto f = v.value<CloudFieldValue>();
  if (f.kind != CloudFieldValue::Kind::increment) return std::nullopt;
  return f.amount;
}

namespace {
// The numbers are the sort order itself: compareCloudValues compares them directly, so moving an
// entry reorders values of different kinds.
enum Kind { kNull = 0, kBool, kNumber, kTimestamp, kText, kBytes, kList, kMap };

// ULongLong is not included; callers that accept it test for it themselves.
bool isIntegerType(int id) {
  switch (id) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::ULong: return true;
    default: return false;
  }
}

bool isDoubleType(int id) { return id == QMetaType::Double || id == QMetaType::Float; }

int compareNumbers(const QVariant& a, const QVariant& b) {
  const bool ai = isIntegerType(a.typeId()) || a.typeId() == QMetaType::ULongLong;
  const bool bi = isIntegerType(b.typeId()) || b.typeId() == QMetaType::ULongLong;
  // Two integers are compared as integers because a double cannot tell 9007199254740992 from
  // 9007199254740993.
  if (ai && bi) {
    const qint64 x = a.toLongLong(), y = b.toLongLong();
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  // NaN sorts before every other number, as the database orders it.
  const long double x = ai ? static_cast<long double>(a.toLongLong()) : static_cast<long double>(a.toDouble());
  const long double y = bi ? static_cast<long double>(b.toLongLong()) : static_cast<long double>(b.toDouble());
  const bool xn = std::isnan(x), yn = std::isnan(y);
  if (xn || yn) return xn && yn ? 0 : (xn ? -1 : 1);
  return x < y ? -1 : (x > y ? 1 : 0);
}

template <typename T>
int cmp(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}
}  // namespace

int cloudValueKind(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return kNull;
  const int id = v.typeId();
  if (id == QMetaType::Bool) return kBool;
  if (isIntegerType(id) || isDoubleType(id) || id == QMetaType::ULongLong) return kNumber;
  // CloudTimestamp has no built-in type id, so its meta type is compared instead.
  if (v.metaType() == QMetaType::fromType<CloudTimestamp>()) return kTimestamp;
  if (id == QMetaType::QString) return kText;
  if (id == QMetaType::QByteArray) return kBytes;
  if (id == QMetaType::QVariantList || id == QMetaType::QStringList) return kList;
  if (id == QMetaType::QVariantMap) return kMap;
  // Write sentinels end here too, and -1 ranks them before none.
  return -1;
}

int compareCloudValues(const QVariant& a, const QVariant& b) {
  const int ka = cloudValueKind(a), kb = cloudValueKind(b);
  if (ka != kb) return ka < kb ? -1 : 1;
  switch (ka) {
    case kNull: return 0;
    case kBool: return cmp(a.toBool(), b.toBool());
    case kNumber: return compareNumbers(a, b);
    case kTimestamp: return cmp(a.value<CloudTimestamp>(), b.value<CloudTimestamp>());
    // QString compares UTF-16 units, which would put U+1F600 (first unit D83D) before U+FF01;
    // their UTF-8 bytes, F0 and EF, give the opposite order.
    case kText: return cmp(a.toString().toUtf8(), b.toString().toUtf8());
    case kBytes: return cmp(a.toByteArray(), b.toByteArray());
    case kList: {
      const QVariantList x = a.toList(), y = b.toList();
      const qsizetype n = std::min(x.size(), y.size());
      // The first differing element decides, and length counts only after an equal prefix: [1, 2]
      // sorts before [1, 2, 0], but [1, 3] after [1, 2, 9].
      for (qsizetype i = 0; i < n; ++i)
        if (const int c = compareCloudValues(x[i], y[i])) return c;
      return cmp(x.size(), y.size());
    }
    case kMap: {
      // QVariantMap iterates in key order, which is the order maps compare in.
      const QVariantMap x = a.toMap(), y = b.toMap();
      auto i = x.cbegin(), j = y.cbegin();
      for (; i != x.cend() && j != y.cend(); ++i, ++j) {
        // Keys are compared before values: {a:1, b:5} sorts before {a:1, c:0} because b comes
        // before c, and 5 and 0 are not looked at.
        if (const int c = cmp(i.key().toUtf8(), j.key().toUtf8())) return c;
        if (const int c = compareCloudValues(i.value(), j.value())) return c;
      }
      return cmp(x.size(), y.size());
    }
    default:
      // Values no document can hold: order by type name only, so sorting stays total.
      return cmp(QByteArray(a.typeName()), QByteArray(b.typeName()));
  }
}

std::optional<qint64> cloudInt(const QVariant& v) {
  if (cloudValueKind(v) != kNumber) return std::nullopt;
  if (isDoubleType(v.typeId())) {
    const double d = v.toDouble();
    // Casting a double outside the qint64 range is undefined, so the limit stays just under 2^63
    // (about 9.22e18). Within it 2.9 gives 2 and -2.9 gives -2.
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return std::nullopt;
    return static_cast<qint64>(std::trunc(d));
  }
  return v.toLongLong();
}

}  // namespace pos
