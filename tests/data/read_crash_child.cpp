// Keeps a long read running on the read worker while the main thread saves
// sales into the database given as the only argument, until it is killed.

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <cstdio>

#include "data/db/app_database.h"
#include "data/db/read_worker.h"

using namespace pos;

namespace {
void readForever(ReadWorker& worker) {
  worker.run(
      nullptr, QStringLiteral("read"),
      [](ReadContext& c) {
        qint64 sum = 0;
        for (int i = 0; i < 200 && !c.isCancelled(); ++i) {
          for (const RowMap& row : c.db().select(QStringLiteral("SELECT price FROM \"OrderedProduct\"")))
            sum += row.value(QStringLiteral("price")).toLongLong();
          QThread::msleep(1);
        }
        return sum;
      },
      [&worker](Result<qint64>) { readForever(worker); });
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) return 2;
  AppDatabase db;
  if (db.openAt(QString::fromLocal8Bit(argv[1])).isFailure()) return 3;
  ReadWorker worker(db.filePath());
  readForever(worker);
  qint64 next = db.selectOne(QStringLiteral("SELECT coalesce(max(id), 0) + 1 AS n FROM \"Transaction\""))
                    ->value(QStringLiteral("n"))
                    .toLongLong();
  QTimer saver;
  QObject::connect(&saver, &QTimer::timeout, [&] {
    const qint64 id = next++;
    db.transaction([&] {
      db.run(QStringLiteral("INSERT INTO \"Transaction\" (id, createdById, totalAmount) VALUES (?, 's', 9)"), {id});
      for (int line = 0; line < 3; ++line)
        db.run(
            QStringLiteral("INSERT INTO \"OrderedProduct\" (id, transactionId, quantity, price) VALUES (?, ?, 1, 3)"),
            {id * 10 + line, id});
    });
  });
  saver.start(1);
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  return app.exec();
}
