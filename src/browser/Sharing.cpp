#include "browser/Sharing.h"

#include "platform/LocalPath.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {
constexpr auto xdgEmail = "/usr/bin/xdg-email";
} // namespace

QMimeData *fileURLsMimeData(const QList<QUrl> &urls)
{
    auto *data = new QMimeData;
    data->setUrls(urls);
    QByteArray gnome("copy");
    for (const QUrl &url : urls)
        gnome += '\n' + url.toEncoded();
    data->setData(u"x-special/gnome-copied-files"_s, gnome);
    data->setData(u"application/x-kde-cutselection"_s, QByteArray("0"));
    // Pasted as text (a terminal, an editor), the paths must name these very files.
    data->setText(pathsClipboardText(urls));
    return data;
}

void copyURLsToClipboard(const QList<QUrl> &urls)
{
    if (!urls.isEmpty())
        QGuiApplication::clipboard()->setMimeData(fileURLsMimeData(urls));
}

QStringList emailArguments(const QList<QUrl> &urls)
{
    QStringList arguments;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        // The mail tool takes paths as text: a name that is not valid UTF-8 would
        // reach it as another name, so nothing is sent rather than a different file.
        if (!isTextSafePath(localPathBytes(url)))
            return {};
        arguments << u"--attach"_s << QString::fromUtf8(localPathBytes(url));
    }
    return arguments;
}

bool emailItems(const QList<QUrl> &urls)
{
    const QStringList arguments = emailArguments(urls);
    if (arguments.isEmpty())
        return false;
    return QProcess::startDetached(QString::fromLatin1(xdgEmail), arguments);
}

} // namespace Vorel
