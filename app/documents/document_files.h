#pragma once
// What the documents screen does with finished PDF bytes: name the file,
// save it (never silently over another file), copy it for sharing into a
// dated share folder (old ones cleaned up), and print it.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>

#include "data/entities/transaction.h"
#include "data/result.h"

class QObject;
class QPagedPaintDevice;

namespace pos {

// "facture_F01260012.pdf", "bon_de_retour_V0126-0003.pdf", "bon_de_vente_<n>.pdf";
// characters other than Latin letters, digits, "_" and "-" become "_".
QString documentFileName(const Transaction& transaction, bool fullInvoice);

enum class ExistingFileChoice { replace, saveUnderNewName, cancel };
struct PdfSaveOutcome {
  bool saved = false;  // false: the user cancelled, nothing was written
  QString path;        // where the file was written
};
// Writes the bytes to path. When a non-empty file is already there, ask
// decides: replace it, write beside it under a free name ("name (2).pdf"), or
// stop. The file is written whole or not at all; success is reported only
// once it is on disk. Every file the program saves for the user goes here.
Result<PdfSaveOutcome> saveWholeFile(const QString& path, const QByteArray& bytes,
                                     const std::function<ExistingFileChoice(const QString& path)>& ask);
// saveWholeFile with the writing on a pool thread, for files of many
// megabytes (a store export): the write and the commit's wait for the disk
// would hold the window. A file already there is asked about here, on the
// calling thread, before anything is written; `done` runs later on
// `context`'s thread, and not at all once `context` is gone.
void saveWholeFileLater(const QString& path, const QByteArray& bytes,
                        const std::function<ExistingFileChoice(const QString& path)>& ask, QObject* context,
                        std::function<void(Result<PdfSaveOutcome>)> done);
// saveWholeFile for a finished PDF (empty bytes: the document was not built).
Result<PdfSaveOutcome> savePdfFile(const QString& path, const QByteArray& bytes,
                                   const std::function<ExistingFileChoice(const QString& path)>& ask);
// "name (2).pdf", "name (3).pdf", ... the first that does not exist.
QString freeFileName(const QString& path);

inline constexpr char kShareFolderPrefix[] = "vyk_invoice_share_";
// Removes share folders older than 24 hours from tempDir; failures are skipped.
void cleanOldShareFolders(const QString& tempDir, const QDateTime& now);
// Writes the bytes into a new share folder of tempDir; the file's path.
Result<QString> writeShareCopy(const QString& tempDir, const QString& fileName, const QByteArray& bytes,
                               const QDateTime& now);
// Hands the file to the system share sheet (channel "share"); without a
// share plug-in the folder holding the file is opened instead.
Result<Unit> shareFile(const QString& path, const QString& title);

// Draws every page of the PDF on the printer (a QPrinter), scaled to its page.
Result<Unit> printPdfBytes(QPagedPaintDevice& printer, const QByteArray& bytes);

}  // namespace pos
