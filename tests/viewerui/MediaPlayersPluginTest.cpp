/*
 * Makes viewers and previews first with an empty plugin folder and then with the build's own, and
 * looks in the process's memory map for the media library. Qt Test runs the private slots in the
 * order they are declared, and that order matters here: the failure rows need a process that has
 * not mapped the library yet, while the playback tests map it. The tests share the generated sound
 * and movie and the plugin path saved at the start.
 */
#include "support/MediaFixtures.h"
#include "support/SoundTestMain.h"
#include "support/TestFiles.h"
#include "viewerui/AudioPlayerView.h"
#include "viewerui/PreviewViewBuilder.h"
#include "viewerui/VideoSurface.h"
#include "viewerui/ViewerFactory.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;
using namespace Vorel;
using namespace Vorel::Test;

namespace {

// Whether Qt's media library is mapped into this process.
bool isMediaLibraryMapped()
{
    // The kernel lists mapped files here, so the library is found whether it was linked or loaded
    // at run time. A list that can't be opened answers false, the same as not mapped.
    QFile maps(u"/proc/self/maps"_s);
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6Multimedia.so");
}

} // namespace

// The sound output and the media players come from a plugin loaded on first use: this
// program, like Vorel, links no media library.
class MediaPlayersPluginTest : public QObject
{
    Q_OBJECT
public:
    // The way a data row makes its widget, so that one test body covers the viewer factory, the
    // preview builder and the bare audio view.
    enum class Maker
    {
        viewer,
        preview,
        audioPlayer
    };
    Q_ENUM(Maker)

private Q_SLOTS:
    void initTestCase();
    void missingPluginGivesTheViewersError_data();
    void missingPluginGivesTheViewersError();
    void audioPlaysThroughThePlugin();
    void videoPlaysThroughThePlugin();

private:
    FileItem item(const QString &name) const;

    QTemporaryDir m_dir;
    // VOREL_PLUGIN_PATH as the test run set it, put back after each failure row.
    QByteArray m_pluginPath;
};

void MediaPlayersPluginTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_pluginPath = qgetenv("VOREL_PLUGIN_PATH");
    QVERIFY2(!m_pluginPath.isEmpty(), "the build's plugin folder is set by the test run");
    QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER"),
             "run through CTest, which starts the test sound server");
    // The baseline for the later checks: with the library mapped from the start, they could not
    // tell what the plugin brings in.
    QVERIFY(!isMediaLibraryMapped());
    // Twenty seconds of sound leave room to see 0.3 seconds played and still find the player
    // playing afterwards.
    QVERIFY(makeWithFfmpeg({u"-f"_s, u"lavfi"_s, u"-i"_s,
                            u"sine=frequency=440:sample_rate=8000:duration=20"_s, u"-ac"_s, u"1"_s},
                           m_dir.filePath(u"tone.wav"_s)));
    // The test pattern has no end of its own, so -t stops the movie at 10 seconds. Its 64x48 size
    // is what videoPlaysThroughThePlugin expects on the surface.
    QVERIFY(makeWithFfmpeg({u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=size=64x48:rate=10"_s, u"-f"_s,
                            u"lavfi"_s, u"-i"_s, u"sine=duration=10"_s, u"-t"_s, u"10"_s, u"-c:v"_s,
                            u"mpeg4"_s, u"-c:a"_s, u"aac"_s},
                           m_dir.filePath(u"movie.mp4"_s)));
}

FileItem MediaPlayersPluginTest::item(const QString &name) const
{
    const auto read = readFileItem(QUrl::fromLocalFile(m_dir.filePath(name)));
    // An unreadable file gives an empty item; the failure test checks the item's URL before using
    // it.
    return read ? *read : FileItem();
}

void MediaPlayersPluginTest::missingPluginGivesTheViewersError_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Maker>("maker");
    QTest::addColumn<QString>("message");
    QTest::newRow("audio viewer") << u"tone.wav"_s << Maker::viewer
                                  << u"The sound output cannot play this file."_s;
    QTest::newRow("video viewer") << u"movie.mp4"_s << Maker::viewer
                                  << u"This file can’t be played."_s;
    QTest::newRow("preview of a video")
        << u"movie.mp4"_s << Maker::preview << u"This file can’t be played."_s;
    QTest::newRow("audio player made alone")
        << u"tone.wav"_s << Maker::audioPlayer << u"The sound output cannot play this file."_s;
}

void MediaPlayersPluginTest::missingPluginGivesTheViewersError()
{
    QFETCH(QString, name);
    QFETCH(Maker, maker);
    QFETCH(QString, message);
    const FileItem file = item(name);
    QVERIFY(file.url().isValid());
    QTemporaryDir noPlugins;
    QVERIFY(noPlugins.isValid());
    // The folder exists but is empty, so the plugin is looked for and not found.
    qputenv("VOREL_PLUGIN_PATH", QFile::encodeName(noPlugins.path()));
    std::unique_ptr<QWidget> made;
    switch (maker) {
    case Maker::viewer:
        made.reset(makeViewer(file, ViewerKind::media, {}));
        break;
    case Maker::preview:
        made.reset(buildPreviewView(file, false, nullptr));
        break;
    case Maker::audioPlayer:
        made = std::make_unique<AudioPlayerView>(file, nullptr);
        break;
    }
    // Put back before the first check on the widget: a failed QVERIFY returns from the function,
    // and the later tests would then inherit the empty folder.
    qputenv("VOREL_PLUGIN_PATH", m_pluginPath);
    QVERIFY(made);
    made->resize(600, 400);
    made->show();
    // The error label may be the made widget itself or sit somewhere inside it, depending on the
    // maker.
    auto *label = qobject_cast<QLabel *>(made.get());
    if (!label)
        label = made->findChild<QLabel *>(u"viewerUnavailable"_s);
    QVERIFY(label);
    QCOMPARE(label->objectName(), u"viewerUnavailable"_s);
    // The viewer's own sentence fills the first line; the reason, which names the library file,
    // comes after it.
    QVERIFY2(label->text().startsWith(message + u'\n'), qPrintable(label->text()));
    QVERIFY2(label->text().contains(u"libmediaplayers.so"_s), qPrintable(label->text()));
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QVERIFY(!isMediaLibraryMapped());
}

void MediaPlayersPluginTest::audioPlaysThroughThePlugin()
{
    std::unique_ptr<QWidget> made(makeViewer(item(u"tone.wav"_s), ViewerKind::media, {}));
    auto *view = qobject_cast<AudioPlayerView *>(made.get());
    QVERIFY(view);
    // Making the viewer is enough to map the library, before anything is shown or played.
    QVERIFY(isMediaLibraryMapped());
    // The file may be open already, and waiting for a signal that has been sent would time out.
    if (view->isOpening()) {
        QSignalSpy opened(view, &AudioPlayerView::opened);
        QVERIFY(opened.wait(20'000));
    }
    QVERIFY(view->hasPlayer());
    view->show();
    // The sound device counts what it has played: the audio really goes out.
    QTRY_VERIFY_WITH_TIMEOUT(view->playback()->outputSeconds() > 0.3, 20'000);
    QVERIFY(view->playback()->isPlaying());
    view->stopViewer();
    QVERIFY(!view->playback()->isPlaying());
}

void MediaPlayersPluginTest::videoPlaysThroughThePlugin()
{
    std::unique_ptr<QWidget> made(makeViewer(item(u"movie.mp4"_s), ViewerKind::media, {}));
    QVERIFY(made);
    // Compared by name, because the class belongs to the plugin and this program has no type to
    // cast to.
    QCOMPARE(made->metaObject()->className(), "Vorel::VideoPlayerView");
    auto *surface = made->findChild<VideoSurface *>();
    QVERIFY(surface);
    made->resize(600, 400);
    made->show();
    // The player's frames reach the surface through the plugin's feed.
    QTRY_COMPARE_WITH_TIMEOUT(surface->videoSize(), QSize(64, 48), 30'000);
}

VOREL_SOUND_TEST_MAIN(MediaPlayersPluginTest, QApplication)

#include "MediaPlayersPluginTest.moc"
