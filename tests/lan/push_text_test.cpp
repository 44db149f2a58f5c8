// The host reads a push body straight from its text (decodePushText). Each
// body here must come out as the document reading of it does (the body's
// JSON object, then decodePushBody): refused alike, or the same changes and
// the same typed cells in the same order, the same ids and the same clock.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <limits>
#include <optional>

#include "lan/sync/push_request.h"

namespace pos::test::push_text_cases {
namespace {

const QDateTime kHostNow(QDate(2026, 3, 2), QTime(10, 30));

std::optional<PushRequest> documentReading(const QByteArray& body) {
  const std::optional<QJsonObject> object = jsonBodyObject(body);
  if (!object) return std::nullopt;
  return decodePushBody(*object, kHostNow);
}

// A cell as text with its type, so that 1, 1.0, "1" and true all differ.
QString cellText(const QVariant& v) {
  return QString::fromLatin1(v.metaType().name() ? v.metaType().name() : "none") + QLatin1Char(':') +
         (v.typeId() == QMetaType::Double ? QString::number(v.toDouble(), 'g', 17) : v.toString());
}

// Everything a request holds, in order, as lines: rows sorted by their key
// (they are held in a hash), cells in the row's own order.
QStringList linesOf(const PushRequest& r) {
  QStringList out{QStringLiteral("clock %1").arg(r.clockShiftUs)};
  for (const PushedChange& c : r.changes)
    out << QStringLiteral("change %1 [%2] [%3] [%4] %5 %6 [%7]")
               .arg(c.seq)
               .arg(c.table, c.key, c.op)
               .arg(c.delta1)
               .arg(c.delta2)
               .arg(c.badDelta);
  QStringList keys = r.rows.keys();
  keys.sort();
  for (const QString& key : keys) {
    const PushedRow& row = r.rows.value(key);
    QString line = QStringLiteral("row [") + key + QLatin1Char(']');
    for (const auto& cell : row.values) line += QStringLiteral(" [") + cell.first + QStringLiteral("]=") + cellText(cell.second);
    for (const PushedId& id : row.ids)
      line += QStringLiteral(" id[") + id.column + QStringLiteral("]=") +
              (id.id ? QString::number(*id.id) : QStringLiteral("none:") + id.shown);
    out << line;
  }
  return out;
}

void expectSameReading(const QByteArray& body) {
  SCOPED_TRACE(body.left(300).toStdString());
  const std::optional<PushRequest> document = documentReading(body);
  const std::optional<PushRequest> text = decodePushText(body, kHostNow);
  ASSERT_EQ(text.has_value(), document.has_value());
  if (document) {
    EXPECT_EQ(linesOf(*text).join(QLatin1Char('\n')).toStdString(),
              linesOf(*document).join(QLatin1Char('\n')).toStdString());
  }
}

// A body with one change and the row it names; `cells` is the row's members
// as JSON text, `change` the change's members after its seq.
QByteArray bodyWith(const QByteArray& cells,
                    const QByteArray& change = R"("tableName":"Product","rowKey":"7","op":"upsert","delta1":-1)",
                    const QByteArray& rowKey = "Product|7") {
  return R"({"changes":[{"seq":1,)" + change + R"(}],"rows":{")" + rowKey + R"(":{)" + cells + "}}}";
}

const QByteArray kCells = R"("createdById":"store-1","id":7,"name":"Cola","price":250,"stock":3)";

// A device's own body, as its writer makes it: several tables, every kind of cell.
QByteArray deviceBody() {
  QJsonArray changes;
  QJsonObject rows;
  const qint64 bigId = (qint64(1) << 60) + 3;
  auto add = [&](qint64 seq, const QString& table, const QString& key, const QJsonObject& row, qint64 d1 = 0) {
    changes.append(QJsonObject{{QStringLiteral("seq"), seq},
                               {QStringLiteral("tableName"), table},
                               {QStringLiteral("rowKey"), key},
                               {QStringLiteral("op"), QStringLiteral("upsert")},
                               {QStringLiteral("delta1"), d1},
                               {QStringLiteral("delta2"), 0}});
    rows.insert(table + QLatin1Char('|') + key, row);
  };
  for (int i = 0; i < 3; ++i)
    add(1 + i, QStringLiteral("Product"), QString::number(bigId + i),
        QJsonObject{{QStringLiteral("id"), bigId + i},
                    {QStringLiteral("createdById"), QStringLiteral("store-1")},
                    {QStringLiteral("name"), i == 1 ? QStringLiteral("قهوة \"خاصة\"\n😀") : QStringLiteral("Tea")},
                    {QStringLiteral("price"), std::numeric_limits<qint64>::max()},
                    {QStringLiteral("stock"), 99},
                    {QStringLiteral("barcode"), QJsonValue::Null},
                    {QStringLiteral("updatedAt"), QStringLiteral("2026-03-02T10:00:00.000")}},
        -1);
  add(4, QStringLiteral("OrderedProduct"), QStringLiteral("9"),
      QJsonObject{{QStringLiteral("id"), 9},
                  {QStringLiteral("transactionId"), QStringLiteral("12")},
                  {QStringLiteral("productId"), bigId},
                  {QStringLiteral("quantity"), 2},
                  {QStringLiteral("imageUrl"), QString()}});
  add(5, QStringLiteral("Customer"), QStringLiteral("3"),
      QJsonObject{{QStringLiteral("id"), 3}, {QStringLiteral("name"), QStringLiteral("Ann")}});
  changes.append(QJsonObject{{QStringLiteral("seq"), 6},
                             {QStringLiteral("tableName"), QStringLiteral("Product")},
                             {QStringLiteral("rowKey"), QString::number(bigId)},
                             {QStringLiteral("op"), QStringLiteral("delete")}});
  return QJsonDocument(QJsonObject{{QStringLiteral("changes"), changes},
                                   {QStringLiteral("rows"), rows},
                                   {QStringLiteral("clock"), QStringLiteral("2026-03-02T09:30:00.000")}})
      .toJson(QJsonDocument::Compact);
}

TEST(PushText, ReadsEveryBodyAsTheDocumentReadingDoes) {
  const QList<QByteArray> bodies{
      deviceBody(),
      bodyWith(kCells),
      // Ids and money at and past the 64-bit limits, and past a double's exact integers.
      bodyWith(R"("id":9223372036854775807,"price":-9223372036854775808,"stock":9007199254740993)"),
      bodyWith(R"("id":9223372036854775808,"price":18446744073709551616)"),
      bodyWith(R"("id":"9223372036854775807","productId":"-12","stock":"7")", R"("tableName":"OrderedProduct")",
               "OrderedProduct|1"),
      bodyWith(R"("id":"92233720368547758070","productId":"1x")", R"("tableName":"OrderedProduct")",
               "OrderedProduct|1"),
      // Fractions and exponents.
      bodyWith(R"("cost":0.1,"id":7,"price":1.5,"sold":-0,"stock":1.0)"),
      bodyWith(R"("cost":2.5e-308,"id":7,"price":1e2,"sold":-1e-5,"stock":1E+2)"),
      bodyWith(R"("id":1e2,"price":1e400)"),
      bodyWith(R"("id":7.0)"),
      bodyWith(R"("id":7,"price":1e18,"sold":-9.3e18,"stock":9.3e18)"),
      bodyWith(R"("id":7,"price":0.1e1,"sold":-0.0,"stock":123456789012345678901234567890)"),
      bodyWith(R"("id":7,"price":-9223372036854775808.0,"sold":9223372036854775807.0,"stock":4503599627370497.5)"),
      bodyWith(kCells, R"("tableName":"Product","rowKey":"7","delta1":2.0,"delta2":-1e1)"),
      R"({"changes":[{"seq":3.0,"tableName":"Product"},{"seq":1e1},{"seq":-0}],"rows":{}})",
      // Escapes and text past ASCII.
      bodyWith(R"("id":7,"name":"say \"hi\" \\ \/ \b\f\n\r\t")"),
      bodyWith(R"("id":7,"name":"\u00e9\u0628\ud83d\ude00 \u0000 end")"),
      bodyWith(R"("extra":"\ud83dx","id":7,"name":"\ud800","note":"\udc00x")"),
      bodyWith(R"("id":7,"name":"\\ud800")"),
      bodyWith("\"id\":7,\"name\":\"\xd9\x82\xd9\x87\xd9\x88\xd8\xa9 \xf0\x9f\x98\x80\""),
      bodyWith("\"id\":7,\"name\":\"\xc3\x28\""),
      bodyWith("\"id\":7,\"name\":\"\xc0\xaf\""),
      bodyWith("\"id\":7,\"name\":\"\xed\xa0\x80\""),
      bodyWith("\"id\":7,\"name\":\"tab\there\""),
      bodyWith(R"("id":7,"n\u0061me":"escaped name")"),
      // Repeated members: Qt keeps one of them.
      bodyWith(R"("id":7,"name":"first","name":"second")"),
      bodyWith(kCells, R"("tableName":"Product","rowKey":"7","op":"upsert","seq":2)"),
      bodyWith(kCells, R"("tableName":"Product","tableName":"Customer","rowKey":"7","op":"upsert")"),
      R"({"changes":[],"rows":{"Product|7":{"id":7},"Product|7":{"id":8}}})",
      R"({"changes":[{"seq":1}],"changes":[{"seq":2}],"rows":{}})",
      R"({"changes":[],"rows":{"Product|7":{"id":7}},"rows":{}})",
      R"({"changes":[],"rows":{},"clock":"2026-03-02T09:00:00.000","clock":"2026-03-02T10:30:00.000"})",
      // Members out of name order: Qt sorts them.
      bodyWith(R"("stock":3,"id":7,"name":"Cola")"),
      R"({"rows":{"Product|8":{"id":8},"Product|7":{"id":7}},"changes":[]})",
      // Nulls.
      bodyWith(R"("id":null,"name":null,"productId":null)"),
      bodyWith(kCells, R"("tableName":"Product","rowKey":"7","op":"upsert","delta1":null,"delta2":null)"),
      R"({"changes":[{"seq":null},{"seq":2,"tableName":null,"rowKey":null,"op":null}],"rows":{}})",
      R"({"changes":null,"rows":{}})",
      R"({"changes":[],"rows":null})",
      // Wrong types.
      R"({"changes":[{"seq":"1"},{"seq":1.5},{"seq":true},{"seq":2,"tableName":5,"rowKey":7.5,"op":false}],"rows":{}})",
      bodyWith(kCells, R"("tableName":"Product","rowKey":"7","delta1":"x","delta2":true)"),
      bodyWith(kCells, R"("tableName":"Product","rowKey":"7","delta1":1.5,"delta2":1e400)"),
      bodyWith(kCells, R"("tableName":"Product","rowKey":"7","delta1":9223372036854775808)"),
      bodyWith(R"("customerId":true,"id":"abc","productId":false,"transactionId":1.5)"),
      bodyWith(R"("id":true,"stock":false)"),
      R"({"changes":[5,"x",null,[1]],"rows":{"Product|7":5,"Product|8":"x","Product|9":[{"id":9}]}})",
      R"({"changes":{},"rows":{}})",
      R"({"changes":[],"rows":[]})",
      R"({"changes":[]})",
      R"({"rows":{}})",
      // Nested values: kept as their compact JSON text.
      bodyWith(R"("id":7,"meta":{"z":1,"a":[]},"tags":["a",{"b":1}])"),
      bodyWith(kCells, R"("tableName":["Product"],"rowKey":{"k":7},"op":"upsert","delta1":[1])"),
      R"({"changes":[],"rows":{},"clock":{"at":"2026-03-02T09:00:00.000"}})",
      // Tables and keys the host does not share or cannot split.
      R"({"changes":[],"rows":{"Nope|1":{"id":1},"Product":{"id":2},"Product|":{"id":4},"|3":{"id":3}}})",
      R"({"changes":[],"rows":{"Product|1":{},"Product|2":{"id":2,"name":"B"},"Product|3":{"id":3}}})",
      R"({"changes":[],"rows":{"Product|4":{"id":4,"name":"C","stock":1},"Product|5":{"id":5,"price":2,"stock":1},)"
      R"("Product|6":{"id":6,"price":2,"stock":1,"updatedAt":"x"},"Product|7":{"id":"7","price":2}}})",
      // The clock: equal below 2 s, shifted from there; no readable time.
      R"({"changes":[],"rows":{},"clock":"2026-03-02T10:29:59.500"})",
      R"({"changes":[],"rows":{},"clock":"2026-03-02T09:30:00.123456"})",
      R"({"changes":[],"rows":{},"clock":"yesterday"})",
      R"({"changes":[],"rows":{},"clock":12})",
      // Around the object: white space, other members, garbage, other documents.
      " \n\t{ \"changes\" : [ { \"seq\" : 1 , \"tableName\" : \"Product\" } ] ,\r\n \"rows\" : { } } \n",
      R"({"other":[1,{"x":null}],"changes":[],"rows":{},"more":"\ud800"})",
      R"({"changes":[],"rows":{}} x)",
      R"({"changes":[],"rows":{}}{})",
      "\xef\xbb\xbf{\"changes\":[],\"rows\":{}}",
      R"([{"changes":[],"rows":{}}])",
      "12",
      "\"text\"",
      "",
      "   ",
      "{}",
      R"({"changes":[],"rows":{},})",
      R"({"changes":[1,],"rows":{}})",
      R"({"changes":[01],"rows":{}})",
      R"({"changes":[],"rows":{"Product|7":{"id":+7}}})",
      R"({"changes":[],"rows":{"Product|7":{"id":.5}}})",
      R"({"changes":[],"rows":{"Product|7":{"id":7.}}})",
      R"({"changes":[],"rows":{"Product|7":{"id":TRUE}}})",
      R"({'changes':[],'rows':{}})",
  };
  for (const QByteArray& body : bodies) expectSameReading(body);
}

TEST(PushText, RefusesEveryCutOfABodyAsTheDocumentReadingDoes) {
  const QByteArray whole = deviceBody();
  for (qsizetype n = 0; n < whole.size(); ++n) expectSameReading(whole.left(n));
  expectSameReading(whole);
  // Every byte past ASCII cut in two as well.
  const QByteArray text = bodyWith("\"id\":7,\"name\":\"\xd9\x82\xf0\x9f\x98\x80\"");
  for (qsizetype n = 0; n < text.size(); ++n) expectSameReading(text.left(n) + "\"}}}");
}

}  // namespace
}  // namespace pos::test::push_text_cases
