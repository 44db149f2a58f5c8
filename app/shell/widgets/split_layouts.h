#pragma once
// Layouts that put a list beside its detail (or a page beside a side panel)
// when they are given at least 1000 logical pixels, and show the list (or the
// page) alone otherwise; the decision is taken again at every resize. The
// second pane is kept (hidden) while not split, so its state survives.
//
//   SplitListDetail   list (2) | detail (1)
//   EqualSplitLayout  side (1, start side) | main (1)
//   SplitListDetailScroll  page (2) | side panel (1)
//
// Also the row wrapper that shows a list item's hover preview and selection
// border, and three small controls: RoundIconButton, InitialsAvatar and
// WheelHorizontalScroll.

#include <QAbstractButton>
#include <QByteArray>
#include <QColor>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>
#include <functional>

#include "shell/selection/selection_notifier.h"

class QHBoxLayout;
class QFrame;
class QVariantAnimation;

namespace pos {

inline constexpr int kSplitWidth = 1000;

class SplitLayoutBase : public QWidget {
  Q_OBJECT
 public:
  bool isSplit() const { return split_; }

 signals:
  void splitChanged(bool split);

 protected:
  // first/second in reading order; the first pane is the one shown alone when
  // aloneIsFirst, else the second.
  SplitLayoutBase(QWidget* first, int firstStretch, QWidget* second, int secondStretch, bool aloneIsFirst,
                  QWidget* parent);
  // The panes come later (setPanes), made as children of the split: a pane
  // made elsewhere and measured there is styled again, all of it, when the
  // split takes it.
  SplitLayoutBase(int firstStretch, int secondStretch, bool aloneIsFirst, QWidget* parent);
  void setPanes(QWidget* first, QWidget* second);
  void resizeEvent(QResizeEvent* event) override;

 private:
  void apply(int width);
  QWidget* first_ = nullptr;
  QWidget* second_ = nullptr;
  QFrame* divider_;
  int firstStretch_;
  int secondStretch_;
  bool aloneIsFirst_;
  bool split_ = false;
  bool decided_ = false;
};

class SplitListDetail : public SplitLayoutBase {
  Q_OBJECT
 public:
  SplitListDetail(QWidget* list, QWidget* detail, QWidget* parent = nullptr)
      : SplitLayoutBase(list, 2, detail, 1, true, parent) {}
  // Empty until setPanes(): list and detail are best made as its children.
  explicit SplitListDetail(QWidget* parent) : SplitLayoutBase(2, 1, true, parent) {}
  void setPanes(QWidget* list, QWidget* detail) { SplitLayoutBase::setPanes(list, detail); }
};

class EqualSplitLayout : public SplitLayoutBase {
  Q_OBJECT
 public:
  EqualSplitLayout(QWidget* main, QWidget* side, QWidget* parent = nullptr)
      : SplitLayoutBase(side, 1, main, 1, false, parent) {}
  // Empty until setPanes(): main and side are best made as its children.
  explicit EqualSplitLayout(QWidget* parent) : SplitLayoutBase(1, 1, false, parent) {}
  void setPanes(QWidget* main, QWidget* side) { SplitLayoutBase::setPanes(side, main); }
};

class SplitListDetailScroll : public SplitLayoutBase {
  Q_OBJECT
 public:
  SplitListDetailScroll(QWidget* page, QWidget* sidePanel, QWidget* parent = nullptr)
      : SplitLayoutBase(page, 2, sidePanel, 1, true, parent) {}
  // Empty until setPanes(): page and side panel are best made as its children.
  explicit SplitListDetailScroll(QWidget* parent) : SplitLayoutBase(2, 1, true, parent) {}
  void setPanes(QWidget* page, QWidget* sidePanel) { SplitLayoutBase::setPanes(page, sidePanel); }
};

// True when widget sits inside a split layout that is split now.
bool isSplitLayout(const QWidget* widget);

// The frame around one list row: a rounded box (radius 14) whose border is
// 2 px primary when the row's item is selected, 1 px outline when it is the
// current (previewed) item, else transparent; it changes over 120 ms.
class SelectionRowFrame : public QWidget {
  Q_OBJECT
 public:
  enum class Mark { none, current, selected };
  SelectionRowFrame(QWidget* row, std::function<Mark()> mark, std::function<void()> onEnter, QWidget* parent = nullptr);
  Mark mark() const { return mark_; }
  // Reads the mark again (the selection changed).
  void refresh();

 protected:
  void enterEvent(QEnterEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  std::function<Mark()> markOf_;
  std::function<void()> onEnter_;
  Mark mark_ = Mark::none;
  QColor borderColor_;
  qreal borderWidth_ = 1;
  QVariantAnimation* fade_;
};

// Wraps row for item. While the frame is not inside a split layout it shows
// the row unchanged (no border, no preview); inside one, the pointer entering
// the row previews its item and the border follows the holder.
template <typename T, typename Key>
QWidget* splitLayoutSelectionScope(SelectionNotifier<T, Key>* selection, const T& item, QWidget* row,
                                   std::function<Key(const T&)> keyOf) {
  auto* frame = new SelectionRowFrame(
      row,
      [selection, item, keyOf]() {
        if (!selection) return SelectionRowFrame::Mark::none;
        if (selection->isSelected(item)) return SelectionRowFrame::Mark::selected;
        const auto current = selection->currentSelection();
        if (current && *current == keyOf(item)) return SelectionRowFrame::Mark::current;
        return SelectionRowFrame::Mark::none;
      },
      [selection, item] {
        if (selection) selection->preview(item);
      });
  QObject::connect(selection, &SelectionSignals::changed, frame, &SelectionRowFrame::refresh);
  return frame;
}

// A tappable icon on a rounded surface-container square; radius 100 makes it
// a circle.
class RoundIconButton : public QAbstractButton {
  Q_OBJECT
 public:
  RoundIconButton(char16_t glyph, int iconSize = 22, int padding = 12, int radius = 100, QWidget* parent = nullptr);
  char16_t glyph() const { return glyph_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  char16_t glyph_;
  int iconSize_, padding_, radius_;
};

// The round 46 x 46 button of page corners and scan fields, with its tooltip.
RoundIconButton* roundIconButton(char16_t glyph, const QString& tooltip, QWidget* parent = nullptr);

// A round 46 x 46 picture with a thin dark border: the image when it can be
// shown, else the name's initial in heavy black type on light grey (a storefront
// icon when the name is blank or "-").
class InitialsAvatar : public QWidget {
  Q_OBJECT
 public:
  InitialsAvatar(const QString& name, const QString& imageUrl = {}, const QByteArray& imageBytes = {},
                 QWidget* parent = nullptr);
  // The initial shown, empty when the storefront icon is shown.
  QString initial() const { return initial_; }
  bool showsImage() const { return !image_.isNull(); }
  static QString initialOf(const QString& name);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString initial_;
  QImage image_;
};

// A horizontal strip that also scrolls with the ordinary (vertical) mouse
// wheel; a strip that fits its content lets the wheel go to the page.
class WheelHorizontalScroll : public QScrollArea {
  Q_OBJECT
 public:
  explicit WheelHorizontalScroll(QWidget* content = nullptr, QWidget* parent = nullptr);

 protected:
  void wheelEvent(QWheelEvent* event) override;
};

}  // namespace pos
