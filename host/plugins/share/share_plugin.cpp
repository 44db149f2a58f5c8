#include "plugins/share/share_plugin.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>

#include "data/platform/channel_registry.h"

namespace pos::host {

void registerSharePlugin(ChannelRegistry& registry, UrlOpener opener) {
  if (!opener) opener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  registry.registerChannel(QStringLiteral("share"),
                           [opener](const QString& method, const QVariantMap& args) -> Result<QVariant> {
                             if (method == QLatin1String("shareFiles")) {
                               QStringList files = args.value(QStringLiteral("files")).toStringList();
                               if (files.isEmpty()) files = args.value(QStringLiteral("paths")).toStringList();
                               if (files.isEmpty()) return Failure(QStringLiteral("shareFailed"));
                               const QFileInfo first(files.first());
                               if (!first.isFile() || !opener(QUrl::fromLocalFile(first.absolutePath()))) {
                                 return Failure(QStringLiteral("shareFailed"));
                               }
                               return Success(QVariant(true));
                             }
                             if (method == QLatin1String("shareText")) {
                               QClipboard* clipboard = QGuiApplication::clipboard();
                               if (!clipboard) return Failure(QStringLiteral("shareFailed"));
                               clipboard->setText(args.value(QStringLiteral("text")).toString());
                               return Success(QVariant(true));
                             }
                             return Failure(QStringLiteral("notImplemented"));
                           });
}

}  // namespace pos::host
