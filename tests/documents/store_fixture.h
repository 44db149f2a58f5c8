/*
 * Fills a database through literal INSERT statements given to AppDatabase::run, with none of the
 * application's own sale logic involved. The store and customer rows go in first, because later
 * rows refer to them as 'store' and 42. Three local lambdas then write products, transactions and
 * transaction lines from the values passed to them, so totals, line counts and receipt numbers
 * must be kept in agreement by hand. The ids are fixed, so the function expects a database that
 * does not hold these rows yet.
 */
#pragma once
// A small store in a fresh database: a profile with legal ids and tax
// settings, a wholesale customer with an account, three products, a sale and
// a return of that sale.

#include <QTemporaryDir>

#include "data/db/app_database.h"

namespace pos::test {

inline constexpr qint64 kSaleId = 1001;
inline constexpr qint64 kReturnId = 1002;
inline constexpr qint64 kWalkInSaleId = 1003;

// Each extra line is one more unit of flour on the first sale and raises its total and its line
// count together: 10 extra lines give 2365 + 900 = 3265 over 13 lines. The count must not be
// negative, as the loop would add nothing while the total still fell.
inline void fillStore(AppDatabase& db, int extraLines = 0) {
  db.run(QStringLiteral(
      "INSERT INTO \"User\" (id, name, storeName, storeActivity, address, storeNumber, storeMobile, storeRc, storeNif, "
      "storeNis, invoiceVatRate, invoiceStampEnabled, invoiceStampPercent, invoiceStampMax, receiptShowBadges) "
      "VALUES ('store', 'Karim', 'Epicerie Nour', 'Alimentation generale', 'Cite 5 Juillet, Bab Ezzouar', "
      "'023 11 22 33', '0555 00 11 22', '16/00-1112223B19', '000216099988877', '098716000111222', 19, 1, '1', "
      "'2500', 1)"));
  db.run(
      QStringLiteral("INSERT INTO \"Customer\" (id, createdById, name, phone, address, priceLevel, rc, nif) "
                     "VALUES (42, 'store', 'Sarl Atlas', '0770 12 34 56', 'Zone d''activite, Rouiba', "
                     "'wholesale', '16/00-5556667B20', '000516012340011')"));
  db.run(QStringLiteral("INSERT INTO \"CustomerAccount\" (customerId, currentBalance) VALUES (42, 2400)"));
  const auto product = [&](qint64 id, const QString& name, qint64 price, const QString& unit, const QString& wunit,
                           const QVariant& description) {
    db.run(QStringLiteral("INSERT INTO \"Product\" (id, createdById, name, stock, sold, price, purchasePrice, "
                          "wholesalePrice, retailUnit, wholesaleUnit, description) VALUES (?, 'store', ?, 50, 0, ?, 0, "
                          "0, ?, ?, ?)"),
           {id, name, price, unit, wunit, description});
  };
  product(1, QStringLiteral("Café moulu 250 g"), 350, QString(), QString(), QStringLiteral("Arabica"));
  product(2, QStringLiteral("Eau minérale 1,5 L"), 45, QString(), QStringLiteral("Fardeau"), QVariant());
  product(3, QStringLiteral("Farine 1 kg"), 90, QStringLiteral("kilogram"), QString(), QVariant());
  const auto sale = [&](qint64 id, const QString& kind, const QString& number, qint64 total, qint64 received,
                        const QVariant& customerId, const QVariant& customerName, int lines) {
    // A return is tied to the first sale by both its id and its receipt number, and other kinds
    // bind null there. The fixed timestamps keep results the same from run to run.
    db.run(
        QStringLiteral("INSERT INTO \"Transaction\" (id, receiptNumber, paymentMethod, customerName, createdById, "
                       "receivedAmount, returnAmount, totalAmount, customerId, totalOrderedProduct, kind, "
                       "sourceTransactionId, sourceReceiptNumber, createdAt, updatedAt) VALUES (?, ?, ?, ?, 'store', "
                       "?, 0, ?, ?, ?, ?, ?, ?, '2026-01-15T10:30:00.000', '2026-01-15T10:30:00.000')"),
        {id, number, kind == QLatin1String("return") ? QStringLiteral("cash") : QStringLiteral("cash"), customerName,
         received, total, customerId, lines, kind, kind == QLatin1String("return") ? QVariant(kSaleId) : QVariant(),
         kind == QLatin1String("return") ? QVariant(QStringLiteral("A-0126-0001")) : QVariant()});
  };
  const auto line = [&](qint64 id, qint64 tx, qint64 productId, const QString& name, qint64 qty, qint64 price,
                        const QString& unit, qint64 pack) {
    db.run(QStringLiteral("INSERT INTO \"OrderedProduct\" (id, transactionId, productId, quantity, stock, name, "
                          "imageUrl, price, saleUnit, packSize, createdAt) VALUES (?, ?, ?, ?, 50, ?, '', ?, ?, ?, ?)"),
           {id, tx, productId, qty, name, price, unit, pack,
            QStringLiteral("2026-01-15T10:30:%1.000").arg(id % 60, 2, 10, QLatin1Char('0'))});
  };
  // Sale: 2 x 350 + 27 x 45 (packs of 12) + 5 x 90 = 700 + 1215 + 450 = 2365 (+ extra lines of 90).
  const qint64 saleTotal = 2365 + extraLines * 90;
  sale(kSaleId, QStringLiteral("sale"), QStringLiteral("A-0126-0001"), saleTotal, 1000, 42,
       QStringLiteral("Sarl Atlas"), 3 + extraLines);
  line(1, kSaleId, 1, QStringLiteral("Café moulu 250 g"), 2, 350, QStringLiteral("unit"), 1);
  // The quantity counts single units even for a pack sale: 27 is two packs of 12 and three loose
  // bottles, each at 45.
  line(2, kSaleId, 2, QStringLiteral("Eau minérale 1,5 L"), 27, 45, QStringLiteral("pack"), 12);
  line(3, kSaleId, 3, QStringLiteral("Farine 1 kg"), 5, 90, QStringLiteral("unit"), 1);
  for (int i = 0; i < extraLines; ++i)
    line(100 + i, kSaleId, 3, QStringLiteral("Farine 1 kg"), 1, 90, QStringLiteral("unit"), 1);
  // Return of two coffees, stored negative.
  sale(kReturnId, QStringLiteral("return"), QStringLiteral("V0126-0003"), -700, -700, 42, QStringLiteral("Sarl Atlas"),
       -1);
  // Only the quantity is negative; the price stays 350, so -2 x 350 gives the -700 stored as the
  // total.
  line(4, kReturnId, 1, QStringLiteral("Café moulu 250 g"), -2, 350, QStringLiteral("unit"), 1);
  sale(kWalkInSaleId, QStringLiteral("sale"), QStringLiteral("A-0126-0005"), 90, 100, QVariant(), QVariant(), 1);
  line(5, kWalkInSaleId, 3, QStringLiteral("Farine 1 kg"), 1, 90, QStringLiteral("unit"), 1);
}

}  // namespace pos::test
