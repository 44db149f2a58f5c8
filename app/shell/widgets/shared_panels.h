#pragma once
// Panels that screens of every subsystem share, so that empty lists, inline
// errors, settings cards, read-only values and choice fields look alike.
// They hold no state and call no services. (The error panel is ErrorPanel of
// shell/screens/shell_screens.h; dialogs are AppDialog of
// shell/feedback/user_feedback.h.)

#include <QColor>
#include <QComboBox>
#include <QFrame>
#include <QPushButton>
#include <QString>
#include <QVariant>
#include <QVector>
#include <QWidget>
#include <functional>
#include <optional>

class QHBoxLayout;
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

// An icon and a bold text in one colour on a 10 % tint of it with a 45 % border.
class InfoBanner : public QFrame {
  Q_OBJECT
 public:
  InfoBanner(char16_t glyph, const QString& text, const QColor& color, QWidget* parent = nullptr);
  QString text() const;
  QColor color() const { return color_; }

 private:
  QLabel* text_;
  QColor color_;
};

// A bordered card (the style sheet's "card" role) with an extra-bold title
// (optional) above its rows.
class SectionCard : public QFrame {
  Q_OBJECT
 public:
  explicit SectionCard(const QString& title = {}, QWidget* parent = nullptr);
  QVBoxLayout* body() const { return body_; }
  void addRow(QWidget* row);

 private:
  QVBoxLayout* body_;
};

// Muted label at the start, bold value (object name "value") at the end.
QWidget* detailRow(const QString& label, const QString& value, bool emphasised = false, const QColor& valueColor = {},
                   QWidget* parent = nullptr);

// A selectable pill, with an optional colour dot; chosen chips are tinted.
class ChipButton : public QPushButton {
  Q_OBJECT
 public:
  ChipButton(const QString& text, std::optional<QColor> dot = std::nullopt, QWidget* parent = nullptr);
  void setChosen(bool chosen);
  bool isChosen() const { return chosen_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<QColor> dot_;
  bool chosen_ = false;
};

// A round colour swatch; the chosen one has a border and a white check mark.
class ColorSwatch : public QPushButton {
  Q_OBJECT
 public:
  explicit ColorSwatch(qint64 argb, QWidget* parent = nullptr);
  qint64 argb() const { return argb_; }
  void setChosen(bool chosen);
  bool isChosen() const { return chosen_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  qint64 argb_;
  bool chosen_ = false;
};
// A stored ARGB integer as a colour.
QColor argbColor(qint64 argb);

// "Please wait" under a running bar, centred.
QWidget* pleaseWaitView(QWidget* parent = nullptr);

// The title row of a page: a back button (when given an action), the title,
// and room for actions at the end (the returned layout, added to page).
QHBoxLayout* pageTitleRow(QVBoxLayout* page, const QString& title, std::function<void()> onBack, QWidget* parent);

}  // namespace pos
