/*
 * Checks how a link in a displayed document is judged, in the steps from address to action.
 * linkTarget() sorts a URL by its scheme, linkedLocalPath() turns it into a local path relative to
 * the document's folder, and classifyLocalLink() looks at the file there to choose between
 * opening, revealing and reporting it missing. A last test ties in pageUrl(), whose addresses
 * linkedLocalPath() has to turn back into the same path. Paths are handled as bytes, since a file
 * name need not be valid UTF-8.
 */
#include "web/DocumentLinks.h"

#include "platform/LocalPath.h"
#include "support/TestFiles.h"
#include "web/DocumentSchemeHandler.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Vorel;
using namespace Vorel::Test;
using namespace Qt::StringLiterals;

// Lets the enum values travel through QVariant as table columns; it has to come before the first
// addColumn() or QFETCH() that uses them.
Q_DECLARE_METATYPE(Vorel::LinkTarget)
Q_DECLARE_METATYPE(Vorel::LocalLink)

class DocumentLinksTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void targets_data();
    void targets();
    void linkedPaths_data();
    void linkedPaths();
    void localFiles_data();
    void localFiles();
    void pageUrlKeepsTheNameWhole();
};

void DocumentLinksTest::targets_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<LinkTarget>("target");
    QTest::newRow("https") << u"https://example.org/a"_s << LinkTarget::application;
    // QUrl lowers the scheme when it parses, so capitals make no difference.
    QTest::newRow("http upper case") << u"HTTP://example.org/"_s << LinkTarget::application;
    QTest::newRow("mailto") << u"mailto:someone@example.org"_s << LinkTarget::application;
    QTest::newRow("file") << u"file:///tmp/a.txt"_s << LinkTarget::localFile;
    QTest::newRow("own scheme") << u"viewer-document://document/b.md"_s << LinkTarget::localFile;
    // Schemes that are neither web, mail nor local files have to be ignored, not handed to another
    // program.
    QTest::newRow("script") << u"javascript:alert(1)"_s << LinkTarget::ignored;
    QTest::newRow("inline data") << u"data:text/html,<b>x</b>"_s << LinkTarget::ignored;
    QTest::newRow("other scheme") << u"steam://run/1"_s << LinkTarget::ignored;
}

void DocumentLinksTest::targets()
{
    QFETCH(QString, link);
    QFETCH(LinkTarget, target);
    QCOMPARE(linkTarget(QUrl(link)), target);
}

void DocumentLinksTest::linkedPaths_data()
{
    QTest::addColumn<QUrl>("link");
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("beside") << QUrl(u"viewer-document://document/b.md"_s) << QByteArray("/d/b.md");
    // The escape is decoded to a space and the fragment #x is no part of the path.
    QTest::newRow("below") << QUrl(u"viewer-document://document/sub/c%20d.png#x"_s)
                           << QByteArray("/d/sub/c d.png");
    // Escaped dots climb like plain ones: /d/../x becomes /x, a cleaned path outside the folder.
    QTest::newRow("encoded climb")
        << QUrl::fromEncoded("viewer-document://document/%2e%2e/x") << QByteArray("/x");
    // The single byte E9 is not valid UTF-8 and has to come back as it is, which a detour through
    // QString would not manage.
    QTest::newRow("bytes") << QUrl::fromEncoded("viewer-document://document/caf%E9")
                           << QByteArray("/d/caf\xE9");
    // A file URL carries its whole path, so the folder /d plays no part.
    QTest::newRow("file url") << urlFromLocalPath("/etc/x\xFF") << QByteArray("/etc/x\xFF");
    // An empty path means that the link names no local file: here the folder itself, in the next
    // row a web address.
    QTest::newRow("folder itself") << QUrl(u"viewer-document://document/"_s) << QByteArray();
    QTest::newRow("web") << QUrl(u"https://example.org/a"_s) << QByteArray();
}

void DocumentLinksTest::linkedPaths()
{
    QFETCH(QUrl, link);
    QFETCH(QByteArray, path);
    QCOMPARE(linkedLocalPath(link, "/d"), path);
}

void DocumentLinksTest::localFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("executable");
    QTest::addColumn<LocalLink>("link");
    const QByteArray launcher = "[Desktop Entry]\nType=Application\nName=x\nExec=/bin/true\n";
    QTest::newRow("document") << u"notes.txt"_s << QByteArray("hello\n") << false
                              << LocalLink::open;
    QTest::newRow("page") << u"other.html"_s << QByteArray("<p>x</p>") << false << LocalLink::open;
    // Name and content are those of a plain text; the permission bit alone makes the result
    // reveal.
    QTest::newRow("executable bit")
        << u"tool.txt"_s << QByteArray("x") << true << LocalLink::reveal;
    QTest::newRow("launcher") << u"app.desktop"_s << launcher << false << LocalLink::reveal;
    // The content decides here, as the name has no suffix that would give the launcher away.
    QTest::newRow("launcher renamed") << u"readme"_s << launcher << false << LocalLink::reveal;
    // The #! line is enough, though the file has no executable bit.
    QTest::newRow("script without bit")
        << u"run"_s << QByteArray("#!/bin/sh\nrm -rf ~\n") << false << LocalLink::reveal;
    // The length is given because the data contains zero bytes; without it QByteArray would stop
    // at the first one and keep a single byte.
    const QByteArray shortcut("\x4C\x00\x00\x00\x01\x14\x02\x00\x00\x00\x00\x00"
                              "\xC0\x00\x00\x00\x00\x00\x00\x46\x9B\x00\x08\x00",
                              24);
    QTest::newRow("Windows shortcut") << u"invoice.lnk"_s << shortcut << false << LocalLink::reveal;
    // The content is just "x", so the suffix decides, and in capitals too. The next row is the
    // reverse: a neutral name with the shortcut's content.
    QTest::newRow("Windows shortcut, upper case")
        << u"INVOICE.LNK"_s << QByteArray("x") << false << LocalLink::reveal;
    QTest::newRow("Windows shortcut renamed")
        << u"invoice.dat"_s << shortcut << false << LocalLink::reveal;
    const QByteArray webStart = "<?xml version=\"1.0\"?>\n<jnlp "
                                "codebase=\"https://example.org/\"><application-desc/></jnlp>\n";
    QTest::newRow("Java Web Start") << u"app.jnlp"_s << webStart << false << LocalLink::reveal;
    QTest::newRow("Java Web Start renamed")
        << u"app.xml"_s << webStart << false << LocalLink::reveal;
    // The slash at the end makes localFiles() create a folder. The empty name in the next row
    // makes it create nothing.
    QTest::newRow("folder") << u"sub/"_s << QByteArray() << false << LocalLink::reveal;
    QTest::newRow("missing") << QString() << QByteArray() << false << LocalLink::missing;
}

void DocumentLinksTest::localFiles()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, executable);
    QFETCH(LocalLink, link);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = dir.filePath(name.isEmpty() ? u"gone"_s : name);
    if (name.endsWith(u'/'))
        QVERIFY(QDir().mkpath(path));
    else if (!name.isEmpty())
        QVERIFY(writeFile(path, content));
    // Comes after the writing, because these permissions leave the owner no right to write.
    if (executable)
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner));
    QCOMPARE(classifyLocalLink(QFile::encodeName(path)), link);
}

void DocumentLinksTest::pageUrlKeepsTheNameWhole()
{
    // The name holds a space, # and ?. Left unescaped, # would start a fragment and cut the path
    // short at "/d/a b".
    const QUrl page = DocumentSchemeHandler::pageUrl(urlFromLocalPath("/d/a b#c?.md"));
    QVERIFY(page.isValid());
    QCOMPARE(page.fragment(), QString());
    QCOMPARE(page.query(), QString());
    QCOMPARE(linkedLocalPath(page, "/d"), QByteArray("/d/a b#c?.md"));
    // Relative addresses in the page resolve in the document's folder.
    QCOMPARE(linkedLocalPath(page.resolved(QUrl(u"img/x.png"_s)), "/d"),
             QByteArray("/d/img/x.png"));
}

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(DocumentLinksTest)
#include "DocumentLinksTest.moc"
