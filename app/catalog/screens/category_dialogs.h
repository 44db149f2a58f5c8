#pragma once
// The small dialogs of the catalog: a new category's name and colour, a
// category's edit, the colour choice of the settings screen's add flow, and
// the barcode entry (typed, or typed by a keyboard-wedge scanner).

#include <QDialog>
#include <QList>
#include <functional>
#include <optional>

#include "catalog/screens/catalog_scope.h"

class QLabel;
class QLineEdit;
class QAbstractButton;

namespace pos {

class ColorSwatch;

// The 17 colours offered for a category; the first is the default.
const QList<qint64>& categoryColorChoices();

class AddCategoryDialog : public QDialog {
  Q_OBJECT
 public:
  explicit AddCategoryDialog(QWidget* parent = nullptr);
  QLineEdit* nameField() const { return name_; }
  QLabel* errorLabel() const { return error_; }
  QAbstractButton* saveButton() const { return save_; }
  QAbstractButton* cancelButton() const { return cancel_; }
  const QList<ColorSwatch*>& swatches() const { return swatches_; }
  qint64 selectedColor() const { return color_; }
  // Set when the dialog closed with save.
  const std::optional<NewCategoryInput>& result() const { return result_; }
  void trySave();

 private:
  void select(qint64 color);
  QLineEdit* name_;
  QLabel* error_;
  QAbstractButton* save_;
  QAbstractButton* cancel_;
  QList<ColorSwatch*> swatches_;
  qint64 color_;
  std::optional<NewCategoryInput> result_;
};

// The name and colour of an existing category; save does nothing while the
// trimmed name is empty.
class EditCategoryDialog : public QDialog {
  Q_OBJECT
 public:
  EditCategoryDialog(const QString& name, qint64 color, QWidget* parent = nullptr);
  QLineEdit* nameField() const { return name_; }
  QAbstractButton* saveButton() const { return save_; }
  const QList<ColorSwatch*>& swatches() const { return swatches_; }
  const std::optional<NewCategoryInput>& result() const { return result_; }

 private:
  QLineEdit* name_;
  QAbstractButton* save_;
  QList<ColorSwatch*> swatches_;
  qint64 color_;
  std::optional<NewCategoryInput> result_;
};

// The name dialog of the settings screen's add flow: the trimmed text, or none.
class CategoryNameDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CategoryNameDialog(QWidget* parent = nullptr);
  QLineEdit* nameField() const { return name_; }
  QAbstractButton* saveButton() const { return save_; }
  const std::optional<QString>& result() const { return result_; }

 private:
  QLineEdit* name_;
  QAbstractButton* save_;
  std::optional<QString> result_;
};

// Swatches only; a tap closes it with that colour.
class CategoryColorDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CategoryColorDialog(QWidget* parent = nullptr);
  const QList<ColorSwatch*>& swatches() const { return swatches_; }
  const std::optional<qint64>& result() const { return result_; }

 private:
  QList<ColorSwatch*> swatches_;
  std::optional<qint64> result_;
};

class BarcodeEntryDialog : public QDialog {
  Q_OBJECT
 public:
  explicit BarcodeEntryDialog(QWidget* parent = nullptr);
  QLineEdit* field() const { return field_; }
  QAbstractButton* confirmButton() const { return confirm_; }
  // The trimmed text when confirmed (possibly empty); none when cancelled.
  const std::optional<QString>& result() const { return result_; }

 private:
  QLineEdit* field_;
  QAbstractButton* confirm_;
  std::optional<QString> result_;
};

// Window-modal steps over the given window that answer when closed: the
// input, or none when cancelled. The caller's answer guards its own objects.
void askAddCategory(QWidget* parent, std::function<void(std::optional<NewCategoryInput>)> answer);
void askBarcodeScan(QWidget* parent, std::function<void(std::optional<QString>)> answer);

}  // namespace pos
