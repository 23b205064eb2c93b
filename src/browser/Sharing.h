#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>

class QMimeData;

namespace Vorel {

// The clipboard form of copied files: text/uri-list, the GNOME and KDE forms other
// file managers paste from, and the paths as plain text.
QMimeData *fileURLsMimeData(const QList<QUrl> &urls);
void copyURLsToClipboard(const QList<QUrl> &urls);

// The mail program's arguments: one "--attach" per local file.
QStringList emailArguments(const QList<QUrl> &urls);
// Opens the desktop's mail composer with the files attached; false when the tool could
// not be started or no local file was given.
bool emailItems(const QList<QUrl> &urls);

} // namespace Vorel
