// Runs the loopback cloud stand-in until stopped, for trying the program
// against it: writes the matching cloud options file, then logs every request.
//   cloud_stand_in <cloud_options.json to write> [account e-mail] [password]

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QTimer>
#include <cstdio>

#include "cloud/in_process_cloud_auth.h"
#include "cloud_rest/stand_in/cloud_stand_in.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 2) {
    std::fprintf(stderr, "usage: cloud_stand_in <cloud_options.json> [email] [password]\n");
    return 2;
  }
  pos::test::CloudStandIn standIn;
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
