// The document pipeline over a real database: store identity, balance,
// catalogue details and the return printed with positive amounts.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <QBuffer>
#include <QImage>

#include "catalog/product_images.h"
#include "data/platform/preferences_store.h"
#include "documents/document_build_service.h"
#include "documents/document_local_data_source.h"
#include "documents/screens/document_images.h"
#include "store_fixture.h"
#include "support/test_main.h"

using namespace pos;

namespace {

QString pdfText(const QByteArray& pdf, const QString& name) {
  const QString path = QDir(test::artifactsDir()).filePath(name + QStringLiteral(".pdf"));
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(pdf);
  f.close();
  QProcess proc;
  proc.start(QStandardPaths::findExecutable(QStringLiteral("pdftotext")),
             {QStringLiteral("-layout"), path, QStringLiteral("-")});
  proc.waitForFinished(30000);
  QString text = QString::fromUtf8(proc.readAllStandardOutput());
  text.replace(QChar(0x00A0), QLatin1Char(' '));
  return text.simplified();
}

struct Pipeline : testing::Test {
  QTemporaryDir dir;
  AppDatabase db;
  InMemoryPreferences prefs;
  std::unique_ptr<DocumentBuildService> service;
  void SetUp() override {
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) GTEST_SKIP() << "poppler-utils missing";
    ASSERT_TRUE(db.openAt(dir.filePath(QStringLiteral("store.db"))).isSuccess());
    test::fillStore(db);
    auto data = std::make_shared<DatabaseDocumentDataSource>(db);
    User snapshot;
    snapshot.id = QStringLiteral("store");
    snapshot.storeName = QStringLiteral("Old name");
    service = std::make_unique<DocumentBuildService>(prefs, data, snapshot);
    service->now = [] { return QDateTime(QDate(2026, 2, 3), QTime(12, 0)); };
  }
  Transaction load(qint64 id) { return *service->data().transaction(id).data(); }
};

}  // namespace

TEST_F(Pipeline, SaleReceiptWithCatalogueDetailsAndBalance) {
  const Transaction sale = load(test::kSaleId);
  ASSERT_EQ(sale.orderedProducts->size(), 3);
  A4BuildOptions options;
  options.language = ReceiptLanguage::fr;
  Result<QByteArray> pdf = service->buildA4Pdf(sale, options);
  ASSERT_TRUE(pdf.isSuccess()) << pdf.error().toString().toStdString();
  const QString text = pdfText(pdf.data(), QStringLiteral("pipeline_sale_fr"));
  EXPECT_TRUE(text.contains(QStringLiteral("Epicerie Nour"))) << "fresh profile, not the snapshot";
  EXPECT_FALSE(text.contains(QStringLiteral("Old name")));
  EXPECT_TRUE(text.contains(QStringLiteral("Bon de vente N° A-0126-0001")));
  EXPECT_TRUE(text.contains(QStringLiteral("Fardeau ×12")));
  EXPECT_TRUE(text.contains(QStringLiteral("2 ctn + 3 pcs")));
  EXPECT_TRUE(text.contains(QStringLiteral("Arabica")));
  EXPECT_TRUE(text.contains(QStringLiteral("Kg")));
  EXPECT_TRUE(text.contains(QStringLiteral("C-0042")));
  EXPECT_TRUE(text.contains(QStringLiteral("0770 12 34 56"))) << "customer phone from the record";
  // Printed right after the sale: balance before (2400 - 1365), paid, new balance.
  EXPECT_TRUE(text.contains(QStringLiteral("Solde au 15/01/2026 1 035 DA"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Montant réglé 1 000 DA")));
  EXPECT_TRUE(text.contains(QStringLiteral("Nouveau solde 2 400 DA")));
  EXPECT_TRUE(text.contains(QStringLiteral("2 365 DA")));

  // From the documents screen: today's balance, typed overrides.
  options.balanceAsOfToday = true;
  options.customerPhone = QStringLiteral("   ");
  options.customerName = QStringLiteral("Atlas Distribution");
  const QString today = pdfText(service->buildA4Pdf(sale, options).data(), QStringLiteral("pipeline_sale_today_fr"));
  EXPECT_TRUE(today.contains(QStringLiteral("Reste à payer 1 365 DA")));
  EXPECT_TRUE(today.contains(QStringLiteral("Solde au 03/02/2026 2 400 DA")));
  EXPECT_TRUE(today.contains(QStringLiteral("Atlas Distribution")));
  EXPECT_FALSE(today.contains(QStringLiteral("0770 12 34 56"))) << "blank override means no phone";
}

TEST_F(Pipeline, ReturnPrintsPositiveAmounts) {
  A4BuildOptions options;
  options.language = ReceiptLanguage::en;
  const QString text =
      pdfText(service->buildA4Pdf(load(test::kReturnId), options).data(), QStringLiteral("pipeline_return_en"));
  EXPECT_TRUE(text.contains(QStringLiteral("Sales return receipt No. V0126-0003"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("From sale: A-0126-0001")));
  EXPECT_TRUE(text.contains(QStringLiteral("Refunded amount 700 DA")));
  EXPECT_TRUE(text.contains(QStringLiteral("In cash")));
  EXPECT_FALSE(text.contains(QStringLiteral("-700")));
  EXPECT_FALSE(text.contains(QStringLiteral("-2 ")));
}

TEST_F(Pipeline, FullInvoiceAndWalkInCustomer) {
  A4BuildOptions options;
  options.language = ReceiptLanguage::fr;
  options.invoice = InvoiceInfo{std::nullopt, CustomerLegalIds{}};
  const QString draft =
      pdfText(service->buildA4Pdf(load(test::kSaleId), options).data(), QStringLiteral("pipeline_draft_fr"));
  EXPECT_TRUE(draft.contains(QStringLiteral("Facture N° Brouillon")));
  // 2365 DA TTC, stamp 1 % = 23.65 -> 24 DA; net 2389 DA.
  EXPECT_TRUE(draft.contains(QStringLiteral("2 389,00 DA")));
  EXPECT_TRUE(draft.contains(QStringLiteral("Deux mille trois cent quatre-vingt-neuf dinars algériens")));

  options.invoice.reset();
  const QString walkIn =
      pdfText(service->buildA4Pdf(load(test::kWalkInSaleId), options).data(), QStringLiteral("pipeline_walkin_fr"));
  EXPECT_TRUE(walkIn.contains(QStringLiteral("Client de passage")));
  EXPECT_TRUE(walkIn.contains(QStringLiteral("Versement en plus 10 DA")));
  EXPECT_FALSE(walkIn.contains(QStringLiteral("C-00")));
}

TEST_F(Pipeline, ProductPictureFromTheImageStoreReachesTheDocument) {
  QTemporaryDir pictures;
  ImageStore store([&] { return std::optional<QString>(pictures.path()); });
  QImage photo(120, 90, QImage::Format_RGB32);
  photo.fill(QColor(200, 40, 40));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  photo.save(&buffer, "PNG");
  const Result<QString> ref = saveProductImage(store, png);
  ASSERT_TRUE(ref.isSuccess());
  db.run(QStringLiteral("UPDATE \"Product\" SET imageUrl = ? WHERE id = 1"), {ref.data()});

  const Transaction sale = load(test::kSaleId);
  A4BuildOptions options;
  options.showImages = true;
  const auto count = [](const QByteArray& pdf) { return pdf.count("/Subtype /Image"); };
  const Result<QByteArray> without = service->buildA4Pdf(sale, options);
  ASSERT_TRUE(without.isSuccess());
  DocumentBuildService withStore(prefs, std::make_shared<DatabaseDocumentDataSource>(db), std::nullopt,
                                 productImageLoader(store));
  const Result<QByteArray> with = withStore.buildA4Pdf(sale, options);
  ASSERT_TRUE(with.isSuccess()) << with.error().toString().toStdString();
  EXPECT_GT(count(with.data()), count(without.data()));
  options.showImages = false;
  EXPECT_EQ(count(withStore.buildA4Pdf(sale, options).data()), count(without.data()));
}
