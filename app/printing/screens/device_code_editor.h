#pragma once
// The receipt device code of the printer settings: typed on a standalone
// computer (letters and digits, at most three, in capitals; a letter a paired
// device holds is refused), shown read-only where the computer or the cloud
// gives it; below, an example receipt number and a hint. UI thread only.

#include <QWidget>
#include <functional>

class QLabel;

namespace pos {

class AppTextField;
class PrinterSettingsController;
class ReadOnlyValueField;

// What the printing pages cannot know themselves (the store's mode, the
// device id, the paired devices); given by the composition root.
struct ReceiptCodeEnv {
  // Linked or cloud: the code is handed out, not typed.
  bool readOnly = false;
  // The code receipts carry: the saved one, else one derived from the device.
  std::function<QString(const QString& saved)> effectiveCode;
  // The receipt number a sale of today with sequence 25 would get.
  std::function<QString(const QString& code)> exampleNumber;
  // A device paired with this computer holds the code.
  std::function<bool(const QString& code)> isCodeTaken;
};

class ReceiptDeviceCodeEditor : public QWidget {
  Q_OBJECT
 public:
  ReceiptDeviceCodeEditor(PrinterSettingsController& controller, ReceiptCodeEnv env, QWidget* parent = nullptr);

  // Null in read-only mode.
  AppTextField* field() const { return field_; }
  // Null when the code can be typed.
  ReadOnlyValueField* readOnlyField() const { return readOnly_; }
  QString errorText() const;
  QString exampleText() const;
  // Saves what was typed; false when refused.
  bool save(const QString& typed);

 private:
  void refresh();
  PrinterSettingsController& c_;
  ReceiptCodeEnv env_;
  AppTextField* field_ = nullptr;
  ReadOnlyValueField* readOnly_ = nullptr;
  QLabel* example_ = nullptr;
};

}  // namespace pos
