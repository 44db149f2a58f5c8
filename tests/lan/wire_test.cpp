// The host's answers on the wire, request by request, over TLS on 127.0.0.1.

#include "lan_fixture.h"

#include <QCryptographicHash>

#include "data/row_keys.h"

namespace pos::test {
namespace {

// Gives each test a running host with fake services and one registered device, so requests can be
// sent at once and the fakes show what got through.
class WireTest : public HostFixture {
 protected:
  // The base set-up comes first because the host and the device are built on it. A test that needs
  // another host calls makeHost and startHosting again.
  void SetUp() override {
    HostFixture::SetUp();
    makeHost(fakes.all());
    addDevice(QStringLiteral("phone-1"), kToken, kStore);
    startHosting();
  }
};

TEST_F(WireTest, InfoWithoutAStoreNamesTheBoundPort) {
  host->stop();
  hostSide.prefs->setString(LanClient::kDeletedTokensKey,
                            QStringLiteral(R"([{"h":"x","at":"2026-03-01T10:00:00.000"}])"));
  ASSERT_TRUE(await(host->startDeletedStoreOnly()).isSuccess());
  // The last argument leaves the token out: /api/info answers without authorization.
  const RawReply r = raw("GET", "/api/info", {}, {}, false);
  EXPECT_EQ(r.status, 200);
  const QJsonObject info = r.json();
  EXPECT_EQ(info.value(QStringLiteral("app")), QJsonValue(QStringLiteral("wexa")));
  EXPECT_EQ(info.value(QStringLiteral("v")), QJsonValue(2));
  // Without a store the id is an empty string while the name is null, so a reader has to handle
  // both forms.
  EXPECT_EQ(info.value(QStringLiteral("storeId")), QJsonValue(QString()));
  EXPECT_TRUE(info.value(QStringLiteral("storeName")).isNull());
  EXPECT_EQ(info.value(QStringLiteral("port")), QJsonValue(int(port)));
}

// Runs a table of requests against one host, in order. The fakes keep recording through the whole
// table, so the counts checked at the end depend on which rows are in it.
TEST_F(WireTest, StatusOfEachRequest) {
  // The padding alone is 66560 characters, past 64 KiB, while "changes" and "rows" are present so
  // that the body still has the form of a push.
  const QByteArray body65k = QJsonDocument(QJsonObject{{QStringLiteral("changes"), QJsonArray()},
                                                       {QStringLiteral("rows"), QJsonObject()},
                                                       {QStringLiteral("pad"), QString(65 * 1024, QLatin1Char('x'))}})
                                 .toJson(QJsonDocument::Compact);
  // Two lists on either side of the limit: the loop runs to 501, and the last hash goes only into
  // the longer one.
  QJsonArray hashes500, hashes501;
  for (int i = 0; i < 501; ++i) {
    const QString h = QString::number(i);
    if (i < 500) hashes500.append(h);
    hashes501.append(h);
  }
  QJsonArray events150;
  for (int i = 0; i < 150; ++i) events150.append(QJsonObject{{QStringLiteral("action"), QStringLiteral("login")}});
  auto json = [](const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); };

  // The token flag says whether the registered device's token is sent. An empty error means that
  // only the status is compared.
  struct Case {
    const char* name;
    QByteArray method, target;
    QList<QByteArray> headers;
    QByteArray body;
    bool token;
    int status;
    QString error;
  };
  // The smallest push that is accepted: both keys must be there, though both may be empty, and the
  // row "push without rows" shows the refusal when one is missing.
  const QByteArray pushBody =
      json({{QStringLiteral("changes"), QJsonArray()}, {QStringLiteral("rows"), QJsonObject()}});
  // The host speaks sync 1. A device sending 2 is told to update the computer, one sending 0 to
  // update the phone, and a missing or unreadable header passes. Only the pull and push rows are
  // held to this; snapshot and log accept a 2. HEAD has no error to compare because its reply
  // carries no body.
  const QList<Case> cases{
      {"no authorization", "GET", "/api/snapshot", {}, {}, false, 401, QStringLiteral("unauthorized")},
      {"lower-case bearer",
       "GET",
       "/api/snapshot",
       {"authorization: bearer " + kToken.toUtf8()},
       {},
       false,
       401,
       QStringLiteral("unauthorized")},
      {"unknown token",
       "GET",
       "/api/snapshot",
       {"authorization: Bearer nope"},
       {},
       false,
       401,
       QStringLiteral("unauthorized")},
      {"valid token", "GET", "/api/snapshot", {}, {}, true, 200, {}},
      {"HEAD", "HEAD", "/api/info", {}, {}, false, 404, {}},
      {"trailing slash", "GET", "/api/info/", {}, {}, false, 404, QStringLiteral("not_found")},
      {"other case", "GET", "/API/info", {}, {}, false, 404, QStringLiteral("not_found")},
      {"wrong method", "POST", "/api/info", {}, {}, false, 404, QStringLiteral("not_found")},
      {"pull sync 2", "GET", "/api/sync/pull", {"X-Vyk-Sync: 2"}, {}, true, 426, QStringLiteral("update_computer")},
      {"pull sync 0", "GET", "/api/sync/pull", {"X-Vyk-Sync: 0"}, {}, true, 426, QStringLiteral("update_phone")},
      {"push sync 2",
       "POST",
       "/api/sync/push",
       {"X-Vyk-Sync: 2"},
       pushBody,
       true,
       426,
       QStringLiteral("update_computer")},
      {"pull without sync header", "GET", "/api/sync/pull", {}, {}, true, 200, {}},
      {"pull sync unreadable", "GET", "/api/sync/pull", {"X-Vyk-Sync: abc"}, {}, true, 200, {}},
      {"snapshot ignores sync", "GET", "/api/snapshot", {"X-Vyk-Sync: 2"}, {}, true, 200, {}},
      {"log ignores sync",
       "POST",
       "/api/log",
       {"X-Vyk-Sync: 2"},
       json({{QStringLiteral("events"), QJsonArray()}}),
       true,
       200,
       {}},
      {"push of 65 KiB", "POST", "/api/sync/push", {}, body65k, true, 200, {}},
      {"log of 65 KiB", "POST", "/api/log", {}, body65k, true, 400, QStringLiteral("bad_request")},
      {"push without rows",
       "POST",
       "/api/sync/push",
       {},
       json({{QStringLiteral("changes"), QJsonArray()}}),
       true,
       400,
       QStringLiteral("bad_request")},
      {"push not JSON", "POST", "/api/sync/push", {}, "{oops", true, 400, QStringLiteral("bad_request")},
      {"push not UTF-8",
       "POST",
       "/api/sync/push",
       {},
       "{\"changes\":[],\"rows\":{},\"x\":\"\xff\"}",
       true,
       400,
       QStringLiteral("bad_request")},
      {"log of 150 events", "POST", "/api/log", {}, json({{QStringLiteral("events"), events150}}), true, 200, {}},
      {"log without events", "POST", "/api/log", {}, json({}), true, 400, QStringLiteral("bad_request")},
      {"500 hashes", "POST", "/api/images/missing", {}, json({{QStringLiteral("hashes"), hashes500}}), true, 200, {}},
      {"501 hashes",
       "POST",
       "/api/images/missing",
       {},
       json({{QStringLiteral("hashes"), hashes501}}),
       true,
       400,
       QStringLiteral("bad_request")},
      {"invoice without time",
       "POST",
       "/api/invoice-number",
       {},
       json({{QStringLiteral("at"), QStringLiteral("x")}}),
       true,
       400,
       QStringLiteral("bad_request")},
      {"device code", "POST", "/api/device-code", {}, "anything", true, 200, {}},
      {"permit without password",
       "POST",
       "/api/owner-permit",
       {},
       json({{QStringLiteral("userId"), QStringLiteral("u")}}),
       true,
       400,
       QStringLiteral("bad_request")},
  };
  for (const Case& c : cases) {
    // Names the table row in a failure message, since every row fails on the same lines below.
    SCOPED_TRACE(c.name);
    const RawReply r = raw(c.method, c.target, c.headers, c.body, c.token);
    EXPECT_EQ(r.status, c.status);
    if (!c.error.isEmpty()) {
      EXPECT_EQ(r.error(), c.error);
    }
    // Whichever side is outdated, the refusal also carries the host's own sync number and program
    // version.
    if (c.status == 426) {
      EXPECT_EQ(r.json().value(QStringLiteral("sync")), QJsonValue(1));
      EXPECT_EQ(r.json().value(QStringLiteral("app")), QJsonValue(QStringLiteral("2.0.0")));
    }
  }
  // The 150 events were all counted though the recorder kept 100.
  const RawReply log = raw("POST", "/api/log", {}, json({{QStringLiteral("events"), events150}}));
  EXPECT_EQ(log.json().value(QStringLiteral("received")), QJsonValue(150));
  // Only requests that passed the gate reached the sync service.
  EXPECT_EQ(fakes.sync->pushes.size(), 1);
  // The two pulls are the one without a sync header and the one with "abc"; those with 2 and 0
  // were stopped earlier. In the same way the push of 65 KiB is the single one recorded, as the
  // others were refused for their version or their form.
  EXPECT_EQ(fakes.sync->pulls.size(), 2);
}

// Both targets declare 99999999 bytes and send none of them.
TEST_F(WireTest, DeclaredLengthOverTheLimitIsAnsweredBeforeTheBody) {
  // Only the head is sent: the reply must come without waiting for the body.
  for (const QByteArray& target : {QByteArray("/api/log"), QByteArray("/api/image?h=" + QByteArray(40, 'a'))}) {
    SCOPED_TRACE(target.constData());
    // The head carries a valid token, so the refusal comes from the declared length and not from
    // missing authorization.
    const QByteArray head =
        "POST " + target + " HTTP/1.1\r\nHost: x\r\n" + auth() + "\r\nContent-Length: 99999999\r\n\r\n";
    const RawReply r = rawRequest(port, head);
    // The same excess gets a different status by route: 400 for the log, 413 for an image.
    EXPECT_EQ(r.status, target == "/api/log" ? 400 : 413);
  }
  // The log service was not called, so the refusal came before any handling of the events.
  EXPECT_EQ(fakes.log->calls, 0);
}

// Uploads are addressed by the SHA-1 of their bytes, and the cases try the size limits and the
// match between hash and content.
TEST_F(WireTest, ImageUpload) {
  // 3 * 1024 * 1024 = 3145728 bytes is the largest image accepted, and the next array is one byte
  // longer.
  const QByteArray exact(3145728, 'j');
  const QByteArray over(3145729, 'j');
  // toHex gives lower-case digits, the only form the host accepts here.
  auto sha1 = [](const QByteArray& b) { return QCryptographicHash::hash(b, QCryptographicHash::Sha1).toHex(); };
  struct Case {
    const char* name;
    QByteArray hash, body;
    int status;
    QString error;
  };
  // The empty body and the one that is too long both come with their correct hash, so they are
  // refused for their size alone; an empty image also counts as too_large. The upper-case hash is
  // that of the right bytes and is still refused.
  const QList<Case> cases{
      {"empty", sha1(""), "", 413, QStringLiteral("too_large")},
      {"upper-case hash", sha1("jpeg").toUpper(), "jpeg", 400, QStringLiteral("bad_image")},
      {"hash of other bytes", sha1("other"), "jpeg", 400, QStringLiteral("bad_image")},
      {"3 MiB", sha1(exact), exact, 200, {}},
      {"one byte more", sha1(over), over, 413, QStringLiteral("too_large")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RawReply r = raw("POST", "/api/image?h=" + c.hash, {"Content-Type: image/jpeg"}, c.body);
    EXPECT_EQ(r.status, c.status);
    if (!c.error.isEmpty()) {
      EXPECT_EQ(r.error(), c.error);
    }
  }
  // Exactly one key is left: a refused upload stores nothing, and the accepted one is filed under
  // its lower-case hash.
  EXPECT_EQ(fakes.images->stored.keys(), QStringList{QString::fromLatin1(sha1(exact))});
  const RawReply back = raw("GET", "/api/image?h=" + sha1(exact));
  EXPECT_EQ(back.status, 200);
  EXPECT_EQ(back.body.size(), exact.size());
  // A hash that is not stored has its own error, distinct from the not_found of an unknown path.
  EXPECT_EQ(raw("GET", "/api/image?h=" + sha1("none")).error(), QStringLiteral("image_not_found"));
}

TEST_F(WireTest, PullQueryIsReadAndClamped) {
  // Each row holds the target, then the since and limit expected at the service. A limit of 0 is
  // raised to 1, 99999 is lowered to 2000 and a missing one becomes 500; a since that is missing
  // or unreadable becomes 0.
  const QList<std::tuple<QByteArray, qint64, int>> cases{
      {"/api/sync/pull?since=7&limit=0", 7, 1},
      {"/api/sync/pull?limit=99999", 0, 2000},
      {"/api/sync/pull?since=abc", 0, 500},
  };
  for (const auto& [target, since, limit] : cases) {
    SCOPED_TRACE(target.constData());
    EXPECT_EQ(raw("GET", target).status, 200);
    // The guard comes first because last() must not be called on an empty list.
    ASSERT_FALSE(fakes.sync->pulls.isEmpty());
    EXPECT_EQ(fakes.sync->pulls.last(), std::make_pair(since, limit));
  }
}

// A push carries the device's clock, and the host works out a correction from it. Differences
// under two seconds are left alone; from exactly 2000 ms on, the rows' times move by the whole
// difference.
TEST_F(WireTest, PushedRowsFollowTheHostClockFromTwoSecondsOn) {
  // Read once, so that each device clock below is an offset from the same moment.
  const QDateTime hostNow = hostSide.clock->nowLocal();
  // The pushed rows' times as the host will store them.
  auto pushWithClockOffset = [&](qint64 deviceBehindMs) {
    // One row has an updatedAt to shift and the other has none, which shows that the correction
    // does not add the field.
    const QJsonObject rows{{QStringLiteral("Product|1"),
                            QJsonObject{{QStringLiteral("updatedAt"), QStringLiteral("2026-03-02T09:00:00.000")}}},
                           {QStringLiteral("Product|2"), QJsonObject{{QStringLiteral("name"), QStringLiteral("x")}}}};
    const QJsonObject body{{QStringLiteral("changes"), QJsonArray{QJsonObject{}}},
                           {QStringLiteral("rows"), rows},
                           {QStringLiteral("clock"), timestampText(hostNow.addMSecs(-deviceBehindMs))}};
    EXPECT_EQ(raw("POST", "/api/sync/push", {}, QJsonDocument(body).toJson()).status, 200);
    // The newest push is the one just sent. The reference is only used within this call, because a
    // later push may move the list's elements.
    const PushRequest& request = fakes.sync->pushes.last().request;
    QHash<QString, RowMap> out;
    for (auto it = request.rows.constBegin(); it != request.rows.constEnd(); ++it) {
      RowMap row = it->values;
      // The request holds the rows as sent with the shift, in microseconds, beside them. The shift
      // is applied here to get the final time, and rows without the field are passed over.
      if (row.contains(QStringLiteral("updatedAt")))
        row.insert(QStringLiteral("updatedAt"),
                   shiftedTimestampText(row.value(QStringLiteral("updatedAt")).toString(), request.clockShiftUs));
      out.insert(it.key(), row);
    }
    return out;
  };
  auto updatedAt = [](const QHash<QString, RowMap>& rows) {
    return rows.value(QStringLiteral("Product|1")).value(QStringLiteral("updatedAt"));
  };
  // 1900 ms behind and 1999 ms ahead both stay under the threshold, so the time comes back
  // unchanged.
  EXPECT_EQ(updatedAt(pushWithClockOffset(1900)), QVariant(QStringLiteral("2026-03-02T09:00:00.000")));
  EXPECT_EQ(updatedAt(pushWithClockOffset(-1999)), QVariant(QStringLiteral("2026-03-02T09:00:00.000")));
  const auto shifted = pushWithClockOffset(2000);
  // The device is 2000 ms behind, so its 09:00:00 is moved forward to 09:00:02 on the host's
  // clock.
  EXPECT_EQ(updatedAt(shifted), QVariant(QStringLiteral("2026-03-02T09:00:02.000")));
  EXPECT_EQ(shifted.value(QStringLiteral("Product|2")).value(QStringLiteral("name")), QVariant(QStringLiteral("x")));
  // A negative offset means a device that is ahead: 3500 ms are taken off 09:00:00, which gives
  // 08:59:56.500.
  EXPECT_EQ(updatedAt(pushWithClockOffset(-3500)), QVariant(QStringLiteral("2026-03-02T08:59:56.500")));
}

TEST_F(WireTest, AThrowingHandlerAnswers500AndTheHostGoesOn) {
  fakes.snapshot->fail = true;
  const RawReply r = raw("GET", "/api/snapshot");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.error(), QStringLiteral("server_error"));
  // The fake has to stop failing before the second request, whose 200 then shows that the
  // exception ended one request and not the host.
  fakes.snapshot->fail = false;
  EXPECT_EQ(raw("GET", "/api/snapshot").status, 200);
}

TEST_F(WireTest, OwnerPermitAttemptsAreLimitedPerDevice) {
  auto ask = [&](const char* password) {
    return raw("POST", "/api/owner-permit", {},
               QJsonDocument(QJsonObject{{QStringLiteral("userId"), QStringLiteral("owner")},
                                         {QStringLiteral("password"), QString::fromLatin1(password)}})
                   .toJson());
  };
  // A correct password gives a permit of 64 characters, and this attempt does not shorten the run
  // of five wrong ones that follows.
  EXPECT_EQ(ask("secret").json().value(QStringLiteral("permit")).toString().size(), 64);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ask("wrong").error(), QStringLiteral("invalid_password"));
  // After five wrong passwords even the right one is refused, so a device cannot go on trying.
  EXPECT_EQ(ask("secret").status, 429);  // refused before the body is read
}

TEST_F(WireTest, UnregisteredServicesAnswerNotFound) {
  // Replaces the host made in SetUp by one with no services at all, which has to be started again
  // before it answers.
  makeHost(LanHostServices{});
  startHosting();
  for (const QByteArray& target : {QByteArray("/api/snapshot"), QByteArray("/api/sync/pull")})
    EXPECT_EQ(raw("GET", target).error(), QStringLiteral("not_found")) << target.constData();
  // The info route needs none of the services, so it still answers.
  EXPECT_EQ(raw("GET", "/api/info", {}, {}, false).status, 200);
}

}  // namespace
}  // namespace pos::test
