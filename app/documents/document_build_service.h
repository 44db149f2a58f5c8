#pragma once
// Gathers the inputs of one A4 document for a stored sale (store identity,
// customer balance, product details and pictures, fonts) and runs the layout,
// with one retry without pictures when the layout fails. The printing side's
// sale printing hands its A4 choice to buildA4Pdf.
//
// Threads: UI thread. The reads go to the local database and are quick; a
// source that reaches further bounds its own wait.

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "data/entities/customer.h"
#include "data/entities/product.h"
#include "data/entities/transaction.h"
#include "data/entities/user.h"
#include "data/result.h"
#include "documents/a4_document.h"
#include "printing/receipt_texts.h"

namespace pos {

class AppDatabase;
class PreferencesStore;

// What documents read of the store's data.
class DocumentDataSource {
 public:
  virtual ~DocumentDataSource() = default;
  virtual Result<std::optional<User>> storeProfile(const QString& storeId) = 0;
  virtual Result<std::optional<Product>> product(qint64 productId) = 0;
  virtual Result<std::optional<Customer>> customer(qint64 customerId) = 0;
  // The account's current balance; 0 when the customer has no account row.
  virtual Result<qint64> customerBalance(qint64 customerId) = 0;
  // The sale or return with its lines; none when there is no such row.
  virtual Result<std::optional<Transaction>> transaction(qint64 transactionId) = 0;
  // The returns of a sale with their lines, oldest first.
  virtual Result<QList<Transaction>> returnsOfSale(qint64 saleId) = 0;
};

// Turns an image reference into a picture: "img:" references through the
// shared image store's resolver, web addresses through the pictures already
// downloaded (`web`), other texts as local file paths. `prefetch` downloads
// the web pictures beforehand in the background; without it they are absent.
class DocumentImageLoader {
 public:
  using ImageRefResolver = std::function<std::optional<QString>(const QString& ref)>;
  using WebLookup = std::function<std::optional<QImage>(const QString& url)>;
  using WebPrefetch = std::function<void(const QStringList& urls, int timeoutMs, std::function<void()> done)>;
  explicit DocumentImageLoader(ImageRefResolver resolver = {}, WebLookup web = {}, WebPrefetch prefetch = {})
      : resolver_(std::move(resolver)), web_(std::move(web)), prefetch_(std::move(prefetch)) {}
  virtual ~DocumentImageLoader() = default;
  virtual std::optional<QImage> load(const QString& reference);
  // Calls done (later, on the UI thread) once the web pictures among the
  // references arrived or the time limit passed; at once when there are none.
  virtual void prefetch(const QStringList& references, int timeoutMs, std::function<void()> done);

 private:
  ImageRefResolver resolver_;
  WebLookup web_;
  WebPrefetch prefetch_;
};

// How long a document waits for its web pictures.
inline constexpr int kDocumentImagesTimeoutMs = 5000;

// The picture reference of each product of the lines: today's product
// picture, else the one the line kept.
QHash<qint64, QString> documentImageRefs(const Transaction& transaction, const DocumentImages& options);

struct A4BuildOptions {
  std::optional<ReceiptLanguage> language;  // none: the saved receipt language
  std::optional<bool> showImages;           // none: the saved preference
  bool includeBalance = true;
  bool balanceAsOfToday = false;
  std::optional<QString> customerName, customerPhone, customerAddress;
  std::optional<InvoiceInfo> invoice;  // present only for a full invoice
};

// The document view of a stored sale.
DocumentSale documentSaleFrom(const Transaction& transaction);
DocumentStoreInfo buildDocumentStoreInfo(const std::optional<User>& profile);

class DocumentBuildService {
 public:
  DocumentBuildService(PreferencesStore& prefs, std::shared_ptr<DocumentDataSource> data,
                       std::optional<User> storeSnapshot, std::shared_ptr<DocumentImageLoader> images = {});

  DocumentStoreInfo loadStoreInfo();
  std::optional<qint64> customerBalance(const Transaction& transaction);
  DocumentImages prepareDocumentData(const Transaction& transaction, std::optional<bool> showImages);
  QHash<qint64, QImage> fetchDocumentImages(const Transaction& transaction, const DocumentImages& options);
  // Downloads the sale's web pictures in the background, then calls done.
  void whenImagesReady(const Transaction& transaction, std::optional<bool> showImages, std::function<void()> done);
  DocumentImageLoader& images() { return *images_; }
  Result<QByteArray> buildA4Pdf(const Transaction& transaction, const A4BuildOptions& options);
  Result<QByteArray> renderA4Document(const DocumentImages& options, const DocumentStoreInfo& store,
                                      const ReceiptTexts& texts, const Transaction& transaction,
                                      std::optional<qint64> balance, const std::optional<InvoiceInfo>& invoice);

  DocumentDataSource& data() { return *data_; }
  PreferencesStore& preferences() { return prefs_; }
  // "Today" of the documents; the app's clock unless a test sets one.
  std::function<QDateTime()> now;

 private:
  PreferencesStore& prefs_;
  std::shared_ptr<DocumentDataSource> data_;
  std::optional<User> snapshot_;
  std::shared_ptr<DocumentImageLoader> images_;
};

}  // namespace pos
