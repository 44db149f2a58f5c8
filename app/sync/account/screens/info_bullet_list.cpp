/*
 * Builds a column of translated, word-wrapped bullet rows, and separately gives the wrapped labels
 * of a dialog's content the height their text needs.
 */
#include "sync/account/screens/info_bullet_list.h"

#include <QLabel>
#include <QLayout>
#include <QVBoxLayout>

#include "shell/i18n/translate.h"

namespace pos {

namespace {
constexpr int kCardInset = 24;
}  // namespace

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

void fitWrappedTexts(QWidget* content, QWidget* dialog, int width) {
  // The style can change the fonts, so it is applied before heights are measured.
  dialog->ensurePolished();
  for (QLabel* label : content->findChildren<QLabel*>()) {
    label->ensurePolished();
    if (!label->wordWrap()) continue;
    // The narrowest place a text sits in (inside a card) decides its lines.
    label->setMinimumHeight(label->heightForWidth(width - kCardInset));
  }
  // Drops the cached size hints, so that adjustSize works with the new minimum heights.
  if (QLayout* l = content->layout()) l->invalidate();
  dialog->adjustSize();
}

QStringList InfoBulletList::texts() const {
  QStringList out;
  for (const QLabel* l : findChildren<QLabel*>(QStringLiteral("infoBullet"))) out << l->text();
  return out;
}

}  // namespace pos
