// The host's pairing window with a clock the test moves: code rotation and
// its grace, the lock after five wrong attempts, one waiting request, the
// owner's minute, and the codes and payloads both sides compute.

#include "pairing_fixture.h"

#include <QTimer>

#include "lan/pairing.h"

namespace pos::test {
namespace {

using Reply = std::pair<int, QJsonObject>;

// Code ages follow side.clock, which moves only through advance(), while the owner's time to
// answer runs in real milliseconds.
class PairingWindowTest : public ::testing::Test {
 protected:
  // Also called again inside a test to get a fresh window. `side` stays, so the clock runs on and
  // paired devices remain.
  void SetUp() override {
    PairingWindowDeps deps;
    deps.records = side.records;
    deps.clock = side.clock;
    deps.random = std::make_shared<CountingRandom>();
    deps.fingerprint = [] { return QStringLiteral("fp"); };
    deps.answerMs = 300;
    window = std::make_unique<PairingWindow>(std::move(deps));
    window->openPairingWindow();
  }
  QFuture<Reply> ask(const QString& code, const QString& secret = {}, const QString& id = QStringLiteral("dev-1")) {
    QJsonObject body{{QStringLiteral("code"), code}, {QStringLiteral("deviceId"), id}};
    // Without a secret the key is left out of the body, as when a code is typed in by hand.
    if (!secret.isEmpty()) body.insert(QStringLiteral("secret"), secret);
    return window->pair(body, QStringLiteral("store-1"), QStringLiteral("Shop"), QStringLiteral("127.0.0.1"));
  }
  // Sends the code and approves the request the window then holds.
  Reply pairApproved(const QString& code, const QString& secret = {}) {
    auto future = ask(code, secret);
    // A refused attempt is answered at once and never waits for the owner, so its reply is passed
    // on as it is.
    if (future.isFinished()) return future.result();
    auto pending = window->pendingRequest();
    // Status 0 stands for an attempt that was neither answered nor left waiting; no test expects
    // it, so it shows up as a failure.
    if (!pending) return {0, {}};
    window->decidePairRequest(pending->number, true, false);
    return await(future);
  }
  void advance(int seconds) { side.clock->advanceMillis(qint64(seconds) * 1000); }
  // Gives a code that is sure to differ from the argument, even if that happens to be 000000.
  static QString wrong(const QString& code) { return code == QLatin1String("000000") ? "111111" : "000000"; }

  Installation side;
  std::unique_ptr<PairingWindow> window;
};

TEST_F(PairingWindowTest, ACodeIsGoodForItsThirtySecondsAndThirtyMoreAfterTheRotation) {
  struct Case {
    const char* name;
    int secondsAfterRotation;  // the code appeared 30 s before the rotation
    int status;
  };
  // Counted from the code's appearance, 30 + 29 = 59 s is still accepted and 30 + 30 = 60 s is
  // not, so the limit itself is already too late.
  const QList<Case> cases{
      {"just after the rotation", 1, 200},
      {"29 s after the rotation", 29, 200},
      {"60 s after it appeared", 30, 403},
      {"later still", 45, 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const QString shown = window->pairingCode();
    advance(30);
    // Called by hand, because moving the test's clock fires no timer.
    window->rotatePairingCode();
    advance(c.secondsAfterRotation);
    const Reply r = pairApproved(shown);
    EXPECT_EQ(r.first, c.status);
    if (c.status == 403) {
      EXPECT_EQ(r.second.value(QStringLiteral("error")).toString(), QStringLiteral("invalid_code"));
    }
  }
}

TEST_F(PairingWindowTest, ASuccessRetiresTheCodeTheSecretAndThePreviousOnes) {
  const QString oldCode = window->pairingCode();
  const QString oldSecret = window->pairingSecret();
  // After this there is a current and a previous pair. The clock has not moved, so the old code is
  // still within its grace and only the success can retire it.
  window->rotatePairingCode();
  const QString code = window->pairingCode();
  const QString secret = window->pairingSecret();
  // The right secret pairs whatever the code says.
  ASSERT_EQ(pairApproved(wrong(code), secret).first, 200);
  // Four attempts stay below the lock at five, so each must give 403 and none 429. A secret is
  // sent with a wrong code, so the code cannot be what decides.
  for (const auto& [c, s] :
       QList<std::pair<QString, QString>>{{code, {}}, {wrong(code), secret}, {oldCode, {}}, {wrong(code), oldSecret}}) {
    const Reply r = await(ask(c, s));
    EXPECT_EQ(r.first, 403);
    EXPECT_EQ(r.second.value(QStringLiteral("error")).toString(), QStringLiteral("invalid_code"));
  }
  // Only the approved attempt left a device behind.
  EXPECT_EQ(side.records->loadPairedDevices().size(), 1);
}

TEST_F(PairingWindowTest, FiveWrongAttemptsLockUntilTheWindowOpensAgain) {
  const QString code = window->pairingCode();
  // Four wrong codes get the ordinary refusal. The fifth is the one that locks, and it already
  // gets 429 itself.
  for (int i = 1; i <= 4; ++i) {
    const Reply r = await(ask(wrong(code)));
    EXPECT_EQ(r.first, 403) << i;
    EXPECT_EQ(r.second.value(QStringLiteral("error")).toString(), QStringLiteral("invalid_code"));
  }
  EXPECT_EQ(await(ask(wrong(code))).first, 429);
  EXPECT_TRUE(window->isLocked());
  // The right code is refused as well while the lock holds, and no request reaches the owner.
  const Reply locked = await(ask(code));
  EXPECT_EQ(locked.first, 429);
  EXPECT_EQ(locked.second.value(QStringLiteral("error")).toString(), QStringLiteral("too_many_attempts"));
  EXPECT_FALSE(window->pendingRequest());

  // Opening again clears the count and the lock. The code is read anew from the window, not taken
  // from the variable above.
  window->openPairingWindow();
  EXPECT_EQ(window->wrongCodeCount(), 0);
  EXPECT_EQ(pairApproved(window->pairingCode()).first, 200);
}

TEST_F(PairingWindowTest, ARightCodeWhileARequestWaitsIsBusyAndNotCounted) {
  const QString code = window->pairingCode();
  // Left undecided on purpose, so the window is occupied when dev-2 asks with the same valid code.
  auto first = ask(code);
  ASSERT_TRUE(window->pendingRequest());
  const Reply busy = await(ask(code, {}, QStringLiteral("dev-2")));
  EXPECT_EQ(busy.first, 409);
  EXPECT_EQ(busy.second.value(QStringLiteral("error")).toString(), QStringLiteral("busy"));
  EXPECT_EQ(window->wrongCodeCount(), 0);
  // The busy reply did not disturb the first request: it can still be approved and gets its 200.
  window->decidePairRequest(window->pendingRequest()->number, true, false);
  EXPECT_EQ(await(first).first, 200);
}

TEST_F(PairingWindowTest, SilenceIsARefusalAndALateAnswerChangesNothing) {
  auto waiting = ask(window->pairingCode());
  // The number is taken while the request waits, since pendingRequest() is empty once the time has
  // run out.
  const int number = window->pendingRequest()->number;
  const Reply r = await(waiting);  // the owner's time (300 ms here) runs out
  EXPECT_EQ(r.first, 403);
  EXPECT_EQ(r.second.value(QStringLiteral("error")).toString(), QStringLiteral("rejected"));
  EXPECT_FALSE(window->pendingRequest());
  // No request with this number waits any more, so the approval finds nothing to act on and no
  // device is stored.
  window->decidePairRequest(number, true, false);
  EXPECT_TRUE(side.records->loadPairedDevices().isEmpty());
}

TEST_F(PairingWindowTest, ClosingRefusesTheWaitingRequestAndLaterAttempts) {
  const QString code = window->pairingCode();
  auto waiting = ask(code);
  // Closing answers the open request at once with a refusal, so the device is not left waiting for
  // the owner.
  window->closePairingWindow();
  EXPECT_EQ(await(waiting).first, 403);
  const Reply closed = await(ask(code));
  EXPECT_EQ(closed.first, 403);
  EXPECT_EQ(closed.second.value(QStringLiteral("error")).toString(), QStringLiteral("pairing_closed"));
  // A missing device id gives 400 even though the window is closed, so the body is checked before
  // the window's state.
  EXPECT_EQ(await(ask(code, {}, QString())).first, 400);
}

TEST(PairingCodes, VerificationCodeShape) {
  EXPECT_EQ(verificationCode(QString()), QString());
  for (const QString& fp : {QStringLiteral("a"), suiteIdentity().fingerprint(), QString(43, QLatin1Char('Z')),
                            QStringLiteral("0123456789-_")}) {
    const QString v = verificationCode(fp);
    ASSERT_EQ(v.size(), 9) << v.toStdString();
    EXPECT_EQ(v.at(4), QLatin1Char('-'));
    for (const QChar c : v.left(4) + v.mid(5)) {
      EXPECT_TRUE((c >= u'A' && c <= u'Z') || (c >= u'2' && c <= u'9')) << v.toStdString();
      EXPECT_FALSE(c == u'I' || c == u'O' || c == u'0' || c == u'1') << v.toStdString();
    }
    // The same fingerprint has to give the same code each time, as both sides compute it
    // separately and people compare the two.
    EXPECT_EQ(verificationCode(fp), v);
  }
  EXPECT_NE(verificationCode(QStringLiteral("a")), verificationCode(QStringLiteral("b")));
}

TEST(PairingCodes, QrPayloadIsExactAndOnlyOursIsRead) {
  const QString text =
      buildQrLinkPayload(QStringLiteral("012345"), QStringLiteral("fp"),
                         {QStringLiteral("192.168.1.5"), QStringLiteral("10.0.0.2")}, 47321, QStringLiteral("ab"));
  // Compared as text, so the order of the keys counts too. The code is a string, which keeps the
  // leading zero of 012345.
  EXPECT_EQ(text,
            QStringLiteral(
                R"({"t":"wexa-link","v":2,"h":["192.168.1.5","10.0.0.2"],"p":47321,"c":"012345","s":"ab","f":"fp"})"));
  // An empty secret or fingerprint drops its key, `s` or `f`, while an empty address list stays as
  // [].
  EXPECT_EQ(buildQrLinkPayload(QStringLiteral("1"), {}, {}, 47321, {}),
            QStringLiteral(R"({"t":"wexa-link","v":2,"h":[],"p":47321,"c":"1"})"));
  const auto read = parseQrLinkPayload(text);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, (QrLinkPayload{{QStringLiteral("192.168.1.5"), QStringLiteral("10.0.0.2")},
                                  47321,
                                  QStringLiteral("012345"),
                                  QStringLiteral("ab"),
                                  QStringLiteral("fp")}));
  struct Case {
    const char* name;
    const char* text;
  };
  // Each entry must be turned down as a whole: the parser returns nothing rather than a payload
  // with gaps. A port given as text is not converted, and a list holding only an empty address
  // counts as having none.
  const QList<Case> ignored{
      {"another t", R"({"t":"other","h":["1.2.3.4"],"p":1,"c":"1"})"},
      {"p as text", R"({"t":"wexa-link","h":["1.2.3.4"],"p":"47321","c":"1"})"},
      {"empty c", R"({"t":"wexa-link","h":["1.2.3.4"],"p":47321,"c":""})"},
      {"no address", R"({"t":"wexa-link","h":[""],"p":47321,"c":"1"})"},
      {"h not a list", R"({"t":"wexa-link","h":"1.2.3.4","p":47321,"c":"1"})"},
      {"not JSON", "wexa-link"},
  };
  for (const Case& c : ignored) EXPECT_FALSE(parseQrLinkPayload(QString::fromUtf8(c.text))) << c.name;
}

}  // namespace
}  // namespace pos::test
