/*
 * Turns one product into a series of printer jobs and feeds them to a sink one at a time. The
 * barcode is checked and the bytes of all labels are built first, so a refused barcode sends
 * nothing. The finished list then goes to a LabelRun, which sends a job and waits for the sink's
 * callback before it sends another. The run ends at the first failed job or when the queue is
 * empty.
 */
#include "documents/product_labels.h"

#include <QRegularExpression>
#include <memory>

#include "data/platform/preferences_store.h"
#include "printing/receipt_builder_ops.h"
#include "printing/receipt_jobs.h"
#include "printing/receipt_view_data.h"
#include "shell/i18n/failure_text.h"
#include "shell/i18n/translate.h"

namespace pos {

namespace {

// One job after the other; the next starts when the printer took the last.
struct LabelRun : std::enable_shared_from_this<LabelRun> {
  QList<QByteArray> queue;
  LabelSink sink;
  std::function<void(Result<Unit>)> done;
  void next() {
    if (queue.isEmpty()) {
      done(Success());
      return;
    }
    const QByteArray bytes = queue.takeFirst();
    // The callback owns a share of the run, so the queue and done stay alive when the sink answers
    // after printBarcodeLabels has returned.
    sink(bytes, [self = shared_from_this()](Result<Unit> r) {
      if (r.isFailure()) {
        self->done(r);
        return;
      }
      self->next();
    });
  }
};

}  // namespace

// Clamping happens in 64 bits, before the cast: 5000000000 becomes 200 instead of being cut down
// to an unrelated int.
int clampLabelCopies(qint64 copies) { return int(std::clamp<qint64>(copies, 1, kMaxLabelCopies)); }

int labelCopiesFromText(const QString& text) {
  bool ok = false;
  const qint64 n = text.trimmed().toLongLong(&ok);
  // " 12 " gives 12 and "0" gives 1; digits too long for a qint64 fail to parse and so give 1, not
  // the maximum.
  return ok ? clampLabelCopies(n) : 1;
}

Result<QList<QByteArray>> buildLabelJobs(PaperSize paper, const QString& rawBarcode, int copies,
                                         const QString& productName, qint64 price, bool showPrice) {
  const QString barcode = rawBarcode.trimmed();
  if (barcode.isEmpty()) return Failure(QStringLiteral("labelNoBarcode"));
  static const QRegularExpression kPrintable(QStringLiteral("^[\\x20-\\x7E]+$"));
  if (!kPrintable.match(barcode).hasMatch()) return Failure(QStringLiteral("labelBarcodeInvalid"));
  // The barcode bytes are the same on each label, so they are built once, and a refusal comes
  // before any label is composed.
  const std::optional<QByteArray> barcodeBlock = buildEscPosBarcode(paper, barcode);
  if (!barcodeBlock) return Failure(QStringLiteral("labelBarcodeTooLong"));
  const int count = clampLabelCopies(copies);
  return guarded([&] {
    QList<QByteArray> jobs;
    jobs.reserve(count);
    for (int i = 0; i < count; ++i) {
      ReceiptBytesBuilder head = createReceiptBuilder(paper);
      const QString name = productName.trimmed();
      if (!name.isEmpty())
        printTextLine(head, name, PrintAlign::center, PrintTextStyle{true, TextSize::size1, TextSize::size1});
      ReceiptBytesBuilder tail = createReceiptBuilder(paper);
      if (showPrice) {
        printTextLine(tail, formatReceiptAmount(price), PrintAlign::center,
                      PrintTextStyle{true, TextSize::size2, TextSize::size2});
      }
      tail.feedLines(2);
      tail.cut(1);
      QByteArray label;
      // ESC @ resets the printer's modes, so a label does not depend on the job before it; the
      // second reset keeps barcode settings away from the price.
      label += QByteArray("\x1B\x40", 2);
      label += head.bytes();
      label += *barcodeBlock;
      label += QByteArray("\x1B\x40", 2);
      label += tail.bytes();
      jobs << label;
    }
    return jobs;
  });
}

void printBarcodeLabels(const PreferencesStore& prefs, const LabelSink& sink, const QString& barcode, int copies,
                        const QString& productName, qint64 price, bool showPrice,
                        std::function<void(Result<Unit>)> done) {
  const PaperSize paper = parsePaperSize(prefs.getString(QStringLiteral("selected_paper_size")).value_or(QString()));
  Result<QList<QByteArray>> jobs = buildLabelJobs(paper, barcode, copies, productName, price, showPrice);
  if (jobs.isFailure()) {
    const Error& e = jobs.error();
    // An untyped error carries a message key such as labelNoBarcode, which still has to be
    // translated.
    done(Failure(e.isTyped() ? failureSentence(e, "printFailed", QStringLiteral("labels"))
                             : translateReceiptKey(prefs, e.message)));
    return;
  }
  auto run = std::make_shared<LabelRun>();
  run->queue = jobs.data();
  run->sink = sink;
  run->done = std::move(done);
  run->next();
}

}  // namespace pos
