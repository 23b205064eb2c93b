#include "browser/FileClipboard.h"

#include "browser/Sharing.h"
#include "views/DropRules.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

const QString gnomeFormat = u"x-special/gnome-copied-files"_s;
const QString kdeCutFormat = u"application/x-kde-cutselection"_s;
const QString cutTokenFormat = u"application/x-vorel-cut-token"_s;

// The one pending cut of the process, shared by every browser window.
QByteArray s_pendingCutToken;

// The clipboard as last read, and whether it changed since.
KnownClipboardFiles s_known;
bool s_isKnownStale = true;

void watchClipboard()
{
    static bool isWatching = false;
    if (isWatching || QGuiApplication::instance() == nullptr)
        return;
    isWatching = true;
    // Only the notice is taken here: the data is read when someone needs it.
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged,
                     QGuiApplication::instance(), [] { s_isKnownStale = true; });
}

const QMimeData *clipboardData()
{
    return QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
}

// After a write of our own the contents are known without a read.
void rememberWritten(bool canPaste, bool isCut)
{
    watchClipboard();
    s_known = {canPaste, isCut};
    s_isKnownStale = false;
}

} // namespace

KnownClipboardFiles knownClipboardFiles()
{
    watchClipboard();
    if (!s_isKnownStale)
        return s_known;
    return {true, s_known.isCutPending};
}

void refreshClipboardFiles()
{
    watchClipboard();
    if (!s_isKnownStale)
        return;
    // Cleared first: a change reported while reading makes the next refresh read again.
    s_isKnownStale = false;
    const QMimeData *data = clipboardData();
    s_known = {!readFileUrls(data).isEmpty(), isCutPending(data)};
}

QMimeData *fileClipboardData(const QList<QUrl> &urls, const QByteArray &cutToken)
{
    QMimeData *data = fileURLsMimeData(urls);
    if (!cutToken.isEmpty()) {
        QByteArray gnome("cut");
        for (const QUrl &url : urls)
            gnome += '\n' + url.toEncoded();
        data->setData(gnomeFormat, gnome);
        data->setData(kdeCutFormat, QByteArray("1"));
        data->setData(cutTokenFormat, cutToken);
    }
    return data;
}

void writeFilesToClipboard(const QList<QUrl> &urls, bool cut)
{
    if (urls.isEmpty())
        return;
    const QByteArray token =
        cut ? QUuid::createUuid().toByteArray(QUuid::WithoutBraces) : QByteArray();
    QGuiApplication::clipboard()->setMimeData(fileClipboardData(urls, token),
                                              QClipboard::Clipboard);
    s_pendingCutToken = token;
    rememberWritten(true, cut);
}

QList<QUrl> readPasteboardFileURLs() { return readFileUrls(clipboardData()); }

bool isCutPending(const QMimeData *data)
{
    if (data == nullptr)
        return false;
    if (data->hasFormat(cutTokenFormat))
        return !s_pendingCutToken.isEmpty() && data->data(cutTokenFormat) == s_pendingCutToken;
    if (data->hasFormat(gnomeFormat)
        && data->data(gnomeFormat).split('\n').first().trimmed() == "cut")
        return true;
    return data->data(kdeCutFormat).trimmed() == "1";
}

bool isCutPending() { return isCutPending(clipboardData()); }

void finishPendingCut()
{
    s_pendingCutToken.clear();
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
    rememberWritten(false, false);
}

void finishPendingCut(const QList<QUrl> &moved)
{
    if (readPasteboardFileURLs() == moved)
        finishPendingCut();
}

} // namespace Vorel
