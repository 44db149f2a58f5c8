/*
 * Turns a receipt widget into a PNG in a private folder and hands that file to the platform's
 * share channel. Failures travel back as Result values, and success carries the path of the file,
 * which stays on disk after sharing.
 */
#include "printing/screens/receipt_image_share.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QStandardPaths>
#include <QWidget>

#include "data/platform/channel_registry.h"
#include "shell/feedback/user_feedback.h"
#include "shell/i18n/translate.h"

namespace pos {

// Creates the folder if needed and limits it to the owner at every call, since receipts may hold
// customer data.
QString receiptShareFolder() {
  const QString dir =
      QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/shared_receipts");
  QDir().mkpath(dir);
  QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  return dir;
}

Result<QString> writeReceiptImage(QWidget& view, const QString& fileName) {
  // Only a plain file name: nothing outside the folder can be written.
  if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\')) ||
      fileName.startsWith(QLatin1Char('.')))
    return Failure(QStringLiteral("bad file name"));
  // Three pixels per unit keep text sharp: a 300 by 500 view gives 900 by 1500 pixels. A view
  // without size gives a null image.
  QImage image(view.size() * 3, QImage::Format_ARGB32);
  if (image.isNull()) return Failure(QStringLiteral("receipt image is empty"));
  // Lets the painter work in the view's own units; otherwise the receipt would fill only a ninth
  // of the image.
  image.setDevicePixelRatio(3);
  image.fill(Qt::transparent);
  {
    // The scope ends the painting before the image is saved.
    QPainter p(&image);
    view.render(&p);
  }
  const QString path = receiptShareFolder() + QLatin1Char('/') + fileName + QStringLiteral(".png");
  // Written to a temporary file and renamed on commit, so a failed write leaves an earlier image
  // of that name intact.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit())
    return Failure(QStringLiteral("cannot write ") + path);
  return Success(path);
}

Result<QString> shareReceiptImage(QWidget& view, const QString& fileName, const QString& title, const QString& text) {
  auto written = writeReceiptImage(view, fileName);
  if (written.isFailure()) return written;
  auto r = ChannelRegistry::instance().invoke(QStringLiteral("share"), QStringLiteral("shareFiles"),
                                              {{QStringLiteral("files"), QStringList{written.data()}},
                                               {QStringLiteral("mimeTypes"), QStringList{QStringLiteral("image/png")}},
                                               {QStringLiteral("subject"), title},
                                               {QStringLiteral("title"), title},
                                               {QStringLiteral("text"), text}});
  if (r.isFailure()) return Result<QString>::failure(r.error());
  // A desktop has no share sheet: the text waits on the clipboard and the person is told so.
  if (r.data().toMap().value(QStringLiteral("textCopied")).toBool())
    showInfoSnackBar(translate(QStringLiteral("sharedTextCopied")));
  return written;
}

}  // namespace pos
