#pragma once
// Small pieces every LAN page uses: the translated text of a key, the
// default port of the store PC, emptying a layout that is rebuilt, and the
// texts a page shows.

#include <QLabel>
#include <QLayout>
#include <QString>
#include <QWidget>

#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"

namespace pos {

// The store PC's first port; a typed port that cannot be read falls back to it.
inline constexpr int kLanDefaultPort = 47321;

inline QString lanText(const char* key) { return translate(QString::fromLatin1(key)); }

// Deletes every item of the layout with its widget.
inline void clearLanLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
}

// Every text a page shows now: its visible labels, then its buttons (tests).
inline QStringList lanVisibleTexts(const QWidget* root) {
  QStringList out;
  for (const QLabel* l : root->findChildren<QLabel*>())
    if (l->isVisibleTo(root) && !l->text().isEmpty()) out << l->text();
  for (const AppButton* b : root->findChildren<AppButton*>())
    if (b->isVisibleTo(root)) out << b->text();
  return out;
}

}  // namespace pos
