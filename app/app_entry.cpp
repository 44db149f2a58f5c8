#include "app_entry.h"

#include <QLabel>
#include <QMainWindow>

#include "data/db/app_database.h"

namespace pos {

void appMain(QMainWindow* window, const QStringList& args) {
  Q_UNUSED(args);
  QString text = QStringLiteral("VYK POS");
  const auto opened = AppDatabase::instance().open();
  if (!opened.isSuccess()) {
    const Error& e = opened.error();
    text = QStringLiteral("Startup error:\n") + e.toString() +
           (e.isTyped() && !e.message.isEmpty() ? QStringLiteral("\n") + e.message : QString());
  }
  auto* label = new QLabel(text, window);
  label->setAlignment(Qt::AlignCenter);
  window->setCentralWidget(label);
}

}  // namespace pos
