#include "views/FileIcons.h"

#include "platform/Plugins.h"
#include "support/MappedPlugins.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorel;
using Vorel::Test::mappedImageFormatPlugins;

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
        // As the program starts: the built PNG reader on the library paths.
        addPluginFoldersToLibraryPaths();
        installFileIconFallback();
    }

    // First, before any icon is drawn: the PNG reader comes in on a worker, not in a
    // paint, and alone.
    void imageFormatsLoadBeforeTheFirstIcon()
    {
        QVERIFY(mappedImageFormatPlugins().isEmpty());
        preloadImageFormats();
        QTRY_COMPARE(mappedImageFormatPlugins(), QStringList{u"libpngreader.so"_s});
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

    // Last, with the theme's file icons of every kind drawn: they are PNG files, read
    // without any of Qt's image-format plugins (each maps its decoder library).
    void fileIconsLoadNoOtherImageFormat()
    {
        QCOMPARE(mappedImageFormatPlugins(), QStringList{u"libpngreader.so"_s});
    }
};

QTEST_MAIN(FileIconsTest)
#include "FileIconsTest.moc"
