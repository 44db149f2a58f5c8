#pragma once
// The hint list of the move dialogs: one row per translation key, "•  " and
// the wrapped text, 4 apart.

#include <QStringList>
#include <QWidget>

namespace pos {

// Wrapped texts get their height only once the dialog's style is applied:
// sizes content (width fixed) and its dialog again after that.
void fitWrappedTexts(QWidget* content, QWidget* dialog, int width);

class InfoBulletList : public QWidget {
  Q_OBJECT
 public:
  explicit InfoBulletList(const QStringList& keys, QWidget* parent = nullptr);
  QStringList texts() const;
};

}  // namespace pos
