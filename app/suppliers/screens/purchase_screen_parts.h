#pragma once
// Small helpers the supplier and purchase screens share on top of the shell's
// widgets: labels in the theme's roles, the two-segment choice, icon
// codepoints the shell's icon list does not name, and the balance texts.

#include <QBoxLayout>
#include <QColor>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QString>
#include <QWidget>
#include <functional>

namespace pos {

class AppTextField;

class AppButton;

// The theme's colours that carry meaning here.
QColor purchaseErrorColor();
QColor purchaseGreen();
QColor purchaseOrange();
QColor purchasePrimary();
QColor purchaseMuted();

// A wrapped label of the given pixel size and weight, coloured when a colour is given.
QLabel* purchaseLabel(const QString& text, int pixelSize, int weight, const QColor& color = {},
                      QWidget* parent = nullptr);
// The end of a one-amount dialog: after what `actions` holds, a stretch,
// Cancel and Save (returned). Save and Enter submit, each edit re-checks,
// and the field starts focused with its text selected.
AppButton* finishAmountDialog(QDialog* dialog, QBoxLayout* column, QHBoxLayout* actions, AppTextField* field,
                              std::function<void()> submit, std::function<void()> follow);
// A text key through the translation; a text that is no key comes back unchanged.
QString translateKeyOrText(const QString& text);

// "supplierSettled", or the key, ": " and the money of |balance|.
QString supplierBalanceText(qint64 balance);
// Above 0 the error colour, below 0 green, 0 the neutral text colour.
QColor supplierBalanceColor(qint64 balance);

// A frame that runs tap when released inside it.
class TapFrame : public QFrame {
  Q_OBJECT
 public:
  TapFrame(std::function<void()> tap, QWidget* parent = nullptr);
  void setTap(std::function<void()> tap) { tap_ = std::move(tap); }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::function<void()> tap_;
};

// Two (or more) buttons of which one is chosen: the chosen one filled.
class SegmentChoice : public QWidget {
  Q_OBJECT
 public:
  SegmentChoice(const QStringList& values, const QStringList& labels, const QString& value, QWidget* parent = nullptr);
  QString value() const { return value_; }
  void setValue(const QString& value);
  AppButton* button(const QString& value) const;

 signals:
  void chosen(const QString& value);

 private:
  void paint();
  QStringList values_;
  QList<AppButton*> buttons_;
  QString value_;
};

}  // namespace pos
