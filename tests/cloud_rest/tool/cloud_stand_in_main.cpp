// Runs the loopback cloud stand-in until stopped, for trying the program
// against it: writes the matching cloud options file, then logs every request.
// The server stamps commits with the computer's clock, so the rows the program
// writes carry today's date; --fixed-clock keeps the tests' fixed 2024 clock.
// --refuse TEXT makes it refuse for good every write whose body holds TEXT
// (e.g. "/Supplier/"), to see how the program lives with such a change.
//   cloud_stand_in [--fixed-clock] [--refuse TEXT] <cloud_options.json to write> [account e-mail] [password]

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QTimer>
#include <cstdio>

#include "cloud/in_process_cloud_auth.h"
#include "cloud_rest/stand_in/cloud_stand_in.h"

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
  return app.exec();
}
