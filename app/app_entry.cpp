#include "app_entry.h"

#include <QLabel>
#include <QMainWindow>

namespace pos {

void appMain(QMainWindow* window, const QStringList& args) {
  Q_UNUSED(args);
  auto* label = new QLabel(QStringLiteral("VYK POS"), window);
  label->setAlignment(Qt::AlignCenter);
  window->setCentralWidget(label);
}

}  // namespace pos
