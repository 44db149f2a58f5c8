// The wire form of the document REST interface.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonDocument>
#include <ctime>

#include "cloud/rest/rest_codec.h"
#include "support/wire_values.h"

using namespace pos;
using namespace pos::rest;

// Pins down the JSON and text forms that field paths, timestamps, values, writes and queries take
// on the wire. The tests call the codec's functions directly, and most compare the encoded form
// with a fixed expectation and then decode it again, so both directions have to change together.
// Expected strings are written out by hand, because a mistake made alike in encoder and decoder
// would survive a mere round trip. One test changes the time zone of the whole process and puts it
// back at its end.
TEST(RestCodec, FieldPathsQuoteWhatIsNotAPlainName) {
  struct Case {
    QStringList segments;
    QString path;
  } cases[] = {
      {{"clockProbe", "device-0a1b"}, "clockProbe.`device-0a1b`"},
      {{"deviceCodes", "d1"}, "deviceCodes.d1"},
      {{"1abc"}, "`1abc`"},
      {{"a`b\\c"}, "`a\\`b\\\\c`"},
      {{"with.dot", "x"}, "`with.dot`.x"},
  };
  // A segment is quoted when it starts with a digit or holds a character such as a hyphen or dot.
  // Inside quotes, backticks and backslashes get a backslash in front. An unquoted dot would split
  // one name into two segments.
  for (const auto& c : cases) {
    EXPECT_EQ(fieldPath(c.segments), c.path);
    EXPECT_EQ(splitFieldPath(c.path), std::optional<QStringList>(c.segments)) << c.path.toStdString();
  }
  // In order: no segment at all, an empty segment, a quote left open, and text straight after a
  // closing quote.
  for (const char* bad : {"", "a..b", "`open", "a.`b`c"}) EXPECT_FALSE(splitFieldPath(QString::fromLatin1(bad))) << bad;
}

TEST(RestCodec, TimestampsKeepNanosecondsAndIntegersTravelAsText) {
  const CloudTimestamp t{1'717'236'000, 5};
  EXPECT_EQ(formatTimestamp(t), "2024-06-01T10:00:00.000000005Z");
  EXPECT_EQ(rest::parseTimestamp("2024-06-01T10:00:00.000000005Z"), std::optional<CloudTimestamp>(t));
  // 12:00 at +02:00 is 10:00 UTC, and the fraction .5 is read as 500,000,000 ns, not as 5.
  EXPECT_EQ(rest::parseTimestamp("2024-06-01T12:00:00.5+02:00"),
            std::optional<CloudTimestamp>(CloudTimestamp{1'717'236'000, 500'000'000}));
  EXPECT_FALSE(rest::parseTimestamp("2024-06-01 10:00"));
  // 2^60 + 1 needs more than the 53 bits of precision a double has, so as a JSON number it could
  // lose its final 1. Sent as text it comes back exact.
  const qint64 big = (qint64(1) << 60) + 1;
  EXPECT_EQ(encodeValue(big).value("integerValue").toString(), QString::number(big));
  EXPECT_EQ(decodeValue(encodeValue(big)).toLongLong(), big);
}

// The wire's times are UTC whatever the machine's zone: one in the hour a
// summer-time zone skips (02:30 on the last Sunday of March in Paris) was
// refused as malformed when the digits were read as local time first.
TEST(RestCodec, TimestampsReadAndWriteAsUtcInEveryZoneAndRefuseWhatIsNotOne) {
  // A null result means the variable was not set, which the end of the test tells apart from an
  // empty value.
  const QByteArray zoneBefore = qgetenv("TZ");
  // The rule is spelled out in POSIX form, so no zone database is needed: summer time runs from
  // the last Sunday in March to the last in October. 31 March 2024 is such a Sunday, so 02:30 does
  // not exist there in local time.
  qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
  // The C library keeps the zone it has already read; this makes it take up the new value.
  tzset();
  // The first four rows name the same second, two of them through offsets: 04:30 at +02:00 and
  // 00:00 at -02:30 are both 02:30 UTC. Before 1970 the seconds round down and the nanoseconds
  // stay positive, so one nanosecond before the epoch is -1 s plus 999,999,999 ns. Accepted years
  // run from 1 to 9999. The last refused row starts with a digit that is not ASCII.
  struct Case {
    const char* text;
    std::optional<CloudTimestamp> time;
  } cases[] = {
      {"2024-03-31T02:30:00Z", CloudTimestamp{1'711'852'200, 0}},
      {"2024-03-31T02:30:00.123456789Z", CloudTimestamp{1'711'852'200, 123'456'789}},
      {"2024-03-31T04:30:00+02:00", CloudTimestamp{1'711'852'200, 0}},
      {"2024-03-31T00:00:00-02:30", CloudTimestamp{1'711'852'200, 0}},
      {"1970-01-01T00:00:00Z", CloudTimestamp{0, 0}},
      {"1969-12-31T23:59:59.999999999Z", CloudTimestamp{-1, 999'999'999}},
      {"2000-02-29T12:00:00.1Z", CloudTimestamp{951'825'600, 100'000'000}},
      {"0001-01-01T00:00:00Z", CloudTimestamp{-62'135'596'800, 0}},
      {"9999-12-31T23:59:59Z", CloudTimestamp{253'402'300'799, 0}},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2024-13-01T00:00:00Z", std::nullopt},
      {"0000-01-01T00:00:00Z", std::nullopt},
      {"2024-06-01T24:00:00Z", std::nullopt},
      {"2024-06-01T10:60:00Z", std::nullopt},
      {"2024-06-01T10:00:60Z", std::nullopt},
      {"2024-06-01T10:00:00", std::nullopt},
      {"2024-06-01T10:00:00.Z", std::nullopt},
      {"2024-06-01T10:00:00.1234567890Z", std::nullopt},
      {"2024-06-01T10:00:00Z ", std::nullopt},
      {"2024-06-01T10:00:00+0200", std::nullopt},
      {"2024-6-01T10:00:00Z", std::nullopt},
      {"\xd9\xa2"
       "024-06-01T10:00:00Z",
       std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(rest::parseTimestamp(QString::fromUtf8(c.text)), c.time) << c.text;
  // Every day of the four-digit years, and times around them, written as
  // Qt writes a UTC time and read back.
  for (qint64 s = -62'135'596'800; s <= 253'402'300'799; s += 86'400 * 37 + 3'601) {
    // The loop samples rather than visits each day: a step is 37 days, 1 hour and 1 second, so the
    // time of day drifts. The second moment lies one second short of a day later.
    for (const qint64 t : {s, s + 86'399}) {
      // Near the end of the range the later moment can fall into year 10000, which the four-digit
      // format cannot hold.
      if (t > 253'402'300'799) continue;
      // The remainder of a negative number is negative or zero in C++, and nanoseconds may not be
      // negative, so 7 takes its place: -1 gives 7, while 1,717,236,000 gives 717,236,000.
      const CloudTimestamp time{t, static_cast<qint32>(t % 1'000'000'000 < 0 ? 7 : t % 1'000'000'000)};
      // The fraction is padded to nine digits, so 7 ns reads .000000007.
      const QString expected = QDateTime::fromSecsSinceEpoch(t, Qt::UTC).toString("yyyy-MM-ddTHH:mm:ss") +
                               QStringLiteral(".%1Z").arg(time.nanos, 9, 10, QLatin1Char('0'));
      ASSERT_EQ(formatTimestamp(time), expected) << t;
      ASSERT_EQ(rest::parseTimestamp(expected), std::optional<CloudTimestamp>(time)) << t;
    }
  }
  if (zoneBefore.isNull())
    qunsetenv("TZ");
  else
    qputenv("TZ", zoneBefore);
  // Without this the C library would keep the test's zone for whatever runs next in the process.
  tzset();
}

TEST(RestCodec, MergeSendsLeafMasksAndTransforms) {
  CloudWrite merge{CloudWrite::Kind::merge,
                   documentRef("User", "u1"),
                   {{"clockProbe", QVariantMap{{"device-1", serverTimestampValue()}}},
                    {"deviceCodes", QVariantMap{{"d2", "B"}}},
                    {"visits", incrementValue(3)}}};
  const QJsonObject w = encodeWrite("p", merge);
  EXPECT_EQ(w.value("update").toObject().value("name").toString(), "projects/p/databases/(default)/documents/User/u1");
  // The mask names the leaf, not the whole deviceCodes map, which would replace the codes of other
  // devices. Fields set by a transform stay out of it.
  EXPECT_EQ(w.value("updateMask").toObject().value("fieldPaths").toArray(), QJsonArray{"deviceCodes.d2"});
  const QJsonArray t = w.value("updateTransforms").toArray();
  ASSERT_EQ(t.size(), 2);
  EXPECT_EQ(t[0].toObject().value("fieldPath").toString(), "clockProbe.`device-1`");
  EXPECT_EQ(t[0].toObject().value("setToServerValue").toString(), "REQUEST_TIME");
  EXPECT_EQ(t[1].toObject().value("increment").toObject().value("integerValue").toString(), "3");
  // A merge may create the document, so it sends no condition; the plain update further down
  // demands that the document exists.
  EXPECT_FALSE(w.contains("currentDocument"));
  // The server side reads back the same write.
  const CloudWrite back = decodeWrite("p", w);
  EXPECT_EQ(back.kind, CloudWrite::Kind::merge);
  EXPECT_EQ(back.data.value("deviceCodes").toMap(), (QVariantMap{{"d2", "B"}}));
  EXPECT_TRUE(isServerTimestampValue(back.data.value("clockProbe").toMap().value("device-1")));

  const QJsonObject update =
      encodeWrite("p", CloudWrite{CloudWrite::Kind::update, documentRef("User", "u1"), {{"name", "x"}}});
  EXPECT_TRUE(update.value("currentDocument").toObject().value("exists").toBool());
  EXPECT_EQ(update.value("updateMask").toObject().value("fieldPaths").toArray(), QJsonArray{"name"});
}

// A row sent to the cloud and read back through the REST text keeps every
// value with its type.
TEST(RestCodec, EveryWireValueKeepsItsTypeThroughTheText) {
  for (const pos::test::WireValueCase& c : pos::test::wireValueCases(1844674407370955161LL)) {
    const RowMap sent{{c.column, c.value}, {QStringLiteral("name"), QString::fromLatin1(c.label)}};
    // Going through real text, not just the JSON object, also catches types that are lost in
    // printing and parsing.
    const QByteArray text = QJsonDocument(encodeFields(sent)).toJson(QJsonDocument::Compact);
    const RowMap got = decodeFields(QJsonDocument::fromJson(text).object());
    const QVariant v = got.value(c.column);
    EXPECT_EQ(v.isNull(), c.value.isNull()) << c.label;
    // A null is only required to stay null; its type is not compared.
    if (c.value.isNull()) continue;
    // The type is checked apart from the value because QVariant can compare numbers of different
    // types as equal.
    EXPECT_EQ(v.typeId(), c.value.typeId()) << c.label << " " << v.typeName();
    EXPECT_EQ(v, c.value) << c.label;
  }
}

// A cursor names its document: the orders then end with "__name__" in the
// direction of the last, and the cursor holds one value per order, never
// more. Read back by the stand-in, the query arranges documents as the
// original does.
TEST(RestCodec, ACursorOnADocumentEndsTheOrdersWithItsName) {
  // The document the page starts after. It carries each field the queries below order by, since
  // the cursor takes its values from here.
  DocumentSnapshot last;
  last.ref = documentRef("Customer", "42");
  last.exists = true;
  last.data = {{"createdById", "u1"},
               {"createdAt", "2024-06-03T10:00:00.000"},
               {"syncedAt", QVariant::fromValue(CloudTimestamp{1'717'236'000, 0})}};
  const QString ref = "projects/p/databases/(default)/documents/Customer/42";
  const CloudQuery owner = CloudQuery("Customer").whereEqual("createdById", "u1");
  struct Case {
    const char* what;
    CloudQuery query;
    QStringList orders;  // "field direction"
    int cursorValues;    // 0: no cursor
  };
  // The name takes the direction of the last order, or ascending when there is none. A range
  // without an order brings in an order on its own field, so its cursor holds two values: syncedAt
  // and the name.
  const Case cases[] = {
      {"a page after the first",
       owner.orderBy("createdAt", SortDirection::descending).limit(2).startAfter(last),
       {"createdAt DESCENDING", "__name__ DESCENDING"},
       2},
      {"ascending", owner.orderBy("createdAt").startAfter(last), {"createdAt ASCENDING", "__name__ ASCENDING"}, 2},
      {"no order of its own", owner.startAfter(last), {"__name__ ASCENDING"}, 1},
      {"a range without an order",
       owner.whereGreaterOrEqual("syncedAt", QVariant::fromValue(CloudTimestamp{1'717'000'000, 0})).startAfter(last),
       {"syncedAt ASCENDING", "__name__ ASCENDING"},
       2},
      {"no cursor: the orders as given",
       owner.orderBy("createdAt", SortDirection::descending),
       {"createdAt DESCENDING"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QJsonObject q = encodeQuery("p", c.query);
    QStringList orders;
    for (const QJsonValue& o : q.value("orderBy").toArray())
      orders << o.toObject().value("field").toObject().value("fieldPath").toString() + " " +
                    o.toObject().value("direction").toString();
    EXPECT_EQ(orders, c.orders);
    const QJsonArray values = q.value("startAt").toObject().value("values").toArray();
    // Without a cursor the lookup falls through to an empty array, which gives the 0 of the last
    // row.
    EXPECT_EQ(values.size(), c.cursorValues);
    EXPECT_LE(values.size(), orders.size());
    if (c.cursorValues > 0) {
      EXPECT_EQ(values.last().toObject().value("referenceValue").toString(), ref);
      // The default of true makes a missing flag fail: it must be present and false, so that the
      // page begins after the document and not with it.
      EXPECT_FALSE(q.value("startAt").toObject().value("before").toBool(true));
    }
    // The stand-in's reading of it puts the same documents in the same order.
    QList<DocumentSnapshot> docs;
    // Twelve documents with ids such as 403 and 404, made from the number and the last digit of
    // the day. Six share their createdAt with the cursor's document, so among them only the name
    // decides what comes after it.
    for (int i = 40; i <= 45; ++i)
      for (const char* day : {"2024-06-03T10:00:00.000", "2024-06-04T10:00:00.000"})
        docs.append(DocumentSnapshot{documentRef("Customer", QStringLiteral("%1%2").arg(i).arg(day[9])),
                                     true,
                                     {{"createdById", "u1"},
                                      {"createdAt", day},
                                      {"syncedAt", QVariant::fromValue(CloudTimestamp{1'717'236'000 + i, 0})}}});
    docs.append(last);
    auto ids = [](const QList<DocumentSnapshot>& list) {
      QStringList out;
      for (const auto& d : list) out << d.id();
      return out;
    };
    const CloudQuery back = decodeQuery("p", q);
    EXPECT_EQ(ids(back.arrange(docs)), ids(c.query.arrange(docs)));
  }
}

TEST(RestCodec, WritesCarryTheirPreconditionsBothWays) {
  const DocumentRef ref = documentRef("Product", 1);
  const CloudTimestamp read{1'717'236'000, 123'456'000};
  struct Case {
    const char* what;
    CloudWrite write;
    QJsonObject currentDocument;
    CloudWrite::Kind readBack;
  };
  // A precondition holds either whether the document exists or the time it was last updated, in
  // that order. A document that was read is guarded by its time, one found missing by exists being
  // false.
  const Case cases[] = {
      {"an update of a document read",
       {CloudWrite::Kind::update, ref, {{"stock", 3}}, WritePrecondition{std::nullopt, read}},
       {{"updateTime", "2024-06-01T10:00:00.123456000Z"}},
       CloudWrite::Kind::update},
      {"a document read as missing",
       {CloudWrite::Kind::set, ref, {{"stock", 3}}, WritePrecondition{false, std::nullopt}},
       {{"exists", false}},
       CloudWrite::Kind::set},
      {"a delete of a document read",
       {CloudWrite::Kind::remove, ref, {}, WritePrecondition{std::nullopt, read}},
       {{"updateTime", "2024-06-01T10:00:00.123456000Z"}},
       CloudWrite::Kind::remove},
      {"a merge of a document read",
       {CloudWrite::Kind::merge, ref, {{"codes", QVariantMap{{"d1", "A"}}}}, WritePrecondition{std::nullopt, read}},
       {{"updateTime", "2024-06-01T10:00:00.123456000Z"}},
       CloudWrite::Kind::merge},
      {"a plain update", {CloudWrite::Kind::update, ref, {{"stock", 3}}}, {{"exists", true}}, CloudWrite::Kind::update},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QJsonObject w = encodeWrite("p", c.write);
    EXPECT_EQ(w.value("currentDocument").toObject(), c.currentDocument);
    const CloudWrite back = decodeWrite("p", w);
    // The guarded update and the guarded merge send the same currentDocument, so the decoder
    // cannot tell them apart by the condition alone.
    EXPECT_EQ(back.kind, c.readBack);
    EXPECT_EQ(back.data, c.write.data);
    // A plain update is given no precondition but travels with exists set to true, so that is what
    // it reads back as.
    EXPECT_EQ(back.precondition, c.write.precondition.value_or(WritePrecondition{true, std::nullopt}));
  }
  // A set without a precondition sends none, so it is written whether or not the document exists.
  EXPECT_FALSE(encodeWrite("p", CloudWrite{CloudWrite::Kind::set, ref, {{"stock", 1}}}).contains("currentDocument"));
}
