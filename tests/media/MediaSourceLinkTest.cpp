/*
 * Checks that MediaSourceLink returns a URL unchanged when its file name is UTF-8, and otherwise
 * offers a link with a plain name that lasts as long as the object.
 */
#include "media/MediaSourceLink.h"

#include "platform/LocalPath.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <unistd.h>

using namespace Vorel;

class MediaSourceLinkTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void utf8NamesAreOpenedAsTheyAre()
    {
        QTemporaryDir dir;
        // fromLocalFile encodes the "#", which would start a fragment in a parsed URL.
        const QUrl url = QUrl::fromLocalFile(dir.filePath(QStringLiteral("été #1.mp4")));
        QCOMPARE(MediaSourceLink(url).url(), url);
    }

    void otherNamesGoThroughAPlainLink()
    {
        QTemporaryDir dir;
        // The byte E9 followed by "t" is not valid UTF-8, so a QString cannot carry this name; the
        // file is made with plain system calls instead.
        const QByteArray path = QFile::encodeName(dir.path()) + "/odd \xe9t\xe9.mp4";
        {
            const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0644);
            QVERIFY(fd >= 0);
            QVERIFY(::write(fd, "movie", 5) == 5);
            ::close(fd);
        }
        QString linkPath;
        {
            // The inner block ends this object's life before the checks that follow it.
            MediaSourceLink source(urlFromLocalPath(path));
            const QUrl url = source.url();
            QVERIFY(url.isLocalFile());
            linkPath = url.toLocalFile();
            QVERIFY(linkPath.endsWith(QStringLiteral(".mp4")));
            // The text path the player derives reaches the very file.
            QFile linked(linkPath);
            QVERIFY(linked.open(QIODevice::ReadOnly));
            QCOMPARE(linked.readAll(), QByteArray("movie"));
        }
        // The link goes with its owner; the file stays.
        QVERIFY(!QFile::exists(linkPath));
        QCOMPARE(::access(path.constData(), F_OK), 0);
        ::unlink(path.constData()); // the temporary folder cannot remove a name it cannot spell
    }
};

QTEST_GUILESS_MAIN(MediaSourceLinkTest)
#include "MediaSourceLinkTest.moc"
