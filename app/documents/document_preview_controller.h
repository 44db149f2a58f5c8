#pragma once
// Holds what the documents screen shows for one sale (kind, language,
// options, the customer as printed) in one immutable state, rebuilds the PDF
// after every change and drops results that a newer change made stale. Text
// fields rebuild 400 ms after the last keystroke; switches rebuild at once.
//
// Threads (data/platform/threads.h): UI thread. Builds are asynchronous: the build function calls
// back when the bytes are ready, possibly after later changes.

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "data/entities/transaction.h"
#include "documents/a4_document.h"
#include "documents/document_build_service.h"
#include "printing/receipt_texts.h"

namespace pos {

class InvoiceNumberService;
class InvoiceNumberWriter;

enum class DocumentKind { saleReceiptA4, fullInvoice };
QString documentKindName(DocumentKind kind);

// What went wrong in the preview; the screen shows the kind's text.
enum class PreviewProblem {
  readFailed,   // the sale could not be read (errorDetail says why)
  notFound,     // no such sale
  buildFailed,  // the document could not be made
};

struct DocumentPreviewState {
  std::optional<Transaction> transaction;
  bool loading = true;
  std::optional<PreviewProblem> problem;
  QString errorDetail;  // with readFailed
  DocumentKind kind = DocumentKind::saleReceiptA4;
  ReceiptLanguage language = ReceiptLanguage::automatic;
  bool showImages = true;
  bool showBalance = false;
  DocumentCustomer documentCustomer;
  CustomerLegalIds customerLegalIds;
  bool useCustomerLegalIds = false;
  QStringList missingStoreLegalIds;
  bool assigningInvoiceNumber = false;
  bool customerSaved = false;
  bool savingCustomer = false;
  std::optional<QByteArray> pdfBytes;
  bool building = false;
  int buildCount = 0;

  bool isReturn() const { return transaction && transaction->kind == QLatin1String("return"); }
  bool canSaveDocumentCustomer() const {
    return transaction && !transaction->customerId && !customerSaved && !savingCustomer &&
           !documentCustomer.name.trimmed().isEmpty();
  }
};

// What one build is asked to make.
struct DocumentBuildRequest {
  Transaction transaction;
  A4BuildOptions options;
};

class DocumentPreviewController : public QObject {
  Q_OBJECT
 public:
  using BuildDone = std::function<void(Result<QByteArray>)>;
  using BuildFunction = std::function<void(const DocumentBuildRequest&, BuildDone)>;
  static constexpr int kTypingDelayMs = 400;

  // build: makes the PDF (DocumentBuildService::buildA4Pdf in the app).
  DocumentPreviewController(std::shared_ptr<DocumentBuildService> service, BuildFunction build = {},
                            QObject* parent = nullptr);
  ~DocumentPreviewController() override;

  const DocumentPreviewState& state() const { return state_; }

  void load(qint64 transactionId);
  void setKind(DocumentKind kind);
  void setLanguage(ReceiptLanguage language);
  void setShowImages(bool show);
  void setShowBalance(bool show);
  void setCustomerName(const QString& text);
  void setCustomerPhone(const QString& text);
  void setCustomerAddress(const QString& text);
  void setLegalRc(const QString& text);
  void setLegalNif(const QString& text);
  void setLegalNis(const QString& text);
  void setLegalAi(const QString& text);
  void refreshMissingStoreLegalIds();

  // The bytes of a document that matches the current state, or none; a
  // pending rebuild runs first and a running one is waited for.
  void currentPdfBytes(std::function<void(std::optional<QByteArray>)> done);
  // Gives the sale its invoice number once (full invoice only); `done` gets
  // true when the sale has one afterwards. A linked device's request to its
  // computer answers later, on this thread; a ready number answers at once.
  void ensureInvoiceNumber(std::function<void(bool)> done);

  void setInvoiceNumbering(std::shared_ptr<InvoiceNumberService> numbers, std::shared_ptr<InvoiceNumberWriter> writer);
  // Saving the printed customer as a regular customer (customers subsystem).
  using SaveCustomer = std::function<Result<Unit>(const Transaction&, const DocumentCustomer&)>;
  void setSaveCustomer(SaveCustomer save) { saveCustomer_ = std::move(save); }
  bool canSaveCustomers() const { return bool(saveCustomer_); }
  bool saveAsRegularCustomer();

  bool rebuildPending() const { return timer_.isActive(); }

 signals:
  void changed();

 private:
  bool takeInvoiceNumber(Result<QString> number, const QDateTime& now, qint64 transactionId);
  void setState(DocumentPreviewState next);
  void scheduleDocumentRebuild(int delayMs);
  void rebuildPdf();
  QStringList readMissingStoreLegalIds();
  void flushWaiters();

  std::shared_ptr<DocumentBuildService> service_;
  BuildFunction build_;
  DocumentPreviewState state_;
  QTimer timer_;
  quint64 generation_ = 0;
  bool buildRunning_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  QList<std::function<void(std::optional<QByteArray>)>> waiters_;
  std::shared_ptr<InvoiceNumberService> numbers_;
  std::shared_ptr<InvoiceNumberWriter> numberWriter_;
  SaveCustomer saveCustomer_;
};

}  // namespace pos
