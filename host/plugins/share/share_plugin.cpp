/*
 * Answers the "share" channel with one handler that tells "shareFiles" and "shareText" apart by
 * method name. Both pass their text through copyText, while shareFiles also hands the first file's
 * URL to the opener. No state outlives a call except the clipboard and the opener captured in the
 * handler.
 */
#include "plugins/share/share_plugin.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>

#include "data/platform/channel_registry.h"

namespace pos::host {

namespace {
// Blank text is refused before the clipboard is touched, so what the user had there survives.
// Trimming serves only this test: " a " is stored with its spaces.
bool copyText(const QString& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (text.trimmed().isEmpty() || !clipboard) return false;
  clipboard->setText(text);
  return true;
}
}  // namespace

void registerSharePlugin(ChannelRegistry& registry, UrlOpener opener) {
  // An empty opener must be replaced before the handler copies it, because calling an empty
  // std::function throws.
  if (!opener) opener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  registry.registerChannel(QStringLiteral("share"),
                           [opener](const QString& method, const QVariantMap& args) -> Result<QVariant> {
                             if (method == QLatin1String("shareFiles")) {
                               QStringList files = args.value(QStringLiteral("files")).toStringList();
                               // "paths" is read only when "files" is missing or empty; the two
                               // lists are never merged.
                               if (files.isEmpty()) files = args.value(QStringLiteral("paths")).toStringList();
                               if (files.isEmpty()) return Failure(QStringLiteral("shareFailed"));
                               const QFileInfo first(files.first());
                               // Only the first entry is checked and opened. A directory or a
                               // missing file fails here, before the clipboard changes.
                               if (!first.isFile()) return Failure(QStringLiteral("shareFailed"));
                               // The text sent with the picture is kept on the clipboard, ready to paste.
                               const bool copied = copyText(args.value(QStringLiteral("text")).toString());
                               // The call fails only when neither half worked: with the text
                               // copied, an opener that returns false still gives a success.
                               if (!opener(QUrl::fromLocalFile(first.absolutePath())) && !copied)
                                 return Failure(QStringLiteral("shareFailed"));
                               return Success(QVariant(QVariantMap{{QStringLiteral("textCopied"), copied}}));
                             }
                             if (method == QLatin1String("shareText")) {
                               if (!copyText(args.value(QStringLiteral("text")).toString()))
                                 return Failure(QStringLiteral("shareFailed"));
                               return Success(QVariant(QVariantMap{{QStringLiteral("textCopied"), true}}));
                             }
                             return Failure(QStringLiteral("notImplemented"));
                           });
}

}  // namespace pos::host
