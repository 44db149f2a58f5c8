#pragma once
// The language choice of the signed-out pages. Under 700 logical pixels of
// window width: a round button ("ع", "FR" or "EN" under a globe) that opens a
// sheet of the three languages from the bottom of the window; from 700: a
// pill with the current language's name that opens a menu. Choosing another
// language stores it and switches the whole interface (texts and direction)
// at once; the current language again does nothing.

#include <QAbstractButton>
#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QWidget>

namespace pos {

class LanguageNotifier;
struct LanguageEntry;

// "ع" for Arabic, else the canonical code in capitals.
QString compactLanguageLabel(const LanguageEntry& entry);

class CompactLanguageButton : public QAbstractButton {
  Q_OBJECT
 public:
  CompactLanguageButton(const LanguageEntry& current, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {48, 48}; }
  QString label() const { return label_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString label_;
};

class LanguagePillButton : public QAbstractButton {
  Q_OBJECT
 public:
  LanguagePillButton(const LanguageEntry& current, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString name_;
};

// The modal list of the compact button; closes with the chosen language code
// (chosenCode()), or rejected when dismissed.
class LanguageSheet : public QDialog {
  Q_OBJECT
 public:
  LanguageSheet(const LanguageEntry& current, QWidget* window);
  QString chosenCode() const { return chosen_; }
  // Picks a row as a tap would.
  void choose(const QString& languageCode);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QString chosen_;
};

class LanguageSwitch : public QWidget {
  Q_OBJECT
 public:
  explicit LanguageSwitch(QWidget* parent = nullptr);
  bool isCompact() const;
  // The face for the present window width (round button or pill).
  void updateFace();
  QSize sizeHint() const override;
  CompactLanguageButton* compactButton() const { return compact_; }
  LanguagePillButton* pillButton() const { return pill_; }
  // The open menu or sheet, if any (tests).
  QMenu* menu() const { return menu_; }
  LanguageSheet* sheet() const { return sheet_; }
  // Switches to the language unless it is the current one, through the
  // language of the application the switch is shown in. False when the choice
  // could not be stored (the user is told) or the switch is in no application.
  bool select(const QString& languageCode);
  static bool select(LanguageNotifier& language, const QString& languageCode);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void openMenu();
  void openSheet();
  void chooseLater(const QString& languageCode);
  QPoint menuPosition(const QSize& menuSize) const;
  CompactLanguageButton* compact_;
  LanguagePillButton* pill_;
  QPointer<QMenu> menu_;
  QPointer<LanguageSheet> sheet_;
  QPointer<QWidget> watchedWindow_;
  bool decided_ = false;
};

}  // namespace pos
