// Runs the loopback cloud stand-in until stopped, for trying the program
// against it: writes the matching cloud options file, then logs every request.
// The server stamps commits with the computer's clock, so the rows the program
// writes carry today's date; --fixed-clock keeps the tests' fixed 2024 clock.
// --refuse TEXT makes it refuse for good every write whose body holds TEXT
// (e.g. "/Supplier/"), to see how the program lives with such a change.
// Like the hosted project it refuses a query without its declared index and
// another store's documents (stand_in/stand_in_project.h).
//   cloud_stand_in [--fixed-clock] [--refuse TEXT] <cloud_options.json to write> [account e-mail] [password]
// Lines on its standard input switch faults on for the next requests:
//   delay <ms> [times] [path part]    stall [times] [path part]
//   drop [times] [path part]          dropafter [times] [path part]
//   status <code> [times] [path part] abort [times]     clear
// and "count <collection>" prints how many documents it holds, with their ids
// (to check that each sale reached it once).

#include "cloud_rest/stand_in/cloud_stand_in.h"

#include <unistd.h>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstdio>

#include "cloud/in_process_cloud_auth.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments();
  const bool fixedClock = args.removeAll(QStringLiteral("--fixed-clock")) > 0;
  QStringList refused;
  for (qsizetype i = args.indexOf(QStringLiteral("--refuse")); i >= 0 && i + 1 < args.size();
       i = args.indexOf(QStringLiteral("--refuse"))) {
    refused << args.at(i + 1);
    args.remove(i, 2);
  }
  if (args.size() < 2) {
    std::fprintf(stderr,
                 "usage: cloud_stand_in [--fixed-clock] [--refuse TEXT] <cloud_options.json> [email] [password]\n");
    return 2;
  }
  pos::test::CloudStandIn standIn;
  if (!fixedClock) standIn.server().followSystemClock();
  for (const QString& text : refused) standIn.refuseBodiesWith(text.toUtf8());
  if (args.size() >= 4) {
    pos::InProcessCloudAuth seeder(std::shared_ptr<pos::InProcessAuthBackend>(&standIn.auth(), [](auto*) {}));
    standIn.onServerThread([&] { seeder.createAccount(args[2], args[3]); });
  }
  pos::CloudOptions options = standIn.options();
  options.pollIntervalMs = 5000;
  QFile file(args[1]);
  if (!file.open(QIODevice::WriteOnly)) return 1;
  file.write(QJsonDocument(options.toJson()).toJson());
  file.close();
  std::printf("stand-in on %s\n", qPrintable(standIn.baseUrl()));
  std::fflush(stdout);
  int shown = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    const QStringList requests = standIn.requests();
    for (; shown < requests.size(); ++shown) std::printf("%s\n", qPrintable(requests[shown].section('?', 0, 0)));
    std::fflush(stdout);
  });
  timer.start(200);

  // Each line is taken as it arrives: the bytes are read from the descriptor
  // itself, so lines written at once are all applied now (stdio's buffer
  // would keep the later ones until more input came).
  auto apply = [&](const QByteArray& line) {
    const QStringList w = QString::fromLocal8Bit(line).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (w.isEmpty()) return;
    auto number = [&](int at, int fallback) { return w.size() > at ? w[at].toInt() : fallback; };
    auto text = [&](int at) { return w.size() > at ? w[at] : QString(); };
    const QString& c = w[0];
    if (c == QLatin1String("delay"))
      standIn.delayNext(number(1, 300), number(2, 1), text(3));
    else if (c == QLatin1String("stall"))
      standIn.stallNext(number(1, 1), text(2));
    else if (c == QLatin1String("drop") || c == QLatin1String("dropafter"))
      standIn.dropNext(number(1, 1), c == QLatin1String("dropafter"), text(2));
    else if (c == QLatin1String("status"))
      standIn.failNext(number(1, 500), number(2, 1), text(3));
    else if (c == QLatin1String("abort"))
      standIn.abortNextCommits(number(1, 1));
    else if (c == QLatin1String("clear"))
      standIn.clearSwitches();
    else if (c == QLatin1String("count")) {
      QStringList ids;
      standIn.onServerThread([&] {
        for (const auto& doc : standIn.server().documents(text(1))) ids << doc.ref.id;
      });
      std::printf("count %s %lld: %s\n", qPrintable(text(1)), static_cast<long long>(ids.size()),
                  qPrintable(ids.join(QLatin1Char(' '))));
      std::fflush(stdout);
      return;
    } else
      std::fprintf(stderr, "unknown switch: %s\n", qPrintable(c));
    std::printf("switch: %s\n", qPrintable(w.join(QLatin1Char(' '))));
    std::fflush(stdout);
  };
  QByteArray pending;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char bytes[4096];
    const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (n < 0 && errno == EINTR) return;
    if (n > 0) pending.append(bytes, n);
    for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
      apply(pending.left(end));
      pending.remove(0, end + 1);
    }
    if (n <= 0) {  // end of input: a last line without its newline still counts
      input.setEnabled(false);
      apply(pending);
      pending.clear();
    }
  });
  return app.exec();
}
