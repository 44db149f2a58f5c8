#pragma once
// "/update-required": the one page while the installed version is below the
// minimum the store's devices need. No way back; the router leaves it when a
// later check lowers the flag.

#include <QWidget>

#include "store/screens/update_card.h"

class QLabel;

namespace pos {

class UpdateRequiredScreen : public QWidget {
  Q_OBJECT
 public:
  explicit UpdateRequiredScreen(UpdateViews views, QWidget* parent = nullptr);
  QString hintText() const;
  UpdateCard* card() const { return card_; }

 private:
  void refresh();
  UpdateViews views_;
  QLabel* hint_;
  UpdateCard* card_;
};

}  // namespace pos
