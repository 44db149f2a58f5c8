// Starts as the host does, with a plain window instead of the application.
// Options: --key K --tag T --events FILE --wait MS --show-delay MS --quit-after MS.
// Every start event is appended to FILE as "<tag> <event>".

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMainWindow>

#include "qt/host_runner.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QString key, tag, events;
  pos::host::HostOptions options;
  const QStringList args = QApplication::arguments();
  for (int i = 1; i + 1 < args.size(); i += 2) {
    const QString& name = args[i];
    const QString& value = args[i + 1];
    if (name == QLatin1String("--key"))
      key = value;
    else if (name == QLatin1String("--tag"))
      tag = value;
    else if (name == QLatin1String("--events"))
      events = value;
    else if (name == QLatin1String("--wait"))
      options.lockWaitMs = value.toInt();
    else if (name == QLatin1String("--show-delay"))
      options.showDelayMs = value.toInt();
    else if (name == QLatin1String("--quit-after"))
      options.quitAfterMs = value.toInt();
  }
  options.instanceKey = key;
  options.trace = [tag, events](const QString& event) {
    QFile f(events);
    if (f.open(QIODevice::WriteOnly | QIODevice::Append))
      f.write((tag + QLatin1Char(' ') + event + QLatin1Char('\n')).toUtf8());
  };
  options.entry = [](QMainWindow* window, const QStringList&) {
    window->setCentralWidget(new QLabel(QStringLiteral("probe")));
  };
  const int code = pos::host::runHost({}, options);
  // Lets a test tell two instances that ran one after the other from two at once.
  options.trace(QStringLiteral("left"));
  return code;
}
