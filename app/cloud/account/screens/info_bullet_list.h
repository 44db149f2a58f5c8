#pragma once
// The hint list of the move dialogs: one row per translation key, "•  " and
// the wrapped text, 4 apart.

#include <QStringList>
#include <QWidget>

namespace pos {

class InfoBulletList : public QWidget {
  Q_OBJECT
 public:
  explicit InfoBulletList(const QStringList& keys, QWidget* parent = nullptr);
  QStringList texts() const;
};

}  // namespace pos
