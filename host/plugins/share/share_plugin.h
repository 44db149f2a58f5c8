#pragma once
// The "share" channel of the desktop host. A desktop has no share sheet: a
// shared file is shown in its folder by the desktop's file manager, a shared
// text goes to the clipboard. Methods "shareFiles" (files or paths, and an
// optional "text" sent with them: it goes to the clipboard too) and
// "shareText" (text). Success answers a map whose "textCopied" says whether
// a text was put on the clipboard; a failure answers "shareFailed".

#include <QString>
#include <QUrl>
#include <functional>

namespace pos {
class ChannelRegistry;
}

namespace pos::host {

using UrlOpener = std::function<bool(const QUrl&)>;

// The opener is the desktop's (QDesktopServices) in the program; tests pass
// their own.
void registerSharePlugin(ChannelRegistry& registry, UrlOpener opener = {});

}  // namespace pos::host
