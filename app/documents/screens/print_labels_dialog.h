#pragma once
// The label dialog of the product screens: which barcode (when the product
// has two), how many labels (1..200) and whether to print the price.

#include <QDialog>
#include <functional>
#include <optional>

#include "documents/product_labels.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace pos {

class PrintLabelsDialog : public QDialog {
  Q_OBJECT
 public:
  PrintLabelsDialog(const QString& productName, qint64 price, qint64 stock, const QString& barcode,
                    const QString& barcode2, QWidget* parent = nullptr);

  LabelPrintRequest request() const;
  QString selectedBarcode() const { return selected_; }
  int currentCount() const;

  QLineEdit* copiesField() const { return copies_; }
  QPushButton* minusButton() const { return minus_; }
  QPushButton* plusButton() const { return plus_; }
  QPushButton* asStockButton() const { return asStock_; }
  QPushButton* printButton() const { return print_; }
  QPushButton* chip(int index) const { return index == 0 ? chip1_ : chip2_; }

 private:
  void setCount(int n);
  void select(const QString& barcode);

  QString barcode_, barcode2_, selected_;
  qint64 stock_;
  QLabel* barcodeText_ = nullptr;
  QPushButton* chip1_ = nullptr;
  QPushButton* chip2_ = nullptr;
  QLineEdit* copies_ = nullptr;
  QPushButton* minus_ = nullptr;
  QPushButton* plus_ = nullptr;
  QPushButton* asStock_ = nullptr;
  QCheckBox* showPrice_ = nullptr;
  QPushButton* print_ = nullptr;
};

// The whole flow of the product screens' "print labels" action: checks the
// barcodes, opens the dialog and, once "print" closes it, prints each label
// through the sink and reports. Returns at once.
void printProductLabels(QWidget* screen, const PreferencesStore& prefs, const LabelSink& sink,
                        const QString& productName, qint64 price, qint64 stock, const QString& barcode,
                        const QString& barcode2);

}  // namespace pos
