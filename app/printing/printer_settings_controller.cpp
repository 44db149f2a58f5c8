/*
 * Keeps one state snapshot for the printer settings screen and turns user actions into calls on
 * the printer service. A call that waits for the printer first records that it is running, then
 * hands the service a callback, and the callback writes the outcome back through update(), which
 * emits changed(). Such callbacks may come after the controller is gone, so they hold a QPointer
 * and do nothing once it is null; the caller's answer is then not called either. connectingKey and
 * printing act as locks against overlapping work, while searchGeneration_ tells the current search
 * from abandoned ones.
 */
#include "printing/printer_settings_controller.h"

#include <QPointer>
#include <QTimer>

#include "printing/printing_texts.h"
#include "shell/i18n/failure_text.h"

namespace pos {

QString toDebugString(PrinterStatus status) {
  // Indexed by the enum's value, so the names must stay in the order in which PrinterStatus
  // declares them.
  static const char* names[] = {"none", "checking", "ready", "unreachable", "saved"};
  return QStringLiteral("PrinterStatus.") + QLatin1String(names[static_cast<int>(status)]);
}

QString normalizeReceiptDeviceCode(const QString& typed) {
  QString code;
  for (const QChar ch : typed) {
    const char16_t u = ch.unicode();
    const bool letter = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
    const bool digit = u >= u'0' && u <= u'9';
    // The ranges are plain ASCII, so accented letters and other scripts' digits are dropped too.
    // "ab-12" skips the dash and stops at the third kept character, giving "AB1".
    if (!letter && !digit) continue;
    code += ch.toUpper();
    if (code.size() == kReceiptDeviceCodeMaxLength) break;
  }
  return code;
}

PrinterSettingsController::PrinterSettingsController(PrinterService& service, QObject* parent)
    : QObject(parent), service_(service) {
  state_.selectedPrinter = service_.selectedPrinter();
  // A network printer starts as checking because a probe follows; another kind is never probed and
  // rests at saved.
  state_.status = !state_.selectedPrinter               ? PrinterStatus::none
                  : state_.selectedPrinter->isNetwork() ? PrinterStatus::checking
                                                        : PrinterStatus::saved;
  state_.paperSize = service_.paperSize();
  state_.receiptCopies = service_.receiptCopies();
  state_.receiptLanguage = service_.readReceiptLanguage();
  state_.showReceiptImages = service_.showReceiptImages();
  state_.receiptDeviceCode = service_.readReceiptDeviceCode();
  // Waits for the event loop, so the creator can connect to changed() before the first check emits
  // it. With this as context, the call is dropped if the controller is destroyed first.
  if (state_.status == PrinterStatus::checking) QTimer::singleShot(0, this, [this] { checkStatus(); });
}

void PrinterSettingsController::update(const std::function<void(PrinterSettingsState&)>& edit) {
  // The edit works on a copy that is stored before the signal, so a slot calling state() sees the
  // finished change. The signal goes out even when nothing differs.
  PrinterSettingsState next = state_;
  edit(next);
  state_ = std::move(next);
  emit changed();
}

void PrinterSettingsController::checkStatus() {
  if (!state_.selectedPrinter || !state_.selectedPrinter->isNetwork()) return;
  // The callback compares this copy with the selection of that later moment.
  const PrinterDevice printer = *state_.selectedPrinter;
  update([](PrinterSettingsState& s) { s.status = PrinterStatus::checking; });
  QPointer<PrinterSettingsController> self(this);
  service_.isPrinterReachable(printer.host, printer.port, 3000, [self, printer](bool ok) {
    // A late answer about a printer that is no longer selected changes nothing.
    if (!self || !self->state_.selectedPrinter || !(*self->state_.selectedPrinter == printer)) return;
    self->update([ok](PrinterSettingsState& s) { s.status = ok ? PrinterStatus::ready : PrinterStatus::unreachable; });
  });
}

void PrinterSettingsController::removePrinter() {
  // Ignored while a connection or test print runs, since their callbacks write the selected
  // printer as well.
  if (state_.connectingKey || state_.printing) return;
  QPointer<PrinterSettingsController> self(this);
  service_.disconnectPrinter([self](Result<Unit> r) {
    if (!self) return;
    // On failure the state is left alone, so the printer remains selected on the screen.
    if (r.isFailure()) {
      emit self->message(failureSentence(r.error(), "printFailed", QStringLiteral("printer remove")), true);
      return;
    }
    self->update([](PrinterSettingsState& s) {
      s.selectedPrinter.reset();
      s.status = PrinterStatus::none;
    });
    emit self->message(printingText(QStringLiteral("printerRemoved")), false);
  });
}

void PrinterSettingsController::testPrint() {
  if (!state_.selectedPrinter || state_.printing) return;
  update([](PrinterSettingsState& s) { s.printing = true; });
  QPointer<PrinterSettingsController> self(this);
  service_.printTestPage([self](Result<Unit> r) {
    if (!self) return;
    const auto printer = self->service_.selectedPrinter();  // a moved printer may have replaced it
    if (r.isFailure()) {
      self->update([&](PrinterSettingsState& s) {
        // Only a network printer turns unreachable after a failed page; any other keeps the status
        // it had.
        if (printer && printer->isNetwork()) s.status = PrinterStatus::unreachable;
        s.selectedPrinter = printer;
        s.printing = false;
      });
      emit self->message(failureSentence(r.error(), "printFailed", QStringLiteral("printer test page")), true);
      return;
    }
    self->update([&](PrinterSettingsState& s) {
      // A printed page proves the printer works, so even one that was merely saved becomes ready.
      s.status = PrinterStatus::ready;
      s.selectedPrinter = printer;
      s.printing = false;
    });
    emit self->message(printingText(QStringLiteral("printerTestSent")), false);
  });
}

void PrinterSettingsController::selectFoundPrinter(const PrinterDevice& device, std::function<void(bool)> answer) {
  // Refuses a second selection at once, without a message; the caller learns of it only through
  // answer(false).
  if (state_.connectingKey) {
    if (answer) answer(false);
    return;
  }
  update([&](PrinterSettingsState& s) { s.connectingKey = device.deviceKey(); });
  QPointer<PrinterSettingsController> self(this);
  service_.selectPrinter(device, [self, device, answer](Result<Unit> r) {
    if (!self) return;
    if (r.isFailure()) {
      self->update([](PrinterSettingsState& s) { s.connectingKey.reset(); });
      emit self->message(failureSentence(r.error(), "printFailed", QStringLiteral("printer select")), true);
      if (answer) answer(false);
      return;
    }
    self->update([&](PrinterSettingsState& s) {
      s.status = device.isNetwork() ? PrinterStatus::ready : PrinterStatus::saved;
      s.selectedPrinter = device;
      // Released before answer runs, so the caller may start another selection from inside it.
      s.connectingKey.reset();
    });
    emit self->message(printingText(QStringLiteral("printerSelected")), false);
    if (answer) answer(true);
  });
}

void PrinterSettingsController::resetSearch() {
  // Callbacks of a running search now carry an old number and are ignored; the service itself is
  // not told to stop.
  ++searchGeneration_;
  update([](PrinterSettingsState& s) {
    s.foundPrinters.clear();
    s.searching = false;
    s.searched = false;
    s.searchType.reset();
  });
}

void PrinterSettingsController::startSearch(PrinterConnectionType type) {
  // If search 1 is still running, this one becomes 2, and whatever 1 reports later cannot mix into
  // the cleared list.
  const int generation = ++searchGeneration_;
  update([type](PrinterSettingsState& s) {
    s.foundPrinters.clear();
    s.scannedSubnets.clear();
    s.searched = false;
    s.searching = true;
    s.searchType = type;
  });
  std::set<PrinterConnectionType> types{type};
  // One Bluetooth choice covers both classic and low energy devices, while searchType keeps the
  // single value that was asked for.
  if (type == PrinterConnectionType::bluetooth) types = {PrinterConnectionType::bluetooth, PrinterConnectionType::ble};
  QPointer<PrinterSettingsController> self(this);
  service_.searchPrinters(
      [self, generation](const QList<PrinterDevice>& list) {
        if (!self || self->searchGeneration_ != generation) return;
        // Each report replaces the whole list instead of adding to it.
        self->update([&](PrinterSettingsState& s) { s.foundPrinters = list; });
      },
      types,
      [self, generation](Result<Unit> r) {
        if (!self || self->searchGeneration_ != generation) return;
        // Runs on failure as well, so the search ends and the scanned subnets are shown either
        // way.
        self->update([&](PrinterSettingsState& s) {
          s.scannedSubnets = self->service_.scannedSubnets();
          s.searched = true;
          s.searching = false;
        });
        if (r.isFailure())
          emit self->message(failureSentence(r.error(), "printFailed", QStringLiteral("printer search")), true);
      });
}

void PrinterSettingsController::connectManualPrinter(const QString& address, int port,
                                                     std::function<void(std::optional<QString>)> answer) {
  // Another connection is running: report it as not done, so the form stays open.
  if (state_.connectingKey) {
    answer(QString());
    return;
  }
  update(
      [&](PrinterSettingsState& s) { s.connectingKey = address.trimmed() + QLatin1Char(':') + QString::number(port); });
  QPointer<PrinterSettingsController> self(this);
  service_.resolveManualPrinter(address, port, [self, answer](Result<PrinterDevice> r) {
    if (!self) return;
    // Must come before selectFoundPrinter(), which refuses while a key is set and would answer
    // false to this very request.
    self->update([](PrinterSettingsState& s) { s.connectingKey.reset(); });
    if (r.isFailure()) {
      answer(failureSentence(r.error(), "printFailed", QStringLiteral("printer address")));
      return;
    }
    // A failed selection has already emitted its own message, so the form gets an empty text
    // instead of a second error.
    self->selectFoundPrinter(r.data(), [answer](bool ok) {
      if (ok)
        answer(std::nullopt);
      else
        answer(QString());
    });
  });
}

void PrinterSettingsController::changePaperSize(PaperSize size) {
  // Choosing the current size again writes nothing and emits nothing.
  if (size == state_.paperSize) return;
  service_.setPaperSize(size);
  update([size](PrinterSettingsState& s) { s.paperSize = size; });
}

void PrinterSettingsController::changeReceiptCopies(int n) {
  service_.setReceiptCopies(n);
  // Read back so that the screen shows the count the service reports, even if it differs from n.
  const int stored = service_.receiptCopies();
  update([stored](PrinterSettingsState& s) { s.receiptCopies = stored; });
}

void PrinterSettingsController::changeReceiptLanguage(ReceiptLanguage language) {
  if (language == state_.receiptLanguage) return;
  service_.setReceiptLanguage(language);
  update([language](PrinterSettingsState& s) { s.receiptLanguage = language; });
}

void PrinterSettingsController::changeShowReceiptImages(bool show) {
  service_.setShowReceiptImages(show);
  update([show](PrinterSettingsState& s) { s.showReceiptImages = show; });
}

bool PrinterSettingsController::changeReceiptDeviceCode(const QString& code) {
  const QString c = code.trimmed().toUpper();
  // Compared in capitals, so " b2 " is checked as "B2". An empty code skips the check because
  // clearing cannot clash, and with no check installed every code counts as free.
  if (!c.isEmpty() && isCodeTaken_ && isCodeTaken_(c)) return false;
  service_.setReceiptDeviceCode(c);
  const QString stored = service_.readReceiptDeviceCode();
  update([stored](PrinterSettingsState& s) { s.receiptDeviceCode = stored; });
  return true;
}

}  // namespace pos
