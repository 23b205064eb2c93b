/*
 * Sets a desktop picture through the real code and reads the result back with the gsettings tool.
 * XDG_CURRENT_DESKTOP decides the path taken: GNOME, alone or in a list, has to store the picture
 * under both the normal and the dark key, while KDE gets an error message. The GNOME test
 * redirects the settings to a temporary folder before anything is written, and the reading tool
 * runs as a child process that inherits the same environment.
 */
#include "platform/DesktopPicture.h"

#include "support/ScopedEnvironment.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// Gives an empty string when the tool can't be started, doesn't finish within 30 seconds or prints
// fewer than two characters. Callers compare with a URL that is not empty, so such a failure shows
// up as a mismatch.
QString readKey(const QString &key)
{
    QProcess tool;
    tool.start(u"/usr/bin/gsettings"_s, {u"get"_s, u"org.gnome.desktop.background"_s, key});
    if (!tool.waitForFinished(30000))
        return QString();
    // Printed as a GVariant text: the string in quotes (double ones when it holds a ').
    const QString printed = QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    // Cuts one character off either end, whichever kind of quote it is: 'abc' has five characters,
    // and the three from position 1 remain.
    return printed.size() >= 2 ? printed.mid(1, printed.size() - 2) : QString();
}

} // namespace

class DesktopPictureTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void gnomeGetsBothKeys_data();
    void gnomeGetsBothKeys();
    void otherDesktopsGetTheMessage();
};

void DesktopPictureTest::gnomeGetsBothKeys_data()
{
    QTest::addColumn<QString>("desktop");
    QTest::addColumn<QString>("name");
    QTest::newRow("GNOME") << u"GNOME"_s << u"beach.png"_s;
    QTest::newRow("in a list") << u"ubuntu:GNOME"_s << u"beach.png"_s;
    // A name with an apostrophe, blanks and a backslash must survive the conversion to a URL as
    // well as the way into the settings and back.
    QTest::newRow("quotes and spaces in the name") << u"GNOME"_s << u"it's a \\ beach.png"_s;
}

void DesktopPictureTest::gnomeGetsBothKeys()
{
    QFETCH(QString, desktop);
    QFETCH(QString, name);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Test::ScopedEnvironment environment;
    // The keyfile backend stores settings in a file below XDG_CONFIG_HOME. Both variables must be
    // set before the picture is, or the test would change the real desktop of whoever runs it.
    environment.set("GSETTINGS_BACKEND", u"keyfile"_s);
    environment.set("XDG_CONFIG_HOME", dir.filePath(u"config"_s));
    environment.set("XDG_CURRENT_DESKTOP", desktop);
    const QString picture = dir.filePath(name);
    // The content is no real image. The checks are about the stored location.
    QVERIFY(Test::writeFile(picture, "png"));

    const Result<void> set = DesktopPicture::set(QFile::encodeName(picture));
    QVERIFY2(set, qPrintable(set ? QString() : set.error().message + u" "_s + set.error().detail));
    // The keys hold a file URL in its encoded form, not a path, so a blank in the name is expected
    // as "%20".
    const QString expected = QString::fromUtf8(QUrl::fromLocalFile(picture).toEncoded());
    QCOMPARE(readKey(u"picture-uri"_s), expected);
    QCOMPARE(readKey(u"picture-uri-dark"_s), expected);
}

void DesktopPictureTest::otherDesktopsGetTheMessage()
{
    Test::ScopedEnvironment environment;
    environment.set("XDG_CURRENT_DESKTOP", u"KDE"_s);
    const Result<void> set = DesktopPicture::set("/tmp/picture.png");
    QVERIFY(!set);
    QCOMPARE(set.error().message, u"The desktop picture can’t be set on this desktop."_s);
}

} // namespace Vorel

QTEST_MAIN(Vorel::DesktopPictureTest)
#include "DesktopPictureTest.moc"
