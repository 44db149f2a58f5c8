#pragma once
// Receipt pictures handed to other applications. The picture is written to a
// folder of the program's own (not a guessable name in the shared temporary
// folder), then offered through the sharing plug-in when one answers.

#include <QString>

#include "data/result.h"

class QWidget;

namespace pos {

// The program's private folder for shared pictures (created when missing).
QString receiptShareFolder();
// Renders the view at three times its size into "<fileName>.png" in that folder
// (replacing an earlier one) and returns the path.
Result<QString> writeReceiptImage(QWidget& view, const QString& fileName);
// Writes the picture and calls the "share" channel with the file, title and text;
// without a sharing plug-in the text alone cannot be shared and the call fails.
Result<QString> shareReceiptImage(QWidget& view, const QString& fileName, const QString& title, const QString& text);

}  // namespace pos
