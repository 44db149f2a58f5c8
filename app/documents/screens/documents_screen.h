#pragma once
// The documents screen: one saved sale or return as an A4 document the user
// shapes (kind, language, options, the customer as printed) and then prints,
// saves as PDF or shares. The PDF preview stands beside the side panel from
// 900 pixels of width; below that a Preview button opens it full screen.

#include <QByteArray>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "data/result.h"
#include "documents/document_preview_controller.h"

class QBoxLayout;
class QFrame;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPdfDocument;
class QPdfView;
class QProgressBar;
class QPushButton;
class QBuffer;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace pos {

// The platform side of the three actions; tests put their own in its place.
// print and save open their dialogs window-modal without waiting and call
// done once, when the person has answered (not at all if parent is gone).
class DocumentActionHandlers {
 public:
  virtual ~DocumentActionHandlers() = default;
  // Success also when the person closed the print dialog.
  virtual void print(QWidget* parent, const QByteArray& bytes, const QString& jobName,
                     std::function<void(Result<Unit>)> done);
  // true when written, false when the person stopped.
  virtual void save(QWidget* parent, const QByteArray& bytes, const QString& suggestedName,
                    std::function<void(Result<bool>)> done);
  virtual Result<Unit> share(QWidget* parent, const QByteArray& bytes, const QString& fileName, const QString& title);
};

// What a person reads when a document action failed: the failure's own
// sentence when it is one of ours, else fallbackKey's (the detail is logged).
QString documentActionFailure(const Error& error, const QString& fallbackKey);

// The A4 choice right after a sale: the document in the saved receipt
// language, with the balance before and after the sale, to the print dialog
// (job "bon_de_vente_" + the receipt number, else the id); done gets the
// outcome.
void printTransactionA4(QWidget* parent, DocumentBuildService& service, const Transaction& transaction,
                        std::function<void(Result<Unit>)> done, DocumentActionHandlers* handlers = nullptr);

// Shows a PDF's pages, rebuilt whenever a new document arrives.
class DocumentPdfPreviewPane : public QWidget {
  Q_OBJECT
 public:
  explicit DocumentPdfPreviewPane(std::shared_ptr<DocumentPreviewController> controller, QWidget* parent = nullptr);
  int shownBuild() const { return shownBuild_; }
  int pageCount() const;

 private:
  void refresh();
  std::shared_ptr<DocumentPreviewController> controller_;
  QStackedWidget* stack_ = nullptr;
  QLabel* message_ = nullptr;
  QPdfView* view_ = nullptr;
  QPdfDocument* document_ = nullptr;
  QBuffer* buffer_ = nullptr;
  QProgressBar* progress_ = nullptr;
  int shownBuild_ = -1;
};

struct DocumentsScreenOptions {
  bool canReturnSale = false;
  std::function<void(qint64 transactionId)> openSaleReturn;
  // Opens the store profile form; the screen re-reads the legal ids afterwards.
  std::function<void()> openStoreProfile;
};

class DocumentsScreen : public QWidget {
  Q_OBJECT
 public:
  enum class Action { print, save, share };

  DocumentsScreen(std::shared_ptr<DocumentPreviewController> controller, qint64 transactionId,
                  DocumentsScreenOptions options = {}, std::shared_ptr<DocumentActionHandlers> handlers = {},
                  QWidget* parent = nullptr);
  ~DocumentsScreen() override;

  // Loads the transaction (the screen calls it after its first frame).
  void start();
  void runDocumentAction(Action action);
  void runWithPdfBytes(Action action, bool invoice, std::function<void()> finish);
  bool busy() const { return busy_; }
  QString title() const;
  bool previewBesidePanel() const;
  DocumentPreviewController& controller() { return *controller_; }

 signals:
  void titleChanged(const QString& title);
  void actionFinished();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void buildUi();
  // The side panel's parts, top to bottom; the actions stay below the scroll.
  QFrame* buildSummaryCard(QWidget* inner);
  QWidget* buildKindBox(QWidget* inner);
  QWidget* buildOptions(QWidget* inner);
  QFrame* buildCustomerCard(QWidget* inner);
  void buildActions(QVBoxLayout* side);
  void refresh();
  void refreshLayout();
  void fillCustomerFieldsOnce();
  void openFullScreenPreview();
  QWidget* sectionTitle(const QString& key, QWidget* parent);

  std::shared_ptr<DocumentPreviewController> controller_;
  std::shared_ptr<DocumentActionHandlers> handlers_;
  DocumentsScreenOptions options_;
  qint64 transactionId_;
  bool started_ = false;
  bool busy_ = false;
  bool customerFilled_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  QStackedWidget* body_ = nullptr;  // loading, error, content
  QLabel* loadingLabel_ = nullptr;
  QLabel* errorLabel_ = nullptr;
  QWidget* content_ = nullptr;
  DocumentPdfPreviewPane* previewPane_ = nullptr;
  QWidget* divider_ = nullptr;
  QWidget* sidePanel_ = nullptr;
  // Summary card.
  QLabel* summary_ = nullptr;
  // Kind selector.
  QWidget* kindBox_ = nullptr;
  QPushButton* receiptChip_ = nullptr;
  QPushButton* invoiceChip_ = nullptr;
  // Missing legal data banner.
  QWidget* legalBanner_ = nullptr;
  QLabel* legalMissing_ = nullptr;
  // Options.
  QComboBox* language_ = nullptr;
  QCheckBox* images_ = nullptr;
  QWidget* balanceRow_ = nullptr;
  QCheckBox* balance_ = nullptr;
  // Customer card.
  QLabel* registeredBadge_ = nullptr;
  QLineEdit* name_ = nullptr;
  QLineEdit* phone_ = nullptr;
  QLineEdit* address_ = nullptr;
  QWidget* legalFields_ = nullptr;
  QLineEdit* rc_ = nullptr;
  QLineEdit* nif_ = nullptr;
  QLineEdit* nis_ = nullptr;
  QLineEdit* ai_ = nullptr;
  QWidget* saveCustomerRow_ = nullptr;
  QPushButton* saveCustomer_ = nullptr;
  QLabel* customerSaved_ = nullptr;
  // Actions.
  QPushButton* print_ = nullptr;
  QPushButton* preview_ = nullptr;
  QPushButton* savePdf_ = nullptr;
  QPushButton* share_ = nullptr;
  QPushButton* return_ = nullptr;
};

}  // namespace pos
