// The document pipeline over a real database: store identity, balance,
// catalogue details and the return printed with positive amounts.

#include "store_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <limits>
#include <tuple>

#include <QBuffer>
#include <QImage>

#include "catalog/product_images.h"
#include "data/platform/preferences_store.h"
#include "documents/document_build_service.h"
#include "documents/document_local_data_source.h"
#include "documents/document_sale.h"
#include "documents/screens/document_images.h"
#include "printing/receipt_texts.h"
#include "support/test_main.h"

using namespace pos;

namespace {

// Turns a PDF into one line of plain text that can be searched. The file stays in the artifacts
// folder under the given name, so each document needs its own name or it overwrites an earlier
// one. The -layout option keeps a label and its amount on the same row, and simplified() then
// reduces the gap between them to one space; that is why expectations read like "Montant réglé 1
// 000 DA".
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
  // Amounts may be grouped with no-break spaces; the expected strings use ordinary ones.
  text.replace(QChar(0x00A0), QLatin1Char(' '));
  return text.simplified();
}

// Members are destroyed in reverse order, so the service goes before the preferences and database
// it works on, and the database closes before its folder is removed. Keep that order when adding
// members.
struct Pipeline : testing::Test {
  QTemporaryDir dir;
  AppDatabase db;
  InMemoryPreferences prefs;
  std::unique_ptr<DocumentBuildService> service;
  void SetUp() override {
    // A skip in SetUp also skips the test body, so without pdftotext none of the fixture's tests
    // runs.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) GTEST_SKIP() << "poppler-utils missing";
    ASSERT_TRUE(db.openAt(dir.filePath(QStringLiteral("store.db"))).isSuccess());
    test::fillStore(db);
    auto data = std::make_shared<DatabaseDocumentDataSource>(db);
    User snapshot;
    snapshot.id = QStringLiteral("store");
    // Deliberately differs from the name in the database, so a document that used this snapshot
    // instead of the stored profile would show it.
    snapshot.storeName = QStringLiteral("Old name");
    service = std::make_unique<DocumentBuildService>(prefs, data, snapshot);
    // Fixes today at 3 February 2026, which the "Solde au 03/02/2026" check below relies on.
    service->now = [] { return QDateTime(QDate(2026, 2, 3), QTime(12, 0)); };
  }
  // Dereferences the result without a check, so the id must be one that fillStore created.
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
  // The sale's total: 1000 paid plus 1365 still owed.
  EXPECT_TRUE(text.contains(QStringLiteral("2 365 DA")));

  // From the documents screen: today's balance, typed overrides.
  options.balanceAsOfToday = true;
  // Spaces only are still an override: they remove the phone stored for the customer instead of
  // falling back to it.
  options.customerPhone = QStringLiteral("   ");
  options.customerName = QStringLiteral("Atlas Distribution");
  const QString today = pdfText(service->buildA4Pdf(sale, options).data(), QStringLiteral("pipeline_sale_today_fr"));
  EXPECT_TRUE(today.contains(QStringLiteral("Reste à payer 1 365 DA")));
  // Today's balance is the account's current 2400, which already includes the 1365 left from this
  // sale. The slip above instead started from 1035 and arrived at 2400.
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
  // The trailing space limits the match to a lone quantity of -2, so a longer number that begins
  // with the same digit doesn't trip it.
  EXPECT_FALSE(text.contains(QStringLiteral("-2 ")));
}

TEST_F(Pipeline, FullInvoiceAndWalkInCustomer) {
  A4BuildOptions options;
  options.language = ReceiptLanguage::fr;
  // No invoice number is given, so the document is printed as a draft ("Brouillon").
  options.invoice = InvoiceInfo{std::nullopt, CustomerLegalIds{}};
  const QString draft =
      pdfText(service->buildA4Pdf(load(test::kSaleId), options).data(), QStringLiteral("pipeline_draft_fr"));
  EXPECT_TRUE(draft.contains(QStringLiteral("Facture N° Brouillon")));
  // The two coffees came back (700 DA): 1665 DA TTC, stamp 1 % = 16.65 -> 17 DA; net 1682 DA.
  EXPECT_TRUE(draft.contains(QStringLiteral("1 682,00 DA"))) << draft.toStdString();
  EXPECT_TRUE(draft.contains(QStringLiteral("Mille six cent quatre-vingt-deux dinars algériens")));
  EXPECT_FALSE(draft.contains(QStringLiteral("Café moulu"))) << "returned goods are not billed";
  EXPECT_TRUE(draft.contains(QStringLiteral("Retours déduits : V0126-0003")));
  // Paid 1000, refunded 700 in cash: 300 paid, the rest is owed.
  EXPECT_TRUE(draft.contains(QStringLiteral("Montant réglé 300,00 DA")));
  // The rest is counted from the net amount with the stamp: 1682 - 300 = 1382.
  EXPECT_TRUE(draft.contains(QStringLiteral("Reste à payer 1 382,00 DA")));

  // The A4 slip of the sale still shows what was sold that day.
  A4BuildOptions slip;
  // Without invoice info the same sale is printed as a slip, and the later return is not taken off
  // it.
  slip.language = ReceiptLanguage::fr;
  const QString receipt = pdfText(service->buildA4Pdf(load(test::kSaleId), slip).data(), QStringLiteral("pipeline_slip_fr"));
  EXPECT_TRUE(receipt.contains(QStringLiteral("Café moulu")));
  EXPECT_FALSE(receipt.contains(QStringLiteral("Retours déduits")));

  options.invoice.reset();
  const QString walkIn =
      pdfText(service->buildA4Pdf(load(test::kWalkInSaleId), options).data(), QStringLiteral("pipeline_walkin_fr"));
  EXPECT_TRUE(walkIn.contains(QStringLiteral("Client de passage")));
  EXPECT_TRUE(walkIn.contains(QStringLiteral("Versement en plus 10 DA")));
  // "C-00" is how a customer code such as C-0042 begins; a walk-in sale has none to print.
  EXPECT_FALSE(walkIn.contains(QStringLiteral("C-00")));
}

TEST_F(Pipeline, ProductPictureFromTheImageStoreReachesTheDocument) {
  QTemporaryDir pictures;
  // The store gets its folder through a function that refers to pictures, so that folder must
  // outlive the store.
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
  // Text extraction drops pictures, so they are counted as image objects in the PDF's own bytes.
  const auto count = [](const QByteArray& pdf) { return pdf.count("/Subtype /Image"); };
  // The baseline: pictures are asked for, but the fixture's service was given no loader to fetch
  // them with.
  const Result<QByteArray> without = service->buildA4Pdf(sale, options);
  ASSERT_TRUE(without.isSuccess());
  DocumentBuildService withStore(prefs, std::make_shared<DatabaseDocumentDataSource>(db), std::nullopt,
                                 productImageLoader(store));
  const Result<QByteArray> with = withStore.buildA4Pdf(sale, options);
  ASSERT_TRUE(with.isSuccess()) << with.error().toString().toStdString();
  // Compared with the baseline instead of a fixed number, so images that both documents contain
  // don't matter.
  EXPECT_GT(count(with.data()), count(without.data()));
  // With the option off, having a loader must add nothing.
  options.showImages = false;
  EXPECT_EQ(count(withStore.buildA4Pdf(sale, options).data()), count(without.data()));
}

TEST_F(Pipeline, InvoiceOfADebtSaleSaysWhatIsPaidAndWhatIsLeft) {
  // Without the return nothing is deducted, so the invoice covers the full 2365. The return's
  // lines go before the transaction they refer to.
  db.run(QStringLiteral("DELETE FROM \"OrderedProduct\" WHERE transactionId = ?"), {test::kReturnId});
  db.run(QStringLiteral("DELETE FROM \"Transaction\" WHERE id = ?"), {test::kReturnId});
  // As a debt sale the invoice carries no stamp: 2365 - 1000 leaves 1365. The cash invoice at the
  // end of this test does carry one.
  db.run(QStringLiteral("UPDATE \"Transaction\" SET paymentMethod = 'debt' WHERE id = ?"), {test::kSaleId});
  for (const auto& [language, paid, remaining] :
       {std::tuple{ReceiptLanguage::fr, "Montant réglé 1 000,00 DA", "Reste à payer 1 365,00 DA"},
        std::tuple{ReceiptLanguage::en, "Amount paid 1 000,00 DA", "Remaining 1 365,00 DA"}}) {
    A4BuildOptions options;
    options.language = language;
    options.invoice = InvoiceInfo{QStringLiteral("F01260001"), CustomerLegalIds{}};
    // The language is part of the name so that each PDF is kept beside the others.
    const QString text = pdfText(service->buildA4Pdf(load(test::kSaleId), options).data(),
                                 QStringLiteral("pipeline_debt_invoice_") + receiptLanguageName(language));
    EXPECT_TRUE(text.contains(QString::fromUtf8(paid))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8(remaining)));
  }
  {
    // The Arabic one, kept for people to look at.
    A4BuildOptions options;
    options.language = ReceiptLanguage::ar;
    options.invoice = InvoiceInfo{QStringLiteral("F01260001"), CustomerLegalIds{}};
    // Only checks that some text comes out; the wording is left to whoever opens the file.
    EXPECT_FALSE(pdfText(service->buildA4Pdf(load(test::kSaleId), options).data(),
                         QStringLiteral("pipeline_debt_invoice_ar"))
                     .isEmpty());
  }
  // Settled: no such lines.
  db.run(QStringLiteral("UPDATE \"Transaction\" SET paymentMethod = 'cash', receivedAmount = totalAmount WHERE id = ?"),
         {test::kSaleId});
  A4BuildOptions options;
  options.language = ReceiptLanguage::fr;
  options.invoice = InvoiceInfo{QStringLiteral("F01260001"), CustomerLegalIds{}};
  const QString settled = pdfText(service->buildA4Pdf(load(test::kSaleId), options).data(),
                                  QStringLiteral("pipeline_cash_invoice_fr"));
  // 1 % of 2365 is 23.65, rounded to 24, and 2365 + 24 = 2389. The amount received equals the
  // total before the stamp, and the invoice still shows no remainder.
  EXPECT_TRUE(settled.contains(QStringLiteral("2 389,00 DA"))) << "stamp duty of a cash sale";
  EXPECT_FALSE(settled.contains(QStringLiteral("Reste à payer")));
}

TEST(SaleAfterReturns, TakesTheReturnedGoodsOffTheMatchingLines) {
  const auto line = [](qint64 product, qint64 price, qint64 quantity, bool pack = false) {
    return DocumentLine{product, QStringLiteral("P") + QString::number(product), {}, price, quantity, pack,
                        pack ? 12 : 1};
  };
  // Returns carry negative totals and quantities, so deducting one means adding it to the sale. A
  // received amount of 0 stands for a refund that went to the account instead of being paid out.
  const auto back = [](const QString& number, qint64 total, qint64 received, QVector<DocumentLine> lines) {
    DocumentSale r;
    r.kind = QStringLiteral("return");
    r.receiptNumber = number;
    r.totalAmount = total;
    r.receivedAmount = received;
    r.lines = std::move(lines);
    return r;
  };
  struct Case {
    const char* name;
    QVector<DocumentLine> sold;
    qint64 paid;
    QVector<DocumentSale> returns;
    QVector<qint64> quantitiesLeft;  // per remaining line, in sale order
    qint64 total, received;
  };
  // In the first case 3 x 100 + 50 = 350 was sold and paid; one piece back at 100, refunded,
  // leaves 250 and 250. In the second the 50 goes to the account, so the total drops to 300 while
  // 350 stays received. In the pack case 24 x 40 + 5 x 40 = 1160, and two single pieces back
  // reduce only the 5 to 3, leaving 1080.
  const Case cases[] = {
      {"part of one line", {line(1, 100, 3), line(2, 50, 1)}, 350, {back("V1", -100, -100, {line(1, 100, -1)})},
       {2, 1}, 250, 250},
      {"a whole line drops out, refund to the account", {line(1, 100, 3), line(2, 50, 1)}, 350,
       {back("V1", -50, 0, {line(2, 50, -1)})}, {3}, 300, 350},
      {"everything back", {line(1, 100, 2)}, 200, {back("V1", -200, -200, {line(1, 100, -2)})}, {}, 0, 0},
      {"other price untouched", {line(1, 100, 2), line(1, 90, 1)}, 290, {back("V1", -90, -90, {line(1, 90, -1)})},
       {2}, 200, 200},
      {"pack line untouched by a unit return", {line(1, 40, 24, true), line(1, 40, 5)}, 1160,
       {back("V1", -80, 0, {line(1, 40, -2)})}, {24, 3}, 1080, 1160},
      {"two returns over repeated lines", {line(1, 100, 1), line(1, 100, 2)}, 300,
       {back("V1", -100, 0, {line(1, 100, -1)}), back("V2", -100, 0, {line(1, 100, -1)})}, {1}, 100, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DocumentSale sale;
    sale.lines = c.sold;
    // The total is derived from the lines, so a case states only what was paid and can't
    // contradict its own quantities.
    for (const DocumentLine& l : c.sold) sale.totalAmount += l.price * l.quantity;
    sale.receivedAmount = c.paid;
    const DocumentSale left = saleAfterReturns(sale, c.returns);
    QVector<qint64> quantities;
    for (const DocumentLine& l : left.lines) quantities << l.quantity;
    EXPECT_EQ(quantities, c.quantitiesLeft);
    EXPECT_EQ(left.totalAmount, c.total);
    EXPECT_EQ(left.receivedAmount, c.received);
    // This counts the lines that remain, not the pieces: 2 in the first case, 0 when everything
    // came back.
    EXPECT_EQ(left.totalOrderedProduct, left.lines.size());
    EXPECT_EQ(left.deductedReturns.size(), c.returns.size());
  }
  DocumentSale huge;
  // Adding a return of -1 to the smallest 64-bit value would overflow; the function must throw
  // instead of wrapping round to a huge positive total.
  huge.totalAmount = std::numeric_limits<qint64>::min();
  EXPECT_ANY_THROW(saleAfterReturns(huge, {back("V1", -1, 0, {})}));
}
