/*
 * Passes log messages to one process-wide sink and formats them as single masked lines. writeLog
 * hands the level and raw message to whatever setLogSink stored; masking happens only when a sink
 * calls formatLogLine, as the one from standardErrorLogSink does. One mutex guards both the sink's
 * replacement and its calls, so messages reach it one at a time.
 */
#include "data/platform/log.h"

#include <QRegularExpression>
#include <mutex>

#include "data/platform/log_sinks.h"

namespace pos {
namespace {
// One per process: the program's log sink.
std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}
LogSink& sinkSlot() {
  static LogSink s;
  return s;
}

QString levelName(LogLevel level) {
  switch (level) {
    case LogLevel::info: return QStringLiteral("INFO");
    case LogLevel::warning: return QStringLiteral("WARNING");
    case LogLevel::error: return QStringLiteral("ERROR");
  }
  return {};
}

// The cloud and LAN layers mask their own secrets; this is the last net for a
// text that was logged from elsewhere.
QString maskSecrets(QString text) {
  // Keeps the scheme word: "Bearer abc123" becomes "Bearer ***".
  static const QRegularExpression bearer(QStringLiteral(R"(\b(Bearer|Basic|Firebase)\s+[A-Za-z0-9._~+/=\-]+)"),
                                         QRegularExpression::CaseInsensitiveOption);
  text.replace(bearer, QStringLiteral("\\1 ***"));
  // The value ends at &, a space, a quote, a comma or a semicolon: "?key=abc&page=2" becomes
  // "?key=***&page=2".
  static const QRegularExpression pairs(
      QStringLiteral(R"(((?:[?&]|\b)(?:key|token|api_key|apikey|password|secret|refresh_token|id_token|access_token|)"
                     R"(permit|pin)\s*[=:]\s*)[^&\s",;]+)"),
      QRegularExpression::CaseInsensitiveOption);
  text.replace(pairs, QStringLiteral("\\1***"));
  static const QRegularExpression json(
      QStringLiteral(R"a(("(?:[A-Za-z_]*(?:[Tt]oken|[Pp]assword|[Ss]ecret|[Pp]ermit|[Kk]ey))"\s*:\s*")[^"]*")a"));
  // The match took the closing quote, so it is put back here.
  text.replace(json, QStringLiteral("\\1***\""));
  return text;
}
}  // namespace

void writeLog(LogLevel level, const QString& message) {
  // Held while the sink runs, and not recursive: a sink that calls writeLog or setLogSink would
  // deadlock.
  std::lock_guard lock(sinkMutex());
  if (sinkSlot()) sinkSlot()(level, message);
}

void logError(const QString& message) { writeLog(LogLevel::error, message); }

void setLogSink(LogSink sink) {
  std::lock_guard lock(sinkMutex());
  sinkSlot() = std::move(sink);
}

QString formatLogLine(const QDateTime& when, LogLevel level, const QString& message) {
  QString oneLine = message;
  // The pair goes first; otherwise one Windows line break would become two separators.
  oneLine.replace(QStringLiteral("\r\n"), QStringLiteral(" | "));
  oneLine.replace(QLatin1Char('\n'), QStringLiteral(" | "));
  oneLine.replace(QLatin1Char('\r'), QStringLiteral(" | "));
  return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QLatin1Char(' ') + levelName(level) +
         QLatin1Char(' ') + maskSecrets(oneLine);
}

LogSink standardErrorLogSink(std::FILE* stream) {
  return [stream](LogLevel level, const QString& message) {
    if (level == LogLevel::info) return;
    const QByteArray line = (formatLogLine(QDateTime::currentDateTime(), level, message) + QLatin1Char('\n')).toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stream);
    std::fflush(stream);
  };
}

}  // namespace pos
