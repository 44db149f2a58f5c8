/*
 * Takes finished document bytes to disk, to a share target or to a printer. Saving goes through
 * saveWholeFile, which first settles what happens to a file already there and then writes through
 * QSaveFile; savePdfFile adds a check for empty bytes, and saveWholeFileLater moves the write to a
 * pool thread. For sharing, writeShareCopy clears old share folders and writes a new copy, whose
 * path can then be given to shareFile. printPdfBytes renders each page to an image and draws it.
 * Failures come back as a Result.
 */
#include "documents/document_files.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <optional>

#include "data/platform/channel_registry.h"
#include "data/platform/log.h"
#include "data/platform/threads.h"

namespace pos {

QString documentFileName(const Transaction& t, bool fullInvoice) {
  QString base;
  // A full invoice that has no number yet falls back to the receipt number, and a blank receipt
  // number to the row id, so the base is not left empty.
  if (fullInvoice && t.hasInvoiceNumber()) {
    base = *t.invoiceNumber;
  } else {
    const QString receipt = t.receiptNumber.value_or(QString()).trimmed();
    base = receipt.isEmpty() ? QString::number(t.id) : receipt;
  }
  static const QRegularExpression kUnsafe(QStringLiteral("[^A-Za-z0-9_-]"));
  // A receipt "V01/26" on a sale gives "bon_de_vente_V01_26.pdf"; replacing the slash also keeps
  // the name from reaching into another folder.
  base = base.trimmed().replace(kUnsafe, QStringLiteral("_"));
  // Tested before fullInvoice, so a return is named as a return whatever the flag says.
  if (t.kind == QLatin1String("return")) return QStringLiteral("bon_de_retour_") + base + QStringLiteral(".pdf");
  if (fullInvoice) return QStringLiteral("facture_") + base + QStringLiteral(".pdf");
  return QStringLiteral("bon_de_vente_") + base + QStringLiteral(".pdf");
}

// Only the last suffix is split off: "a.b.pdf" leads to "a.b (2).pdf". The name is free at the
// moment of the check but is not reserved.
QString freeFileName(const QString& path) {
  const QFileInfo info(path);
  const QString stem = info.completeBaseName(), suffix = info.suffix();
  for (int n = 2;; ++n) {
    const QString candidate = info.dir().filePath(stem + QStringLiteral(" (%1)").arg(n) +
                                                  (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix));
    if (!QFileInfo::exists(candidate)) return candidate;
  }
}

Result<PdfSaveOutcome> savePdfFile(const QString& path, const QByteArray& bytes,
                                   const std::function<ExistingFileChoice(const QString&)>& ask) {
  // Without this check a failed build would be saved as an empty file and reported as a success.
  if (bytes.isEmpty()) return Failure(QStringLiteral("documentBuildFailed"));
  return saveWholeFile(path, bytes, ask);
}

Result<PdfSaveOutcome> saveWholeFile(const QString& path, const QByteArray& bytes,
                                     const std::function<ExistingFileChoice(const QString&)>& ask) {
  QString target = path;
  const QFileInfo info(path);
  // An empty file counts as free and is overwritten without a question. A folder of that name
  // cannot be replaced, so it leads straight to a new name, and with no ask callback an existing
  // file means cancel.
  if (info.exists() && (info.isDir() || info.size() > 0)) {
    const ExistingFileChoice choice = info.isDir() ? ExistingFileChoice::saveUnderNewName
                                      : ask        ? ask(path)
                                                   : ExistingFileChoice::cancel;
    if (choice == ExistingFileChoice::cancel) return Success(PdfSaveOutcome{false, {}});
    if (choice == ExistingFileChoice::saveUnderNewName) target = freeFileName(path);
  }
  // Written beside the target and renamed over it only when complete.
  QSaveFile file(target);
  if (!file.open(QIODevice::WriteOnly)) return Failure(file.errorString());
  // A short write counts as a failure. The error text is taken before cancelWriting, and a file
  // already at the target keeps its old content.
  if (file.write(bytes) != bytes.size()) {
    const QString error = file.errorString();
    file.cancelWriting();
    return Failure(error);
  }
  // The target changes only at this step, so success must not be reported before it.
  if (!file.commit()) return Failure(file.errorString());
  return Success(PdfSaveOutcome{true, target});
}

void saveWholeFileLater(const QString& path, const QByteArray& bytes,
                        const std::function<ExistingFileChoice(const QString&)>& ask, QObject* context,
                        std::function<void(Result<PdfSaveOutcome>)> done) {
  std::optional<ExistingFileChoice> choice;
  const QFileInfo info(path);
  if (info.exists() && !info.isDir() && info.size() > 0) {
    // Asked here because the pool thread must not run the caller's question. On cancel, done is
    // called directly, before this function returns.
    choice = ask ? ask(path) : ExistingFileChoice::cancel;
    if (*choice == ExistingFileChoice::cancel) {
      done(Success(PdfSaveOutcome{false, {}}));
      return;
    }
  }
  // A file that appeared meanwhile is never replaced unasked.
  runOnWorkPool([path, bytes, choice] {
    // saveWholeFile checks the path again on the pool thread, so this callback replays the stored
    // answer. No stored answer means the path looked free earlier, hence the new name.
    return saveWholeFile(path, bytes,
                         [choice](const QString&) { return choice.value_or(ExistingFileChoice::saveUnderNewName); });
  }).then(context, std::move(done));
}

void cleanOldShareFolders(const QString& tempDir, const QDateTime& now) {
  const QDateTime cutoff = now.addSecs(-24 * 3600);
  QDir dir(tempDir);
  if (!dir.exists()) return;
  // The prefix filter confines the recursive removal below to share folders; without it, other
  // folders in tempDir would be deleted too.
  const QFileInfoList entries = dir.entryInfoList({QString::fromLatin1(kShareFolderPrefix) + QLatin1Char('*')},
                                                  QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QFileInfo& entry : entries) {
    // A folder changed exactly 24 hours ago is still kept.
    if (entry.lastModified() >= cutoff) continue;
    if (!QDir(entry.absoluteFilePath()).removeRecursively()) {
      writeLog(LogLevel::warning, QStringLiteral("share folder not removed: ") + entry.fileName());
    }
  }
}

Result<QString> writeShareCopy(const QString& tempDir, const QString& fileName, const QByteArray& bytes,
                               const QDateTime& now) {
  cleanOldShareFolders(tempDir, now);
  // The name depends only on now, so two calls with the same time share a folder, and the same
  // file name would then replace the earlier copy.
  const QString folderName = QString::fromLatin1(kShareFolderPrefix) + QString::number(now.toMSecsSinceEpoch() * 1000);
  QDir dir(tempDir);
  if (!dir.mkpath(folderName)) return Failure(QStringLiteral("cannot create ") + folderName);
  const QString path = QDir(dir.filePath(folderName)).filePath(fileName);
  QSaveFile file(path);
  // The tests run in order and stop at the first failure, so commit is not reached after a short
  // write and no partial copy appears under the final name.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    return Failure(file.errorString());
  }
  return Success(path);
}

Result<Unit> shareFile(const QString& path, const QString& title) {
  ChannelRegistry& channels = ChannelRegistry::instance();
  // The channel is looked up on each call, so a plug-in registered later is picked up.
  if (channels.hasChannel(QStringLiteral("share"))) {
    Result<QVariant> r = channels.invoke(QStringLiteral("share"), QStringLiteral("shareFiles"),
                                         {{QStringLiteral("paths"), QStringList{path}},
                                          {QStringLiteral("mimeTypes"), QStringList{QStringLiteral("application/pdf")}},
                                          {QStringLiteral("subject"), title},
                                          {QStringLiteral("title"), title}});
    if (r.isFailure()) return Failure(r.error());
    return Success();
  }
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()))) {
    return Failure(QStringLiteral("cannot open ") + QFileInfo(path).absolutePath());
  }
  return Success();
}

Result<Unit> printPdfBytes(QPagedPaintDevice& printer, const QByteArray& bytes) {
  // Declared before the document, which reads from it, so that it is destroyed after it.
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QPdfDocument doc;
  doc.load(&buffer);
  // Checked before painting begins, so unreadable bytes or a PDF without pages never start a print
  // job.
  if (doc.status() != QPdfDocument::Status::Ready || doc.pageCount() < 1)
    return Failure(QStringLiteral("documentBuildFailed"));
  QPainter painter;
  if (!painter.begin(&printer)) return Failure(QStringLiteral("printer not ready"));
  const int dpi = printer.logicalDpiX();
  const QRectF page = printer.pageLayout().paintRectPixels(dpi);
  for (int i = 0; i < doc.pageCount(); ++i) {
    // begin already opened the first page; asking again at i = 0 would leave a blank sheet in
    // front.
    if (i > 0 && !printer.newPage()) {
      painter.end();
      return Failure(QStringLiteral("printer refused a page"));
    }
    const QSizeF points = doc.pagePointSize(i);
    // PDF sizes are in points, 72 to the inch: a 595 x 842 page at 600 dpi becomes about 4958 x
    // 7017 pixels. Each side is capped at twice the printable area, which limits the memory an
    // oversized page can take.
    const QSize pixels = (points * dpi / 72.0).toSize().boundedTo(page.size().toSize() * 2);
    const QImage image = doc.render(i, pixels);
    // Fitted from the size of the rendered image, so the page keeps its proportions and fills the
    // printable area in at least one direction.
    const QSizeF fitted = QSizeF(image.size()).scaled(page.size(), Qt::KeepAspectRatio);
    painter.drawImage(QRectF(QPointF(0, 0), fitted), image);
  }
  painter.end();
  return Success();
}

}  // namespace pos
