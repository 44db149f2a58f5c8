#pragma once
// A bold label above a plain line edit, for the long forms (the product
// editor): currency fields take digits only and show the currency sign,
// integer fields take digits only, search fields have a search glyph and a
// clear button while they hold text.

#include <QLineEdit>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace pos {

enum class FieldKind { general, search, currency, integer };

class LabeledField : public QWidget {
  Q_OBJECT
 public:
  LabeledField(const QString& label, const QString& hint, FieldKind kind = FieldKind::general,
               QWidget* parent = nullptr);
  QLineEdit* edit() const { return edit_; }
  QString text() const { return edit_->text(); }
  // Sets the text without marking anything changed (no textEdited).
  void setText(const QString& text) { edit_->setText(text); }
  void setReadOnly(bool readOnly);
  // Adds a widget after the edit (generate, scan, clear buttons).
  void setTrailing(QWidget* widget);
  QLabel* labelWidget() const { return label_; }

 signals:
  void cleared();

 private:
  QLabel* label_;
  QLineEdit* edit_;
  QHBoxLayout* row_;
};

}  // namespace pos
