/*
 * Keeps the state of one sale's preview and turns its changes into PDF builds. Setters copy the
 * state, change one part, publish it through setState and start a one-shot timer; the timer calls
 * rebuildPdf, which numbers the build, hands over a snapshot and accepts the answer only if no
 * later build has started. Callers that need the bytes queue as waiters until neither the timer
 * nor a build is pending. Nothing is built before load has found a sale, and new invoice numbers
 * need setInvoiceNumbering first.
 */
#include "documents/document_preview_controller.h"
#include "data/platform/app_context.h"

#include "data/platform/log.h"
#include "data/platform/preferences_store.h"
#include "data/row_keys.h"
#include "documents/invoice_number_service.h"

namespace pos {

QString documentKindName(DocumentKind kind) {
  return kind == DocumentKind::fullInvoice ? QStringLiteral("fullInvoice") : QStringLiteral("saleReceiptA4");
}

DocumentPreviewController::DocumentPreviewController(std::shared_ptr<DocumentBuildService> service, BuildFunction build,
                                                     QObject* parent)
    : QObject(parent), service_(std::move(service)), build_(std::move(build)) {
  // The default build function holds the service itself and not this controller, so pictures that
  // finish downloading after the screen is closed still find a live service.
  if (!build_) {
    // Web pictures are downloaded first, in the background.
    build_ = [svc = service_](const DocumentBuildRequest& r, BuildDone done) {
      svc->whenImagesReady(r.transaction, r.options.showImages,
                           [svc, r, done] { done(svc->buildA4Pdf(r.transaction, r.options)); });
    };
  }
  PreferencesStore& prefs = service_->preferences();
  // Preferences only seed the starting values; the setters below change this preview and do not
  // write them back.
  state_.language = parseReceiptLanguage(prefs.getString(QStringLiteral("receipt_language")).value_or(QString()));
  state_.showImages = prefs.getBool(QStringLiteral("receipt_show_images")).value_or(true);
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &DocumentPreviewController::rebuildPdf);
}

DocumentPreviewController::~DocumentPreviewController() {
  *alive_ = false;
  timer_.stop();
}

// The new state is in place before changed() goes out. A listener may call a setter from that
// signal, which is why load and saveAsRegularCustomer copy state_ again after their slow step
// instead of reusing the older copy.
void DocumentPreviewController::setState(DocumentPreviewState next) {
  state_ = std::move(next);
  emit changed();
}

// Starts from the current state, so the kind, language and switches chosen earlier survive loading
// another sale, while the customer fields are overwritten. A failed or empty read ends here
// without scheduling a build.
void DocumentPreviewController::load(qint64 transactionId) {
  DocumentPreviewState s = state_;
  s.loading = true;
  s.problem.reset();
  s.errorDetail.clear();
  setState(s);
  Result<std::optional<Transaction>> read = service_->data().transaction(transactionId);
  s = state_;
  if (read.isFailure()) {
    s.problem = PreviewProblem::readFailed;
    s.errorDetail = read.error().toString();
    s.loading = false;
    setState(s);
    return;
  }
  if (!read.data()) {
    s.problem = PreviewProblem::notFound;
    s.loading = false;
    setState(s);
    return;
  }
  const Transaction& t = *read.data();
  std::optional<Customer> customer;
  // A customer that cannot be read is treated like no customer, so the document falls back to the
  // name stored on the sale.
  if (t.customerId) customer = service_->data().customer(*t.customerId).dataOrNone().value_or(std::nullopt);
  s.transaction = t;
  std::optional<QVariantMap> record;
  if (customer)
    record = QVariantMap{{"name", customer->name},
                         {"phone", customer->phone.value_or(QString())},
                         {"address", customer->address.value_or(QString())}};
  s.documentCustomer = DocumentCustomer::fromCustomer(record, t.customerName);
  s.customerLegalIds =
      customer
          ? CustomerLegalIds{customer->rc.value_or(QString()).trimmed(), customer->nif.value_or(QString()).trimmed(),
                             customer->nis.value_or(QString()).trimmed(), customer->ai.value_or(QString()).trimmed()}
          : CustomerLegalIds{};
  // Wholesale and semi-wholesale customers are businesses.
  s.useCustomerLegalIds = customer && customer->priceLevel != PriceLevel::retail;
  s.missingStoreLegalIds = readMissingStoreLegalIds();
  s.loading = false;
  setState(s);
  scheduleDocumentRebuild(0);
}

// An exception gives an empty list, the same as nothing missing, so a profile that cannot be read
// does not stop the sale from loading.
QStringList DocumentPreviewController::readMissingStoreLegalIds() {
  try {
    return service_->loadStoreInfo().missingLegalIds();
  } catch (...) {
    return {};
  }
}

void DocumentPreviewController::setKind(DocumentKind kind) {
  if (kind == state_.kind) return;
  // A return can only be printed as a receipt, so the request is ignored and the kind stays as it
  // was.
  if (kind == DocumentKind::fullInvoice && state_.isReturn()) return;
  DocumentPreviewState s = state_;
  s.kind = kind;
  setState(s);
  scheduleDocumentRebuild(0);
}

void DocumentPreviewController::setLanguage(ReceiptLanguage language) {
  DocumentPreviewState s = state_;
  s.language = language;
  setState(s);
  scheduleDocumentRebuild(0);
}

void DocumentPreviewController::setShowImages(bool show) {
  DocumentPreviewState s = state_;
  s.showImages = show;
  setState(s);
  scheduleDocumentRebuild(0);
}

void DocumentPreviewController::setShowBalance(bool show) {
  DocumentPreviewState s = state_;
  s.showBalance = show;
  setState(s);
  scheduleDocumentRebuild(0);
}

// The field argument is a member path such as documentCustomer.name, which lets one macro serve
// both nested structs. Each keystroke restarts the delay: keys at 0, 100 and 200 ms give a single
// build at about 600 ms.
#define POS_TEXT_SETTER(fn, field)                          \
  void DocumentPreviewController::fn(const QString& text) { \
    DocumentPreviewState s = state_;                        \
    s.field = text;                                         \
    setState(s);                                            \
    scheduleDocumentRebuild(kTypingDelayMs);                \
  }
POS_TEXT_SETTER(setCustomerName, documentCustomer.name)
POS_TEXT_SETTER(setCustomerPhone, documentCustomer.phone)
POS_TEXT_SETTER(setCustomerAddress, documentCustomer.address)
POS_TEXT_SETTER(setLegalRc, customerLegalIds.rc)
POS_TEXT_SETTER(setLegalNif, customerLegalIds.nif)
POS_TEXT_SETTER(setLegalNis, customerLegalIds.nis)
POS_TEXT_SETTER(setLegalAi, customerLegalIds.ai)
#undef POS_TEXT_SETTER

void DocumentPreviewController::refreshMissingStoreLegalIds() {
  DocumentPreviewState s = state_;
  s.missingStoreLegalIds = readMissingStoreLegalIds();
  setState(s);
  scheduleDocumentRebuild(0);
}

// A delay of 0 still waits for the event loop, so several switches changed in one handler end in
// one build.
void DocumentPreviewController::scheduleDocumentRebuild(int delayMs) {
  timer_.stop();
  timer_.start(delayMs);
}

void DocumentPreviewController::rebuildPdf() {
  if (!state_.transaction || !*alive_) return;
  // Each build carries its own number. If build 1 is still running when build 2 starts, the answer
  // to 1 no longer equals generation_ and is dropped, whichever finishes first.
  const quint64 generation = ++generation_;
  // Set before build_ is called, because the answer may arrive inside that call and clears the
  // flag.
  buildRunning_ = true;
  DocumentPreviewState s = state_;
  s.building = true;
  setState(s);

  const Transaction& t = *state_.transaction;
  DocumentBuildRequest request{t, {}};
  const bool invoice = state_.kind == DocumentKind::fullInvoice;
  request.options.language = state_.language;
  request.options.showImages = state_.showImages;
  // The balance is printed only on a receipt, for a sale that is not a return and has a customer
  // record, and only when the switch is on.
  request.options.includeBalance = !invoice && !state_.isReturn() && t.customerId.has_value() && state_.showBalance;
  request.options.balanceAsOfToday = true;
  request.options.customerName = state_.documentCustomer.name;
  request.options.customerPhone = state_.documentCustomer.phone;
  request.options.customerAddress = state_.documentCustomer.address;
  if (invoice) {
    // Legal identifiers typed for a retail customer stay in the state but are not printed, since
    // useCustomerLegalIds is false for them.
    request.options.invoice =
        InvoiceInfo{t.invoiceNumber, state_.useCustomerLegalIds ? state_.customerLegalIds : CustomerLegalIds{}};
  }
  // Taken now, so that the log names what this build was asked for even if the user has switched
  // kind or language since.
  const QString kindName = documentKindName(state_.kind), languageName = receiptLanguageName(state_.language);
  // The answer may outlive the controller, so the callback checks this flag before it touches any
  // member.
  std::weak_ptr<bool> alive = alive_;
  build_(request, [this, alive, generation, kindName, languageName](Result<QByteArray> result) {
    auto lock = alive.lock();
    if (!lock || !*lock) return;
    // buildRunning_ is left set on this path because it now belongs to the newer build, whose
    // answer clears it and serves the waiters.
    if (generation != generation_) return;  // a newer change started another build
    buildRunning_ = false;
    DocumentPreviewState s = state_;
    s.building = false;
    // A failure keeps the previous bytes in the state and only sets the problem; the next success
    // clears it.
    if (result.isSuccess()) {
      s.pdfBytes = result.data();
      s.buildCount += 1;
      s.problem.reset();
    } else {
      writeLog(LogLevel::error, QStringLiteral("DOCUMENT BUILD FAILED (") + kindName + QStringLiteral(", ") +
                                    languageName + QStringLiteral("): ") + result.error().toString());
      s.problem = PreviewProblem::buildFailed;
    }
    setState(s);
    flushWaiters();
  });
}

void DocumentPreviewController::flushWaiters() {
  if (buildRunning_ || timer_.isActive()) return;
  // The list is emptied before anyone is called, so a waiter that asks again from its callback
  // joins a new list and nobody is answered twice.
  const auto waiters = std::exchange(waiters_, {});
  for (const auto& w : waiters) {
    // With a problem set, the bytes still held may belong to an earlier state, so waiters get
    // none.
    if (!state_.problem) {
      w(state_.pdfBytes);
    } else {
      w(std::nullopt);
    }
  }
}

void DocumentPreviewController::currentPdfBytes(std::function<void(std::optional<QByteArray>)> done) {
  waiters_.append(std::move(done));
  // A pending change is built now instead of after its delay. If that build finishes inside the
  // call, it has already served the waiters and the flush below finds an empty list.
  if (timer_.isActive()) {
    timer_.stop();
    rebuildPdf();  // may finish at once
  }
  flushWaiters();
}

void DocumentPreviewController::setInvoiceNumbering(std::shared_ptr<InvoiceNumberService> numbers,
                                                    std::shared_ptr<InvoiceNumberWriter> writer) {
  numbers_ = std::move(numbers);
  numberWriter_ = std::move(writer);
}

void DocumentPreviewController::ensureInvoiceNumber(std::function<void(bool)> done) {
  // One request at a time: a second call while a number is being fetched gets false and does not
  // use up another number.
  if (!state_.transaction || state_.assigningInvoiceNumber) return done(false);
  // Reprinting a numbered sale asks for nothing new.
  if (state_.transaction->hasInvoiceNumber()) return done(true);
  if (!numbers_ || !numberWriter_) return done(false);
  DocumentPreviewState s = state_;
  s.assigningInvoiceNumber = true;
  setState(s);
  const QDateTime now = syncedNow();
  const qint64 transactionId = state_.transaction->id;
  QFuture<Result<QString>> asked = numbers_->nextNumberLater(now, state_.transaction->createdById);
  auto answered = [this, now, transactionId, done = std::move(done)](Result<QString> number) {
    done(takeInvoiceNumber(std::move(number), now, transactionId));
  };
  // A linked device waits for its computer without holding the screen.
  if (asked.isFinished()) {
    // On this path done runs before ensureInvoiceNumber returns.
    answered(asked.result());
  } else {
    thenWhileAlive(asked, this, std::move(answered));
  }
}

// Every way out publishes the state with assigningInvoiceNumber cleared; otherwise no later
// request would be accepted.
bool DocumentPreviewController::takeInvoiceNumber(Result<QString> number, const QDateTime& now, qint64 transactionId) {
  DocumentPreviewState s = state_;
  s.assigningInvoiceNumber = false;
  if (number.isFailure()) {
    writeLog(LogLevel::warning, QStringLiteral("invoice number refused: ") + number.error().toString());
    setState(s);
    return false;
  }
  // Another sale was loaded meanwhile: the number is not written on it.
  if (!state_.transaction || state_.transaction->id != transactionId) {
    setState(s);
    return false;
  }
  const QString issuedAt = timestampText(now);
  const QString updatedAt = syncedNowText();
  // The row keeps a number it already has; the answer is the number it carries.
  Result<QString> kept = numberWriter_->assign(transactionId, number.data(), issuedAt, updatedAt);
  if (kept.isFailure()) {
    setState(s);
    return false;
  }
  s.transaction->invoiceNumber = kept.data();
  // The issue time is taken over only when our number was the one stored. If "12" was offered but
  // the row already had "7", the state shows "7" and its issue time is left alone.
  if (kept.data() == number.data()) s.transaction->invoiceIssuedAt = issuedAt;
  s.transaction->updatedAt = updatedAt;
  setState(s);
  // The rebuild starts before done(true) is called, so a caller that then asks for currentPdfBytes
  // waits for the document carrying the number.
  timer_.stop();
  rebuildPdf();
  return true;
}

bool DocumentPreviewController::saveAsRegularCustomer() {
  if (!saveCustomer_ || !state_.canSaveDocumentCustomer()) return false;
  DocumentPreviewState s = state_;
  // While this is set canSaveDocumentCustomer is false, which blocks a second save started from a
  // changed() listener.
  s.savingCustomer = true;
  setState(s);
  const Result<Unit> r = saveCustomer_(*state_.transaction, state_.documentCustomer);
  s = state_;
  s.savingCustomer = false;
  s.customerSaved = r.isSuccess();
  setState(s);
  return r.isSuccess();
}

}  // namespace pos
