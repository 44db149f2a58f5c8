#pragma once
// Which item the detail pane of a list screen shows: a firm selection (the
// clicked item) or, while nothing is selected, a preview (the item under the
// pointer). Items are compared by key. changed() follows every change.
// One per list screen; UI thread only.

#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

namespace pos {

class SelectionSignals : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual bool hasSelection() const = 0;
  virtual void clear() = 0;
  virtual void clearPreview() = 0;

 signals:
  void changed();
};

template <typename T, typename Key>
class SelectionNotifier : public SelectionSignals {
 public:
  explicit SelectionNotifier(std::function<Key(const T&)> keyOf, QObject* parent = nullptr)
      : SelectionSignals(parent), keyOf_(std::move(keyOf)) {}

  const std::optional<T>& selected() const { return selected_; }
  const std::optional<T>& previewed() const { return preview_; }
  bool hasSelection() const override { return selected_.has_value(); }

  bool isSelected(const T& item) const { return selected_ && keyOf_(*selected_) == keyOf_(item); }

  void select(const T& item) {
    if (isSelected(item) && !preview_) return;
    selected_ = item;
    preview_.reset();
    emit changed();
  }

  void toggle(const T& item) {
    if (isSelected(item))
      selected_.reset();
    else
      selected_ = item;
    preview_.reset();
    emit changed();
  }

  void clear() override {
    if (!selected_ && !preview_) return;
    selected_.reset();
    preview_.reset();
    emit changed();
  }

  void preview(const T& item) {
    if (selected_) return;
    if (preview_ && keyOf_(*preview_) == keyOf_(item)) return;
    preview_ = item;
    emit changed();
  }

  void clearPreview() override {
    if (selected_ || !preview_) return;
    preview_.reset();
    emit changed();
  }

  std::optional<Key> currentSelection() const {
    if (selected_) return keyOf_(*selected_);
    if (preview_) return keyOf_(*preview_);
    return std::nullopt;
  }

  template <typename Items>
  std::optional<T> findSelectedIn(const Items& items) const {
    const auto key = currentSelection();
    if (!key) return std::nullopt;
    for (const auto& item : items) {
      if (keyOf_(item) == *key) return item;
    }
    return std::nullopt;
  }

 private:
  std::function<Key(const T&)> keyOf_;
  std::optional<T> selected_;
  std::optional<T> preview_;
};

// The wrapper of a detail pane: Escape clears a firm selection (the key still
// goes on to other handlers), and the pointer leaving the pane clears a preview.
class SplitDetailPane : public QWidget {
  Q_OBJECT
 public:
  SplitDetailPane(QWidget* child, SelectionSignals* selection, QWidget* parent = nullptr);
  ~SplitDetailPane() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QPointer<SelectionSignals> selection_;
};

}  // namespace pos
