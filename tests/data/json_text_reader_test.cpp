// The one streaming JSON reader: every case is read from the text whole and
// from pieces of a few bytes, so each token is also cut across a refill.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QVariant>
#include <algorithm>
#include <limits>
#include <optional>

#include "data/app_exception.h"
#include "data/json_text_reader.h"

namespace pos {
namespace {

// The text in pieces of `size` bytes, each copied over the one before, so a
// view the reader kept of an old piece no longer holds its bytes.
class PieceSource final : public JsonSource {
 public:
  // The size must be above zero: with 0, next() would return an empty piece at once and the text
  // would look empty.
  PieceSource(QByteArray text, qsizetype size) : text_(std::move(text)), size_(size) {}
  // Hands out min(size, bytes left). Five bytes in pieces of 3 come as 3, then 2, then an empty
  // view, which marks the end.
  QByteArrayView next() override {
    const qsizetype n = std::min(size_, text_.size() - at_);
    // Refills the same buffer, so bytes of the piece before are gone. In a short last piece the
    // '#' bytes after the view show up a reader that runs past its end.
    piece_.fill('#', size_);
    std::copy_n(text_.constData() + at_, n, piece_.data());
    at_ += n;
    // The view points into piece_ and holds its bytes only until the next call.
    return QByteArrayView(piece_.constData(), n);
  }

 private:
  QByteArray text_;
  qsizetype size_;
  qsizetype at_ = 0;
  QByteArray piece_;
};

// One callback for broken grammar and one for a value over its budget. Both throw the same type,
// so run() tells them apart by the detail text.
const JsonReadErrors kErrors{[] { throw MessageException(QStringLiteral("malformed")); },
                             [] { throw MessageException(QStringLiteral("tooLarge")); }};

enum class Outcome { value, malformed, tooLarge };

struct Case {
  const char* name;
  QByteArray text;
  QVariant value;  // for Outcome::value
  // Defaults to value, so a row that should be read needs only a name, a text and the expected
  // result.
  Outcome outcome = Outcome::value;
  // Passed to the reader as its budget for a value; the default is so large that it limits nothing
  // in the rows that leave it out.
  qint64 maxValue = std::numeric_limits<qint64>::max();
  // Skipping holds nothing, so a nested value's budget does not apply to it.
  std::optional<Outcome> whenSkipped = std::nullopt;
};

// The given number of openers followed by as many closers: nested(2) is [[]].
QByteArray nested(int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); }

QList<Case> cases() {
  const auto bad = [](const char* name, QByteArray text) {
    return Case{name, std::move(text), {}, Outcome::malformed};
  };
  // A lone surrogate half becomes U+FFFD and what follows it is kept, so of two high halves and a
  // low one the first is replaced and the other two still join. Sixteen characters pass a budget
  // of 16 and seventeen do not. A nested value is charged more than its length: the array of 17
  // bytes is already over a budget of 64. Nesting of 255 passes and 300 does not.
  return {
      {"simple escapes", R"("a\"b\\c\/d\b\f\n\r\t")", QStringLiteral("a\"b\\c/d\b\f\n\r\t")},
      {"unicode escapes", R"("caf\u00e9 \u0041\u062A")", QString::fromUtf8("café Aت")},
      {"surrogate pair", R"("x\ud83d\ude00y")", QString::fromUtf8("x\xF0\x9F\x98\x80y")},
      {"lone high half before text", R"("\ud800x")", QStringLiteral("\uFFFDx")},
      {"lone high half before another escape", R"("\ud800\n")", QStringLiteral("\uFFFD\n")},
      {"lone high half keeps the escape after it", R"("\ud800\u0041")", QStringLiteral("\uFFFDA")},
      {"two high halves then a low one", R"("\ud800\ud83d\ude00")",
       QString(QChar(0xFFFD)) + QString::fromUtf8("\xF0\x9F\x98\x80")},
      {"lone low half", R"("\udc00")", QStringLiteral("\uFFFD")},
      {"raw UTF-8", "\"\xD9\x85\xD8\xAA\xD8\xAC\xD8\xB1 \xF0\x9F\x98\x80\"", QString::fromUtf8("متجر 😀")},
      {"largest qint64", "9223372036854775807", qlonglong(std::numeric_limits<qint64>::max())},
      {"smallest qint64", "-9223372036854775808", qlonglong(std::numeric_limits<qint64>::min())},
      {"id near 2^60", "1152921504606846979", qlonglong(1152921504606846979LL)},
      {"above 2^53", "9007199254740993", qlonglong(9007199254740993LL)},
      {"beyond qint64 is a real", "9223372036854775808", 9223372036854775808.0},
      {"a fraction is a real", "-12.5", -12.5},
      {"an exponent is a real", "1e2", 100.0},
      {"short integers", "-123456789012345678", qlonglong(-123456789012345678LL)},
      {"zero", "0", qlonglong(0)},
      {"minus zero", "-0", qlonglong(0)},
      bad("a minus alone", "-"),
      bad("two zeros", "00"),
      bad("minus leading zero", "-01"),
      {"true", "true", true},
      {"null", " null ", QVariant()},
      {"nested value as compact text", R"({ "a" : [1, {"b": 9007199254740993}], "c":"\u00e9" })",
       QString::fromUtf8(R"({"a":[1,{"b":9007199254740993}],"c":"é"})")},
      {"nesting at the limit", nested(255), QString::fromLatin1(nested(255))},
      {"text at the size limit", "\"0123456789abcdef\"", QStringLiteral("0123456789abcdef"), Outcome::value, 16},
      {"text past the size limit", "\"0123456789abcdefg\"", {}, Outcome::tooLarge, 16},
      {"nested value at the size limit", "[1,2,3,4,5,6,7]", QStringLiteral("[1,2,3,4,5,6,7]"), Outcome::value, 64},
      {"nested value past the size limit", "[1,2,3,4,5,6,7,8]", {}, Outcome::tooLarge, 64, Outcome::value},
      bad("nesting past the limit", nested(300)),
      bad("empty", ""),
      bad("leading zero", "01"),
      bad("no digit after the point", "1."),
      bad("plus sign", "+1"),
      bad("no exponent digits", "1e"),
      bad("number beyond a double", "1e999"),
      bad("number of 401 characters", "1." + QByteArray(399, '0')),
      bad("unknown escape", R"("\q")"),
      bad("short unicode escape", R"("\u12")"),
      bad("raw control character", "\"a\tb\""),
      bad("overlong UTF-8", "\"\xC0\xAF\""),
      bad("surrogate in UTF-8", "\"\xED\xA0\x80\""),
      bad("misspelt literal", "tru"),
      bad("truncated text", "\"abc"),
      bad("truncated after a backslash", "\"abc\\"),
      bad("truncated after a high half", R"("\ud83d)"),
      bad("truncated array", "[1,"),
      bad("truncated object", R"({"a":1)"),
      bad("trailing comma", "[1,]"),
      bad("missing colon", R"({"a" 1})"),
      bad("wrong closer", R"({"a":1])"),
      bad("garbage after a number", "1 2"),
      bad("garbage after an object", "{} x"),
      bad("a second text", R"("a""b")"),
  };
}

// How the case ends when read one way: the value, or which error was thrown.
template <typename Read>
std::pair<Outcome, QVariant> run(const Case& c, JsonSource& source, Read&& read) {
  // A new reader for each run, with the case's own budget and the shared error callbacks.
  JsonTextReader reader(source, kErrors, JsonReadLimits{c.maxValue});
  try {
    QVariant v = read(reader);
    // A good value with something after it, such as "1 2", counts as malformed, whether atEnd()
    // returns false or throws.
    if (!reader.atEnd()) return {Outcome::malformed, {}};
    return {Outcome::value, v};
  } catch (const MessageException& e) {
    return {e.detail() == QLatin1String("tooLarge") ? Outcome::tooLarge : Outcome::malformed, {}};
  }
}

TEST(JsonTextReader, EveryCaseReadsTheSameWholeAndInPieces) {
  for (const Case& c : cases()) {
    // Pieces of one byte cut a token at each of its bytes. The last size, 1 << 20, is longer than
    // any text in the table and so gives it whole.
    for (const qsizetype piece : {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(7), qsizetype(1) << 20}) {
      SCOPED_TRACE(testing::Message() << c.name << ", pieces of " << piece);
      PieceSource values(c.text, piece);
      const auto [outcome, value] = run(c, values, [](JsonTextReader& r) { return r.readSqlValue(); });
      EXPECT_EQ(outcome, c.outcome);
      // Values are compared only when a value was both expected and read; a wrong outcome has been
      // reported by the line before.
      if (outcome == Outcome::value && c.outcome == Outcome::value) {
        EXPECT_EQ(value.typeId(), c.value.typeId());
        EXPECT_EQ(value, c.value);
      }
      // Skipping checks the same grammar and limits.
      PieceSource skipped(c.text, piece);
      // skipValue() returns nothing, so an empty QVariant takes its place and only the outcome is
      // used.
      const Outcome skipOutcome = run(c, skipped, [](JsonTextReader& r) {
                                    r.skipValue();
                                    return QVariant();
                                  }).first;
      // One row sets whenSkipped, the nested value past its budget, which is skipped without
      // error. A single text past its budget is refused even when skipped.
      EXPECT_EQ(skipOutcome, c.whenSkipped.value_or(c.outcome));
    }
  }
}

// Texts are scanned a word at a time: the end, an escape, a control byte or
// a byte past ASCII at every place in a word, whole and in pieces.
TEST(JsonTextReader, TextsReadTheSameWhereverTheirBytesFallInAWord) {
  // Places 0 to 18 cover two full words of 8 bytes and part of a third. Lead and tail always add
  // up to 19 bytes: at place 3, three 'a' come before the special byte and sixteen 'b' after it.
  for (int at = 0; at < 19; ++at) {
    SCOPED_TRACE(at);
    const QByteArray lead(at, 'a');
    const QByteArray tail(19 - at, 'b');
    const QList<Case> texts{
        {"the end", "\"" + lead + "\"", QString::fromLatin1(lead)},
        {"an escape", "\"" + lead + "\\n" + tail + "\"", QString::fromLatin1(lead + "\n" + tail)},
        {"a quote escaped", "\"" + lead + "\\\"" + tail + "\"", QString::fromLatin1(lead + "\"" + tail)},
        {"past ASCII", "\"" + lead + "\xC3\xA9" + tail + "\"", QString::fromLatin1(lead) + QChar(0xE9) + QString::fromLatin1(tail)},
        {"a control byte", "\"" + lead + "\x1F" + tail + "\"", {}, Outcome::malformed},
        {"a DEL byte", "\"" + lead + "\x7F" + tail + "\"", QString::fromLatin1(lead + "\x7F" + tail)},
        {"broken UTF-8", "\"" + lead + "\xC3(" + tail + "\"", {}, Outcome::malformed},
        {"broken UTF-8 before the end", "\"" + lead + "\xC3\"", {}, Outcome::malformed},
    };
    for (const Case& c : texts) {
      for (const qsizetype piece : {qsizetype(5), qsizetype(1) << 20}) {
        SCOPED_TRACE(testing::Message() << c.name << ", pieces of " << piece);
        PieceSource values(c.text, piece);
        const auto [outcome, value] = run(c, values, [](JsonTextReader& r) { return r.readSqlValue(); });
        EXPECT_EQ(outcome, c.outcome);
        if (outcome == Outcome::value && c.outcome == Outcome::value) {
          EXPECT_EQ(value, c.value);
        }
        // As a member name, read in place.
        PieceSource names("{" + c.text + ":1}", piece);
        const Outcome nameOutcome = run(c, names, [](JsonTextReader& r) {
                                      r.beginObject();
                                      // The name is copied into a QString at once, because the
                                      // view may point into a piece that the next read overwrites.
                                      const QVariant name = QString::fromUtf8(r.readName());
                                      // readName() leaves the colon to the caller, unlike
                                      // readKey(), which takes it as well.
                                      r.expect(':');
                                      r.skipValue();
                                      r.moreMembers();
                                      return name;
                                    }).first;
        // Only the outcome is checked for names; their text is not compared here.
        EXPECT_EQ(nameOutcome, c.outcome);
      }
    }
  }
}

// Member names come out in place or copied, escapes resolved either way, and
// position() counts the bytes of every piece taken: a text in memory read
// again from a position gives the same value.
TEST(JsonTextReader, NamesAndPositionsHoldAcrossPieces) {
  const QByteArray text = R"( {"plain":1, "caf\u00e9" : [true, "x"], "z":null} )";
  // With 1 and 4 bytes the names are cut across pieces, and with 1 << 20 they lie whole in one;
  // the results must not differ.
  for (const qsizetype piece : {qsizetype(1), qsizetype(4), qsizetype(1) << 20}) {
    SCOPED_TRACE(piece);
    PieceSource source(text, piece);
    JsonTextReader reader(source, kErrors);
    ASSERT_TRUE(reader.beginObject());
    // Compared before the next call to the reader, while the view's bytes are still there.
    EXPECT_EQ(reader.readName(), QByteArrayView("plain"));
    reader.expect(':');
    EXPECT_EQ(reader.readSqlValue(), QVariant(qlonglong(1)));
    ASSERT_TRUE(reader.moreMembers());
    EXPECT_EQ(reader.readKey(), QString::fromUtf8("café"));
    // Looks at the next byte after the blanks without taking it, so position() below stands on the
    // bracket itself.
    EXPECT_EQ(reader.peek(), '[');
    const qint64 at = reader.position();
    EXPECT_EQ(at, text.indexOf('['));
    // Passes over the whole array, so the next member is "z".
    reader.skipValue();
    ASSERT_TRUE(reader.moreMembers());
    EXPECT_EQ(reader.readKey(), QStringLiteral("z"));
    // A JSON null comes out as an invalid QVariant.
    EXPECT_FALSE(reader.readSqlValue().isValid());
    EXPECT_FALSE(reader.moreMembers());
    EXPECT_TRUE(reader.atEnd());

    // Starts in the middle of the text, at the array passed over above. It stops after the closing
    // bracket and does not ask atEnd(), since the "z" member still follows.
    JsonTextReader again(QByteArrayView(text).sliced(at), kErrors);
    ASSERT_TRUE(again.beginArray());
    EXPECT_EQ(again.readSqlValue(), QVariant(true));
    ASSERT_TRUE(again.moreItems());
    EXPECT_EQ(again.readSqlValue(), QVariant(QStringLiteral("x")));
    EXPECT_FALSE(again.moreItems());
  }
}

}  // namespace
}  // namespace pos
