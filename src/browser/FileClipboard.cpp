#include "browser/FileClipboard.h"

#include "browser/Sharing.h"
#include "operations/TransferEntry.h"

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

const QMimeData *clipboardData()
{
    return QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
}

} // namespace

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
}

QList<QUrl> readClipboardFileURLs(const QMimeData *data)
{
    if (data == nullptr)
        return {};
    if (data->hasUrls())
        return readFileUrls(data);
    // Some programs offer only the GNOME form.
    const QList<QByteArray> lines = data->data(gnomeFormat).split('\n');
    QList<QUrl> urls;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        if (line.isEmpty())
            continue;
        const QUrl url = QUrl::fromEncoded(line);
        if (!url.isLocalFile())
            return {};
        urls.append(url);
    }
    return urls;
}

QList<QUrl> readPasteboardFileURLs() { return readClipboardFileURLs(clipboardData()); }

bool canPasteFileURLs() { return !readPasteboardFileURLs().isEmpty(); }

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
}

void finishPendingCut(const QList<QUrl> &moved)
{
    if (readPasteboardFileURLs() == moved)
        finishPendingCut();
}

} // namespace Vorel
