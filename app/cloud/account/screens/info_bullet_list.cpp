/*
 * Builds one wrapped label per key, in the given order and translated once at construction;
 * texts() finds the labels again by object name, so both places must use the same name.
 */
#include "cloud/account/screens/info_bullet_list.h"

#include <QLabel>
#include <QVBoxLayout>

#include "shell/i18n/translate.h"

namespace pos {

InfoBulletList::InfoBulletList(const QStringList& keys, QWidget* parent) : QWidget(parent) {
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(4);
  for (const QString& key : keys) {
    auto* row = new QLabel(QStringLiteral("•  ") + translate(key), this);
    row->setObjectName(QStringLiteral("infoBullet"));
    row->setWordWrap(true);
    v->addWidget(row);
  }
}

// Each text includes the bullet and its two spaces.
QStringList InfoBulletList::texts() const {
  QStringList out;
  for (const QLabel* l : findChildren<QLabel*>(QStringLiteral("infoBullet"))) out << l->text();
  return out;
}

}  // namespace pos
