#pragma once
// Panels that screens of every subsystem share, so that empty lists, inline
// errors, settings cards, read-only values and choice fields look alike.
// They hold no state and call no services. (The error panel is ErrorPanel of
// shell/screens/shell_screens.h; dialogs are AppDialog of
// shell/feedback/user_feedback.h.)

#include <QComboBox>
#include <QFrame>
#include <QString>
#include <QVariant>
#include <QVector>
#include <QWidget>
#include <functional>

class QLabel;
class QVBoxLayout;

namespace pos {

class AppButton;

// Centred, scrollable: a dashboard icon, the message ("Nothing to show" when
// empty, never translated), the detail when given, and a button when both an
// action label and an action are given.
class EmptyStateView : public QWidget {
  Q_OBJECT
 public:
  EmptyStateView(const QString& message = {}, const QString& detail = {}, const QString& actionLabel = {},
                 std::function<void()> action = {}, QWidget* parent = nullptr);
  QString message() const;
  AppButton* actionButton() const { return button_; }

 private:
  QLabel* message_;
  AppButton* button_ = nullptr;
};

// A rounded box in the error-container colour with an error icon and the
// message, wrapped over as many lines as needed.
class InlineErrorBox : public QFrame {
  Q_OBJECT
 public:
  explicit InlineErrorBox(const QString& message, QWidget* parent = nullptr);
  void setMessage(const QString& message);
  QString message() const;

 private:
  QLabel* label_;
};

// A bordered card: icon, bold title and optional muted subtitle, then rows.
class SettingsSectionCard : public QFrame {
  Q_OBJECT
 public:
  SettingsSectionCard(char16_t icon, const QString& title, const QString& subtitle = {},
                      const QVector<QWidget*>& rows = {}, QWidget* parent = nullptr);
  void addRow(QWidget* row);

 private:
  QVBoxLayout* rows_;
};

// An outlined box with the label as its field label and the value as plain
// text laid out left to right; cannot be focused or edited.
class ReadOnlyValueField : public QFrame {
  Q_OBJECT
 public:
  ReadOnlyValueField(const QString& label, const QString& value, QWidget* parent = nullptr);
  QString value() const;

 private:
  QLabel* value_;
};

// One choice of a ChoiceDropdown.
struct Choice {
  QVariant value;
  QString label;
};

// The label (when not empty) above a filled drop-down field.
class ChoiceDropdown : public QWidget {
  Q_OBJECT
 public:
  ChoiceDropdown(const QString& label, const QVector<Choice>& items, const QVariant& selected,
                 std::function<void(const QVariant&)> onChanged = {}, QWidget* parent = nullptr);
  QComboBox* comboBox() const { return combo_; }
  QVariant selectedValue() const;

 private:
  QComboBox* combo_;
};

// A container painted as a rounded box: fill, optional 1 px border, radius.
class RoundedBox : public QWidget {
  Q_OBJECT
 public:
  RoundedBox(const QColor& fill, qreal radius, const QColor& border = QColor(), QWidget* parent = nullptr);
  void setFill(const QColor& fill);
  void setBorder(const QColor& border);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor fill_, border_;
  qreal radius_;
};

// A thin horizontal line in the theme's divider colour.
QFrame* makeDivider(QWidget* parent = nullptr, Qt::Orientation orientation = Qt::Horizontal);

}  // namespace pos
