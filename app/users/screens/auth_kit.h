#pragma once
// The building blocks of the signed-out pages and the users' dialogs: the
// navy auth frame (centred column of at most 440 px over a backdrop, optional
// back button, optional language switch), the card header, text fields that
// show their rule's message under them, the main button with its busy ring,
// the inline error box and the few line icons these pages draw. Kept in their
// own namespace so that they never clash with the shell's shared widgets.

#include <QCheckBox>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QScrollArea;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace pos::users_ui {

enum class Icon {
  person, lock, lockReset, store, badge, key, eye, eyeOff, back, cloud, computer, shield, trash, copy,
  personAdd, fingerprint, logout, wifi, wifiOff, group, refresh,
};

// The icon drawn in color, centred in a square of size logical pixels.
QPixmap iconPixmap(Icon icon, int size, const QColor& color);


// A small round progress ring that turns while visible.
class ProgressRing : public QWidget {
  Q_OBJECT
 public:
  explicit ProgressRing(int size = 20, QWidget* parent = nullptr);
  void setColor(const QColor& color) { color_ = color; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  QTimer* timer_;
  int angle_ = 0;
  QColor color_{Qt::white};
};

// A filled (or outlined) button, 52 high by default; busy replaces the label
// by a progress ring and ignores presses.
class MainButton : public QPushButton {
  Q_OBJECT
 public:
  enum class Kind { filled, outlined, text, danger };
  MainButton(const QString& label, Kind kind = Kind::filled, QWidget* parent = nullptr);
  void setBusy(bool busy);
  bool isBusy() const { return busy_; }
  void setIcon(Icon icon);

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  Kind kind_;
  bool busy_ = false;
  QString label_;
  ProgressRing* ring_;
};

// Rounded box in the error-container colour with an icon and a wrapping message.
class ErrorBox : public QFrame {
  Q_OBJECT
 public:
  explicit ErrorBox(const QString& message = {}, QWidget* parent = nullptr);
  void setMessage(const QString& message);
  QString message() const;

 private:
  QLabel* label_;
};

// A labelled text field with a leading icon, an optional help line, an
// optional show/hide eye, and the message of its rule under it after submit.
class FormField : public QWidget {
  Q_OBJECT
 public:
  using Rule = std::function<std::optional<QString>(const QString& text)>;
  FormField(const QString& label, Icon icon, QWidget* parent = nullptr);
  QLineEdit* edit() const { return edit_; }
  QString text() const { return edit_->text(); }
  void setText(const QString& text) { edit_->setText(text); }
  void setHint(const QString& hint);
  void setHelp(const QString& help);
  void setRule(Rule rule) { rule_ = std::move(rule); }
  // Hidden characters; withEye adds the toggle (tooltips show/hide password).
  void setSecret(bool withEye);
  void setObscured(bool obscured);
  bool isObscured() const { return obscured_; }
  QToolButton* eyeButton() const { return eye_; }
  // Runs the rule: shows its message under the field; true when valid.
  bool validate();
  QString errorText() const;
  void clearError();

 signals:
  void obscureToggled(bool obscured);

 private:
  void updateEye();
  QLabel* label_;
  QLineEdit* edit_;
  QLabel* help_;
  QLabel* error_;
  QToolButton* eye_ = nullptr;
  Rule rule_;
  bool obscured_ = false;
};

// Centred column of a logo or icon tile, a bold title and a muted subtitle.
class CardHeader : public QWidget {
  Q_OBJECT
 public:
  CardHeader(std::optional<Icon> icon, const QString& title, const QString& subtitle, QWidget* parent = nullptr);
  QString title() const;
  QString subtitle() const;

 private:
  QLabel* title_;
  QLabel* subtitle_;
};

// The page of every signed-out screen: navy backdrop, a transparent top bar
// with an optional back button, the language switch in the top corner when
// asked, and the content column (at most 440 wide) centred and scrolling.
class AuthPage : public QWidget {
  Q_OBJECT
 public:
  AuthPage(bool backButton, bool languageSwitch, QWidget* parent = nullptr);
  QVBoxLayout* column() const { return column_; }
  QToolButton* backButton() const { return back_; }
  QWidget* languageSwitch() const { return language_; }
  // The style sheet of the auth pages and of dialogs opened over them.
  static QString styleSheet();

 signals:
  void backRequested();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  // The language switch asks to be placed again when it changes its face.
  bool event(QEvent* event) override;

 private:
  void placeLanguageSwitch();
  QToolButton* back_ = nullptr;
  QWidget* language_ = nullptr;
  QVBoxLayout* column_;
  QScrollArea* scroll_;
};

// The text with a right-to-left mark in front while the interface is right
// to left, so that a line starting with a Latin name still reads from the right.
QString directional(const QString& text);

// The primary colour of the theme in force (normal pages).
QColor appPrimary();

// A switch: a rounded track with a round knob at the end when checked.
class ToggleSwitch : public QCheckBox {
  Q_OBJECT
 public:
  explicit ToggleSwitch(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {44, 26}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// Takes the keyboard focus away from the fields of page (before a submit).
void dropFocus(QWidget* page);

}  // namespace pos::users_ui
