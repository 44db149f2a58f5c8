/*
 * Collects what the A4 document of a stored transaction needs and turns it into PDF bytes.
 * buildA4Pdf reads the store identity, balance, product and customer details and texts, applies
 * the typed overrides and passes it all to renderA4Document. That method converts the transaction
 * to a DocumentSale, takes returns off for an invoice, loads the pictures and runs the layout. Web
 * pictures are the one asynchronous part: whenImagesReady has to finish before the build if they
 * are to appear, because the build itself does not wait for them. Exceptions thrown while building
 * are turned into a Failure.
 */
#include "documents/document_build_service.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "data/platform/clock.h"
#include "data/platform/log.h"
#include "data/platform/preferences_store.h"

namespace pos {
namespace {

// Absent and blank text both come out as none, so users of the result have a single empty case to
// handle.
std::optional<QString> trimmedOrNone(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  const QString t = text->trimmed();
  if (t.isEmpty()) return std::nullopt;
  return t;
}

}  // namespace

// A missing resolver, an unknown reference, an absent file or an undecodable picture all give
// none, not an error. The prefix is tested on the text as given, so references should arrive
// trimmed, as documentImageRefs delivers them.
std::optional<QImage> DocumentImageLoader::load(const QString& reference) {
  QString path;
  if (reference.startsWith(QLatin1String("img:"))) {
    if (!resolver_) return std::nullopt;
    auto file = resolver_(reference);
    if (!file) return std::nullopt;
    path = *file;
  } else if (reference.startsWith(QLatin1String("http"))) {
    // A lookup only; the address is trimmed so that it matches the form prefetch handed to the
    // downloader.
    return web_ ? web_(reference.trimmed()) : std::nullopt;
  } else {
    path = reference;
  }
  if (!QFileInfo::exists(path)) return std::nullopt;
  QImage image(path);
  if (image.isNull()) return std::nullopt;
  return image;
}

void DocumentImageLoader::prefetch(const QStringList& references, int timeoutMs, std::function<void()> done) {
  QStringList urls;
  for (const QString& r : references)
    if (r.trimmed().startsWith(QLatin1String("http"))) urls << r.trimmed();
  // Here done runs before prefetch returns, so callers must not count on it always coming later.
  if (urls.isEmpty() || !prefetch_) {
    done();
    return;
  }
  prefetch_(urls, timeoutMs, std::move(done));
}

// Expects options from prepareDocumentData, whose productInfo holds the current pictures. The
// result is keyed by product: several lines of one product share an entry, the last non-empty
// reference replacing earlier ones, and a product without a reference has no entry.
QHash<qint64, QString> documentImageRefs(const Transaction& transaction, const DocumentImages& options) {
  QHash<qint64, QString> refs;
  for (const OrderedProduct& line : transaction.orderedProducts.value_or(QList<OrderedProduct>())) {
    QString ref;
    if (auto it = options.productInfo.constFind(line.productId); it != options.productInfo.constEnd()) {
      ref = it->imageUrl.value_or(QString()).trimmed();
    }
    if (ref.isEmpty()) ref = line.imageUrl.trimmed();
    if (!ref.isEmpty()) refs.insert(line.productId, ref);
  }
  return refs;
}

// Flattens the optional parts of the transaction: an empty kind counts as "sale", missing dates
// become empty strings, and missing lines give a sale with no lines.
DocumentSale documentSaleFrom(const Transaction& t) {
  DocumentSale s;
  s.id = t.id;
  s.kind = t.kind.isEmpty() ? QStringLiteral("sale") : t.kind;
  s.paymentMethod = t.paymentMethod;
  s.customerName = t.customerName;
  s.description = t.description;
  s.customerId = t.customerId;
  s.createdById = t.createdById;
  s.totalAmount = t.totalAmount;
  s.receivedAmount = t.receivedAmount;
  s.totalOrderedProduct = t.totalOrderedProduct;
  s.createdAt = t.createdAt.value_or(QString());
  s.updatedAt = t.updatedAt.value_or(QString());
  s.receiptNumber = t.receiptNumber;
  s.invoiceNumber = t.invoiceNumber;
  s.invoiceIssuedAt = t.invoiceIssuedAt;
  s.sourceTransactionId = t.sourceTransactionId;
  s.sourceReceiptNumber = t.sourceReceiptNumber;
  if (t.actor) {
    s.actorUserName = t.actor->userName;
    s.deviceName = t.actor->deviceName;
  }
  if (t.createdBy) s.createdByName = t.createdBy->name;
  for (const OrderedProduct& l : t.orderedProducts.value_or(QList<OrderedProduct>())) {
    // The pack size is never below 1: a stored 0 becomes 1, while 12 stays 12.
    s.lines.push_back(DocumentLine{l.productId, l.name, l.imageUrl, l.price, l.quantity, l.saleUnit == SaleUnit::pack,
                                   std::max<qint64>(1, l.packSize)});
  }
  return s;
}

DocumentStoreInfo buildDocumentStoreInfo(const std::optional<User>& profile) {
  // The explicit map type selects the other overload; passing an empty profile would call this
  // function again without end.
  if (!profile) return buildDocumentStoreInfo(std::optional<QVariantMap>());
  // Going through the map form lets one overload do the work for profiles from either source.
  return buildDocumentStoreInfo(std::optional<QVariantMap>(UserModel::fromEntity(*profile).toMap().toVariantMap()));
}

// prefs is held by reference and must outlive the service, and data must not be null because it is
// used unchecked.
DocumentBuildService::DocumentBuildService(PreferencesStore& prefs, std::shared_ptr<DocumentDataSource> data,
                                           std::optional<User> storeSnapshot,
                                           std::shared_ptr<DocumentImageLoader> images)
    : prefs_(prefs), data_(std::move(data)), snapshot_(std::move(storeSnapshot)), images_(std::move(images)) {
  if (!images_) images_ = std::make_shared<DocumentImageLoader>();
  now = [] { return appClock().nowLocal(); };
}

// The snapshot is the fallback for every case the database cannot answer: no id to look up, a
// failed read, or no such row.
DocumentStoreInfo DocumentBuildService::loadStoreInfo() {
  if (!snapshot_ || snapshot_->id.isEmpty()) return buildDocumentStoreInfo(snapshot_);
  // The fresh profile is read at every call and never kept.
  Result<std::optional<User>> fresh = data_->storeProfile(snapshot_->id);
  if (fresh.isSuccess() && fresh.data()) return buildDocumentStoreInfo(fresh.data());
  return buildDocumentStoreInfo(snapshot_);
}

std::optional<qint64> DocumentBuildService::customerBalance(const Transaction& transaction) {
  // A sale without a customer has no balance at all, which is different from a balance of 0.
  if (!transaction.customerId) return std::nullopt;
  return data_->customerBalance(*transaction.customerId).dataOrNone();
}

// Lookups are best effort: a product or customer that cannot be read is left out and the document
// is still built.
DocumentImages DocumentBuildService::prepareDocumentData(const Transaction& transaction,
                                                         std::optional<bool> showImages) {
  DocumentImages d;
  QSet<qint64> seen;
  for (const OrderedProduct& line : transaction.orderedProducts.value_or(QList<OrderedProduct>())) {
    // Reads each product once however many lines it has: lines for products 7, 7 and 9 cause two
    // reads.
    if (seen.contains(line.productId)) continue;
    seen.insert(line.productId);
    Result<std::optional<Product>> r = data_->product(line.productId);
    if (r.isSuccess() && r.data()) {
      const Product& p = *r.data();
      d.productInfo.insert(line.productId, ProductPackInfo{p.description, p.retailUnit, p.wholesaleUnit, p.imageUrl});
    }
  }
  if (transaction.customerId) {
    Result<std::optional<Customer>> c = data_->customer(*transaction.customerId);
    if (c.isSuccess() && c.data()) {
      d.customerAddress = c.data()->address;
      d.customerPhone = c.data()->phone;
    }
  }
  // The caller's choice wins, then the saved preference, then true.
  d.showImages = showImages.value_or(prefs_.getBool(QStringLiteral("receipt_show_images")).value_or(true));
  return d;
}

QHash<qint64, QImage> DocumentBuildService::fetchDocumentImages(const Transaction& transaction,
                                                                const DocumentImages& options) {
  const QHash<qint64, QString> refs = documentImageRefs(transaction, options);
  QHash<qint64, QImage> out;
  for (auto it = refs.constBegin(); it != refs.constEnd(); ++it) {
    // The guard sits inside the loop so that one failing picture does not cost the others theirs.
    try {
      if (auto image = images_->load(it.value())) out.insert(it.key(), *image);
    } catch (...) {
      // A picture that cannot be read leaves the product without one.
    }
  }
  return out;
}

// Derives its references the same way the later build does, so what is downloaded is what
// fetchDocumentImages will ask for.
void DocumentBuildService::whenImagesReady(const Transaction& transaction, std::optional<bool> showImages,
                                           std::function<void()> done) {
  const DocumentImages data = prepareDocumentData(transaction, showImages);
  if (!data.showImages) {
    done();
    return;
  }
  images_->prefetch(documentImageRefs(transaction, data).values(), kDocumentImagesTimeoutMs, std::move(done));
}

Result<QByteArray> DocumentBuildService::buildA4Pdf(const Transaction& transaction, const A4BuildOptions& options) {
  try {
    const DocumentStoreInfo store = loadStoreInfo();
    const std::optional<qint64> balance = options.includeBalance ? customerBalance(transaction) : std::nullopt;
    DocumentImages data = prepareDocumentData(transaction, options.showImages);
    const ReceiptTexts texts =
        options.language ? resolveReceiptLanguage(prefs_, *options.language) : defaultReceiptTexts(prefs_);
    // A typed override replaces the looked-up value; blanks mean none.
    if (options.customerAddress) data.customerAddress = trimmedOrNone(options.customerAddress);
    if (options.customerPhone) data.customerPhone = trimmedOrNone(options.customerPhone);
    data.customerNameOverride = options.customerName;
    data.balanceAsOfToday = options.balanceAsOfToday;
    return renderA4Document(data, store, texts, transaction, balance, options.invoice);
  } catch (...) {
    // The current exception can only be read inside the handler.
    return Failure(Error::fromCurrentException());
  }
}

Result<QByteArray> DocumentBuildService::renderA4Document(const DocumentImages& options, const DocumentStoreInfo& store,
                                                          const ReceiptTexts& texts, const Transaction& transaction,
                                                          std::optional<qint64> balance,
                                                          const std::optional<InvoiceInfo>& invoice) {
  A4DocumentInput in;
  in.sale = documentSaleFrom(transaction);
  // A return goes this way even when an invoice is given, so nothing is ever deducted from a
  // return.
  if (in.sale.isReturn()) {
    in.sale = in.sale.withPositiveAmounts();
  } else if (invoice) {
    // An invoice bills what the customer kept: goods already brought back
    // are taken off, and the invoice names the returns.
    Result<QList<Transaction>> returns = data_->returnsOfSale(transaction.id);
    // Stops here because an invoice built without this list would bill goods already brought back.
    if (returns.isFailure()) return Failure(returns.error());
    QVector<DocumentSale> back;
    for (const Transaction& r : returns.data()) back << documentSaleFrom(r);
    // A failure here ends the build, since the retry below only helps against picture trouble and
    // would not correct the amounts.
    try {
      in.sale = saleAfterReturns(in.sale, back);
    } catch (...) {
      return Failure(Error::fromCurrentException());
    }
  }
  in.store = store;
  in.texts = texts;
  in.options = options;
  in.fonts = loadDocumentFonts();
  in.customerBalance = balance;
  in.invoice = invoice;
  // now is a public member and may have been emptied, and calling an empty std::function throws.
  in.now = now ? now() : QDateTime::currentDateTime();
  try {
    // Loaded inside the try so that an exception from the pictures also leads to the retry without
    // them.
    if (options.showImages) in.productImages = fetchDocumentImages(transaction, options);
    if (store.logo) {
      QImage logo = QImage::fromData(*store.logo);
      if (!logo.isNull()) in.logo = logo;
    }
    return Success(buildA4Document(in));
  } catch (...) {
    writeLog(LogLevel::error, QStringLiteral("A4 BUILD FAILED with images, retrying without: ") +
                                  Error::fromCurrentException().toString());
  }
  try {
    // Only the pictures and the logo are dropped; the amounts, texts and store details stay as
    // prepared. A second failure is final.
    in.productImages.clear();
    in.logo.reset();
    return Success(buildA4Document(in));
  } catch (...) {
    return Failure(Error::fromCurrentException());
  }
}

}  // namespace pos
