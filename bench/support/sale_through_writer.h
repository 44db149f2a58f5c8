#pragma once
// A sale rung up as the till does it: built on the UI thread, handed to the
// sale writer (sales/sale_writer.h) and answered later through the event
// loop, which turns meanwhile under the pause meter. What the benchmarks of
// sales during long work measure: the UI thread's longest pause, and the
// time from the key to the answer.

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <optional>

#include "sales/sale_writer.h"
#include "support/ui_pause.h"

namespace pos::bench {

// A cash sale of one unit of each product at 100, its lines' ids after the
// sale's own (saleId + 1 ...).
inline SaleWriteJob cashSaleJob(qint64 saleId, const QString& ownerId, const QList<qint64>& productIds) {
  SaleWriteJob job;
  Transaction& sale = job.sale;
  sale.id = saleId;
  sale.createdById = ownerId;
  sale.paymentMethod = QStringLiteral("cash");
  sale.kind = QStringLiteral("sale");
  sale.saleType = SaleType::retail;
  sale.createdAt = QStringLiteral("2026-12-01T10:00:00.000");
  qint64 lineId = saleId;
  QList<OrderedProduct> lines;
  for (qint64 productId : productIds) {
    OrderedProduct line;
    line.id = ++lineId;
    line.productId = productId;
    line.quantity = 1;
    line.price = line.retailPrice = 100;
    line.name = QStringLiteral("Bench product");
    lines.append(line);
  }
  sale.orderedProducts = lines;
  sale.totalAmount = sale.receivedAmount = 100 * qint64(productIds.size());
  sale.totalOrderedProduct = productIds.size();
  job.receiptPrefix = QStringLiteral("B-1226-");
  return job;
}

// Hands the sale over and turns the event loop until it is answered: the
// milliseconds from the key to the answer, none when it failed.
inline std::optional<double> sellThroughWriter(SaleWriter& writer, SaleWriteJob job, UiPauseMeter& meter) {
  QElapsedTimer t;
  t.start();
  std::optional<bool> stored;
  writer.write(std::move(job), [&stored](Result<SaleWriteOutcome> r) { stored = r.isSuccess(); });
  meter.pumpUntil([&] { return stored.has_value(); });
  if (!stored || !*stored) return std::nullopt;
  return t.nsecsElapsed() / 1e6;
}

}  // namespace pos::bench
