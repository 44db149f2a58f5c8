#pragma once
// Where the shop sees its receipt printer and whether it answers, prints a test
// page, removes it, finds and adds printers (system queues, network, Bluetooth)
// or types a network address, and sets the receipt options.

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include "printing/printer_settings_controller.h"
#include "printing/screens/device_code_editor.h"

class QBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QComboBox;
class QCheckBox;

namespace pos {

class PrinterSearchDialog;

class PrinterSettingsScreen : public QWidget {
  Q_OBJECT
 public:
  // onBack: the back arrow's action (none: no arrow).
  explicit PrinterSettingsScreen(PrinterSettingsController& controller, ReceiptCodeEnv receiptCode = {},
                                 QWidget* parent = nullptr, std::function<void()> onBack = {});
  ReceiptDeviceCodeEditor* deviceCodeEditor() const { return deviceCode_; }
  // The open search dialog, if any (for tests).
  PrinterSearchDialog* searchDialog() const { return dialog_; }
  void openSearch(PrinterConnectionType type, bool modal = true);
  QLabel* messageBar() const { return messageBar_; }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void rebuild();
  void showMessage(const QString& text, bool isError);
  PrinterSettingsController& c_;
  QBoxLayout* columns_ = nullptr;
  QVBoxLayout* printerBox_ = nullptr;
  QList<QPushButton*> typeCards_;
  QList<QPushButton*> paperButtons_;
  QList<QPushButton*> copyButtons_;
  QComboBox* language_ = nullptr;
  QCheckBox* images_ = nullptr;
  ReceiptDeviceCodeEditor* deviceCode_ = nullptr;
  QLabel* messageBar_ = nullptr;
  QPointer<PrinterSearchDialog> dialog_;
};

class PrinterSearchDialog : public QDialog {
  Q_OBJECT
 public:
  PrinterSearchDialog(PrinterSettingsController& controller, PrinterConnectionType type, QWidget* parent = nullptr);
  QLineEdit* addressField() const { return address_; }
  QLineEdit* portField() const { return port_; }
  QPushButton* connectButton() const { return connect_; }
  QPushButton* manualButton() const { return manual_; }
  QPushButton* advancedButton() const { return advanced_; }
  QLabel* formError() const { return formError_; }
  QLabel* emptyMessage() const { return empty_; }
  QList<QPushButton*> tiles() const { return tiles_; }

 private:
  void rebuild();
  void connectManual();
  PrinterSettingsController& c_;
  PrinterConnectionType type_;
  QVBoxLayout* list_ = nullptr;
  QList<QPushButton*> tiles_;
  QLabel* progress_ = nullptr;
  QLabel* empty_ = nullptr;
  QPushButton* again_ = nullptr;
  QPushButton* manual_ = nullptr;
  QPushButton* advanced_ = nullptr;
  QPushButton* connect_ = nullptr;
  QWidget* form_ = nullptr;
  QLineEdit* address_ = nullptr;
  QLineEdit* port_ = nullptr;
  QWidget* portRow_ = nullptr;
  QLabel* formError_ = nullptr;
  bool busy_ = false;
};

}  // namespace pos
