// The purchase notes (on-screen note, share text, thermal and A4) and the
// purchases list's figures.

#include "suppliers_fixture.h"

#include <gtest/gtest.h>
#include <QDate>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>

#include "data/row_keys.h"
#include "printing/esc_pos_generator.h"
#include "printing/printer_service.h"
#include "printing/receipt_texts.h"
#include "shell/i18n/translate.h"
#include "suppliers/purchase_list.h"
#include "suppliers/purchase_notes.h"
#include "suppliers/supplier_balance.h"
#include "support/test_main.h"

namespace pos {
namespace {

using test::SuppliersFixture;

// Builds purchase and return documents from one small sample and checks what they say, then checks
// the list's totals and its search. note() makes the sample, and modelOf() turns it into the
// on-screen model with key() and money() in place of the translator and the money format, so
// expectations need no language. Thermal and A4 notes take their words from ReceiptTexts instead;
// a PDF is read back through a4Text(), and tests that need it are skipped when pdftotext is not
// installed. For the search, the plain filterPurchases() is the reference the prepared index must
// match.
QString key(const QString& k) { return QStringLiteral("<") + k + QStringLiteral(">"); }
// No grouping of thousands, so 10000 reads "10000 DA" whatever the language's own format does.
QString money(qint64 v) { return QString::number(v) + QStringLiteral(" DA"); }

// The one line comes to 3 x 1250 = 3750, while the default total is 10000 and does not follow from
// it. Tests that want line and total to agree pass 3750. The id 42 shows up in file and job names
// when there is no purchase number.
Purchase note(std::optional<qint64> paid, qint64 total = 10000) {
  Purchase p;
  p.id = 42;
  p.kind = QStringLiteral("purchase");
  p.totalAmount = total;
  p.paidAmount = paid;
  PurchaseLine l;
  l.productId = 1;
  l.name = QStringLiteral("Lait");
  l.quantity = 3;
  l.purchaseCost = 1250;
  p.lines = {l};
  p.totalQuantity = 3;
  return p;
}

// The final false is the flag for Arabic, which the test over the languages sets from
// ReceiptTexts::isArabic().
PurchaseNoteModel modelOf(const Purchase& p) {
  return buildPurchaseNoteModel(p, QStringLiteral("Shop"), {}, key, money, false);
}

TEST(PurchaseNoteTest, ThePaymentIsToldAsRecorded) {
  struct Case {
    std::optional<qint64> paid;
    qint64 total;
    QString kind;
    qint64 paidShown, remaining;
  };
  // Nothing recorded and a recorded 0 are opposites: the first is shown as 10000 paid, the second
  // as 10000 remaining. With 12000 paid on 10000 the payment is shown as recorded and the rest
  // stops at 0, not at -2000.
  const QList<Case> cases = {
      {4000, 10000, "purchase", 4000, 6000},        // on credit
      {std::nullopt, 10000, "purchase", 10000, 0},  // none recorded: paid in full
      {12000, 10000, "purchase", 12000, 0},         // paid more: nothing left
      {0, 10000, "purchase", 0, 10000},
  };
  for (const Case& c : cases) {
    Purchase p = note(c.paid, c.total);
    p.kind = c.kind;
    const PurchaseNoteModel m = modelOf(p);
    EXPECT_EQ(m.valueOf(key("paid")), money(c.paidShown)) << c.total;
    EXPECT_EQ(m.valueOf(key("remaining")), money(c.remaining)) << c.total;
  }
}

// A return is taken off the supplier's account: its slip names the return's
// own number and says so, never "paid / remaining" nor "purchase number".
TEST(PurchaseNoteTest, AReturnSlipSaysTheAmountCameOffTheBalance) {
  Purchase p = note(std::nullopt, 220);
  p.kind = QStringLiteral("return");
  p.purchaseNumber = QStringLiteral("R-2026-00004");
  p.sourcePurchaseNumber = QStringLiteral("P-2026-00011");
  const PurchaseNoteModel m = modelOf(p);
  EXPECT_EQ(m.valueOf(key("supplierReturnNumber")), "R-2026-00004");
  // Empty, and not the "-" that a purchase without a number shows in RowsTitleAndLines.
  EXPECT_EQ(m.valueOf(key("purchaseNumber")), "");
  EXPECT_EQ(m.valueOf(key("returnedFromPurchase")), "P-2026-00011");
  // ASSERT, because the next lines index into the list and must not run when it is empty.
  ASSERT_EQ(m.payment.size(), 1);
  EXPECT_EQ(m.payment[0].label, key("deductedFromSupplierBalance"));
  EXPECT_EQ(m.payment[0].value, money(220));
  EXPECT_EQ(m.valueOf(key("paid")), "");
  EXPECT_EQ(m.valueOf(key("remaining")), "");
  const QString shared = buildPurchaseShareText(p, QStringLiteral("Shop"), key, money);
  EXPECT_TRUE(shared.contains(key("supplierReturnNumber") + ": R-2026-00004"));
  EXPECT_TRUE(shared.contains(key("deductedFromSupplierBalance") + ": " + money(220)));
  // The angle brackets from key() make this an exact search for the label: a longer key that
  // merely contains the word would not match.
  EXPECT_FALSE(shared.contains(key("purchaseNumber")));
  // The same words in the three languages, on the thermal slip too.
  for (const char* language : {"ar", "fr", "en"}) {
    const ReceiptTexts texts{QString::fromLatin1(language)};
    const QString label = texts.text(QStringLiteral("deductedFromSupplierBalance"));
    // A text equal to its own key is taken as a missing translation, so this fails for a language
    // that lacks the entry.
    EXPECT_NE(label, QStringLiteral("deductedFromSupplierBalance")) << language;
  }
}

TEST(PurchaseNoteTest, RowsTitleAndLines) {
  Purchase p = note(std::nullopt, 3750);
  PurchaseNoteModel m = modelOf(p);
  // A purchase without a supplier or a number still shows both rows, one with a phrase and the
  // other with a dash.
  EXPECT_EQ(m.valueOf(key("supplier")), key("noSupplier"));
  EXPECT_EQ(m.valueOf(key("purchaseNumber")), "-");
  EXPECT_EQ(m.title, key("goodsReceivedNote"));
  ASSERT_EQ(m.lines.size(), 1);
  EXPECT_EQ(m.lines[0].price, money(1250));
  EXPECT_EQ(m.lines[0].subtotal, money(3750));
  EXPECT_EQ(m.valueOf(key("returnedFromPurchase")), "");

  // The same purchase is turned into a return, so the title and the label of the total must follow
  // the kind. The invoice and the notes hold blanks and must count as absent, while the supplier's
  // name loses its outer spaces.
  p.kind = QStringLiteral("return");
  p.sourcePurchaseNumber = QStringLiteral("P-2026-00001");
  p.supplierName = QStringLiteral("  ACME ");
  p.supplierInvoice = QStringLiteral("   ");
  p.notes = QStringLiteral("  ");
  m = modelOf(p);
  EXPECT_EQ(m.title, key("supplierReturnNote"));
  EXPECT_EQ(m.valueOf(key("supplier")), "ACME");
  EXPECT_EQ(m.valueOf(key("returnedFromPurchase")), "P-2026-00001");
  EXPECT_EQ(m.valueOf(key("supplierInvoice")), "");
  EXPECT_TRUE(m.notes.isEmpty());
  EXPECT_EQ(m.valueOf(key("supplierReturnTotal")), money(3750));
  // The picture is painted on white at the width given.
  const QImage img = renderPurchaseNote(m, 420);
  EXPECT_EQ(img.width(), 420);
  EXPECT_GT(img.height(), 300);
  // Two pixels in from the lower left corner lies in the margin, clear of text, so the colour
  // there is the background's.
  EXPECT_EQ(img.pixelColor(2, img.height() - 2), QColor(Qt::white));
}

TEST(PurchaseNoteTest, DocumentDateTime) {
  // Seconds are cut, not rounded: 23:59:59 stays 23:59 on the same day. A trailing Z does not
  // shift the hour to local time, blank input becomes a dash, and text that is no date is passed
  // through as it is.
  const QList<QPair<std::optional<QString>, QString>> cases = {
      {QStringLiteral("2025-12-31T23:59:59.123"), "31/12/2025 23:59"},
      {QStringLiteral("2025-03-07T09:05:00"), "07/03/2025 09:05"},
      {QStringLiteral("2025-03-07T09:05:00Z"), "07/03/2025 09:05"},
      {QStringLiteral(""), "-"},
      {QStringLiteral("   "), "-"},
      {std::nullopt, "-"},
      {QStringLiteral("yesterday"), "yesterday"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(formatDocumentDateTime(in), want) << in.value_or("none").toStdString();
}

TEST(PurchaseNoteTest, ShareTextAndNames) {
  Purchase p = note(std::nullopt, 3750);
  const QString text = buildPurchaseShareText(p, QStringLiteral("Shop"), key, money);
  // Pins the order of the opening lines as well as their words, since the whole beginning is
  // compared in one piece.
  EXPECT_TRUE(
      text.startsWith("Shop\n<goodsReceivedNote>\n------------------------------\n<purchaseNumber>: -\n"
                      "<supplier>: <noSupplier>\n"));
  EXPECT_TRUE(text.contains("Lait | 3 x 1250 DA | 3750 DA"));
  // Without a purchase number the id names the file; once a number is set its outer spaces are
  // trimmed, so " P-1 " gives purchase_P-1.
  EXPECT_EQ(purchaseShareFileName(p), "purchase_42");
  p.purchaseNumber = QStringLiteral(" P-1 ");
  EXPECT_EQ(purchaseShareFileName(p), "purchase_P-1");
  EXPECT_EQ(purchaseShareTitle(p, key), "<goodsReceivedNote> P-1");
  // The kind picks the prefix and the number the ending. A number of blanks counts as none and
  // falls back to the id 42.
  const QList<std::tuple<QString, std::optional<QString>, QString>> jobs = {
      {"return", std::nullopt, "bon_de_retour_42"},
      {"return", QStringLiteral("R0326-00002"), "bon_de_retour_R0326-00002"},
      {"purchase", QStringLiteral(" "), "bon_de_reception_42"},
  };
  for (const auto& [kind, number, want] : jobs) {
    Purchase q = note(std::nullopt);
    q.kind = kind;
    q.purchaseNumber = number;
    EXPECT_EQ(purchaseA4JobName(q), want);
  }
}

TEST(PurchaseNoteTest, ThermalNoteFrameAndSide) {
  Purchase p = note(std::nullopt, 3750);
  // The note's bytes are passed through composeCopies() for a single copy, so the checks below see
  // the job with its opening and closing commands.
  const QByteArray bytes = PrinterService::composeCopies(
      buildPurchaseThermalBytes(p, {QStringLiteral("Shop")}, ReceiptTexts("fr"), PaperSize::mm80), 1);
  // In ESC/POS, ESC @ resets the printer, so settings from an earlier job do not carry over. The
  // job ends with a paper feed followed by GS V, the cut, which has to come after the text has
  // been fed out.
  EXPECT_TRUE(bytes.startsWith(QByteArray("\x1B\x40", 2)));
  EXPECT_TRUE(bytes.endsWith(QByteArray("\x1B\x64\x03\x0A\x0A\x1D\x56\x30", 8)));
  EXPECT_TRUE(bytes.contains("Lait"));
  // Either form of the amount is accepted, so the test does not depend on which space separates
  // the thousands.
  EXPECT_TRUE(bytes.contains("3 750 DA") || bytes.contains("3750"));
  // In Arabic the lines are pictures aligned to the right (ESC a "2" before each).
  p.supplierName = QStringLiteral("مورد");
  const QByteArray ar = buildPurchaseThermalBytes(p, {QStringLiteral("متجر")}, ReceiptTexts("ar"), PaperSize::mm80);
  const QByteArray right("\x1B\x61\x32", 3);
  // At least four aligned pieces in Arabic, and fewer in French for the same purchase, so the
  // alignment follows the language and not the supplier's Arabic name.
  EXPECT_GE(ar.count(right), 4);
  const QByteArray fr = buildPurchaseThermalBytes(p, {QStringLiteral("Shop")}, ReceiptTexts("fr"), PaperSize::mm80);
  EXPECT_LT(fr.count(right), ar.count(right));
}

// Has nothing of its own; it gives the test below the fixture's database and supplierRepo, which
// the plain TESTs in these checks do without.
class PurchaseDocumentTest : public SuppliersFixture {};

TEST_F(PurchaseDocumentTest, SupplierFoundByNormalisedNameAndA4Built) {
  Supplier s;
  s.createdById = test::kOwner;
  s.name = QStringLiteral("ACME");
  s.address = QStringLiteral("12 rue des Oliviers");
  s.phone = QStringLiteral("0550 00 00 00");
  ASSERT_TRUE(supplierRepo->createSupplier(s).isSuccess());
  // The saved name is "ACME", so both the case and the trailing space have to be ignored for this
  // to match.
  const auto found = findPurchaseSupplier(*supplierRepo, test::kOwner, QStringLiteral("acme "));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->address, s.address);
  // Part of a name is not enough, and in the next check the right name under another store finds
  // nothing.
  EXPECT_FALSE(findPurchaseSupplier(*supplierRepo, test::kOwner, QStringLiteral("acm")));
  EXPECT_FALSE(findPurchaseSupplier(*supplierRepo, QStringLiteral("store-2"), QStringLiteral("acme")));

  PurchaseA4Input in;
  in.purchase = note(std::nullopt, 3750);
  // The purchase keeps the name as it was typed; the address comes from the supplier record found
  // above and is handed over separately.
  in.purchase.supplierName = QStringLiteral("acme ");
  in.store = {QStringLiteral("Shop")};
  in.supplierAddress = found->address;
  in.texts = ReceiptTexts("ar");
  const auto pdf = buildPurchaseA4Pdf(in);
  ASSERT_TRUE(pdf.isSuccess());
  EXPECT_TRUE(pdf.data().startsWith("%PDF"));
}

// The A4 note as text (pdftotext), spaces folded.
QString a4Text(const QByteArray& pdf) {
  // The directory and the file in it are removed when this goes out of scope, so it has to outlive
  // the pdftotext run.
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("note.pdf"));
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return {};
  f.write(pdf);
  // Closed before the process starts, so that buffered bytes are on disk when pdftotext opens the
  // file.
  f.close();
  QProcess proc;
  // The "-" sends the text to standard output, which is read once the process ends or 30 seconds
  // have passed. Line breaks and runs of spaces become single spaces, so a phrase broken over two
  // lines in the layout can still be found.
  proc.start(QStandardPaths::findExecutable(QStringLiteral("pdftotext")), {path, QStringLiteral("-")});
  proc.waitForFinished(30000);
  return QString::fromUtf8(proc.readAllStandardOutput()).simplified();
}

TEST(PurchaseA4Test, LinesShowTodaysDescriptionUnitAndPicture) {
  if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) GTEST_SKIP() << "poppler-utils missing";
  PurchaseA4Input in;
  in.purchase = note(std::nullopt, 3750);
  in.store = {QStringLiteral("Shop")};
  in.texts = ReceiptTexts("fr");
  // The same document without product data, built before it is added. It is what the later checks
  // compare with.
  const QByteArray bare = buildPurchaseA4Pdf(in).valueOr({});
  // The key 1 is the productId of the line that note() makes; description and picture are looked
  // up under it.
  in.productInfo.insert(1, ProductPackInfo{QStringLiteral("Lait entier UHT 1 L"), QStringLiteral("bouteille"),
                                           std::nullopt, QStringLiteral("https://example.test/lait.png")});
  QImage picture(40, 40, QImage::Format_RGB32);
  picture.fill(Qt::blue);
  in.productImages.insert(1, picture);
  const auto pdf = buildPurchaseA4Pdf(in);
  ASSERT_TRUE(pdf.isSuccess());
  const QString text = a4Text(pdf.data());
  EXPECT_TRUE(text.contains(QStringLiteral("Lait entier UHT 1 L"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Lait"))) << text.toStdString();
  // The word comes from today's description and not from the name saved in the line, so the bare
  // document must not have it.
  EXPECT_FALSE(a4Text(bare).contains(QStringLiteral("entier")));
  // Pictures are counted in the raw PDF and compared with the bare one, because the page may hold
  // images that have nothing to do with products.
  EXPECT_GT(pdf.data().count("/Subtype /Image"), bare.count("/Subtype /Image"));
}

// The return slip as the supplier gets it, in each language: the return's own
// number, the purchase it came from, the amount taken off the supplier's
// balance and nothing paid; a Latin address reads whole in Arabic.
TEST(PurchaseA4Test, AReturnSlipReadsRightInEachLanguage) {
  if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) GTEST_SKIP() << "poppler-utils missing";
  for (const char* language : {"ar", "en", "fr"}) {
    PurchaseA4Input in;
    in.purchase = note(std::nullopt, 3750);
    in.purchase.kind = QStringLiteral("return");
    in.purchase.purchaseNumber = QStringLiteral("R-2026-00004");
    in.purchase.sourcePurchaseNumber = QStringLiteral("P-2026-00011");
    in.purchase.supplierName = QStringLiteral("ACME");
    in.store = {QStringLiteral("Shop"), QStringLiteral("12 rue Didouche Mourad, Alger")};
    in.supplierAddress = QStringLiteral("7 rue des Oliviers");
    in.texts = ReceiptTexts(QString::fromLatin1(language));
    const auto pdf = buildPurchaseA4Pdf(in);
    ASSERT_TRUE(pdf.isSuccess()) << language;
    // The PDFs are kept among the test artifacts for a person to open. Failing to write one does
    // not fail the test.
    QFile out(test::artifactsDir() + QStringLiteral("/purchase_return_a4_") + QString::fromLatin1(language) +
              QStringLiteral(".pdf"));
    if (out.open(QIODevice::WriteOnly)) out.write(pdf.data());
    // pdftotext gives Arabic in presentation forms with direction marks, and
    // moves the vowel signs: both sides are compared without them.
    const auto folded = [](const QString& in) {
      QString out;
      // Normalising comes first, as it can split a joined form into a letter and a vowel sign, and
      // the loop then drops that sign. The ranges skipped are the Arabic vowel signs and the
      // invisible marks, embeddings and isolates that steer direction.
      for (const QChar c : in.normalized(QString::NormalizationForm_KC)) {
        const char16_t u = c.unicode();
        if ((u >= 0x064B && u <= 0x065F) || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) ||
            (u >= 0x2066 && u <= 0x2069))
          continue;
        out += c;
      }
      return out.simplified();
    };
    const QString text = folded(a4Text(pdf.data()));
    // Looks the word up in the document's own language and folds it like the page text, so both
    // sides go through the same changes.
    const auto says = [&](const char* key) { return text.contains(folded(in.texts.text(QString::fromLatin1(key)))); };
    EXPECT_TRUE(says("returnTitle")) << language << ": " << text.toStdString();
    EXPECT_TRUE(says("deductedFromSupplierBalance")) << language << ": " << text.toStdString();
    // Searches the whole slip and not one row, so the word for "paid" may not turn up anywhere on
    // it, not even inside a longer phrase.
    EXPECT_FALSE(says("paid")) << language;
    EXPECT_FALSE(says("remaining")) << language;
    for (const char* whole : {"R-2026-00004", "P-2026-00011", "12 rue Didouche Mourad, Alger", "7 rue des Oliviers"})
      EXPECT_TRUE(text.contains(QString::fromLatin1(whole))) << language << " " << whole << ": " << text.toStdString();
    // The same return on screen, for people to look at.
    const ReceiptTexts& t = in.texts;
    // The screen note takes its words from translate() and the printed one from ReceiptTexts, so
    // the locale is derived from the same language code to keep the two together. The variable
    // hides the note() helper until the end of the loop body.
    const QImage note = renderPurchaseNote(
        buildPurchaseNoteModel(
            in.purchase, QStringLiteral("Shop"), {},
            [&t](const QString& k) { return translate(languageEntryFor(t.languageCode()).locale(), k); },
            [&t](qint64 v) { return t.formatMoney(v); }, t.isArabic()),
        420);
    EXPECT_TRUE(note.save(test::artifactsDir() + QStringLiteral("/purchase_return_note_") +
                          QString::fromLatin1(language) + QStringLiteral(".png")));
  }
}

TEST(PurchaseListTest, TotalsOverLoadedRows) {
  const QDate today = QDate::currentDate();
  const QString now = QDateTime(today, QTime(10, 0)).toString(Qt::ISODate);
  auto row = [&](const char* kind, qint64 total, std::optional<QString> at) {
    Purchase p;
    p.kind = QString::fromLatin1(kind);
    p.totalAmount = total;
    p.createdAt = at;
    return p;
  };
  struct Case {
    QList<Purchase> rows;
    PurchaseListTotals want;
  };
  // The wanted figures are net total, number of operations, today's net and returns. In the second
  // case 1000 - 200 gives 800 for both nets, and the return does not count as an operation. In the
  // third the row without a readable date is in the 1050 but not in today's 50. Payments leave
  // zeros, even a negative one.
  const QList<Case> cases = {
      {{row("payment", 500, now), row("payment", -300, now)}, {0, 0, 0, 0}},
      {{row("return", 200, now), row("purchase", 1000, now)}, {800, 1, 800, 200}},
      {{row("purchase", 1000, QStringLiteral("not a date")), row("purchase", 50, now)}, {1050, 2, 50, 0}},
  };
  for (const Case& c : cases) {
    const QList<Purchase> loaded = purchasesWithoutPayments(c.rows);
    EXPECT_EQ(purchaseListTotals(loaded, today), c.want);
  }
  QList<Purchase> rows = {row("purchase", 1, now), row("purchase", 2, now)};
  PurchaseLine l;
  l.name = QStringLiteral("Huile Elio");
  // The second row can be found by a product name in its lines and the first by its supplier, so
  // the two searches below reach different fields.
  rows[1].lines = {l};
  rows[0].supplierName = QStringLiteral("Sarl 100%");
  EXPECT_EQ(filterPurchases(rows, QStringLiteral(" elio")).size(), 1);
  // The percent sign is an ordinary character here and not a wildcard as in SQL's LIKE.
  EXPECT_EQ(filterPurchases(rows, QStringLiteral("100%")).size(), 1);
  EXPECT_EQ(filterPurchases(rows, QString()).size(), 2);
  EXPECT_TRUE(filterPurchases(rows, QStringLiteral("zzz")).isEmpty());
}

// The prepared search finds exactly the rows the plain filter keeps, in
// order, over rows with nothing to search, notes over two lines, a capital
// that lower-cases to two letters, and texts that would join across a field
// or a row if the search ran over them as one.
TEST(PurchaseListTest, ThePreparedSearchKeepsWhatThePlainFilterKeeps) {
  auto purchase = [](qint64 id, std::optional<QString> supplier, std::optional<QString> notes, QStringList names) {
    Purchase p;
    p.id = id;
    p.supplierName = std::move(supplier);
    // The last three digits of the id padded to five: 9007199254740993 gives P-2026-00993.
    p.purchaseNumber = QStringLiteral("P-2026-%1").arg(id % 1000, 5, 10, QLatin1Char('0'));
    p.notes = std::move(notes);
    for (const QString& n : names) {
      PurchaseLine l;
      l.productId = id + 7;
      l.name = n;
      p.lines << l;
    }
    return p;
  };
  const qint64 base = generateRowId();
  QList<Purchase> rows = {
      purchase(base, QStringLiteral("Atlas"), std::nullopt, {QStringLiteral("Huile Elio"), QStringLiteral("Sucre")}),
      purchase(base + 1, std::nullopt, std::nullopt, {}),
      purchase(base + 2, QStringLiteral("İnci Gıda"), QStringLiteral("livraison\nmatin"), {QStringLiteral("Farine")}),
      purchase(base + 3, QStringLiteral("Cevital"), QStringLiteral("Sucre roux"), {QStringLiteral("Sucre"), QStringLiteral("Sucre")}),
      purchase(9007199254740993LL, QStringLiteral("Ifri"), std::nullopt, {QStringLiteral("Eau Ifri 1.5 L")}),
  };
  // This row now has no supplier, number, notes or lines. An empty query must still list it, and
  // it must not upset the positions of the rows after it.
  rows[1].purchaseNumber.reset();
  PurchaseListIndex index;
  index.reset(rows, PurchaseListTotals{});
  // The queries with a line break come in two sorts. "n\nm" lies within one note and must be
  // found, whereas "elio\nsucre" and "atlas\np-2026" exist only if separate fields are glued
  // together and must find nothing.
  const QStringList queries = {
      QString(), QStringLiteral("sucre"), QStringLiteral("SUCRE"), QStringLiteral(" elio "), QStringLiteral("atlas"),
      QStringLiteral("i̇nci"), QStringLiteral("gıda"), QStringLiteral("farine"), QStringLiteral("matin"),
      QStringLiteral("livraison\nmatin"), QStringLiteral("n\nm"), QStringLiteral("elio\nsucre"),
      QStringLiteral("sucre\ncevital"), QStringLiteral("atlas\np-2026"), QStringLiteral("p-2026-0"), QStringLiteral("1.5 l"),
      QStringLiteral("ifri"), QStringLiteral("zzz"), QStringLiteral("e"),
  };
  for (const QString& q : queries) {
    QList<qint64> want, got;
    for (const Purchase& p : filterPurchases(rows, q)) want << p.id;
    // match() gives positions in the index's rows, not ids, so they are turned into ids before
    // comparing.
    for (int i : index.match(q)) got << index.rows().at(i).id;
    EXPECT_EQ(got, want) << q.toStdString();
    // find() answers for a single row and must agree with the list: it gives a value just when the
    // row with that id passes the query.
    for (const Purchase& p : rows)
      EXPECT_EQ(index.find(p.id, q).has_value(), want.contains(p.id)) << q.toStdString() << " " << p.id;
    // A slice at a time, whatever the slice's size (under one row's text,
    // a few rows, more than all), finds the same rows in the same order, and
    // every slice moves on by one row at least.
    for (const qsizetype budget : {qsizetype(0), qsizetype(1), qsizetype(13), qsizetype(40), qsizetype(1) << 40}) {
      // Collects over all the slices; matchSome() appends to it and returns the position where the
      // next slice starts.
      QList<int> hits;
      int from = 0, slices = 0;
      // The count of slices and the std::max below keep the loop finite: if matchSome() did not
      // move on, the test would report it and still end.
      while (from < index.rows().size() && slices <= rows.size()) {
        const int next = index.matchSome(PurchaseListIndex::searchQuery(q), from, budget, hits);
        EXPECT_GT(next, from) << q.toStdString() << " budget " << budget;
        from = std::max(next, from + 1);
        ++slices;
      }
      QList<qint64> sliced;
      for (int i : hits) sliced << index.rows().at(i).id;
      EXPECT_EQ(sliced, want) << q.toStdString() << " budget " << budget;
    }
  }
  // A fixed answer beside the comparisons, in case filter and index were wrong alike. The Cevital
  // row holds the word in its notes and in two lines but counts once; the other hit is the Atlas
  // row.
  EXPECT_EQ(index.match(QStringLiteral("sucre")).size(), 2);
  EXPECT_TRUE(index.match(QStringLiteral("elio\nsucre")).isEmpty());
}

// Purchase documents share the A4 layout of the sale documents: the QR code,
// the footer with its page numbers and both signature boxes.
TEST(PurchaseA4Test, NotesUseTheSharedA4Layout) {
  if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) GTEST_SKIP() << "poppler-utils missing";
  for (const bool isReturn : {false, true}) {
    SCOPED_TRACE(isReturn ? "return" : "purchase");
    PurchaseA4Input in;
    in.purchase = note(std::nullopt, 3750);
    // Both kinds get the same number, so the title has to follow the kind and not the letter the
    // number starts with.
    in.purchase.purchaseNumber = QStringLiteral("R-2026-00004");
    in.purchase.supplierInvoice = QStringLiteral("FA-778");
    if (isReturn) in.purchase.kind = QStringLiteral("return");
    in.store = {QStringLiteral("Shop")};
    in.texts = ReceiptTexts("fr");
    const auto pdf = buildPurchaseA4Pdf(in);
    ASSERT_TRUE(pdf.isSuccess());
    const QString text = a4Text(pdf.data());
    for (const char* key : {"receptionSignature", "supplierSignature"})
      EXPECT_TRUE(text.contains(in.texts.text(QString::fromLatin1(key)))) << key << ": " << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Page : 1 / 1")));
    EXPECT_TRUE(text.contains(QStringLiteral("VYK POS")));
    EXPECT_TRUE(text.contains(QStringLiteral("Facture fournisseur : FA-778")));
    const QString title = in.texts.text(isReturn ? QStringLiteral("returnTitle") : QStringLiteral("receptionTitle")) +
                          QStringLiteral(" N° R-2026-00004");
    // Two is the least, one for each place named in the message; the title is matched together
    // with the number, so other mentions of the number alone do not count.
    EXPECT_GE(text.count(title), 2) << "the banner and the footer name the document: " << text.toStdString();
  }
}

}  // namespace
}  // namespace pos
