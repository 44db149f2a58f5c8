#pragma once
// State behind the printer settings screen: the chosen printer and whether it
// answers, the running search, the printer being connected, the test print and
// the receipt options. Every operation replaces the state and emits changed();
// guards keep one selection, one test print and one search generation at a time.

#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>

#include "printing/printer_service.h"

namespace pos {

enum class PrinterStatus { none, checking, ready, unreachable, saved };
QString toDebugString(PrinterStatus status);  // "PrinterStatus.ready"

inline constexpr int kReceiptDeviceCodeMaxLength = 3;
// What a typed receipt device code becomes: letters A-Z and digits only, in
// capitals, at most three ("b-2" gives "B2").
QString normalizeReceiptDeviceCode(const QString& typed);

struct PrinterSettingsState {
  std::optional<PrinterDevice> selectedPrinter;
  PrinterStatus status = PrinterStatus::none;
  std::optional<PrinterConnectionType> searchType;
  bool searching = false;
  bool searched = false;
  QList<PrinterDevice> foundPrinters;
  QStringList scannedSubnets;
  std::optional<QString> connectingKey;
  bool printing = false;
  PaperSize paperSize = PaperSize::mm58;
  ReceiptLanguage receiptLanguage = ReceiptLanguage::automatic;
  bool showReceiptImages = true;
  QString receiptDeviceCode;
  int receiptCopies = 1;
};

class PrinterSettingsController : public QObject {
  Q_OBJECT
 public:
  explicit PrinterSettingsController(PrinterService& service, QObject* parent = nullptr);
  const PrinterSettingsState& state() const { return state_; }
  PrinterService& service() { return service_; }

  void checkStatus();
  void removePrinter();
  void testPrint();
  // answer(true) when the printer was selected.
  void selectFoundPrinter(const PrinterDevice& device, std::function<void(bool)> answer = {});
  void resetSearch();
  void startSearch(PrinterConnectionType type);
  // answer(none): selected; answer(text): the error to show under the form ("" when
  // the message bar already told the user).
  void connectManualPrinter(const QString& address, int port, std::function<void(std::optional<QString>)> answer);
  void changePaperSize(PaperSize size);
  void changeReceiptCopies(int n);
  void changeReceiptLanguage(ReceiptLanguage language);
  void changeShowReceiptImages(bool show);
  // Saves the code in capitals (empty removes it); false, and nothing saved,
  // when a device paired with this computer holds it.
  bool changeReceiptDeviceCode(const QString& code);
  // Whether a paired device holds a code; none: no device does.
  void setCodeTakenCheck(std::function<bool(const QString& code)> isCodeTaken) {
    isCodeTaken_ = std::move(isCodeTaken);
  }

 signals:
  void changed();
  // A message for the floating message bar.
  void message(const QString& text, bool isError);

 private:
  void update(const std::function<void(PrinterSettingsState&)>& edit);
  PrinterService& service_;
  PrinterSettingsState state_;
  int searchGeneration_ = 0;
  std::function<bool(const QString&)> isCodeTaken_;
};

}  // namespace pos
