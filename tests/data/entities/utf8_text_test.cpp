// The quick decoder of stored texts and the plain lines reader's long
// numbers: the same answers as Qt's decoder and the JSON reader give.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

#include "data/entities/purchase.h"
#include "data/entities/purchase_lines_utf8.h"
#include "data/utf8_text.h"

namespace pos::test {
namespace {

// The expected text comes from QString::fromUtf8 at run time and is not written out by hand. Qt's
// own handling of a byte order mark or of broken bytes is thus the rule that utf8Text must follow.
TEST(Utf8TextTest, GivesWhatFromUtf8Gives) {
  struct Case {
    const char* what;
    QByteArray bytes;
  };
  // The entry with a zero byte passes its length, 7, because a QByteArray made from the bare
  // literal would stop at the zero and hold 5 bytes.
  const QList<Case> cases = {
      {"ASCII", QByteArray("P-2026-00042")},
      {"one character", QByteArray("x")},
      {"a time", QByteArray("2026-03-01T10:00:00.000")},
      {"control characters and a zero byte", QByteArray("a\tb\nc\0d", 7)},
      {"Arabic", QByteArray("مؤسسة البركة")},
      {"accented after ASCII", QByteArray("Caf\xc3\xa9")},
      {"a byte order mark first", QByteArray("\xef\xbb\xbfname")},
      {"bytes that are no UTF-8", QByteArray("ab\xff\xfe")},
      {"a sequence cut short", QByteArray("ab\xe2\x82")},
      {"the last ASCII byte", QByteArray("\x7f")},
  };
  for (const Case& c : cases) {
    const QString expected = QString::fromUtf8(c.bytes.constData(), c.bytes.size());
    const QString got = utf8Text(c.bytes.constData(), c.bytes.size());
    EXPECT_EQ(got, expected) << c.what;
    EXPECT_EQ(got.size(), expected.size()) << c.what;
  }
  // Empty and missing texts keep what fromUtf8 makes of them.
  EXPECT_EQ(utf8Text(nullptr, 0).isNull(), QString::fromUtf8(nullptr, 0).isNull());
  // isNull is compared by itself because QString's == treats a null and an empty string as equal.
  EXPECT_EQ(utf8Text("", 0).isNull(), QString::fromUtf8("", 0).isNull());
  EXPECT_TRUE(utf8Text("", 0).isEmpty());
}

// Nineteen digits is the longest a qint64 can be, and at that length both outcomes occur: a number
// ending in 807 fits and the next one does not. Counting digits is therefore not enough.
TEST(Utf8TextTest, LongNumbersInLinesAreCheckedPastNineteenDigits) {
  struct Case {
    const char* what;
    QByteArray number;
    std::optional<qint64> value;
  };
  const QList<Case> cases = {
      {"nineteen digits, the largest", "9223372036854775807", Q_INT64_C(9223372036854775807)},
      {"nineteen digits, one past", "9223372036854775808", std::nullopt},
      {"nineteen digits, the most", "9999999999999999999", std::nullopt},
      {"twenty digits", "10000000000000000000", std::nullopt},
      {"twenty-five digits", "1234567890123456789012345", std::nullopt},
      {"the smallest but one", "-9223372036854775807", -Q_INT64_C(9223372036854775807)},
      {"seven digits", "1000042", 1000042},
      {"a leading zero", "0123", std::nullopt},
      {"a fraction", "12.0", std::nullopt},
  };
  for (const Case& c : cases) {
    // The number is put in without quotes, so the reader meets it as a JSON number.
    const QByteArray json = "[{\"productId\":" + c.number + ",\"name\":\"x\",\"quantity\":1}]";
    const auto lines = readPlainPurchaseEntityLinesUtf8(json);
    // Once both sides agree on having a value, *c.value below can be read without a further check.
    ASSERT_EQ(lines.has_value(), c.value.has_value()) << c.what;
    if (lines) {
      ASSERT_EQ(lines->size(), 1) << c.what;
      EXPECT_EQ(lines->first().productId, *c.value) << c.what;
      // The reader that takes a QString must give the same lines, not just the same productId.
      EXPECT_EQ(*lines, readPlainPurchaseEntityLines(QString::fromUtf8(json)).value()) << c.what;
    }
  }
}

}  // namespace
}  // namespace pos::test
