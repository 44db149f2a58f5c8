/*
 * Supplies the printing tests with fixed receipt data and a scripted plug-in. The sale and store
 * builders return the same values on each call, so bytes rendered twice can be compared. The fake
 * plug-in takes over the printer channel for its lifetime: calls made through that channel are
 * recorded, then answered from the tables a test has filled.
 */
#pragma once
// Shared pieces of the printing suites: a sample sale, an event-loop wait, and a
// fake receipt-printer plug-in that records its calls.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

#include "data/platform/channel_registry.h"
#include "printing/printer_plugin_client.h"
#include "printing/receipt_view_data.h"
#include "support/screen_support.h"

namespace pos::test {

// Three lines have quantities 1, 2, 3 and prices 150, 225, 300, so the total is 1500 and the
// received amount 1100, leaving 400 owed. No customer id is set; a test that needs the balance
// lookup adds one.
inline ReceiptSale sampleSale(int lines = 3) {
  ReceiptSale s;
  s.id = 1234567;
  s.receiptNumber = QStringLiteral("A-0526-0042");
  s.createdAt = QStringLiteral("2026-05-14T09:07:00");
  s.sellerName = QStringLiteral("Samir");
  s.customerName = QStringLiteral("Épicerie du Centre");
  s.paymentMethod = QStringLiteral("debt");
  // Latin and Arabic names alternate, so even a two-line sale exercises both writing directions;
  // longer sales repeat the five names.
  const char16_t* names[] = {u"Huile Elio 1L", u"سكر أبيض 1 كغ", u"Café Bonal 250g", u"حليب كانديا", u"Farine 5kg"};
  qint64 total = 0;
  for (int i = 0; i < lines; ++i) {
    ReceiptSaleLine l;
    l.name = QString::fromUtf16(names[i % 5]);
    l.quantity = 1 + i % 4;
    l.price = 150 + 75 * (i % 7);
    total += l.quantity * l.price;
    s.lines << l;
  }
  s.totalAmount = total;
  s.receivedAmount = total - 400;
  s.description = QStringLiteral("Livraison demain");
  return s;
}

inline ReceiptStoreInfo sampleStore() {
  ReceiptStoreInfo st;
  st.name = QStringLiteral("Supérette El Baraka");
  st.activity = QStringLiteral("Alimentation générale");
  st.slogan = QStringLiteral("Qualité et prix");
  st.address = QStringLiteral("12 rue Didouche, Alger");
  st.phone = QStringLiteral("0555 12 34 56");
  st.receiptFooter = QStringLiteral("Ouvert 7j/7");
  return st;
}

// Answers on the printer plug-in's channel with scripted results and records calls.
class FakePrinterPlugin {
 public:
  struct Call {
    QString method;
    QVariantMap args;
  };
  // The handler captures this object, so it must stay in place until the destructor removes the
  // channel.
  explicit FakePrinterPlugin(ChannelRegistry& reg = ChannelRegistry::instance()) : reg_(reg) {
    reg_.registerChannel(PrinterPluginClient::kMethodChannel, [this](const QString& m, const QVariantMap& a) {
      // Recorded before the outcome is chosen, so failed calls are listed too. A plain failure
      // wins over an Error, and both win over an answer; a method with no entry succeeds with
      // true.
      calls.append({m, a});
      if (failing.contains(m)) return Result<QVariant>::failure(failing.value(m));
      if (failingWith.contains(m)) return Result<QVariant>::failure(failingWith.value(m));
      return Result<QVariant>::success(answers.value(m, QVariant(true)));
    });
  }
  ~FakePrinterPlugin() { reg_.unregisterChannel(PrinterPluginClient::kMethodChannel); }
  QStringList methods() const {
    QStringList out;
    for (const auto& c : calls) out << c.method;
    return out;
  }
  QList<Call> calls;
  QHash<QString, QVariant> answers;
  QHash<QString, QString> failing;    // a plain text
  QHash<QString, Error> failingWith;  // e.g. a plug-in code

 private:
  ChannelRegistry& reg_;
};

}  // namespace pos::test
