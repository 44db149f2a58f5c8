/*
 * Remembers the chosen printer and the receipt settings, prints to that printer, and searches for,
 * checks and selects printers. Network jobs go straight to the printer's address, while the other
 * kinds use the link the manager keeps open between jobs. The choice is read from the preferences
 * on first use and then held in memory; selecting, forgetting or a confirmed move updates both
 * places. Most steps are asynchronous and answer through a callback, with connector failures
 * turned into printer errors on the way.
 */
#include "printing/printer_service.h"

#include <QCoreApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include "data/platform/log.h"
#include "data/platform/preferences_store.h"
#include "printing/network_printer.h"
#include "printing/printer_discovery.h"
#include "printing/printing_texts.h"
#include "printing/receipt_builder_ops.h"
#include "shell/i18n/translate.h"

namespace pos {

namespace {

// Stored settings are found by these texts, so changing one loses what was saved under it. The
// first three form one choice: they are written together, read together and removed together.
const QString kDeviceId = QStringLiteral("selected_device_id");
const QString kConnectionType = QStringLiteral("selected_connection_type");
const QString kPrinterName = QStringLiteral("selected_printer_name");
const QString kPaperSize = QStringLiteral("selected_paper_size");
const QString kCopies = QStringLiteral("retail_receipt_copies");
const QString kReceiptLanguage = QStringLiteral("receipt_language");
const QString kShowImages = QStringLiteral("receipt_show_images");
const QString kDeviceCode = QStringLiteral("receipt_device_code");

Result<Unit> failureOf(PrinterError kind, const QString& detail = {}) {
  return Result<Unit>::failure(Error::of(kind, detail));
}

// A connector's or the plug-in's failure as the service answers it: a
// printer kind is kept, anything else becomes `kind` with its text as detail.
Error printerFailure(const Error& e, PrinterError kind) {
  // A connector that already named a printer error knows the cause better than the caller's
  // fallback kind.
  if (e.kindOf<PrinterError>()) return e;
  QString detail = e.toString();
  if (e.isTyped() && !e.message.isEmpty()) detail += QLatin1Char(' ') + e.message;
  return Error::of(kind, detail);
}

// host alone on 9100, else host:port.
QString shortAddress(const QString& host, int port) {
  return port == kDefaultPrinterPort ? host : host + QLatin1Char(':') + QString::number(port);
}

void debugLog(const QString& line) { writeLog(LogLevel::warning, line); }

}  // namespace

// Reads back what saveChoice() wrote. A missing or malformed part gives no printer at all rather
// than a half-filled one.
std::optional<PrinterDevice> restorePrinterChoice(const PreferencesStore& prefs) {
  const QString id = prefs.getString(kDeviceId).value_or(QString());
  const auto typeName = prefs.getString(kConnectionType);
  if (id.isEmpty() || !typeName) return std::nullopt;
  const auto type = parseConnectionType(*typeName);
  if (!type) return std::nullopt;
  QString name = prefs.getString(kPrinterName).value_or(QString());
  // A blank name is replaced by the id, so the printer can still be told apart on screen.
  if (name.trimmed().isEmpty()) name = id;
  switch (*type) {
    case PrinterConnectionType::network: {
      QString host = id;
      int port = kDefaultPrinterPort;
      const int colon = id.lastIndexOf(QLatin1Char(':'));
      if (colon >= 0) {
        host = id.left(colon);
        bool ok = false;
        port = id.mid(colon + 1).toInt(&ok);
        if (!ok) return std::nullopt;
      }
      static const QRegularExpression re(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
      const auto m = re.match(host);
      if (!m.hasMatch()) return std::nullopt;
      for (int i = 1; i <= 4; ++i)
        if (m.captured(i).toInt() > 255) return std::nullopt;
      if (port < 1 || port > 65535) return std::nullopt;
      return PrinterDevice::network(name, host, port);
    }
    case PrinterConnectionType::usb: return PrinterDevice::usb(name, id);
    case PrinterConnectionType::bluetooth: return PrinterDevice::bluetooth(name, id);
    case PrinterConnectionType::ble: return PrinterDevice::ble(name, id);
  }
  return std::nullopt;
}

PrinterService::PrinterService(std::shared_ptr<PreferencesStore> prefs, PrinterPluginClient& client,
                               std::shared_ptr<NetworkEnvironment> env, DelayFn delay, MonotonicFn now)
    : prefs_(std::move(prefs)),
      env_(env ? std::move(env) : std::make_shared<NetworkEnvironment>()),
      client_(client),
      manager_(client, env_, std::move(delay), std::move(now)) {}

std::optional<PrinterDevice> PrinterService::selectedPrinter() {
  // loaded_ is kept apart from selected_ because "no printer" is also an answer worth remembering;
  // without it the preferences would be read again on each call.
  if (!loaded_) {
    selected_ = restorePrinterChoice(*prefs_);
    loaded_ = true;
  }
  return selected_;
}

PaperSize PrinterService::paperSize() const {
  return parsePaperSize(prefs_->getString(kPaperSize).value_or(QString()));
}
void PrinterService::setPaperSize(PaperSize size) { prefs_->setString(kPaperSize, paperSizeName(size)); }

int PrinterService::receiptCopies() const {
  // Clamped on reading as well as on writing, so a stored 0 prints one copy and a stored 5 prints
  // two.
  return static_cast<int>(std::clamp<qint64>(prefs_->getInt(kCopies).value_or(1), 1, 2));
}
void PrinterService::setReceiptCopies(int n) { prefs_->setInt(kCopies, std::clamp(n, 1, 2)); }

ReceiptLanguage PrinterService::readReceiptLanguage() const {
  return parseReceiptLanguage(prefs_->getString(kReceiptLanguage).value_or(QString()));
}
void PrinterService::setReceiptLanguage(ReceiptLanguage language) {
  prefs_->setString(kReceiptLanguage, receiptLanguageName(language));
}
bool PrinterService::showReceiptImages() const { return prefs_->getBool(kShowImages).value_or(true); }
void PrinterService::setShowReceiptImages(bool show) { prefs_->setBool(kShowImages, show); }
QString PrinterService::readReceiptDeviceCode() const { return prefs_->getString(kDeviceCode).value_or(QString()); }
void PrinterService::setReceiptDeviceCode(const QString& code) {
  // " k7 " is stored as "K7". A blank code removes the key, and reading then gives an empty text.
  const QString c = code.trimmed().toUpper();
  if (c.isEmpty())
    prefs_->remove(kDeviceCode);
  else
    prefs_->setString(kDeviceCode, c);
}

void PrinterService::saveChoice(const PrinterDevice& device) {
  // For a network printer the key is host:port, the form restorePrinterChoice() takes apart.
  prefs_->setString(kDeviceId, device.deviceKey());
  prefs_->setString(kConnectionType, connectionTypeName(device.connectionType));
  prefs_->setString(kPrinterName, device.name);
}

QByteArray PrinterService::composeCopies(const QByteArray& bytes, int copies) {
  QByteArray out;
  for (int i = 0; i < std::clamp(copies, 1, 2); ++i) {
    // ESC @, the ESC/POS command that initialises the printer, goes before each copy so that
    // styles left by one do not carry into the next. Two copies give reset, bytes, reset, bytes; a
    // count of 0 still gives one.
    out += QByteArray("\x1B\x40", 2);
    out += bytes;
  }
  return out;
}

void PrinterService::printCopies(const ReceiptBytesBuilder& builder, int copies, Done done) {
  printBytes(composeCopies(builder.bytes(), copies), std::move(done));
}

// Chooses the way by the kind of printer. Network jobs need no standing link; the others get a
// first attempt over the manager's link and, if that fails, one more.
void PrinterService::printBytes(const QByteArray& bytes, Done done) {
  const auto printer = selectedPrinter();
  if (!printer) {
    done(failureOf(PrinterError::notSelected));
    return;
  }
  if (printer->isNetwork()) {
    printNetwork(*printer, bytes, std::move(done));
    return;
  }
  attemptPrint(*printer, bytes, [this, printer = *printer, bytes, done](Result<Unit> first) {
    if (first.isSuccess()) {
      done(Success());
      return;
    }
    // One reconnect: the link may have dropped since the last job.
    auto retry = [this, printer, bytes, done] {
      // The whole job is sent again, and only the second failure reaches the caller.
      attemptPrint(printer, bytes, [done](Result<Unit> second) {
        if (second.isSuccess())
          done(Success());
        else
          done(Result<Unit>::failure(printerFailure(second.error(), PrinterError::connectFailed)));
      });
    };
    // A link that still reads connected must be closed first, or attemptPrint() would write to the
    // same one again. Whether closing worked does not matter here, as the retry runs either way.
    if (manager_.isConnected())
      manager_.disconnect([retry](Result<Unit>) { retry(); });
    else
      retry();
  });
}

void PrinterService::attemptPrint(const PrinterDevice& printer, const QByteArray& bytes, Done done) {
  auto write = [this, bytes, done] { manager_.printBytes(bytes, done); };
  // An open link is reused only when it leads to this very printer. Keys are compared, so a
  // changed name alone does not force a new connection.
  if (!manager_.isConnected() || !manager_.activeDevice() ||
      manager_.activeDevice()->deviceKey() != printer.deviceKey()) {
    manager_.connect(printer, [write, done](Result<Unit> r) {
      if (r.isFailure())
        done(std::move(r));
      else
        write();
    });
    return;
  }
  write();
}

void PrinterService::printNetwork(const PrinterDevice& printer, const QByteArray& bytes, Done done) {
  sendToNetworkPrinter(
      printer.host, bytes, printer.port,
      [this, printer, bytes, done](std::optional<NetworkPrinterError> err) {
        if (!err) {
          done(Success());
          return;
        }
        debugLog(QStringLiteral("[PrinterService] network print failed: ") + err->toString());
        // Only a printer that could not be reached is looked for elsewhere. Any other failure ends
        // the job here, without sending it a second time.
        if (!err->unreachable) {
          done(failureOf(PrinterError::sendFailed, err->toString()));
          return;
        }
        // Kept for the answer, which names the address that failed when no new one is found or
        // confirmed.
        const QString address = err->address();
        findMovedPrinter(printer, [this, bytes, done, address](std::optional<PrinterDevice> candidate) {
          if (!candidate) {
            done(failureOf(PrinterError::unreachable, address));
            return;
          }
          // The new address gets one try with no further search; a failure of any sort there is
          // answered as unreachable.
          sendToNetworkPrinter(
              candidate->host, bytes, candidate->port,
              [done](std::optional<NetworkPrinterError> e2) {
                if (!e2)
                  done(Success());
                else
                  done(failureOf(PrinterError::unreachable, e2->address()));
              },
              networkTimeouts);
        });
      },
      networkTimeouts);
}

// Scans for the saved printer at another address and answers with a device only if exactly one
// other host responded and confirmMoved_ agreed. With no such callback set there is no scan, and
// the answer is empty at once.
void PrinterService::findMovedPrinter(const PrinterDevice& saved,
                                      std::function<void(std::optional<PrinterDevice>)> done) {
  if (!confirmMoved_) {
    done(std::nullopt);
    return;
  }
  auto* scanner = new NetworkPrinterScanner(env_);
  auto others = std::make_shared<QStringList>();
  auto finished = std::make_shared<bool>(false);
  // Reached either by a second host or by the end of the scan. Since a cancelled scan still emits
  // finished(), the flag makes only the first call count.
  auto conclude = [this, scanner, others, finished, saved, done] {
    if (*finished) return;
    *finished = true;
    scanner->cancel();
    scanner->deleteLater();
    // Never guess between several printers.
    if (others->size() != 1) {
      done(std::nullopt);
      return;
    }
    // Name and port are carried over; only the host changes.
    const PrinterDevice candidate = PrinterDevice::network(saved.name, others->first(), saved.port);
    confirmMoved_(saved, candidate, [this, saved, candidate, done](bool yes) {
      if (!yes) {
        done(std::nullopt);
        return;
      }
      // Stored before the job is sent again, so later jobs go straight to the new address whatever
      // becomes of this one.
      selected_ = candidate;
      loaded_ = true;
      saveChoice(candidate);
      debugLog(QStringLiteral("[PrinterService] printer moved %1 -> %2").arg(saved.host, candidate.host));
      done(candidate);
    });
  };
  QObject::connect(scanner, &NetworkPrinterScanner::found, scanner, [others, saved, conclude](const QString& host) {
    // The old address answering again is no move, so it is not counted.
    if (host == saved.host || others->contains(host)) return;
    others->append(host);
    // Two hosts already rule out a clear answer, so the rest of the scan is dropped.
    if (others->size() >= 2) conclude();
  });
  QObject::connect(scanner, &NetworkPrinterScanner::finished, scanner, conclude);
  // Scans the saved port rather than the default, since the printer is expected to keep it.
  scanner->scan(saved.port);
}

// Marks in the four corners show whether the full width and length come out, with a text line and
// a drawn line between them. The text callback may be empty or return nothing for a key; the
// English words then stand in.
QByteArray PrinterService::testPageBytes(PaperSize paper, const std::function<QString(const QString& key)>& text) {
  auto tx = [&text](const char* key, const char* english) {
    const QString t = text ? text(QString::fromLatin1(key)) : QString();
    return t.isEmpty() ? QString::fromLatin1(english) : t;
  };
  // Marks at both edges of a line: a row when the printer's own font has the
  // letters, else each mark on its own line drawn as a picture.
  auto corners = [](ReceiptBytesBuilder& builder, const QString& left, const QString& right) {
    // One mark outside ASCII is enough to have both drawn, which keeps the pair alike.
    if (!hasNonAscii(left) && !hasNonAscii(right)) {
      builder.row({PrintColumn(left), PrintColumn(right, 1, PrintAlign::right)});
      return;
    }
    addTextAsImage(builder, left, PrintAlign::left);
    addTextAsImage(builder, right, PrintAlign::right);
  };
  ReceiptBytesBuilder b = createReceiptBuilder(paper);
  corners(b, tx("testPageTopLeft", "top left"), tx("testPageTopRight", "top right"));
  b.feed(3);
  printTextLine(b, tx("testPageOk", "PRINT TEST OK"), PrintAlign::center, PrintTextStyle{true});
  // Drawn whatever the language, so the page also tests picture printing.
  addTextAsImage(b, QStringLiteral("اختبار الطباعة"), PrintAlign::center);
  b.feed(3);
  corners(b, tx("testPageBottomLeft", "bottom left"), tx("testPageBottomRight", "bottom right"));
  b.feedLines(4);
  b.cut(0);
  return b.bytes();
}

void PrinterService::printTestPage(Done done) {
  QByteArray bytes;
  // Building the page may throw; catching it here gives the caller an answer through done like any
  // other failure.
  try {
    bytes = testPageBytes(paperSize(), [](const QString& key) { return translate(key); });
  } catch (...) {
    done(Result<Unit>::failure(Error::fromCurrentException()));
    return;
  }
  // One copy whatever the receipt setting says, but still with the reset in front.
  printBytes(composeCopies(bytes, 1), std::move(done));
}

void PrinterService::selectPrinter(const PrinterDevice& device, Done done) {
  debugLog(QStringLiteral("[PrinterService].selectPrinter: %1 (%2)")
               .arg(device.name, connectionTypeName(device.connectionType)));
  // Runs only after the printer has answered, so a failed selection leaves the earlier choice in
  // place, in memory and in the preferences.
  auto commit = [this, device, done] {
    selected_ = device;
    loaded_ = true;
    saveChoice(device);
    done(Success());
  };
  auto failWith = [done](const Error& e) {
    const Error failure = printerFailure(e, PrinterError::connectFailed);
    debugLog(QStringLiteral("[PrinterService].selectPrinter connection error: ") + failure.toString() +
             QLatin1Char(' ') + failure.message);
    done(Result<Unit>::failure(failure));
  };
  if (device.isNetwork()) {
    // A network printer is only probed, as each job opens its own connection.
    isPrinterReachable(device.host, device.port, reachabilityTimeoutMs, [this, device, done, commit](bool ok) {
      if (!ok) {
        done(failureOf(PrinterError::unreachable, device.host + QLatin1Char(':') + QString::number(device.port)));
        return;
      }
      // A link to the previously used printer is closed, but the new choice is stored even if
      // closing fails.
      if (manager_.isConnected())
        manager_.disconnect([commit](Result<Unit>) { commit(); });
      else
        commit();
    });
    return;
  }
  // The link stays open after the selection, so the first job finds it in attemptPrint() and need
  // not connect.
  manager_.connect(device, [commit, failWith](Result<Unit> r) {
    if (r.isFailure())
      failWith(r.error());
    else
      commit();
  });
}

void PrinterService::disconnectPrinter(Done done) {
  auto forget = [this, done] {
    selected_.reset();
    // Marks the empty choice as known, so that selectedPrinter() does not go back to the
    // preferences.
    loaded_ = true;
    prefs_->removeAll({kDeviceId, kConnectionType, kPrinterName});
    done(Success());
  };
  // With no link open there is nothing to close, and forgetting cannot fail on the printer's
  // account.
  if (!manager_.isConnected()) {
    forget();
    return;
  }
  manager_.disconnect([forget, done](Result<Unit> r) {
    // When the link cannot be closed the choice is kept, so the caller can try again.
    if (r.isFailure()) {
      const Error failure = printerFailure(r.error(), PrinterError::connectFailed);
      debugLog(QStringLiteral("[PrinterService].disconnectPrinter error: ") + failure.toString() + QLatin1Char(' ') +
               failure.message);
      done(Result<Unit>::failure(failure));
      return;
    }
    forget();
  });
}

void PrinterService::isPrinterReachable(const QString& host, int port, int timeoutMs, std::function<void(bool)> done) {
  // The pos:: is needed: without it the name would mean this method, which would then call itself.
  pos::isPrinterReachable(host, port, timeoutMs, std::move(done));
}

// Checks an address typed by hand and probes it. The printer is only returned, not selected or
// saved; selectPrinter() does that.
void PrinterService::resolveManualPrinter(const QString& address, int port,
                                          std::function<void(Result<PrinterDevice>)> done) {
  const QString host = address.trimmed();
  static const QRegularExpression re(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
  const auto m = re.match(host);
  bool valid = m.hasMatch();
  // valid is tested first, so captures are read only after a match, and the loop stops at the
  // first part above 255.
  for (int i = 1; valid && i <= 4; ++i) valid = m.captured(i).toInt() <= 255;
  if (!valid) {
    done(Result<PrinterDevice>::failure(Error::of(PrinterError::invalidAddress, host)));
    return;
  }
  if (port < 1 || port > 65535) {
    done(Result<PrinterDevice>::failure(Error::of(PrinterError::invalidPort, QString::number(port))));
    return;
  }
  isPrinterReachable(host, port, reachabilityTimeoutMs, [host, port, done](bool ok) {
    if (ok)
      done(Success(PrinterDevice::network(printingText(QStringLiteral("networkPrinterName")), host, port)));
    else
      done(Result<PrinterDevice>::failure(Error::of(PrinterError::unreachable, shortAddress(host, port))));
  });
}

// Asks for Bluetooth permission if needed, then runs up to two parts side by side: the network
// scan, and the manager's search for all other kinds. Results of both flow into one list, and done
// is called when the last part has ended.
void PrinterService::searchPrinters(std::function<void(const QList<PrinterDevice>&)> onFound,
                                    std::set<PrinterConnectionType> types, Done done) {
  struct Search {
    QList<PrinterDevice> found;
    int running = 0;
    std::optional<Error> permission;  // why Bluetooth was left out
    bool ended = false;
  };
  auto s = std::make_shared<Search>();
  foundPrinters_.clear();
  // The manager repeats its whole list with each report, so only devices with a new key are added
  // and the first name met stands. onFound receives the full list, and only when it has grown.
  auto merge = [this, s, onFound](const QList<PrinterDevice>& batch) {
    bool added = false;
    for (const PrinterDevice& d : batch) {
      bool known = false;
      for (const PrinterDevice& f : s->found)
        if (f.deviceKey() == d.deviceKey()) known = true;
      if (!known) {
        s->found << d;
        added = true;
      }
    }
    if (added) {
      foundPrinters_ = s->found;
      onFound(s->found);
    }
  };
  // A refused permission is reported here at the end, after the other kinds have been searched, so
  // done can carry a failure although printers were found.
  auto partEnded = [s, done] {
    if (--s->running > 0 || s->ended) return;
    s->ended = true;
    if (s->permission)
      done(Result<Unit>::failure(*s->permission));
    else
      done(Success());
  };
  auto run = [this, s, merge, partEnded](std::set<PrinterConnectionType> types) {
    const bool network = types.count(PrinterConnectionType::network) > 0;
    types.erase(PrinterConnectionType::network);
    // Counts parts, not kinds: network, ble and usb together make 2, because the manager searches
    // the last two as one.
    s->running = (network ? 1 : 0) + (types.empty() ? 0 : 1);
    // Happens when only Bluetooth kinds were asked for and permission was refused. The one part
    // counted here ends on the next turn, so done is still called.
    if (s->running == 0) {
      s->running = 1;
      QTimer::singleShot(0, QCoreApplication::instance(), partEnded);
      return;
    }
    if (network) {
      auto* scanner = new NetworkPrinterScanner(env_);
      QObject::connect(scanner, &NetworkPrinterScanner::found, scanner, [merge](const QString& host) {
        merge({PrinterDevice::network(printingText(QStringLiteral("networkPrinterName")), host)});
      });
      QObject::connect(scanner, &NetworkPrinterScanner::finished, scanner, [scanner, partEnded] {
        scanner->deleteLater();
        partEnded();
      });
      // Remembers which networks were covered; this runs before the first probe.
      scanner->scan(kDefaultPrinterPort, [this](const QStringList& subnets) { scannedSubnets_ = subnets; });
    }
    if (!types.empty()) {
      // The search ends when it closes or after a quiet spell without news.
      auto ended = std::make_shared<bool>(false);
      // The timer is deleted once this part ends, and the guarded pointer lets callbacks that come
      // later see that it is gone.
      QPointer<QTimer> idle = new QTimer();
      idle->setSingleShot(true);
      // Called by the idle timer or by the manager, whichever is first. The flag keeps the other
      // from counting the part as ended twice.
      auto finishOthers = [ended, idle, partEnded] {
        if (*ended) return;
        *ended = true;
        if (idle) idle->deleteLater();
        partEnded();
      };
      QObject::connect(idle.data(), &QTimer::timeout, idle.data(), finishOthers);
      idle->start(searchIdleMs);
      manager_.scan(
          types,
          [merge, idle, ended](const QList<PrinterDevice>& list) {
            if (*ended) return;
            // Each report restarts the quiet spell with the same interval, so a search that keeps
            // reporting is not cut off.
            if (idle) idle->start();
            merge(list);
          },
          finishOthers);
    }
  };
  if (types.count(PrinterConnectionType::bluetooth) || types.count(PrinterConnectionType::ble)) {
    client_.call(QStringLiteral("requestPermissions"), {}, [s, types, run](Result<QVariant> r) mutable {
      // Only a successful answer of true counts as permission; data() is not touched on a failure.
      // Refusal takes out just the Bluetooth kinds, and the rest are still searched.
      if (!(r.isSuccess() && r.data().toBool())) {
        types.erase(PrinterConnectionType::bluetooth);
        types.erase(PrinterConnectionType::ble);
        // A missing adapter is told apart from a refusal, as the person has to do something
        // different about it.
        const bool noAdapter = r.isFailure() && r.error().is(PrinterPluginError::noAdapter);
        s->permission = Error::of(noAdapter ? PrinterError::noAdapter : PrinterError::permissionDenied,
                                  r.isFailure() ? r.error().message : QString());
      }
      run(types);
    });
    return;
  }
  run(types);
}

}  // namespace pos
