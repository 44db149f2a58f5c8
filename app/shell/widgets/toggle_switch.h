#pragma once
// An on/off switch: a rounded track with a round knob, at the end side when
// on (right in left-to-right layouts, left in right-to-left ones). It is a
// QCheckBox, so checked/toggled/click work as for any check box.

#include <QCheckBox>

namespace pos {

class ToggleSwitch : public QCheckBox {
  Q_OBJECT
 public:
  explicit ToggleSwitch(QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

}  // namespace pos
