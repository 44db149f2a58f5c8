#pragma once
// The one place through which the app prints receipt bytes. Remembers the shop's
// printer in the preferences, connects on demand, prints copies and the test
// page, and finds, probes, selects and forgets printers for the settings screen.
// Network printers get a fresh TCP connection per job; when the saved one stops
// answering, the service looks for it on the local network and, once the user
// confirms, follows it to its new address.
//
// Every operation answers once, on the UI thread. Failures carry a
// PrinterError kind (a person reads its sentence, failureSentence); the
// addresses and the connectors' own texts are detail for the log.

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "printing/esc_pos_generator.h"
#include "printing/network_printer.h"
#include "printing/printer_manager.h"
#include "printing/receipt_texts.h"

namespace pos {

class PreferencesStore;
class NetworkEnvironment;

class PrinterService {
 public:
  // Asks whether the printer found at candidate is the saved one that stopped answering.
  using MovedPrinterConfirmation =
      std::function<void(const PrinterDevice& old, const PrinterDevice& candidate, std::function<void(bool)> answer)>;

  PrinterService(std::shared_ptr<PreferencesStore> prefs, PrinterPluginClient& client,
                 std::shared_ptr<NetworkEnvironment> env = {}, DelayFn delay = realDelay(),
                 MonotonicFn now = realMonotonic());

  PrinterManager& manager() { return manager_; }
  PreferencesStore& preferences() { return *prefs_; }

  std::optional<PrinterDevice> selectedPrinter();
  PaperSize paperSize() const;
  void setPaperSize(PaperSize size);
  int receiptCopies() const;
  void setReceiptCopies(int n);
  ReceiptLanguage readReceiptLanguage() const;
  void setReceiptLanguage(ReceiptLanguage language);
  bool showReceiptImages() const;
  void setShowReceiptImages(bool show);
  QString readReceiptDeviceCode() const;
  void setReceiptDeviceCode(const QString& code);
  ReceiptTexts receiptTexts() const { return defaultReceiptTexts(*prefs_); }

  void printBytes(const QByteArray& bytes, Done done);
  // ESC @ before every copy, all copies in one job; copies clamped to 1..2.
  void printCopies(const ReceiptBytesBuilder& builder, int copies, Done done);
  static QByteArray composeCopies(const QByteArray& bytes, int copies);
  // The test page with its texts in the interface language (English when no
  // text source is given): corner marks, then the "it works" line.
  static QByteArray testPageBytes(PaperSize paper, const std::function<QString(const QString& key)>& text = {});
  void printTestPage(Done done);
  void selectPrinter(const PrinterDevice& device, Done done);
  void disconnectPrinter(Done done);
  void isPrinterReachable(const QString& host, int port, int timeoutMs, std::function<void(bool)> done);
  void resolveManualPrinter(const QString& address, int port, std::function<void(Result<PrinterDevice>)> done);
  void searchPrinters(std::function<void(const QList<PrinterDevice>&)> onFound, std::set<PrinterConnectionType> types,
                      Done done);
  const QStringList& scannedSubnets() const { return scannedSubnets_; }

  void setMovedPrinterConfirmation(MovedPrinterConfirmation confirm) { confirmMoved_ = std::move(confirm); }
  int reachabilityTimeoutMs = 3000;
  int searchIdleMs = 8000;
  NetworkTimeouts networkTimeouts;

 private:
  void saveChoice(const PrinterDevice& device);
  void printNetwork(const PrinterDevice& printer, const QByteArray& bytes, Done done);
  void findMovedPrinter(const PrinterDevice& saved, std::function<void(std::optional<PrinterDevice>)> done);
  void attemptPrint(const PrinterDevice& printer, const QByteArray& bytes, Done done);

  std::shared_ptr<PreferencesStore> prefs_;
  std::shared_ptr<NetworkEnvironment> env_;
  PrinterPluginClient& client_;
  PrinterManager manager_;
  QList<PrinterDevice> foundPrinters_;
  QStringList scannedSubnets_;
  MovedPrinterConfirmation confirmMoved_;
  std::optional<PrinterDevice> selected_;
  bool loaded_ = false;
};

// Reads a stored printer choice; none when it cannot be read.
std::optional<PrinterDevice> restorePrinterChoice(const PreferencesStore& prefs);

}  // namespace pos
