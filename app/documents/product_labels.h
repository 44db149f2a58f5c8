#pragma once
// Barcode labels for one product on the thermal receipt printer: each label
// (name, CODE 128 barcode with its text, optional big price, cut) is its own
// print job, so a failure stops the series at the failing label.

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

#include "data/result.h"
#include "printing/esc_pos_generator.h"

namespace pos {

class PreferencesStore;

struct LabelPrintRequest {
  QString barcode;
  int copies = 1;
  bool showPrice = true;
};

inline constexpr int kMaxLabelCopies = 200;
// Clamped to 1..200.
int clampLabelCopies(qint64 copies);
// The copies field: its text as an integer (1 when empty or not a number), clamped.
int labelCopiesFromText(const QString& text);

// The bytes of every label, or a Failure holding the message key
// ("labelNoBarcode", "labelBarcodeInvalid", "labelBarcodeTooLong").
Result<QList<QByteArray>> buildLabelJobs(PaperSize paper, const QString& barcode, int copies,
                                         const QString& productName, qint64 price, bool showPrice);

// Sends each label as one job, in turn; done gets Success when all went out,
// else the first failure (already a translated message) and nothing more is sent.
using LabelSink = std::function<void(const QByteArray& bytes, std::function<void(Result<Unit>)> done)>;
void printBarcodeLabels(const PreferencesStore& prefs, const LabelSink& sink, const QString& barcode, int copies,
                        const QString& productName, qint64 price, bool showPrice,
                        std::function<void(Result<Unit>)> done);

}  // namespace pos
