#include "views/FileIcons.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLibraryInfo>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorel;

namespace {

FileItem itemOfType(const QString &type, bool isLink = false)
{
    FileItem item;
    item.isFolder = type == u"inode/directory";
    if (!item.isFolder)
        item.setContentType(type);
    item.isSymlink = isLink;
    item.isAlias = isLink;
    return item;
}

QImage drawn(const QIcon &icon) { return icon.pixmap(48, 48).toImage(); }

// Whether the process has an image-format plugin mapped, as the kernel tells it.
bool hasImageFormatPluginMapped()
{
    QFile maps(u"/proc/self/maps"_s);
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains("/imageformats/");
}

} // namespace

// Runs as on a bare desktop: the offscreen platform names no icon theme, as an X
// session without a desktop environment does.
class FileIconsTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        qunsetenv("XDG_CURRENT_DESKTOP");
        installFileIconFallback();
    }

    // First, before any icon is drawn: the plugins come in on a worker, not in a paint.
    void imageFormatsLoadBeforeTheFirstIcon()
    {
        const QDir plugins(QLibraryInfo::path(QLibraryInfo::PluginsPath) + u"/imageformats"_s);
        if (plugins.entryList(QDir::Files).isEmpty())
            QSKIP("no image-format plugins are installed");
        QVERIFY(!hasImageFormatPluginMapped());
        preloadImageFormats();
        QTRY_VERIFY(hasImageFormatPluginMapped());
    }

    void eachKindHasItsOwnIcon()
    {
        const QStringList types{u"text/plain"_s,
                                u"image/png"_s,
                                u"application/pdf"_s,
                                u"audio/mpeg"_s,
                                u"video/mp4"_s,
                                u"application/zip"_s,
                                u"application/x-executable"_s,
                                u"inode/directory"_s};
        QList<QImage> images;
        for (const QString &type : types) {
            const QImage image = drawn(iconForItem(itemOfType(type)));
            QVERIFY2(!image.isNull(), qPrintable(type));
            for (qsizetype i = 0; i < images.size(); ++i)
                QVERIFY2(image != images.at(i), qPrintable(type + u" looks like "_s + types.at(i)));
            images.append(image);
        }
    }

    void linksCarryTheBadge()
    {
        for (const QString &type : {u"text/plain"_s, u"inode/directory"_s}) {
            const QImage plain = drawn(iconForItem(itemOfType(type)));
            const QImage link = drawn(iconForItem(itemOfType(type, true)));
            QVERIFY(!link.isNull());
            QVERIFY2(link != plain, qPrintable(type));
            // Cached apart: the plain item keeps its own icon.
            QCOMPARE(drawn(iconForItem(itemOfType(type))), plain);
        }
    }
};

QTEST_MAIN(FileIconsTest)
#include "FileIconsTest.moc"
