// What the program writes to standard error: warnings and errors only, one
// line each with the time and the level, never a secret.

#include <gtest/gtest.h>

#include <QDateTime>
#include <cstdio>

#include "data/platform/log_sinks.h"

namespace pos {
namespace {

const QDateTime kWhen(QDate(2026, 12, 17), QTime(23, 41, 5, 42));

TEST(StandardErrorLog, OneLineWithTimeAndLevel) {
  EXPECT_EQ(formatLogLine(kWhen, LogLevel::warning, QStringLiteral("cash count: LAN sync failed")),
            QStringLiteral("2026-12-17 23:41:05.042 WARNING cash count: LAN sync failed"));
  EXPECT_EQ(formatLogLine(kWhen, LogLevel::error, QStringLiteral("print failed\nprinter offline\r\nretry")),
            QStringLiteral("2026-12-17 23:41:05.042 ERROR print failed | printer offline | retry"));
}

TEST(StandardErrorLog, SecretsAreMasked) {
  struct Case {
    const char* name;
    const char* message;
    const char* secret;  // must not appear
    const char* kept;    // must still appear
  };
  const Case cases[] = {
      {"bearer header", "LAN push 401: Authorization: Bearer eyJhbGciOi.abc-def_1", "eyJhbGciOi", "LAN push 401"},
      {"token in a URL", "CloudRest: GET https://x.test/v1/doc?key=AIzaSy123&alt=json: 500", "AIzaSy123", "alt=json"},
      {"refresh token in a form", "refresh_token=1//0gAbC&grant_type=refresh_token", "1//0gAbC", "grant_type"},
      {"password in JSON", R"({"email":"a@b.c","password":"Hunter2X"})", "Hunter2X", "a@b.c"},
      {"device token in JSON", R"({"deviceToken":"tok-998877","name":"PC"})", "tok-998877", "\"name\":\"PC\""},
      {"permit as a pair", "owner permit refused: permit=PRM-5566 expired", "PRM-5566", "expired"},
  };
  for (const Case& c : cases) {
    const QString line = formatLogLine(kWhen, LogLevel::error, QString::fromUtf8(c.message));
    EXPECT_FALSE(line.contains(QString::fromUtf8(c.secret))) << c.name << ": " << line.toStdString();
    EXPECT_TRUE(line.contains(QString::fromUtf8(c.kept))) << c.name << ": " << line.toStdString();
  }
}

TEST(StandardErrorLog, SinkWritesWarningsAndErrorsOnly) {
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  setLogSink(standardErrorLogSink(stream));
  writeLog(LogLevel::info, QStringLiteral("stock movement 7"));
  writeLog(LogLevel::warning, QStringLiteral("sync did not answer"));
  logError(QStringLiteral("receipt not printed"));
  setLogSink({});
  writeLog(LogLevel::error, QStringLiteral("after the sink was removed"));
  std::rewind(stream);
  QByteArray all;
  char buffer[512];
  while (const size_t n = std::fread(buffer, 1, sizeof buffer, stream)) all.append(buffer, qsizetype(n));
  std::fclose(stream);
  const QStringList lines = QString::fromUtf8(all).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2) << all.toStdString();
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" WARNING sync did not answer")));
  EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" ERROR receipt not printed")));
  EXPECT_TRUE(QDateTime::fromString(lines[0].left(23), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).isValid());
}

}  // namespace
}  // namespace pos
